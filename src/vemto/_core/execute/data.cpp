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

PYRT_PARAMS(GetData, obj, startdate, enddate, universename, shownid);
PYRT_PARAMS(Screen, obj, universename, frequency, newuniversename, startdate, enddate);

// The query leads with the universe; `view` is always asked for. The body is the tree as a one-element list.
py::object get_data(pyrt::Frame& f) {
    using A = GetData;
    py::dict params;
    params["universename"] = f[A::universename];
    params["startdate"] = f[A::startdate];
    params["enddate"] = f[A::enddate];
    params["shownid"] = f[A::shownid];
    params["view"] = py::bool_(true);
    return pair(params, json_dumps(f, one(f[A::obj].attr(PYRT_NAME("_query")))));
}

// A screening task: no query string, the task as a one-element list in the body.
py::object screen(pyrt::Frame& f) {
    using A = Screen;
    py::dict task_params;
    task_params["universename"] = f[A::universename];
    task_params["startdate"] = f[A::startdate];
    task_params["enddate"] = f[A::enddate];
    task_params["frequency"] = f[A::frequency];
    task_params["newuniversename"] = f[A::newuniversename];
    task_params["dataquery"] = f[A::obj].attr(PYRT_NAME("_query"));
    py::dict task;
    task["task_type"] = "screen";
    task["task_params"] = task_params;
    return pair(py::none(), json_dumps(f, one(task)));
}

}  // namespace

void get_data_definition(pyrt::Module& m) {
    using A = GetData;
    py::object validate = m.global("_validate_args");
    py::object request = post_(m, url(m, "URL_SERVICE", "/query"));
    py::object str = m.global("str");
    pyrt::Params params = {P(A::obj), P(A::startdate, str, py::none()), P(A::enddate, str, py::none()),
                           P(A::universename, str, py::none()), P(A::shownid, m.global("list"), py::none())};
    m.def(spec("get_data", std::move(params), get_data).returning(m.global("pd").attr("DataFrame")),
          {validate, request});
}

// Not validated here: the node method checks and converts before it forwards.
void screen_definition(pyrt::Module& m) {
    using A = Screen;
    py::object request = post_(m, url(m, "URL_SERVICE", "/execute"));
    py::object str = m.global("str");
    pyrt::Params params = {P(A::obj),
                           P(A::universename, str),
                           P(A::frequency, str),
                           P(A::newuniversename, str),
                           P(A::startdate, str, py::none()),
                           P(A::enddate, str, py::none())};
    m.def(spec("screen", std::move(params), screen), {request});
}

}  // namespace vemto::_core::execute
