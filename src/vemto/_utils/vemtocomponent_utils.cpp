// Forwarding of node methods to the service client.
#include "vemto/modules.h"

namespace vemto::_utils::vemtocomponent_utils {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_utils::vemtocomponent_utils
