// One call's bound values, the module globals a body reads, and super().
#include "pyrt/frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pyrt/call.h"
#include "pyrt/construct.h"
#include "pyrt/errors.h"
#include "pyrt/function_object.h"
#include "pyrt/lookup.h"
#include "pyrt/memo.h"
#include "pyrt/names.h"
#include "pyrt/shortcuts.h"

namespace pyrt {

#if PYRT_SHORTCUTS
namespace {
// Registered before main, so the loader lists every one even before it is first asked.
ShortcutCounter k_frame_global{"frame.global"};
ShortcutCounter k_super_method{"super.method"};
}  // namespace
#endif

// --- Frame ------------------------------------------------------------------

PYRT_HOT Frame::Frame(FunctionObject* fn, const CallArgs& call) : fn_(fn), call_(call) {
    if (!fn->impl->declared) return;
    const Params& params = fn->impl->params;
    count_ = params.size();
    if (params.size() > kInline) {
        heap_.reset(new py::object[params.size()]);
        values_ = heap_.get();
    }
#if PYRT_SHORTCUTS
    bind_call(params, fn->impl->shape, display_name(fn), call, values_, &deferred_mask_);
#else
    bind_call(params, fn->impl->shape, display_name(fn), call, values_);
#endif
    if (!params.empty() && params.back().kind == Kind::VarKeyword && !values_[params.size() - 1])
        deferred_slot_ = static_cast<Py_ssize_t>(params.size() - 1);
}

void Frame::fill_deferred() const {
    values_[deferred_slot_] = deferred_keywords(call_, deferred_mask_);
}

void Frame::check_slot(const char* list, size_t slot) const {
    const Params& params = fn_->impl->params;
    const char* own = params.empty() ? nullptr : params[0].list;
    if (slot < count_ && (!list || (own && std::strcmp(list, own) == 0))) return;
    // A body read past its list, or with the slots of a list that is not its function's.
    fprintf(stderr, "pyrt: %s read slot %zu of (%s); its parameters are %zu, declared as (%s)\n",
            PyUnicode_AsUTF8(fn_->code_qualname), slot, list ? list : "by number", count_,
            own ? own : "text");
    abort();
}

py::handle Frame::key_at(size_t i) const {
    return fn_->impl->params[i].key;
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

PYRT_HOT py::object global_in(FunctionObject* fn_, const Name& name) {
#if PYRT_SHORTCUTS
    // Module namespaces hardly ever change once loaded; a lookup repeats only when this one did.
    MemoKey key;
    if (key.dict(fn_->globals)) {
        if (PyObject* const* v = name.global_memo.find(key)) {
            k_frame_global.fired();
            return py::reinterpret_borrow<py::object>(*v);
        }
        k_frame_global.declined();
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

PYRT_HOT py::object Frame::global(const Name& name) const {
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

py::object Frame::super_method(const Name& name, bool* unbound, bool skip_forwarding) const {
    return pyrt::super_method(self_function(), call_.nargs >= 1 ? call_.argv[0] : nullptr, name, unbound,
                              skip_forwarding);
}

#if PYRT_SHORTCUTS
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
    PyObject* found = mro_lookup_after(tp, cls, name);
#if PY_VERSION_HEX >= 0x03080000
    if (found && PyType_HasFeature(Py_TYPE(found), Py_TPFLAGS_METHOD_DESCRIPTOR)) {
        for (int depth = 0; skip_forwarding && depth < 32; ++depth) {
            PyObject* next = forwarded_init(found, tp, name);
            if (!next || !PyType_HasFeature(Py_TYPE(next), Py_TPFLAGS_METHOD_DESCRIPTOR)) break;
            found = next;
        }
        MemoKey now;
        if (keyed && super_key(tp, cls, name, skip_forwarding, &now)) memo.put_checked(before, now, found);
        return found;
    }
#endif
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
#endif

py::object super_method(py::handle function, py::handle self_, const Name& name, bool* unbound,
                        bool skip_forwarding) {
    *unbound = false;
    if (!is_function(function)) raise(PyExc_TypeError, "super_method() needs a Function");
    FunctionObject* fn_ = as_fn(function.ptr());
    PyObject* self = self_.ptr();
#if PYRT_SHORTCUTS
    // super()'s own rules for an instance of the defining class; other cases take super() itself.
    if (self && !PyType_Check(self)) {
        if (PyObject* cls = defining_class_for(fn_, Py_TYPE(self), name.s)) {
            if (PyObject* found = super_descriptor(cls, Py_TYPE(self), name.s, skip_forwarding)) {
                k_super_method.fired();
                *unbound = true;
                return py::reinterpret_borrow<py::object>(found);
            }
        }
    }
    k_super_method.declined();
#else
    (void)skip_forwarding;
#endif
    return super_of(fn_, self).attr(name);
}

PyObject* super_initializer(py::handle function, PyTypeObject* tp) {
#if PYRT_SHORTCUTS
    if (!is_function(function)) return nullptr;
    PyObject* cls = defining_class_for(as_fn(function.ptr()), tp, PYRT_NAME("__init__").s);
    return cls ? super_descriptor(cls, tp, PYRT_NAME("__init__").s, true) : nullptr;
#else
    (void)function, (void)tp;
    return nullptr;
#endif
}

}  // namespace pyrt
