// The Function type, modelled on the interpreter's own function object: its getsets, cycle
// collection, descriptor binding and making.
#include "pyrt/function.h"

#include <structmember.h>

#include "pyrt/errors.h"
#include "pyrt/function_object.h"
#include "pyrt/objects.h"
#include "pyrt/shortcuts.h"

namespace pyrt {

#if PYRT_SHORTCUTS
namespace {
// Registered before main, so the loader lists every one even before it is first asked.
ShortcutCounter k_function_signature{"function.signature"};
}  // namespace
#endif

namespace {

// Only the object head is set here; init_function_type fills the slots at run time. The address of
// this one static object is what is_function compares against.
PyTypeObject FunctionType = {PyVarObject_HEAD_INIT(nullptr, 0)};

// Both call entry points end here with the same CallArgs layout. The result is a new reference, or
// null with a Python error set.
PYRT_HOT PyObject* run(FunctionObject* fn, const CallArgs& call) {
    // A failed enter has already set RecursionError and must not be paired with a leave, so this
    // returns at once; past this point Py_LeaveRecursiveCall has to run exactly once.
    if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
    PyObject* result = boundary([&]() -> py::object {
        // The Frame is built inside boundary so that a throw while arguments are being bound ends
        // the same way as a throw from the body, and the leave below is still reached.
        Frame frame(fn, call);
        // A Function without a body (or with one declared empty) only binds its call: `pass`.
#if PYRT_SHORTCUTS
        if (fn->impl->empty_body) return py::none();
#endif
        // This test also covers builds without shortcuts, where empty_body is not consulted: a
        // null std::function must not be called. A body declared empty but present simply runs in
        // those builds.
        if (!fn->impl->body) return py::none();
        return fn->impl->body(frame);
    });
    Py_LeaveRecursiveCall();
    return result;
}

#ifdef PYRT_VECTORCALL
// The caller's array is used in place, without copying: positional values first, then the keyword
// values in the order of kwnames.
PYRT_HOT PyObject* fn_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    CallArgs call;
    call.argv = args;
    // nargsf may carry the PY_VECTORCALL_ARGUMENTS_OFFSET flag in its top bit, so it has to be
    // masked before it is a count.
    call.nargs = PyVectorcall_NARGS(nargsf);
    // An empty names tuple is turned into null, so run sees one form for "no keywords", the same
    // one fn_call produces.
    call.kwnames = (kwnames && PyTuple_GET_SIZE(kwnames)) ? kwnames : nullptr;
    return run(as_fn(self), call);
}
#endif

// Repacks a tuple and a dict into the flat vectorcall layout. For f(1, 2, x=3), argv becomes [1,
// 2, 3], nargs is 2 and kwnames is ("x",). The values in argv are borrowed from args and kwargs;
// kwnames is the one object owned here.
PyObject* fn_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    ArgBuffer argv(static_cast<size_t>(nargs + nkw));
    for (Py_ssize_t i = 0; i < nargs; ++i) argv[i] = PyTuple_GET_ITEM(args, i);
    PyObject* kwnames = nullptr;
    if (nkw) {
        kwnames = PyTuple_New(nkw);
        if (!kwnames) return nullptr;
        Py_ssize_t pos = 0, i = 0;
        PyObject *k, *v;
        while (PyDict_Next(kwargs, &pos, &k, &v)) {
            // PyTuple_SET_ITEM steals a reference while PyDict_Next lends one, so the key needs
            // its own count first.
            Py_INCREF(k);
            PyTuple_SET_ITEM(kwnames, i, k);
            // Keyword values follow the positional ones, at the index that matches their name in
            // kwnames: name i goes with argv[nargs + i].
            argv[nargs + i] = v;
            ++i;
        }
    }
    CallArgs call;
    call.argv = argv.data();
    call.nargs = nargs;
    call.kwnames = kwnames;
    PyObject* result = run(as_fn(self), call);
    Py_XDECREF(kwnames);
    return result;
}

