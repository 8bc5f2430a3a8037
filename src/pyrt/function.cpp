// The Function type, modelled on the interpreter's own function object.
#include "pyrt/function.h"

#include <structmember.h>

#include <algorithm>

#include "pyrt/errors.h"
#include "pyrt/objects.h"

#if PY_VERSION_HEX >= 0x03090000
#define PYRT_VECTORCALL 1
#endif

namespace pyrt {

namespace {

struct Impl {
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

}  // namespace

struct FunctionObject {
    PyObject_HEAD PyObject* dict;
    PyObject* weakreflist;
#ifdef PYRT_VECTORCALL
    vectorcallfunc vectorcall;
#endif
    PyObject* name;
    PyObject* qualname;
    PyObject* code_name;  // the name at creation: what __name__ assignments and functools.wraps leave alone
    PyObject* module;
    PyObject* doc;
    PyObject* annotations;
    PyObject* globals;
    PyObject* classcell;
    PyObject* signature;  // built on first request
    PyObject* code;       // made on first request
    Impl* impl;
};

namespace {

PyTypeObject FunctionType = {PyVarObject_HEAD_INIT(nullptr, 0)};

FunctionObject* as_fn(PyObject* o) {
    return reinterpret_cast<FunctionObject*>(o);
}

// The interpreter names a function in its argument errors by its current
// qualified name since 3.10, by its code name before.
PyObject* display_name(FunctionObject* fn) {
#if PY_VERSION_HEX >= 0x030A0000
    return fn->qualname;
#else
    return fn->code_name;
#endif
}

PyObject* run(FunctionObject* fn, const CallArgs& call) {
    if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
    PyObject* result = boundary([&]() -> py::object {
        Frame frame(fn, call);
        return fn->impl->body(frame);
    });
    Py_LeaveRecursiveCall();
    return result;
}

#ifdef PYRT_VECTORCALL
PyObject* fn_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    CallArgs call;
    call.argv = args;
    call.nargs = PyVectorcall_NARGS(nargsf);
    call.kwnames = (kwnames && PyTuple_GET_SIZE(kwnames)) ? kwnames : nullptr;
    return run(as_fn(self), call);
}
#endif

PyObject* fn_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    std::vector<PyObject*> argv(static_cast<size_t>(nargs + nkw));
    for (Py_ssize_t i = 0; i < nargs; ++i) argv[i] = PyTuple_GET_ITEM(args, i);
    PyObject* kwnames = nullptr;
    if (nkw) {
        kwnames = PyTuple_New(nkw);
        if (!kwnames) return nullptr;
        Py_ssize_t pos = 0, i = 0;
        PyObject *k, *v;
        while (PyDict_Next(kwargs, &pos, &k, &v)) {
            Py_INCREF(k);
            PyTuple_SET_ITEM(kwnames, i, k);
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
    if (Impl* impl = fn->impl) {
        for (auto& c : impl->captures) Py_VISIT(c.ptr());
        for (auto& p : impl->params) {
            Py_VISIT(p.annotation.ptr());
            Py_VISIT(p.default_.ptr());
        }
        Py_VISIT(impl->return_annotation.ptr());
    }
    return 0;
}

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
    if (Impl* impl = fn->impl) {
        // Move out first: releasing a reference may run arbitrary code.
        std::vector<py::object> captures;
        captures.swap(impl->captures);
        for (auto& p : impl->params) {
            py::object a = std::move(p.annotation), d = std::move(p.default_);
        }
        py::object r = std::move(impl->return_annotation);
    }
    return 0;
}

void fn_dealloc(PyObject* self) {
    FunctionObject* fn = as_fn(self);
    PyObject_GC_UnTrack(self);
    if (fn->weakreflist) PyObject_ClearWeakRefs(self);
    fn_clear(self);
    Py_CLEAR(fn->name);
    Py_CLEAR(fn->qualname);
    Py_CLEAR(fn->code_name);
    delete fn->impl;
    fn->impl = nullptr;
    Py_TYPE(self)->tp_free(self);
}

PyObject* fn_repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %U at %p>", as_fn(self)->qualname, self);
}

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
    if (value == nullptr || !PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__name__ must be set to a string object");
        return -1;
    }
    Py_INCREF(value);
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
    Py_SETREF(as_fn(self)->qualname, value);
    return 0;
}
PyObject* get_doc(PyObject* self, void*) {
    PyObject* d = as_fn(self)->doc ? as_fn(self)->doc : Py_None;
    Py_INCREF(d);
    return d;
}
int set_doc(PyObject* self, PyObject* value, void*) {
    Py_XINCREF(value);
    Py_XSETREF(as_fn(self)->doc, value);
    return 0;
}
PyObject* get_annotations(PyObject* self, void*) {
    FunctionObject* fn = as_fn(self);
    if (!fn->annotations) {
        fn->annotations = PyDict_New();
        if (!fn->annotations) return nullptr;
    }
    Py_INCREF(fn->annotations);
    return fn->annotations;
}
int set_annotations(PyObject* self, PyObject* value, void*) {
    if (value == Py_None) value = nullptr;
    if (value && !PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    Py_XINCREF(value);
    Py_XSETREF(as_fn(self)->annotations, value);
    Py_CLEAR(as_fn(self)->signature);
    return 0;
}
PyObject* get_globals(PyObject* self, void*) {
    PyObject* g = as_fn(self)->globals ? as_fn(self)->globals : Py_None;
    Py_INCREF(g);
    return g;
}

PyObject* sig_key() {
    static PyObject* key = PyUnicode_InternFromString("__signature__");
    return key;
}
PyObject* wrapped_key() {
    static PyObject* key = PyUnicode_InternFromString("__wrapped__");
    return key;
}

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
        py::object def = p.default_ ? p.default_ : empty;
        params.append(Parameter(py::str(p.name), Parameter.attr(kind), py::arg("default") = def,
                                py::arg("annotation") = annotation));
    }
    py::str ret("return");
    py::object ret_ann = ann.contains(ret) ? py::object(ann[ret]) : inspect.attr("Signature").attr("empty");
    return inspect.attr("Signature")(params, py::arg("return_annotation") = ret_ann);
}

