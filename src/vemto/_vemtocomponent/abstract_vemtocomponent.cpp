// The abstract query node: the query dictionary, the tree print and copying.
#include "vemto/modules.h"

namespace vemto::_vemtocomponent::abstract_vemtocomponent {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_vemtocomponent::abstract_vemtocomponent
