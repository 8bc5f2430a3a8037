// Frame: one call's bound values as a Function's body sees them, the defining module's globals
// (looked up late, as module code looks them up) and zero-argument super().
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "pyrt/names.h"
#include "pyrt/params.h"

namespace pyrt {
namespace py = pybind11;

struct FunctionObject;

// One call of a Function, as its body sees it.
class Frame {
public:
    Frame(FunctionObject* fn, const CallArgs& call);
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // The bound value of the parameter in `slot` of the function's PYRT_PARAMS list (a tuple for
    // *args, a dict for **kwargs).
    template <class S, class = if_slot<S>>
    py::handle operator[](S slot) const {
#ifdef PYRT_CHECKED_FRAME
        check_slot(pyrt_slot_names(slot), static_cast<size_t>(slot));
#endif
        return at(static_cast<size_t>(slot));
    }
    // The parameter's name (interned) in `slot`, for passing it on under its own name.
    template <class S, class = if_slot<S>>
    py::handle key(S slot) const {
#ifdef PYRT_CHECKED_FRAME
        check_slot(pyrt_slot_names(slot), static_cast<size_t>(slot));
#endif
        return key_at(static_cast<size_t>(slot));
    }
    // The bound value of declared parameter `i`, for code that walks the whole list.
    py::handle at(size_t i) const {
#ifdef PYRT_CHECKED_FRAME
        if (i >= count_) check_slot(nullptr, i);
#endif
        if (static_cast<Py_ssize_t>(i) == deferred_slot_ && !values_[i]) fill_deferred();
        return values_[i];
    }
    // The number of declared parameters.
    size_t size() const {
        return count_;
    }
    // Positional values and keyword arguments as received, for wrappers that
    // take *args/**kwargs; made on first use.
    const CallArgs& call() const { return call_; }
    // The i-th Python object captured at creation (closure values).
    py::handle capture(size_t i) const;
    // A module global (then a builtin) of the defining module, looked up now.
    py::object global(const Name& name) const;
    py::object global(const char* name) const;
    // `super()` inside a method: super(<defining class>, first argument).
    py::object super_() const;
    // `super().name` for a call, found as super() finds it (the next class after the defining class in
    // type(self).__mro__). A method descriptor (a Python function, a Function, a slot wrapper) comes
    // back unbound with `*unbound` set, so the caller passes self first, as the interpreter's own
    // method calls do; no super or bound-method object is made. Anything else is `super().name`.
    // With `skip_forwarding`, for a call of keywords only: an initialiser found that only passes its
    // keywords on is stepped over, as a class call of keywords only does.
    py::object super_method(const Name& name, bool* unbound, bool skip_forwarding = false) const;
    py::handle self_function() const;

private:
    FunctionObject* fn_;
    CallArgs call_;
    // Bound values: inline for the usual short lists.
    static constexpr size_t kInline = 8;
    mutable py::object inline_[kInline];
    size_t count_ = 0;
    std::unique_ptr<py::object[]> heap_;
    py::object* values_ = inline_;
    // A **kwargs dict is made only when the body asks for it: wrappers that
    // pass their call on as received never need it.
    Py_ssize_t deferred_slot_ = -1;
    uint64_t deferred_mask_ = 0;
    void fill_deferred() const;
    py::handle key_at(size_t i) const;
    // The checked build's test that a read is one of this function's own slots (null `list`: by number).
    void check_slot(const char* list, size_t slot) const;
};

// Frame::super_method for `function` (a method Function) called with `self` first (null: no arguments).
py::object super_method(py::handle function, py::handle self, const Name& name, bool* unbound,
                        bool skip_forwarding = false);

// `super().__init__` as super_method(function, <an instance of tp>, "__init__", &unbound, true) finds
// it when that is a method descriptor (borrowed); null otherwise.
PyObject* super_initializer(py::handle function, PyTypeObject* tp);

// A global of a Function's defining module (then a builtin), found as its Frames find it.
py::object global_of(py::handle function, const Name& name);

}  // namespace pyrt
