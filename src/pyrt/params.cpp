#include "pyrt/params.h"

#include "pyrt/errors.h"

namespace pyrt {

Param::Param(std::string n, Kind k) : name(std::move(n)), kind(k) {
    key = PyUnicode_InternFromString(name.c_str());  // kept for the process
    if (!key) throw_pending();
}

Param P(std::string name) { return Param(std::move(name)); }
Param P(std::string name, py::object annotation) {
    Param p(std::move(name));
    p.annotation = std::move(annotation);
    return p;
}
Param P(std::string name, py::object annotation, py::object default_) {
    Param p(std::move(name));
    p.annotation = std::move(annotation);
    p.default_ = std::move(default_);
    return p;
}
Param D(std::string name, py::object default_) {
    Param p(std::move(name));
    p.default_ = std::move(default_);
    return p;
}
Param VarArgs(std::string name) { return Param(std::move(name), Kind::VarPositional); }
Param VarKw(std::string name) { return Param(std::move(name), Kind::VarKeyword); }
Param KwOnly(std::string name, py::object annotation) {
    Param p(std::move(name), Kind::KeywordOnly);
    p.annotation = std::move(annotation);
    return p;
}

std::vector<std::string> varnames(const Params& params) {
    std::vector<std::string> out;
    for (Kind k : {Kind::PositionalOrKeyword, Kind::KeywordOnly, Kind::VarPositional, Kind::VarKeyword})
        for (const Param& p : params)
            if (p.kind == k) out.push_back(p.name);
    return out;
}

namespace {

std::string quoted(const std::string& s) { return py::repr(py::str(s)).cast<std::string>(); }

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'"
std::string join_names(const std::vector<std::string>& names) {
    std::vector<std::string> q;
    for (auto& n : names) q.push_back(quoted(n));
    if (q.size() == 1) return q[0];
    if (q.size() == 2) return q[0] + " and " + q[1];
    std::string s;
    for (size_t i = 0; i + 2 < q.size(); ++i) s += (i ? ", " : "") + q[i];
    return s + ", " + q[q.size() - 2] + ", and " + q[q.size() - 1];
}

[[noreturn]] void missing(const std::string& display, const char* kind,
                          const std::vector<std::string>& names) {
    raise(PyExc_TypeError, std::string(display) + "() missing " + std::to_string(names.size()) + " required " +
                               kind + " argument" + (names.size() == 1 ? "" : "s") + ": " +
                               join_names(names));
}

bool same_key(PyObject* a, PyObject* b) {
    if (a == b) return true;
    return PyUnicode_Compare(a, b) == 0;
}

}  // namespace

void bind_call(const Params& params, py::handle display_name, const CallArgs& call,
          std::vector<py::object>& out) {
    // Only an error needs the text.
    struct Display {
        py::handle h;
        operator std::string() const { return py::str(h).cast<std::string>(); }
    } display{display_name};
    const size_t n = params.size();
    out.assign(n, py::object());

    // Index the declared list once per call; lists are short.
    std::vector<size_t> positional;
    Py_ssize_t var_pos = -1, var_kw = -1;
    size_t kwonly_count = 0;
    for (size_t i = 0; i < n; ++i) {
        switch (params[i].kind) {
            case Kind::PositionalOrKeyword: positional.push_back(i); break;
            case Kind::VarPositional: var_pos = static_cast<Py_ssize_t>(i); break;
            case Kind::KeywordOnly: ++kwonly_count; break;
            case Kind::VarKeyword: var_kw = static_cast<Py_ssize_t>(i); break;
        }
    }
    const Py_ssize_t argcount = static_cast<Py_ssize_t>(positional.size());
    const Py_ssize_t given = call.nargs;
    const Py_ssize_t ncopy = given < argcount ? given : argcount;

    py::dict extra_kw;
    if (var_kw >= 0) out[var_kw] = extra_kw;

    for (Py_ssize_t i = 0; i < ncopy; ++i)
        out[positional[i]] = py::reinterpret_borrow<py::object>(call.argv[i]);
    if (var_pos >= 0) {
        Py_ssize_t extra = given > argcount ? given - argcount : 0;
        py::tuple t(extra);
        for (Py_ssize_t i = 0; i < extra; ++i)
            t[i] = py::reinterpret_borrow<py::object>(call.argv[argcount + i]);
        out[var_pos] = t;
    }

    // Keywords, in the order written.
    const Py_ssize_t nkw = call.nkw();
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(call.kwnames, k);
        PyObject* value = call.argv[given + k];
        if (!PyUnicode_Check(key)) raise(PyExc_TypeError, std::string(display) + "() keywords must be strings");
        Py_ssize_t found = -1;
        for (size_t i = 0; i < n; ++i) {
            const Param& p = params[i];
            if ((p.kind == Kind::PositionalOrKeyword || p.kind == Kind::KeywordOnly) && same_key(p.key, key)) {
                found = static_cast<Py_ssize_t>(i);
                break;
            }
        }
        if (found < 0) {
            if (var_kw < 0)
                raise(PyExc_TypeError, std::string(display) + "() got an unexpected keyword argument " +
                                           py::repr(key).cast<std::string>());
            extra_kw[key] = py::reinterpret_borrow<py::object>(value);
            continue;
        }
        if (out[found])
            raise(PyExc_TypeError, std::string(display) + "() got multiple values for argument " +
                                       py::repr(key).cast<std::string>());
        out[found] = py::reinterpret_borrow<py::object>(value);
    }

    if (given > argcount && var_pos < 0) {
        size_t defcount = 0;
        for (size_t i : positional)
            if (params[i].default_) ++defcount;
        size_t kwonly_given = 0;
        for (size_t i = 0; i < n; ++i)
            if (params[i].kind == Kind::KeywordOnly && out[i]) ++kwonly_given;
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
        raise(PyExc_TypeError, std::string(display) + "() takes " + sig + " positional argument" + (plural ? "s" : "") +
                                   " but " + std::to_string(given) + kwonly_sig + " " +
                                   (given == 1 && !kwonly_given ? "was" : "were") + " given");
    }

    // Missing positional arguments: only those before the first default are
    // reported; the rest take their defaults.
    std::vector<std::string> names;
    for (size_t i : positional) {
        if (out[i]) continue;
        if (params[i].default_) {
            out[i] = params[i].default_;
        } else {
            names.push_back(params[i].name);
        }
    }
    if (!names.empty()) missing(display, "positional", names);

    if (kwonly_count) {
        for (size_t i = 0; i < n; ++i) {
            if (params[i].kind != Kind::KeywordOnly || out[i]) continue;
            if (params[i].default_) {
                out[i] = params[i].default_;
            } else {
                names.push_back(params[i].name);
            }
        }
        if (!names.empty()) missing(display, "keyword-only", names);
    }
}

}  // namespace pyrt