// What a Function's signature is built from and can change: its annotations dict (the parameter list
// never changes). False when that cannot be told (no version tags).
bool signature_key(FunctionObject* fn, MemoKey* key) {
    if (!fn->annotations) {
        key->id(nullptr);
        return true;
    }
    return key->dict(fn->annotations);
}

// Python functions have no __signature__ of their own; inspect computes one
// from the code after following __wrapped__. So a Function answers it only
// where inspect would read its own parameters: declared, and not a wrapper.
PyObject* get_signature(PyObject* self, void*) {
    FunctionObject* fn = as_fn(self);
    if (fn->dict) {
        PyObject* explicit_sig = PyDict_GetItemWithError(fn->dict, sig_key());
        if (explicit_sig) {
            Py_INCREF(explicit_sig);
            return explicit_sig;
        }
        if (PyErr_Occurred()) return nullptr;
        int has_wrapped = PyDict_Contains(fn->dict, wrapped_key());
        if (has_wrapped < 0) return nullptr;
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
    static ShortcutCounter counter{"function.signature"};
    MemoKey key;
    const bool keyed = signature_key(fn, &key);
    if (keyed && fn->signature && fn->impl->signature_key == key) {
        counter.fired();
        Py_INCREF(fn->signature);
        return fn->signature;
    }
    counter.declined();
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
int set_signature(PyObject* self, PyObject* value, void*) {
    FunctionObject* fn = as_fn(self);
    if (!fn->dict) {
        fn->dict = PyDict_New();
        if (!fn->dict) return -1;
    }
    if (value) return PyDict_SetItem(fn->dict, sig_key(), value);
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
    PyErr_SetString(PyExc_AttributeError, attr);
    return nullptr;
}

py::object make_code(FunctionObject* fn) {
    const Params& params = fn->impl->params;
    const Shape& shape = fn->impl->shape;
    std::vector<std::string> names = varnames(params);
    py::tuple varnames_t(names.size());
    for (size_t i = 0; i < names.size(); ++i) varnames_t[i] = py::str(names[i]);
    int flags = CO_OPTIMIZED | CO_NEWLOCALS;
    if (shape.var_pos >= 0) flags |= CO_VARARGS;
    if (shape.var_kw >= 0) flags |= CO_VARKEYWORDS;
    py::object filename = py::str("<unknown>");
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
    return code.attr("replace")(**kw);
}

PyObject* get_code(PyObject* self, void*) {
#if PY_VERSION_HEX >= 0x03080000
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

PyMemberDef fn_members[] = {
    {const_cast<char*>("__module__"), T_OBJECT, offsetof(FunctionObject, module), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

Name::Name(const char* text) : s(PyUnicode_InternFromString(text)) {
    if (!s) throw_pending();
}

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
    FunctionType.tp_flags |= Py_TPFLAGS_METHOD_DESCRIPTOR;
#endif
#ifdef PYRT_VECTORCALL
    FunctionType.tp_flags |= Py_TPFLAGS_HAVE_VECTORCALL;
    FunctionType.tp_vectorcall_offset = offsetof(FunctionObject, vectorcall);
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
    ready = true;
}

py::object make_function(FunctionSpec spec) {
    init_function_type();
    FunctionObject* fn = PyObject_GC_New(FunctionObject, &FunctionType);
    if (!fn) throw_pending();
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
    fn->impl = nullptr;
    py::object result = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(fn));

    fn->name = py::str(spec.name).release().ptr();
    Py_INCREF(fn->name);
    fn->code_name = fn->name;
    fn->qualname = py::str(spec.qualname.empty() ? spec.name : spec.qualname).release().ptr();
    fn->doc = (spec.doc ? spec.doc : py::none()).release().ptr();
    if (spec.globals) fn->globals = spec.globals.release().ptr();
    py::object module = spec.module;
    if (!module && fn->globals) {
        PyObject* m = PyDict_GetItemString(fn->globals, "__name__");
        if (m) module = py::reinterpret_borrow<py::object>(m);
    }
    fn->module = (module ? module : py::none()).release().ptr();
    if (spec.classcell) fn->classcell = spec.classcell.release().ptr();

    py::dict annotations;
    for (const Param& p : spec.params)
        if (p.annotation) annotations[py::handle(p.key)] = p.annotation;
    if (spec.return_annotation) annotations["return"] = spec.return_annotation;
    fn->annotations = annotations.release().ptr();

    Impl* impl = new Impl;
    impl->declared = spec.declared;
    impl->forwarding_init = spec.forwarding_init;
    impl->empty_body = spec.empty_body;
    impl->params = std::move(spec.params);
    impl->shape = shape_of(impl->params);
    impl->return_annotation = std::move(spec.return_annotation);
    impl->captures = std::move(spec.captures);
    impl->body = std::move(spec.body);
    fn->impl = impl;
    PyObject_GC_Track(reinterpret_cast<PyObject*>(fn));
    return result;
}

FunctionSpec spec(std::string name, Params params, Body body) {
    FunctionSpec s;
    s.name = std::move(name);
    s.params = std::move(params);
    s.body = std::move(body);
    return s;
}

bool is_function(py::handle obj) {
    return obj && Py_TYPE(obj.ptr()) == &FunctionType;
}

const Params* declared_params(py::handle obj) {
    if (!is_function(obj)) return nullptr;
    Impl* impl = as_fn(obj.ptr())->impl;
    return impl && impl->declared ? &impl->params : nullptr;
}

py::object name_of(py::handle obj) {
    // A Function's __name__ is a data descriptor of its exact type: nothing can stand in front of it.
    if (is_function(obj)) return py::reinterpret_borrow<py::object>(as_fn(obj.ptr())->name);
    static PyObject* key = PyUnicode_InternFromString("__name__");
    PyObject* v = PyObject_GetAttr(obj.ptr(), key);
    if (!v) throw_pending();
    return py::reinterpret_steal<py::object>(v);
}

PyObject* function_annotations(py::handle fn) {
    return is_function(fn) ? as_fn(fn.ptr())->annotations : nullptr;
}

std::vector<std::string> code_varnames(py::handle fn) {
    if (const Params* params = declared_params(fn)) return varnames(*params);
    std::vector<std::string> out;
    for (py::handle n : fn.attr("__code__").attr("co_varnames"))
        out.push_back(py::str(n).cast<std::string>());
    return out;
}

// --- Frame ------------------------------------------------------------------

Frame::Frame(FunctionObject* fn, const CallArgs& call) : fn_(fn), call_(call) {
    if (!fn->impl->declared) return;
    const Params& params = fn->impl->params;
    if (params.size() > kInline) {
        heap_.reset(new py::object[params.size()]);
        values_ = heap_.get();
    }
    bind_call(params, fn->impl->shape, display_name(fn), call, values_, &deferred_mask_);
    if (!params.empty() && params.back().kind == Kind::VarKeyword && !values_[params.size() - 1])
        deferred_slot_ = static_cast<Py_ssize_t>(params.size() - 1);
}

void Frame::fill_deferred() const {
    values_[deferred_slot_] = deferred_keywords(call_, deferred_mask_);
}

py::handle Frame::capture(size_t i) const {
    return fn_->impl->captures.at(i);
}

py::handle Frame::self_function() const {
    return reinterpret_cast<PyObject*>(fn_);
}

namespace {
py::object lookup_global(FunctionObject* fn, PyObject* key) {
    if (fn->globals) {
        PyObject* v = PyDict_GetItemWithError(fn->globals, key);
        if (v) return py::reinterpret_borrow<py::object>(v);
        if (PyErr_Occurred()) throw_pending();
    }
    PyObject* builtins = PyEval_GetBuiltins();
    if (builtins) {
        PyObject* v = PyDict_GetItemWithError(builtins, key);
        if (v) return py::reinterpret_borrow<py::object>(v);
        if (PyErr_Occurred()) throw_pending();
    }
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
    throw py::error_already_set();
}

py::object global_in(FunctionObject* fn_, const Name& name) {
#if PYRT_SHORTCUTS
    // Module namespaces hardly ever change once loaded; a lookup repeats only when this one did.
    static ShortcutCounter counter{"frame.global"};
    MemoKey key;
    if (key.dict(fn_->globals)) {
        if (PyObject* const* v = name.global_memo.find(key)) {
            counter.fired();
            return py::reinterpret_borrow<py::object>(*v);
        }
        counter.declined();
        PyObject* v = PyDict_GetItemWithError(fn_->globals, name.s);
        if (v) {
            // A key of the dict that is no str may have run its __eq__ in the lookup.
            MemoKey now;
            now.dict(fn_->globals);
            name.global_memo.put_checked(key, now, v);
            return py::reinterpret_borrow<py::object>(v);
        }
        if (PyErr_Occurred()) throw_pending();
    }
#endif
    return lookup_global(fn_, name.s);
}
}  // namespace

py::object Frame::global(const Name& name) const {
    return global_in(fn_, name);
}

py::object global_of(py::handle function, const Name& name) {
    if (!is_function(function)) raise(PyExc_TypeError, "global_of() needs a Function");
    return global_in(as_fn(function.ptr()), name);
}

py::object Frame::global(const char* name) const {
    py::str key(name);
    return lookup_global(fn_, key.ptr());
}

namespace {
// `super()` inside the method Function `fn` called with `self` first (null: no arguments).
py::object super_of(FunctionObject* fn, PyObject* self) {
    if (!fn->classcell) raise(PyExc_RuntimeError, "super(): __class__ cell not found");
    PyObject* cls = PyCell_GET(fn->classcell);
    if (!cls) raise(PyExc_RuntimeError, "super(): empty __class__ cell");
    if (!self) raise(PyExc_RuntimeError, "super(): no arguments");
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PySuper_Type))(py::handle(cls),
                                                                                          py::handle(self));
}
}  // namespace

py::object Frame::super_() const {
    return super_of(fn_, call_.nargs >= 1 ? call_.argv[0] : nullptr);
}

namespace {

PyObject* forwarded_init(PyObject* found, PyTypeObject* tp, PyObject* name);

}  // namespace

py::object Frame::super_method(const Name& name, bool* unbound, bool skip_forwarding) const {
    return pyrt::super_method(self_function(), call_.nargs >= 1 ? call_.argv[0] : nullptr, name, unbound,
                              skip_forwarding);
}

namespace {

bool super_key(PyTypeObject* tp, PyObject* cls, PyObject* name, bool skip_forwarding, MemoKey* key) {
    if (!key->type(tp)) return false;
    key->id(cls).id(name).flag(skip_forwarding);
    return true;
}

// `super().name` from a method of class `cls` for an instance of `tp` (a subtype of cls), when what
// super() finds is a method descriptor: that descriptor, unbound (borrowed); else null.
PyObject* super_descriptor(PyObject* cls, PyTypeObject* tp, PyObject* name, bool skip_forwarding) {
    // See the table in memo.h.
    static Memo<PyObject*, 32> memo;
    MemoKey before;
    const bool keyed = super_key(tp, cls, name, skip_forwarding, &before);
    if (PyObject* const* found = keyed ? memo.find(before) : nullptr) return *found;
    PyObject* mro = tp->tp_mro;
    if (!mro || !PyTuple_Check(mro)) return nullptr;
    py::object hold = py::reinterpret_borrow<py::object>(mro);  // super() keeps it alive too
    Py_ssize_t n = PyTuple_GET_SIZE(mro), i = 0;
    while (i < n && PyTuple_GET_ITEM(mro, i) != cls) ++i;
    for (++i; i < n; ++i) {
        PyObject* dict = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))->tp_dict;
        if (!dict) continue;
        PyObject* found = PyDict_GetItemWithError(dict, name);
        if (!found) {
            if (PyErr_Occurred()) throw_pending();
            continue;
        }
#if PY_VERSION_HEX >= 0x03080000
        if (PyType_HasFeature(Py_TYPE(found), Py_TPFLAGS_METHOD_DESCRIPTOR)) {
            for (int depth = 0; skip_forwarding && depth < 32; ++depth) {
                PyObject* next = forwarded_init(found, tp, name);
                if (!next || !PyType_HasFeature(Py_TYPE(next), Py_TPFLAGS_METHOD_DESCRIPTOR)) break;
                found = next;
            }
            MemoKey now;
            if (keyed && super_key(tp, cls, name, skip_forwarding, &now))
                memo.put_checked(before, now, found);
            return found;
        }
#endif
        return nullptr;
    }
    return nullptr;
}

