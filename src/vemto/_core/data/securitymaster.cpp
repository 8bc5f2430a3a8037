// Security-master attribute leaves.
#include "vemto/modules.h"

namespace vemto::_core::data::securitymaster {

namespace py = pybind11;

namespace {
// Interned names of the globals, attributes, keywords and texts this file uses.
struct Names {
    pyrt::Name attribute{"attribute"}, offset{"offset"}, _SecurityMasterAttribute{"_SecurityMasterAttribute"};
};

const Names& N() {
    return pyrt::interned<Names>();
}

py::object attribute(pyrt::Frame& f) {
    return pyrt::call_kw(f.global(N()._SecurityMasterAttribute), {},
                         {{N().attribute, f[0]}, {N().offset, f[1]}});
}

}  // namespace

void exec(pyrt::Module& m) {
    using pyrt::P;
    m.from_import("_vemtocomponent.datacomponent", {"_SecurityMasterAttribute"}, 3);
    m.from_import("_utils.validate_utils", {"_validate_args"}, 3);
    py::list all;
    all.append("attribute");
    m.set("__all__", all);

    pyrt::FunctionSpec spec;
    spec.name = "attribute";
    spec.params = {P("attribute", m.global("str")), P("offset", m.global("int"), py::int_(0))};
    spec.body = attribute;
    m.def(std::move(spec), {m.global("_validate_args")});
}

}  // namespace vemto::_core::data::securitymaster
