// Shared by the catalogue modules: builder calls with the leaf class keyword,
// and category listings.
#include "vemto/_core/data/creators.h"

#include "pyrt/errors.h"

namespace vemto::_core::data {
// Interned names of the globals, attributes, keywords and texts this file uses.
struct Names {
    pyrt::Name datacomponentclass{"datacomponentclass"};
};

const Names& N() {
    return pyrt::interned<Names>();
}

py::object call_with_class(pyrt::Frame& f, const pyrt::Name& builder, const char* cls, bool class_first) {
    py::object callee = f.global(builder);
    py::tuple args = py::reinterpret_borrow<py::tuple>(f[0]);
    py::dict kwargs;
    if (class_first) {
        kwargs[N().datacomponentclass] = f.global(cls);
        for (auto item : py::reinterpret_borrow<py::dict>(f[1]))
            pyrt::merge_keyword(kwargs, item.first, item.second, callee);
    } else {
        if (PyDict_Update(kwargs.ptr(), f[1].ptr()) < 0) pyrt::throw_pending();
        pyrt::merge_keyword(kwargs, N().datacomponentclass, f.global(cls), callee);
    }
    std::vector<py::handle> argv(args.begin(), args.end());
    return pyrt::call_vd(callee, argv, kwargs);
}

py::object list_items(pyrt::Frame& f, const pyrt::Name& lister, const pyrt::Name& enumeration,
                      const char* member) {
    py::object call = f.global(lister);
    py::object component = member ? py::object(f.global(enumeration).attr(member)) : py::none();
    return pyrt::call(call, {component, f[0], f[1]});
}

}  // namespace vemto::_core::data
