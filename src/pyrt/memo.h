// Memo: the one cache abstraction for answers that depend on types and dicts. An entry keeps the
// identities and version tags of what its answer was read from (a MemoKey) and holds while every one of
// them is unchanged: a type's tag moves when it or any base changes, a dict's with every change, and
// neither number is ever given to another object. Caches are used under the interpreter lock; an answer
// worked out while Python code ran (which may release the lock and let another thread change what it
// depends on) is stored only if its key, read again after the work, is the key read before it.
//
// Every cache of the runtime and of the modules built on it:
//
// clang-format off
// cache                    | key                                          | references it borrows                            | what invalidates it                                  | the test that shows the invalidation
// -------------------------+----------------------------------------------+--------------------------------------------------+------------------------------------------------------+--------------------------------------
// Name: global lookup      | the module's globals dict + its version      | the value, from that dict                        | any change to the globals dict                       | pyrt/test_frame: test_a_global_is_read_again_after_the_module_changes
// Name: module attribute   | a plain module's dict + its version          | the value, from that dict                        | any change to the module's dict                      | pyrt/test_lookup: test_a_module_attribute_is_read_again_after_the_module_changes
// Function __signature__   | the Function's __annotations__ dict + its    | none: holds the Signature (strong, GC-visited,   | assigning __annotations__ (also cleared by the       | pyrt/test_function: test_the_signature_follows_changes_to_the_annotations
//                          | version (the parameter list never changes);  | released when replaced or with the Function)     | setter); any in-place edit of the dict; assigning    | test_function_defaults: test_assigned_defaults_count_from_the_next_call_and_in_the_signature
//                          | its defaults' assignment stamp and           |                                                  | __defaults__/__kwdefaults__ or editing the latter    |
//                          | __kwdefaults__ dict + version                |                                                  |                                                      |
// Function __code__        | none: made once from the parameter list and  | none: holds the code object (strong, GC-visited) | never: what it is made from never changes            | pyrt/test_function: test_a_wrapper_reports_its_own_parameters_when_inspect_does_not_follow_wrapped
//                          | the code name, which never change            |                                                  |                                                      |
// super() method lookup    | type(self) + its tag, the defining class,    | the descriptor, from a dict of type(self)'s MRO  | any change to type(self) or a base (its tag)         | pyrt/test_frame: test_super_finds_the_method_again_after_a_base_changes
//                          | the name, whether forwarders are skipped     | (the defining class is in that MRO)              |                                                      |
// keyword initialiser      | the instance's type + its tag                | the initialiser, from a dict of the type's MRO   | any change to the type or a base (its tag)           | pyrt/test_construct: test_construction_runs_the_initialiser_found_after_a_change
// class attribute          | the class + tag, its metaclass + tag, the    | the value, from a dict of the class's MRO        | any change to the class, its metaclass or the        | pyrt/test_lookup: test_class_attributes_are_read_again_once_the_class_or_its_metaclass_changed
//                          | name, the value's type + tag                 |                                                  | value's type (a __get__ given to it), or a base      | (the give_the_value_a_get case)
// isinstance with an ABC   | the ABC, the instance's type and ABCMeta     | none                                             | a registration (the token), a change to any class of | pyrt/test_lookup: test_isinstance_with_an_abc_follows_its_registry
// (negative answers only;  | + their tags, the cache token, and every     |                                                  | the tree (its tag) or to which subclasses it has     | (registry cleared, caches cleared, own __subclasscheck__,
//  a yes is never kept)    | class of the ABC's subclass tree: its tag,   |                                                  | (its subclasses dict's version); not kept for ABCs   | hook given to a subclass later)
//                          | metaclass + tag, subclasses dict + version   |                                                  | with a check or hook of their own, nor while an ABC  | test_shortcut_guards: test_a_class_registered_with_real_that_changes_its_answer_is_asked_again
//                          |                                              |                                                  | of the tree has a registered class whose metaclass   |
//                          |                                              |                                                  | is not type                                          |
// ABC facts (own checks?, | the ABC, the instance's type and ABCMeta     | none                                             | a change to any of the three (their tags)            | pyrt/test_lookup: test_isinstance_with_an_abc_follows_its_registry
//  a real subclass?) and  | + their tags; the ABC + its tag for a tree   |                                                  |                                                      | (own __subclasscheck__)
//  trees too big to keep  | too big to keep                              |                                                  |                                                      |
// value leaf query         | the value-leaf class + its tag, the value    | its kind and name, from a dict of the class's MRO| any change to the value-leaf class or a base         | test_node_operations: test_a_value_leaf_initialiser_replaced_after_values_were_made_runs_for_the_next_value
//                          | leaf's own initialiser                       |                                                  | (a new __init__ on it, _VemtoComponent or the        | (and test_a_value_leaf_whose_class_makes_the_leaf_matter_is_made)
//                          |                                              |                                                  | abstract node)                                       |
// validator call plan      | every link's __dict__ + its version, the     | annotations and defaults, from those dicts and   | a change to any link's __dict__ (__wrapped__,        | test_validator: test_a_signature_given_later_to_a_function_with_attributes_counts_from_the_next_call,
// (one per checker)        | innermost Function's __annotations__ + its   | from the innermost Function's __defaults__ and   | __signature__) or to the innermost annotations or    | test_a_chain_of_package_functions_honours_changed_wrapped_and_signature,
//                          | version and its defaults (as above), each    | __kwdefaults__                                   | defaults; a plan read across a change is not used    | test_changed_annotations_of_a_package_function_count_from_the_next_call,
//                          | read before any code can run (chains of up   |                                                  |                                                      | test_annotations_changed_while_the_plan_reads_them_are_read_again,
//                          | to four links)                               |                                                  |                                                      | test_function_defaults: test_a_package_functions_defaults_reach_the_validator_and_inspect
// clang-format on
//
// Objects held for the process (the standard library's functions and classes the shortcuts compare
// against, interned names) are no cache: they never change their answer.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

