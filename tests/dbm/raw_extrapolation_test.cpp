// Extrapolation operators: every result is a closed zone containing the original one, plus the
// worked cases of the four operators.

#include <gtest/gtest.h>

#include "dbm/dbm.h"
#include "dbm/extrapolation.h"
#include "raw_support.h"

using namespace dbm;
using namespace rawtest;

namespace {

enum Op { MAX, MAX_DIAGONAL, LU, LU_DIAGONAL };
const Op ALL_OPS[] = {MAX, MAX_DIAGONAL, LU, LU_DIAGONAL};
const char *const OP_NAMES[] = {"max", "max-diagonal", "lu", "lu-diagonal"};

void apply(Op op, raw_t *m, uint32_t dim, const std::vector<int32_t> &lower,
           const std::vector<int32_t> &upper) {
    switch (op) {
    case MAX:
        dbm_extrapolateMax(m, dim, upper.data());
        break;
    case MAX_DIAGONAL:
        dbm_extrapolateMaxDiagonal(m, dim, upper.data());
        break;
    case LU:
        dbm_extrapolateLowerUpper(m, dim, lower.data(), upper.data());
        break;
    case LU_DIAGONAL:
        dbm_extrapolateLowerUpperDiagonal(m, dim, lower.data(), upper.data());
        break;
    }
}

Matrix zoneOf(uint32_t dim, std::initializer_list<constraint_t> cs) {
    Matrix m = unconstrained(dim);
    std::vector<constraint_t> v(cs);
    EXPECT_TRUE(dbm_tightenAll(m.data(), dim, v.data(), v.size()));
    return m;
}

} // namespace

TEST(RawExtrapolation, ResultIsClosedAndKeepsEveryPoint) {
    std::mt19937 rng(21);
    for (uint32_t dim = 1; dim <= 6; ++dim) {
        std::uniform_int_distribution<int32_t> bound(-1, 6);
        for (int n = 0; n < 150; ++n) {
            // Constants up to 8 so that bounds beyond the maximal constants are common.
            const Matrix z = randomZone(rng, dim, 8);
            std::vector<int32_t> lower(dim, 0), upper(dim, 0);
            for (uint32_t k = 1; k < dim; ++k) {
                lower[k] = bound(rng);
                upper[k] = bound(rng);
                if (lower[k] < 0)
                    lower[k] = BOUND_MINUS_INFINITY;
                if (upper[k] < 0)
                    upper[k] = BOUND_MINUS_INFINITY;
            }
            for (Op op : ALL_OPS) {
                Matrix m = z;
                apply(op, m.data(), dim, lower, upper);
                Matrix closed = m;
                ASSERT_TRUE(referenceClose(closed, dim));
                ASSERT_EQ(closed, m) << OP_NAMES[op] << "\n" << show(z, dim) << show(m, dim);
                for (size_t k = 0; k < m.size(); ++k) {
                    ASSERT_GE(m[k], z[k]) << OP_NAMES[op] << "\n" << show(z, dim) << show(m, dim);
                }
                ASSERT_TRUE(dbm_isValidZone(m.data(), dim));
            }
        }
    }
}

TEST(RawExtrapolation, ZoneWithinItsBoundsIsNotTouched) {
    // Deliberately not closed: an operator that re-closed would change (1,2).
    const uint32_t dim = 3;
    Matrix m = unconstrained(dim);
    cell(m, dim, 1, 0) = dbm_LE(3);
    cell(m, dim, 0, 2) = dbm_LE(-2);
    const Matrix before = m;
    const std::vector<int32_t> bounds{0, 5, 5};
    for (Op op : ALL_OPS) {
        Matrix x = before;
        apply(op, x.data(), dim, bounds, bounds);
        EXPECT_EQ(x, before) << OP_NAMES[op];
    }
}

TEST(RawExtrapolation, LowerBoundAboveMaximumBecomesStrict) {
    // M = (0, 5), x1 >= 7: x1 > 5 with no upper bound.
    const uint32_t dim = 2;
    const Matrix z = zoneOf(dim, {{0, 1, dbm_LE(-7)}, {1, 0, dbm_LE(9)}});
    const std::vector<int32_t> m{0, 5};
    for (Op op : ALL_OPS) {
        Matrix x = z;
        apply(op, x.data(), dim, m, m);
        EXPECT_EQ(cell(x, dim, 0, 1), dbm_LT(-5)) << OP_NAMES[op];
        EXPECT_EQ(cell(x, dim, 1, 0), RAW_INFINITY) << OP_NAMES[op];
    }
}

