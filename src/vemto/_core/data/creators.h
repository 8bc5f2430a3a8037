// What the catalogue modules' creating and listing functions share: passing
// parameters on under their own names, calling a builder with the leaf class
// added as the keyword `datacomponentclass`, and calling a category lister
// with a member of the category's enumeration.
#pragma once

#include "pyrt/module.h"

namespace vemto::_core::data {

namespace py = pybind11;

// The parameter lists the helpers below are read against: a creator's `(*args, **kwargs)`, and a
// listing's `(search=None, package=None)`.
PYRT_PARAMS(Forwarded, args, kwargs);
PYRT_PARAMS(Listing, search, package);

// `(*args, **kwargs)`, as every creator takes it.
pyrt::Params forwarded_params();
// `(search: str = None, package: str = None)`, as every listing takes it.
pyrt::Params listing_params(pyrt::Module& m);

// `callee(name=name, ...)`: the running function's parameters in `slots`, each passed by its own name, in
// that order.
template <class S, class = pyrt::if_slot<S>>
py::object call_with_parameters(py::handle callee, const pyrt::Frame& f, std::initializer_list<S> slots) {
    py::dict keywords;
    for (S slot : slots) keywords[f.key(slot)] = f[slot];
    return pyrt::call_vd(callee, {}, keywords);
}

// `builder(*args, datacomponentclass=<cls>, **kwargs)` (class_first) or
// `builder(*args, **kwargs, datacomponentclass=<cls>)`, for a Function taking
// *args, **kwargs; `builder` and `cls` are module globals read on each call.
// A caller's own `datacomponentclass` is the call machinery's duplicate error.
py::object call_with_class(pyrt::Frame& f, const pyrt::Name& builder, const char* cls, bool class_first);

// `lister(<enumeration>.<member> or None, search, package)`.
py::object list_items(pyrt::Frame& f, const pyrt::Name& lister, const pyrt::Name& enumeration,
                      const char* member);

}  // namespace vemto::_core::data