// Reports the references through which a cycle can run back to this object. A new PyObject field
// in FunctionObject that can hold a container belongs here and in fn_clear. code_name and
// code_qualname are left out: they are plain strings made by make_function and cannot be part of a
// cycle.
int fn_traverse(PyObject* self, visitproc visit, void* arg) {
    FunctionObject* fn = as_fn(self);
    Py_VISIT(fn->dict);
    Py_VISIT(fn->name);
    Py_VISIT(fn->qualname);
    Py_VISIT(fn->module);
    Py_VISIT(fn->doc);
    Py_VISIT(fn->annotations);
    Py_VISIT(fn->globals);
    Py_VISIT(fn->classcell);
    Py_VISIT(fn->signature);
    Py_VISIT(fn->code);
    if (FunctionImpl* impl = fn->impl) {
        // Closure values are reachable for the collector through this vector alone; a Python
        // object held inside the body's std::function would be invisible and could keep a cycle
        // alive.
        for (auto& c : impl->captures) Py_VISIT(c.ptr());
        for (auto& p : impl->params) {
            Py_VISIT(p.annotation.ptr());
            Py_VISIT(p.default_.ptr());
        }
        Py_VISIT(impl->return_annotation.ptr());
    }
    return 0;
}

// Breaks cycles but leaves the object usable, since other code may still reach it. name and
// qualname stay, because their getters and fn_repr read them without a null test, and impl itself
// stays for the getters that read its parameter list.
int fn_clear(PyObject* self) {
    FunctionObject* fn = as_fn(self);
    Py_CLEAR(fn->dict);
    Py_CLEAR(fn->module);
    Py_CLEAR(fn->doc);
    Py_CLEAR(fn->annotations);
    Py_CLEAR(fn->globals);
    Py_CLEAR(fn->classcell);
    Py_CLEAR(fn->signature);
    Py_CLEAR(fn->code);
    // impl is null when make_function failed before attaching it; fn_dealloc still comes through
    // here in that case.
    if (FunctionImpl* impl = fn->impl) {
        // Move out first: releasing a reference may run arbitrary code.
        std::vector<py::object> captures;
        captures.swap(impl->captures);
        for (auto& p : impl->params) {
            // The fields are already null when the two locals release their references at the end
            // of the iteration, so code run by that release finds no half-dropped parameter.
            py::object a = std::move(p.annotation), d = std::move(p.default_);
        }
        py::object r = std::move(impl->return_annotation);
    }
    return 0;
}

void fn_dealloc(PyObject* self) {
    FunctionObject* fn = as_fn(self);
    // Untracking comes first: the releases below can start a collection, which must not traverse
    // an object that is being torn down.
    PyObject_GC_UnTrack(self);
    // Weak references are cleared while the fields are still in place, because their callbacks may
    // run Python code.
    if (fn->weakreflist) PyObject_ClearWeakRefs(self);
    fn_clear(self);
    Py_CLEAR(fn->name);
    Py_CLEAR(fn->qualname);
    Py_CLEAR(fn->code_name);
    Py_CLEAR(fn->code_qualname);
    // Frees the parameter list, the body and what fn_clear left of them. Deleting null is
    // harmless, which covers an object whose construction was cut short.
    delete fn->impl;
    fn->impl = nullptr;
    Py_TYPE(self)->tp_free(self);
}

PyObject* fn_repr(PyObject* self) {
    // %U needs a real string object; make_function and set_qualname keep qualname one.
    return PyUnicode_FromFormat("<function %U at %p>", as_fn(self)->qualname, self);
}

// Access through a class gives the Function itself, access through an instance a bound method that
// passes the instance first. The method-descriptor flag set in init_function_type promises the
// interpreter exactly this behaviour.
PyObject* fn_descr_get(PyObject* self, PyObject* obj, PyObject*) {
    if (obj == nullptr || obj == Py_None) {
        Py_INCREF(self);
        return self;
    }
    return PyMethod_New(self, obj);
}

// --- attributes -----------------------------------------------------------

