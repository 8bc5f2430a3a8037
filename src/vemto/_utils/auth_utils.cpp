// The token file that keeps the service's access token between runs.
#include "vemto/modules.h"

namespace vemto::_utils::auth_utils {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_utils::auth_utils
