#pragma once
// Names made of a prefix and a number, for the texts of generated models.

#include <string>

namespace support {

/// prefix followed by the number in decimal. Built by appending: g++ 12 warns falsely (-Wrestrict) of
/// "x" + std::to_string(n) where it inlines the sum.
inline std::string numbered(const char *prefix, long long number) {
    std::string name = prefix;
    name += std::to_string(number);
    return name;
}

} // namespace support
