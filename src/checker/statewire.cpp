#include "checker/statewire.h"

#include "base/exceptions.h"

#include <cstring>

namespace {

/// The most bytes a bound's code takes (33 bits).
constexpr size_t MAX_CODE_BYTES = 5;

/// A bound's code: 0 for infinity, else its zig-zag value plus one (the 33 bits need 64).
uint64_t boundCode(raw_t bound) {
    const auto value = static_cast<uint32_t>(bound);
    const uint64_t code = static_cast<uint64_t>((value << 1) ^ static_cast<uint32_t>(bound >> 31)) + 1;
    return bound == RAW_INFINITY ? 0 : code;
}

raw_t boundOf(uint64_t code) {
    const auto value = static_cast<uint32_t>(code - 1);
    const auto bound = static_cast<raw_t>((value >> 1) ^ (0U - (value & 1)));
    return code == 0 ? RAW_INFINITY : bound;
}

uint8_t *writeVarint(uint8_t *out, uint64_t value) {
    while (value >= 0x80) {
        *out++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<uint8_t>(value);
    return out;
}

uint8_t *writeBound(uint8_t *out, raw_t bound) {
    const uint64_t code = boundCode(bound);
    if (code < 0x80) {
        *out++ = static_cast<uint8_t>(code);
        return out;
    }
    return writeVarint(out, code);
}

[[noreturn]] void shortBatch() {
    throw Bug("A state batch ends inside a state");
}

/// A variable-length integer of at most maxBytes bytes; tooLong names what a longer one would be.
uint64_t readVarint(const uint8_t *&in, const uint8_t *end, unsigned maxBytes, const char *tooLong) {
    uint64_t value = 0;
    for (unsigned shift = 0; shift < 7 * maxBytes; shift += 7) {
        if (in == end) {
            shortBatch();
        }
        const uint8_t byte = *in++;
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (byte < 0x80) {
            return value;
        }
    }
    throw Bug(tooLong);
}

[[gnu::noinline]] raw_t readLongBound(const uint8_t *&in, const uint8_t *end) {
    return boundOf(readVarint(in, end, MAX_CODE_BYTES, "A state batch holds a bound of more than 33 bits"));
}

/// Reads a bound; a local cursor, since the bytes read might alias a member for all the compiler knows.
raw_t readBound(const uint8_t *&in, const uint8_t *end) {
    if (in != end && *in < 0x80) {
        return boundOf(*in++);
    }
    return readLongBound(in, end);
}

/// The bound on xi - xj through the reference clock from xi <= upper and -xj <= lower, unsaturated: the
/// writer marks a difference only when it equals this, so the reader gets the same value back.
int64_t pathThroughReference(raw_t upper, raw_t lower) {
    const int64_t sum = int64_t(upper) + lower - ((upper | lower) & 1);
    return upper == RAW_INFINITY || lower == RAW_INFINITY ? RAW_INFINITY : sum;
}

/// Bytes of the bit set that marks the differences implied by the single clocks' bounds.
size_t impliedMaskBytes(size_t dim) {
    return ((dim - 1) * (dim - 2) + 7) / 8;
}

} // namespace

void WireWriter::putLong(uint64_t value) {
    uint8_t code[10];
    bytes.insert(bytes.end(), code, writeVarint(code, value));
}

// The zone: the lower bounds (row 0), the upper bounds (column 0), a bit set over the differences
// xi - xj in row order telling those that equal the path through the reference clock (most do, and
// they take a bit instead of a bound), and the other differences' bounds.
void WireWriter::putZone(const raw_t *matrix, uint32_t dim, ZoneForm form) {
    putUnsigned(dim);
    if (form == ZoneForm::RAW) {
        const size_t at = bytes.size();
        const size_t size = sizeof(raw_t) * dim * dim;
        bytes.resize(at + size);
        std::memcpy(bytes.data() + at, matrix, size);
        return;
    }
    const size_t maskBytes = dim < 2 ? 0 : impliedMaskBytes(dim);
    // Room for the longest codes first, so that the loops write without a test per byte.
    const size_t at = bytes.size();
    bytes.resize(at + MAX_CODE_BYTES * dim * (dim - 1) + maskBytes);
    uint8_t *out = bytes.data() + at;
    for (uint32_t j = 1; j < dim; ++j) {
        out = writeBound(out, matrix[j]);
    }
    for (uint32_t i = 1; i < dim; ++i) {
        out = writeBound(out, matrix[i * dim]);
    }
    uint8_t *mask = out;
    out += maskBytes;
    unsigned bits = 0;
    unsigned count = 0;
    const auto writeDifferences = [&](const raw_t *row, uint32_t from, uint32_t to) {
        for (uint32_t j = from; j < to; ++j) {
            const bool implied = row[j] == pathThroughReference(row[0], matrix[j]);
            bits |= static_cast<unsigned>(implied) << count;
            if (!implied) {
                out = writeBound(out, row[j]);
            }
            if (++count == 8) {
                *mask++ = static_cast<uint8_t>(bits);
                bits = 0;
                count = 0;
            }
        }
    };
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_t *row = matrix + static_cast<size_t>(i) * dim;
        writeDifferences(row, 1, i);
        writeDifferences(row, i + 1, dim);
    }
    if (count != 0) {
        *mask = static_cast<uint8_t>(bits);
    }
    bytes.resize(static_cast<size_t>(out - bytes.data()));
}

