#pragma once
// Text put into the XML form of generated models.

#include <string>

namespace support {

/// text with the characters that XML gives a meaning to written as entities.
inline std::string xmlEscaped(const std::string &text) {
    std::string out;
    for (const char c : text) {
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    }
    return out;
}

} // namespace support
