#pragma once
// The bucket index of the storages' hash-consing tables. A table starts at 2^10 buckets, so that a
// set-up clears little, and doubles up to 2^26. Its records keep only the hash's bits 16-31 (their low
// half holds other fields), so the index takes the hash's bits 0-9 and then its bits 16-31: each
// doubling splits a bucket by a hash bit the records still carry. Hashes that differ only in bits
// 10-15 meet in one bucket, where equal contents are one record.

#include <cstddef>
#include <cstdint>

namespace storage::chains {

constexpr uint32_t INITIAL_MASK = 0x3ff;
constexpr uint32_t MAX_MASK = 0x3ffffff;
/// A record's hash bits shifted right by this many places give the index bits above the first ten.
constexpr uint32_t SPLIT_SHIFT = 6;

/// The bucket of hash in a table of mask + 1 buckets.
inline uint32_t index(uint32_t hash, uint32_t mask) {
    return ((hash & INITIAL_MASK) | ((hash >> SPLIT_SHIFT) & ~INITIAL_MASK)) & mask;
}

/// Doubles a table of records chained through next whose field bits holds the hash's bits 16-31: a
/// record of bucket i moves to bucket i or i + n (n the old bucket count) by the index bit the larger
/// table adds, and its chain is reversed. Records with a back-link have it set to what points at them.
/// The old array, from new[], is freed.
template <class Record, uint32_t Record::*bits> void grow(Record **&buckets, uint32_t &mask) {
    const uint32_t n = mask + 1;
    Record **grown = new Record *[2 * size_t{n}]();
    for (uint32_t i = 0; i < n; ++i) {
        for (Record *r = buckets[i]; r != nullptr;) {
            Record *following = r->next;
            Record **slot = &grown[i + (((r->*bits) >> SPLIT_SHIFT) & n)];
            r->next = *slot;
            if constexpr (requires { r->backLink; }) {
                r->backLink = slot;
                if (*slot != nullptr) {
                    (*slot)->backLink = &r->next;
                }
            }
            *slot = r;
            r = following;
        }
    }
    delete[] buckets;
    buckets = grown;
    mask = 2 * n - 1;
}

} // namespace storage::chains
