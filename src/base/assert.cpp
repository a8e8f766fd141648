/*
 * Prints the place and text of a failed assertion, then aborts the process.
 */
#include "base/assert.h"

#include <cstdio>
#include <cstdlib>

namespace base {

void assertionFailed(const char *condition, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
    std::abort();
}

} // namespace base
