// The index data item catalogue and saving an index as a universe.
#include "vemto/_core/data/creators.h"
#include "vemto/modules.h"

namespace vemto::_core::data::index {

namespace py = pybind11;

namespace {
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
    py::object listed = pyrt::call(f.global(PYRT_NAME("_list_dataitem_index")),
                                   {py::none(), f[Listing::search], f[Listing::package]});
    py::list columns;
    columns.append("datacomponent");
    columns.append("dataitemdescription");
    return pyrt::call_kw(listed.attr(PYRT_NAME("drop")), {columns}, {{PYRT_NAME("axis"), py::int_(1)}});
}

PYRT_PARAMS(SaveAsUniverse, dataitemid, startdate, enddate, universename);

py::object save_as_universe(pyrt::Frame& f) {
    using A = SaveAsUniverse;
    return pyrt::call(f.global(PYRT_NAME("_save_index_as_universe")),
                      {f[A::dataitemid], f[A::startdate], f[A::enddate], f[A::universename]});
}

}  // namespace

void exec(pyrt::Module& m) {
    using pyrt::P;
    using pyrt::spec;
    m.from_import("execute", {"_list_dataitem_index", "_save_index_as_universe"}, 2);
    m.set_all({"weights", "shares", "dataitems", "save_as_universe"});

    // The annotations are not enforced here: `_save_index_as_universe` validates what it is given.
    py::object str = m.global("str"), none = py::none();
    m.def(spec("weights", {}, weights));
    m.def(spec("shares", {}, shares));
    m.def(spec("dataitems", listing_params(m), dataitems));
    using A = SaveAsUniverse;
    m.def(spec("save_as_universe",
               {P(A::dataitemid, m.global("int")), P(A::startdate, str, none), P(A::enddate, str, none),
                P(A::universename, str, none)},
               save_as_universe));
}

}  // namespace vemto::_core::data::index
