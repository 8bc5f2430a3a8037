// Function: the callable type of every function, method, decorator and
// closure that the package defines in C++. It behaves like a Python function
// to the interpreter: attributes, a writable __dict__ (so functools.wraps
// works), descriptor binding, repr, and an inspect.Signature for functions
// with a declared parameter list.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pyrt/errors.h"
#include "pyrt/memo.h"
#include "pyrt/params.h"
#include "pyrt/shortcuts.h"

namespace pyrt {
namespace py = pybind11;

struct FunctionObject;

// An interned name, made once and kept for the process; used for fast,
// late-bound lookups of module globals.
struct Name {
    PyObject* s;
    explicit Name(const char* text);
    operator py::handle() const { return s; }
    // The last global found under this name (see the table in memo.h).
    mutable Memo<PyObject*, 1> global_memo;
};

// One call of a Function, as its body sees it.
class Frame {
public:
    Frame(FunctionObject* fn, const CallArgs& call);
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // The bound value of declared parameter `i` (a tuple for *args, a dict for
    // **kwargs). Only for Functions made with a parameter list.
    py::handle operator[](size_t i) const {
        if (static_cast<Py_ssize_t>(i) == deferred_slot_ && !values_[i]) fill_deferred();
        return values_[i];
    }
    // Positional values and keyword arguments as received, for wrappers that
    // take *args/**kwargs; made on first use.
    const CallArgs& call() const { return call_; }
    // The i-th Python object captured at creation (closure values).
    py::handle capture(size_t i) const;
    // A module global (then a builtin) of the defining module, looked up now.
    py::object global(const Name& name) const;
    py::object global(const char* name) const;
    // `super()` inside a method: super(<defining class>, first argument).
    py::object super_() const;
    // `super().name` for a call, found as super() finds it (the next class after the defining class in
    // type(self).__mro__). A method descriptor (a Python function, a Function, a slot wrapper) comes
    // back unbound with `*unbound` set, so the caller passes self first, as the interpreter's own
    // method calls do; no super or bound-method object is made. Anything else is `super().name`.
    // With `skip_forwarding`, for a call of keywords only: an initialiser found that only passes its
    // keywords on is stepped over, as a class call of keywords only does.
    py::object super_method(const Name& name, bool* unbound, bool skip_forwarding = false) const;
    FunctionObject* function() const { return fn_; }
    py::handle self_function() const;

private:
    FunctionObject* fn_;
    CallArgs call_;
    // Bound values: inline for the usual short lists.
    static constexpr size_t kInline = 8;
    mutable py::object inline_[kInline];
    std::unique_ptr<py::object[]> heap_;
    py::object* values_ = inline_;
    // A **kwargs dict is made only when the body asks for it: wrappers that
    // pass their call on as received never need it.
    Py_ssize_t deferred_slot_ = -1;
    uint64_t deferred_mask_ = 0;
    void fill_deferred() const;
};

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
    // An `__init__(self, **kwargs)` whose whole body is `super().__init__(**kwargs)`: construct() may
    // call the next initialiser directly instead.
    bool forwarding_init = false;
    // The body does nothing and returns None: a call only binds the arguments.
    bool empty_body = false;
    Body body;
};

// Frame::super_method for `function` (a method Function) called with `self` first (null: no arguments).
py::object super_method(py::handle function, py::handle self, const Name& name, bool* unbound,
                        bool skip_forwarding = false);

// Makes a new Function.
py::object make_function(FunctionSpec spec);

// The usual spec: a name, a parameter list and a body.
FunctionSpec spec(std::string name, Params params, Body body);

// True for instances of the Function type.
bool is_function(py::handle obj);

// The declared parameters of a Function (nullptr for other callables or a
// Function without a list).
const Params* declared_params(py::handle fn);

// `obj.__name__`.
py::object name_of(py::handle obj);

// A global of a Function's defining module (then a builtin), found as its Frames find it.
py::object global_of(py::handle function, const Name& name);

// A Function's own `__annotations__` dict as it stands (borrowed; null for other callables and for a
// Function that has none yet).
PyObject* function_annotations(py::handle fn);

// Names as `func.__code__.co_varnames` gives them: for a Function its
// declared parameters in code-object order; for any other callable the
// interpreter's own code object is read.
std::vector<std::string> code_varnames(py::handle fn);

// Calls `callable` for its effects only (the result is dropped). A Function
// with an empty body whose parameters take this call's positional values
// one for one cannot fail or do anything, and is not entered at all.
void call_for_effect(py::handle callable, const CallArgs& call);
void call_for_effect(py::handle callable, std::initializer_list<py::handle> args);

