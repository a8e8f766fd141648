#pragma once
// Bit-state hashing: a table of 2^n bits and the index of a symbolic state's zone in it, shared by
// the bit-state passed/waiting list and the bit-state passed list.

#include "dbm/zone.h"
#include "storage/css.h"

#include <cstddef>
#include <cstdint>

namespace storage {

/// Seed of a state's zone hashes: its integer variables hashed with the key's locations hash (the
/// global location indexes hashed with seed 0) as seed. Metas take no part, so states that differ
/// only in metas share their bits.
uint32_t bitStateSeed(const CSS::Key &key);

/// Index of one zone of a state with the given seed in a table of 2^bits bits (5 <= bits <= 32):
/// the zone matrix hashed with the seed (for an empty zone the low word of its tag), top bits kept.
uint32_t bitStateIndex(uint32_t seed, const dbm::dbm_t &zone, uint32_t bits);

/// 2^bits bits in 32-bit words, allocated zeroed on demand. Not copyable.
class BitTable {
public:
    BitTable() : bits(27), words(nullptr) {}
    BitTable(const BitTable &) = delete;
    BitTable &operator=(const BitTable &) = delete;
    ~BitTable() { free(); }

    uint32_t getBits() const { return bits; }
    /// A value other than the current size frees the table (allocate makes the new one); values of
    /// at most 4 give 5 bits (one word), more than 32 is the caller's bug.
    void setBits(int32_t value);
    /// Allocates the zeroed table unless there is one.
    void allocate();
    bool isAllocated() const { return words != nullptr; }
    /// Clears every bit of an allocated table.
    void zero();
    void free();
    size_t getWordCount() const { return size_t{1} << (bits - 5); }

    bool test(uint32_t index) const { return (words[index >> 5] & (uint32_t{1} << (index & 31))) != 0; }
    void set(uint32_t index) { words[index >> 5] |= uint32_t{1} << (index & 31); }

private:
    uint32_t bits;
    uint32_t *words;
};

} // namespace storage
