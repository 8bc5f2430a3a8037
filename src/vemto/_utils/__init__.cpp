// The utilities package: request forwarding, the argument validator and the token file under one name.
#include "vemto/modules.h"

namespace vemto::_utils {

void exec(pyrt::Module& m) {
    m.from_import("vemtocomponent_utils", {"_req_call"}, 1);
    m.from_import("validate_utils", {"_validate_args"}, 1);
    m.from_import("auth_utils", {"_create_token", "_find_file_path", "TokenDoesNotExistError"}, 1);
}

}  // namespace vemto::_utils
