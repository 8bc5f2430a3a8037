// The service client's module-level functions, in the order the module defines them, each with its place
// in `__all__` (0: not exported). This one table declares their definition functions (`<name>_definition`, in
// the family files), runs them in order and makes `__all__`.
#pragma once

#define VEMTO_EXECUTE_FUNCTIONS(X)     \
    X(_authentication, 0)              \
    X(_process_return, 0)              \
    X(post, 0)                         \
    X(get, 0)                          \
    X(login, 1)                        \
    X(get_dbinfo, 2)                   \
    X(delete_dbinfo, 3)                \
    X(create_dbinfo, 4)                \
    X(update_dbinfo, 5)                \
    X(load_dataquery, 7)               \
    X(list_dataquery, 8)               \
    X(list_dataquery_shared, 9)        \
    X(share_dataquery, 10)             \
    X(delete_dataquery, 11)            \
    X(get_universe, 12)                \
    X(list_universe, 13)               \
    X(list_universe_shared, 14)        \
    X(delete_universe, 15)             \
    X(share_universe, 16)              \
    X(combine_universe, 17)            \
    X(list_index, 18)                  \
    X(list_dataitem, 19)               \
    X(list_package, 20)                \
    X(get_sm_types, 21)                \
    X(list_jobs, 22)                   \
    X(save_dataquery, 6)               \
    X(get_data, 23)                    \
    X(_list_dataitem_financial, 0)     \
    X(_list_dataitem_estimate, 0)      \
    X(_list_dataitem_market, 0)        \
    X(_list_dataitem_precalculated, 0) \
    X(_list_dataitem_index, 0)         \
    X(_save_index_as_universe, 0)      \
    X(screen, 24)
