// Security-master attribute leaves.
#include "vemto/_core/data/creators.h"
#include "vemto/modules.h"

namespace vemto::_core::data::securitymaster {

namespace py = pybind11;

namespace {
PYRT_PARAMS(Attribute, attribute, offset);

py::object attribute(pyrt::Frame& f) {
    return call_with_parameters(f.global(PYRT_NAME("_SecurityMasterAttribute")), f,
                                {Attribute::attribute, Attribute::offset});
}

}  // namespace

void exec(pyrt::Module& m) {
    using pyrt::P;
    m.from_import("_vemtocomponent.datacomponent", {"_SecurityMasterAttribute"}, 3);
    m.from_import("_utils.validate_utils", {"_validate_args"}, 3);
    m.set_all({"attribute"});

    m.def(pyrt::spec(
              "attribute",
              {P(Attribute::attribute, m.global("str")), P(Attribute::offset, m.global("int"), py::int_(0))},
              attribute),
          {m.global("_validate_args")});
}

}  // namespace vemto::_core::data::securitymaster
