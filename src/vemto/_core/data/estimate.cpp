// Analyst estimate data leaves and the estimate data item catalogue.
#include "vemto/modules.h"

namespace vemto::_core::data::estimate {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_core::data::estimate
