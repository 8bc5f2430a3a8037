// Memo: the one cache abstraction for answers that depend on types and dicts. An entry keeps the
// identities and version tags of what its answer was read from (a MemoKey) and holds while every one of
// them is unchanged: a type's tag moves when it or any base changes, a dict's with every change, and
// neither number is ever given to another object. Caches are used under the interpreter lock; an answer
// worked out while Python code ran (which may release the lock and let another thread change what it
// depends on) is stored only if its key, read again after the work, is the key read before it.
//
// Every cache of the runtime, one row each; a cache of a module built on the runtime is described at the
// head of the file that holds it, in a table of the same columns. A table starts at its header row (the
// line beginning "cache" and ending "the test that shows the invalidation"); a row begins where its
// first cell does not start with a space, and its last cell names the tests, wherever they are in the
// suite, that fail when the invalidation is missing. tests/test_cache_tables.py reads every table and
// checks that the suite has each test named. The key cell starts with the cache's typed key, the one
// place its layout is written.
//
// clang-format off
// cache                    | key                                          | references it borrows                            | what invalidates it                                  | the test that shows the invalidation
// -------------------------+----------------------------------------------+--------------------------------------------------+------------------------------------------------------+--------------------------------------
// Name: global lookup      | GlobalKey: the module's globals dict + its   | the value, from that dict                        | any change to the globals dict                       | test_a_global_is_read_again_after_the_module_changes
//                          | version                                      |                                                  |                                                      |
// Name: module attribute   | ModuleAttrKey: a plain module's dict + its   | the value, from that dict                        | any change to the module's dict                      | test_a_module_attribute_is_read_again_after_the_module_changes
//                          | version                                      |                                                  |                                                      |
// Function __signature__   | SignatureKey: the Function's __annotations__ | none: holds the Signature (strong, GC-visited,   | assigning __annotations__ (also cleared by the       | test_the_signature_follows_changes_to_the_annotations,
//                          | dict + its version (the parameter list never | released when replaced or with the Function)     | setter); any in-place edit of the dict; assigning    | test_assigned_defaults_count_from_the_next_call_and_in_the_signature
//                          | changes); its defaults' assignment stamp and |                                                  | __defaults__/__kwdefaults__ or editing the latter    |
//                          | __kwdefaults__ dict + version                |                                                  |                                                      |
// Function __code__        | none: made once from the parameter list and  | none: holds the code object (strong, GC-visited) | never: what it is made from never changes            | test_a_wrapper_reports_its_own_parameters_when_inspect_does_not_follow_wrapped
//                          | the code name, which never change            |                                                  |                                                      |
// super() method lookup    | SuperKey: type(self) + its tag, the defining | the descriptor, from a dict of type(self)'s MRO  | any change to type(self) or a base (its tag)         | test_super_finds_the_method_again_after_a_base_changes
//                          | class, the name, whether forwarders are      | (the defining class is in that MRO)              |                                                      |
//                          | skipped                                      |                                                  |                                                      |
// keyword initialiser      | InitializerKey: the instance's type + its    | the initialiser, from a dict of the type's MRO   | any change to the type or a base (its tag)           | test_construction_runs_the_initialiser_found_after_a_change
//                          | tag                                          |                                                  |                                                      |
// class attribute          | ClassAttrKey: the class + tag, its metaclass | the value, from a dict of the class's MRO        | any change to the class, its metaclass or the        | test_class_attributes_are_read_again_once_the_class_or_its_metaclass_changed,
//                          | + tag, the name; kept with the value: the    |                                                  | value's type (a __get__ given to it), or a base      | test_a_class_attribute_whose_type_becomes_a_descriptor_is_read_again
//                          | value's type + tag                           |                                                  |                                                      |
// isinstance with an ABC   | AbcNoKey: the ABC, the instance's type and   | none                                             | a registration (the token), a change to any class of | test_isinstance_with_an_abc_follows_its_registry
//  (negative answers only; | ABCMeta + their tags, the cache token; kept  |                                                  | the tree (its tag) or to which subclasses it has     | (registry cleared, caches cleared, own __subclasscheck__,
//  a yes is never kept)    | with the answer: every class of the ABC's    |                                                  | (its subclasses dict's version); not kept for ABCs   | hook given to a subclass later)
//                          | subclass tree: its tag, metaclass + tag,     |                                                  | with a check or hook of their own, nor while an ABC  | test_a_class_registered_with_real_that_changes_its_answer_is_asked_again
//                          | subclasses dict + version                    |                                                  | of the tree has a registered class whose metaclass   |
//                          |                                              |                                                  | is not type                                          |
// ABC facts (own checks?,  | AbcTypesKey: the ABC, the instance's type    | none                                             | a change to any of the three (their tags)            | test_isinstance_with_an_abc_follows_its_registry
//  a real subclass?)       | and ABCMeta + their tags                     |                                                  |                                                      | (own __subclasscheck__)
// ABC trees too big to     | AbcTreeKey: the ABC + its tag                | none                                             | a change to the ABC or a base (its tag); while it    | test_an_abc_whose_subclass_tree_is_too_big_to_keep_is_asked_every_time
//  keep (not walked again) |                                              |                                                  | holds, no answer about the ABC is kept               |
// clang-format on
//
// Objects held for the process (the standard library's functions and classes the shortcuts compare
// against, interned names) are no cache: they never change their answer.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The key and table operations run on every cached lookup: inlined into their callers across files.
#define PYRT_MEMO_INLINE inline __attribute__((always_inline))

