// The service client: authenticated requests, reply processing and every service operation.
#include "vemto/modules.h"

namespace vemto::_core::execute {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_core::execute
