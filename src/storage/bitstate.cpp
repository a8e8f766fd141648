/*
 * Turns a state's integers and then each of its zones into a bit index, and manages the table
 * those indexes address. A caller computes the seed once per state and passes it to bitStateIndex
 * for each zone, with the bits of the table it will use, or an index could fall outside that
 * table.
 */
#include "storage/bitstate.h"

#include "base/exceptions.h"
#include "base/hash.h"
#include "model/symbolicstate.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace storage {

uint32_t bitStateSeed(const CSS::Key &key) {
    const IntArray &ints = key.state->getIntArray();
    return static_cast<uint32_t>(base_hash64(ints.values, ints.count * sizeof(int32_t), key.locationsHash));
}

uint32_t bitStateIndex(uint32_t seed, const dbm::dbm_t &zone, uint32_t bits) {
    uint32_t hash;
    if (zone.isEmpty()) {
        // The seed plays no part here: dimension 3 gives 7 for each state, which 27 bits shift to
        // index 0.
        hash = static_cast<uint32_t>((uintptr_t{zone.getDimension()} << 1) | 1);
    } else {
        const size_t dim = zone.getDimension();
        hash = static_cast<uint32_t>(base_hash64(zone.const_dbm(), dim * dim * sizeof(raw_t), seed));
    }
    // A shift by 32 would be undefined.
    return bits >= 32 ? hash : hash >> (32 - bits);
}

void BitTable::setBits(int32_t value) {
    if (value > 32) {
        throw Bug("Bit-state table of more than 2^32 bits");
    }
    // A request of 0 to 4 differs from the stored 5, so it frees the table though the size stays.
    if (value != static_cast<int32_t>(bits)) {
        free();
        bits = value <= 4 ? 5 : static_cast<uint32_t>(value);
    }
}

void BitTable::allocate() {
    if (words == nullptr) {
        // calloc: the large tables are mostly never touched, and fresh pages are zero already.
        words = static_cast<uint32_t *>(std::calloc(getWordCount(), sizeof(uint32_t)));
        if (words == nullptr) {
            throw std::bad_alloc();
        }
    }
}

void BitTable::zero() {
    if (words != nullptr) {
        std::memset(words, 0, getWordCount() * sizeof(uint32_t));
    }
}

void BitTable::free() {
    std::free(words);
    words = nullptr;
}

} // namespace storage
