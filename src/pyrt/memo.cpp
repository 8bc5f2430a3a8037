// The one piece of the cache abstraction that is not inline: giving a type a version tag.
#include "pyrt/memo.h"

#include "pyrt/names.h"

namespace pyrt {

bool MemoKey::give_tag(PyTypeObject* t) {
    // The type's method cache gives a tag to a type that is looked up.
    (void)_PyType_Lookup(t, PYRT_NAME("__class__").s);
    return valid_tag(t);
}

}  // namespace pyrt
