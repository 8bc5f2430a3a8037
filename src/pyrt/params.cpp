#include "pyrt/params.h"

#include <cstring>

#include "pyrt/errors.h"
#include "pyrt/shortcuts.h"

namespace pyrt {

#if PYRT_SHORTCUTS
namespace {
// Registered before main, so the loader lists every one even before it is first asked.
ShortcutCounter k_bind_plain_call{"bind.plain_call"};
}  // namespace
#endif

// The key is made from the member, since n has been moved from by then. Its reference is not
// released, which is why copies of a Param can share the raw pointer without counting references.
Param::Param(std::string n, Kind k) : name(std::move(n)), kind(k) {
    key = PyUnicode_InternFromString(name.c_str());  // kept for the process
    if (!key) throw_pending();
}

SlotName::SlotName(const char* names, int slot_, int count_) : slot(slot_), count(count_), list(names) {
    // `names` is the declaration's text, "a, b, c": the slot-th of its comma-separated names.
    const char* p = names;
    for (int i = 0; i < slot; ++i) p = strchr(p, ',') + 1;
    while (*p == ' ') ++p;
    const char* end = p;
    while (*end && *end != ',' && *end != ' ') ++end;
    name.assign(p, end);
}

Param::Param(SlotName n, Kind k) : Param(std::move(n.name), k) {
    slot = n.slot;
    slots = n.count;
    list = n.list;
}

void check_slots(const Params& params, const std::string& function_name) {
    const char* list = params.empty() ? nullptr : params[0].list;
    for (size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        if (!list && !p.list) continue;
        const std::string which = "parameter '" + p.name + "' of " + function_name + "()";
        if (!list || !p.list || std::strcmp(p.list, list) != 0)
            raise(PyExc_SystemError, which + " is not of the same slot list as the others");
        if (static_cast<size_t>(p.slot) != i || static_cast<size_t>(p.slots) != params.size())
            raise(PyExc_SystemError, which + " is listed at " + std::to_string(i) + " of " +
                                         std::to_string(params.size()) + ", its slot is " +
                                         std::to_string(p.slot) + " of " + std::to_string(p.slots));
    }
}

namespace {
// A parameter named by text or by slot, with what the shorthands give it.
template <class Name>
Param make(Name name, Kind kind, py::object annotation = py::object(), py::object default_ = py::object()) {
    Param p(std::move(name), kind);
    p.annotation = std::move(annotation);
    p.default_ = std::move(default_);
    return p;
}
}  // namespace

Param P(std::string name) {
    return make(std::move(name), Kind::PositionalOrKeyword);
}
Param P(std::string name, py::object annotation) {
    return make(std::move(name), Kind::PositionalOrKeyword, std::move(annotation));
}
Param P(std::string name, py::object annotation, py::object default_) {
    return make(std::move(name), Kind::PositionalOrKeyword, std::move(annotation), std::move(default_));
}
Param D(std::string name, py::object default_) {
    return make(std::move(name), Kind::PositionalOrKeyword, py::object(), std::move(default_));
}
Param VarArgs(std::string name) {
    return make(std::move(name), Kind::VarPositional);
}
Param VarKw(std::string name) {
    return make(std::move(name), Kind::VarKeyword);
}
Param KwOnly(std::string name, py::object annotation) {
    return make(std::move(name), Kind::KeywordOnly, std::move(annotation));
}

Param P(SlotName name) {
    return make(std::move(name), Kind::PositionalOrKeyword);
}
Param P(SlotName name, py::object annotation) {
    return make(std::move(name), Kind::PositionalOrKeyword, std::move(annotation));
}
Param P(SlotName name, py::object annotation, py::object default_) {
    return make(std::move(name), Kind::PositionalOrKeyword, std::move(annotation), std::move(default_));
}
Param D(SlotName name, py::object default_) {
    return make(std::move(name), Kind::PositionalOrKeyword, py::object(), std::move(default_));
}
Param VarArgs(SlotName name) {
    return make(std::move(name), Kind::VarPositional);
}
Param VarKw(SlotName name) {
    return make(std::move(name), Kind::VarKeyword);
}
Param KwOnly(SlotName name, py::object annotation) {
    return make(std::move(name), Kind::KeywordOnly, std::move(annotation));
}

// Makes one pass per kind, keeping declaration order within a kind: (a, *args, k, **kw) gives a,
// k, args, kw.
std::vector<std::string> varnames(const Params& params) {
    std::vector<std::string> out;
    for (Kind k : {Kind::PositionalOrKeyword, Kind::KeywordOnly, Kind::VarPositional, Kind::VarKeyword})
        for (const Param& p : params)
            if (p.kind == k) out.push_back(p.name);
    return out;
}

namespace {

std::string quoted(const std::string& s) {
    return py::repr(py::str(s)).cast<std::string>();
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'"
std::string join_names(const std::vector<std::string>& names) {
    // The list must hold at least one name, because the last return counts back from the end; both
    // callers of missing() check this first.
    std::vector<std::string> q;
    for (auto& n : names) q.push_back(quoted(n));
    if (q.size() == 1) return q[0];
    if (q.size() == 2) return q[0] + " and " + q[1];
    std::string s;
    // Stops before the last two names, which the return adds with "and". For a, b, c the loop
    // yields only 'a'.
    for (size_t i = 0; i + 2 < q.size(); ++i) s += (i ? ", " : "") + q[i];
    return s + ", " + q[q.size() - 2] + ", and " + q[q.size() - 1];
}

// The interpreter's texts for a call that does not fit, as its own argument binder words them.

// "f() missing 2 required positional arguments: 'a' and 'b'"
[[noreturn]] void missing_arguments(const std::string& display, const char* kind,
                                    const std::vector<std::string>& names) {
    raise(PyExc_TypeError, std::string(display) + "() missing " + std::to_string(names.size()) +
                               " required " + kind + " argument" + (names.size() == 1 ? "" : "s") + ": " +
                               join_names(names));
}

// "f() takes from 1 to 3 positional arguments but 4 were given", with the keyword-only arguments given
// counted beside them.
[[noreturn]] void too_many_positional(const std::string& display, Py_ssize_t argcount, Py_ssize_t defcount,
                                      Py_ssize_t given, Py_ssize_t kwonly_given) {
    std::string sig;
    bool plural;
    if (defcount) {
        plural = true;
        sig = "from " + std::to_string(argcount - defcount) + " to " + std::to_string(argcount);
    } else {
        plural = argcount != 1;
        sig = std::to_string(argcount);
    }
    std::string kwonly_sig;
    if (kwonly_given)
        kwonly_sig = std::string(" positional argument") + (given != 1 ? "s" : "") + " (and " +
                     std::to_string(kwonly_given) + " keyword-only argument" +
                     (kwonly_given != 1 ? "s" : "") + ")";
    raise(PyExc_TypeError, display + "() takes " + sig + " positional argument" + (plural ? "s" : "") +
                               " but " + std::to_string(given) + kwonly_sig + " " +
                               (given == 1 && !kwonly_given ? "was" : "were") + " given");
}

// Compares by text for names that are equal but not the same object, such as a keyword string
// built at run time.
bool same_key(PyObject* a, PyObject* b) {
    if (a == b) return true;
    // Most keywords that reach here belong to **kwargs: texts of another length, or with another
    // (already computed) hash, cannot be equal.
    if (PyUnicode_CheckExact(a) && PyUnicode_CheckExact(b)) {
        if (PyUnicode_GET_LENGTH(a) != PyUnicode_GET_LENGTH(b)) return false;
        // A str caches its hash and holds -1 until it is computed, so the hashes decide only when
        // both are known. Equal hashes prove nothing and fall through to the full comparison.
        Py_hash_t ha = reinterpret_cast<PyASCIIObject*>(a)->hash;
        Py_hash_t hb = reinterpret_cast<PyASCIIObject*>(b)->hash;
        if (ha != -1 && hb != -1 && ha != hb) return false;
    }
    return PyUnicode_Compare(a, b) == 0;
}

}  // namespace

// Bit k stands for keyword k, whose value is at argv[nargs + k]; mask 5 picks keywords 0 and 2.
// The call's arrays must still be alive here. A zero mask gives an empty dict without touching
// kwnames.
py::dict deferred_keywords(const CallArgs& call, uint64_t mask) {
    py::dict out;
    for (Py_ssize_t k = 0; mask; ++k, mask >>= 1)
        if ((mask & 1) &&
            PyDict_SetItem(out.ptr(), PyTuple_GET_ITEM(call.kwnames, k), call.argv[call.nargs + k]) < 0)
            throw_pending();
    return out;
}

Shape shape_of(const Params& params) {
    // Declared lists are in the interpreter's order: positional-or-keyword,
    // *args, keyword-only, **kwargs; so positional slot i is parameter i.
    Shape s;
    for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(params.size()); ++i) {
        switch (params[i].kind) {
            case Kind::PositionalOrKeyword:
                ++s.argcount;
                if (params[i].default_) ++s.defcount;
                break;
            case Kind::VarPositional:
                s.var_pos = i;
                break;
            case Kind::KeywordOnly:
                ++s.kwonly;
                break;
            case Kind::VarKeyword:
                s.var_kw = i;
                break;
        }
    }
    return s;
}

PYRT_HOT void bind_call(const Params& params, const Shape& shape, py::handle display_name,
                        const CallArgs& call, py::object* out, uint64_t* deferred_kw, PyObject* kwdefaults) {
    // Only an error needs the text.
    struct Display {
        py::handle h;
        operator std::string() const { return py::str(h).cast<std::string>(); }
    } display{display_name};

    const Py_ssize_t n = static_cast<Py_ssize_t>(params.size());
    const Py_ssize_t argcount = shape.argcount, var_pos = shape.var_pos, var_kw = shape.var_kw,
                     kwonly_count = shape.kwonly, defcount = shape.defcount;
    const Py_ssize_t given = call.nargs;
    const Py_ssize_t ncopy = given < argcount ? given : argcount;
    const Py_ssize_t nkw = call.nkw();
#if PYRT_SHORTCUTS
    // The usual call of a plain parameter list: one value per parameter, in order.
    if (!nkw && given == argcount && var_pos < 0 && !kwonly_count) {
        k_bind_plain_call.fired();
        for (Py_ssize_t i = 0; i < given; ++i) out[i] = py::reinterpret_borrow<py::object>(call.argv[i]);
        if (var_kw >= 0) {
            if (deferred_kw)
                *deferred_kw = 0;
            else
                out[var_kw] = py::dict();
        }
        return;
    }
    k_bind_plain_call.declined();
#endif

    for (Py_ssize_t i = 0; i < ncopy; ++i) out[i] = py::reinterpret_borrow<py::object>(call.argv[i]);
    if (var_pos >= 0) {
        Py_ssize_t extra = given > argcount ? given - argcount : 0;
        PyObject* t = PyTuple_New(extra);
        if (!t) throw_pending();
        for (Py_ssize_t i = 0; i < extra; ++i) {
            Py_INCREF(call.argv[argcount + i]);
            PyTuple_SET_ITEM(t, i, call.argv[argcount + i]);
        }
        out[var_pos] = py::reinterpret_steal<py::object>(t);
    }
    // Keywords, in the order written.
    const bool defer = deferred_kw && var_kw >= 0 && nkw <= 64;
    uint64_t extra_mask = 0;
    if (var_kw >= 0 && !defer) out[var_kw] = py::dict();
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(call.kwnames, k);
        PyObject* value = call.argv[given + k];
        if (!PyUnicode_Check(key))
            raise(PyExc_TypeError, std::string(display) + "() keywords must be strings");
        Py_ssize_t found = -1;
        for (Py_ssize_t i = 0; i < n && found < 0; ++i) {
            const Param& p = params[i];
            if ((p.kind == Kind::PositionalOrKeyword || p.kind == Kind::KeywordOnly) && p.key == key)
                found = i;
        }
        for (Py_ssize_t i = 0; i < n && found < 0; ++i) {
            const Param& p = params[i];
            if ((p.kind == Kind::PositionalOrKeyword || p.kind == Kind::KeywordOnly) && same_key(p.key, key))
                found = i;
        }
        if (found < 0) {
            if (var_kw < 0)
                raise(PyExc_TypeError, std::string(display) + "() got an unexpected keyword argument " +
                                           py::repr(key).cast<std::string>());
            if (defer)
                extra_mask |= uint64_t(1) << k;
            else if (PyDict_SetItem(out[var_kw].ptr(), key, value) < 0)
                throw_pending();
            continue;
        }
        if (out[found])
            raise(PyExc_TypeError, std::string(display) + "() got multiple values for argument " +
                                       py::repr(key).cast<std::string>());
        out[found] = py::reinterpret_borrow<py::object>(value);
    }

