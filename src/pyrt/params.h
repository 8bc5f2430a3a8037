// Declared parameter lists and the binder that matches a call against one the
// way the interpreter binds a `def`, with the interpreter's own TypeError texts.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>
#include <vector>

// A parameter list's names, declared once beside the body that reads them, at namespace scope:
//     PYRT_PARAMS(Resize, self, width, height);
// declares `struct Resize` with one slot constant per parameter in that order (Resize::height,
// Resize::kCount). The list is built from the same slots, `{P(Resize::self), P(Resize::width, int_),
// P(Resize::height, int_, none)}`, each Param taking its name from its slot, and the body reads
// `f[Resize::height]`, never a bare number. make_function refuses a list whose Params do not stand in
// their slots' places, so moving a parameter in the declaration moves it everywhere and cannot shift
// what a body reads.
#define PYRT_PARAMS(List, ...)                                                      \
    struct List {                                                                   \
        enum Slot : size_t { __VA_ARGS__, kCount };                                 \
        friend constexpr const char* pyrt_slot_names(Slot) { return #__VA_ARGS__; } \
    }

namespace pyrt {
namespace py = pybind11;

// Enables a template for the slot types of PYRT_PARAMS only.
template <class S>
using if_slot = std::enable_if_t<std::is_enum<S>::value, decltype(pyrt_slot_names(S{}))>;

// A parameter named by its slot: the name, its place, the size of its list and the list's declaration.
struct SlotName {
    std::string name;
    int slot;
    int count;
    const char* list;
    template <class S, class = if_slot<S>>
    SlotName(S s) : SlotName(pyrt_slot_names(s), static_cast<int>(s), static_cast<int>(S::kCount)) {}

private:
    SlotName(const char* names, int slot, int count);
};

enum class Kind { PositionalOrKeyword, VarPositional, KeywordOnly, VarKeyword };

// One parameter: name, kind, and optional annotation and default (null
// handles mean "none").
struct Param {
    std::string name;
    Kind kind = Kind::PositionalOrKeyword;
    py::object annotation;
    py::object default_;
    PyObject* key = nullptr;  // interned name, shared for the process
    int slot = -1;            // its place in a PYRT_PARAMS list, -1 for a name given as text
    int slots = 0;            // the size of that list
    const char* list = nullptr;  // and its declaration's text

    Param(std::string n, Kind k = Kind::PositionalOrKeyword);
    Param(SlotName n, Kind k = Kind::PositionalOrKeyword);
};

// Shorthands for building lists: P("x"), P("x", ann), P("x", ann, def).
Param P(std::string name);
Param P(std::string name, py::object annotation);
Param P(std::string name, py::object annotation, py::object default_);
// A parameter without annotation but with a default.
Param D(std::string name, py::object default_);
Param VarArgs(std::string name = "args");
Param VarKw(std::string name = "kwargs");
Param KwOnly(std::string name, py::object annotation = py::object());
// The same, named by a PYRT_PARAMS slot.
Param P(SlotName name);
Param P(SlotName name, py::object annotation);
Param P(SlotName name, py::object annotation, py::object default_);
Param D(SlotName name, py::object default_);
Param VarArgs(SlotName name);
Param VarKw(SlotName name);
Param KwOnly(SlotName name, py::object annotation = py::object());

using Params = std::vector<Param>;

// Throws unless a list is all text names or all slots of one PYRT_PARAMS list, each in its slot's place.
void check_slots(const Params& params, const std::string& function_name);

// A call in vectorcall form: positional values, then the keyword values
// whose names are in `kwnames` (a tuple of str, or nullptr).
struct CallArgs {
    PyObject* const* argv = nullptr;
    Py_ssize_t nargs = 0;
    PyObject* kwnames = nullptr;
    Py_ssize_t nkw() const { return kwnames ? PyTuple_GET_SIZE(kwnames) : 0; }
};

// The counts the binder reads from a parameter list, taken once for lists bound again and again.
struct Shape {
    Py_ssize_t argcount = 0;  // positional-or-keyword parameters
    Py_ssize_t defcount = 0;  // of those, with a default
    Py_ssize_t kwonly = 0;    // keyword-only parameters
    Py_ssize_t var_pos = -1;  // index of *args, or -1
    Py_ssize_t var_kw = -1;   // index of **kwargs, or -1
};
Shape shape_of(const Params& params);

// Binds `call` to `params` (declared in the interpreter's order:
// positional-or-keyword, *args, keyword-only, **kwargs; `shape` is theirs),
// writing one value per parameter into `out[0..params.size())`, which starts
// out empty (a tuple for *args, a dict for **kwargs). `display` (a str) is
// the name the interpreter shows in its messages (the current qualname since
// 3.10, the code name before). With `deferred_kw` given, the dict of a
// **kwargs parameter is not made: the keywords that belong to it are marked
// in the mask (bit k for keyword k) and its slot stays empty, for the caller
// to fill on first use. Calls of more than 64 keywords always get the dict.
void bind_call(const Params& params, const Shape& shape, py::handle display, const CallArgs& call,
               py::object* out, uint64_t* deferred_kw = nullptr);

// The **kwargs dict of `call` from the mask that bind_call left.
py::dict deferred_keywords(const CallArgs& call, uint64_t mask);

// The names as a code object's co_varnames lists them: positional, then
// keyword-only, then *args, then **kwargs.
std::vector<std::string> varnames(const Params& params);

}  // namespace pyrt
