// A test harness for the runtime layer: makes Functions and classes with any
// parameter list from Python, so the runtime can be compared with `def`s.
#include <pybind11/pybind11.h>

#include <pybind11/stl.h>
#include <map>

#include "pyrt/errors.h"
#include "pyrt/function.h"
#include "pyrt/module.h"

namespace py = pybind11;

namespace {

pyrt::Kind kind_of(const std::string& k) {
    if (k == "var_positional") return pyrt::Kind::VarPositional;
    if (k == "keyword_only") return pyrt::Kind::KeywordOnly;
    if (k == "var_keyword") return pyrt::Kind::VarKeyword;
    return pyrt::Kind::PositionalOrKeyword;
}

// params: list of (name, kind[, annotation[, default]]); a missing or
// Ellipsis annotation/default means none.
pyrt::Params to_params(py::list spec) {
    pyrt::Params params;
    for (py::handle item : spec) {
        py::tuple t = py::reinterpret_borrow<py::tuple>(item);
        pyrt::Param p(t[0].cast<std::string>(), kind_of(t[1].cast<std::string>()));
        if (t.size() > 2 && !py::object(t[2]).is(py::ellipsis())) p.annotation = t[2];
        if (t.size() > 3 && !py::object(t[3]).is(py::ellipsis())) p.default_ = t[3];
        params.push_back(std::move(p));
    }
    return params;
}

PYRT_PARAMS(CallSuper, self, name, args);
PYRT_PARAMS(Three, first, second, third);
PYRT_PARAMS(Two, second, third);

// A Function of the parameter list Three, its Params listed in `order` (slot numbers; -1: "third" as
// text, -2: Two's "third"), that returns the three values it reads by slot.
py::object slotted(std::vector<int> order) {
    pyrt::Params params;
    for (int slot : order) {
        if (slot == -1)
            params.push_back(pyrt::P("third"));
        else if (slot == -2)
            params.push_back(pyrt::P(Two::third));
        else
            params.push_back(pyrt::P(static_cast<Three::Slot>(slot)));
    }
    return pyrt::make_function(pyrt::spec("slotted", std::move(params), [](pyrt::Frame& f) -> py::object {
        return py::make_tuple(f[Three::first], f[Three::second], f[Three::third]);
    }));
}

// A Function of the list Three whose body reads a slot of Two: the checked build stops the process.
py::object misread() {
    pyrt::Params params = {pyrt::P(Three::first), pyrt::P(Three::second), pyrt::P(Three::third)};
    return pyrt::make_function(pyrt::spec("misread", std::move(params), [](pyrt::Frame& f) -> py::object {
        return py::reinterpret_borrow<py::object>(f[Two::third]);
    }));
}

// A Function `outer` of the given qualified name whose calls return a new closure `inner`.
py::object closure_maker(const std::string& qualname) {
    return pyrt::make_function(pyrt::spec("outer", {}, [](pyrt::Frame& f) {
                                   return pyrt::make_closure(f, pyrt::spec("inner", {}));
                               }).qualified(qualname));
}

// A Function that returns {name: bound value} of its parameters.
py::object echo(const std::string& name, py::list spec, const std::string& qualname, py::object module,
                py::object ret) {
    pyrt::FunctionSpec s;
    s.name = name;
    s.qualname = qualname;
    s.module = module;
    s.params = to_params(spec);
    if (!ret.is(py::ellipsis())) s.return_annotation = ret;
    std::vector<std::string> names;
    for (auto& p : s.params) names.push_back(p.name);
    s.body = [names](pyrt::Frame& f) -> py::object {
        py::dict out;
        for (size_t i = 0; i < names.size(); ++i) out[py::str(names[i])] = f.at(i);
        return out;
    };
    return pyrt::make_function(std::move(s));
}

// A *args/**kwargs Function that calls `inner` with what it received.
py::object passthrough(const std::string& name, py::object inner) {
    pyrt::FunctionSpec s;
    s.name = name;
    s.params = {pyrt::VarArgs(), pyrt::VarKw()};
    s.captures = {inner};
    s.body = [](pyrt::Frame& f) -> py::object { return pyrt::call(f.capture(0), f.call()); };
    return pyrt::make_function(std::move(s));
}

// A Function made without a body: `def name(params): pass`.
py::object without_body(const std::string& name, py::list spec) {
    return pyrt::make_function(pyrt::spec(name, to_params(spec)));
}

// pyrt::call_for_effect(callable, *args).
void call_for_effect(py::handle callable, py::args args) {
    std::vector<PyObject*> argv;
    for (py::handle v : args) argv.push_back(v.ptr());
    pyrt::CallArgs c;
    c.argv = argv.data();
    c.nargs = static_cast<Py_ssize_t>(argv.size());
    pyrt::call_for_effect(callable, c);
}

// A Function with no parameter list at all.
py::object undeclared(const std::string& name) {
    pyrt::FunctionSpec s;
    s.name = name;
    s.declared = false;
    s.body = [](pyrt::Frame&) -> py::object { return py::none(); };
    return pyrt::make_function(std::move(s));
}

// Raises `exc` inside the handler of `caught` (exception classes/instances).
py::object raise_in_handler(py::object caught, py::object exc) {
    pyrt::FunctionSpec s;
    s.name = "raiser";
    s.params = {};
    s.captures = {caught, exc};
    s.body = [](pyrt::Frame& f) -> py::object {
        try {
            pyrt::raise_object(f.capture(0));
        } catch (py::error_already_set& e) {
            pyrt::raise_in_handler(f.capture(1), e);
        }
    };
    return pyrt::make_function(std::move(s));
}

// A class made through its metaclass in `module`'s namespace, with a method
// `describe(self)` returning super().describe() + [name] when the base has it,
// and optionally an abstract class property `kind`.
py::object make_class(py::object module, const std::string& name, py::list bases, bool abstract_kind) {
    pyrt::Module m(module);
    std::vector<py::object> bs;
    for (py::handle b : bases) bs.push_back(py::reinterpret_borrow<py::object>(b));
    pyrt::ClassBuilder cls(m, name.c_str(), bs);
    cls.doc("made by the probe");
    pyrt::FunctionSpec d;
    d.name = "describe";
    d.params = {pyrt::P("self")};
    d.captures = {py::str(name)};
    d.body = [](pyrt::Frame& f) -> py::object {
        py::list out;
        py::object sup = f.super_();
        if (py::hasattr(sup, "describe")) out = sup.attr("describe")();
        out.append(f.capture(0));
        return out;
    };
    cls.def(std::move(d));
    pyrt::FunctionSpec cs;
    cs.name = "call_super";
    cs.params = {pyrt::P(CallSuper::self), pyrt::P(CallSuper::name), pyrt::VarArgs(CallSuper::args)};
    cs.body = [](pyrt::Frame& f) -> py::object {
        static std::map<std::string, pyrt::Name*> names;
        std::string attr = py::str(f[CallSuper::name]).cast<std::string>();
        auto it = names.find(attr);
        if (it == names.end()) it = names.emplace(attr, new pyrt::Name(attr.c_str())).first;
        bool unbound = false;
        py::object found = f.super_method(*it->second, &unbound);
        std::vector<py::handle> argv;
        if (unbound) argv.push_back(f[CallSuper::self]);
        for (py::handle v : f[CallSuper::args]) argv.push_back(v);
        return pyrt::call_vd(found, argv, py::handle());
    };
    cls.def(std::move(cs));
    if (abstract_kind) {
        pyrt::FunctionSpec k;
        k.name = "kind";
        k.params = {};
        k.body = [](pyrt::Frame&) -> py::object {
            return py::reinterpret_borrow<py::object>(PyExc_NotImplementedError);
        };
        py::object abc = py::module_::import("abc");
        py::object builtins = py::module_::import("builtins");
        cls.def(std::move(k),
                {builtins.attr("property"), builtins.attr("classmethod"), abc.attr("abstractmethod")});
    }
    return cls.build();
}

// pyrt::getattr under a name given as text (one interned Name per distinct text, kept for the process).
py::object getattr_named(py::handle obj, const std::string& name) {
    static std::map<std::string, pyrt::Name*> names;
    auto it = names.find(name);
    if (it == names.end()) it = names.emplace(name, new pyrt::Name(name.c_str())).first;
    return pyrt::getattr(obj, *it->second);
}

// A Function of the module namespace `globals` whose body returns the global `name`, looked up as
// module code looks up its globals (then the builtins).
py::object global_reader(py::dict globals, const std::string& name) {
    static std::map<std::string, pyrt::Name*> names;
    auto it = names.find(name);
    if (it == names.end()) it = names.emplace(name, new pyrt::Name(name.c_str())).first;
    pyrt::FunctionSpec s;
    s.name = "reader";
    s.params = {};
    s.globals = globals;
    const pyrt::Name* key = it->second;
    s.body = [key](pyrt::Frame& f) -> py::object { return f.global(*key); };
    return pyrt::make_function(std::move(s));
}

// pyrt::isinstance.
bool isinstance_(py::handle obj, py::handle cls) {
    return pyrt::isinstance(obj, cls);
}

// `cls(*args, **kwargs)` as the runtime makes instances: a keywords-only call in the two halves of
// pyrt::new_for_keywords and pyrt::initialise, anything else by the class call itself.
py::object construct(py::handle cls, py::args args, py::kwargs kwargs) {
    std::vector<PyObject*> argv;
    for (py::handle v : args) argv.push_back(v.ptr());
    py::tuple names(kwargs.size());
    size_t i = 0;
    for (auto kv : kwargs) {
        names[i++] = kv.first;
        argv.push_back(kv.second.ptr());
    }
    pyrt::CallArgs c;
    c.argv = argv.data();
    c.nargs = static_cast<Py_ssize_t>(args.size());
    c.kwnames = kwargs.size() ? names.ptr() : nullptr;
    PyObject* init = nullptr;
    py::object obj = c.nargs == 0 ? pyrt::new_for_keywords(cls, &init) : py::object();
    if (!obj) return pyrt::call(cls, c);
    if (init) pyrt::initialise(obj, init, c);
    return obj;
}

}  // namespace

PYBIND11_MODULE(pyrt_probe, mod) {
    pyrt::init_function_type();
    mod.def("echo", &echo, py::arg("name"), py::arg("params"), py::arg("qualname") = "",
            py::arg("module") = py::none(), py::arg("ret") = py::ellipsis());
    mod.def("passthrough", &passthrough);
    mod.def("undeclared", &undeclared);
    mod.def("without_body", &without_body);
    mod.def("call_for_effect", &call_for_effect);
    mod.def("raise_in_handler", &raise_in_handler);
    mod.def("getattr", &getattr_named);
    mod.def("global_reader", &global_reader);
    mod.def("isinstance", &isinstance_);
    mod.def("construct", &construct);
    mod.def("slotted", &slotted);
    mod.def("misread", &misread);
#ifdef PYRT_CHECKED_FRAME
    mod.attr("checked_frames") = true;
#else
    mod.attr("checked_frames") = false;
#endif
    mod.def("closure_maker", &closure_maker);
    mod.def("make_class", &make_class, py::arg("module"), py::arg("name"), py::arg("bases"),
            py::arg("abstract_kind") = false);
}
