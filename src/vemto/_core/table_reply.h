// The shortcut from a table reply's body to its DataFrame, used by the
// service client's reply processing in front of the plain road.
//
// VEMTO_PLAIN_REPLIES: set to anything but "" or "0", every reply takes the
// plain road (json, DataFrame.from_dict, to_datetime(...).dt.date). Read per
// reply, so it can be switched on and off in a running process; a build
// without shortcuts (PYRT_SHORTCUTS=0) has no such shortcut at all.
#pragma once

#include <pybind11/pybind11.h>

#include "pyrt/shortcuts.h"

namespace vemto::_core::execute {

namespace py = pybind11;

// Whether VEMTO_PLAIN_REPLIES asks for the plain road.
bool plain_replies_asked();

// `frame[column] = pd.to_datetime(frame[column]).dt.date`, for both roads (defined with the plain one).
void to_dates(py::handle pd, py::handle frame, py::handle column);

#if PYRT_SHORTCUTS
// Builds the frame of a successful table reply directly from the body bytes
// of `res` (a requests Response), with the listed date columns and "period"
// as calendar dates, exactly as the plain road would. Returns an empty object
// whenever the reply is not a table reply or has a shape this shortcut does not
// reproduce exactly; the caller then takes the plain road, which gives every
// other result and every error.
py::object table_reply_shortcut(py::handle res);
#endif

}  // namespace vemto::_core::execute
