// Having the service evaluate a query tree: data retrieval into a frame, and screening into a new universe.
#include "vemto/_core/execute/execute.h"

namespace vemto::_core::execute {

namespace {
using pyrt::P;

// `[value]`
py::list one(py::handle value) {
    py::list items;
    items.append(value);
    return items;
}

// The query leads with the universe; `view` is always asked for. The body is the tree as a one-element list.
py::object get_data(pyrt::Frame& f) {
    py::dict params;
    params["universename"] = f[3];
    params["startdate"] = f[1];
    params["enddate"] = f[2];
    params["shownid"] = f[4];
    params["view"] = py::bool_(true);
    return pair(params, json_dumps(f, one(f[0].attr(PYRT_NAME("_query")))));
}

// A screening task: no query string, the task as a one-element list in the body.
py::object screen(pyrt::Frame& f) {
    py::dict task_params;
    task_params["universename"] = f[1];
    task_params["startdate"] = f[4];
    task_params["enddate"] = f[5];
    task_params["frequency"] = f[2];
    task_params["newuniversename"] = f[3];
    task_params["dataquery"] = f[0].attr(PYRT_NAME("_query"));
    py::dict task;
    task["task_type"] = "screen";
    task["task_params"] = task_params;
    return pair(py::none(), json_dumps(f, one(task)));
}

}  // namespace

void def_get_data(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = post_(m, url(m, "URL_SERVICE", "/query"));
    py::object str = m.global("str");
    pyrt::Params params = {P("obj"), P("startdate", str, py::none()), P("enddate", str, py::none()),
                           P("universename", str, py::none()), P("shownid", m.global("list"), py::none())};
    pyrt::FunctionSpec s = spec("get_data", std::move(params), get_data);
    s.return_annotation = m.global("pd").attr("DataFrame");
    m.def(std::move(s), {validate, request});
}

// Not validated here: the node method checks and converts before it forwards.
void def_screen(pyrt::Module& m) {
    py::object request = post_(m, url(m, "URL_SERVICE", "/execute"));
    py::object str = m.global("str");
    pyrt::Params params = {P("obj"),
                           P("universename", str),
                           P("frequency", str),
                           P("newuniversename", str),
                           P("startdate", str, py::none()),
                           P("enddate", str, py::none())};
    m.def(spec("screen", std::move(params), screen), {request});
}

}  // namespace vemto::_core::execute
