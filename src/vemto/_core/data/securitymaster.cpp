// Security-master attribute leaves.
#include "vemto/modules.h"

namespace vemto::_core::data::securitymaster {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_core::data::securitymaster
