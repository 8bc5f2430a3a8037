// Class calls made as type.__call__ makes them: a new instance by object.__new__, then the initialiser
// the new object's type finds; anything that is not type's own plain call is the class call itself.
#pragma once

#include <pybind11/pybind11.h>

#include "pyrt/params.h"

namespace pyrt {
namespace py = pybind11;

// `cls(**kwargs)` in two halves, for callers that run a known initialiser themselves. A class whose
// metaclass keeps type's own call, whose __new__ is object's and whose __init__ is its own is
// instantiated the way type.__call__ does it (object.__new__, with its abstract-class check, then
// __init__ found on the new object's type), with the keywords passed straight on rather than round a
// dict. The first half: the new instance, and in `*init` the initialiser the call would run on it
// (borrowed, forwarding initialisers stepped over; null when there is none to run). A null object when
// the class call is not type's own plain one: then the class call itself is the way.
py::object new_for_keywords(py::handle cls, PyObject** init);
// The initialiser a keywords-only class call runs on a new instance of `tp` (borrowed, forwarding
// initialisers stepped over; null: none).
PyObject* keyword_initializer(PyTypeObject* tp);
// The second half: runs `init` (as found for obj's type) on obj with the call's values, and refuses a
// result other than None as the interpreter does.
void initialise(py::handle obj, PyObject* init, const CallArgs& call);

// For a forwarding initialiser `found` (see FunctionSpec::forwarding_init) of a class in tp's MRO: the
// `__init__` after that class in tp's MRO, which it hands its keywords to (borrowed); null when
// `found` is no such initialiser or super()'s rules need more than this.
PyObject* forwarded_init(PyObject* found, PyTypeObject* tp, PyObject* name);

}  // namespace pyrt
