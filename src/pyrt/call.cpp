// Calling and unpacking, as the interpreter's own call machinery does them.
#include "pyrt/call.h"

#include "pyrt/errors.h"
#include "pyrt/frame.h"
#include "pyrt/function_object.h"
#include "pyrt/shortcuts.h"

namespace pyrt {

#if PYRT_SHORTCUTS
namespace {
// Registered before main, so the loader lists every one even before it is first asked.
ShortcutCounter k_call_for_effect_without_body{"call.for_effect_without_body"};
}  // namespace
#endif

// --- calls ------------------------------------------------------------------

PYRT_HOT py::object call(py::handle callable, const CallArgs& c) {
#if PY_VERSION_HEX >= 0x03090000
    PyObject* r = PyObject_Vectorcall(callable.ptr(), c.argv, static_cast<size_t>(c.nargs), c.kwnames);
#else
    py::tuple args(c.nargs);
    for (Py_ssize_t i = 0; i < c.nargs; ++i) args[i] = py::reinterpret_borrow<py::object>(c.argv[i]);
    py::dict kwargs;
    for (Py_ssize_t i = 0; i < c.nkw(); ++i)
        kwargs[PyTuple_GET_ITEM(c.kwnames, i)] = py::reinterpret_borrow<py::object>(c.argv[c.nargs + i]);
    PyObject* r = PyObject_Call(callable.ptr(), args.ptr(), c.nkw() ? kwargs.ptr() : nullptr);
#endif
    if (!r) throw_pending();
    return py::reinterpret_steal<py::object>(r);
}

PYRT_HOT void call_for_effect(py::handle callable, const CallArgs& c) {
#if PYRT_SHORTCUTS
    // A Function without a body whose parameters take this call's positional values one for one
    // cannot fail or do anything: it is not entered at all.
    if (is_function(callable)) {
        FunctionImpl* impl = as_fn(callable.ptr())->impl;
        if (impl && impl->empty_body && impl->declared && !c.nkw() &&
            static_cast<size_t>(c.nargs) == impl->params.size() && impl->shape.argcount == c.nargs) {
            k_call_for_effect_without_body.fired();
            return;
        }
    }
    k_call_for_effect_without_body.declined();
#endif
    call(callable, c);
}

namespace {
// `f(a, b, ...)`: the values, put in `argv`, as a call's positional arguments.
inline __attribute__((always_inline)) CallArgs positional(ArgBuffer& argv,
                                                          std::initializer_list<py::handle> args) {
    size_t i = 0;
    for (auto a : args) argv[i++] = a.ptr();
    CallArgs c;
    c.argv = argv.data();
    c.nargs = static_cast<Py_ssize_t>(args.size());
    return c;
}
}  // namespace

PYRT_HOT void call_for_effect(py::handle callable, std::initializer_list<py::handle> args) {
    ArgBuffer argv(args.size());
    call_for_effect(callable, positional(argv, args));
}

py::object call(py::handle callable, std::initializer_list<py::handle> args) {
    ArgBuffer argv(args.size());
    return call(callable, positional(argv, args));
}

py::object call_kw(py::handle callable, std::initializer_list<py::handle> args,
                   std::initializer_list<std::pair<py::handle, py::handle>> kwargs) {
    ArgBuffer argv(args.size() + kwargs.size());
    size_t n = 0;
    for (auto a : args) argv[n++] = a.ptr();
    py::tuple names(kwargs.size());
    size_t i = 0;
    for (auto& kv : kwargs) {
        names[i++] = py::reinterpret_borrow<py::object>(kv.first);
        argv[n++] = kv.second.ptr();
    }
    CallArgs c;
    c.argv = argv.data();
    c.nargs = static_cast<Py_ssize_t>(args.size());
    c.kwnames = kwargs.size() ? names.ptr() : nullptr;
    return call(callable, c);
}

py::object call_vd(py::handle callable, const std::vector<py::handle>& args, py::handle kwargs) {
    Py_ssize_t nkw = kwargs ? PyDict_Size(kwargs.ptr()) : 0;
    if (nkw < 0) throw_pending();
    const size_t n = args.size() + static_cast<size_t>(nkw);
    ArgBuffer argv(n);
    size_t i = 0;
    for (auto a : args) argv[i++] = a.ptr();
    // The values stay alive in the dict, which the caller holds for the call.
    py::object names;
    if (nkw) {
        names = py::reinterpret_steal<py::object>(PyTuple_New(nkw));
        if (!names) throw_pending();
        Py_ssize_t pos = 0, k = 0;
        PyObject *key, *value;
        while (k < nkw && PyDict_Next(kwargs.ptr(), &pos, &key, &value)) {
            Py_INCREF(key);
            PyTuple_SET_ITEM(names.ptr(), k++, key);
            argv[i++] = value;
        }
    }
    CallArgs c;
    c.argv = argv.data();
    c.nargs = static_cast<Py_ssize_t>(args.size());
    c.kwnames = nkw ? names.ptr() : nullptr;
    return call(callable, c);
}

// --- unpacking ------------------------------------------------------------------

std::vector<py::object> unpack(py::handle value, size_t count) {
    PyObject* v = value.ptr();
    // UNPACK_SEQUENCE's own test: neither an iterator slot nor the sequence protocol.
    if (Py_TYPE(v)->tp_iter == nullptr && !PySequence_Check(v))
        raise(PyExc_TypeError, std::string("cannot unpack non-iterable ") + Py_TYPE(v)->tp_name + " object");
    // UNPACK_SEQUENCE's own short cut: a tuple or list of the right length is read in place.
    if ((PyTuple_CheckExact(v) || PyList_CheckExact(v)) && static_cast<size_t>(Py_SIZE(v)) == count) {
        std::vector<py::object> items;
        items.reserve(count);
        PyObject** src =
            PyTuple_CheckExact(v) ? &PyTuple_GET_ITEM(v, 0) : reinterpret_cast<PyListObject*>(v)->ob_item;
        for (size_t i = 0; i < count; ++i) items.push_back(py::reinterpret_borrow<py::object>(src[i]));
        return items;
    }
    py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(v));
    if (!it) throw_pending();
    std::vector<py::object> items;
    items.reserve(count);
    while (items.size() < count) {
        PyObject* w = PyIter_Next(it.ptr());
        if (!w) {
            if (PyErr_Occurred()) throw_pending();
            raise(PyExc_ValueError, "not enough values to unpack (expected " + std::to_string(count) +
                                        ", got " + std::to_string(items.size()) + ")");
        }
        items.push_back(py::reinterpret_steal<py::object>(w));
    }
    py::object extra = py::reinterpret_steal<py::object>(PyIter_Next(it.ptr()));
    if (extra) raise(PyExc_ValueError, "too many values to unpack (expected " + std::to_string(count) + ")");
    if (PyErr_Occurred()) throw_pending();
    return items;
}

}  // namespace pyrt
