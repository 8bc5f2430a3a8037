// Every shortcut of node building (see quick_nodes.h).
//
// The caches of this file, in the columns of the table in pyrt/memo.h:
//
// clang-format off
// cache                    | key                                          | references it borrows                            | what invalidates it                                  | the test that shows the invalidation
// -------------------------+----------------------------------------------+--------------------------------------------------+------------------------------------------------------+--------------------------------------
// value leaf query         | ValueLeafKey: the value-leaf class + its     | its kind and name, from a dict of the class's MRO| any change to the value-leaf class or a base         | test_a_value_leaf_initialiser_replaced_after_values_were_made_runs_for_the_next_value,
//                          | tag, the value leaf's own initialiser        |                                                  | (a new __init__ on it, _VemtoComponent or the        | test_a_value_leaf_whose_class_makes_the_leaf_matter_is_made
//                          |                                              |                                                  | abstract node)                                       |
// clang-format on
#include "vemto/_vemtocomponent/quick_nodes.h"

#include "pyrt/errors.h"
#include "pyrt/function.h"
#include "pyrt/memo.h"
#include "pyrt/objects.h"
#include "pyrt/shortcuts.h"
#include "vemto/_vemtocomponent/abstract_vemtocomponent.h"

namespace vemto::_vemtocomponent::quick_nodes {

namespace {

#if PYRT_SHORTCUTS
pyrt::ShortcutCounter k_instance{"node.instance"};
pyrt::ShortcutCounter k_init{"node.init_from_query"};
pyrt::ShortcutCounter k_value{"node.value_query"};
pyrt::ShortcutCounter k_real{"node.builtin_real"};
pyrt::ShortcutCounter k_builder{"node.own_builder"};
pyrt::ShortcutCounter k_through{"node.call_as_received"};
pyrt::ShortcutCounter k_forward{"node.keywords_as_received"};
#endif

// The module's own builder, while `_functioncomponent_builder` still names it.
PyObject* own_builder = nullptr;

}  // namespace

py::handle make_node_keywords() {
    return py::make_tuple(py::handle(PYRT_NAME("component_type")), py::handle(PYRT_NAME("component_name")),
                          py::handle(PYRT_NAME("component_args")), py::handle(PYRT_NAME("children")))
        .release();
}

PYRT_HOT py::object instance(py::handle cls, const pyrt::CallArgs& keywords) {
#if PYRT_SHORTCUTS
    PyObject* init = nullptr;
    py::object made = pyrt::new_for_keywords(cls, &init);
    if (!made) {
        k_instance.declined();
        return made;
    }
    k_instance.fired();
    if (init && init == abstract_vemtocomponent::own_init() && keywords.kwnames == node_keywords().ptr()) {
        PyObject* const* v = keywords.argv;
        abstract_vemtocomponent::init_node(made, v[0], v[1], v[2], v[3], true);
    } else if (init) {
        pyrt::initialise(made, init, keywords);
    }
    return made;
#else
    (void)cls;
    (void)keywords;
    return py::object();
#endif
}

bool init_from_query(py::handle init, bool unbound, py::handle self, py::handle component_type,
                     py::handle component_name, py::handle component_args, py::handle children) {
#if PYRT_SHORTCUTS
    if (unbound && init.ptr() == abstract_vemtocomponent::own_init()) {
        k_init.fired();
        abstract_vemtocomponent::init_node(self, component_type, component_name, component_args, children,
                                           false);
        return true;
    }
    k_init.declined();
#else
    (void)init, (void)unbound, (void)self, (void)component_type, (void)component_name, (void)component_args,
        (void)children;
#endif
    return false;
}

// Making `cls(data=value)` does nothing but make its query when: the class call is type's own, makes the
// instance with object.__new__ and runs the leaf's own initialiser, which hands its keywords to the
// abstract node's; the instance has the default attribute lookup and setting, nothing runs when it goes,
// `_component_type` and `_component_name` are plain class attributes and no descriptor stands behind
// `_query`.
PYRT_HOT py::object value_query(py::handle cls, py::handle value_init, py::handle value) {
#if PYRT_SHORTCUTS
    PyObject* type = cls.ptr();
    auto declined = [] {
        k_value.declined();
        return py::object();
    };
    if (!PyType_Check(type) || Py_TYPE(type)->tp_call != PyType_Type.tp_call) return declined();
    PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(type);
    if (tp->tp_new != PyBaseObject_Type.tp_new || PyType_HasFeature(tp, Py_TPFLAGS_IS_ABSTRACT) ||
        tp->tp_getattro != PyObject_GenericGetAttr || tp->tp_setattro != PyObject_GenericSetAttr ||
        tp->tp_finalize || tp->tp_del)
        return declined();
    // Kept per class (its tag moves with any change to it or a base) and value-leaf initialiser, with
    // the class's kind and name as its MRO holds them then.
    struct ValueLeafKey : pyrt::MemoKey {
        PYRT_MEMO_INLINE bool read(PyTypeObject* leaf_class, py::handle value_init) {
            if (!type(leaf_class)) return false;
            id(value_init.ptr());
            return true;
        }
    };
    struct Known {
        bool plain;
        PyObject* component_type;  // borrowed from a dict of the class's MRO
        PyObject* component_name;  // likewise
    };
    static pyrt::Memo<ValueLeafKey, Known, 1> known;
    ValueLeafKey before;
    if (!before.read(tp, value_init)) return declined();
    const Known* plain = known.find(before);
    Known found{};
    if (!plain) {
        PyObject* query_attr = _PyType_Lookup(tp, PYRT_NAME("_query").s);
        PyObject* kind = _PyType_Lookup(tp, PYRT_NAME("_component_type").s);
        PyObject* name = _PyType_Lookup(tp, PYRT_NAME("_component_name").s);
        auto plain_attr = [](PyObject* found) { return found && !Py_TYPE(found)->tp_descr_get; };
        const bool answer = value_init && (!query_attr || !Py_TYPE(query_attr)->tp_descr_set) &&
                            plain_attr(kind) && plain_attr(name) &&
                            pyrt::keyword_initializer(tp) == value_init.ptr() &&
                            pyrt::super_initializer(value_init, tp) == abstract_vemtocomponent::own_init();
        ValueLeafKey now;
        // Declined when the class changed while it was read.
        if (!now.read(tp, value_init) || now != before) return declined();
        found = {answer, answer ? kind : nullptr, answer ? name : nullptr};
        known.put(now, found);
        if (!answer) return declined();
        plain = &found;
    } else if (!plain->plain) {
        return declined();
    }
    k_value.fired();
    // Held before anything runs: making the dict may collect garbage, and the kind's comparison below
    // may run code.
    py::object component_type = pyrt::borrow(plain->component_type),
               component_name = pyrt::borrow(plain->component_name);
    py::dict args;
    pyrt::set_item(args, PYRT_NAME("data"), value);
    return abstract_vemtocomponent::query_of_named(component_type, component_name, args, py::list());
#else
    (void)cls, (void)value_init, (void)value;
    return py::object();
#endif
}

PYRT_HOT bool builtin_real(py::handle value, py::handle real) {
#if PYRT_SHORTCUTS
    // The standard library's Real answers for these without a trip through its Python-level check.
    static PyObject* genuine = py::object(py::module_::import("numbers").attr("Real")).release().ptr();
    if (real.ptr() == genuine &&
        (PyLong_CheckExact(value.ptr()) || PyFloat_CheckExact(value.ptr()) || PyBool_Check(value.ptr()))) {
        k_real.fired();
        return true;
    }
    k_real.declined();
#else
    (void)value, (void)real;
#endif
    return false;
}

PYRT_HOT bool call_as_received(const pyrt::Frame& f, py::handle func, size_t leading) {
#if PYRT_SHORTCUTS
    // When the leading operands came positionally, the call as received is exactly that call.
    const pyrt::CallArgs& c = f.call();
    if (c.nargs >= static_cast<Py_ssize_t>(leading)) {
        k_through.fired();
        pyrt::call_for_effect(func, c);
        return true;
    }
    k_through.declined();
#else
    (void)f, (void)func, (void)leading;
#endif
    return false;
}

bool keywords_as_received(const pyrt::Frame& f, py::handle init, bool unbound) {
#if PYRT_SHORTCUTS
    const pyrt::CallArgs& c = f.call();
    if (c.nargs == 1) {
        // The call as received is self and the keywords: passed on as they are.
        k_forward.fired();
        pyrt::CallArgs keywords;
        keywords.argv = unbound ? c.argv : c.argv + 1;
        keywords.nargs = unbound ? 1 : 0;
        keywords.kwnames = c.kwnames;
        pyrt::call(init, keywords);
        return true;
    }
    k_forward.declined();
#else
    (void)f, (void)init, (void)unbound;
#endif
    return false;
}

void keep_own_builder(py::handle builder) {
    own_builder = builder.inc_ref().ptr();  // kept for the process
}

PYRT_HOT bool own_builder_named(const pyrt::Frame& f) {
#if PYRT_SHORTCUTS
    if (f.global(PYRT_NAME("_functioncomponent_builder")).ptr() == own_builder) {
        k_builder.fired();
        return true;
    }
    k_builder.declined();
#else
    (void)f;
#endif
    return false;
}

}  // namespace vemto::_vemtocomponent::quick_nodes
