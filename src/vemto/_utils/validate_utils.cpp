// The argument validator of public operations: binds each call to the decorated callable's parameters,
// checks the annotations, applies the rule chosen by the parameter's name and puts converted values back.
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "pyrt/call.h"
#include "pyrt/errors.h"
#include "pyrt/memo.h"
#include "pyrt/objects.h"
#include "pyrt/shortcuts.h"
#include "vemto/modules.h"
#include "vemto/wrapping.h"

namespace vemto::_utils::validate_utils {

namespace py = pybind11;

namespace {

// The characters a universe name may not hold, as one character class.
const char kSpecialCharacters[] = "[@_!#$%^&*()<>?/|}{~:`\"']";

using pyrt::compare;
using pyrt::truth;

std::string_view text(py::handle s) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
    if (!p) pyrt::throw_pending();
    return {p, static_cast<size_t>(n)};
}

// `key in d` for a dict `d`.
bool has_key(py::handle d, py::handle key) {
    int r = PyDict_Contains(d.ptr(), key.ptr());
    if (r < 0) pyrt::throw_pending();
    return r != 0;
}

// Dates must lie in [BEGINNING_DATE, ACTIVE_DATE]. pandas cannot represent dates far outside that range
// at all; such a date is out of range like any other, not a parse failure.
void check_date(const pyrt::Frame& f, py::handle arg) {
    py::object pd = f.global(PYRT_NAME("pd"));
    py::object when;
    try {
        when = pd.attr(PYRT_NAME("to_datetime"))(arg);
    } catch (py::error_already_set& e) {
        if (!e.matches(pd.attr(PYRT_NAME("errors")).attr(PYRT_NAME("OutOfBoundsDatetime")))) throw;
        pyrt::raise(PyExc_AssertionError, "Not a valid date.");
    }
    if (!(compare(f.global(PYRT_NAME("BEGINNING_DATE")), when, Py_LE) &&
          compare(when, f.global(PYRT_NAME("ACTIVE_DATE")), Py_LE)))
        pyrt::raise(PyExc_AssertionError, "Not a valid date.");
}

// A list of names (as `universenames` takes) has each of its texts checked.
void check_universe_name(const pyrt::Frame& f, py::handle arg) {
    py::handle pattern = PYRT_NAME(kSpecialCharacters);
    py::object search = f.global(PYRT_NAME("re")).attr(PYRT_NAME("search"));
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
    py::object name = py::getattr(function, PYRT_NAME("__name__"), py::none());
    return compare(name, PYRT_NAME("log"), Py_EQ);
}

// The rule a parameter's name chooses.
enum class Rule : unsigned char {
    None,
    Frequency,
    PeriodType,
    ShownId,
    RankMethod,
    Date,
    UniverseName,
    Base
};

Rule rule_for(std::string_view name) {
    if (name == "frequency") return Rule::Frequency;
    if (name == "periodtype") return Rule::PeriodType;
    if (name == "shownid") return Rule::ShownId;
    if (name == "rank_method") return Rule::RankMethod;
    if (name.find("date") != std::string_view::npos) return Rule::Date;
    if (name.find("universename") != std::string_view::npos) return Rule::UniverseName;
    if (name == "base") return Rule::Base;
    return Rule::None;
}

// Applies a parameter's rule; returns the converted value, or a null object when the rule only checks
// (or none applies).
py::object apply_rule(const pyrt::Frame& f, py::handle function, Rule rule, py::handle arg) {
    switch (rule) {
        case Rule::Frequency:
            return pyrt::enum_member(f.global(PYRT_NAME("FrequencyType")), arg);
        case Rule::PeriodType:
            return pyrt::enum_member(f.global(PYRT_NAME("PeriodType")), arg);
        case Rule::ShownId: {
            py::object sm = f.global(PYRT_NAME("SMValueType"));
            py::list converted;
            for (py::handle item : arg) converted.append(pyrt::enum_member(sm, item));
            return std::move(converted);
        }
        case Rule::RankMethod:
            return pyrt::enum_member(f.global(PYRT_NAME("RankType")), arg);
        case Rule::Date:
            check_date(f, arg);
            break;
        case Rule::UniverseName:
            check_universe_name(f, arg);
            break;
        case Rule::Base:
            if (is_log(function)) {
                if (compare(arg, py::int_(0), Py_LE)) pyrt::raise(PyExc_Exception, "base condition error");
            }
            break;
        case Rule::None:
            break;
    }
    return py::object();
}

// inspect's marker of no annotation and no default, kept for the process.
py::handle inspect_empty() {
    static const py::handle empty = py::object(py::module_::import("inspect").attr("_empty")).release();
    return empty;
}

// One parameter of the decorated callable as inspect.signature reports it; `empty` marks no annotation
// and no default. The references are held by whoever made the list.
struct Slot {
    PyObject* name;
    PyObject* annotation;
    PyObject* default_;
    Rule rule;
    bool self;  // named "self"
};

// The parameters of a chain of the package's own Functions, read without inspect and kept between calls
// while nothing they were read from has changed (a pyrt::Memo keyed on every link's `__dict__`, which
// holds its `__wrapped__` and `__signature__`, and on the innermost Function's `__annotations__`, each
// with its version). The plan holds no reference: what it lists lives in those dicts, in the innermost
// Function's parameter list, or is an interned name.
class Plan {
public:
    // The parameters for this call, or null when inspect has to read them.
    const std::vector<Slot>* slots(py::handle function) {
        pyrt::MemoKey before;
        if (!chain_key(function, before)) return nullptr;
        if (const std::vector<Slot>* known = memo_.find(before)) return known;
        std::vector<Slot> read;
        if (!read_chain(function, read)) return nullptr;
        // Reading can run a key's __eq__, which may change what was read, or free it: what was read is
        // used only when nothing it came from changed meanwhile.
        pyrt::MemoKey now;
        if (!chain_key(function, now) || now != before) return nullptr;
        memo_.put(now, read);
        return memo_.find(now);
    }

private:
    // A link's dict and version take two words of the key, the annotations two more.
    static constexpr int kMaxLinks = (pyrt::MemoKey::kMaxWords - 2) / 2;
    pyrt::Memo<std::vector<Slot>, 1> memo_;

