/*
 * Implements loops over arrays of 32-bit integers, searches for a nearby larger or smaller double,
 * and an in-place quicksort. The array routines deal with the remainder first, which leaves the
 * pointers at the start of the whole blocks. No state is kept between calls.
 */
#include "base/intutils.h"

#include <cmath>
#include <limits>

namespace {
// A step that is not positive (or NaN) would never move x and the doubling
// would loop forever; start from the smallest step instead.
inline double positiveStep(double d) {
    return d > 0 ? d : std::numeric_limits<double>::denorm_min();
}
} // namespace

// The array routines take the first n mod 8 elements one by one and the rest
// in blocks of eight, testing a whole block at once where they compare.

void base_copyInts(int32_t *dst, const int32_t *src, size_t n) {
    for (size_t r = n & 7; r != 0; --r) {
        *dst++ = *src++;
    }
    for (n >>= 3; n != 0; --n, dst += 8, src += 8) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = src[3];
        dst[4] = src[4];
        dst[5] = src[5];
        dst[6] = src[6];
        dst[7] = src[7];
    }
}

void base_fillInts(int32_t *array, size_t n, int32_t value) {
    for (size_t r = n & 7; r != 0; --r) {
        *array++ = value;
    }
    for (n >>= 3; n != 0; --n, array += 8) {
        array[0] = value;
        array[1] = value;
        array[2] = value;
        array[3] = value;
        array[4] = value;
        array[5] = value;
        array[6] = value;
        array[7] = value;
    }
}

bool base_areIntsEqual(const int32_t *a, const int32_t *b, size_t n) {
    if (a == b) {
        return true;
    }
    if (a == nullptr || b == nullptr) {
        return false;
    }
    for (size_t r = n & 7; r != 0; --r) {
        if (*a++ != *b++) {
            return false;
        }
    }
    for (n >>= 3; n != 0; --n, a += 8, b += 8) {
        // An XOR is zero only for equal elements, so one test of the OR settles all eight.
        const uint32_t diff =
            static_cast<uint32_t>((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3]) |
                                  (a[4] ^ b[4]) | (a[5] ^ b[5]) | (a[6] ^ b[6]) | (a[7] ^ b[7]));
        if (diff != 0) {
            return false;
        }
    }
    return true;
}

uint32_t base_differsFrom(const int32_t *array, size_t n, int32_t value) {
    uint32_t diff = 0;
    for (size_t r = n & 7; r != 0; --r) {
        diff |= static_cast<uint32_t>(*array++ ^ value);
    }
    for (n >>= 3; n != 0; --n, array += 8) {
        diff |= static_cast<uint32_t>((array[0] ^ value) | (array[1] ^ value) | (array[2] ^ value) |
                                      (array[3] ^ value) | (array[4] ^ value) | (array[5] ^ value) |
                                      (array[6] ^ value) | (array[7] ^ value));
        // Bits once set in diff stay set, so later blocks cannot bring it back to zero; the result
        // then holds the bits gathered so far.
        if (diff != 0) {
            break;
        }
    }
    return diff;
}

void base_bitsToIndices(const uint32_t *bits, size_t w, uint32_t *table) {
    // The count runs on across words: bits[0] = 0b1010 writes table[1] = 0 and table[3] = 1, and
    // the next word's first set bit gets 2.
    uint32_t index = 0;
    for (size_t i = 0; i < w; ++i) {
        for (uint32_t word = bits[i], j = 0; word != 0; word >>= 1, ++j) {
            if ((word & 1) != 0) {
                table[32 * i + j] = index++;
            }
        }
    }
}

double base_nextAbove(double x, double d) {
    if (std::isinf(x) || std::isnan(x)) {
        return x;
    }
    d = positiveStep(d);
    double next = x + d;
    // A small step can vanish in rounding: for x = 2^53 and d = 1 the sum rounds back to x, so d
    // becomes 2 and the result is 2^53 + 2. From the largest finite double the loop ends at
    // infinity.
    while (!(next > x)) {
        d *= 2;
        next = x + d;
    }
    return next;
}

double base_nextBelow(double x, double d) {
    if (std::isinf(x) || std::isnan(x)) {
        return x;
    }
    d = positiveStep(d);
    double next = x - d;
    // The same doubling downwards; from the lowest finite double it ends at minus infinity.
    while (!(next < x)) {
        d *= 2;
        next = x - d;
    }
    return next;
}

void base_sortUints(uint32_t *array, size_t n) {
    if (n < 2) {
        return;
    }
    // Two elements must not reach the partition: {1, 2} would take 2 as pivot, stop with j = 1 and
    // recurse on the same two elements forever.
    if (n == 2) {
        if (array[0] > array[1]) {
            const uint32_t t = array[0];
            array[0] = array[1];
            array[1] = t;
        }
        return;
    }
    const uint32_t pivot = array[n / 2];
    size_t i = 0;
    size_t j = n - 1;
    // Hoare partition: afterwards [0, j] <= pivot <= [i, n).
    for (;;) {
        // Neither scan needs a bounds test: the pivot stops them at first, and after a swap the
        // exchanged elements do.
        while (array[i] < pivot) {
            ++i;
        }
        while (array[j] > pivot) {
            --j;
        }
        if (i >= j) {
            break;
        }
        const uint32_t t = array[i];
        array[i] = array[j];
        array[j] = t;
        ++i;
        --j;
    }
    // Both parts are non-empty and shorter than n, so the recursion ends. {3, 1, 2} with pivot 1
    // becomes {1, 3, 2} with j = 0, leaving parts of one and two elements.
    base_sortUints(array, j + 1);
    base_sortUints(array + j + 1, n - j - 1);
}