uint64_t WireReader::getLong() {
    return readVarint(cursor, end, 10, "A state batch holds an integer of more than 64 bits");
}

dbm::dbm_t WireReader::getZone(ZoneForm form) {
    const uint64_t dim = getUnsigned();
    if (dim == 0 || dim > dbm::idbm_t::DIM_MASK) {
        throw Bug("A state batch holds a zone of a dimension out of range");
    }
    const size_t rawSize = sizeof(raw_t) * dim * dim;
    if (form == ZoneForm::RAW && static_cast<size_t>(end - cursor) < rawSize) {
        shortBatch();
    }
    dbm::idbm_t *body = dbm::idbm_t::allocate(static_cast<uint32_t>(dim));
    body->info = static_cast<uint32_t>(dim);
    body->refcount = 1;
    dbm::dbm_t zone = dbm::dbm_t::adopt(body);
    raw_t *matrix = body->matrix();
    if (form == ZoneForm::RAW) {
        std::memcpy(matrix, cursor, rawSize);
        cursor += rawSize;
        return zone;
    }
    const uint8_t *in = cursor;
    matrix[0] = RAW_LE_ZERO;
    for (uint64_t j = 1; j < dim; ++j) {
        matrix[j] = readBound(in, end);
    }
    for (uint64_t i = 1; i < dim; ++i) {
        matrix[i * dim] = readBound(in, end);
        matrix[i * dim + i] = RAW_LE_ZERO;
    }
    const size_t maskBytes = dim < 2 ? 0 : impliedMaskBytes(dim);
    if (static_cast<size_t>(end - in) < maskBytes) {
        shortBatch();
    }
    const uint8_t *mask = in;
    in += maskBytes;
    unsigned bits = 0;
    unsigned count = 0;
    const auto readDifferences = [&](raw_t *row, uint64_t from, uint64_t to) {
        for (uint64_t j = from; j < to; ++j) {
            if (count == 0) {
                bits = *mask++;
                count = 8;
            }
            row[j] = (bits & 1) != 0 ? static_cast<raw_t>(pathThroughReference(row[0], matrix[j]))
                                     : readBound(in, end);
            bits >>= 1;
            --count;
        }
    };
    for (uint64_t i = 1; i < dim; ++i) {
        raw_t *row = matrix + i * dim;
        readDifferences(row, 1, i);
        readDifferences(row, i + 1, dim);
    }
    cursor = in;
    return zone;
}
