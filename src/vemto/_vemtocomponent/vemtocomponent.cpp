// The query node module: the node-building decorators, the query node class, the data-leaf base and the
// value leaf. This file runs the module's statements in order; each concern has its own file (see
// vemtocomponent.h).
#include "vemto/_vemtocomponent/vemtocomponent.h"

namespace vemto::_vemtocomponent::vemtocomponent {

void exec(pyrt::Module& m) {
    m.from_import("abc", {"ABC", "abstractmethod"});
    m.from_import("functools", {"wraps"});
    m.import_("requests");
    m.import_("numbers");
    m.import_("math");
    m.import_("json");
    m.import_as("pandas", "pd");
    m.from_import("_vemtocomponent.abstract_vemtocomponent", {"_AbstractVemtoComponent"}, 2);
    m.star_import("_common.const", 2);
    m.from_import("_common.config", {"URL_VALIDATE"}, 2);
    // The one circular import of the tree: the service client may still be loading; only the module
    // object is bound here, its functions are looked up when a node method runs.
    m.from_import("_core", {"execute"}, 2);
    m.from_import("_utils", {"_validate_args", "_req_call"}, 2);

    binary_operation_definition(m);
    operation_definition(m);
    n_period_operation_definition(m);
    cross_sectional_operation_definition(m);
    group_operation_definition(m);
    _functioncomponent_builder_definition(m);

    class_VemtoComponent(m);
    class_VemtoDataComponent(m);
    class_VemtoValue(m);
}

}  // namespace vemto::_vemtocomponent::vemtocomponent
