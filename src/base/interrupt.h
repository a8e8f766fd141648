#pragma once

// The user's request to abandon the run (Ctrl-C). A signal handler may call requestInterrupt; the
// searches poll interruptRequested after every state and the job loop between jobs. An interrupted
// property gets no verdict.

#include <atomic>

namespace interrupt_detail {
extern std::atomic<bool> flag;
}

/// Async-signal-safe: a single store to a lock-free atomic.
inline void requestInterrupt() {
    interrupt_detail::flag.store(true, std::memory_order_relaxed);
}
/// One relaxed atomic load.
inline bool interruptRequested() {
    return interrupt_detail::flag.load(std::memory_order_relaxed);
}
inline void clearInterrupt() {
    interrupt_detail::flag.store(false, std::memory_order_relaxed);
}
