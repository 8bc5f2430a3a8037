// The layout of a Function, shared by the runtime's own sources (never by module code): the object
// the interpreter sees and the C++ part it owns.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "pyrt/function.h"
#include "pyrt/memo.h"

#if PY_VERSION_HEX >= 0x03090000
#define PYRT_VECTORCALL 1
#endif

namespace pyrt {

struct FunctionImpl {
    bool declared = true;
    bool forwarding_init = false;
    bool empty_body = false;
    Params params;
    Shape shape;            // of params
    MemoKey signature_key;  // what the kept signature was built from
    py::object return_annotation;
    std::vector<py::object> captures;
    Body body;
};

struct FunctionObject {
    PyObject_HEAD PyObject* dict;
    PyObject* weakreflist;
#ifdef PYRT_VECTORCALL
    vectorcallfunc vectorcall;
#endif
    PyObject* name;
    PyObject* qualname;
    PyObject* code_name;  // the name at creation: what __name__ assignments and functools.wraps leave alone
    PyObject* code_qualname;  // the qualified name at creation, which the names of its closures extend
    PyObject* module;
    PyObject* doc;
    PyObject* annotations;
    PyObject* globals;
    PyObject* classcell;
    PyObject* signature;  // built on first request
    PyObject* code;       // made on first request
    FunctionImpl* impl;
};

inline FunctionObject* as_fn(PyObject* o) {
    return reinterpret_cast<FunctionObject*>(o);
}

// The interpreter names a function in its argument errors by its current
// qualified name since 3.10, by its code name before.
inline PyObject* display_name(FunctionObject* fn) {
#if PY_VERSION_HEX >= 0x030A0000
    return fn->qualname;
#else
    return fn->code_name;
#endif
}

}  // namespace pyrt