// The defining class of a method Function, when super()'s own rules apply to an instance of tp.
PyObject* defining_class_for(FunctionObject* fn, PyTypeObject* tp, PyObject* name) {
    PyObject* cls = fn->classcell ? PyCell_GET(fn->classcell) : nullptr;
    if (cls && PyType_Check(cls) && PyType_IsSubtype(tp, reinterpret_cast<PyTypeObject*>(cls)) &&
        PyUnicode_CompareWithASCIIString(name, "__class__") != 0)
        return cls;
    return nullptr;
}

}  // namespace

py::object super_method(py::handle function, py::handle self_, const Name& name, bool* unbound,
                        bool skip_forwarding) {
    *unbound = false;
    if (!is_function(function)) raise(PyExc_TypeError, "super_method() needs a Function");
    FunctionObject* fn_ = as_fn(function.ptr());
    PyObject* self = self_.ptr();
    // super()'s own rules for an instance of the defining class; other cases take super() itself.
    if (self && !PyType_Check(self)) {
        if (PyObject* cls = defining_class_for(fn_, Py_TYPE(self), name.s)) {
            if (PyObject* found = super_descriptor(cls, Py_TYPE(self), name.s, skip_forwarding)) {
                *unbound = true;
                return py::reinterpret_borrow<py::object>(found);
            }
        }
    }
    return super_of(fn_, self).attr(name);
}

