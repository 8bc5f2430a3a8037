// The service's check of a new data leaf, made from the node module's leaf initialiser: the request
// lives with the service client's other requests.
#pragma once

#include <pybind11/pybind11.h>

#include "pyrt/frame.h"

namespace vemto::_core::execute {

namespace py = pybind11;

// `requests.post(url=URL_VALIDATE, data=json.dumps(query), headers=execute._authentication())`, then
// `execute._process_return(reply)`, for the leaf initialiser running in `leaf`. Each name is looked up
// when it is reached, in the globals of the leaf's module, as the initialiser's own statements would
// look it up there: `requests`, `json`, `URL_VALIDATE`, and this module as `execute`.
void validate_leaf(const pyrt::Frame& leaf, py::handle query);

}  // namespace vemto::_core::execute
