// The service client: authenticated requests, reply processing and every service operation.
#include <algorithm>
#include <vector>

#include "vemto/_core/execute/execute.h"

namespace vemto::_core::execute {

void exec(pyrt::Module& m) {
    m.from_import("functools", {"wraps"});
    m.import_("json");
    m.import_("requests");
    m.import_("hashlib");
    m.import_as("pandas", "pd");
    m.star_import("_common.config", 2);
    m.star_import("_common.const", 2);
    m.from_import("_utils", {"_validate_args", "_create_token", "_find_file_path", "TokenDoesNotExistError"},
                  2);
    // The component module imports this one while it is still loading; its classes are reached through
    // this name only when a function runs.
    m.from_import("_vemtocomponent", {"vemtocomponent"}, 2);

    // `__all__` first, as the module states it, then the definitions in their order.
    struct Row {
        const char* name;
        int exported;  // place in __all__, from 1; 0: not exported
        void (*define)(pyrt::Module&);
    };
    static const Row kRows[] = {
#define VEMTO_ROW(name, exported) {#name, exported, name##_definition},
        VEMTO_EXECUTE_FUNCTIONS(VEMTO_ROW)
#undef VEMTO_ROW
    };
    std::vector<const Row*> exported;
    for (const Row& row : kRows)
        if (row.exported) exported.push_back(&row);
    std::sort(exported.begin(), exported.end(),
              [](const Row* a, const Row* b) { return a->exported < b->exported; });
    std::vector<const char*> all;
    for (const Row* row : exported) all.push_back(row->name);
    m.set_all(all);

    for (const Row& row : kRows) row.define(m);
}

}  // namespace vemto::_core::execute