PyObject* super_initializer(py::handle function, PyTypeObject* tp) {
    static PyObject* init_name = PyUnicode_InternFromString("__init__");
    if (!is_function(function)) return nullptr;
    PyObject* cls = defining_class_for(as_fn(function.ptr()), tp, init_name);
    return cls ? super_descriptor(cls, tp, init_name, true) : nullptr;
}

// --- calls ------------------------------------------------------------------

py::object call(py::handle callable, const CallArgs& c) {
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

namespace {

// `super(defining, obj).__init__` as found in the type's MRO after the defining class of a forwarding
// initialiser; nullptr when the rules of super() need more than this (then the initialiser runs itself).
PyObject* forwarded_init(PyObject* found, PyTypeObject* tp, PyObject* name) {
    if (!is_function(found)) return nullptr;
    FunctionObject* fn = as_fn(found);
    if (!fn->impl || !fn->impl->forwarding_init || !fn->classcell) return nullptr;
    PyObject* cls = PyCell_GET(fn->classcell);
    if (!cls || !PyType_Check(cls) || !PyType_IsSubtype(tp, reinterpret_cast<PyTypeObject*>(cls)))
        return nullptr;
    PyObject* mro = tp->tp_mro;
    if (!mro || !PyTuple_Check(mro)) return nullptr;
    Py_ssize_t n = PyTuple_GET_SIZE(mro), i = 0;
    while (i < n && PyTuple_GET_ITEM(mro, i) != cls) ++i;
    for (++i; i < n; ++i) {
        PyObject* dict = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))->tp_dict;
        if (!dict) continue;
        PyObject* next = PyDict_GetItemWithError(dict, name);
        if (next) return next;
        if (PyErr_Occurred()) throw_pending();
    }
    return nullptr;
}