PyObject* get_name(PyObject* self, void*) {
    Py_INCREF(as_fn(self)->name);
    return as_fn(self)->name;
}
int set_name(PyObject* self, PyObject* value, void*) {
    // value is null for `del f.__name__`, which is refused like a non-string, so name is never
    // null once the Function is made.
    if (value == nullptr || !PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__name__ must be set to a string object");
        return -1;
    }
    Py_INCREF(value);
    // Py_SETREF stores the new value before releasing the old one. code_name keeps the original
    // string, so renaming a Function does not alter its __code__.
    Py_SETREF(as_fn(self)->name, value);
    return 0;
}
PyObject* get_qualname(PyObject* self, void*) {
    Py_INCREF(as_fn(self)->qualname);
    return as_fn(self)->qualname;
}
int set_qualname(PyObject* self, PyObject* value, void*) {
    if (value == nullptr || !PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__qualname__ must be set to a string object");
        return -1;
    }
    Py_INCREF(value);
    // code_qualname is left alone: make_closure derives nested names from it, not from the value
    // assigned here.
    Py_SETREF(as_fn(self)->qualname, value);
    return 0;
}
PyObject* get_doc(PyObject* self, void*) {
    PyObject* d = as_fn(self)->doc ? as_fn(self)->doc : Py_None;
    Py_INCREF(d);
    return d;
}
int set_doc(PyObject* self, PyObject* value, void*) {
    // Deleting the attribute stores null, which get_doc reads back as None.
    Py_XINCREF(value);
    Py_XSETREF(as_fn(self)->doc, value);
    return 0;
}
PyObject* get_annotations(PyObject* self, void*) {
    FunctionObject* fn = as_fn(self);
    // The dict is made on first read after a reset and then kept, so that `f.__annotations__["x"]
    // = int` changes the Function and not a temporary.
    if (!fn->annotations) {
        fn->annotations = PyDict_New();
        if (!fn->annotations) return nullptr;
    }
    Py_INCREF(fn->annotations);
    return fn->annotations;
}
int set_annotations(PyObject* self, PyObject* value, void*) {
    // Assigning None and deleting the attribute both reset the field to null; the next read then
    // starts a fresh empty dict.
    if (value == Py_None) value = nullptr;
    if (value && !PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    Py_XINCREF(value);
    Py_XSETREF(as_fn(self)->annotations, value);
    // The kept signature was built from the previous annotations.
    Py_CLEAR(as_fn(self)->signature);
    return 0;
}
PyObject* get_globals(PyObject* self, void*) {
    PyObject* g = as_fn(self)->globals ? as_fn(self)->globals : Py_None;
    Py_INCREF(g);
    return g;
}

PyObject* sig_key() {
    return PYRT_NAME("__signature__").s;
}
PyObject* wrapped_key() {
    return PYRT_NAME("__wrapped__").s;
}

// Annotations are read from the live __annotations__ dict, not from the Params, so later edits
// show up. Kinds and defaults come from the parameter list. A keyword-only `h` with default 2 and
// no annotation becomes Parameter("h", KEYWORD_ONLY, default=2, annotation=empty).
py::object build_signature(FunctionObject* fn) {
    py::module_ inspect = py::module_::import("inspect");
    py::object Parameter = inspect.attr("Parameter");
    py::object empty = Parameter.attr("empty");
    py::dict ann = fn->annotations ? py::reinterpret_borrow<py::dict>(fn->annotations) : py::dict();
    py::list params;
    for (const Param& p : fn->impl->params) {
        const char* kind = "POSITIONAL_OR_KEYWORD";
        if (p.kind == Kind::VarPositional) kind = "VAR_POSITIONAL";
        if (p.kind == Kind::KeywordOnly) kind = "KEYWORD_ONLY";
        if (p.kind == Kind::VarKeyword) kind = "VAR_KEYWORD";
        py::handle key(p.key);
        py::object annotation = ann.contains(key) ? py::object(ann[key]) : empty;
        // The test is for a null handle, not for Python truth: a default of None, 0 or "" counts
        // as a default.
        py::object def = p.default_ ? p.default_ : empty;
        params.append(Parameter(py::str(p.name), Parameter.attr(kind), py::arg("default") = def,
                                py::arg("annotation") = annotation));
    }
    py::str ret("return");
    py::object ret_ann = ann.contains(ret) ? py::object(ann[ret]) : inspect.attr("Signature").attr("empty");
    return inspect.attr("Signature")(params, py::arg("return_annotation") = ret_ann);
}

#if PYRT_SHORTCUTS
// What a Function's signature is built from and can change: its annotations dict (the parameter list
// never changes). False when that cannot be told (no version tags).
bool signature_key(FunctionObject* fn, MemoKey* key) {
    if (!fn->annotations) {
        key->id(nullptr);
        return true;
    }
    return key->dict(fn->annotations);
}
#endif

// Python functions have no __signature__ of their own; inspect computes one
// from the code after following __wrapped__. So a Function answers it only
// where inspect would read its own parameters: declared, and not a wrapper.
PyObject* get_signature(PyObject* self, void*) {
    FunctionObject* fn = as_fn(self);
    if (fn->dict) {
        // A signature assigned by hand wins over the rest, even on a wrapper. The lookup lends its
        // reference, hence the extra count before returning it.
        PyObject* explicit_sig = PyDict_GetItemWithError(fn->dict, sig_key());
        if (explicit_sig) {
            Py_INCREF(explicit_sig);
            return explicit_sig;
        }
        if (PyErr_Occurred()) return nullptr;
        int has_wrapped = PyDict_Contains(fn->dict, wrapped_key());
        if (has_wrapped < 0) return nullptr;
        // functools.wraps leaves __wrapped__ in the dict. Raising AttributeError here makes
        // inspect go on to the wrapped function instead of reporting the wrapper's own list.
        if (has_wrapped) {
            PyErr_SetString(PyExc_AttributeError, "__signature__");
            return nullptr;
        }
    }
    if (!fn->impl->declared) {
        PyErr_SetString(PyExc_AttributeError, "__signature__");
        return nullptr;
    }
#if PYRT_SHORTCUTS
    MemoKey key;
    const bool keyed = signature_key(fn, &key);
    // The kept signature is reused while the annotations key still matches the one stored with it.
    // Without a usable key, nothing is kept and the signature is built anew on each read.
    if (keyed && fn->signature && fn->impl->signature_key == key) {
        k_function_signature.fired();
        Py_INCREF(fn->signature);
        return fn->signature;
    }
    k_function_signature.declined();
    // Building runs Python code, which may change the annotations (or build and keep a signature of
    // its own): the result is kept only when the annotations are still the ones it was built from.
    PyObject* sig = boundary([&] { return build_signature(fn); });
    if (!sig) return nullptr;
    MemoKey now;
    if (keyed && signature_key(fn, &now) && now == key) {
        fn->impl->signature_key = key;
        Py_INCREF(sig);
        Py_XSETREF(fn->signature, sig);  // the old one goes last: releasing it may run code
    }
    return sig;
#else
    return boundary([&] { return build_signature(fn); });
#endif
}
// The value goes into the instance dict, where get_signature looks first. The getset takes
// precedence over that dict in attribute access, so this setter has to do the storing itself. The
// built signature is kept separately and comes back into use once the assigned one is deleted.
int set_signature(PyObject* self, PyObject* value, void*) {
    FunctionObject* fn = as_fn(self);
    if (!fn->dict) {
        fn->dict = PyDict_New();
        if (!fn->dict) return -1;
    }
    if (value) return PyDict_SetItem(fn->dict, sig_key(), value);
    // A missing key would surface as KeyError; deleting an absent attribute has to raise
    // AttributeError.
    if (PyDict_DelItem(fn->dict, sig_key()) < 0) {
        PyErr_SetString(PyExc_AttributeError, "__signature__");
        return -1;
    }
    return 0;
}

// --- the parameter list as a def shows it --------------------------------------
// A declared Function answers __code__, __defaults__ and __kwdefaults__ as a def with its parameters
// would, so inspect reads a wrapper's own list (follow_wrapped=False) the way it reads a def's. The code
// object only describes the list; it is never run.

PyObject* no_list(const char* attr) {
    // The null return lets a getter write `return no_list(...)` and hand back the error in one
    // step.
    PyErr_SetString(PyExc_AttributeError, attr);
    return nullptr;
}

// Starts from an empty code object and replaces the fields that describe parameters. For (a, b=1,
// *args, c, **kw) the names are a, b, c, args, kw, with co_argcount 2, co_kwonlyargcount 1 and
// co_nlocals 5: the starred names come last and are counted by neither argument count.
py::object make_code(FunctionObject* fn) {
    const Params& params = fn->impl->params;
    const Shape& shape = fn->impl->shape;
    std::vector<std::string> names = varnames(params);
    py::tuple varnames_t(names.size());
    for (size_t i = 0; i < names.size(); ++i) varnames_t[i] = py::str(names[i]);
    int flags = CO_OPTIMIZED | CO_NEWLOCALS;
    // inspect learns from these two flags whether the names after the counted parameters include a
    // *args and a **kwargs; without them those parameters would vanish from the result.
    if (shape.var_pos >= 0) flags |= CO_VARARGS;
    if (shape.var_kw >= 0) flags |= CO_VARKEYWORDS;
    py::object filename = py::str("<unknown>");
    // Falls back to "<unknown>" when there are no globals or their __file__ is missing or not a
    // string.
    if (fn->globals && PyDict_Check(fn->globals)) {
        PyObject* file = PyDict_GetItemString(fn->globals, "__file__");
        if (file && PyUnicode_Check(file)) filename = py::reinterpret_borrow<py::object>(file);
    }
    PyCodeObject* empty = PyCode_NewEmpty(py::str(filename).cast<std::string>().c_str(),
                                          py::str(fn->code_name).cast<std::string>().c_str(), 0);
    if (!empty) throw_pending();
    py::object code = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(empty));
    py::dict kw;
    kw["co_argcount"] = shape.argcount;
    kw["co_kwonlyargcount"] = shape.kwonly;
    kw["co_nlocals"] = static_cast<Py_ssize_t>(names.size());
    kw["co_varnames"] = varnames_t;
    kw["co_flags"] = flags;
    // Code objects are immutable, so replace returns a new one and the empty one is dropped.
    return code.attr("replace")(**kw);
}

