#pragma once

// The byte form in which the processes of a distributed search send each other states. Both writing
// and reading take time linear in the size: integers are variable-length (7 bits a byte, signed ones
// zig-zag mapped so that small negative values stay short), and a zone travels as its closed matrix,
// so the receiver gets a closed zone without closing it, and no minimal constraint graph is computed
// for a state before its owner knows whether it is new. A difference bound that equals the sum of
// the two clocks' own bounds takes one bit; any other bound takes one byte when it is infinity or its
// constant lies within -31..31. Between processes of one machine a zone travels as its raw matrix
// instead: copying it costs less than encoding and decoding it, and the bytes never leave memory.

#include "dbm/zone.h"

#include <cstdint>
#include <vector>

/// How a zone travels: COMPACT as described above, RAW as its matrix's cells in this machine's byte
/// order (only between processes of one machine, which run the same program).
enum class ZoneForm : uint8_t { COMPACT, RAW };

/// Appends to a batch of bytes.
class WireWriter {
public:
    explicit WireWriter(std::vector<uint8_t> &bytes) : bytes(bytes) {}
    void putUnsigned(uint64_t value) {
        if (value < 0x80) {
            bytes.push_back(static_cast<uint8_t>(value));
        } else {
            putLong(value);
        }
    }
    void putSigned(int64_t value) {
        putUnsigned((static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
    }
    /// A closed, non-empty matrix of dimension dim (at least 1).
    void putZone(const raw_t *matrix, uint32_t dim, ZoneForm form = ZoneForm::COMPACT);

private:
    void putLong(uint64_t value);

    std::vector<uint8_t> &bytes;
};

/// Reads what a WireWriter wrote, in the same order. Reading past the end throws Bug: batches come
/// from processes of the same program, so a short one is a fault of the sender, not of the model.
class WireReader {
public:
    WireReader(const uint8_t *begin, const uint8_t *end) : cursor(begin), end(end) {}
    bool atEnd() const { return cursor == end; }
    /// Bytes not read yet.
    size_t left() const { return static_cast<size_t>(end - cursor); }
    uint64_t getUnsigned() {
        if (cursor != end && *cursor < 0x80) {
            return *cursor++;
        }
        return getLong();
    }
    int64_t getSigned() {
        const uint64_t value = getUnsigned();
        return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
    }
    /// The zone that putZone wrote in the same form, in a new unshared body.
    dbm::dbm_t getZone(ZoneForm form = ZoneForm::COMPACT);

private:
    uint64_t getLong();

    const uint8_t *cursor;
    const uint8_t *end;
};
