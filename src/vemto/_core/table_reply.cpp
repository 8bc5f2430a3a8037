// Table replies parsed in C++: the body and its inner JSON text become the
// frame's columns directly, numeric columns as NumPy arrays, calendar dates
// made once per distinct text. Shapes whose plain-road result is not
// reproduced exactly here are left to the plain road.
#include "vemto/_core/table_reply.h"

#include <cstdlib>
#include <cstring>

#if PYRT_SHORTCUTS && defined(VEMTO_HAVE_SIMDJSON)

#include <datetime.h>
#include <simdjson.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pyrt/errors.h"

namespace vemto::_core::execute {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

struct Fallback {};  // this reply takes the plain road

// Deeper nesting is left to the plain road: the interpreter's decoder refuses
// nesting near its recursion limit (1000 by default, less the caller's own
// depth), and real tables are flat.
constexpr size_t kMaxDepth = 64;

// The shared parsers keep their buffers for bodies up to this size between
// replies (a fresh parser spends its time in page faults on small replies);
// the buffers of a larger body are given back once its reply is done, so a
// big frame's memory returns with the frame.
constexpr size_t kKeptCapacity = size_t(4) << 20;

// A large buffer in 2 MB pages where the kernel offers them: a fresh buffer for a large body then costs a
// few hundred page faults instead of tens of thousands. Only whole pages inside the buffer are advised.
void huge_pages(const void* p, size_t n) {
#ifdef MADV_HUGEPAGE
    const uintptr_t page = 4096, begin = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (begin + page - 1) & ~(page - 1), last = (begin + n) & ~(page - 1);
    if (p && last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p, (void)n;
#endif
}

struct Parsers {
    simdjson::dom::parser outer, inner;
    Parsers() {
        if (outer.allocate(simdjson::SIMDJSON_PADDING, kMaxDepth) ||
            inner.allocate(simdjson::SIMDJSON_PADDING, kMaxDepth))
            throw Fallback{};
    }
    bool small() const { return outer.capacity() <= kKeptCapacity && inner.capacity() <= kKeptCapacity; }

    // Buffers for a document of `len` bytes made before the parse would make them, so that large ones
    // are advised before anything touches them.
    static void reserve(simdjson::dom::parser& p, size_t len) {
        if (p.capacity() >= len && p.doc.capacity() >= len) return;
        if (p.doc.allocate(len) || p.allocate(len, kMaxDepth)) throw Fallback{};
        if (len <= kKeptCapacity) return;
        huge_pages(p.doc.tape.get(), len * sizeof(uint64_t));  // one word per structural, at most
        huge_pages(p.doc.string_buf.get(), len);               // the strings' text, at most
        huge_pages(p.implementation->structural_indexes.get(), len * sizeof(uint32_t));
    }
};

// Vectors the size of a large table, in 2 MB pages as the parsers' buffers are.
template <class T>
struct BigAllocator {
    using value_type = T;
    BigAllocator() = default;
    template <class U>
    BigAllocator(const BigAllocator<U>&) {}
    T* allocate(size_t n) {
        T* p = std::allocator<T>().allocate(n);
        if (n * sizeof(T) > kKeptCapacity) huge_pages(p, n * sizeof(T));
        return p;
    }
    void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
    template <class U>
    bool operator==(const BigAllocator<U>&) const {
        return true;
    }
    template <class U>
    bool operator!=(const BigAllocator<U>&) const {
        return false;
    }
};
template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

// The shared pair, or a pair of its own for a reply handled while the shared
// one is in use (another thread, while this one waits on Python).
class ParserLease {
public:
    ParserLease() {
        if (!busy_) {
            if (!pool()) pool().reset(new Parsers);
            p_ = pool().get();
            busy_ = shared_ = true;
        } else {
            own_.reset(new Parsers);
            p_ = own_.get();
        }
    }
    ~ParserLease() {
        if (!shared_) return;
        if (!p_->small()) pool().reset();
        busy_ = false;
    }
    ParserLease(const ParserLease&) = delete;
    ParserLease& operator=(const ParserLease&) = delete;
    Parsers& operator*() { return *p_; }

private:
    static std::unique_ptr<Parsers>& pool() {
        static auto* shared =
            new std::unique_ptr<Parsers>;  // never destroyed, so never torn down after the interpreter
        return *shared;
    }
    static inline bool busy_ = false;  // guarded by the interpreter lock
    bool shared_ = false;
    std::unique_ptr<Parsers> own_;
    Parsers* p_ = nullptr;
};

// Takes ownership of a new reference from the C API. Null means that a Python error is pending,
// which is rethrown as a C++ exception.
py::object take(PyObject* o) {
    if (!o) pyrt::throw_pending();
    return py::reinterpret_steal<py::object>(o);
}

// The value json.loads would make of `e`.
py::object to_python(element e) {
    switch (e.type()) {
        case element_type::INT64:
            return take(PyLong_FromLongLong(int64_t(e)));
        case element_type::UINT64:
            return take(PyLong_FromUnsignedLongLong(uint64_t(e)));
        case element_type::DOUBLE:
            return take(PyFloat_FromDouble(double(e)));
        case element_type::BOOL:
            return py::bool_(bool(e));
        case element_type::NULL_VALUE:
            return py::none();
        case element_type::STRING: {
            std::string_view s(e);
            return take(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "strict"));
        }
        case element_type::ARRAY: {
            py::list out;
            for (element item : simdjson::dom::array(e)) out.append(to_python(item));
            return std::move(out);
        }
        case element_type::OBJECT: {
            py::dict out;  // later duplicates replace the value, the key keeps its place
            for (auto field : simdjson::dom::object(e)) {
                py::object key = take(PyUnicode_DecodeUTF8(
                    field.key.data(), static_cast<Py_ssize_t>(field.key.size()), "strict"));
                out[key] = to_python(field.value);
            }
            return std::move(out);
        }
    }
    throw Fallback{};
}

py::object str_of(std::string_view s) {
    return take(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "strict"));
}

