// What the files of the node module share. The module is one, `vemto._vemtocomponent.vemtocomponent`; its
// files hold one concern each: the statements (vemtocomponent.cpp), the decorator factories
// (decorators.cpp), the operands and the building of nodes (building.cpp), the node class
// (node_class.cpp) and the data and value leaves (leaves.cpp).
#pragma once

#include <string>

#include "pyrt/errors.h"
#include "pyrt/objects.h"
#include "vemto/modules.h"

namespace vemto::_vemtocomponent::vemtocomponent {

namespace py = pybind11;

// --- the module's definitions, in the order its statements run them --------------------------------------

// decorators.cpp
void binary_operation_definition(pyrt::Module& m);
void operation_definition(pyrt::Module& m);
void n_period_operation_definition(pyrt::Module& m);
void cross_sectional_operation_definition(pyrt::Module& m);
void group_operation_definition(pyrt::Module& m);
// building.cpp
void _functioncomponent_builder_definition(pyrt::Module& m);
// node_class.cpp
void class_VemtoComponent(pyrt::Module& m);
// leaves.cpp
void class_VemtoDataComponent(pyrt::Module& m);
void class_VemtoValue(pyrt::Module& m);

// --- what the bodies share --------------------------------------------------------------------------------

inline std::string text(py::handle o) {
    return py::str(o).cast<std::string>();
}

inline py::object type_of(py::handle o) {
    return pyrt::borrow(reinterpret_cast<PyObject*>(Py_TYPE(o.ptr())));
}

// An operand of a node being built: a node, or a value leaf's query when the leaf itself was not needed
// (then only the module's own builder takes it).
struct Operand {
    py::handle node;   // held by the caller's call or by `leaf`
    py::object leaf;   // a value leaf made for the operand
    py::object query;  // set only when `node` is not: the query the value leaf would have had
};

inline Operand node_operand(py::handle node) {
    return {node, py::object(), py::object()};
}

// `__VemtoValue(data=value)` as an operand. When the module's own builder will take it, and making the
// leaf would do nothing but make its query, the query is all that is made.
Operand value_operand(const pyrt::Frame& f, py::handle value);

// `_functioncomponent_builder(name, args, *operands)` as the wrappers call it; the frame is any of this
// module's.
py::object build(const pyrt::Frame& f, py::handle name, py::handle args, Operand operand);
py::object build(const pyrt::Frame& f, py::handle name, py::handle args, Operand first, Operand second);

// `cls(**query)` for the four entries of a query dictionary.
py::object make_node(py::handle cls, py::handle type, py::handle name, py::handle args, py::handle children);

// The value leaf's own initialiser, once its class is made; null before (leaves.cpp).
PyObject* own_value_init();

}  // namespace vemto::_vemtocomponent::vemtocomponent
