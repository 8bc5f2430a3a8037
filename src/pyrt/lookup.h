// Lookups: getattr, isinstance and enumeration members, each the general path first with the guard of
// its shortcut in front of it.
#pragma once

#include <pybind11/pybind11.h>

#include "pyrt/names.h"

namespace pyrt {
namespace py = pybind11;

// `getattr(obj, name)`. For an object whose type adds only `__getattr__` to the default lookup (a class of
// an enum, say), the default lookup runs directly, without the interpreter's round trip through a
// Python-level `__getattribute__`; `__getattr__` still answers whatever that lookup does not find.
py::object getattr(py::handle obj, const Name& name);

// `isinstance(obj, cls)`, with the abstract-base check of the standard
// ABCMeta made without its Python-level frame.
bool isinstance(py::handle obj, py::handle cls);

// `cls(value)` for an enumeration class: the member itself, or the member
// of that value found in the class's value map, as the standard lookup finds
// it; anything else (a custom lookup, no such value) is the call itself.
py::object enum_member(py::handle cls, py::handle value);

// The first entry under `name` in the dicts of tp's MRO after the class `after` (borrowed; null: none),
// as super() walks it. The MRO is held for the walk.
PyObject* mro_lookup_after(PyTypeObject* tp, PyObject* after, PyObject* name);

}  // namespace pyrt
