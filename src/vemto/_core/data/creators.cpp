// Shared by the catalogue modules: builder calls with the leaf class keyword,
// and category listings.
#include "vemto/_core/data/creators.h"

#include "pyrt/errors.h"

namespace vemto::_core::data {

pyrt::Params forwarded_params() {
    return {pyrt::VarArgs(Forwarded::args), pyrt::VarKw(Forwarded::kwargs)};
}

pyrt::Params listing_params(pyrt::Module& m) {
    py::object str = m.global("str");
    return {pyrt::P(Listing::search, str, py::none()), pyrt::P(Listing::package, str, py::none())};
}

py::object call_with_class(pyrt::Frame& f, const pyrt::Name& builder, const char* cls, bool class_first) {
    py::object callee = f.global(builder);
    py::tuple args = py::reinterpret_borrow<py::tuple>(f[Forwarded::args]);
    py::dict kwargs;
    if (class_first) {
        kwargs[PYRT_NAME("datacomponentclass")] = f.global(cls);
        for (auto item : py::reinterpret_borrow<py::dict>(f[Forwarded::kwargs]))
            pyrt::merge_keyword(kwargs, item.first, item.second, callee);
    } else {
        if (PyDict_Update(kwargs.ptr(), f[Forwarded::kwargs].ptr()) < 0) pyrt::throw_pending();
        pyrt::merge_keyword(kwargs, PYRT_NAME("datacomponentclass"), f.global(cls), callee);
    }
    std::vector<py::handle> argv(args.begin(), args.end());
    return pyrt::call_vd(callee, argv, kwargs);
}

py::object list_items(pyrt::Frame& f, const pyrt::Name& lister, const pyrt::Name& enumeration,
                      const char* member) {
    py::object call = f.global(lister);
    py::object component = member ? py::object(f.global(enumeration).attr(member)) : py::none();
    return pyrt::call(call, {component, f[Listing::search], f[Listing::package]});
}

}  // namespace vemto::_core::data
