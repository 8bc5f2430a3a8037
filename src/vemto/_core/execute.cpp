// The service client: authenticated requests, reply processing and every service operation.
#include "vemto/_core/execute/execute.h"

namespace vemto::_core::execute {

void exec(pyrt::Module& m) {
    m.from_import("functools", {"wraps"});
    m.import_("json");
    m.import_("requests");
    m.import_("hashlib");
    m.import_as("pandas", "pd");
    // A star import copies the bindings that exist at this moment. The endpoint addresses must
    // already be built in the config module, and rebinding one there later does not change the
    // name held here.
    m.star_import("_common.config", 2);
    m.star_import("_common.const", 2);
    m.from_import("_utils", {"_validate_args", "_create_token", "_find_file_path", "TokenDoesNotExistError"}, 2);
    // The component module imports this one while it is still loading; its classes are reached through
    // this name only when a function runs.
    m.from_import("_vemtocomponent", {"vemtocomponent"}, 2);

    py::list all;
    for (const char* name :
         {"login", "get_dbinfo", "delete_dbinfo", "create_dbinfo", "update_dbinfo", "save_dataquery",
          "load_dataquery", "list_dataquery", "list_dataquery_shared", "share_dataquery", "delete_dataquery",
          "get_universe", "list_universe", "list_universe_shared", "delete_universe", "share_universe",
          "combine_universe", "list_index", "list_dataitem", "list_package", "get_sm_types", "list_jobs",
          "get_data", "screen"})
        all.append(name);
    // The api module star-imports this one, so this list decides which operations become public
    // there. Helpers such as get and post stay out of it.
    m.set("__all__", all);

    // Definitions run from top to bottom, so anything a later definition reads while it is being
    // created has to be set above it.
    def__authentication(m);
    def__process_return(m);
    def_post(m);
    def_get(m);
    def_login(m);
    def_get_dbinfo(m);
    def_delete_dbinfo(m);
    def_create_dbinfo(m);
    def_update_dbinfo(m);
    def_load_dataquery(m);
    def_list_dataquery(m);
    def_list_dataquery_shared(m);
    def_share_dataquery(m);
    def_delete_dataquery(m);
    def_get_universe(m);
    def_list_universe(m);
    def_list_universe_shared(m);
    def_delete_universe(m);
    def_share_universe(m);
    def_combine_universe(m);
    def_list_index(m);
    def_list_dataitem(m);
    def_list_package(m);
    def_get_sm_types(m);
    def_list_jobs(m);
    def_save_dataquery(m);
    def_get_data(m);
    // The underscore listers are absent from the public list; the catalogue modules import them by
    // name, so a rename here must be repeated there.
    def__list_dataitem_financial(m);
    def__list_dataitem_estimate(m);
    def__list_dataitem_market(m);
    def__list_dataitem_precalculated(m);
    def__list_dataitem_index(m);
    def__save_index_as_universe(m);
    def_screen(m);
}

}  // namespace vemto::_core::execute
