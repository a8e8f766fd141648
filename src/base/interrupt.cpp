/*
 * Defines the one process-wide interrupt flag, which starts out cleared.
 */
#include "base/interrupt.h"

static_assert(std::atomic<bool>::is_always_lock_free,
              "a signal handler may only store to a lock-free atomic");

std::atomic<bool> interrupt_detail::flag{false};
