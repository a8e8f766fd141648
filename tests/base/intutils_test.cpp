/*
 * Runs the integer-array helpers and the two floating-point stepping helpers on inputs whose
 * answer is written out or worked out with the standard library. Guard values in the output arrays
 * show writes to places that should stay untouched. The tests share no state and can run in any
 * order.
 */
#include "base/intutils.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

TEST(IntUtils, CopyAndFillEveryLengthAroundABlock) {
    for (size_t n = 0; n <= 19; ++n) {
        // One spare element behind the n used ones is a guard and keeps dst[n] valid at n 0. The
        // spare source element is 0, so copying one too many would replace the -7.
        std::vector<int32_t> src(n + 1), dst(n + 1, -7);
        for (size_t i = 0; i < n; ++i) {
            src[i] = static_cast<int32_t>(i * 31 - 100);
        }
        base_copyInts(dst.data(), src.data(), n);
        EXPECT_TRUE(std::equal(src.begin(), src.begin() + n, dst.begin())) << n;
        EXPECT_EQ(dst[n], -7) << "wrote past the end for n " << n;

        base_fillInts(dst.data(), n, 42);
        EXPECT_EQ(std::count(dst.begin(), dst.begin() + n, 42), static_cast<long>(n));
        EXPECT_EQ(dst[n], -7);
    }
}

TEST(IntUtils, AreIntsEqual) {
    int32_t a[17] = {};
    int32_t b[17] = {};
    EXPECT_TRUE(base_areIntsEqual(a, a, 1000)); // same pointer: not read
    EXPECT_TRUE(base_areIntsEqual(static_cast<int32_t *>(nullptr), nullptr, 5));
    // Null against an array is unequal even at length 0, while two arrays of length 0 are equal,
    // so the pointers have to be judged before the length.
    EXPECT_FALSE(base_areIntsEqual(a, nullptr, 0));
    EXPECT_FALSE(base_areIntsEqual(nullptr, b, 3));
    EXPECT_TRUE(base_areIntsEqual(a, b, 0));
    EXPECT_TRUE(base_areIntsEqual(a, b, 17));
    // A difference in the leading part, in a block, and at the last element.
    for (size_t pos : {0u, 1u, 5u, 12u, 16u}) {
        b[pos] = 1;
        EXPECT_FALSE(base_areIntsEqual(a, b, 17)) << pos;
        EXPECT_TRUE(base_areIntsEqual(a, b, pos)) << pos;
        b[pos] = 0;
    }
}

TEST(IntUtils, DiffersFrom) {
    std::vector<int32_t> v(17, -3);
    EXPECT_EQ(base_differsFrom(v.data(), 17, -3), 0u);
    EXPECT_EQ(base_differsFrom(v.data(), 0, 5), 0u);
    for (size_t pos : {0u, 3u, 9u, 16u}) {
        v[pos] = 4;
        EXPECT_NE(base_differsFrom(v.data(), 17, -3), 0u) << pos;
        v[pos] = -3;
    }
}

TEST(IntUtils, BitsToIndicesNumbersSetBitsOnly) {
    const uint32_t single = 0b1011;
    uint32_t table[32];
    std::fill(std::begin(table), std::end(table), 99u);
    base_bitsToIndices(&single, 1, table);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 1u);
    EXPECT_EQ(table[2], 99u);
    EXPECT_EQ(table[3], 2u);

    // Numbering runs on from word to word: bit 31 of the first gets 0, then bits 0 and 1 of the
    // second, at places 32 and 33, get 1 and 2. The other 64 - 3 = 61 places keep 99.
    const uint32_t words[2] = {0x80000000u, 0x00000003u};
    uint32_t wide[64];
    std::fill(std::begin(wide), std::end(wide), 99u);
    base_bitsToIndices(words, 2, wide);
    EXPECT_EQ(wide[31], 0u);
    EXPECT_EQ(wide[32], 1u);
    EXPECT_EQ(wide[33], 2u);
    EXPECT_EQ(std::count(std::begin(wide), std::end(wide), 99u), 61);
}

TEST(IntUtils, NextAboveAndBelow) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(base_nextAbove(1.0, 0.5), 1.5);
    EXPECT_GT(base_nextAbove(1e16, 1.0), 1e16);
    EXPECT_EQ(base_nextAbove(1e16, 1.0), 1e16 + 2.0); // 1 is lost at 1e16, 2 is not
    EXPECT_EQ(base_nextAbove(inf, 1.0), inf);
    EXPECT_EQ(base_nextAbove(-inf, 1.0), -inf);
    EXPECT_TRUE(std::isnan(base_nextAbove(std::nan(""), 1.0)));

    EXPECT_EQ(base_nextBelow(1.0, 0.25), 0.75);
    // 1e16 lies above 2^53, so doubles on this side are 2 apart as well, and subtracting 1 rounds
    // back to 1e16.
    EXPECT_LT(base_nextBelow(1e16, 1.0), 1e16);
    EXPECT_EQ(base_nextBelow(inf, 1.0), inf);
    EXPECT_EQ(base_nextBelow(-inf, 1.0), -inf);
    EXPECT_TRUE(std::isnan(base_nextBelow(std::nan(""), 1.0)));

    // A step that is not positive must not loop forever: the result still
    // moves past x, by the smallest amount the doubling finds.
    for (double step : {0.0, -1.0, std::nan("")}) {
        EXPECT_EQ(base_nextAbove(1.0, step), std::nextafter(1.0, 2.0)) << step;
        // Doubles just below 1.0 lie half as far apart as those just above, hence epsilon / 2.
        EXPECT_EQ(base_nextBelow(1.0, step), 1.0 - std::numeric_limits<double>::epsilon() / 2) << step;
        EXPECT_GT(base_nextAbove(-3e200, step), -3e200) << step;
    }
}

TEST(IntUtils, SortUintsInUnsignedOrder) {
    // Read as signed, 0x80000000 is the smallest value and would already be in place; unsigned it
    // belongs last.
    uint32_t two[2] = {0x80000000u, 0x7fffffffu};
    base_sortUints(two, 2);
    EXPECT_EQ(two[0], 0x7fffffffu);
    EXPECT_EQ(two[1], 0x80000000u);

    uint32_t one = 5;
    base_sortUints(&one, 1);
    base_sortUints(nullptr, 0);
    EXPECT_EQ(one, 5u);

    // Random, duplicate-heavy, sorted and reverse inputs of many lengths.
    uint32_t x = 7;
    for (size_t n = 3; n <= 70; ++n) {
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<uint32_t> v(n);
            for (size_t i = 0; i < n; ++i) {
                x = x * 1103515245u + 12345u;
                // Kind 1 yields just 0 and 0x80000000, since 2 * 0x80000000 wraps to 0, so equal
                // values abound. Kind 2 rises from 0, kind 3 falls from n to 1.
                v[i] = kind == 0 ? x : kind == 1 ? x % 3 * 0x80000000u : kind == 2 ? i : n - i;
            }
            std::vector<uint32_t> expected = v;
            std::sort(expected.begin(), expected.end());
            base_sortUints(v.data(), n);
            EXPECT_EQ(v, expected) << "n " << n << " kind " << kind;
        }
    }
}

} // namespace