    static PyObject* dict_of(PyObject* obj) {
        PyObject** dictptr = _PyObject_GetDictPtr(obj);
        return dictptr ? *dictptr : nullptr;
    }
    // The `__wrapped__` a link's `__dict__` holds (borrowed); null: none.
    static PyObject* wrapped_in(PyObject* dict) {
        PyObject* wrapped = PyDict_GetItemWithError(dict, PYRT_NAME("__wrapped__").s);
        if (!wrapped && PyErr_Occurred()) pyrt::throw_pending();
        return wrapped;
    }

    // The key of the chain from `function` as inspect.unwrap follows it: each link's `__dict__` and its
    // version, read before a lookup in it can run code, then the innermost Function's annotations. False
    // when the chain cannot be kept: a link that is no Function, a longer chain, annotations that are no
    // dict, or an interpreter that keeps no dict versions.
    static bool chain_key(py::handle function, pyrt::MemoKey& key) {
        PyObject* obj = function.ptr();
        for (int links = 0; links < kMaxLinks; ++links) {
            if (!pyrt::is_function(obj)) return false;
            PyObject* dict = dict_of(obj);
            if (!dict) {
                key.id(nullptr);
            } else {
                if (!key.dict(dict)) return false;
                if (PyObject* wrapped = wrapped_in(dict)) {
                    obj = wrapped;
                    continue;
                }
            }
            // The Function makes its annotations dict when it is first asked for it; nothing else runs.
            if (!pyrt::function_annotations(obj)) py::handle(obj).attr(PYRT_NAME("__annotations__"));
            return key.dict(pyrt::function_annotations(obj));
        }
        return false;
    }

