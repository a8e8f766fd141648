#pragma once

#include "base/position.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace ZEDA {

// The record lives in base so that the exceptions can carry it.
using position_t = base::position_t;

/// Maps global positions back to the text, line and offset they belong to. The readers register a record
/// at the start of every text and after every line end, with positions that never decrease.
class Positions {
public:
    struct line_t {
        uint32_t position; ///< global position at which the line begins
        int32_t offset;    ///< offset of that point within its own text
        int32_t line;      ///< line number of that point
        std::string path;  ///< file name or document path; may be empty
        line_t(uint32_t position, int32_t offset, int32_t line, std::string path)
            : position(position), offset(offset), line(line), path(std::move(path)) {}
    };

    /// Appends a record. Throws std::logic_error "Positions must be monotonically increasing" when the
    /// position is below the last record's; the table is then unchanged.
    void add(uint32_t position, int32_t offset, int32_t line, const std::string &path);

    /// The last record whose position is not above the given one (the first record for positions before
    /// it). Throws std::logic_error "No positions have been added" on an empty table. The reference stays
    /// valid only until the next `add`.
    const line_t &find(uint32_t position) const;

    /// Writes every record to standard output, one per line. Diagnostic aid.
    void dump() const;

    size_t size() const { return elements.size(); }

private:
    std::vector<line_t> elements;
};

/// One diagnostic with copies of the line records of both ends of its span, so it stays valid however
/// the position table grows.
struct error_t {
    Positions::line_t start;
    Positions::line_t end;
    position_t position;
    std::string message;
    error_t(Positions::line_t start, Positions::line_t end, position_t position, std::string message)
        : start(std::move(start)), end(std::move(end)), position(position), message(std::move(message)) {}
};

/// Writes the message, " in " and the start path when it has one, then the lines and columns of both ends
/// of the span (columns relative to the start of their lines).
std::ostream &operator<<(std::ostream &out, const error_t &error);

} // namespace ZEDA
