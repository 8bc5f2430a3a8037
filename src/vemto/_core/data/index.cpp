// The index data item catalogue and saving an index as a universe.
#include "vemto/modules.h"

namespace vemto::_core::data::index {

namespace py = pybind11;

namespace {
// Interned names of the globals, attributes, keywords and texts this file uses.
struct Names {
    pyrt::Name axis{"axis"}, drop{"drop"}, _list_dataitem_index{"_list_dataitem_index"},
        _save_index_as_universe{"_save_index_as_universe"};
};

const Names& N() {
    return pyrt::interned<Names>();
}

// No leaf is made for index weights or shares: their component names are those of other leaves, so the
// service could not tell them apart.
py::object weights(pyrt::Frame&) {
    return py::none();
}
py::object shares(pyrt::Frame&) {
    return py::none();
}

// The listing without its two descriptive columns, as a new frame.
py::object dataitems(pyrt::Frame& f) {
    py::object listed = pyrt::call(f.global(N()._list_dataitem_index), {py::none(), f[0], f[1]});
    py::list columns;
    columns.append("datacomponent");
    columns.append("dataitemdescription");
    return pyrt::call_kw(listed.attr(N().drop), {columns}, {{N().axis, py::int_(1)}});
}

py::object save_as_universe(pyrt::Frame& f) {
    return pyrt::call(f.global(N()._save_index_as_universe), {f[0], f[1], f[2], f[3]});
}

}  // namespace

void exec(pyrt::Module& m) {
    using pyrt::P;
    using pyrt::spec;
    m.from_import("execute", {"_list_dataitem_index", "_save_index_as_universe"}, 2);
    py::list all;
    for (const char* n : {"weights", "shares", "dataitems", "save_as_universe"}) all.append(n);
    m.set("__all__", all);

    // The annotations are not enforced here: `_save_index_as_universe` validates what it is given.
    py::object str = m.global("str"), none = py::none();
    m.def(spec("weights", {}, weights));
    m.def(spec("shares", {}, shares));
    m.def(spec("dataitems", {P("search", str, none), P("package", str, none)}, dataitems));
    m.def(spec("save_as_universe",
               {P("dataitemid", m.global("int")), P("startdate", str, none), P("enddate", str, none),
                P("universename", str, none)},
               save_as_universe));
}

}  // namespace vemto::_core::data::index
