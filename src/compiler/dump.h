#pragma once

// The process-wide buffers of the compiled-model dump, written while compiling when the compile-only
// switch is on and printed after the pass.

#include <cstdint>
#include <sstream>
#include <vector>

struct DumpBuffers {
    std::ostringstream expressions;
    std::ostringstream edges;
    std::ostringstream locations;
    std::vector<int32_t> initialLocations; ///< variable index of each process's initial location

    static DumpBuffers &get();
    void clear();
};
