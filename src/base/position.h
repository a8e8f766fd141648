#pragma once

#include <cstdint>

namespace base {

/// A span of global character positions over all texts of one model.
struct position_t {
    int32_t start;
    int32_t end;
    position_t() : start(0), end(2147483647) {}
    position_t(int32_t s, int32_t e) : start(s), end(e) {}
};

} // namespace base