// The new instance of `cls(...)` made as type.__call__ makes it, and the __init__ that call runs on it
// (borrowed; for keywords only, with forwarding initialisers stepped over). False when the class call is
// not type's own plain one; a null object when __new__ made something that is no instance of the class.
bool new_instance(py::handle cls, bool keywords_only, py::object* obj, PyObject** init) {
    PyObject* type = cls.ptr();
    if (!PyType_Check(type) || Py_TYPE(type)->tp_call != PyType_Type.tp_call) return false;
    PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(type);
    // object.__new__ takes no arguments of its own once __init__ is overridden, so none are lost here.
    if (tp->tp_new != PyBaseObject_Type.tp_new || tp->tp_init == PyBaseObject_Type.tp_init) return false;
    static PyObject* empty = PyTuple_New(0);
    static PyObject* init_name = PyUnicode_InternFromString("__init__");
    if (!empty || !init_name) throw_pending();
    *obj = py::reinterpret_steal<py::object>(tp->tp_new(tp, empty, nullptr));
    if (!*obj) throw_pending();
    if (!PyObject_TypeCheck(obj->ptr(), tp)) {
        *init = nullptr;
        return true;
    }
    PyTypeObject* made = Py_TYPE(obj->ptr());
    *init = keywords_only ? keyword_initializer(made) : _PyType_Lookup(made, init_name);
    if (!*init) raise(PyExc_AttributeError, "__init__");
    return true;
}

}  // namespace

PyObject* keyword_initializer(PyTypeObject* made) {
    // slot_tp_init: __init__ as the new object's type finds it, unbound for a method descriptor. What a
    // keywords-only call ends up running is kept while the type and its bases are unchanged.
    static PyObject* init_name = PyUnicode_InternFromString("__init__");
    // See the table in memo.h.
    static Memo<PyObject*, 16> memo;
    MemoKey before;
    const bool keyed = before.type(made);
    if (PyObject* const* init = keyed ? memo.find(before) : nullptr) return *init;
    PyObject* found = _PyType_Lookup(made, init_name);
    if (!found) return nullptr;
    for (int depth = 0; depth < 32; ++depth) {
        PyObject* next = forwarded_init(found, made, init_name);
        if (!next) break;
        found = next;
    }
    MemoKey now;
    if (keyed && now.type(made)) memo.put_checked(before, now, found);
    return found;
}

py::object new_for_keywords(py::handle cls, PyObject** init) {
    py::object obj;
    *init = nullptr;
    if (!new_instance(cls, true, &obj, init)) return py::object();
    return obj;
}

py::object construct(py::handle cls, const CallArgs& c) {
    py::object obj;
    PyObject* found = nullptr;
    if (!new_instance(cls, c.nargs == 0, &obj, &found)) return call(cls, c);
    if (found) initialise(obj, found, c);
    return obj;
}

void initialise(py::handle obj, PyObject* found, const CallArgs& c) {
    if (Py_EnterRecursiveCall(" while calling a Python object")) throw_pending();
    struct Leave {
        ~Leave() { Py_LeaveRecursiveCall(); }
    } leave;
    py::object init = py::reinterpret_borrow<py::object>(found);
    py::object result;
#if PY_VERSION_HEX >= 0x03080000
    if (PyType_HasFeature(Py_TYPE(found), Py_TPFLAGS_METHOD_DESCRIPTOR)) {
        const size_t n = static_cast<size_t>(c.nargs + c.nkw());
        PyObject* inline_argv[9];
        std::vector<PyObject*> heap;
        PyObject** argv = inline_argv;
        if (n + 1 > 9) {
            heap.resize(n + 1);
            argv = heap.data();
        }
        argv[0] = obj.ptr();
        for (size_t i = 0; i < n; ++i) argv[i + 1] = c.argv[i];
        CallArgs with_self;
        with_self.argv = argv;
        with_self.nargs = c.nargs + 1;
        with_self.kwnames = c.kwnames;
        result = call(init, with_self);
    } else
#endif
    {
        descrgetfunc get = Py_TYPE(found)->tp_descr_get;
        if (get) {
            PyObject* bound = get(found, obj.ptr(), reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())));
            if (!bound) throw_pending();
            init = py::reinterpret_steal<py::object>(bound);
        }
        result = call(init, c);
    }
    if (!result.is_none())
        raise(PyExc_TypeError,
              std::string("__init__() should return None, not '") + Py_TYPE(result.ptr())->tp_name + "'");
}

