/*
 * Keeps line records sorted by global position, finds the one covering a position by binary
 * search, and prints diagnostics with columns derived from such records.
 */
#include "zeda/position.h"

#include <iostream>
#include <stdexcept>

namespace ZEDA {

void Positions::add(uint32_t position, int32_t offset, int32_t line, const std::string &path) {
    // Equal positions are accepted; find then returns the last record added for that position.
    if (!elements.empty() && position < elements.back().position) {
        throw std::logic_error("Positions must be monotonically increasing");
    }
    elements.emplace_back(position, offset, line, path);
}

const Positions::line_t &Positions::find(uint32_t position) const {
    if (elements.empty()) {
        throw std::logic_error("No positions have been added");
    }
    size_t lo = 0;
    size_t hi = elements.size();
    // The answer stays within lo and hi, hi excluded. For records at 1, 10 and 20, position 15
    // moves lo to 1, then hi to 2, and gives the record at 10.
    while (lo + 1 < hi) {
        size_t mid = (lo + hi) / 2;
        if (position >= elements[mid].position) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return elements[lo];
}

void Positions::dump() const {
    for (const line_t &e : elements) {
        std::cout << e.position << ' ' << static_cast<uint32_t>(e.offset) << ' '
                  << static_cast<uint32_t>(e.line) << ' ' << e.path << std::endl;
    }
}

// Columns count from 0: a span starting at 57 on a line that begins at 50 prints column 7.
std::ostream &operator<<(std::ostream &out, const error_t &error) {
    // Signed 64-bit arithmetic: a span that begins before its line record gives a negative column rather
    // than a wrapped 32-bit count.
    int64_t startColumn =
        static_cast<int64_t>(error.position.start) - static_cast<int64_t>(error.start.position);
    int64_t endColumn = static_cast<int64_t>(error.position.end) - static_cast<int64_t>(error.end.position);
    out << error.message;
    if (!error.start.path.empty()) {
        out << " in " << error.start.path;
    }
    out << " at line " << error.start.line << " column " << startColumn << " to line " << error.end.line
        << " column " << endColumn;
    return out;
}

} // namespace ZEDA
