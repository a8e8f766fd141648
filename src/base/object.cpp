#include "base/object.h"

namespace base {

void Object::destroy() {
    delete this;
}

} // namespace base