namespace {
// The standard ABC machinery, as the abc module has it when its C accelerator is in use.
struct StdAbc {
    PyObject* meta = nullptr;           // abc.ABCMeta
    PyObject* instancecheck = nullptr;  // ABCMeta.__dict__["__instancecheck__"]
    PyObject* subclasscheck = nullptr;  // ABCMeta.__dict__["__subclasscheck__"]
    PyObject* check = nullptr;          // _abc._abc_instancecheck
    PyObject* token = nullptr;          // abc.get_cache_token
    PyObject* hook = nullptr;           // object.__dict__["__subclasshook__"]
};
const StdAbc& std_abc() {
    static StdAbc abc = [] {
        StdAbc a;
        py::module_ m = py::module_::import("abc");
        if (!py::hasattr(m, "_abc_instancecheck")) return a;  // the pure-Python abc: no shortcut
        py::object meta = m.attr("ABCMeta");
        a.instancecheck = py::object(meta.attr("__dict__")["__instancecheck__"]).release().ptr();
        a.subclasscheck = py::object(meta.attr("__dict__")["__subclasscheck__"]).release().ptr();
        a.meta = meta.release().ptr();
        a.check = py::object(m.attr("_abc_instancecheck")).release().ptr();
        a.token = py::object(m.attr("get_cache_token")).release().ptr();
        a.hook = PyDict_GetItemString(PyBaseObject_Type.tp_dict, "__subclasshook__");
        return a;
    }();
    return abc;
}

PyObject* interned(const char* text) {
    return PyUnicode_InternFromString(text);
}

// A class of an ABC's subclass tree whose part in a subclass check is the standard one: the standard
// hook (object's), and a metaclass that is ABCMeta as the abc module made it or keeps type's check.
bool standard_in_tree(PyTypeObject* t, const StdAbc& abc) {
    static PyObject* hook_name = interned("__subclasshook__");
    static PyObject* subclasscheck_name = interned("__subclasscheck__");
    static PyObject* type_check = _PyType_Lookup(&PyType_Type, subclasscheck_name);
    if (_PyType_Lookup(t, hook_name) != abc.hook) return false;
    PyObject* check = _PyType_Lookup(Py_TYPE(t), subclasscheck_name);
    return check == abc.subclasscheck || check == type_check;
}

// A negative answer of the standard check for (ABC, type): it is the answer while none of what the
// check reads has changed. That is the cache token (moved by every registration), the type and its
// metaclass, ABCMeta, and every class of the ABC's subclass tree (their hooks, metaclasses and
// registries, and which classes there are): all of them are in the key, the tree as the classes,
// metaclasses and tags walked in order. A registry only shrinks without moving the token, which
// keeps a no a no.
constexpr size_t kTree = 8;
struct AbcTree {
    size_t count = 0;
    PyTypeObject* cls[kTree];
    unsigned int tag[kTree];
    PyTypeObject* meta[kTree];
    unsigned int meta_tag[kTree];
    bool operator==(const AbcTree& o) const {
        return count == o.count && std::equal(cls, cls + count, o.cls) &&
               std::equal(tag, tag + count, o.tag) && std::equal(meta, meta + count, o.meta) &&
               std::equal(meta_tag, meta_tag + count, o.meta_tag);
    }
};
Memo<AbcTree, 16> abc_noes;
// ABCs whose tree was too big to keep (while the ABC is unchanged): not walked again, not cached.
Memo<bool, 16> abc_big_trees;

bool valid_tag(PyTypeObject* t) {
    return PyType_HasFeature(t, Py_TPFLAGS_VALID_VERSION_TAG) && t->tp_version_tag != 0;
}

// The ABC's subclass tree, depth first; false when it is too big to keep, a class has no tag, or (with
// `check`) a class's part in the check is not the standard one. What `check` reads of a class depends
// only on the class and its metaclass, whose tags are in the tree.
bool walk_tree(PyTypeObject* t, const StdAbc& abc, bool check, AbcTree* out) {
    if (out->count == kTree) return false;
    if (check) {
        MemoKey tags;
        if (!standard_in_tree(t, abc) || !tags.type(t) || !tags.type(Py_TYPE(t))) return false;
    } else if (!valid_tag(t) || !valid_tag(Py_TYPE(t))) {
        return false;
    }
    out->cls[out->count] = t;
    out->tag[out->count] = t->tp_version_tag;
    out->meta[out->count] = Py_TYPE(t);
    out->meta_tag[out->count] = Py_TYPE(t)->tp_version_tag;
    ++out->count;
#if PY_VERSION_HEX < 0x030C0000
    PyObject* subclasses = t->tp_subclasses;
    if (!subclasses) return true;
    if (!PyDict_CheckExact(subclasses)) return false;
    Py_ssize_t pos = 0;
    PyObject *key, *ref;
    while (PyDict_Next(subclasses, &pos, &key, &ref)) {
        PyObject* sub = PyWeakref_GET_OBJECT(ref);
        if (sub == Py_None) continue;
        if (!PyType_Check(sub) || !walk_tree(reinterpret_cast<PyTypeObject*>(sub), abc, check, out))
            return false;
    }
    return true;
#else
    return false;
#endif
}

// What the standard check reads of the ABC and the instance's type before any cache: whether the ABC
// has checks of its own, instance.__class__ is the plain one, and the type is a real subclass.
struct AbcFacts {
    bool standard = false;
    bool subtype = false;
};
Memo<AbcFacts, 32> abc_facts;

// The check reads the type's own MRO (tp_mro), never its metaclass; the ABC's metaclass is ABCMeta.
bool abc_types_key(PyTypeObject* abc_type, PyTypeObject* tp, const StdAbc& abc, MemoKey* key) {
    return key->type(abc_type) && key->type(tp) && key->type(reinterpret_cast<PyTypeObject*>(abc.meta));
}

AbcFacts abc_facts_of(PyTypeObject* abc_type, PyTypeObject* tp, const StdAbc& abc, MemoKey& key, bool keyed) {
    static PyObject* class_name = interned("__class__");
    static PyObject* subclasscheck_name = interned("__subclasscheck__");
    static PyObject* plain_class = _PyType_Lookup(&PyBaseObject_Type, class_name);
    if (const AbcFacts* facts = keyed ? abc_facts.find(key) : nullptr) return *facts;
    AbcFacts facts;
    // The check asks the ABC's own __subclasscheck__ where it has one, and instance.__class__.
    facts.standard = !_PyType_Lookup(abc_type, subclasscheck_name) && standard_in_tree(abc_type, abc) &&
                     _PyType_Lookup(tp, class_name) == plain_class;
    facts.subtype = PyType_IsSubtype(tp, abc_type);
    if (keyed) abc_facts.put(key, facts);  // nothing above runs Python code
    return facts;
}

long long cache_token(const StdAbc& abc) {
    // abc.get_cache_token is the accelerator's C function taking no arguments: called as such.
    static PyCFunction direct =
        PyCFunction_Check(abc.token) && PyCFunction_GET_FLAGS(abc.token) == METH_NOARGS
            ? PyCFunction_GET_FUNCTION(abc.token)
            : nullptr;
    py::object value = direct ? steal(direct(PyCFunction_GET_SELF(abc.token), nullptr)) : call(abc.token, {});
    long long token = PyLong_AsLongLong(value.ptr());
    if (token == -1 && PyErr_Occurred()) throw_pending();
    return token;
}

bool abc_no_key(const MemoKey& types, const StdAbc& abc, MemoKey* key) {
    *key = types;
    key->id(reinterpret_cast<const void*>(static_cast<uintptr_t>(cache_token(abc))));
    return true;
}
}  // namespace