namespace pyrt {

// Whether a type's version tag is one a cache may key on (0 is none).
PYRT_MEMO_INLINE bool has_valid_tag(PyTypeObject* t) {
    return PyType_HasFeature(t, Py_TPFLAGS_VALID_VERSION_TAG) && t->tp_version_tag != 0;
}

// Gives a type a version tag (false when it cannot have one).
bool give_tag(PyTypeObject* t);

// Whether a type has a version tag a cache may key on, given it one if it had none yet.
PYRT_MEMO_INLINE bool tagged(PyTypeObject* t) {
    if (__builtin_expect(!has_valid_tag(t), 0) && !give_tag(t)) return false;
    return true;
}

// What a cached answer was read from: identities and version tags, as machine words. Built only by a
// cache's own typed key: a class derived from MemoKey with no data of its own, whose one builder `read`
// writes the cache's layout (named in the tables). A key compiles to the words it writes, and a Memo
// takes no other cache's key.
class MemoKey {
public:
    static constexpr size_t kMaxWords = 8;

protected:
    // The identity of an object the answer is about (alive while the entry is: see the table).
    PYRT_MEMO_INLINE void id(const void* p) { identity(reinterpret_cast<uintptr_t>(p)); }
    PYRT_MEMO_INLINE void flag(bool b) { identity(b ? 1 : 0); }
    // A type and its version tag, giving it one if it has none yet. False when the type cannot have
    // one: then nothing about it may be cached.
    PYRT_MEMO_INLINE bool type(PyTypeObject* t) {
        if (!tagged(t)) return false;
        identity(reinterpret_cast<uintptr_t>(t));
        return word_ok(t->tp_version_tag);
    }
    // A dict and its version tag; false where the interpreter keeps none (3.12 on).
    PYRT_MEMO_INLINE bool dict(PyObject* d) {
#if PY_VERSION_HEX < 0x030C0000
        if (!d || !PyDict_Check(d)) return false;
        identity(reinterpret_cast<uintptr_t>(d));
        word(static_cast<uintptr_t>(reinterpret_cast<PyDictObject*>(d)->ma_version_tag));
        return true;
#else
        (void)d;
        return false;
#endif
    }
    // What a declared Function's defaults (__defaults__, __kwdefaults__) are read from, so that an
    // answer they give follows their assignment and in-place edits. False for other callables and where
    // that cannot be told.
    bool function_defaults(PyObject* function);

public:
    PYRT_MEMO_INLINE bool operator==(const MemoKey& o) const {
        // A table never stores a key that is not usable, so one found equal to a stored key is usable.
        if (n_ != o.n_ || n_ > kMaxWords) return false;
        for (unsigned i = 0; i < n_; ++i)
            if (w_[i] != o.w_[i]) return false;
        return true;
    }
    PYRT_MEMO_INLINE bool operator!=(const MemoKey& o) const {
        return !(*this == o);
    }
    // A key of no words, or of more than it holds, keys nothing.
    PYRT_MEMO_INLINE bool usable() const {
        return n_ != 0 && n_ <= kMaxWords;
    }
    // Only picks a slot (the whole key is compared): made of the identities alone, as the key is built,
    // so an answer whose tags moved takes the slot of the one it replaces.
    PYRT_MEMO_INLINE size_t hash() const {
        return static_cast<size_t>(h_ ^ (h_ >> 4) ^ (h_ >> 23));
    }

private:
    uintptr_t w_[kMaxWords];
    unsigned n_ = 0;
    uint64_t h_ = 0;
    PYRT_MEMO_INLINE MemoKey& identity(uintptr_t v) {
        h_ = ((h_ << 7) | (h_ >> 57)) ^ v;
        return word(v);
    }
    PYRT_MEMO_INLINE MemoKey& word(uintptr_t v) {
        if (n_ < kMaxWords) w_[n_] = v;
        ++n_;
        return *this;
    }
    PYRT_MEMO_INLINE bool word_ok(uintptr_t v) {
        word(v);
        return true;
    }
};

// A fixed-size table of answers keyed by one cache's typed key `Key`, one answer per slot (a newer answer
// takes the slot of an older one). `Value` is a plain value: a borrowed pointer the table above says is
// alive while its key holds, flags.
template <class Key, class Value, size_t N>
class Memo {
    static_assert(std::is_base_of<MemoKey, Key>::value && sizeof(Key) == sizeof(MemoKey),
                  "a cache's key is a MemoKey built by its own builder, with no data of its own");

public:
    // The answer kept for `key`, or null. The pointer is into the table: it stays valid until the next
    // put into the same Memo (any put may take its slot) or until the Memo itself goes. Python code can
    // reach a put of the same cache, so the answer is read, or copied out, before any Python code runs.
    PYRT_MEMO_INLINE const Value* find(const Key& key) const {
        const Entry& e = entries_[slot(key)];
        return e.used && e.key == key ? &e.value : nullptr;
    }
    void put(const Key& key, const Value& value) {
        if (!key.usable()) return;
        Entry& e = entries_[slot(key)];
        e.key = key;
        e.value = value;
        e.used = true;
    }
    // Stores an answer worked out while Python code may have run: only when `now`, the key read
    // again after the work, is the one read before it.
    void put_checked(const Key& before, const Key& now, const Value& value) {
        if (before == now) put(now, value);
    }

private:
    struct Entry {
        Key key;
        Value value{};
        bool used = false;
    };
    Entry entries_[N];
    PYRT_MEMO_INLINE static size_t slot(const MemoKey& key) { return N == 1 ? 0 : key.hash() % N; }
};

}  // namespace pyrt