TEST(RawExtrapolation, InactiveClockIsReleased) {
    std::mt19937 rng(22);
    for (int n = 0; n < 100; ++n) {
        const uint32_t dim = 4;
        const Matrix z = randomZone(rng, dim);
        const std::vector<int32_t> bounds{0, BOUND_MINUS_INFINITY, 100, 100};
        Matrix released = z;
        dbm_releaseClock(released.data(), dim, 1);
        for (Op op : ALL_OPS) {
            Matrix x = z;
            apply(op, x.data(), dim, bounds, bounds);
            ASSERT_EQ(x, released) << OP_NAMES[op] << "\n" << show(z, dim);
        }
    }
}

TEST(RawExtrapolation, DiagonalFormKeepsDifferencesThatClassicFormLoosens) {
    // M = (0, 5, 10): x1 <= 3, x2 >= 12, x2 - x1 >= 9.
    const uint32_t dim = 3;
    const Matrix z = zoneOf(dim, {{1, 0, dbm_LE(3)}, {0, 2, dbm_LE(-12)}, {1, 2, dbm_LE(-9)}});
    const std::vector<int32_t> m{0, 5, 10};
    Matrix classic = z, diagonal = z;
    dbm_extrapolateMax(classic.data(), dim, m.data());
    dbm_extrapolateMaxDiagonal(diagonal.data(), dim, m.data());
    EXPECT_EQ(cell(classic, dim, 0, 2), dbm_LT(-10));
    EXPECT_EQ(cell(diagonal, dim, 0, 2), dbm_LT(-10));
    EXPECT_EQ(cell(diagonal, dim, 1, 2), dbm_LE(-9));
    EXPECT_EQ(cell(classic, dim, 1, 2), dbm_LT(-7)); // re-derived from x1 <= 3 and x2 > 10
    EXPECT_EQ(cell(classic, dim, 1, 0), dbm_LE(3));
}

TEST(RawExtrapolation, LowerUpperBoundsActSeparately) {
    const uint32_t dim = 2;
    // Lower bound 3 above L = 2: the upper bound no longer matters.
    const Matrix between = zoneOf(dim, {{0, 1, dbm_LE(-3)}, {1, 0, dbm_LE(4)}});
    const std::vector<int32_t> lower{0, 2}, upper{0, 5};
    for (Op op : {LU, LU_DIAGONAL}) {
        Matrix x = between;
        apply(op, x.data(), dim, lower, upper);
        EXPECT_EQ(cell(x, dim, 1, 0), RAW_INFINITY) << OP_NAMES[op];
        EXPECT_EQ(cell(x, dim, 0, 1), dbm_LE(-3)) << OP_NAMES[op];
    }
    // Lower bound 7 above U = 5: x1 > 5. Upper bound 6 within L = 6 stays.
    const Matrix high = zoneOf(dim, {{0, 1, dbm_LE(-7)}, {1, 0, dbm_LE(8)}});
    const std::vector<int32_t> lower2{0, 8};
    for (Op op : {LU, LU_DIAGONAL}) {
        Matrix x = high;
        apply(op, x.data(), dim, lower2, upper);
        EXPECT_EQ(cell(x, dim, 0, 1), dbm_LT(-5)) << OP_NAMES[op];
        EXPECT_EQ(cell(x, dim, 1, 0), dbm_LE(8)) << OP_NAMES[op];
    }
}

TEST(RawExtrapolation, DimensionOneIsLeftAlone) {
    raw_t one[1] = {RAW_LE_ZERO};
    const int32_t b[1] = {0};
    dbm_extrapolateMax(one, 1, b);
    dbm_extrapolateMaxDiagonal(one, 1, b);
    dbm_extrapolateLowerUpper(one, 1, b, b);
    dbm_extrapolateLowerUpperDiagonal(one, 1, b, b);
    EXPECT_EQ(one[0], RAW_LE_ZERO);
}
