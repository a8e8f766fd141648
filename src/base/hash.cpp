/*
 * Hashes a byte block in one pass: length and seed form the start value, full 8-byte words are
 * scrambled and folded in, then the tail, then a final mix.
 */
#include "base/hash.h"

#include <cstring>

namespace {
constexpr uint64_t M = 0xc6a4a7935bd1e995ULL;

// Little-endian read of up to 8 bytes, independent of alignment.
inline uint64_t readWord(const unsigned char *p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return v;
}
} // namespace

uint64_t base_hash64(const void *data, uint64_t length, uint32_t seed) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    uint64_t h = static_cast<uint64_t>(seed) ^ (length * M);
    const uint64_t words = length / 8;
    for (uint64_t i = 0; i < words; ++i, p += 8) {
        uint64_t k;
        memcpy(&k, p, 8);
        // Rebuilding the word from its bytes gives big-endian machines the same hash values.
        if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
            k = readWord(p, 8);
        }
        k *= M;
        k ^= k >> 47;
        k *= M;
        h = (h * M) ^ k;
    }
    // An 11-byte block has one full word and a 3-byte tail, which is folded in unscrambled.
    const size_t rest = static_cast<size_t>(length & 7);
    if (rest != 0) {
        h = (h * M) ^ readWord(p, rest);
    }
    h ^= h >> 45;
    h *= M;
    h ^= h >> 47;
    return h;
}
