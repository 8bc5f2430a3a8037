#include "pyrt/module.h"

#include "pyrt/errors.h"

namespace pyrt {

// PyModule_GetDict returns a borrowed reference to the module's own dict, not a copy. Borrowing it
// into ns_ adds a reference, so the dict stays alive as long as this object does.
Module::Module(py::handle module_object)
    : module_(py::reinterpret_borrow<py::object>(module_object)),
      ns_(py::reinterpret_borrow<py::dict>(PyModule_GetDict(module_object.ptr()))),
      name_(py::str(module_.attr("__name__")).cast<std::string>()) {}

namespace {

// Namespace keys are interned, as the interpreter interns identifiers, so late lookups by interned
// names find them by identity.
py::str key(const char* name) {
    PyObject* s = PyUnicode_InternFromString(name);
    if (!s) throw_pending();
    return py::reinterpret_steal<py::str>(s);
}

// A None or null fromlist makes the import return the top package: "a.b" yields a. A non-empty
// fromlist yields a.b itself. Level 0 is an absolute import; a higher level is resolved against
// the package named in globals.
py::object import_level(const py::dict& globals, const char* name, py::object fromlist, int level) {
    py::str n(name);
    PyObject* m = PyImport_ImportModuleLevelObject(n.ptr(), globals.ptr(), nullptr,
                                                   fromlist ? fromlist.ptr() : nullptr, level);
    if (!m) throw_pending();
    return py::reinterpret_steal<py::object>(m);
}

// IMPORT_FROM: the attribute, else the submodule already in sys.modules (a
// package still loading), else ImportError with the interpreter's text.
py::object import_from(const py::object& module, const char* name) {
    PyObject* v = PyObject_GetAttrString(module.ptr(), name);
    if (v) return py::reinterpret_steal<py::object>(v);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_pending();
    PyErr_Clear();
    std::string pkgname;
    PyObject* pn = PyObject_GetAttrString(module.ptr(), "__name__");
    if (pn && PyUnicode_Check(pn)) {
        pkgname = PyUnicode_AsUTF8(pn);
        std::string full = pkgname + "." + name;
        PyObject* modules = PyImport_GetModuleDict();
        PyObject* sub = PyDict_GetItemString(modules, full.c_str());
        if (sub) {
            Py_DECREF(pn);
            return py::reinterpret_borrow<py::object>(sub);
        }
    }
    Py_XDECREF(pn);
    PyErr_Clear();
    std::string where = pkgname.empty() ? "unknown module name" : pkgname;
    PyObject* file = PyObject_GetAttrString(module.ptr(), "__file__");
    std::string msg = std::string("cannot import name '") + name + "' from '" + where + "'";
    if (file && PyUnicode_Check(file))
        msg += std::string(" (") + PyUnicode_AsUTF8(file) + ")";
    else
        msg += " (unknown location)";
    Py_XDECREF(file);
    PyErr_Clear();
    py::object exc = py::reinterpret_borrow<py::object>(PyExc_ImportError)(msg, py::arg("name") = where,
                                                                           py::arg("path") = py::none());
    raise_object(exc);
}

}  // namespace

py::object Module::import_(const char* dotted) {
    py::object top = import_level(ns_, dotted, py::none(), 0);
    std::string first(dotted);
    first = first.substr(0, first.find('.'));
    // As in Python, `import a.b.c` binds only the name a, to the top package.
    ns_[key(first.c_str())] = top;
    return top;
}

py::object Module::import_as(const char* dotted, const char* as) {
    py::object top = import_level(ns_, dotted, py::none(), 0);
    std::string rest(dotted);
    py::object mod = top;
    size_t dot;
    // Walks down from the top package one component at a time. For "a.b.c", rest becomes "b.c" and
    // b is taken from a, then "c" and c is taken from b; no dot is left, so c is bound.
    while ((dot = rest.find('.')) != std::string::npos) {
        rest = rest.substr(dot + 1);
        mod = import_from(mod, rest.substr(0, rest.find('.')).c_str());
    }
    ns_[key(as)] = mod;
    return mod;
}

void Module::from_import(const char* module, std::initializer_list<ImportName> names, int level) {
    py::tuple fromlist(names.size());
    size_t i = 0;
    for (auto& n : names) fromlist[i++] = py::str(n.name);
    py::object mod = import_level(ns_, module, fromlist, level);
    // Names are resolved and bound one by one in order, so when the third is missing the first two
    // remain in the namespace.
    for (auto& n : names) ns_[key(n.as ? n.as : n.name)] = import_from(mod, n.name);
}

void Module::star_import(const char* module, int level) {
    py::tuple fromlist(1);
    fromlist[0] = py::str("*");
    py::object mod = import_level(ns_, module, fromlist, level);
    py::object names;
    bool skip_private = false;
    if (py::hasattr(mod, "__all__")) {
        names = mod.attr("__all__");
    } else {
        names = py::list(mod.attr("__dict__").attr("keys")());
        skip_private = true;
    }
    for (py::handle n : names) {
        if (!PyUnicode_Check(n.ptr())) {
            std::string modname = py::str(mod.attr("__name__")).cast<std::string>();
            raise(PyExc_TypeError, std::string("Item in ") + modname +
                                       (skip_private ? ".__dict__" : ".__all__") + " must be str, not " +
                                       Py_TYPE(n.ptr())->tp_name);
        }
        std::string s = py::str(n).cast<std::string>();
        if (skip_private && !s.empty() && s[0] == '_') continue;
        ns_[key(s.c_str())] = mod.attr(n);
    }
}

void Module::set(const char* name, py::handle value) {
    ns_[key(name)] = value;
}

void Module::set_all(const std::vector<const char*>& names) {
    py::list all;
    for (const char* name : names) all.append(py::str(name));
    set("__all__", all);
}

py::object Module::global(const char* name) const {
    PyObject* v = PyDict_GetItemString(ns_.ptr(), name);
    if (v) return py::reinterpret_borrow<py::object>(v);
    PyObject* builtins = PyEval_GetBuiltins();
    v = builtins ? PyDict_GetItemString(builtins, name) : nullptr;
    if (v) return py::reinterpret_borrow<py::object>(v);
    raise(PyExc_NameError, std::string("name '") + name + "' is not defined");
}

py::object Module::function(FunctionSpec spec) const {
    if (!spec.globals) spec.globals = ns_;
    return make_function(std::move(spec));
}

py::object decorate(py::object fn, std::initializer_list<py::handle> decorators) {
    std::vector<py::handle> ds(decorators);
    // Applied from last to first, as stacked decorators are: {a, b} gives a(b(fn)).
    for (auto it = ds.rbegin(); it != ds.rend(); ++it) fn = call(*it, {fn});
    return fn;
}

py::object Module::def(FunctionSpec spec, std::initializer_list<py::handle> decorators) {
    // The name is copied first because the spec is moved away before the binding is made.
    std::string name = spec.name;
    py::object fn = decorate(function(std::move(spec)), decorators);
    ns_[key(name.c_str())] = fn;
    return fn;
}

// --- classes ----------------------------------------------------------------

namespace {

// The most derived metaclass among the explicit one and the bases' types.
py::object calculate_meta(py::object meta, const py::tuple& bases) {
    py::object winner =
        meta ? meta : py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type));
    for (py::handle base : bases) {
        py::handle t = reinterpret_cast<PyObject*>(Py_TYPE(base.ptr()));
        if (PyObject_IsSubclass(winner.ptr(), t.ptr())) continue;
        if (PyObject_IsSubclass(t.ptr(), winner.ptr())) {
            winner = py::reinterpret_borrow<py::object>(t);
            continue;
        }
        raise(PyExc_TypeError,
              "metaclass conflict: the metaclass of a derived class must be a (non-strict) "
              "subclass of the metaclasses of all its bases");
    }
    return winner;
}

}  // namespace