PyObject* get_code(PyObject* self, void*) {
#if PY_VERSION_HEX >= 0x03080000
    // make_code relies on code.replace, which Python has had since 3.8; older interpreters get
    // AttributeError instead.
    FunctionObject* fn = as_fn(self);
    if (!fn->impl->declared) return no_list("__code__");
    // Made from the parameter list and the code name, neither of which ever changes.
    if (!fn->code) {
        PyObject* code = boundary([&] { return make_code(fn); });
        if (!code) return nullptr;
        if (fn->code)
            Py_DECREF(code);  // made meanwhile by another thread: the same list
        else
            fn->code = code;
    }
    Py_INCREF(fn->code);
    return fn->code;
#else
    (void)self;
    return no_list("__code__");
#endif
}

// Lists the defaults of positional parameters in order, as a def does: (a, b=1, c=2) gives (1, 2),
// to be matched with the last parameters. Keyword-only defaults belong to get_kwdefaults. With no
// defaults the answer is None, not an empty tuple.
PyObject* get_defaults(PyObject* self, void*) {
    FunctionObject* fn = as_fn(self);
    if (!fn->impl->declared) return no_list("__defaults__");
    return boundary([&]() -> py::object {
        py::list defaults;
        for (const Param& p : fn->impl->params)
            if (p.kind == Kind::PositionalOrKeyword && p.default_) defaults.append(p.default_);
        if (!defaults.size()) return py::none();
        return py::tuple(defaults);
    });
}

