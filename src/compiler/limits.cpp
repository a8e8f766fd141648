/*
 * Turns counts of cells, clocks and copies into sizes and throws a CompileError with the source
 * position when one passes its limit. Products saturate at UINT64_MAX, so an overflowing count
 * still compares as too large instead of wrapping round to a small one. The byte limits come from
 * the environment on first use and stay in function-local statics, while the copy limit is a
 * constant. rangeCombinations counts the steps that nextCombination makes over the same ranges, so
 * a caller can check the number before it starts.
 */
#include "compiler/limits.h"

#include <cstdlib>
#include <string>

namespace limits {

namespace {

// A positive number of bytes from the environment, or fallback.
uint64_t bytesFromEnvironment(const char *variable, uint64_t fallback) {
    const char *text = std::getenv(variable);
    char *end = nullptr;
    // end stays null when the variable is unset. Text with a tail, such as "64M", stops the parse
    // at the M, and an empty text or "0" gives 0; each of these yields the fallback.
    const unsigned long long value = text == nullptr ? 0 : std::strtoull(text, &end, 10);
    return value > 0 && end != nullptr && *end == '\0' ? uint64_t(value) : fallback;
}

// Cells of 4 bytes each, saturated: a product of array sizes may pass 2^64 / 4.
uint64_t bytesOfCells(uint64_t cells) {
    return cells > (UINT64_MAX >> 2) ? UINT64_MAX : cells * 4;
}

void checkBytes(const char *what, uint64_t bytes, uint64_t limit, base::position_t position) {
    if (bytes > limit) {
        throw CompileError(std::string("the ") + what + " would need " + std::to_string(bytes) +
                               " bytes; the limit is " + std::to_string(limit),
                           position);
    }
}

} // namespace

uint64_t stateBytes() {
    static const uint64_t bytes = bytesFromEnvironment("KALMUR_STATE_LIMIT", uint64_t(16) << 20);
    return bytes;
}

uint64_t zoneBytes() {
    static const uint64_t bytes = bytesFromEnvironment("KALMUR_ZONE_LIMIT", uint64_t(64) << 20);
    return bytes;
}

void checkStateCells(uint64_t cells, base::position_t position) {
    checkBytes("state", bytesOfCells(cells), stateBytes(), position);
}

void checkZoneClocks(uint64_t clocks, base::position_t position) {
    // Past 2^32 clocks the square itself would overflow; the limit is far below.
    const uint64_t cells = clocks >= (uint64_t(1) << 32) ? UINT64_MAX : clocks * clocks;
    checkBytes("zone", bytesOfCells(cells), zoneBytes(), position);
}

void checkExpansion(uint64_t copies, base::position_t position) {
    if (copies > MAX_EXPANSION) {
        throw CompileError("the expansion would make " + std::to_string(copies) + " copies; the limit is " +
                               std::to_string(MAX_EXPANSION),
                           position);
    }
}

void checkScalarsetSize(uint64_t elements, base::position_t position) {
    if (elements > MAX_EXPANSION) {
        throw CompileError("the scalar set would have " + std::to_string(elements) +
                               " elements; the limit is " + std::to_string(MAX_EXPANSION),
                           position);
    }
}

uint64_t multiplyCopies(uint64_t a, uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

uint64_t rangeCombinations(const std::vector<int32_t> &lower, const std::vector<int32_t> &upper) {
    uint64_t copies = 1;
    for (size_t i = 0; i < lower.size(); ++i) {
        // Computed in 64 bits, because the full int32_t range has 2^32 values, one more than 32
        // bits hold.
        copies = multiplyCopies(copies, uint64_t(int64_t(upper[i]) - lower[i] + 1));
    }
    return copies;
}

bool nextCombination(std::vector<int32_t> &values, const std::vector<int32_t> &lower,
                     const std::vector<int32_t> &upper) {
    // Counts like an odometer: a digit at its upper bound returns to lower and carries into the
    // next. With ranges 0..1 and 0..2, (1,0) steps to (0,1).
    for (size_t digit = 0; digit < values.size(); ++digit) {
        if (values[digit] < upper[digit]) {
            ++values[digit];
            return true;
        }
        values[digit] = lower[digit];
    }
    return false;
}

ExpansionScope::ExpansionScope(uint64_t &copies, uint64_t factor, base::position_t position)
    : copies(copies), saved(copies) {
    const uint64_t product = multiplyCopies(copies, factor);
    // Must come before the assignment: when it throws, the object was never constructed, its
    // destructor does not run, and nothing would restore the caller's counter.
    checkExpansion(product, position);
    copies = product;
}

} // namespace limits
