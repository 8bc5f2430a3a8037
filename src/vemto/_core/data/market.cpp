// Market data leaves (prices, capitalisation, volume, dividends, exchange rates, short interest) and their catalogue.
#include "vemto/modules.h"

namespace vemto::_core::data::market {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_core::data::market