// "YYYY-MM-DD" inside the range pandas can hold, as year, month, day.
bool iso_date(std::string_view s, int& y, int& m, int& d) {
    // The length test comes first, so the fixed positions read below are in bounds.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    y = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
    m = (s[5] - '0') * 10 + (s[6] - '0');
    d = (s[8] - '0') * 10 + (s[9] - '0');
    // Only years that nanosecond timestamps cover in full are accepted; their range starts during
    // 1677 and ends during 2262. Dates in those two partial years return false and are left to
    // pandas.
    if (y < 1678 || y > 2261 || m < 1 || m > 12 || d < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // 2024-02-29 passes, as 28 + 1 = 29. 1900-02-29 fails: 1900 is divisible by 100 but not by
    // 400, so February keeps 28 days. The outputs are meaningful only when the result is true.
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Equal texts; a column's texts are short, and a call to memcmp costs more than comparing them here.
bool same_text(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return false;
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The Python object of each distinct text of a column, made once. Columns repeat few texts many times:
// the previous text is tried first, then a flat table keyed by a cheap hash.
class TextCache {
public:
    // Borrowed; alive as long as the cache.
    template <class Make>
    PyObject* get(std::string_view s, Make&& make) {
        if (last_ && same_text(s, last_text_)) return last_;
        if ((size_ + 1) * 2 > slots_.size()) grow();
        const size_t h = hash(s), mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& e = slots_[i];
            if (!e.value) {
                e.value = make(s);
                e.text = s;
                e.hash = h;
                ++size_;
                return remember(e);
            }
            if (e.hash == h && same_text(e.text, s)) return remember(e);
        }
    }

private:
    struct Slot {
        std::string_view text;
        size_t hash = 0;
        py::object value;
    };
    static size_t hash(std::string_view s) {  // FNV-1a
        uint64_t h = 1469598103934665603ull;
        for (unsigned char ch : s) h = (h ^ ch) * 1099511628211ull;
        return static_cast<size_t>(h ^ (h >> 32));
    }
    PyObject* remember(const Slot& e) {
        last_text_ = e.text;
        return last_ = e.value.ptr();
    }
    void grow() {
        std::vector<Slot> old(std::max<size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (Slot& e : old) {
            if (!e.value) continue;
            size_t i = e.hash & mask;
            while (slots_[i].value) i = (i + 1) & mask;
            slots_[i] = std::move(e);
        }
    }
    std::vector<Slot> slots_;
    size_t size_ = 0;
    PyObject* last_ = nullptr;
    std::string_view last_text_;
};

// A column's cells in row order: a list column's straight from the parsed list, a dict column's placed
// under the table's row labels (a label the column lacks leaves a missing cell).
struct Column {
    std::string_view name;
    element list;              // the list form
    BigVector<element> cells;  // the dict form, with
    BigVector<char> present;   // whether each row has a cell
    bool date_ready = false;   // cells are all ISO dates

    // Calls f(row, present, cell) for every row; f returns false to stop. Returns whether no call stopped.
    template <class F>
    bool each(F&& f) const {
        if (cells.empty()) {
            size_t r = 0;
            for (element e : simdjson::dom::array(list))
                if (!f(r++, true, e)) return false;
            return true;
        }
        for (size_t r = 0; r < cells.size(); ++r)
            if (!f(r, present[r] != 0, cells[r])) return false;
        return true;
    }
};

class Builder {
public:
    explicit Builder(py::module_ np) : np_(std::move(np)) {}

    // The column array as the plain road's inference would leave it.
    py::object build(const Column& c, size_t nrows) {
        bool has_int = false, has_double = false, has_bool = false, has_null = false, has_missing = false,
             has_other = false;
        c.each([&](size_t, bool present, element e) {
            if (!present) {
                has_missing = true;
                return true;
            }
            switch (e.type()) {
                case element_type::INT64:
                    has_int = true;
                    break;
                case element_type::DOUBLE:
                    has_double = true;
                    break;
                case element_type::BOOL:
                    has_bool = true;
                    break;
                case element_type::NULL_VALUE:
                    has_null = true;
                    break;
                default:
                    has_other = true;
                    break;
            }
            return true;
        });
        if (!has_other && !has_bool && (has_int || has_double)) {
            if (has_int && !has_double && !has_null && !has_missing)
                return numeric<int64_t>(c, nrows, "int64");
            return numeric<double>(c, nrows, "float64");
        }
        if (has_bool && !has_int && !has_double && !has_null && !has_missing && !has_other)
            return numeric<bool>(c, nrows, "bool");
        return generic(c, nrows);
    }

    py::object dates(const Column& c, size_t nrows) {
        py::object out = np_.attr("empty")(nrows, py::arg("dtype") = "object");
        PyObject** slots = object_slots(out);
        TextCache made;
        auto date = [](std::string_view s) {
            int y, m, d;
            iso_date(s, y, m, d);
            return take(PyDate_FromDate(y, m, d));
        };
        c.each([&](size_t r, bool, element e) {
            PyObject* v = made.get(std::string_view(e), date);
            Py_INCREF(v);
            Py_XSETREF(slots[r], v);
            return true;
        });
        return out;
    }

private:
    static PyObject** object_slots(py::handle array) {
        // Asks for a writable buffer. The pointer outlives the buffer_info because the array owns
        // the memory, so the caller must keep the array alive while it uses the slots.
        py::buffer_info info = py::reinterpret_borrow<py::buffer>(array).request(true);
        return static_cast<PyObject**>(info.ptr);
    }

    template <class T>
    py::object numeric(const Column& c, size_t nrows, const char* dtype) {
        py::object out = np_.attr("empty")(nrows, py::arg("dtype") = dtype);
        py::buffer_info info = py::reinterpret_borrow<py::buffer>(out).request(true);
        T* data = static_cast<T*>(info.ptr);
        c.each([&](size_t r, bool present, element e) {
            if (!present || e.type() == element_type::NULL_VALUE) {
                data[r] = static_cast<T>(NAN);
            } else if constexpr (std::is_same_v<T, bool>) {
                data[r] = bool(e);
            } else if (e.type() == element_type::INT64) {
                data[r] = static_cast<T>(int64_t(e));
            } else {
                data[r] = static_cast<T>(double(e));
            }
            return true;
        });
        return out;
    }

    // An object array of the cells' Python values (NaN for a missing cell),
    // then the same object inference the plain road applies.
    py::object generic(const Column& c, size_t nrows) {
        py::object out = np_.attr("empty")(nrows, py::arg("dtype") = "object");
        PyObject** slots = object_slots(out);
        py::object nan = np_.attr("nan");
        TextCache strings;
        bool all_strings = true;
        c.each([&](size_t r, bool present, element e) {
            all_strings = all_strings && present && e.type() == element_type::STRING;
            py::object v;
            if (!present) {
                v = nan;
            } else if (e.type() == element_type::STRING) {
                v = py::reinterpret_borrow<py::object>(strings.get(std::string_view(e), str_of));
            } else {
                v = to_python(e);
            }
            Py_XSETREF(slots[r], v.release().ptr());
            return true;
        });
        if (all_strings) return out;  // the inference leaves a column of texts as it is
        if (!convert_objects_)
            convert_objects_ = py::module_::import("pandas._libs.lib").attr("maybe_convert_objects");
        return convert_objects_(out);
    }

    py::module_ np_;
    py::object convert_objects_;
};

bool utf8_encoding(py::handle encoding) {
    // The body is parsed as UTF-8 bytes. A missing encoding is accepted, while any other named
    // one, such as ISO-8859-1, goes to the plain road.
    if (encoding.is_none()) return true;
    if (!PyUnicode_Check(encoding.ptr())) return false;
    std::string e = py::str(encoding).cast<std::string>();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char ch) { return std::tolower(ch); });
    // Only these two spellings count, after lower-casing: "UTF-8" matches, "utf_8" does not and
    // takes the plain road.
    return e == "utf-8" || e == "utf8";
}

bool is_table(std::string_view dtype) {
    return dtype.find("Series") != std::string_view::npos ||
           dtype.find("DataFrame") != std::string_view::npos;
}

// --- envelope ---------------------------------------------------------------------------------------------

// What a table reply's envelope says: the table's JSON text and the date
// columns asked for.
struct Envelope {
    std::string_view data;  // inside the outer parser's string buffer
    bool padded = false;    // readable padding follows `data`, so it parses in place
    bool convert = false;   // "datecolumns" given and not null
    std::vector<std::string_view> datecolumns;
};

// The body bytes of `res` as res.json() would decode them, when they are UTF-8 without a BOM.
std::string_view body_bytes(py::handle res, py::object& keep) {
    static py::handle response =
        py::object(py::module_::import("requests.models").attr("Response")).release();
    if (!py::type::of(res).is(response)) throw Fallback{};
    if (!utf8_encoding(py::getattr(res, "encoding", py::none()))) throw Fallback{};
    keep = res.attr("content");
    if (!PyBytes_Check(keep.ptr())) throw Fallback{};
    char* raw;
    Py_ssize_t raw_len;
    if (PyBytes_AsStringAndSize(keep.ptr(), &raw, &raw_len) < 0) pyrt::throw_pending();
    std::string_view bytes(raw, static_cast<size_t>(raw_len));
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") throw Fallback{};
    return bytes;
}

Envelope read_envelope(simdjson::dom::parser& outer, std::string_view bytes) {
    Parsers::reserve(outer, bytes.size());
    // The parser reads up to SIMDJSON_PADDING bytes past the end; where those lie on the page of the
    // bytes' own terminator they are readable, and the body need not be copied.
    const uintptr_t end = reinterpret_cast<uintptr_t>(bytes.data() + bytes.size());
    const bool padded = (end & 4095) + simdjson::SIMDJSON_PADDING <= 4096;
    element body;
    if (outer.parse(bytes.data(), bytes.size(), !padded).get(body)) throw Fallback{};
    if (body.type() != element_type::OBJECT) throw Fallback{};
    element dtype, data, metadata;
    bool have_dtype = false, have_data = false, have_metadata = false;
    for (auto field : simdjson::dom::object(body)) {  // a repeated member: the last one counts
        if (field.key == "dtype") {
            dtype = field.value;
            have_dtype = true;
        } else if (field.key == "data") {
            data = field.value;
            have_data = true;
        } else if (field.key == "metadata") {
            metadata = field.value;
            have_metadata = true;
        }
    }
    if (!have_dtype || dtype.type() != element_type::STRING || !is_table(std::string_view(dtype)))
        throw Fallback{};
    if (!have_data || data.type() != element_type::STRING) throw Fallback{};
    if (!have_metadata || metadata.type() != element_type::OBJECT) throw Fallback{};

    Envelope env;
    env.data = std::string_view(data);
    // The string buffer is sized as the document allocates it; anything in it past `data` is readable.
    const char* buf = reinterpret_cast<const char*>(outer.doc.string_buf.get());
    size_t buf_size = (5 * outer.doc.capacity() / 3 + simdjson::SIMDJSON_PADDING + 63) / 64 * 64;
    env.padded = env.data.data() >= buf &&
                 env.data.data() + env.data.size() + simdjson::SIMDJSON_PADDING <= buf + buf_size;
    for (auto field : simdjson::dom::object(metadata)) {
        if (field.key != "datecolumns") continue;
        env.datecolumns.clear();
        env.convert = false;
        if (field.value.type() == element_type::NULL_VALUE) continue;
        if (field.value.type() != element_type::ARRAY) throw Fallback{};
        env.convert = true;
        for (element name : simdjson::dom::array(field.value)) {
            if (name.type() != element_type::STRING) throw Fallback{};
            env.datecolumns.push_back(std::string_view(name));
        }
    }
    return env;
}

// --- columns ----------------------------------------------------------------------------------------------

struct Table {
    std::vector<Column> columns;
    std::unordered_map<std::string_view, size_t> column_at;
    std::vector<std::string_view> labels;  // the row labels of the dict form
    bool dict_form = false;
    size_t nrows = 0;
};

// Row labels in first-appearance order, as DataFrame.from_dict unites them; a single column's come out
// sorted. Columns of one table usually repeat the same labels in the same order, so the label at the same
// place is tried before the hash.
void read_dict_rows(Table& t, const std::vector<element>& values) {
    std::unordered_map<std::string_view, size_t> row_of;
    std::vector<BigVector<size_t>> rows_of(values.size());
    for (size_t ci = 0; ci < values.size(); ++ci) {
        simdjson::dom::object obj(values[ci]);
        rows_of[ci].reserve(obj.size());
        size_t k = 0;
        for (auto field : obj) {
            size_t row;
            if (k < t.labels.size() && t.labels[k] == field.key) {
                row = k;
            } else {
                auto it = row_of.find(field.key);
                if (it == row_of.end()) {
                    it = row_of.emplace(field.key, t.labels.size()).first;
                    t.labels.push_back(field.key);
                }
                row = it->second;
            }
            rows_of[ci].push_back(row);
            ++k;
        }
    }
    const size_t nrows = t.nrows = t.labels.size();
    if (nrows == 0) throw Fallback{};
    std::vector<size_t> position(nrows);
    for (size_t i = 0; i < nrows; ++i) position[i] = i;
    if (values.size() == 1) {
        std::vector<size_t> order(position);
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return t.labels[a] < t.labels[b]; });
        std::vector<std::string_view> sorted_labels(nrows);
        for (size_t i = 0; i < nrows; ++i) {
            position[order[i]] = i;
            sorted_labels[i] = t.labels[order[i]];
        }
        t.labels.swap(sorted_labels);
    }
    for (size_t ci = 0; ci < values.size(); ++ci) {
        Column& c = t.columns[ci];
        c.cells.resize(nrows);
        c.present.assign(nrows, 0);
        size_t k = 0;
        for (auto field : simdjson::dom::object(values[ci])) {
            size_t r = position[rows_of[ci][k++]];
            c.cells[r] = field.value;  // a repeated label takes the later value
            c.present[r] = 1;
        }
    }
}

