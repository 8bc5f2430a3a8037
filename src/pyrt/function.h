// Function: the callable type of every function, method, decorator and
// closure that is defined in C++. It behaves like a Python function to the
// interpreter: attributes, a writable __dict__ (so functools.wraps works),
// descriptor binding, repr, and an inspect.Signature (and a __code__ that
// describes the list) for functions with a declared parameter list.
// Including this header gives module code the whole runtime: frames, calls,
// construction and lookups.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pyrt/call.h"
#include "pyrt/construct.h"
#include "pyrt/errors.h"
#include "pyrt/frame.h"
#include "pyrt/lookup.h"
#include "pyrt/names.h"
#include "pyrt/params.h"
#include "pyrt/shortcuts.h"

namespace pyrt {
namespace py = pybind11;

struct FunctionObject;

using Body = std::function<py::object(Frame&)>;

// Everything needed to make one Function. The body captures no Python object
// itself: those go into `captures`, which the cycle collector can see.
struct FunctionSpec {
    std::string name;
    std::string qualname;  // defaults to name
    py::object module;     // `__module__`; defaults to globals' __name__
    py::object doc;        // `__doc__`; None when null
    bool declared = true;  // false: no parameter list at all
    Params params;
    py::object return_annotation;  // null: none
    std::vector<py::object> captures;
    py::object globals;    // the defining module's namespace (a dict)
    py::object classcell;  // cell holding the defining class, for super()
    // An `__init__(self, **kwargs)` whose whole body is `super().__init__(**kwargs)`: a keywords-only
    // class call (new_for_keywords) may call the next initialiser directly instead.
    bool forwarding_init = false;
    // The body does nothing and returns None: a call only binds the arguments. A spec without a body
    // is one such.
    bool empty_body = false;
    Body body;

    // The fields beyond name, parameters and body, chained onto spec() in the call that takes the spec:
    // `m.def(spec("area", params, area).returning(float_), {decorator})`.
    FunctionSpec&& returning(py::object annotation) && {
        return_annotation = std::move(annotation);
        return std::move(*this);
    }
    FunctionSpec&& qualified(std::string text) && {
        qualname = std::move(text);
        return std::move(*this);
    }
    FunctionSpec&& of_module(py::object name) && {
        module = std::move(name);
        return std::move(*this);
    }
    FunctionSpec&& forwarding() && {
        forwarding_init = true;
        return std::move(*this);
    }
};

// Makes a new Function.
py::object make_function(FunctionSpec spec);

// The one way to make a FunctionSpec. The usual spec: a name, a parameter list and a body.
FunctionSpec spec(std::string name, Params params, Body body);
// `def name(params): pass`: a spec without a body, whose calls only bind their arguments.
FunctionSpec spec(std::string name, Params params);

// `def name(...)` nested in the function running in `f`: a Function of the same module globals, with
// the captured values `captures` and the qualified name "<f's qualified name>.<locals>.name", as the
// compiler derives it (from f's qualified name at its creation, not as since assigned).
py::object make_closure(const Frame& f, FunctionSpec spec, std::initializer_list<py::handle> captures = {});

// True for instances of the Function type.
bool is_function(py::handle obj);

// The declared parameters of a Function (nullptr for other callables or a
// Function without a list).
const Params* declared_params(py::handle fn);

// `obj.__name__`.
py::object name_of(py::handle obj);

// A Function's own `__annotations__` dict as it stands (borrowed; null for other callables and for a
// Function that has none yet).
PyObject* function_annotations(py::handle fn);

// Names as `func.__code__.co_varnames` gives them: for a Function its
// declared parameters in code-object order; for any other callable the
// interpreter's own code object is read.
std::vector<std::string> code_varnames(py::handle fn);

// Registers the Function type with the interpreter (once).
void init_function_type();

}  // namespace pyrt
