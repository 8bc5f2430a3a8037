// The public surface: the service operations and the catalogue modules.
#include "vemto/modules.h"

namespace vemto::_core::api {

void exec(pyrt::Module& m) {
    // The data package has no public names yet; the star import only loads it.
    m.star_import("data", 1);
    m.star_import("execute", 1);
    m.from_import("data", {"financial", "estimate", "market", "precalculated", "securitymaster", "index"}, 1);
}

}  // namespace vemto::_core::api