// The parser's count saturates; past it the list is counted.
size_t length(simdjson::dom::array list) {
    size_t n = list.size();
    if (n < simdjson::internal::JSON_COUNT_MASK) return n;
    n = 0;
    for (auto it = list.begin(); it != list.end(); ++it) ++n;
    return n;
}

void read_list_rows(Table& t, const std::vector<element>& values) {
    const size_t nrows = t.nrows = length(simdjson::dom::array(values[0]));
    if (nrows == 0) throw Fallback{};
    for (size_t ci = 0; ci < values.size(); ++ci) {
        if (length(simdjson::dom::array(values[ci])) != nrows) throw Fallback{};
        t.columns[ci].list = values[ci];
    }
}

// The decoded table's columns in first-appearance order; a repeated name keeps its place and takes the
// later value, as a decoded dict does. Only all-lists and all-dicts tables are read here.
Table read_columns(element table) {
    if (table.type() != element_type::OBJECT) throw Fallback{};
    Table t;
    std::vector<element> values;
    for (auto field : simdjson::dom::object(table)) {
        auto it = t.column_at.find(field.key);
        if (it != t.column_at.end()) {
            values[it->second] = field.value;
        } else {
            t.column_at.emplace(field.key, values.size());
            t.columns.emplace_back().name = field.key;
            values.push_back(field.value);
        }
    }
    if (values.empty()) throw Fallback{};
    t.dict_form = values[0].type() == element_type::OBJECT;
    for (element v : values)
        if (v.type() != (t.dict_form ? element_type::OBJECT : element_type::ARRAY)) throw Fallback{};
    if (t.dict_form)
        read_dict_rows(t, values);
    else
        read_list_rows(t, values);
    return t;
}

