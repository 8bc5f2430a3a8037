#include "pyrt/tree.h"

#include <string>

#include "pyrt/errors.h"
#include "pyrt/shortcuts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace pyrt {

namespace {

const ModuleEntry* g_table = nullptr;
size_t g_count = 0;
std::string g_dir;             // folder that holds the deliverable
PyObject* g_loader = nullptr;  // kept for the process
std::string g_loader_name;

#ifdef _WIN32
const char kSep = '\\';
#else
const char kSep = '/';
#endif

// The deliverable's own path, asked of the dynamic loader.
std::string deliverable_dir() {
#ifdef _WIN32
    HMODULE self = nullptr;
    // Looks up the loaded library by an address inside it, so no file name is needed. The
    // reference count is left unchanged, so the handle must not be freed.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&deliverable_dir), &self);
    wchar_t buf[32768];
    DWORD n = GetModuleFileNameW(self, buf, 32768);
    py::object path = py::reinterpret_steal<py::object>(PyUnicode_FromWideChar(buf, n));
    if (!path) throw_pending();
    std::string s = path.cast<std::string>();
#else
    Dl_info info;
    std::string s;
    if (dladdr(reinterpret_cast<void*>(&deliverable_dir), &info) && info.dli_fname) s = info.dli_fname;
#endif
    // A path without a separator, including the empty one left when dladdr fails, gives the
    // current folder.
    size_t cut = s.find_last_of(kSep);
    return cut == std::string::npos ? std::string(".") : s.substr(0, cut);
}

// Names must match in full; the null result is how the loader's methods recognise a module that is
// not theirs.
const ModuleEntry* find_entry(const std::string& name) {
    for (size_t i = 0; i < g_count; ++i)
        if (name == g_table[i].name) return &g_table[i];
    return nullptr;
}

// Turns "a.b" into a/b under the extension's folder, with the platform's separator.
std::string as_path(const std::string& dotted) {
    std::string p = dotted;
    for (char& c : p)
        if (c == '.') c = kSep;
    return g_dir + kSep + p;
}

std::string source_suffix() {
    py::object suffixes = py::module_::import("importlib.machinery").attr("SOURCE_SUFFIXES");
    return py::str(suffixes[py::int_(0)]).cast<std::string>();
}

// With suffix ".py", package a.b gives a/b/__init__.py and plain module a.b gives a/b.py. The path
// is only composed; nothing here checks that such a file exists.
std::string file_of(const ModuleEntry& e) {
    std::string base = as_path(e.name);
    return (e.package ? base + kSep + "__init__" : base) + source_suffix();
}

std::string folder_of(const ModuleEntry& e) {
    return as_path(e.name);
}

py::object make_spec(const ModuleEntry& e) {
    py::object ModuleSpec = py::module_::import("importlib.machinery").attr("ModuleSpec");
    py::object spec = ModuleSpec(e.name, py::handle(g_loader), py::arg("origin") = file_of(e),
                                 py::arg("is_package") = e.package);
    // Tells the import system that origin is a file location, from which __file__ may be set.
    spec.attr("has_location") = true;
    if (e.package) {
        py::list locations;
        locations.append(folder_of(e));
        spec.attr("submodule_search_locations") = locations;
    }
    return spec;
}

// An empty spec means the module has none yet, and one is made from the table entry.
void give_attributes(py::handle module, const ModuleEntry& e, py::object spec) {
    py::object m = py::reinterpret_borrow<py::object>(module);
    std::string name = e.name;
    m.attr("__name__") = name;
    m.attr("__doc__") = py::none();
    // Module a.b.c belongs to package a.b. For a name without a dot rfind returns npos, and substr
    // then keeps the whole name.
    m.attr("__package__") = e.package ? name : name.substr(0, name.rfind('.'));
    m.attr("__file__") = file_of(e);
    if (e.package) {
        py::list path;
        path.append(folder_of(e));
        m.attr("__path__") = path;
        // The spec and the module share one list, so a later change to __path__ in place shows in
        // both.
        if (spec) spec.attr("submodule_search_locations") = path;
    }
    m.attr("__loader__") = py::handle(g_loader);
    m.attr("__spec__") = spec ? spec : make_spec(e);
    m.attr("__cached__") = py::none();
}

void run_statements(py::handle module, const ModuleEntry& e) {
    if (!e.exec) return;
    Module m(module);
    e.exec(m);
}

// --- the loader's methods -------------------------------------------------

PYRT_PARAMS(FindSpec, self, fullname, path, target);
PYRT_PARAMS(CreateModule, self, spec);
PYRT_PARAMS(ExecModule, self, module);
PYRT_PARAMS(IsPackage, self, fullname);
PYRT_PARAMS(Self, self);

py::object find_spec_body(Frame& f) {
    std::string name = py::str(f[FindSpec::fullname]).cast<std::string>();
    const ModuleEntry* e = find_entry(name);
    if (!e) return py::none();
    return make_spec(*e);
}

py::object create_module_body(Frame& f) {
    py::object name = f[CreateModule::spec].attr("name");
    PyObject* m = PyModule_NewObject(name.ptr());
    if (!m) throw_pending();
    return py::reinterpret_steal<py::object>(m);
}

py::object exec_module_body(Frame& f) {
    py::handle module = f[ExecModule::module];
    std::string name = py::str(module.attr("__name__")).cast<std::string>();
    const ModuleEntry* e = find_entry(name);
    if (!e) raise(PyExc_ImportError, "module " + name + " is not in the tree");
    py::object modules = py::module_::import("sys").attr("modules");
    modules[py::str(name)] = module;
    py::object spec = py::getattr(module, "__spec__", py::none());
    give_attributes(module, *e, spec.is_none() ? py::object() : spec);
    run_statements(module, *e);
    py::object s = module.attr("__spec__");
    if (!s.is_none()) s.attr("_initializing") = false;
    return py::none();
}

py::object is_package_body(Frame& f) {
    const ModuleEntry* e = find_entry(py::str(f[IsPackage::fullname]).cast<std::string>());
    if (!e) return py::none();
    return py::bool_(e->package);
}

py::object loader_repr_body(Frame&) {
    return py::str(std::string("<") + g_table[0].name + " tree loader>");
}

// The counters of the runtime's shortcuts: how often each fired and declined in this process.
py::object shortcut_counts_body(Frame&) {
    return shortcut_counts();
}

py::object make_loader() {
    py::dict ns;
    ns["__module__"] = g_table[0].name;
    ns["__qualname__"] = g_loader_name;
    ns["__doc__"] = "Finds and loads the modules held by the extension.";
    // Methods of a class made by a type() call, not a class statement: named and placed by hand.
    auto method = [&](const char* name, Params params, Body body) {
        ns[name] = make_function(spec(name, std::move(params), std::move(body))
                                     .qualified(g_loader_name + "." + name)
                                     .of_module(py::str(g_table[0].name)));
    };
    method("find_spec",
           {P(FindSpec::self), P(FindSpec::fullname), D(FindSpec::path, py::none()),
            D(FindSpec::target, py::none())},
           find_spec_body);
    method("create_module", {P(CreateModule::self), P(CreateModule::spec)}, create_module_body);
    method("exec_module", {P(ExecModule::self), P(ExecModule::module)}, exec_module_body);
    method("is_package", {P(IsPackage::self), P(IsPackage::fullname)}, is_package_body);
    method("__repr__", {P(Self::self)}, loader_repr_body);
    method("shortcut_counts", {P(Self::self)}, shortcut_counts_body);
    py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type));
    py::object cls = type(g_loader_name, py::tuple(), ns);
    return cls();
}

