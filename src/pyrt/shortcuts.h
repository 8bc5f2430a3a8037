// Counters of the shortcuts: each shortcut owns one, says whether it fired
// or declined ("does not apply") on every call, and the loader reports them
// all, so a shortcut that silently stopped firing shows up as a number.
#pragma once

#include <pybind11/pybind11.h>

// 1: the shortcuts are built in front of their general paths; 0: compiled
// out, only the general paths remain (CMake option PYRT_SHORTCUTS).
#ifndef PYRT_SHORTCUTS
#define PYRT_SHORTCUTS 1
#endif

namespace pyrt {
namespace py = pybind11;

// A shortcut's counter, registered at static initialisation under its name.
// Define one per shortcut at namespace scope:
//   static pyrt::ShortcutCounter k_hits{"node.make"};
// and call fired() or declined() each time the shortcut is asked.
class ShortcutCounter {
public:
    explicit ShortcutCounter(const char* name);
    ShortcutCounter(const ShortcutCounter&) = delete;
    ShortcutCounter& operator=(const ShortcutCounter&) = delete;

    void fired() { ++fired_; }
    void declined() { ++declined_; }

    const char* name() const { return name_; }
    unsigned long long fired_count() const { return fired_; }
    unsigned long long declined_count() const { return declined_; }
    const ShortcutCounter* next() const { return next_; }

private:
    const char* name_;
    unsigned long long fired_ = 0;
    unsigned long long declined_ = 0;
    ShortcutCounter* next_;
};

// {name: (fired, declined)} of every counter of this extension, by name.
py::dict shortcut_counts();

}  // namespace pyrt