// --- dates ------------------------------------------------------------------------------------------------

// The date conversions in the plain road's order: every listed column, then "period" when the frame has
// it. A listed column the table lacks fails on the plain road, so it is left to that road. Columns of ISO
// dates are marked to be made here (converting them again gives the same dates); the others are returned,
// one entry per conversion, for pandas to convert on the finished frame.
std::vector<size_t> plan_dates(Table& t, const Envelope& env) {
    std::vector<size_t> by_pandas;
    if (!env.convert) return by_pandas;
    auto step = [&](size_t ci) {
        Column& c = t.columns[ci];
        if (c.date_ready) return;
        int y, m, d;
        std::string_view last;  // sorted columns repeat a date many times in a row
        if (c.each([&](size_t, bool present, element e) {
                if (!present || e.type() != element_type::STRING) return false;
                std::string_view s(e);
                if (!last.empty() && same_text(s, last)) return true;
                last = s;
                return iso_date(s, y, m, d);
            }))
            c.date_ready = true;
        else
            by_pandas.push_back(ci);
    };
    for (std::string_view name : env.datecolumns) {
        auto it = t.column_at.find(name);
        if (it == t.column_at.end()) throw Fallback{};
        step(it->second);
    }
    auto period = t.column_at.find("period");
    if (period != t.column_at.end()) step(period->second);
    return by_pandas;
}