void install_loader() {
    py::object meta_path = py::module_::import("sys").attr("meta_path");
    py::object path_finder = py::module_::import("importlib.machinery").attr("PathFinder");
    // If PathFinder is not in the list, the loader goes to the end. With finders [A, B,
    // PathFinder] it goes in at 2, so A and B still come first and tree names win over the path
    // search.
    py::ssize_t at = py::len(meta_path);
    py::ssize_t i = 0;
    for (py::handle finder : meta_path) {
        if (finder.is(path_finder)) {
            at = i;
            break;
        }
        ++i;
    }
    meta_path.attr("insert")(at, py::handle(g_loader));
}

}  // namespace

PyObject* init_tree(PyModuleDef* def, const ModuleEntry* table, size_t count, const char* loader_name) {
    PyObject* result = boundary([&]() -> py::object {
        init_function_type();
        py::object module = py::reinterpret_steal<py::object>(PyModule_Create(def));
        if (!module) throw_pending();
        const ModuleEntry& top = table[0];
        py::object modules = py::module_::import("sys").attr("modules");
        modules[py::str(top.name)] = module;
        if (!g_loader) {
            g_table = table;
            g_count = count;
            g_loader_name = loader_name;
            g_dir = deliverable_dir();
            g_loader = make_loader().release().ptr();
            install_loader();
        }
        give_attributes(module, top, py::object());
        run_statements(module, top);
        return module;
    });
    return result;
}

}  // namespace pyrt
