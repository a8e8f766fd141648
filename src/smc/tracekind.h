#pragma once

#include <cstdint>

/// Whether a trace is kept: none, any (-t0), or one optimal by the criterion (-t1, -t2). The values
/// are those of the command line's digits and of the option summary's tables. The statistical
/// checkers keep the first satisfying run for SOME and the shortest or fastest for OPTIMAL.
enum class TraceKind : int32_t {
    NONE = 0,
    SOME = 1,
    OPTIMAL = 2,
};