bool isinstance(py::handle obj, py::handle cls) {
    PyTypeObject* tp = Py_TYPE(obj.ptr());
    if (reinterpret_cast<PyObject*>(tp) == cls.ptr()) return true;
#if PYRT_SHORTCUTS
    // An ABC of the standard metaclass: ABCMeta.__instancecheck__ only calls the C check, which is
    // called here without the Python-level frame.
    static ShortcutCounter counter{"isinstance.abc"};
    const StdAbc& abc = std_abc();
    PyTypeObject* meta = Py_TYPE(cls.ptr());
    static PyObject* instancecheck_name = interned("__instancecheck__");
    if (abc.meta && reinterpret_cast<PyObject*>(meta) == abc.meta &&
        _PyType_Lookup(meta, instancecheck_name) == abc.instancecheck) {
        counter.fired();
        PyTypeObject* abc_type = reinterpret_cast<PyTypeObject*>(cls.ptr());
        MemoKey types;
        const bool typed = abc_types_key(abc_type, tp, abc, &types);
        if (PyType_IsSubtype(tp, abc_type)) {
            // A real subclass is an instance for the standard check.
            if (abc_facts_of(abc_type, tp, abc, types, typed).standard) return true;
            return truth(call(abc.check, {cls, obj}));
        }
        MemoKey before;
        const bool keyed = typed && abc_no_key(types, abc, &before);
        AbcTree tree;
        if (const AbcTree* no = keyed ? abc_noes.find(before) : nullptr) {
            if (walk_tree(abc_type, abc, false, &tree) && tree == *no) return false;
            tree = AbcTree();
        }
        // A registration, a positive answer or a cleared cache may change what the check says, and
        // an ABC's own checks may say anything: those answers are not kept.
        MemoKey abc_only;
        const bool worth = keyed && abc_facts_of(abc_type, tp, abc, types, typed).standard &&
                           abc_only.type(abc_type) && !abc_big_trees.find(abc_only);
        const bool walked = worth && walk_tree(abc_type, abc, true, &tree);
        if (worth && !walked && tree.count == kTree) abc_big_trees.put(abc_only, true);
        const bool result = truth(call(abc.check, {cls, obj}));
        AbcTree tree_after;
        MemoKey types_after, after;
        if (walked && !result && walk_tree(abc_type, abc, true, &tree_after) && tree_after == tree &&
            abc_types_key(abc_type, tp, abc, &types_after) && abc_no_key(types_after, abc, &after))
            abc_noes.put_checked(before, after, tree);
        return result;
    }
    counter.declined();
#endif
    int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0) throw_pending();
    return r != 0;
}

py::object enum_member(py::handle cls, py::handle value) {
    struct Std {
        PyObject* call = nullptr;  // EnumMeta.__dict__["__call__"]
        PyObject* new_ = nullptr;  // Enum.__new__
    };
    static Std std_enum = [] {
        Std e;
        py::module_ m = py::module_::import("enum");
        py::object meta_call = m.attr("EnumMeta").attr("__dict__")["__call__"];
        e.call = meta_call.release().ptr();
        e.new_ = py::object(m.attr("Enum").attr("__new__")).release().ptr();
        return e;
    }();
    if (reinterpret_cast<PyObject*>(Py_TYPE(value.ptr())) == cls.ptr()) {
        PyTypeObject* meta = Py_TYPE(cls.ptr());
        static PyObject* call_name = PyUnicode_InternFromString("__call__");
        if (_PyType_Lookup(meta, call_name) == std_enum.call)
            return py::reinterpret_borrow<py::object>(value);
    }
    if (PyType_Check(cls.ptr())) {
        static PyObject* call_name = PyUnicode_InternFromString("__call__");
        static PyObject* new_name = PyUnicode_InternFromString("__new__");
        static PyObject* map_name = PyUnicode_InternFromString("_value2member_map_");
        PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(cls.ptr());
        if (_PyType_Lookup(Py_TYPE(cls.ptr()), call_name) == std_enum.call &&
            _PyType_Lookup(tp, new_name) == std_enum.new_) {
            PyObject* map = _PyType_Lookup(tp, map_name);
            if (map && PyDict_CheckExact(map)) {
                PyObject* member = PyDict_GetItemWithError(map, value.ptr());
                if (member) return py::reinterpret_borrow<py::object>(member);
                PyErr_Clear();  // unhashable or absent: the lookup itself decides
            }
        }
    }
    return call(cls, {value});
}

