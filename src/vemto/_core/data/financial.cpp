// Financial statement data leaves and the financial data item catalogue.
#include "vemto/modules.h"

namespace vemto::_core::data::financial {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_core::data::financial
