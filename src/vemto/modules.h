// The statements of each module of the package, one function per module;
// the module table in __init__.cpp names them.
#pragma once

#include "pyrt/module.h"

namespace vemto {
// Declares a set of functions that share one signature and are told apart only by namespace, so a
// table can hold them as plain pointers of one type. The nesting follows the package path:
// _core::data::index stands for _core.data.index, while this first exec, directly in vemto,
// belongs to the package itself. const_ carries a trailing underscore because const is a C++
// keyword. A new module needs its own namespace here, since a second exec with this signature in
// an existing one would merely redeclare the same function.
void exec(pyrt::Module& m);
namespace _common::config { void exec(pyrt::Module& m); }
namespace _common::const_ { void exec(pyrt::Module& m); }
namespace _core::api { void exec(pyrt::Module& m); }
namespace _core::data::estimate { void exec(pyrt::Module& m); }
namespace _core::data::financial { void exec(pyrt::Module& m); }
namespace _core::data::index { void exec(pyrt::Module& m); }
namespace _core::data::market { void exec(pyrt::Module& m); }
namespace _core::data::precalculated { void exec(pyrt::Module& m); }
namespace _core::data::securitymaster { void exec(pyrt::Module& m); }
namespace _core::execute { void exec(pyrt::Module& m); }
namespace _vemtocomponent::abstract_vemtocomponent { void exec(pyrt::Module& m); }
namespace _vemtocomponent::datacomponent { void exec(pyrt::Module& m); }
namespace _vemtocomponent::vemtocomponent { void exec(pyrt::Module& m); }
namespace _utils { void exec(pyrt::Module& m); }
namespace _utils::auth_utils { void exec(pyrt::Module& m); }
namespace _utils::vemtocomponent_utils { void exec(pyrt::Module& m); }
namespace _utils::validate_utils { void exec(pyrt::Module& m); }
}  // namespace vemto
