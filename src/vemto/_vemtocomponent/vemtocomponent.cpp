// The query node module: the node-building decorators, the query node class, the data-leaf base and the
// value leaf. This file runs the module's statements in order; each concern has its own file (see
// vemtocomponent.h).
#include "vemto/_vemtocomponent/vemtocomponent.h"

namespace vemto::_vemtocomponent::vemtocomponent {

py::object define(pyrt::ClassBuilder& cls, const char* name, pyrt::Params params,
                  std::vector<py::object> decorators, pyrt::Body body, py::object return_annotation) {
    pyrt::FunctionSpec spec =
        body ? pyrt::spec(name, std::move(params), std::move(body)) : pyrt::spec(name, std::move(params));
    spec.return_annotation = std::move(return_annotation);
    py::object fn = cls.method(std::move(spec));
    for (auto it = decorators.rbegin(); it != decorators.rend(); ++it) fn = pyrt::call(*it, {fn});
    cls.set(name, fn);
    return fn;
}

void def(pyrt::Module& m, const char* name, pyrt::Params params, pyrt::Body body) {
    pyrt::FunctionSpec spec;
    spec.name = name;
    spec.params = std::move(params);
    spec.body = std::move(body);
    m.def(std::move(spec));
}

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

    def_binary_operation(m);
    def_operation(m);
    def_n_period_operation(m);
    def_cross_sectional_operation(m);
    def_group_operation(m);
    def_functioncomponent_builder(m);

    class_VemtoComponent(m);
    class_VemtoDataComponent(m);
    class_VemtoValue(m);
}

}  // namespace vemto::_vemtocomponent::vemtocomponent
