// getattr, isinstance and enum members: the general path first, then its guard.
#include "pyrt/lookup.h"

#include <algorithm>

#include "pyrt/call.h"
#include "pyrt/errors.h"
#include "pyrt/memo.h"
#include "pyrt/names.h"
#include "pyrt/objects.h"
#include "pyrt/shortcuts.h"

namespace pyrt {

#if PYRT_SHORTCUTS
namespace {
// Registered before main, so the loader lists every one even before it is first asked.
ShortcutCounter k_isinstance_abc{"isinstance.abc"};
ShortcutCounter k_enum_member{"enum.member"};
ShortcutCounter k_getattr_class{"getattr.class"};
ShortcutCounter k_getattr_module{"getattr.module"};
}  // namespace
#endif

#if PYRT_SHORTCUTS
namespace {
// The standard ABC machinery, as the abc module has it when its C accelerator is in use.
struct StdAbc {
    PyObject* meta = nullptr;           // abc.ABCMeta
    PyObject* instancecheck = nullptr;  // ABCMeta.__dict__["__instancecheck__"]
    PyObject* subclasscheck = nullptr;  // ABCMeta.__dict__["__subclasscheck__"]
    PyObject* check = nullptr;          // _abc._abc_instancecheck
    PyObject* token = nullptr;          // abc.get_cache_token
    PyObject* hook = nullptr;           // object.__dict__["__subclasshook__"]
    PyObject* dump = nullptr;           // _abc._get_dump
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
        a.dump = py::object(py::module_::import("_abc").attr("_get_dump")).release().ptr();
        return a;
    }();
    return abc;
}

// A class of an ABC's subclass tree whose part in a subclass check is the standard one: the standard
// hook (object's), and a metaclass that is ABCMeta as the abc module made it or keeps type's check.
bool standard_in_tree(PyTypeObject* t, const StdAbc& abc) {
    static PyObject* type_check = _PyType_Lookup(&PyType_Type, PYRT_NAME("__subclasscheck__").s);
    if (_PyType_Lookup(t, PYRT_NAME("__subclasshook__").s) != abc.hook) return false;
    PyObject* check = _PyType_Lookup(Py_TYPE(t), PYRT_NAME("__subclasscheck__").s);
    return check == abc.subclasscheck || check == type_check;
}

// A negative answer of the standard check for (ABC, type): it is the answer while none of what the
// check reads has changed. That is the cache token (moved by every registration), the type and its
// metaclass, ABCMeta, and every class of the ABC's subclass tree (their hooks, metaclasses and
// registries, and which classes there are): all of them are in the key, the tree as its classes in
// depth-first order with their tags, metaclasses and subclass dicts. A registry only shrinks without
// moving the token, which keeps a no a no, as long as each class registered with an ABC of the tree is
// of the plain metaclass `type`, whose check reads the instance type's MRO alone: a registered ABC, or
// a class whose metaclass checks in its own way, can change its answer without moving anything in the
// key, so no answer is kept while one is registered.
//
// The tree is checked again without walking it: a class's subclass dict that is the same dict at the
// same version has the same subclasses (a dict's version moves with every change and is never given
// to another dict), and a subclass leaves it before it is freed, so each class kept is alive while the
// class before it in the tree, its base there, still lists it.
constexpr size_t kTree = 8;
struct AbcTree {
    size_t count = 0;
    PyTypeObject* cls[kTree];
    unsigned int tag[kTree];
    PyTypeObject* meta[kTree];
    unsigned int meta_tag[kTree];
    PyObject* subclasses[kTree];
    uint64_t subclasses_tag[kTree];
    bool operator==(const AbcTree& o) const {
        return count == o.count && std::equal(cls, cls + count, o.cls) &&
               std::equal(tag, tag + count, o.tag) && std::equal(meta, meta + count, o.meta) &&
               std::equal(meta_tag, meta_tag + count, o.meta_tag) &&
               std::equal(subclasses, subclasses + count, o.subclasses) &&
               std::equal(subclasses_tag, subclasses_tag + count, o.subclasses_tag);
    }
};
// The ABC, the instance's type and ABCMeta with their tags: the key of what the check reads of them.
struct AbcTypesKey : MemoKey {
    // The check reads the type's own MRO (tp_mro), never its metaclass; the ABC's metaclass is ABCMeta.
    PYRT_MEMO_INLINE bool read(PyTypeObject* abc_type, PyTypeObject* tp, PyObject* abc_meta) {
        return type(abc_type) && type(tp) && type(reinterpret_cast<PyTypeObject*>(abc_meta));
    }
};
// A no's key: those three and the cache token; the tree is kept with the answer.
struct AbcNoKey : MemoKey {
    PYRT_MEMO_INLINE bool read(const AbcTypesKey& types, long long token) {
        static_cast<MemoKey&>(*this) = types;
        id(reinterpret_cast<const void*>(static_cast<uintptr_t>(token)));
        return true;
    }
};
// A tree too big to keep: the ABC and its tag.
struct AbcTreeKey : MemoKey {
    PYRT_MEMO_INLINE bool read(PyTypeObject* abc_type) { return type(abc_type); }
};

Memo<AbcNoKey, AbcTree, 16> abc_noes;
// ABCs whose tree was too big to keep (while the ABC is unchanged): not walked again, not cached.
Memo<AbcTreeKey, bool, 16> abc_big_trees;

#if PY_VERSION_HEX < 0x030C0000
uint64_t dict_tag(PyObject* d) {
    return d ? static_cast<uint64_t>(reinterpret_cast<PyDictObject*>(d)->ma_version_tag) : 0;
}
#endif

// Whether the tree kept is still the ABC's tree, every class with the tag and metaclass it had.
bool same_tree(const AbcTree& tree) {
#if PY_VERSION_HEX < 0x030C0000
    for (size_t i = 0; i < tree.count; ++i) {
        PyTypeObject* t = tree.cls[i];
        if (!has_valid_tag(t) || t->tp_version_tag != tree.tag[i] || Py_TYPE(t) != tree.meta[i] ||
            !has_valid_tag(Py_TYPE(t)) || Py_TYPE(t)->tp_version_tag != tree.meta_tag[i] ||
            t->tp_subclasses != tree.subclasses[i] || dict_tag(t->tp_subclasses) != tree.subclasses_tag[i])
            return false;
    }
    return true;
#else
    (void)tree;
    return false;
#endif
}

// Whether every class registered with the ABC `t` is of the plain metaclass (see above). The dump is
// made by the accelerator without running Python code.
bool plain_registry(PyTypeObject* t, const StdAbc& abc) {
    if (reinterpret_cast<PyObject*>(Py_TYPE(t)) != abc.meta) return true;  // no registry of its own
    py::object dump = call(abc.dump, {reinterpret_cast<PyObject*>(t)});
    if (!PyTuple_Check(dump.ptr()) || PyTuple_GET_SIZE(dump.ptr()) < 1) return false;
    PyObject* registry = PyTuple_GET_ITEM(dump.ptr(), 0);
    if (!PyAnySet_Check(registry)) return false;
    Py_ssize_t pos = 0;
    PyObject* ref;
    Py_hash_t hash;
    while (_PySet_NextEntry(registry, &pos, &ref, &hash)) {
        if (!PyWeakref_Check(ref)) return false;
        PyObject* cls = PyWeakref_GET_OBJECT(ref);
        if (cls != Py_None && Py_TYPE(cls) != &PyType_Type) return false;
    }
    return true;
}

// The ABC's subclass tree, depth first; false when it is too big to keep, a class has no tag, or a
// class's part in the check is not the standard one. What that part is depends only on the class and
// its metaclass, whose tags are in the tree, and on what its registry holds.
bool walk_tree(PyTypeObject* t, const StdAbc& abc, AbcTree* out) {
    if (out->count == kTree) return false;
    if (!standard_in_tree(t, abc) || !tagged(t) || !tagged(Py_TYPE(t)) || !plain_registry(t, abc))
        return false;
#if PY_VERSION_HEX < 0x030C0000
    PyObject* subclasses = t->tp_subclasses;
    if (subclasses && !PyDict_CheckExact(subclasses)) return false;
    out->cls[out->count] = t;
    out->tag[out->count] = t->tp_version_tag;
    out->meta[out->count] = Py_TYPE(t);
    out->meta_tag[out->count] = Py_TYPE(t)->tp_version_tag;
    out->subclasses[out->count] = subclasses;
    out->subclasses_tag[out->count] = dict_tag(subclasses);
    ++out->count;
    if (!subclasses) return true;
    Py_ssize_t pos = 0;
    PyObject *key, *ref;
    while (PyDict_Next(subclasses, &pos, &key, &ref)) {
        PyObject* sub = PyWeakref_GET_OBJECT(ref);
        if (sub == Py_None) continue;
        if (!PyType_Check(sub) || !walk_tree(reinterpret_cast<PyTypeObject*>(sub), abc, out)) return false;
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
Memo<AbcTypesKey, AbcFacts, 32> abc_facts;

AbcFacts abc_facts_of(PyTypeObject* abc_type, PyTypeObject* tp, const StdAbc& abc, const AbcTypesKey& key,
                      bool keyed) {
    static PyObject* plain_class = _PyType_Lookup(&PyBaseObject_Type, PYRT_NAME("__class__").s);
    if (const AbcFacts* facts = keyed ? abc_facts.find(key) : nullptr) return *facts;
    AbcFacts facts;
    // The check asks the ABC's own __subclasscheck__ where it has one, and instance.__class__.
    facts.standard = !_PyType_Lookup(abc_type, PYRT_NAME("__subclasscheck__").s) &&
                     standard_in_tree(abc_type, abc) &&
                     _PyType_Lookup(tp, PYRT_NAME("__class__").s) == plain_class;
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
}  // namespace
#endif

#if PYRT_SHORTCUTS
namespace {
// The shortcut for `isinstance(obj, cls)` with an ABC of the standard metaclass: 1 or 0, or -1 when it
// does not apply. Out of line: it is the rarer road, and its tree buffers stay off the callers' frames.
PYRT_HOT __attribute__((noinline)) int abc_isinstance(py::handle obj, py::handle cls, PyTypeObject* tp) {
    // An ABC of the standard metaclass: ABCMeta.__instancecheck__ only calls the C check, which is
    // called here without the Python-level frame.
    const StdAbc& abc = std_abc();
    PyTypeObject* meta = Py_TYPE(cls.ptr());
    if (abc.meta && reinterpret_cast<PyObject*>(meta) == abc.meta &&
        _PyType_Lookup(meta, PYRT_NAME("__instancecheck__").s) == abc.instancecheck) {
        k_isinstance_abc.fired();
        PyTypeObject* abc_type = reinterpret_cast<PyTypeObject*>(cls.ptr());
        const bool subtype = PyType_IsSubtype(tp, abc_type);
        AbcTypesKey types;
        const bool typed = types.read(abc_type, tp, abc.meta);
        if (subtype) {
            // A real subclass is an instance for the standard check.
            if (abc_facts_of(abc_type, tp, abc, types, typed).standard) return 1;
            return truth(call(abc.check, {cls, obj})) ? 1 : 0;
        }
        AbcNoKey before;
        const bool keyed = typed && before.read(types, cache_token(abc));
        if (const AbcTree* no = keyed ? abc_noes.find(before) : nullptr)
            if (same_tree(*no)) return 0;
        AbcTree tree;
        // A registration, a positive answer or a cleared cache may change what the check says, and
        // an ABC's own checks may say anything: those answers are not kept.
        AbcTreeKey abc_only;
        const bool worth = keyed && abc_facts_of(abc_type, tp, abc, types, typed).standard &&
                           abc_only.read(abc_type) && !abc_big_trees.find(abc_only);
        const bool walked = worth && walk_tree(abc_type, abc, &tree);
        if (worth && !walked && tree.count == kTree) abc_big_trees.put(abc_only, true);
        const bool result = truth(call(abc.check, {cls, obj}));
        AbcTree tree_after;
        AbcTypesKey types_after;
        AbcNoKey after;
        if (walked && !result && walk_tree(abc_type, abc, &tree_after) && tree_after == tree &&
            types_after.read(abc_type, tp, abc.meta) && after.read(types_after, cache_token(abc)))
            abc_noes.put_checked(before, after, tree);
        return result ? 1 : 0;
    }
    return -1;
}
}  // namespace
#endif

PYRT_HOT bool isinstance(py::handle obj, py::handle cls) {
    PyTypeObject* tp = Py_TYPE(obj.ptr());
    if (reinterpret_cast<PyObject*>(tp) == cls.ptr()) return true;
#if PYRT_SHORTCUTS
    const int answer = abc_isinstance(obj, cls, tp);
    if (answer >= 0) return answer != 0;
    k_isinstance_abc.declined();
#endif
    int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0) throw_pending();
    return r != 0;
}

#if PYRT_SHORTCUTS
namespace {
// Whether a type hashes and compares as the built-in type it derives from: no class of its MRO that
// Python code made overrides __hash__ or __eq__ (which would show as a slot that the built-in lacks).
bool builtin_hash_and_eq(PyTypeObject* t) {
    PyTypeObject* builtin = t;
    while (builtin->tp_flags & Py_TPFLAGS_HEAPTYPE) builtin = builtin->tp_base;
    return t->tp_hash == builtin->tp_hash && t->tp_richcompare == builtin->tp_richcompare;
}
}  // namespace
#endif

py::object enum_member(py::handle cls, py::handle value) {
#if PYRT_SHORTCUTS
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
        if (_PyType_Lookup(meta, PYRT_NAME("__call__").s) == std_enum.call) {
            k_enum_member.fired();
            return py::reinterpret_borrow<py::object>(value);
        }
    }
    if (PyType_Check(cls.ptr())) {
        PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(cls.ptr());
        if (_PyType_Lookup(Py_TYPE(cls.ptr()), PYRT_NAME("__call__").s) == std_enum.call &&
            _PyType_Lookup(tp, PYRT_NAME("__new__").s) == std_enum.new_) {
            // The lookup runs the stored keys' __eq__, which may rebind or drop the map: it is held for
            // the lookup, and its member taken before anything else runs. A value whose own hash or
            // equality is Python code is left to the general path, which runs that code once.
            py::object map =
                py::reinterpret_borrow<py::object>(_PyType_Lookup(tp, PYRT_NAME("_value2member_map_").s));
            if (map && PyDict_CheckExact(map.ptr()) && builtin_hash_and_eq(Py_TYPE(value.ptr()))) {
                PyObject* member = PyDict_GetItemWithError(map.ptr(), value.ptr());
                if (member) {
                    k_enum_member.fired();
                    return py::reinterpret_borrow<py::object>(member);
                }
                PyErr_Clear();  // unhashable or absent: the lookup itself decides
            }
        }
    }
    k_enum_member.declined();
#endif
    return call(cls, {value});
}

// --- attributes -----------------------------------------------------------------

namespace {

#if PYRT_SHORTCUTS
// A class attribute that is a plain value (its type has no __get__) under a name the metaclass does not
// have: such a lookup gives the value (see the table in memo.h).
struct ClassAttr {
    PyObject* value;              // borrowed from a dict of the class's MRO
    PyTypeObject* value_type;     // the value's type when the value was found
    unsigned int value_type_tag;  // and its tag then