// The key and table operations run on every cached lookup: inlined into their callers across files.
#define PYRT_MEMO_INLINE inline __attribute__((always_inline))

namespace pyrt {

// Whether a type's version tag is one a cache may key on (0 is none).
PYRT_MEMO_INLINE bool has_valid_tag(PyTypeObject* t) {
    return PyType_HasFeature(t, Py_TPFLAGS_VALID_VERSION_TAG) && t->tp_version_tag != 0;
}

// What a cached answer was read from: identities and version tags, as machine words.
class MemoKey {
public:
    static constexpr size_t kMaxWords = 8;

    // The identity of an object the answer is about (alive while the entry is: see the table).
    PYRT_MEMO_INLINE MemoKey& id(const void* p) { return identity(reinterpret_cast<uintptr_t>(p)); }
    PYRT_MEMO_INLINE MemoKey& flag(bool b) { return identity(b ? 1 : 0); }
    // A type and its version tag, giving it one if it has none yet. False when the type cannot have
    // one: then nothing about it may be cached.
    PYRT_MEMO_INLINE bool type(PyTypeObject* t) {
        if (__builtin_expect(!valid_tag(t), 0) && !give_tag(t)) return false;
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
    PYRT_MEMO_INLINE static bool valid_tag(PyTypeObject* t) {
        return has_valid_tag(t);
    }
    static bool give_tag(PyTypeObject* t);
};

// A fixed-size table of answers, one per slot (a newer answer takes the slot of an older one). `Value`
// is a plain value: a borrowed pointer the table above says is alive while its key holds, flags.
template <class Value, size_t N>
class Memo {
public:
    PYRT_MEMO_INLINE const Value* find(const MemoKey& key) const {
        const Entry& e = entries_[slot(key)];
        return e.used && e.key == key ? &e.value : nullptr;
    }
    void put(const MemoKey& key, const Value& value) {
        if (!key.usable()) return;
        Entry& e = entries_[slot(key)];
        e.key = key;
        e.value = value;
        e.used = true;
    }
    // Stores an answer worked out while Python code may have run: only when `now`, the key read
    // again after the work, is the one read before it.
    void put_checked(const MemoKey& before, const MemoKey& now, const Value& value) {
        if (before == now) put(now, value);
    }

private:
    struct Entry {
        MemoKey key;
        Value value{};
        bool used = false;
    };
    Entry entries_[N];
    PYRT_MEMO_INLINE static size_t slot(const MemoKey& key) { return N == 1 ? 0 : key.hash() % N; }
};

}  // namespace pyrt
