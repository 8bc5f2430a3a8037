// The argument validator of public operations: binds each call to the decorated callable's parameters,
// checks the annotations, applies the rule chosen by the parameter's name and puts converted values back.
#include <string_view>

#include "pyrt/errors.h"
#include "pyrt/objects.h"
#include "vemto/modules.h"

namespace vemto::_utils::validate_utils {

namespace py = pybind11;

namespace {

using pyrt::truth;
using pyrt::compare;

// The characters a universe name may not hold, as one character class.
const char kSpecialCharacters[] = "[@_!#$%^&*()<>?/|}{~:`\"']";

std::string_view text(py::handle s) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
    if (!p) pyrt::throw_pending();
    return {p, static_cast<size_t>(n)};
}

bool contains(py::handle mapping, py::handle key) {
    int r = PyDict_Contains(mapping.ptr(), key.ptr());
    if (r < 0) pyrt::throw_pending();
    return r != 0;
}

// Dates must lie in [BEGINNING_DATE, ACTIVE_DATE]. pandas cannot represent dates far outside that range
// at all; such a date is out of range like any other, not a parse failure.
void check_date(const pyrt::Frame& f, py::handle arg) {
    static pyrt::Name k_pd("pd"), k_to_datetime("to_datetime"), k_errors("errors"),
        k_out_of_bounds("OutOfBoundsDatetime"), k_beginning("BEGINNING_DATE"), k_active("ACTIVE_DATE");
    py::object pd = f.global(k_pd);
    py::object when;
    try {
        when = pd.attr(k_to_datetime)(arg);
    } catch (py::error_already_set& e) {
        if (!e.matches(pd.attr(k_errors).attr(k_out_of_bounds))) throw;
        pyrt::raise(PyExc_AssertionError, "Not a valid date.");
    }
    if (!(compare(f.global(k_beginning), when, Py_LE) && compare(when, f.global(k_active), Py_LE)))
        pyrt::raise(PyExc_AssertionError, "Not a valid date.");
}

// A list of names (as `universenames` takes) has each of its texts checked.
void check_universe_name(const pyrt::Frame& f, py::handle arg) {
    static pyrt::Name k_re("re"), k_search("search");
    static py::handle pattern = py::str(kSpecialCharacters).release();
    py::object search = f.global(k_re).attr(k_search);
    auto check = [&](py::handle name) {
        if (!search(pattern, name).is_none())
            pyrt::raise(PyExc_TypeError, "universename not to include special characters");
    };
    if (!PyList_Check(arg.ptr())) return check(arg);
    // A snapshot, so that the checks cannot see the list change under them.
    py::tuple names = py::reinterpret_steal<py::tuple>(PySequence_Tuple(arg.ptr()));
    if (!names) pyrt::throw_pending();
    for (py::handle name : names)
        if (PyUnicode_Check(name.ptr())) check(name);
}

bool is_log(py::handle function) {
    static pyrt::Name k_name("__name__");
    static py::handle log = py::str("log").release();
    py::object name = py::getattr(function, k_name, py::none());
    return compare(name, log, Py_EQ);
}

// The rule chosen by the parameter's name; returns the converted value, or a null object when the rule
// only checks (or none applies).
py::object apply_rule(const pyrt::Frame& f, py::handle function, std::string_view name, py::handle arg) {
    static pyrt::Name k_frequency("FrequencyType"), k_period("PeriodType"), k_sm("SMValueType"),
        k_rank("RankType");
    if (name == "frequency") return pyrt::enum_member(f.global(k_frequency), arg);
    if (name == "periodtype") return pyrt::enum_member(f.global(k_period), arg);
    if (name == "shownid") {
        py::object sm = f.global(k_sm);
        py::list converted;
        for (py::handle item : arg) converted.append(pyrt::enum_member(sm, item));
        return std::move(converted);
    }
    if (name == "rank_method") return pyrt::enum_member(f.global(k_rank), arg);
    if (name.find("date") != std::string_view::npos) {
        check_date(f, arg);
    } else if (name.find("universename") != std::string_view::npos) {
        check_universe_name(f, arg);
    } else if (name == "base" && is_log(function)) {
        static py::handle zero = py::int_(0).release();
        if (compare(arg, zero, Py_LE)) pyrt::raise(PyExc_Exception, "base condition error");
    }
    return py::object();
}

// One parameter of the decorated callable, and the positional value paired with it (if any).
struct Slot {
    py::object name;
    py::object annotation;  // `empty` when none
    py::object default_;    // `empty` when none
    py::object positional;
};

// The parameters inspect.signature would report, read straight from a chain of the package's own
// Functions: follows __wrapped__ as inspect.unwrap does and takes the innermost Function's declared list
// with its current annotations. Any other callable, or a chain with an explicit __signature__, is left
// to inspect (returns false).
bool function_params(py::handle function, py::handle empty, std::vector<Slot>& slots) {
    static pyrt::Name k_wrapped("__wrapped__"), k_signature("__signature__");
    py::handle obj = function;
    for (int depth = 0; depth < 64; ++depth) {
        if (!pyrt::is_function(obj)) return false;
        PyObject** dictptr = _PyObject_GetDictPtr(obj.ptr());
        PyObject* dict = dictptr ? *dictptr : nullptr;
        if (dict) {
            if (PyDict_GetItemWithError(dict, k_signature.s)) return false;
            if (PyErr_Occurred()) pyrt::throw_pending();
            PyObject* wrapped = PyDict_GetItemWithError(dict, k_wrapped.s);
            if (wrapped) {
                obj = wrapped;
                continue;
            }
            if (PyErr_Occurred()) pyrt::throw_pending();
        }
        const pyrt::Params* params = pyrt::declared_params(obj);
        if (!params) return false;
        static pyrt::Name k_annotations("__annotations__");
        py::object annotations = obj.attr(k_annotations);
        slots.reserve(params->size());
        for (const pyrt::Param& p : *params) {
            py::handle key(p.key);
            PyObject* ann = PyDict_GetItemWithError(annotations.ptr(), key.ptr());
            if (!ann && PyErr_Occurred()) pyrt::throw_pending();
            slots.push_back({py::reinterpret_borrow<py::object>(key),
                             py::reinterpret_borrow<py::object>(ann ? ann : empty.ptr()),
                             p.default_ ? p.default_ : py::reinterpret_borrow<py::object>(empty), py::object()});
        }
        return true;
    }
    return false;
}

py::object type_checker(pyrt::Frame& f) {
    static pyrt::Name k_inspect("inspect"), k_signature("signature"), k_parameters("parameters"),
        k_values("values"), k_empty("_empty"), k_name("name"), k_default("default"), k_annotation("annotation");
    py::handle function = f.capture(0);
    py::handle args = f[0];
    // The binder made this dict for this call alone: it is the call's own copy of the keywords.
    py::handle kwargs = f[1];

    py::object inspect = f.global(k_inspect);
    py::object empty = inspect.attr(k_empty);
    std::vector<Slot> slots;  // one allocation per call, sized by the parameter list
    if (!function_params(function, empty, slots)) {
        py::object parameters = inspect.attr(k_signature)(function).attr(k_parameters);
        for (py::handle p : parameters.attr(k_values)())
            slots.push_back({p.attr(k_name), p.attr(k_annotation), p.attr(k_default), py::object()});
    }

    // Names not given by keyword take the positional values in order; a "self" among them stands for
    // the instance, the first value, and is paired with nothing.
    std::vector<bool> by_keyword(slots.size());
    bool has_self = false;
    for (size_t i = 0; i < slots.size(); ++i) {
        by_keyword[i] = contains(kwargs, slots[i].name);
        if (!by_keyword[i] && text(slots[i].name) == "self") has_self = true;
    }
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args.ptr());
    Py_ssize_t next = has_self ? 1 : 0;
    for (size_t i = 0; i < slots.size() && next < nargs; ++i) {
        if (by_keyword[i] || (has_self && text(slots[i].name) == "self")) continue;
        slots[i].positional = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(args.ptr(), next++));
    }

    std::vector<py::object> argv;
    argv.reserve(static_cast<size_t>(nargs));
    for (Py_ssize_t i = 0; i < nargs; ++i) argv.push_back(py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(args.ptr(), i)));

    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& s = slots[i];
        py::object arg;
        if (s.positional) arg = s.positional;
        else if (by_keyword[i]) arg = py::reinterpret_borrow<py::object>(PyDict_GetItem(kwargs.ptr(), s.name.ptr()));
        else arg = s.default_;
        if (arg.is_none() || arg.is(empty)) continue;

        const py::object& annotation = s.annotation;
        if (!annotation.is(empty)) {
            py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(arg.ptr()));
            int ok = PyObject_IsSubclass(type.ptr(), annotation.ptr());
            if (ok < 0) pyrt::throw_pending();
            if (!ok)
                pyrt::raise(PyExc_TypeError, "Type of " + std::string(text(s.name)) + " is " +
                                                 py::str(type).cast<std::string>() + " and not " +
                                                 py::str(annotation).cast<std::string>());
        }

        py::object converted = apply_rule(f, function, text(s.name), arg);
        if (!converted) continue;
        // Back where the caller put it: the positional slot at the parameter's place in the full
        // signature, else a keyword (added when the value was the default).
        if (s.positional) {
            if (i >= argv.size()) pyrt::raise(PyExc_IndexError, "list assignment index out of range");
            argv[i] = std::move(converted);
        } else if (PyDict_SetItem(kwargs.ptr(), s.name.ptr(), converted.ptr()) < 0) {
            pyrt::throw_pending();
        }
    }

    std::vector<py::handle> handles(argv.begin(), argv.end());
    return pyrt::call_vd(function, handles, kwargs);
}

py::object _validate_args(pyrt::Frame& f) {
    static pyrt::Name k_wraps("wraps"), k_globals("__globals__");
    py::handle function = f[0];
    pyrt::FunctionSpec spec;
    spec.name = "type_checker";
    spec.qualname = "_validate_args.<locals>.type_checker";
    spec.params = {pyrt::VarArgs("args"), pyrt::VarKw("kwargs")};
    spec.captures = {py::reinterpret_borrow<py::object>(function)};
    spec.globals = f.self_function().attr(k_globals);
    spec.body = type_checker;
    py::object checker = pyrt::make_function(std::move(spec));
    return pyrt::call(pyrt::call(f.global(k_wraps), {function}), {checker});
}

}  // namespace

void exec(pyrt::Module& m) {
    m.from_import("functools", {"wraps"});
    m.import_("inspect");
    m.import_("re");
    m.import_as("pandas", "pd");
    m.star_import("_common.const", 2);

    pyrt::FunctionSpec spec;
    spec.name = "_validate_args";
    spec.params = {pyrt::P("function")};
    spec.body = _validate_args;
    m.def(std::move(spec));
}

}  // namespace vemto::_utils::validate_utils