ClassBuilder::ClassBuilder(Module& m, const char* name, std::vector<py::object> bases, py::object metaclass)
    : m_(m), name_(name), bases_(bases.size()) {
    for (size_t i = 0; i < bases.size(); ++i) bases_[i] = bases[i];
    meta_ = calculate_meta(metaclass, bases_);
    if (py::hasattr(meta_, "__prepare__"))
        ns_ = meta_.attr("__prepare__")(name_, bases_);
    else
        ns_ = py::dict();
    ns_[py::str("__module__")] = m_.ns()["__name__"];
    ns_[py::str("__qualname__")] = py::str(name_);
    PyObject* cell = PyCell_New(nullptr);
    if (!cell) throw_pending();
    cell_ = py::reinterpret_steal<py::object>(cell);
}

void ClassBuilder::doc(const char* text) {
    ns_[py::str("__doc__")] = py::str(text);
}

void ClassBuilder::set(const char* name, py::handle value) {
    ns_[key(name)] = value;
}

// Makes a method without binding it in the class namespace; def() adds the decorators and the
// binding. Making even one method marks the cell as used, whether or not its body calls super().
py::object ClassBuilder::method(FunctionSpec spec) {
    if (spec.qualname.empty()) spec.qualname = qualname(spec.name);
    spec.classcell = cell_;
    cell_used_ = true;
    return m_.function(std::move(spec));
}

py::object ClassBuilder::def(FunctionSpec spec, std::initializer_list<py::handle> decorators) {
    std::string name = spec.name;
    py::object fn = decorate(method(std::move(spec)), decorators);
    set(name.c_str(), fn);
    return fn;
}

py::object ClassBuilder::build() {
    // Must be stored before the metaclass call, since type.__new__ takes the cell from the
    // namespace.
    if (cell_used_) ns_[py::str("__classcell__")] = cell_;
    py::object cls = call(meta_, {py::str(name_), bases_, ns_});
    // type.__new__ fills the cell; a metaclass that returned something else
    // (or dropped __classcell__) still leaves methods a usable super().
    if (cell_used_ && !PyCell_GET(cell_.ptr())) PyCell_Set(cell_.ptr(), cls.ptr());
    m_.set(name_.c_str(), cls);
    return cls;
}

}  // namespace pyrt
