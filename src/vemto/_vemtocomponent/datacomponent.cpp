// The concrete data leaf classes of a query tree.
#include "vemto/modules.h"

namespace vemto::_vemtocomponent::datacomponent {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_vemtocomponent::datacomponent