    // Whether the value's type is still the one without a __get__ it was (a tag of 0 is none).
    bool value_unchanged() const {
        PyTypeObject* t = Py_TYPE(value);
        return t == value_type && has_valid_tag(t) && t->tp_version_tag == value_type_tag;
    }
};
// The class and its metaclass with their tags, and the name; the value's type is kept with the value.
struct ClassAttrKey : MemoKey {
    PYRT_MEMO_INLINE bool read(PyTypeObject* cls, PyTypeObject* meta, PyObject* name) {
        if (!type(cls) || !type(meta)) return false;
        id(name);
        return true;
    }
};
Memo<ClassAttrKey, ClassAttr, 32> class_attrs;

// The value found for `name` on `cls` when it is one to keep.
void remember_class_attr(const ClassAttrKey& before, PyTypeObject* cls, PyTypeObject* meta, PyObject* name,
                         PyObject* result) {
    if (_PyType_Lookup(meta, name)) return;
    PyObject* found = _PyType_Lookup(cls, name);
    if (found != result || Py_TYPE(found)->tp_descr_get) return;
    ClassAttrKey now;
    if (!now.read(cls, meta, name) || !tagged(Py_TYPE(found))) return;
    class_attrs.put_checked(before, now, {found, Py_TYPE(found), Py_TYPE(found)->tp_version_tag});
}

// A plain module's attribute is the value its dict holds (the module type has no descriptor under the
// name, and is immutable): kept while that dict is unchanged (see the table in memo.h).
void remember_module_attr(const ModuleAttrKey& before, PyObject* module, const Name& name, PyObject* result) {
    if (_PyType_Lookup(&PyModule_Type, name.s)) return;
    PyObject* dict = PyModule_GetDict(module);
    ModuleAttrKey read;
    if (!read.read(module) || read != before) return;
    PyObject* found = PyDict_GetItemWithError(dict, name.s);
    if (!found) {
        PyErr_Clear();  // absent (the module's __getattr__ answered) or a key's comparison failed
        return;
    }
    ModuleAttrKey now;
    if (found == result && now.read(module)) name.module_attr_memo.put_checked(before, now, found);
}
#endif

}  // namespace

PYRT_HOT py::object getattr(py::handle obj, const Name& name) {
#if PYRT_SHORTCUTS
    PyTypeObject* tp = Py_TYPE(obj.ptr());
    if (PyModule_CheckExact(obj.ptr())) {
        ModuleAttrKey before;
        if (before.read(obj.ptr())) {
            if (PyObject* const* v = name.module_attr_memo.find(before)) {
                k_getattr_module.fired();
                return py::reinterpret_borrow<py::object>(*v);
            }
            k_getattr_module.declined();
            PyObject* v = PyObject_GetAttr(obj.ptr(), name.s);
            if (!v) throw_pending();
            py::object result = py::reinterpret_steal<py::object>(v);
            remember_module_attr(before, obj.ptr(), name, v);
            return result;
        }
        k_getattr_module.declined();
    }
    if (PyType_Check(obj.ptr())) {
        PyTypeObject* cls = reinterpret_cast<PyTypeObject*>(obj.ptr());
        // An answer is kept only where the metaclass's lookup is type's own (below), and holds while
        // the metaclass's tag does: which lookup it has cannot change without moving that tag.
        ClassAttrKey before;
        const bool keyed = before.read(cls, tp, name.s);
        if (const ClassAttr* e = keyed ? class_attrs.find(before) : nullptr) {
            if (e->value_unchanged()) {
                k_getattr_class.fired();
                return py::reinterpret_borrow<py::object>(e->value);
            }
        }
        k_getattr_class.declined();
        static PyObject* own = PyDict_GetItemWithError(PyType_Type.tp_dict, PYRT_NAME("__getattribute__").s);
        if (!own) throw_pending();
        // type.__getattribute__ is what runs: the metaclass keeps type's lookup, or is a Python class
        // defining only __getattr__, which gets the interpreter's hook slot (a Python-level call of
        // __getattribute__ even when it is type's own).
        const bool plain = tp->tp_getattro == PyType_Type.tp_getattro;
        if (plain || _PyType_Lookup(tp, PYRT_NAME("__getattribute__").s) == own) {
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

PyObject* mro_lookup_after(PyTypeObject* tp, PyObject* after, PyObject* name) {
    PyObject* mro = tp->tp_mro;
    if (!mro || !PyTuple_Check(mro)) return nullptr;
    py::object hold = py::reinterpret_borrow<py::object>(mro);
    Py_ssize_t n = PyTuple_GET_SIZE(mro), i = 0;
    while (i < n && PyTuple_GET_ITEM(mro, i) != after) ++i;
    for (++i; i < n; ++i) {
        PyObject* dict = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))->tp_dict;
        if (!dict) continue;
        PyObject* found = PyDict_GetItemWithError(dict, name);
        if (found) return found;
        if (PyErr_Occurred()) throw_pending();
    }
    return nullptr;
}

}  // namespace pyrt
