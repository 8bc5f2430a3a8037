// The quick road from a table reply's body to its DataFrame, used by the
// service client's reply processing in front of the plain road.
#pragma once

#include <pybind11/pybind11.h>

namespace vemto::_core::execute {

namespace py = pybind11;

// Builds the frame of a successful table reply directly from the body bytes
// of `res` (a requests Response), with the listed date columns and "period"
// as calendar dates, exactly as the plain road would. Returns an empty object
// whenever the reply is not a table reply or has a shape this road does not
// reproduce exactly; the caller then takes the plain road, which gives every
// other result and every error.
py::object fast_table_reply(py::handle res);

}  // namespace vemto::_core::execute
