// Class calls made as type.__call__ makes them.
#include "pyrt/construct.h"

#include "pyrt/call.h"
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
ShortcutCounter k_construct_type_call{"construct.type_call"};
}  // namespace
#endif

PyObject* forwarded_init(PyObject* found, PyTypeObject* tp, PyObject* name) {
    if (!is_function(found)) return nullptr;
    FunctionObject* fn = as_fn(found);
    if (!fn->impl || !fn->impl->forwarding_init || !fn->classcell) return nullptr;
    PyObject* cls = PyCell_GET(fn->classcell);
    if (!cls || !PyType_Check(cls) || !PyType_IsSubtype(tp, reinterpret_cast<PyTypeObject*>(cls)))
        return nullptr;
    return mro_lookup_after(tp, cls, name);
}

namespace {

// The new instance of `cls(**kwargs)` made as type.__call__ makes it, and the __init__ that call runs on
// it (borrowed, forwarding initialisers stepped over). False when the class call is
// not type's own plain one; a null object when __new__ made something that is no instance of the class.
PYRT_HOT bool new_instance(py::handle cls, py::object* obj, PyObject** init) {
#if PYRT_SHORTCUTS
    PyObject* type = cls.ptr();
    // object.__new__ takes no arguments of its own once __init__ is overridden, so none are lost here.
    if (!PyType_Check(type) || Py_TYPE(type)->tp_call != PyType_Type.tp_call ||
        reinterpret_cast<PyTypeObject*>(type)->tp_new != PyBaseObject_Type.tp_new ||
        reinterpret_cast<PyTypeObject*>(type)->tp_init == PyBaseObject_Type.tp_init) {
        k_construct_type_call.declined();
        return false;
    }
    k_construct_type_call.fired();
    PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(type);
    static PyObject* empty = PyTuple_New(0);
    if (!empty) throw_pending();
    *obj = py::reinterpret_steal<py::object>(tp->tp_new(tp, empty, nullptr));
    if (!*obj) throw_pending();
    if (!PyObject_TypeCheck(obj->ptr(), tp)) {
        *init = nullptr;
        return true;
    }
    PyTypeObject* made = Py_TYPE(obj->ptr());
    *init = keyword_initializer(made);
    if (!*init) raise(PyExc_AttributeError, "__init__");
    return true;
#else
    (void)cls, (void)obj, (void)init;
    return false;
#endif
}

}  // namespace

PYRT_HOT PyObject* keyword_initializer(PyTypeObject* made) {
    // slot_tp_init: __init__ as the new object's type finds it, unbound for a method descriptor. What a
    // keywords-only call ends up running is kept while the type and its bases are unchanged.
#if PYRT_SHORTCUTS
    // See the table in memo.h.
    static Memo<PyObject*, 16> memo;
    MemoKey before;
    const bool keyed = before.type(made);
    if (PyObject* const* init = keyed ? memo.find(before) : nullptr) return *init;
#endif
    PyObject* found = _PyType_Lookup(made, PYRT_NAME("__init__").s);
    if (!found) return nullptr;
    for (int depth = 0; depth < 32; ++depth) {
        PyObject* next = forwarded_init(found, made, PYRT_NAME("__init__").s);
        if (!next) break;
        found = next;
    }
#if PYRT_SHORTCUTS
    MemoKey now;
    if (keyed && now.type(made)) memo.put_checked(before, now, found);
#endif
    return found;
}

PYRT_HOT py::object new_for_keywords(py::handle cls, PyObject** init) {
    py::object obj;
    *init = nullptr;
    if (!new_instance(cls, &obj, init)) return py::object();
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
        ArgBuffer argv(n + 1);
        argv[0] = obj.ptr();
        for (size_t i = 0; i < n; ++i) argv[i + 1] = c.argv[i];
        CallArgs with_self;
        with_self.argv = argv.data();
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

}  // namespace pyrt
