// Every shortcut of node building, each in front of the general path it stands for (a class call, an
// initialiser call, a call passed on, an isinstance check, the builder's call). Each answers empty (or
// false) when it does not apply; the caller then takes the general path, which gives every other result
// and every error.
#pragma once

#include <pybind11/pybind11.h>

#include "pyrt/frame.h"
#include "pyrt/params.h"

namespace vemto::_vemtocomponent::quick_nodes {

namespace py = pybind11;

// The keywords a node is made with, in the query dictionary's order. instance() recognises a call of
// exactly these keywords by this tuple, made once (by make_node_keywords) and kept for the process.
py::handle make_node_keywords();
inline py::handle node_keywords() {
    static const py::handle keywords = make_node_keywords();
    return keywords;
}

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

// True when `isinstance(value, real)` is answered without the check: `real` is the standard library's
// numbers.Real and `value` one of the interpreter's own numbers, registered real numbers for good.
bool builtin_real(py::handle value, py::handle real);

// `func(obj, *args, **kwargs)` for a wrapper running in `f` whose first `leading` parameters are the
// operands: made as the call the wrapper received, when the operands came positionally. False: not made.
bool call_as_received(const pyrt::Frame& f, py::handle func, size_t leading);

// `init(**kwargs)` (`unbound`: self first) for an initialiser `(self, **kwargs)` running in `f`: made with
// the keywords as received, when the call was self and keywords alone. False: not made.
bool keywords_as_received(const pyrt::Frame& f, py::handle init, bool unbound);

// Keeps the module's own builder, just defined as `_functioncomponent_builder`.
void keep_own_builder(py::handle builder);

// Whether the builder the wrappers running in `f` look up under `_functioncomponent_builder` is the one
// kept, which they may then run without a call.
bool own_builder_named(const pyrt::Frame& f);

}  // namespace vemto::_vemtocomponent::quick_nodes