    if (defer) *deferred_kw = extra_mask;

    if (given > argcount && var_pos < 0) {
        Py_ssize_t kwonly_given = 0;
        for (Py_ssize_t i = 0; i < n; ++i)
            if (params[i].kind == Kind::KeywordOnly && out[i]) ++kwonly_given;
        too_many_positional(display, argcount, defcount, given, kwonly_given);
    }

    // Missing arguments take their defaults; those without one are reported.
    if (given < argcount) {
        std::vector<std::string> names;
        for (Py_ssize_t i = given; i < argcount; ++i) {
            if (out[i]) continue;
            if (params[i].default_)
                out[i] = params[i].default_;
            else
                names.push_back(params[i].name);
        }
        if (!names.empty()) missing_arguments(display, "positional", names);
    }
    if (kwonly_count) {
        // The lookups may run a key's __eq__, which may rebind __kwdefaults__: the dict is held, and each
        // default taken as it is found.
        py::object kwdefs = py::reinterpret_borrow<py::object>(kwdefaults);
        std::vector<std::string> names;
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (params[i].kind != Kind::KeywordOnly || out[i]) continue;
            PyObject* def = params[i].default_.ptr();
            if (kwdefs) {
                def = PyDict_GetItemWithError(kwdefs.ptr(), params[i].key);
                if (!def && PyErr_Occurred()) throw_pending();
            }
            if (def)
                out[i] = py::reinterpret_borrow<py::object>(def);
            else
                names.push_back(params[i].name);
        }
        if (!names.empty()) missing_arguments(display, "keyword-only", names);
    }
}

}  // namespace pyrt
