// The public surface: the service operations and the catalogue modules.
#include "vemto/modules.h"

namespace vemto::_core::api {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_core::api