void call_for_effect(py::handle callable, const CallArgs& c) {
    if (is_function(callable)) {
        FunctionObject* fn = as_fn(callable.ptr());
        Impl* impl = fn->impl;
        if (impl && impl->empty_body && impl->declared) {
            // One positional value per parameter binds; otherwise only the binding can do anything
            // (refuse the call), so it is all that runs.
            if (!c.nkw() && static_cast<size_t>(c.nargs) == impl->params.size() &&
                impl->shape.argcount == c.nargs)
                return;
            Frame binding(fn, c);
            return;
        }
    }
    call(callable, c);
}

void call_for_effect(py::handle callable, std::initializer_list<py::handle> args) {
    PyObject* argv[8];
    if (args.size() > 8) {
        call(callable, args);
        return;
    }
    size_t i = 0;
    for (auto a : args) argv[i++] = a.ptr();
    CallArgs c;
    c.argv = argv;
    c.nargs = static_cast<Py_ssize_t>(args.size());
    call_for_effect(callable, c);
}

py::object call(py::handle callable, std::initializer_list<py::handle> args) {
    PyObject* inline_argv[8];
    std::vector<PyObject*> heap;
    PyObject** argv = inline_argv;
    if (args.size() > 8) {
        heap.resize(args.size());
        argv = heap.data();
    }
    size_t i = 0;
    for (auto a : args) argv[i++] = a.ptr();
    CallArgs c;
    c.argv = argv;
    c.nargs = static_cast<Py_ssize_t>(args.size());
    return call(callable, c);
}

py::object call_kw(py::handle callable, std::initializer_list<py::handle> args,
                   std::initializer_list<std::pair<py::handle, py::handle>> kwargs) {
    std::vector<PyObject*> argv;
    argv.reserve(args.size() + kwargs.size());
    for (auto a : args) argv.push_back(a.ptr());
    py::tuple names(kwargs.size());
    size_t i = 0;
    for (auto& kv : kwargs) {
        names[i++] = py::reinterpret_borrow<py::object>(kv.first);
        argv.push_back(kv.second.ptr());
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
    PyObject* inline_argv[12];
    std::vector<PyObject*> heap;
    PyObject** argv = inline_argv;
    if (n > 12) {
        heap.resize(n);
        argv = heap.data();
    }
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
    c.argv = argv;
    c.nargs = static_cast<Py_ssize_t>(args.size());
    c.kwnames = nkw ? names.ptr() : nullptr;
    return call(callable, c);
}

// --- attributes -----------------------------------------------------------------

namespace {

#if PYRT_SHORTCUTS
// A class attribute that is a plain value (its type has no __get__) under a name the metaclass does not
// have: such a lookup gives the value (see the table in memo.h).
struct ClassAttr {
    PyObject* value;     // borrowed from a dict of the class's MRO
    MemoKey value_type;  // the value's type and its tag when the value was found
};
Memo<ClassAttr, 32> class_attrs;

bool class_attr_key(PyTypeObject* cls, PyTypeObject* meta, PyObject* name, MemoKey* key) {
    if (!key->type(cls) || !key->type(meta)) return false;
    key->id(name);
    return true;
}

// The value found for `name` on `cls` when it is one to keep.
void remember_class_attr(const MemoKey& before, PyTypeObject* cls, PyTypeObject* meta, PyObject* name,
                         PyObject* result) {
    if (_PyType_Lookup(meta, name)) return;
    PyObject* found = _PyType_Lookup(cls, name);
    if (found != result || Py_TYPE(found)->tp_descr_get) return;
    MemoKey now, value_type;
    if (!class_attr_key(cls, meta, name, &now) || !value_type.type(Py_TYPE(found))) return;
    class_attrs.put_checked(before, now, {found, value_type});
}
#endif

}  // namespace

py::object getattr(py::handle obj, const Name& name) {
#if PYRT_SHORTCUTS
    static ShortcutCounter counter{"getattr.class"};
    PyTypeObject* tp = Py_TYPE(obj.ptr());
    if (PyType_Check(obj.ptr())) {
        static PyObject* key = PyUnicode_InternFromString("__getattribute__");
        static PyObject* own = PyDict_GetItemWithError(PyType_Type.tp_dict, key);
        if (!own) throw_pending();
        // type.__getattribute__ is what runs: the metaclass keeps type's lookup, or is a Python class
        // defining only __getattr__, which gets the interpreter's hook slot (a Python-level call of
        // __getattribute__ even when it is type's own).
        const bool plain = tp->tp_getattro == PyType_Type.tp_getattro;
        if (plain || _PyType_Lookup(tp, key) == own) {
            PyTypeObject* cls = reinterpret_cast<PyTypeObject*>(obj.ptr());
            MemoKey before;
            const bool keyed = class_attr_key(cls, tp, name.s, &before);
            if (const ClassAttr* e = keyed ? class_attrs.find(before) : nullptr) {
                MemoKey value_type;
                if (value_type.type(Py_TYPE(e->value)) && value_type == e->value_type) {
                    counter.fired();
                    return py::reinterpret_borrow<py::object>(e->value);
                }
            }
            counter.declined();
            PyObject* v = PyType_Type.tp_getattro(obj.ptr(), name.s);
            if (v) {
                if (keyed) remember_class_attr(before, cls, tp, name.s, v);
                return py::reinterpret_steal<py::object>(v);
            }
            if (plain || !PyErr_ExceptionMatches(PyExc_AttributeError)) throw_pending();
            PyErr_Clear();
        }
    }
#endif
    PyObject* v = PyObject_GetAttr(obj.ptr(), name.s);
    if (!v) throw_pending();
    return py::reinterpret_steal<py::object>(v);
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
