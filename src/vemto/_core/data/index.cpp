// The index data item catalogue and saving an index as a universe.
#include "vemto/modules.h"

namespace vemto::_core::data::index {

void exec(pyrt::Module& m) { (void)m; }

}  // namespace vemto::_core::data::index
