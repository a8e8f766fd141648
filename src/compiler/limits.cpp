#include "compiler/limits.h"

#include <cstdlib>
#include <string>

namespace limits {

uint64_t stateBytes() {
    static const uint64_t bytes = [] {
        const char *text = std::getenv("KALMUR_STATE_LIMIT");
        char *end = nullptr;
        const unsigned long long value = text == nullptr ? 0 : std::strtoull(text, &end, 10);
        return value > 0 && end != nullptr && *end == '\0' ? uint64_t(value) : uint64_t(16) << 20;
    }();
    return bytes;
}

void checkStateCells(uint64_t cells, base::position_t position) {
    // Saturated: a product of array sizes may pass 2^64 / 4.
    const uint64_t bytes = cells > (UINT64_MAX >> 2) ? UINT64_MAX : cells * 4;
    if (bytes > stateBytes()) {
        throw CompileError("the state would need " + std::to_string(bytes) + " bytes; the limit is " +
                               std::to_string(stateBytes()),
                           position);
    }
}

void checkExpansion(uint64_t copies, base::position_t position) {
    if (copies > MAX_EXPANSION) {
        throw CompileError("the expansion would make " + std::to_string(copies) + " copies; the limit is " +
                               std::to_string(MAX_EXPANSION),
                           position);
    }
}

} // namespace limits
