// Precalculated factor leaves of the alpha factor library and their catalogue.
#include "vemto/modules.h"

namespace vemto::_core::data::precalculated {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_core::data::precalculated