    // Follows __wrapped__ as inspect.unwrap does and takes the innermost Function's declared list with its
    // current annotations. Any other callable, or a chain with an explicit __signature__, is left to
    // inspect (false).
    static bool read_chain(py::handle function, std::vector<Slot>& slots) {
        py::handle obj = function;
        PyObject* empty = inspect_empty().ptr();
        for (int links = 0; links < kMaxLinks; ++links) {
            if (!pyrt::is_function(obj)) return false;
            if (PyObject* dict = dict_of(obj.ptr())) {
                if (PyDict_GetItemWithError(dict, PYRT_NAME("__signature__").s)) return false;
                if (PyErr_Occurred()) pyrt::throw_pending();
                if (PyObject* wrapped = wrapped_in(dict)) {
                    obj = wrapped;
                    continue;
                }
            }
            const pyrt::Params* params = pyrt::declared_params(obj);
            if (!params) return false;
            py::object annotations = obj.attr(PYRT_NAME("__annotations__"));
            // Kept only while the annotations read are the Function's own dict.
            if (pyrt::function_annotations(obj) != annotations.ptr() || !PyDict_Check(annotations.ptr()))
                return false;
            slots.reserve(params->size());
            for (const pyrt::Param& p : *params) {
                PyObject* ann = PyDict_GetItemWithError(annotations.ptr(), p.key);
                if (!ann && PyErr_Occurred()) pyrt::throw_pending();
                slots.push_back({p.key, ann ? ann : empty, p.default_ ? p.default_.ptr() : empty,
                                 rule_for(p.name), p.name == "self"});
            }
            return true;
        }
        return false;
    }
};

#if PYRT_SHORTCUTS
pyrt::ShortcutCounter k_plan{"validator.plan"};
#endif

// Room for the usual short parameter lists without the heap.
template <typename T>
class Scratch {
public:
    explicit Scratch(size_t n) {
        if (n > kInline) {
            if (n > static_cast<size_t>(PTRDIFF_MAX) / sizeof(T)) throw std::bad_alloc();
            heap_.reset(new T[n]());
            data_ = heap_.get();
        }
        for (size_t i = 0; i < n && i < kInline; ++i) inline_[i] = T();
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T& operator[](size_t i) { return data_[i]; }
    T* data() { return data_; }

private:
    static constexpr size_t kInline = 16;
    T inline_[kInline];
    std::unique_ptr<T[]> heap_;
    T* data_ = inline_;
};

PYRT_PARAMS(ValidateArgs, function);
PYRT_PARAMS(TypeChecker, args, kwargs);

py::object type_checker(pyrt::Frame& f, Plan& plan) {
    py::handle function = f.capture(0);
    py::handle args = f[TypeChecker::args];
    // The binder made this dict for this call alone: it is the call's own copy of the keywords.
    py::handle kwargs = f[TypeChecker::kwargs];
    py::handle empty = inspect_empty();

    // The parameters as they stand when the call starts, held for the call: a rule may run code that
    // changes the annotations.
    std::vector<Slot> inspected;
    std::vector<py::object> inspected_held;
#if PYRT_SHORTCUTS
    const std::vector<Slot>* planned = plan.slots(function);
    if (planned)
        k_plan.fired();
    else
        k_plan.declined();
#else
    (void)plan;
    const std::vector<Slot>* planned = nullptr;
#endif
    if (!planned) {
        py::object parameters = f.global(PYRT_NAME("inspect"))
                                    .attr(PYRT_NAME("signature"))(function)
                                    .attr(PYRT_NAME("parameters"));
        for (py::handle p : parameters.attr(PYRT_NAME("values"))()) {
            py::object name = p.attr(PYRT_NAME("name")), annotation = p.attr(PYRT_NAME("annotation")),
                       default_ = p.attr(PYRT_NAME("default"));
            std::string_view view = text(name);
            inspected.push_back(
                {name.ptr(), annotation.ptr(), default_.ptr(), rule_for(view), view == "self"});
            inspected_held.push_back(std::move(name));
            inspected_held.push_back(std::move(annotation));
            inspected_held.push_back(std::move(default_));
        }
        planned = &inspected;
    }
    const size_t count = planned->size();
    Scratch<Slot> slots(count);
    // Two per slot for the snapshot, one per slot for a converted value.
    Scratch<py::object> held(3 * count);
    for (size_t i = 0; i < count; ++i) {
        slots[i] = (*planned)[i];
        held[2 * i] = py::reinterpret_borrow<py::object>(slots[i].annotation);
        held[2 * i + 1] = py::reinterpret_borrow<py::object>(slots[i].default_);
    }

    // Names not given by keyword take the positional values in order; a "self" among them stands for the
    // instance, the first value, and is paired with nothing.
    Scratch<bool> by_keyword(count);
    const bool any_keyword = PyDict_GET_SIZE(kwargs.ptr()) != 0;
    bool has_self = false;
    for (size_t i = 0; i < count; ++i) {
        by_keyword[i] = any_keyword && has_key(kwargs, slots[i].name);
        if (!by_keyword[i] && slots[i].self) has_self = true;
    }
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args.ptr());
    Scratch<PyObject*> positional(count);
    Py_ssize_t next = has_self ? 1 : 0;
    for (size_t i = 0; i < count && next < nargs; ++i) {
        if (by_keyword[i] || (has_self && slots[i].self)) continue;
        positional[i] = PyTuple_GET_ITEM(args.ptr(), next++);
    }

