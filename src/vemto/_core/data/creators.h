// What the catalogue modules' creating and listing functions share: calling a
// builder with the leaf class added as the keyword `datacomponentclass`, and
// calling a category lister with a member of the category's enumeration.
#pragma once

#include "pyrt/module.h"

namespace vemto::_core::data {

namespace py = pybind11;

// `builder(*args, datacomponentclass=<cls>, **kwargs)` (class_first) or
// `builder(*args, **kwargs, datacomponentclass=<cls>)`, for a Function taking
// *args, **kwargs; `builder` and `cls` are module globals read on each call.
// A caller's own `datacomponentclass` is the call machinery's duplicate error.
py::object call_with_class(pyrt::Frame& f, const pyrt::Name& builder, const char* cls, bool class_first);

// `lister(<enumeration>.<member> or None, *the Function's two parameters)`.
py::object list_items(pyrt::Frame& f, const pyrt::Name& lister, const pyrt::Name& enumeration,
                      const char* member);

}  // namespace vemto::_core::data
