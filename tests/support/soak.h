#pragma once

// Sizes of the randomized tests. The suite runs each with its fixed seed and a case count that stays
// short under the sanitizers; scripts/soak sets KALMUR_SOAK to run the long versions, and
// KALMUR_SOAK_SEED=n (n > 0) to draw other cases than the fixed seed gives.

#include <cstdint>
#include <cstdlib>
#include <string>

namespace soak {

/// Whether KALMUR_SOAK asks for the long versions (set, and neither empty nor "0").
inline bool enabled() {
    const char *value = std::getenv("KALMUR_SOAK");
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

/// The number of cases: suite in the test suite, full under scripts/soak.
inline int cases(int suite, int full) {
    return enabled() ? full : suite;
}

/// The seed a test starts from: fixed, or a seed mixed from fixed and KALMUR_SOAK_SEED when that is
/// a positive number, so each soak round explores other cases.
inline uint32_t seed(uint32_t fixed) {
    const char *value = std::getenv("KALMUR_SOAK_SEED");
    const unsigned long round = value != nullptr ? std::strtoul(value, nullptr, 10) : 0;
    return round == 0 ? fixed : fixed + static_cast<uint32_t>(round) * 0x9e3779b9u;
}

} // namespace soak
