// Table replies parsed in C++: the body and its inner JSON text become the
// frame's columns directly, numeric columns as NumPy arrays, calendar dates
// made once per distinct text. Shapes whose plain-road result is not
// reproduced exactly here are left to the plain road.
#include "vemto/_core/table_reply.h"

#ifdef VEMTO_HAVE_SIMDJSON

#include <datetime.h>
#include <simdjson.h>

#include <algorithm>
#include <memory>
#include <cmath>
#include <cstring>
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

// Parsers keep their buffers between replies (a fresh one per reply spends its time in page faults). A
// reply handled while the shared pair is in use (another thread, while this one waits on Python) gets
// its own pair.
struct Parsers {
    // Two parsers are needed because a parser's next parse invalidates its previous document, and
    // the outer document is still being read while the inner text is parsed.
    simdjson::dom::parser outer, inner;
};

class ParserLease {
public:
    ParserLease() {
        // No Python code runs between this test and the set below, so the interpreter lock cannot
        // change hands and two leases cannot both claim the shared pair.
        if (!busy_) {
            busy_ = true;
            shared_ = true;
            p_ = pool();
        } else {
            own_.reset(new Parsers);
            p_ = own_.get();
        }
    }
    ~ParserLease() {
        if (!shared_) return;
        // Buffers are kept for bodies up to kRetainedCapacity (reusing them is most of the speed on large
        // replies); a larger reply's buffers are given back rather than held for good.
        if (p_->outer.capacity() + p_->inner.capacity() > kRetainedCapacity) {
            // Example: capacities of 90 MB and 80 MB add up to 170 MB, above the limit of about
            // 134 MB, so the pair is replaced by a fresh one before the flag is cleared.
            delete p_;
            pool() = new Parsers;
        }
        busy_ = false;
    }
    Parsers& operator*() { return *p_; }

private:
    static constexpr size_t kRetainedCapacity = size_t(128) << 20;  // bytes of body, both parsers
    // Returns a reference to the pointer itself, which lets the destructor swap in a new pair for
    // later leases.
    static Parsers*& pool() {
        static Parsers* shared = new Parsers;  // kept for the process
        return shared;
    }
    static inline bool busy_ = false;  // guarded by the interpreter lock
    // Set only in the lease that claimed the shared pair. A lease with its own pair must leave
    // `busy_` alone, or it would release a pair another lease is still using.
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
        case element_type::INT64: return take(PyLong_FromLongLong(int64_t(e)));
        // simdjson reports UINT64 only for integers too large for int64, from 9223372036854775808
        // upwards.
        case element_type::UINT64: return take(PyLong_FromUnsignedLongLong(uint64_t(e)));
        case element_type::DOUBLE: return take(PyFloat_FromDouble(double(e)));
        case element_type::BOOL: return py::bool_(bool(e));
        case element_type::NULL_VALUE: return py::none();
        case element_type::STRING: {
            std::string_view s(e);
            return take(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "strict"));
        }
        case element_type::ARRAY: {
            py::list out;
            // Nested arrays and objects are converted by recursion.
            for (element item : simdjson::dom::array(e)) out.append(to_python(item));
            return std::move(out);
        }
        case element_type::OBJECT: {
            py::dict out;  // later duplicates replace the value, the key keeps its place
            for (auto field : simdjson::dom::object(e)) {
                py::object key = take(PyUnicode_DecodeUTF8(field.key.data(),
                                                           static_cast<Py_ssize_t>(field.key.size()), "strict"));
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

// `cells` and `present` run in parallel, one entry per row. Where `present[r]` is 0 the cell is a
// default element that must not be read, so test `present` first. The name and the cells point
// into parser buffers and are valid only while the lease lives.
struct Column {
    std::string_view name;
    std::vector<element> cells;
    std::vector<char> present;
    bool date_ready = false;  // cells are all ISO dates
    py::object array;
};

// Makes the NumPy array for one column at a time: dates() for columns already checked to hold only
// ISO dates, build() for the others, with the array type chosen from the kinds of cells found.
class Builder {
public:
    Builder(py::module_ np, py::module_ pd) : np_(np), pd_(pd) {}

    // The column array as the plain road's inference would leave it.
    py::object build(const Column& c, size_t nrows) {
        bool has_int = false, has_double = false, has_bool = false, has_null = false, has_missing = false,
             has_other = false;
        for (size_t r = 0; r < nrows; ++r) {
            if (!c.present[r]) {
                has_missing = true;
                continue;
            }
            switch (c.cells[r].type()) {
                case element_type::INT64: has_int = true; break;
                case element_type::DOUBLE: has_double = true; break;
                case element_type::BOOL: has_bool = true; break;
                case element_type::NULL_VALUE: has_null = true; break;
                // Texts, arrays, objects and integers beyond int64 all count as other and send the
                // column to generic().
                default: has_other = true; break;
            }
        }
        // [1, 2] becomes int64, [1, 2.5] becomes float64, and [1, null] becomes float64 holding
        // 1.0 and NaN, because an int64 array has no way to mark a gap.
        if (!has_other && !has_bool && (has_int || has_double)) {
            if (has_int && !has_double && !has_null && !has_missing) return numeric<int64_t>(c, nrows, "int64");
            return numeric<double>(c, nrows, "float64");
        }
        // A bool array cannot hold a gap either, so a single null or missing cell sends the column
        // to generic(). A column of nulls alone ends there too.
        if (has_bool && !has_int && !has_double && !has_null && !has_missing && !has_other)
            return numeric<bool>(c, nrows, "bool");
        return generic(c, nrows);
    }

    // Requires that every cell is present and passed iso_date, which build_frame records in
    // `date_ready`. The result of iso_date is therefore not tested again here.
    py::object dates(const Column& c, size_t nrows) {
        py::object out = np_.attr("empty")(nrows, py::arg("dtype") = "object");
        PyObject** slots = object_slots(out);
        // The map holds borrowed pointers, and `keep` owns one reference to each date until the
        // function returns. The text keys point into the parser's buffer, so no text is copied.
        std::unordered_map<std::string_view, PyObject*> made;
        std::vector<py::object> keep;
        PyObject* last = nullptr;
        std::string_view last_text;
        for (size_t r = 0; r < nrows; ++r) {
            std::string_view s(c.cells[r]);
            // Runs of equal dates skip the hash lookup.
            if (last && s == last_text) {
                Py_INCREF(last);
                // The slot takes over the reference added above, and the macro drops whatever
                // np.empty had put there. A plain assignment would leak the old entry.
                Py_XSETREF(slots[r], last);
                continue;
            }
            auto it = made.find(s);
            PyObject* date;
            if (it != made.end()) {
                date = it->second;
            } else {
                int y, m, d;
                iso_date(s, y, m, d);
                keep.push_back(take(PyDate_FromDate(y, m, d)));
                date = keep.back().ptr();
                made.emplace(s, date);
            }
            last = date;
            last_text = s;
            Py_INCREF(date);
            Py_XSETREF(slots[r], date);
        }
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
        // A new one-dimensional array from np.empty is contiguous, so rows can be indexed
        // directly. T must match `dtype` in size and kind, as the three calls in build() ensure.
        T* data = static_cast<T*>(info.ptr);
        for (size_t r = 0; r < nrows; ++r) {
            if (!c.present[r] || c.cells[r].type() == element_type::NULL_VALUE) {
                // Reached only with T = double, since build() picks int64 and bool only for
                // columns without nulls or gaps. Casting NaN to int64 would be undefined
                // behaviour.
                data[r] = static_cast<T>(NAN);
                continue;
            }
            element e = c.cells[r];
            if constexpr (std::is_same_v<T, bool>) {
                data[r] = bool(e);
            } else if (e.type() == element_type::INT64) {
                data[r] = static_cast<T>(int64_t(e));
            } else {
                data[r] = static_cast<T>(double(e));
            }
        }
        return out;
    }

    // An object array of the cells' Python values (NaN for a missing cell),
    // then the same object inference the plain road applies.
    py::object generic(const Column& c, size_t nrows) {
        py::object out = np_.attr("empty")(nrows, py::arg("dtype") = "object");
        PyObject** slots = object_slots(out);
        py::object nan = np_.attr("nan");
        // Gives equal texts in a column one shared Python string, which saves decoding and memory
        // when values repeat.
        std::unordered_map<std::string_view, py::object> strings;
        py::object last;
        std::string_view last_text;
        bool all_strings = true;
        for (size_t r = 0; r < nrows; ++r) {
            // One null, missing or non-text cell makes this false for good, and the column then
            // goes through the pandas inference.
            all_strings = all_strings && c.present[r] && c.cells[r].type() == element_type::STRING;
            py::object v;
            if (!c.present[r]) {
                v = nan;
            } else if (c.cells[r].type() == element_type::STRING) {
                std::string_view s(c.cells[r]);
                if (last && s == last_text) {  // sorted columns repeat a text many times in a row
                    v = last;
                } else {
                    auto it = strings.find(s);
                    if (it == strings.end()) it = strings.emplace(s, str_of(s)).first;
                    v = last = it->second;
                    last_text = s;
                }
            } else {
                v = to_python(c.cells[r]);
            }
            // release() hands the reference held by `v` to the slot without another increment.
            Py_XSETREF(slots[r], v.release().ptr());
        }
        if (all_strings) return out;  // the inference leaves a column of texts as it is
        // Looked up only when a column needs the inference, then kept in the builder for the
        // reply's remaining columns. This is an internal pandas module, so its name and behaviour
        // can change between pandas releases.
        if (!convert_objects_) convert_objects_ = py::module_::import("pandas._libs.lib").attr("maybe_convert_objects");
        return convert_objects_(out);
    }

    py::module_ np_, pd_;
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
    // Searches the whole text, so a qualified name such as "pandas.core.frame.DataFrame" matches
    // as well.
    return dtype.find("Series") != std::string_view::npos || dtype.find("DataFrame") != std::string_view::npos;
}

// Works in stages: check the response, parse the body, read the metadata, parse the table text
// inside it, place the cells in rows, build the arrays, then assemble the frame. Nothing is handed
// out before the final return, so any stage may throw Fallback and discard its partial work.
py::object build_frame(py::handle res) {
    py::module_ requests_models = py::module_::import("requests.models");
    // The type must be exactly Response, since a subclass may define its own way of reading the
    // body.
    if (!py::type::of(res).is(requests_models.attr("Response"))) throw Fallback{};
    if (!utf8_encoding(py::getattr(res, "encoding", py::none()))) throw Fallback{};
    // This reference keeps the bytes alive while `raw` points into them.
    py::object content = res.attr("content");
    if (!PyBytes_Check(content.ptr())) throw Fallback{};
    char* raw;
    Py_ssize_t raw_len;
    if (PyBytes_AsStringAndSize(content.ptr(), &raw, &raw_len) < 0) pyrt::throw_pending();
    // A body that starts with a UTF-8 byte order mark is left to the plain road, because JSON
    // readers differ on whether they accept one.
    if (raw_len >= 3 && std::memcmp(raw, "\xEF\xBB\xBF", 3) == 0) throw Fallback{};

    // Must live until the function returns: column names, row labels and cells are all views into
    // this pair's buffers.
    ParserLease lease;
    simdjson::dom::parser& outer = (*lease).outer;
    element body;
    // get() returns an error code, nonzero on failure, so malformed JSON leads to the plain road.
    if (outer.parse(raw, static_cast<size_t>(raw_len)).get(body)) throw Fallback{};
    if (body.type() != element_type::OBJECT) throw Fallback{};
    element dtype, data, metadata;
    bool have_dtype = false, have_data = false, have_metadata = false;
    // The loop has no early exit, so a repeated key takes its last value, as json.loads does.
    for (auto field : simdjson::dom::object(body)) {
        if (field.key == "dtype") { dtype = field.value; have_dtype = true; }
        else if (field.key == "data") { data = field.value; have_data = true; }
        else if (field.key == "metadata") { metadata = field.value; have_metadata = true; }
    }
    // The flag is tested before the type because an element that was never assigned must not be
    // read.
    if (!have_dtype || dtype.type() != element_type::STRING || !is_table(std::string_view(dtype))) throw Fallback{};
    if (!have_data || data.type() != element_type::STRING) throw Fallback{};
    if (!have_metadata || metadata.type() != element_type::OBJECT) throw Fallback{};
    bool convert = false;
    std::vector<std::string_view> datecolumns;
    for (auto field : simdjson::dom::object(metadata)) {
        if (field.key != "datecolumns") continue;
        // A repeated "datecolumns" replaces the earlier one, so both results are reset first.
        datecolumns.clear();
        convert = false;
        // With null, as with no "datecolumns" at all, `convert` stays false and even "period" is
        // left unconverted.
        if (field.value.type() == element_type::NULL_VALUE) continue;
        if (field.value.type() != element_type::ARRAY) throw Fallback{};
        // An empty array still turns conversion on, which then applies to "period" alone.
        convert = true;
        for (element name : simdjson::dom::array(field.value)) {
            if (name.type() != element_type::STRING) throw Fallback{};
            datecolumns.push_back(std::string_view(name));
        }
    }

    std::string_view text(data);
    simdjson::dom::parser& inner = (*lease).inner;
    element table;
    // The text lies inside the outer parser's buffer. The `true` lets simdjson copy it to a padded
    // buffer when needed, since the parser may read past the end of its input.
    if (inner.parse(text.data(), text.size(), true).get(table)) throw Fallback{};
    if (table.type() != element_type::OBJECT) throw Fallback{};

    // Columns in first-appearance order; a repeated name keeps its place and
    // takes the later value, as a decoded dict does.
    std::vector<std::pair<std::string_view, element>> raw_columns;
    std::unordered_map<std::string_view, size_t> column_at;
    for (auto field : simdjson::dom::object(table)) {
        auto it = column_at.find(field.key);
        if (it != column_at.end()) {
            raw_columns[it->second].second = field.value;
        } else {
            column_at.emplace(field.key, raw_columns.size());
            raw_columns.emplace_back(field.key, field.value);
        }
    }
    if (raw_columns.empty()) throw Fallback{};
    // The first column settles the form: {"close": {"a": 1}} carries row labels, {"close": [1]}
    // does not. A table that mixes the two falls back.
    const bool dict_form = raw_columns[0].second.type() == element_type::OBJECT;
    for (auto& rc : raw_columns)
        if (rc.second.type() != (dict_form ? element_type::OBJECT : element_type::ARRAY)) throw Fallback{};

    // Uses the same index as `raw_columns`, so the positions in `column_at` are valid for both.
    std::vector<Column> columns(raw_columns.size());
    std::vector<std::string_view> labels;
    size_t nrows = 0;
    if (dict_form) {
        // Row labels in first-appearance order. Columns of one table usually repeat the same labels in
        // the same order, so the label at the same place is tried before the hash.
        std::unordered_map<std::string_view, size_t> row_of;
        // Entry [ci][k] is the row of the k-th field of column ci. Recording it here spares the
        // second pass all label lookups.
        std::vector<std::vector<size_t>> rows_of(raw_columns.size());
        for (size_t ci = 0; ci < raw_columns.size(); ++ci) {
            simdjson::dom::object obj(raw_columns[ci].second);
            rows_of[ci].reserve(obj.size());
            size_t k = 0;
            for (auto field : obj) {
                size_t row;
                // Example: with labels a, b and a next column holding b, c, neither field matches
                // at its own place. The hash finds b at row 1, and c is new and becomes row 2.
                // That column has no field for row 0, which stays missing.
                if (k < labels.size() && labels[k] == field.key) {
                    row = k;
                } else {
                    auto it = row_of.find(field.key);
                    if (it == row_of.end()) {
                        it = row_of.emplace(field.key, labels.size()).first;
                        labels.push_back(field.key);
                    }
                    row = it->second;
                }
                rows_of[ci].push_back(row);
                ++k;
            }
        }
        nrows = labels.size();
        if (nrows == 0) throw Fallback{};
        // Maps a row in first-appearance order to its final row. It is the identity unless the
        // single-column sort below changes it.
        std::vector<size_t> position(nrows);
        for (size_t i = 0; i < nrows; ++i) position[i] = i;
        if (raw_columns.size() == 1) {
            // One column: its labels come out sorted.
            std::vector<size_t> order(nrows);
            for (size_t i = 0; i < nrows; ++i) order[i] = i;
            // Labels compare as text, so "10" comes before "9". They are unique by now, so the
            // unstable sort cannot change the result.
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return labels[a] < labels[b]; });
            std::vector<std::string_view> sorted_labels(nrows);
            for (size_t i = 0; i < nrows; ++i) {
                // Stores the inverse of `order`. For labels "9", "10", "11" the order is 1, 2, 0,
                // so old row 0 moves to row 2, row 1 to row 0 and row 2 to row 1.
                position[order[i]] = i;
                sorted_labels[i] = labels[order[i]];
            }
            labels.swap(sorted_labels);
        }
        for (size_t ci = 0; ci < raw_columns.size(); ++ci) {
            Column& c = columns[ci];
            c.name = raw_columns[ci].first;
            c.cells.resize(nrows);
            // Rows start as missing, and only labels found in this column are marked below.
            c.present.assign(nrows, 0);
            size_t k = 0;
            for (auto field : simdjson::dom::object(raw_columns[ci].second)) {
                // Relies on this loop visiting the fields in the same order as the pass that
                // filled `rows_of`, repeated labels included.
                size_t r = position[rows_of[ci][k++]];
                c.cells[r] = field.value;  // a repeated label takes the later value
                c.present[r] = 1;
            }
        }
    } else {
        nrows = simdjson::dom::array(raw_columns[0].second).size();
        if (nrows == 0) throw Fallback{};
        for (size_t ci = 0; ci < raw_columns.size(); ++ci) {
            Column& c = columns[ci];
            c.name = raw_columns[ci].first;
            c.cells.reserve(nrows);
            for (element item : simdjson::dom::array(raw_columns[ci].second)) c.cells.push_back(item);
            // Columns of unequal length fall back. So does an array of more than 16,777,215 items,
            // because size() saturates there and the counted cells exceed it.
            if (c.cells.size() != nrows) throw Fallback{};
            c.present.assign(nrows, 1);
        }
    }

    // Date columns that are plain ISO dates become calendar dates here; the
    // others are converted by pandas on the finished frame, as on the plain road.
    std::vector<std::string_view> to_convert = datecolumns;
    // "period" comes after the listed names. If it was listed as well, the name is handled twice,
    // and the search in `pandas_dates` below prevents a second conversion.
    if (convert) to_convert.push_back("period");
    std::vector<size_t> pandas_dates;  // in conversion order
    for (std::string_view name : to_convert) {
        auto it = column_at.find(name);
        if (it == column_at.end()) {
            // "period" is optional, but a listed date column that the table lacks is left to the
            // plain road.
            if (name == "period") continue;
            throw Fallback{};
        }
        Column& c = columns[it->second];
        bool all_dates = true;
        // Stops at the first cell that is not a plain ISO date. One null among valid dates is
        // enough to leave the whole column to pandas.
        for (size_t r = 0; r < nrows && all_dates; ++r) {
            int y, m, d;
            all_dates = c.present[r] && c.cells[r].type() == element_type::STRING &&
                        iso_date(std::string_view(c.cells[r]), y, m, d);
        }
        if (all_dates) c.date_ready = true;
        else if (std::find(pandas_dates.begin(), pandas_dates.end(), it->second) == pandas_dates.end())
            pandas_dates.push_back(it->second);
    }

    py::module_ np = py::module_::import("numpy");
    py::module_ pd = py::module_::import("pandas");
    Builder builder(np, pd);
    py::dict arrays;
    // The dict keeps insertion order, so the frame's columns follow the order of first appearance
    // in the table.
    for (Column& c : columns)
        arrays[str_of(c.name)] = c.date_ready ? builder.dates(c, nrows) : builder.build(c, nrows);
    py::object frame;
    if (dict_form) {
        py::list index;
        // Labels stay texts, so "0" is the string and not the number. The list form below passes
        // no index and gets pandas' default numbering from 0.
        for (auto label : labels) index.append(str_of(label));
        frame = pd.attr("DataFrame")(arrays, py::arg("index") = pd.attr("Index")(index));
    } else {
        frame = pd.attr("DataFrame")(arrays);
    }
    for (size_t ci : pandas_dates) {
        py::object name = str_of(columns[ci].name);
        // Goes through timestamps to calendar dates, so the column ends with date objects like
        // those from dates().
        frame[name] = pd.attr("to_datetime")(frame[name]).attr("dt").attr("date");
    }
    return frame;
}

}  // namespace

py::object fast_table_reply(py::handle res) {
    // The pointer belongs to this source file and must be set before PyDate_FromDate is used in
    // Builder::dates. Later calls find it set and skip the import.
    if (!PyDateTimeAPI) {
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI) pyrt::throw_pending();
    }
    try {
        return build_frame(res);
    } catch (Fallback&) {
        return py::object();
    } catch (simdjson::simdjson_error&) {
        // simdjson throws this from conversions and iterations whose error code is not checked,
        // such as reading an element as a string_view. It is treated like Fallback.
        return py::object();
    }
}

}  // namespace vemto::_core::execute

#else

namespace vemto::_core::execute {
// Without simdjson every reply gets the empty object, so callers need no build switch of their
// own.
py::object fast_table_reply(py::handle) { return py::object(); }
}  // namespace vemto::_core::execute

#endif
