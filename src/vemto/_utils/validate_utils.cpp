// The argument validator of public operations.
#include "vemto/modules.h"

namespace vemto::_utils::validate_utils {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_utils::validate_utils
