// The one piece of the cache abstraction that is not inline: giving a type a version tag.
#include "pyrt/memo.h"

namespace pyrt {

bool MemoKey::give_tag(PyTypeObject* t) {
    // The type's method cache gives a tag to a type that is looked up.
    static PyObject* any = PyUnicode_InternFromString("__class__");
    (void)_PyType_Lookup(t, any);
    return valid_tag(t);
}

}  // namespace pyrt