// --- assembly ---------------------------------------------------------------------------------------------

py::object assemble(const Table& t, const std::vector<size_t>& by_pandas) {
    py::module_ np = py::module_::import("numpy");
    py::module_ pd = py::module_::import("pandas");
    Builder builder(np);
    py::dict arrays;
    for (const Column& c : t.columns)
        arrays[str_of(c.name)] = c.date_ready ? builder.dates(c, t.nrows) : builder.build(c, t.nrows);
    py::object frame;
    if (t.dict_form) {
        py::list index;
        for (auto label : t.labels) index.append(str_of(label));
        frame = pd.attr("DataFrame")(arrays, py::arg("index") = pd.attr("Index")(index));
    } else {
        frame = pd.attr("DataFrame")(arrays);
    }
    for (size_t ci : by_pandas) to_dates(pd, frame, str_of(t.columns[ci].name));
    return frame;
}

// Near the interpreter's recursion limit the plain road fails in its decoder or in pandas, at a depth
// this road cannot match; there the plain road runs.
constexpr int kMinHeadroom = static_cast<int>(4 * kMaxDepth);

bool recursion_headroom() {
    PyThreadState* ts = PyThreadState_Get();
#if PY_VERSION_HEX >= 0x030B0000
    return ts->recursion_remaining >= kMinHeadroom;
#else
    return Py_GetRecursionLimit() - ts->recursion_depth >= kMinHeadroom;
#endif
}

