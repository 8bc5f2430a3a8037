// The extension entry: the module table of the package and the top
// package's one statement.
#include <pybind11/pybind11.h>

#include "pyrt/tree.h"
#include "vemto/modules.h"

namespace vemto {

namespace {

// Stored in this order; no other name is served from the extension.
const pyrt::ModuleEntry kTree[] = {
    {"vemto", true, exec},
    {"vemto._common", true, nullptr},
    {"vemto._common.config", false, _common::config::exec},
    {"vemto._common.const", false, _common::const_::exec},
    {"vemto._core", true, nullptr},
    {"vemto._core.api", false, _core::api::exec},
    {"vemto._core.data", true, nullptr},
    {"vemto._core.data.estimate", false, _core::data::estimate::exec},
    {"vemto._core.data.event", false, nullptr},
    {"vemto._core.data.financial", false, _core::data::financial::exec},
    {"vemto._core.data.index", false, _core::data::index::exec},
    {"vemto._core.data.market", false, _core::data::market::exec},
    {"vemto._core.data.precalculated", false, _core::data::precalculated::exec},
    {"vemto._core.data.securitymaster", false, _core::data::securitymaster::exec},
    {"vemto._core.execute", false, _core::execute::exec},
    {"vemto._vemtocomponent", true, nullptr},
    {"vemto._vemtocomponent.abstract_vemtocomponent", false, _vemtocomponent::abstract_vemtocomponent::exec},
    {"vemto._vemtocomponent.datacomponent", false, _vemtocomponent::datacomponent::exec},
    {"vemto._vemtocomponent.vemtocomponent", false, _vemtocomponent::vemtocomponent::exec},
    {"vemto._utils", true, _utils::exec},
    {"vemto._utils.auth_utils", false, _utils::auth_utils::exec},
    {"vemto._utils.vemtocomponent_utils", false, _utils::vemtocomponent_utils::exec},
    {"vemto._utils.validate_utils", false, _utils::validate_utils::exec},
};

// The size of -1 declares that the module keeps its state in globals, which rules out separate
// copies per sub-interpreter. There is no method table because the package's names are bound by
// exec.
PyModuleDef kDef = {PyModuleDef_HEAD_INIT, "vemto", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// Equivalent to "from ._core.api import *", where level 1 makes the name relative to vemto. It
// resolves through the tree loader, so init_tree has to install that before calling this.
void exec(pyrt::Module& m) { m.star_import("_core.api", 1); }

}  // namespace vemto

// Python looks this symbol up as PyInit_ plus the module's name, so the two must agree, and C
// linkage keeps the name unmangled. The count follows the table's size, but its first row must
// remain the top package.
extern "C" PYBIND11_EXPORT PyObject* PyInit_vemto() {
    return pyrt::init_tree(&vemto::kDef, vemto::kTree, sizeof(vemto::kTree) / sizeof(vemto::kTree[0]));
}
