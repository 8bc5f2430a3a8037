// The quick ways of making nodes and value leaves, each in front of the class call or initialiser call
// it stands for. Each answers empty (or false) when it does not apply; the caller then takes the general
// path, which gives every other result and every error.
#pragma once

#include <pybind11/pybind11.h>

#include "pyrt/params.h"

namespace vemto::_vemtocomponent::quick_nodes {

namespace py = pybind11;

// The keywords a node is made with, in the query dictionary's order. instance() recognises a call of
// exactly these keywords by this tuple.
py::handle node_keywords();

// The instance `cls(**keywords)` makes, for a call of keywords only, made without the class call when
// that call is type's own plain one; the abstract node's own initialiser then runs without a call.
py::object instance(py::handle cls, const pyrt::CallArgs& keywords);

// Does what `init` (found as `super().__init__` for `self`; `unbound`: it takes self first) would do when
// called with the four entries of a query by keyword, when that is the abstract node's own initialiser.
bool init_from_query(py::handle init, bool unbound, py::handle self, py::handle component_type,
                     py::handle component_name, py::handle component_args, py::handle children);

// The `_query` of `cls(data=value)`, made without the leaf, when making the leaf would do nothing but make
// that query: `value_init` is the value leaf's own initialiser (see quick_nodes.cpp for the conditions).
py::object value_query(py::handle cls, py::handle value_init, py::handle value);

}  // namespace vemto::_vemtocomponent::quick_nodes