py::object build_frame(py::handle res) {
    if (!recursion_headroom()) throw Fallback{};
    py::object content;
    std::string_view bytes = body_bytes(res, content);
    ParserLease lease;
    Envelope env = read_envelope((*lease).outer, bytes);
    element table;
    Parsers::reserve((*lease).inner, env.data.size());
    if ((*lease).inner.parse(env.data.data(), env.data.size(), !env.padded).get(table)) throw Fallback{};
    Table t = read_columns(table);
    std::vector<size_t> by_pandas = plan_dates(t, env);
    return assemble(t, by_pandas);
}

}  // namespace

py::object table_reply_shortcut(py::handle res) {
    static pyrt::ShortcutCounter counter{"reply.table"};
    if (!PyDateTimeAPI) {
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI) pyrt::throw_pending();
    }
    try {
        py::object frame = build_frame(res);
        counter.fired();
        return frame;
    } catch (Fallback&) {
    } catch (simdjson::simdjson_error&) {
    }
    counter.declined();
    return py::object();
}

}  // namespace vemto::_core::execute

#elif PYRT_SHORTCUTS

namespace vemto::_core::execute {
py::object table_reply_shortcut(py::handle) {
    return py::object();
}
}  // namespace vemto::_core::execute

#endif

namespace vemto::_core::execute {

bool plain_replies_asked() {
    const char* v = std::getenv("VEMTO_PLAIN_REPLIES");
    return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace vemto::_core::execute
