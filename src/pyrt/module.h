// Module: what a module's statements need — import statements through the
// interpreter's import system, globals, function definitions with their
// decorators, and class statements through the metaclass.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "pyrt/function.h"

namespace pyrt {
namespace py = pybind11;

// `name` or `name as alias` in a from-import.
struct ImportName {
    const char* name;
    const char* as = nullptr;
    ImportName(const char* n) : name(n) {}
    ImportName(const char* n, const char* a) : name(n), as(a) {}
};

class Module {
public:
    explicit Module(py::handle module_object);

    py::object object() const { return module_; }
    py::dict ns() const { return ns_; }
    std::string name() const { return name_; }

    // `import a.b.c`: binds `a` and returns it.
    py::object import_(const char* dotted);
    // `import a.b.c as x`: binds x to the innermost module and returns it.
    py::object import_as(const char* dotted, const char* as);
    // `from [dots]module import a, b as c`; `level` counts the leading dots.
    void from_import(const char* module, std::initializer_list<ImportName> names, int level = 0);
    // `from [dots]module import *`, by `__all__` or else the public names.
    void star_import(const char* module, int level = 0);

    // Binding and late lookup of module globals (then builtins).
    void set(const char* name, py::handle value);
    // `__all__ = [names...]`.
    void set_all(const std::vector<const char*>& names);
    py::object global(const char* name) const;

    // A Function of this module (its globals, its __module__); not bound.
    py::object function(FunctionSpec spec) const;
    // `@d1 @d2 def name(...)`: makes the Function, applies the decorators
    // (given outermost first), binds the result under its name, returns it.
    py::object def(FunctionSpec spec, std::initializer_list<py::handle> decorators = {});

private:
    py::object module_;
    py::dict ns_;
    std::string name_;
};

// A class statement in progress: the namespace comes from the metaclass's
// __prepare__, entries are added in body order, and build() calls the
// metaclass, as the interpreter's __build_class__ does.
class ClassBuilder {
public:
    ClassBuilder(Module& m, const char* name, std::vector<py::object> bases,
                 py::object metaclass = py::object());

    void doc(const char* text);
    void set(const char* name, py::handle value);
    // A method Function: qualname "Class.name", the module's globals, and the
    // class cell for zero-argument super(); not yet in the namespace.
    py::object method(FunctionSpec spec);
    // `@d1 @d2 def name(...)` in the class body.
    py::object def(FunctionSpec spec, std::initializer_list<py::handle> decorators = {});
    std::string qualname(const std::string& attr) const { return name_ + "." + attr; }

    // Creates the class and binds it in the module.
    py::object build();

private:
    Module& m_;
    std::string name_;
    py::tuple bases_;
    py::object meta_;
    py::object ns_;
    py::object cell_;
    bool cell_used_ = false;
};

// Applies decorators given outermost first: d1(d2(fn)).
py::object decorate(py::object fn, std::initializer_list<py::handle> decorators);

}  // namespace pyrt
