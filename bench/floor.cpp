// The decode floor of a table reply, for the bench only (never shipped): the
// envelope and then its inner table text parsed with simdjson into plain C++
// columns, every number into one double array and every key and text into one
// string table. No Python object is made; the reply rows are shown as a
// multiple of this work plus the cheapest pandas construction of their frame.
#include <pybind11/pybind11.h>
#include <simdjson.h>
#include <sys/mman.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

class Floor {
public:
    // Parses `body` (the reply's bytes) and returns (numbers, texts) read.
    py::tuple decode(py::bytes body) {
        numbers_.clear();
        text_.clear();
        ends_.clear();
        walk(parse(body));
        return py::make_tuple(numbers_.size(), ends_.size());
    }

    // The parse alone, without the walk into columns.
    void parse_only(py::bytes body) { parse(body); }

private:
    element parse(py::bytes body) {
        char* raw;
        Py_ssize_t len;
        if (PyBytes_AsStringAndSize(body.ptr(), &raw, &len) < 0) throw py::error_already_set();
        reserve(outer_, static_cast<size_t>(len));
        element env = outer_.parse(raw, static_cast<size_t>(len));
        std::string_view data = env["data"].get_string();
        reserve(inner_, data.size());
        return inner_.parse(data.data(), data.size());
    }

    // The parser's buffers for `len` bytes, made before the parse and in 2 MB pages where the kernel
    // offers them, as the fastest a parser's buffers get.
    static void reserve(simdjson::dom::parser& p, size_t len) {
        if (p.capacity() >= len && p.doc.capacity() >= len) return;
        if (p.doc.allocate(len) || p.allocate(len)) throw std::bad_alloc();
        huge_pages(p.doc.tape.get(), len * sizeof(uint64_t));
        huge_pages(p.doc.string_buf.get(), len);
        huge_pages(p.implementation->structural_indexes.get(), len * sizeof(uint32_t));
    }

    static void huge_pages(const void* p, size_t n) {
#ifdef MADV_HUGEPAGE
        const uintptr_t page = 4096, begin = reinterpret_cast<uintptr_t>(p);
        const uintptr_t first = (begin + page - 1) & ~(page - 1), last = (begin + n) & ~(page - 1);
        if (p && last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    }

    void text(std::string_view s) {
        text_.append(s.data(), s.size());
        ends_.push_back(text_.size());
    }

    void walk(element e) {
        switch (e.type()) {
            case element_type::OBJECT:
                for (auto field : simdjson::dom::object(e)) {
                    text(field.key);
                    walk(field.value);
                }
                break;
            case element_type::ARRAY:
                for (element item : simdjson::dom::array(e)) walk(item);
                break;
            case element_type::STRING:
                text(std::string_view(e));
                break;
            case element_type::INT64:
                numbers_.push_back(double(int64_t(e)));
                break;
            case element_type::UINT64:
                numbers_.push_back(double(uint64_t(e)));
                break;
            case element_type::DOUBLE:
                numbers_.push_back(double(e));
                break;
            case element_type::BOOL:
                numbers_.push_back(bool(e) ? 1.0 : 0.0);
                break;
            case element_type::NULL_VALUE:
                numbers_.push_back(NAN);
                break;
        }
    }

    simdjson::dom::parser outer_, inner_;
    std::vector<double> numbers_;
    std::string text_;          // every key and text, one after another
    std::vector<size_t> ends_;  // where each one ends in text_
};

}  // namespace

PYBIND11_MODULE(reply_floor, m) {
    py::class_<Floor>(m, "Floor")
        .def(py::init<>())
        .def("decode", &Floor::decode, "Parses a reply body into C++ columns; returns (numbers, texts).")
        .def("parse_only", &Floor::parse_only, "The parse of decode() without its walk into columns.");
}
