// Extrapolation operators: every result is a closed zone containing the original one, plus the
// worked cases of the four operators.

#include <gtest/gtest.h>

#include <algorithm>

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

// Lower and upper bounds drawn from `bound`, a negative draw standing for a clock without bound.
void randomBounds(std::mt19937 &rng, uint32_t dim, std::uniform_int_distribution<int32_t> &bound,
                  std::vector<int32_t> &lower, std::vector<int32_t> &upper) {
    lower.assign(dim, 0);
    upper.assign(dim, 0);
    for (uint32_t k = 1; k < dim; ++k) {
        lower[k] = bound(rng);
        upper[k] = bound(rng);
        if (lower[k] < 0)
            lower[k] = BOUND_MINUS_INFINITY;
        if (upper[k] < 0)
            upper[k] = BOUND_MINUS_INFINITY;
    }
}

} // namespace

TEST(RawExtrapolation, ResultIsClosedAndKeepsEveryPoint) {
    std::mt19937 rng(21);
    for (uint32_t dim = 1; dim <= 6; ++dim) {
        std::uniform_int_distribution<int32_t> bound(-1, 6);
        for (int n = 0; n < 150; ++n) {
            // Constants up to 8 so that bounds beyond the maximal constants are common.
            const Matrix z = randomZone(rng, dim, 8);
            std::vector<int32_t> lower, upper;
            randomBounds(rng, dim, bound, lower, upper);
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

namespace {

// The region of point p (quarter units) under maximal bounds M as a zone: each clock within its
// bound keeps its integer part (exactly, or between two integers), one beyond it only stays beyond,
// and two clocks within their bounds keep the order of their fractional parts. A clock whose bound
// is BOUND_MINUS_INFINITY is not compared with anything.
Matrix regionOf(const Point &p, uint32_t dim, const std::vector<int32_t> &max) {
    Matrix r = unconstrained(dim);
    auto inside = [&](uint32_t k) { return max[k] != BOUND_MINUS_INFINITY && p[k] <= Q * max[k]; };
    for (uint32_t k = 1; k < dim; ++k) {
        if (max[k] == BOUND_MINUS_INFINITY)
            continue;
        const int32_t whole = int32_t(p[k] / Q);
        if (!inside(k)) {
            cell(r, dim, 0, k) = dbm_LT(-max[k]);
        } else if (p[k] % Q == 0) {
            cell(r, dim, 0, k) = dbm_LE(-whole);
            cell(r, dim, k, 0) = dbm_LE(whole);
        } else {
            cell(r, dim, 0, k) = dbm_LT(-whole);
            cell(r, dim, k, 0) = dbm_LT(whole + 1);
        }
    }
    for (uint32_t i = 1; i < dim; ++i)
        for (uint32_t j = 1; j < dim; ++j) {
            if (i == j || !inside(i) || !inside(j) || p[i] % Q == 0 || p[j] % Q == 0)
                continue;
            // x_i - x_j against the difference of the integer parts, by the fractional order.
            const int32_t d = int32_t(p[i] / Q - p[j] / Q);
            const int64_t fi = p[i] % Q, fj = p[j] % Q;
            cell(r, dim, i, j) = fi == fj ? dbm_LE(d) : fi < fj ? dbm_LT(d) : dbm_LT(d + 1);
        }
    return r;
}

// The valuations that simulate p under lower and upper bounds L and U, in quarter units: clock by
// clock the same value, a value between L and p's (when p's exceeds L), or one above p's (when p's
// exceeds U). A bound of BOUND_MINUS_INFINITY lies below every value.
Matrix simulatorsOf(const Point &p, uint32_t dim, const std::vector<int32_t> &lower,
                    const std::vector<int32_t> &upper) {
    Matrix r = unconstrained(dim);
    for (uint32_t k = 1; k < dim; ++k) {
        const int32_t v = int32_t(p[k]);
        const bool aboveL = lower[k] == BOUND_MINUS_INFINITY || v > Q * lower[k];
        const bool aboveU = upper[k] == BOUND_MINUS_INFINITY || v > Q * upper[k];
        if (!aboveU)
            cell(r, dim, k, 0) = dbm_LE(v);
        if (!aboveL)
            cell(r, dim, 0, k) = dbm_LE(-v);
        else if (lower[k] != BOUND_MINUS_INFINITY)
            cell(r, dim, 0, k) = dbm_LT(-int32_t(Q) * lower[k]);
    }
    return r;
}

// The zone with every constant in quarter units.
Matrix inQuarters(Matrix m) {
    for (raw_t &r : m)
        if (r != RAW_INFINITY)
            r = dbm_bound2raw(int32_t(Q) * dbm_raw2bound(r), dbm_rawIsStrict(r));
    return m;
}

} // namespace

// The extrapolations invent no state beyond the bounds: every point of a maximal-bound form's result
// is region-equivalent to some point of the zone, and every point of a lower/upper form's result is
// simulated by some point of the zone.
TEST(RawExtrapolation, ResultsStayWithinTheAbstractionOfTheZone) {
    std::mt19937 rng(22);
    for (uint32_t dim = 2; dim <= 3; ++dim) {
        std::uniform_int_distribution<int32_t> bound(-1, 4);
        for (int n = 0; n < 120; ++n) {
            Matrix z = randomZone(rng, dim, 8);
            if (n % 3 == 0)
                dbm_delay(z.data(), dim);
            std::vector<int32_t> lower, upper, max(dim, 0);
            randomBounds(rng, dim, bound, lower, upper);
            for (uint32_t k = 1; k < dim; ++k)
                max[k] = std::max(lower[k], upper[k]);
            const Matrix zq = inQuarters(z);
            for (const Op op : ALL_OPS) {
                Matrix e = z;
                apply(op, e.data(), dim, op == MAX || op == MAX_DIAGONAL ? max : lower,
                      op == MAX || op == MAX_DIAGONAL ? max : upper);
                size_t total = 1;
                for (uint32_t k = 1; k < dim; ++k)
                    total *= 13 * Q;
                for (size_t code = 0; code < total; ++code) {
                    Point p(dim, 0);
                    for (uint32_t k = 1, rest = uint32_t(code); k < dim; ++k, rest /= 13 * Q)
                        p[k] = rest % (13 * Q);
                    if (!member(e, dim, p))
                        continue;
                    const bool lu = op == LU || op == LU_DIAGONAL;
                    Matrix meet = lu ? simulatorsOf(p, dim, lower, upper) : regionOf(p, dim, max);
                    for (size_t c = 0; c < meet.size(); ++c)
                        meet[c] = std::min(meet[c], lu ? zq[c] : z[c]);
                    ASSERT_TRUE(referenceClose(meet, dim))
                        << OP_NAMES[op] << " invents a point at (" << double(p[1]) / Q << ", "
                        << (dim > 2 ? double(p[2]) / Q : 0.0) << ")\n"
                        << show(z, dim) << "->\n"
                        << show(e, dim);
                }
            }
        }
    }
}
