#pragma once
// KALMUR_ASSERT(cond) checks a guarantee that a header puts on its callers. The test build (no
// NDEBUG) stops with the condition and its place on the first breach; Release builds compile the
// check out and do not evaluate cond, so it must have no effect the program relies on.

#ifdef NDEBUG
#define KALMUR_ASSERT(cond) static_cast<void>(0)
#else
#define KALMUR_ASSERT(cond) ((cond) ? static_cast<void>(0) : base::assertionFailed(#cond, __FILE__, __LINE__))
#endif

namespace base {

/// Prints "FILE:LINE: assertion failed: CONDITION" to standard error and aborts.
[[noreturn]] void assertionFailed(const char *condition, const char *file, int line);

} // namespace base
