#pragma once

// Routines over plain arrays of 32-bit integers (zone matrices, state vectors,
// storage encodings) and a few numeric helpers. None of them allocates.

#include <cstddef>
#include <cstdint>

/// Copies n integers from src to dst; the ranges must not overlap.
void base_copyInts(int32_t *dst, const int32_t *src, size_t n);

/// Sets n integers of the array to value.
void base_fillInts(int32_t *array, size_t n, int32_t value);

/// True when a and b are the same pointer (without reading), false when exactly
/// one of them is null, otherwise true exactly when the n elements are equal.
bool base_areIntsEqual(const int32_t *a, const int32_t *b, size_t n);

/// Zero when all n elements equal value, otherwise the OR of (element ^ value).
uint32_t base_differsFrom(const int32_t *array, size_t n, int32_t value);

/// For every set bit b of the w-word bit array (bit j of word i is bit 32i+j),
/// writes the number of set bits below b into table[b]. Entries of clear bits
/// are left untouched. The table must have room for 32*w entries.
void base_bitsToIndices(const uint32_t *bits, size_t w, uint32_t *table);

/// x + d*2^k for the smallest k >= 0 that gives a value above x; infinities
/// and NaN are returned unchanged. A step d that is not positive counts as the
/// smallest positive double.
double base_nextAbove(double x, double d);

/// x - d*2^k for the smallest k >= 0 that gives a value below x; infinities
/// and NaN are returned unchanged. A step d that is not positive counts as the
/// smallest positive double.
double base_nextBelow(double x, double d);

/// Sorts n unsigned integers in ascending order, in place.
void base_sortUints(uint32_t *array, size_t n);

// Unsigned views of the same routines: signed and unsigned 32-bit words share
// their representation, so the arrays may be passed through as they are.
inline void base_copyInts(uint32_t *dst, const uint32_t *src, size_t n) {
    base_copyInts(reinterpret_cast<int32_t *>(dst), reinterpret_cast<const int32_t *>(src), n);
}
inline void base_fillInts(uint32_t *array, size_t n, uint32_t value) {
    base_fillInts(reinterpret_cast<int32_t *>(array), n, static_cast<int32_t>(value));
}
inline bool base_areIntsEqual(const uint32_t *a, const uint32_t *b, size_t n) {
    return base_areIntsEqual(reinterpret_cast<const int32_t *>(a), reinterpret_cast<const int32_t *>(b), n);
}
inline uint32_t base_differsFrom(const uint32_t *array, size_t n, uint32_t value) {
    return base_differsFrom(reinterpret_cast<const int32_t *>(array), n, static_cast<int32_t>(value));
}
