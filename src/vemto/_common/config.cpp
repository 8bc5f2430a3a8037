// Where the data service is: the JSON header, the base address chosen by the
// mode word, and the endpoint addresses built from it.
#include "vemto/modules.h"

namespace vemto::_common::config {

namespace py = pybind11;

namespace {
// Endpoint names and their paths, in statement order.
const char* const kEndpoints[][2] = {
    {"URL_SERVICE", "/service"},    {"URL_UNIVERSE", "/universe"},
    {"URL_INDEX", "/indexlist"},    {"URL_DATAITEM", "/dataitemlist"},
    {"URL_FUNCTION", "/functionlist"}, {"URL_PACKAGE", "/packagelist"},
    {"URL_LOGIN", "/auth/login"},   {"URL_DBINFO", "/dbinfo"},
    {"URL_UPDATE", "/update"},      {"URL_DATAFUNCTION", "/datafunctionlist"},
    {"URL_STATUS", "/status"},      {"URL_VALIDATE", "/validate"},
};
}  // namespace

void exec(pyrt::Module& m) {
    std::vector<const char*> all{"HEADERS"};
    for (auto& e : kEndpoints) all.push_back(e[0]);
    m.set_all(all);
    m.set("MODE", py::str("KESTRAVO"));
    py::dict headers;
    headers["Content-Type"] = "application/json; charset=utf-8";
    m.set("HEADERS", headers);
    m.set("KESTRAVOSERVER", py::str("localhost"));
    m.set("KESTRAVOPORT", py::str("443"));

    // The mode word picks which host and port settings make the address.
    py::object format = m.global("format");
    std::string mode = py::str(m.global("MODE")).cast<std::string>();
    py::str host = format(m.global((mode + "SERVER").c_str()), "");
    py::str port = format(m.global((mode + "PORT").c_str()), "");
    m.set("URL", py::str("https://" + host.cast<std::string>() + ":" + port.cast<std::string>()));
    for (auto& e : kEndpoints)
        m.set(e[0], py::str(py::str(m.global("URL")).cast<std::string>() + e[1]));
}

}  // namespace vemto::_common::config