// `isinstance(obj, cls)`, with the abstract-base check of the standard
// ABCMeta made without its Python-level frame.
bool isinstance(py::handle obj, py::handle cls);

// `cls(value)` for an enumeration class: the member itself, or the member
// of that value found in the class's value map, as the standard lookup finds
// it; anything else (a custom lookup, no such value) is the call itself.
py::object enum_member(py::handle cls, py::handle value);

// Fast call helpers (vectorcall where the interpreter has it).
py::object call(py::handle callable, const CallArgs& call);
py::object call(py::handle callable, std::initializer_list<py::handle> args);
// Calls with positional values and keyword (name, value) pairs, in order.
py::object call_kw(py::handle callable, std::initializer_list<py::handle> args,
                   std::initializer_list<std::pair<py::handle, py::handle>> kwargs);
// `cls(...)` for a call that makes an instance. A class whose metaclass keeps type's own call, whose
// __new__ is object's and whose __init__ is its own is instantiated the way type.__call__ does it
// (object.__new__, with its abstract-class check, then __init__ found on the new object's type), with
// the keywords passed straight on rather than round a dict; anything else is pyrt::call.
py::object construct(py::handle cls, const CallArgs& call);
// The first half of construct() for a call of keywords only, for callers that run a known initialiser
// themselves: the new instance, and in `*init` the initialiser the call would run on it (borrowed,
// forwarding initialisers stepped over; null when there is none to run). A null object when the class
// call is not type's own plain one: then construct() or the class call itself is the way.
py::object new_for_keywords(py::handle cls, PyObject** init);
// The initialiser a keywords-only class call runs on a new instance of `tp` (borrowed, forwarding
// initialisers stepped over; null: none).
PyObject* keyword_initializer(PyTypeObject* tp);
// `super().__init__` as super_method(function, <an instance of tp>, "__init__", &unbound, true) finds
// it when that is a method descriptor (borrowed); null otherwise.
PyObject* super_initializer(py::handle function, PyTypeObject* tp);
// The second half: runs `init` (as found for obj's type) on obj with the call's values, and refuses a
// result other than None as the interpreter does.
void initialise(py::handle obj, PyObject* init, const CallArgs& call);
// Calls with positional values given as a vector and keywords as a dict.
py::object call_vd(py::handle callable, const std::vector<py::handle>& args, py::handle kwargs);

// `getattr(obj, name)`. For an object whose type adds only `__getattr__` to the default lookup (a class of
// an enum, say), the default lookup runs directly, without the interpreter's round trip through a
// Python-level `__getattribute__`; `__getattr__` still answers whatever that lookup does not find.
py::object getattr(py::handle obj, const Name& name);

// `a, b, ... = value` as the interpreter unpacks it: exactly `count` items taken from any iterable, with the
// interpreter's TypeError for a value that is not iterable and its ValueError texts for too few or too
// many items; errors of the iterator itself pass unchanged.
std::vector<py::object> unpack(py::handle value, size_t count);

// `for key, value in mapping.items(): each(key, value)`. A plain dict is walked in place, with the
// RuntimeErrors its items iterator raises when the dict changes under the loop.
template <typename Each>
void for_items(py::handle mapping, Each&& each) {
    PyObject* d = mapping.ptr();
    if (PyDict_CheckExact(d)) {
        const Py_ssize_t used = PyDict_GET_SIZE(d);
        Py_ssize_t left = used, pos = 0;
        PyObject *k, *v;
        for (;;) {
            if (PyDict_GET_SIZE(d) != used)
                raise(PyExc_RuntimeError, "dictionary changed size during iteration");
            if (!PyDict_Next(d, &pos, &k, &v)) return;
            if (left == 0) raise(PyExc_RuntimeError, "dictionary keys changed during iteration");
            --left;
            py::object key = py::reinterpret_borrow<py::object>(k),
                       value = py::reinterpret_borrow<py::object>(v);
            each(py::handle(key), py::handle(value));
        }
    }
    static PyObject* items_name = PyUnicode_InternFromString("items");
    py::object items = py::reinterpret_steal<py::object>(PyObject_CallMethodObjArgs(d, items_name, nullptr));
    if (!items) throw_pending();
    for (py::handle kv : items) {
        std::vector<py::object> pair = unpack(kv, 2);
        each(py::handle(pair[0]), py::handle(pair[1]));
    }
}

// Registers the Function type with the interpreter (once).
void init_function_type();

}  // namespace pyrt
