// The utilities package: forwarding, argument validation and the token file under one name.
#include "vemto/modules.h"

namespace vemto::_utils {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_utils
