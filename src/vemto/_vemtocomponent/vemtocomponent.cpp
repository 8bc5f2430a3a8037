// The query node class, its node-building decorators, the data-leaf base and the value leaf.
#include "vemto/modules.h"

namespace vemto::_vemtocomponent::vemtocomponent {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_vemtocomponent::vemtocomponent