    // The positional values passed on (held by the args tuple), with converted values in place.
    pyrt::ArgBuffer argv(static_cast<size_t>(nargs));
    for (Py_ssize_t i = 0; i < nargs; ++i) argv[i] = PyTuple_GET_ITEM(args.ptr(), i);

    for (size_t i = 0; i < count; ++i) {
        const Slot& s = slots[i];
        py::object arg;
        if (positional[i])
            arg = py::reinterpret_borrow<py::object>(positional[i]);
        else if (by_keyword[i])
            arg = py::reinterpret_borrow<py::object>(PyDict_GetItem(kwargs.ptr(), s.name));
        else
            arg = py::reinterpret_borrow<py::object>(s.default_);
        if (arg.is_none() || arg.is(empty)) continue;

        py::handle annotation = s.annotation;
        if (!annotation.is(empty)) {
            py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(arg.ptr()));
            int ok = PyObject_IsSubclass(type.ptr(), annotation.ptr());
            if (ok < 0) pyrt::throw_pending();
            if (!ok)
                pyrt::raise(PyExc_TypeError, "Type of " + std::string(text(s.name)) + " is " +
                                                 py::str(type).cast<std::string>() + " and not " +
                                                 py::str(annotation).cast<std::string>());
        }
        if (s.rule == Rule::None) continue;

        py::object converted = apply_rule(f, function, s.rule, arg);
        if (!converted) continue;
        // Back where the caller put it: the positional slot at the parameter's place in the full
        // signature, else a keyword (added when the value was the default).
        if (positional[i]) {
            if (i >= static_cast<size_t>(nargs))
                pyrt::raise(PyExc_IndexError, "list assignment index out of range");
            argv[i] = converted.ptr();
            held[2 * count + i] = std::move(converted);
        } else if (PyDict_SetItem(kwargs.ptr(), s.name, converted.ptr()) < 0) {
            pyrt::throw_pending();
        }
    }

    if (!PyDict_GET_SIZE(kwargs.ptr())) {
        pyrt::CallArgs c;
        c.argv = argv.data();
        c.nargs = nargs;
        return pyrt::call(function, c);
    }
    std::vector<py::handle> handles(argv.data(), argv.data() + nargs);
    return pyrt::call_vd(function, handles, kwargs);
}

py::object _validate_args(pyrt::Frame& f) {
    py::handle function = f[ValidateArgs::function];
    // The plan is this checker's alone and holds no reference (see Plan).
    auto plan = std::make_shared<Plan>();
    pyrt::FunctionSpec spec =
        pyrt::spec("type_checker", {pyrt::VarArgs(TypeChecker::args), pyrt::VarKw(TypeChecker::kwargs)},
                   [plan](pyrt::Frame& frame) { return type_checker(frame, *plan); });
    return make_wrapper(f, function, std::move(spec), {function});
}

}  // namespace

void exec(pyrt::Module& m) {
    m.from_import("functools", {"wraps"});
    m.import_("inspect");
    m.import_("re");
    m.import_as("pandas", "pd");
    m.star_import("_common.const", 2);

    m.def(pyrt::spec("_validate_args", {pyrt::P(ValidateArgs::function)}, _validate_args));
}

}  // namespace vemto::_utils::validate_utils
