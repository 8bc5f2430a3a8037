// What the node module needs of the abstract node: its docstring, and its initialiser, to make nodes
// without a class call while the class call would run exactly that initialiser.
#pragma once

#include <pybind11/pybind11.h>

namespace vemto::_vemtocomponent::abstract_vemtocomponent {

namespace py = pybind11;

// The docstring of the abstract node, which the node class repeats.
extern const char kDoc[];

// The abstract node's own `__init__` (a Function), once its module has run; null before.
PyObject* own_init();

// What that `__init__` does for `self` given its four keywords. `fresh`: self was just made by
// object.__new__ and nothing has run on it yet.
void init_node(py::handle self, py::handle component_type, py::handle component_name,
               py::handle component_args, py::handle children, bool fresh);

// The query init_node stores, for a class whose `_component_name` is a plain class attribute (so that
// init_node would set none of its own): the comparison with the function kind is still made.
py::dict query_of_named(py::handle component_type, py::handle component_name, py::handle component_args,
                        py::handle children);

}  // namespace vemto::_vemtocomponent::abstract_vemtocomponent
