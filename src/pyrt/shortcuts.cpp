// Counters of the shortcuts, listed for the benchmark.
#include "pyrt/shortcuts.h"

namespace pyrt {

namespace {
// Registered before main: a plain pointer, no constructor-order dependency.
ShortcutCounter* g_first = nullptr;
}  // namespace

ShortcutCounter::ShortcutCounter(const char* name) : name_(name), next_(g_first) {
    g_first = this;
}

py::dict shortcut_counts() {
    py::dict out;
    for (const ShortcutCounter* c = g_first; c; c = c->next())
        out[py::str(c->name())] = py::make_tuple(c->fired_count(), c->declined_count());
    return out;
}

}  // namespace pyrt
