// Interned names.
#include "pyrt/names.h"

#include "pyrt/errors.h"

namespace pyrt {

Name::Name(const char* text) : s(PyUnicode_InternFromString(text)) {
    if (!s) throw_pending();
}

}  // namespace pyrt
