// What the files of the service client share: one definition function per module-level function, in the
// order the module defines them, and the small helpers their bodies use.
#pragma once

#include <string>

#include "pyrt/errors.h"
#include "pyrt/objects.h"
#include "vemto/_core/execute/operations.h"
#include "vemto/modules.h"

namespace vemto::_core::execute {

namespace py = pybind11;

// One definition function per module-level function, `<name>_definition`, defined in the file of its
// family: machinery.cpp (requests, replies), records.cpp, dataqueries.cpp (and jobs), universes.cpp,
// listings.cpp (catalogues) and data.cpp (data retrieval, screening).
#define VEMTO_DECLARE_DEFINITION(name, exported) void name##_definition(pyrt::Module& m);
VEMTO_EXECUTE_FUNCTIONS(VEMTO_DECLARE_DEFINITION)
#undef VEMTO_DECLARE_DEFINITION

// --- helpers ---------------------------------------------------------------------------------------------

using pyrt::add;
using pyrt::call0;
using pyrt::is_in;
using pyrt::truth;

// `_authentication()`, looked up in the module when the call runs.
py::object authentication(const pyrt::Frame& f);
// `_process_return(res)`, looked up likewise.
py::object process_return(const pyrt::Frame& f, py::handle res);
// `json.dumps(value)` / `json.loads(text)` of the module's `json`, looked up when the call runs.
py::object json_dumps(const pyrt::Frame& f, py::handle value);
py::object json_loads(const pyrt::Frame& f, py::handle text);
// The module's `requests.<verb>`, looked up when the call runs.
py::object requests_attr(const pyrt::Frame& f, const pyrt::Name& verb);
// `_process_return(requests.<verb>(url=url, params=params, data=data, headers=headers))`, each name looked
// up now; a null `params` or `data` is not passed. What every request that goes through `_process_return`
// does once its header is built.
py::object send(const pyrt::Frame& f, const pyrt::Name& verb, py::handle url, py::handle params,
                py::handle data, py::handle headers);
// `res.raise_for_status()`; an HTTP error becomes `SystemExit(json.loads(res.content)["detail"])`, raised
// inside the handler of the HTTPError.
void raise_for_status(const pyrt::Frame& f, py::handle res);

// A new dict of the call's declared parameters, name to bound value, in declaration order: the query of
// the operations whose query mirrors their parameter list.
py::dict params_dict(const pyrt::Frame& f);

// The pair `(query, body)` that a POST body function returns; `(query, None)` sends no body.
py::tuple pair(py::handle query, py::handle body);
py::tuple no_body(py::handle query);

// The bodies of the operations whose query mirrors their parameter list: a GET's query, and a POST's
// `(query, None)`.
py::object query_of_params(pyrt::Frame& f);
py::object query_without_body(pyrt::Frame& f);

// `get(url)` / `post(url)` of the module, evaluated when the definition runs.
py::object get_(pyrt::Module& m, py::handle url);
py::object post_(pyrt::Module& m, py::handle url);
// `URL_X + suffix`, evaluated when the definition runs.
py::object url(pyrt::Module& m, const char* name, const char* suffix = "");

// A FunctionSpec with the given name, parameters and body (no doc, the module's globals).
using pyrt::spec;

}  // namespace vemto::_core::execute