// For (a, *, k=3) this gives {"k": 3}, and None when no keyword-only parameter has a default. The
// dict is made afresh on each read, so changing it does not change how calls are bound.
PyObject* get_kwdefaults(PyObject* self, void*) {
    FunctionObject* fn = as_fn(self);
    if (!fn->impl->declared) return no_list("__kwdefaults__");
    return boundary([&]() -> py::object {
        py::dict defaults;
        for (const Param& p : fn->impl->params)
            if (p.kind == Kind::KeywordOnly && p.default_) defaults[py::handle(p.key)] = p.default_;
        if (!defaults.size()) return py::none();
        return std::move(defaults);
    });
}

// An entry with a null setter is read-only from Python. __dict__ has to be listed because
// tp_dictoffset alone provides the storage but not the attribute.
PyGetSetDef fn_getset[] = {
    {"__code__", get_code, nullptr, nullptr, nullptr},
    {"__defaults__", get_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, nullptr, nullptr, nullptr},
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__doc__", get_doc, set_doc, nullptr, nullptr},
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {"__globals__", get_globals, nullptr, nullptr, nullptr},
    {"__signature__", get_signature, set_signature, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// T_OBJECT reads a null field as None, so __module__ can be read even after fn_clear.
PyMemberDef fn_members[] = {
    {const_cast<char*>("__module__"), T_OBJECT, offsetof(FunctionObject, module), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

// Must run before the first Function is allocated; make_function sees to that. tp_new stays unset,
// so Python code cannot create instances by calling the type, and without the base-type flag it
// cannot subclass it either.
void init_function_type() {
    static bool ready = false;
    if (ready) return;
    FunctionType.tp_name = "function";
    FunctionType.tp_basicsize = sizeof(FunctionObject);
    FunctionType.tp_dealloc = fn_dealloc;
    FunctionType.tp_repr = fn_repr;
    FunctionType.tp_call = fn_call;
    FunctionType.tp_getattro = PyObject_GenericGetAttr;
    FunctionType.tp_setattro = PyObject_GenericSetAttr;
    FunctionType.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
#if PY_VERSION_HEX >= 0x03080000
    // Lets the interpreter call obj.method(x) by passing obj as the first argument, without making
    // a bound-method object.
    FunctionType.tp_flags |= Py_TPFLAGS_METHOD_DESCRIPTOR;
#endif
#ifdef PYRT_VECTORCALL
    FunctionType.tp_flags |= Py_TPFLAGS_HAVE_VECTORCALL;
    FunctionType.tp_vectorcall_offset = offsetof(FunctionObject, vectorcall);
    // PyVectorcall_Call converts a tuple-and-dict call and goes through fn_vectorcall, so fn_call
    // is not used in this build.
    FunctionType.tp_call = PyVectorcall_Call;
#endif
    FunctionType.tp_traverse = fn_traverse;
    FunctionType.tp_clear = fn_clear;
    FunctionType.tp_weaklistoffset = offsetof(FunctionObject, weakreflist);
    FunctionType.tp_getset = fn_getset;
    FunctionType.tp_members = fn_members;
    FunctionType.tp_descr_get = fn_descr_get;
    FunctionType.tp_dictoffset = offsetof(FunctionObject, dict);
    if (PyType_Ready(&FunctionType) < 0) throw_pending();
    // Set only after PyType_Ready succeeds, so a failed attempt is not mistaken for a finished
    // one.
    ready = true;
}

py::object make_function(FunctionSpec spec) {
    // Runs before anything is allocated, so a throw here leaves nothing to undo.
    check_slots(spec.params, spec.name);
    init_function_type();
    FunctionObject* fn = PyObject_GC_New(FunctionObject, &FunctionType);
    if (!fn) throw_pending();
    // PyObject_GC_New does not zero the fields. They must all be null before `result` takes
    // ownership: from then on an exception destroys the object through fn_dealloc, which reads
    // each of them.
    fn->dict = nullptr;
    fn->weakreflist = nullptr;
#ifdef PYRT_VECTORCALL
    fn->vectorcall = fn_vectorcall;
#endif
    fn->name = nullptr;
    fn->qualname = nullptr;
    fn->module = nullptr;
    fn->doc = nullptr;
    fn->annotations = nullptr;
    fn->globals = nullptr;
    fn->classcell = nullptr;
    fn->signature = nullptr;
    fn->code = nullptr;
    fn->code_name = nullptr;
    fn->code_qualname = nullptr;
    fn->impl = nullptr;
    py::object result = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(fn));

    fn->name = py::str(spec.name).release().ptr();
    Py_INCREF(fn->name);
    // Both names start as the same string object; set_name later replaces only `name`.
    fn->code_name = fn->name;
    fn->qualname = py::str(spec.qualname.empty() ? spec.name : spec.qualname).release().ptr();
    Py_INCREF(fn->qualname);
    fn->code_qualname = fn->qualname;
    fn->doc = (spec.doc ? spec.doc : py::none()).release().ptr();
    if (spec.globals) fn->globals = spec.globals.release().ptr();
    // __module__ is the spec's own value, else the globals' __name__, else None.
    py::object module = spec.module;
    if (!module && fn->globals) {
        PyObject* m = PyDict_GetItemString(fn->globals, "__name__");
        if (m) module = py::reinterpret_borrow<py::object>(m);
    }
    fn->module = (module ? module : py::none()).release().ptr();
    if (spec.classcell) fn->classcell = spec.classcell.release().ptr();

    // Reads spec.params and the return annotation, so it has to come before they are moved into
    // impl below.
    py::dict annotations;
    for (const Param& p : spec.params)
        if (p.annotation) annotations[py::handle(p.key)] = p.annotation;
    if (spec.return_annotation) annotations["return"] = spec.return_annotation;
    fn->annotations = annotations.release().ptr();

    FunctionImpl* impl = new FunctionImpl;
    impl->declared = spec.declared;
    impl->forwarding_init = spec.forwarding_init;
    // Evaluated before spec.body is moved away; afterwards the test would look at a moved-from
    // function.
    impl->empty_body = spec.empty_body || !spec.body;
    impl->params = std::move(spec.params);
    // Computed from impl->params because spec.params has just been emptied by the move.
    impl->shape = shape_of(impl->params);
    impl->return_annotation = std::move(spec.return_annotation);
    impl->captures = std::move(spec.captures);
    impl->body = std::move(spec.body);
    fn->impl = impl;
    // Tracking comes last, so the collector does not visit a Function that is only partly filled
    // in.
    PyObject_GC_Track(reinterpret_cast<PyObject*>(fn));
    return result;
}

// The body stays null, which make_function records as empty_body, so calls bind their arguments
// and return None.
FunctionSpec spec(std::string name, Params params) {
    FunctionSpec s;
    s.name = std::move(name);
    s.params = std::move(params);
    return s;
}

FunctionSpec spec(std::string name, Params params, Body body) {
    FunctionSpec s;
    s.name = std::move(name);
    s.params = std::move(params);
    s.body = std::move(body);
    return s;
}

// A closure named "inner" made in a function created as "make" is called "make.<locals>.inner",
// replacing any qualified name already in the spec. The defining-class cell is not taken over from
// the outer function.
py::object make_closure(const Frame& f, FunctionSpec spec, std::initializer_list<py::handle> captures) {
    FunctionObject* outer = as_fn(f.self_function().ptr());
    spec.qualname = py::str(outer->code_qualname).cast<std::string>() + ".<locals>." + spec.name;
    if (!spec.globals && outer->globals) spec.globals = py::reinterpret_borrow<py::object>(outer->globals);
    // The handles are borrowed, so the spec takes its own references. They are appended after
    // captures already in the spec, which shifts their indices by that many.
    for (py::handle c : captures) spec.captures.push_back(py::reinterpret_borrow<py::object>(c));
    return make_function(std::move(spec));
}

bool is_function(py::handle obj) {
    // Comparing the exact type is enough because the type cannot be subclassed. A null handle
    // gives false.
    return obj && Py_TYPE(obj.ptr()) == &FunctionType;
}

// The pointer refers into the Function's own impl and is valid only while that Function is alive.
const Params* declared_params(py::handle obj) {
    if (!is_function(obj)) return nullptr;
    FunctionImpl* impl = as_fn(obj.ptr())->impl;
    return impl && impl->declared ? &impl->params : nullptr;
}

py::object name_of(py::handle obj) {
    // A Function's __name__ is a data descriptor of its exact type: nothing can stand in front of it.
    if (is_function(obj)) return py::reinterpret_borrow<py::object>(as_fn(obj.ptr())->name);
    PyObject* v = PyObject_GetAttr(obj.ptr(), PYRT_NAME("__name__").s);
    if (!v) throw_pending();
    return py::reinterpret_steal<py::object>(v);
}

// Unlike get_annotations this does not create a missing dict, so null is an ordinary answer after
// `f.__annotations__ = None`.
PyObject* function_annotations(py::handle fn) {
    return is_function(fn) ? as_fn(fn.ptr())->annotations : nullptr;
}

// The two paths differ for locals: a Python `def f(a): b = 1` gives a and b, while a declared
// Function gives its parameters alone. A Function without a declared list takes the second path
// and raises AttributeError from its __code__ getter.
std::vector<std::string> code_varnames(py::handle fn) {
    if (const Params* params = declared_params(fn)) return varnames(*params);
    std::vector<std::string> out;
    for (py::handle n : fn.attr("__code__").attr("co_varnames"))
        out.push_back(py::str(n).cast<std::string>());
    return out;
}

}  // namespace pyrt
