// Raw zones with constants near the edge of the bound range: path sums saturate instead of wrapping,
// checked against a closure in 64-bit arithmetic that never saturates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dbm/closure.h"
#include "dbm/dbm.h"
#include "dbm/extrapolation.h"

using namespace dbm;

namespace {

constexpr int32_t BIG = 1073741822; // largest bound constant a model may use
constexpr raw_t LE_BIG = 2 * BIG + 1;

// ---- 64-bit reference: raw values 2c + weak bit, without any range limit ----------------------------

using Wide = std::vector<int64_t>;
constexpr int64_t WIDE_INF = INT64_MAX;

int64_t wideAdd(int64_t a, int64_t b) {
    if (a == WIDE_INF || b == WIDE_INF)
        return WIDE_INF;
    return a + b - ((a | b) & 1);
}

Wide widen(const raw_t *m, uint32_t dim) {
    Wide w(m, m + dim * dim);
    for (int64_t &v : w)
        if (v == RAW_INFINITY)
            v = WIDE_INF;
    return w;
}

// Floyd-Warshall; false on a negative cycle.
bool wideClose(Wide &m, uint32_t dim) {
    for (uint32_t k = 0; k < dim; ++k) {
        for (uint32_t i = 0; i < dim; ++i)
            for (uint32_t j = 0; j < dim; ++j)
                m[i * dim + j] = std::min(m[i * dim + j], wideAdd(m[i * dim + k], m[k * dim + j]));
        for (uint32_t i = 0; i < dim; ++i)
            if (m[i * dim + i] < RAW_LE_ZERO)
                return false;
    }
    return true;
}

std::string show(const Wide &m, uint32_t dim) {
    std::string s;
    for (uint32_t i = 0; i < dim; ++i)
        for (uint32_t j = 0; j < dim; ++j) {
            const int64_t r = m[i * dim + j];
            s += r == WIDE_INF ? std::string("inf") : ((r & 1 ? "<=" : "<") + std::to_string(r >> 1));
            s += j + 1 < dim ? "\t" : "\n";
        }
    return s;
}

// ---- Random data near +-2^29 and +-2^30 ------------------------------------------------------------

struct Draw {
    std::mt19937 rng;
    explicit Draw(uint32_t seed) : rng(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    // A non-negative constant: small, around 2^29 or just below the largest bound.
    int32_t magnitude() {
        const int32_t off = std::uniform_int_distribution<int32_t>(-40, 40)(rng);
        switch (pick(5)) {
        case 0:
            return pick(8);
        case 1:
        case 2:
            return (1 << 29) + off;
        default:
            return BIG - std::abs(off);
        }
    }
    raw_t bound(int32_t c) { return dbm_bound2raw(c, pick(3) == 0); }
    // A bound on (i,j) that a model could state: upper bounds positive, lower bounds negative,
    // differences of either sign.
    raw_t constraintOn(uint32_t i, uint32_t j) {
        const int32_t c = magnitude();
        if (i == 0)
            return bound(-c);
        if (j == 0)
            return bound(c);
        return bound(pick(2) ? c : -c);
    }
    std::pair<uint32_t, uint32_t> pair(uint32_t dim) {
        const uint32_t i = uint32_t(pick(int(dim)));
        uint32_t j = uint32_t(pick(int(dim - 1)));
        return {i, j >= i ? j + 1 : j};
    }
};

// The zone with every clock at most BIG: all of its bounds are in range.
Wide boxed(Wide m, uint32_t dim) {
    for (uint32_t i = 1; i < dim; ++i)
        m[i * dim] = std::min<int64_t>(m[i * dim], dbm_LE(BIG));
    if (!wideClose(m, dim))
        return {};
    return m;
}

// The library zone beside the reference zone.
struct Pair {
    uint32_t dim;
    std::vector<raw_t> lib;
    Wide ref;
    bool empty = false;

    explicit Pair(uint32_t d) : dim(d), lib(d * d) {
        dbm_setUnconstrained(lib.data(), dim);
        ref = widen(lib.data(), dim);
    }

    testing::AssertionResult fail(const char *step, const char *what) const {
        return testing::AssertionFailure() << step << ": " << what << "\n"
                                           << show(widen(lib.data(), dim), dim) << "reference\n"
                                           << show(ref, dim);
    }
    // Every library cell is a bound the reference implies: every reference point is in the library
    // zone.
    bool containsReference() const {
        for (size_t k = 0; k < lib.size(); ++k)
            if ((lib[k] == RAW_INFINITY ? WIDE_INF : lib[k]) < ref[k])
                return false;
        for (uint32_t i = 0; i < dim; ++i)
            if (lib[i * dim + i] != RAW_LE_ZERO)
                return false;
        return true;
    }

    // After closing or tightening: the same emptiness and, when not empty, the very same point set.
    testing::AssertionResult same(bool libNonEmpty, bool refNonEmpty, const char *step) {
        if (libNonEmpty != refNonEmpty)
            return fail(step,
                        libNonEmpty ? "library not empty, reference empty" : "library empty, reference not");
        empty = !refNonEmpty;
        if (empty)
            return testing::AssertionSuccess();
        Wide closed = widen(lib.data(), dim);
        if (!containsReference() || !wideClose(closed, dim) || closed != ref)
            return fail(step, "point set changed");
        return testing::AssertionSuccess();
    }

    // After delay and reset, whose exact result may need bounds beyond the range: the library zone
    // contains the exact one and differs from it only where some clock is above BIG. The reference
    // then carries on from what the library could keep.
    testing::AssertionResult projected(const char *step) {
        if (!containsReference())
            return fail(step, "reference point lost");
        if (boxed(widen(lib.data(), dim), dim) != boxed(ref, dim))
            return fail(step, "points added below BIG");
        ref = widen(lib.data(), dim);
        wideClose(ref, dim);
        return testing::AssertionSuccess();
    }
};

} // namespace

TEST(RawSaturation, PathSumsSaturateInsteadOfWrapping) {
    struct Case {
        raw_t a, b, sum;
    };
    const Case cases[] = {
        {dbm_LE(2), dbm_LT(3), dbm_LT(5)},                    // ordinary sum
        {LE_BIG, LE_BIG, RAW_INFINITY},                       // far above the range: no bound
        {LE_BIG, RAW_LE_ZERO, LE_BIG},                        // largest bound itself
        {LE_BIG, dbm_LE(1), RAW_INFINITY},                    // one above it
        {dbm_LT(-BIG), dbm_LT(-BIG), RAW_MIN_FINITE},         // far below: clamped
        {dbm_LE(-BIG), dbm_LT(-1), RAW_MIN_FINITE},           // just below
        {dbm_LT(-BIG), RAW_LE_ZERO, RAW_MIN_FINITE},          // the smallest bound itself
        {dbm_LE(-BIG), RAW_LE_ZERO, dbm_LE(-BIG)},            // inside
        {dbm_LE(600000000), dbm_LE(600000000), RAW_INFINITY}, // the example's path
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dbm_addFiniteFinite(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(dbm_addFiniteFinite(c.b, c.a), c.sum) << c.b << " + " << c.a;
    }
    // The clamped bound still proves emptiness against any finite opposite bound, and none against
    // an unbounded one.
    EXPECT_LT(dbm_addFiniteFinite(RAW_MIN_FINITE, LE_BIG), RAW_LE_ZERO);
    EXPECT_TRUE(dbm_contradicts(RAW_MIN_FINITE, LE_BIG));
    EXPECT_FALSE(dbm_contradicts(RAW_MIN_FINITE, RAW_INFINITY));
    // Shifting a bound by an integer saturates the same way and leaves infinity alone.
    EXPECT_EQ(dbm_shiftRaw(dbm_LT(BIG), 5), RAW_INFINITY);
    EXPECT_EQ(dbm_shiftRaw(dbm_LE(-BIG), -5), RAW_MIN_FINITE);
    EXPECT_EQ(dbm_shiftRaw(dbm_LT(3), -5), dbm_LT(-2));
    EXPECT_EQ(dbm_shiftRaw(RAW_INFINITY, -5), RAW_INFINITY);
}

// The row relaxation against the scalar sum, lane by lane, for bounds and cells at and around every
// edge of the range: it reports exactly the rows where some sum saturates.
TEST(RawSaturation, RowRelaxationMatchesTheScalarSum) {
    const raw_t edges[] = {RAW_MIN_FINITE,
                           RAW_MIN_FINITE + 1,
                           dbm_LT(-BIG / 2),
                           dbm_LE(-(1 << 29)),
                           -3,
                           RAW_LT_ZERO,
                           RAW_LE_ZERO,
                           6,
                           dbm_LE(1 << 29),
                           dbm_LT(BIG / 2) + 1,
                           RAW_MAX_FINITE - 1,
                           RAW_MAX_FINITE};
    const uint32_t n = sizeof edges / sizeof edges[0];
    for (uint32_t dim : {7u, 16u}) { // the short-row loop and the vector loop
        for (raw_t bound : edges) {
            for (uint32_t shift = 0; shift < n; ++shift) {
                std::vector<raw_t> via(dim), row(dim), expected(dim);
                for (uint32_t j = 0; j < dim; ++j) {
                    via[j] = j == dim - 1 ? RAW_INFINITY : edges[(j + shift) % n];
                    row[j] = edges[(j + 2 * shift) % n] | (j % 3 == 0 ? 0 : 1);
                    if (j % 5 == 4)
                        row[j] = RAW_INFINITY;
                    expected[j] = via[j] == RAW_INFINITY
                                      ? row[j]
                                      : std::min(row[j], dbm_addFiniteFinite(bound, via[j]));
                }
                bool saturates = false;
                for (uint32_t j = 0; j < dim; ++j) {
                    const int64_t exact = int64_t(bound) + via[j] - ((bound | via[j]) & 1);
                    saturates |= via[j] != RAW_INFINITY && (exact > RAW_MAX_FINITE || exact < RAW_MIN_FINITE);
                }
                EXPECT_EQ(dbm_relaxRow(row.data(), via.data(), bound, dim, dbm_safeBounds(via.data(), dim)),
                          saturates);
                EXPECT_EQ(row, expected) << "dim " << dim << " bound " << bound << " shift " << shift;
            }
        }
    }
}

// x1 <= 600000000 and x2 - x1 <= 600000000: the path bound on x2 (1200000000) is beyond the range.
TEST(RawSaturation, LargeConstantsKeepAReachableZoneNonEmpty) {
    const uint32_t dim = 3;
    const int32_t zero[dim] = {0, 0, 0}, far[dim] = {0, 600000000, 1000000000};
    auto check = [&](const std::vector<raw_t> &m) {
        EXPECT_TRUE(dbm_isValidZone(m.data(), dim));
        EXPECT_EQ(m[2 * dim], RAW_INFINITY); // the exact bound is beyond the range
        EXPECT_EQ(m[1 * dim], dbm_LE(600000000));
        EXPECT_EQ(m[2 * dim + 1], dbm_LE(600000000));
        EXPECT_TRUE(dbm_containsIntPoint(zero, m.data(), dim));
        EXPECT_TRUE(dbm_containsIntPoint(far, m.data(), dim));
    };
    std::vector<raw_t> m(dim * dim);
    dbm_setUnconstrained(m.data(), dim);
    m[1 * dim] = dbm_LE(600000000);
    m[2 * dim + 1] = dbm_LE(600000000);
    ASSERT_TRUE(dbm_canonicalize(m.data(), dim));
    check(m);

    // The same through tightening one constraint at a time, and both at once.
    dbm_setUnconstrained(m.data(), dim);
    ASSERT_TRUE(dbm_tighten(m.data(), dim, 1, 0, dbm_LE(600000000)));
    ASSERT_TRUE(dbm_tighten(m.data(), dim, 2, 1, dbm_LE(600000000)));
    check(m);
    const constraint_t both[] = {{1, 0, dbm_LE(600000000)}, {2, 1, dbm_LE(600000000)}};
    dbm_setUnconstrained(m.data(), dim);
    ASSERT_TRUE(dbm_tightenAll(m.data(), dim, both, 2));
    check(m);

    // An edge that needs x2 >= 600000000 can still be taken from there.
    ASSERT_TRUE(dbm_tighten(m.data(), dim, 0, 2, dbm_LE(-600000000)));
    EXPECT_TRUE(dbm_isValidZone(m.data(), dim));
}

// Cells that hold no bound only because their exact bound lies beyond the range, and a new bound that
// brings a path through them back into range: the re-closure must find that path, or a constraint that
// contradicts it goes unnoticed.
TEST(RawSaturation, NewBoundBringsAPathBackIntoRange) {
    struct Case {
        const char *what;
        std::vector<constraint_t> setup; // one at a time
        constraint_t last;
        uint32_t i, j;  // the cell that comes back into range
        raw_t expected; // its bound
    };
    const Case cases[] = {
        // x1 - x3 is beyond the range; x3 <= 50 with x4 >= 100 gives x1 - x4 <= BIG - 45.
        {"through the tightened row's column",
         {{1, 2, dbm_LE(BIG - 5)}, {2, 3, dbm_LE(10)}, {0, 4, dbm_LE(-100)}},
         {3, 0, dbm_LE(50)},
         1,
         4,
         dbm_LE(BIG - 45)},
        // x3 - x4 is beyond the range; x1 - x3 <= -100 gives x1 - x4 <= BIG - 95.
        {"through the row tightened against",
         {{3, 2, dbm_LE(10)}, {2, 4, dbm_LE(BIG - 5)}, {2, 1, dbm_LE(200)}},
         {1, 3, dbm_LE(-100)},
         1,
         4,
         dbm_LE(BIG - 95)},
    };
    const uint32_t dim = 5;
    for (const Case &c : cases) {
        std::vector<raw_t> m(dim * dim);
        dbm_setUnconstrained(m.data(), dim);
        for (const constraint_t &k : c.setup)
            ASSERT_TRUE(dbm_tighten(m.data(), dim, k.i, k.j, k.value)) << c.what;
        ASSERT_TRUE(dbm_tighten(m.data(), dim, c.last.i, c.last.j, c.last.value)) << c.what;
        EXPECT_EQ(m[c.i * dim + c.j], c.expected) << c.what;
        EXPECT_TRUE(dbm_isCanonical(m.data(), dim)) << c.what;
        EXPECT_FALSE(dbm_tighten(m.data(), dim, c.j, c.i, dbm_negRaw(c.expected) - 2)) << c.what;
    }
}

// Random steps on zones of 1 to 7 clocks with constants near 2^29 and 2^30, against the 64-bit
// reference: closure from scratch, tightening (one and several constraints), delay, reset, inclusion
// and extrapolation.
TEST(RawSaturation, RandomStepsAgreeWithWideArithmetic) {
    for (uint32_t dim = 2; dim <= 8; ++dim) {
        Draw d(1000 + dim);
        for (int run = 0; run < 300; ++run) {
            Pair z(dim);
            std::vector<raw_t> earlier = z.lib;
            Wide earlierRef = z.ref;
            for (int step = 0; step < 14 && !z.empty; ++step) {
                const std::vector<raw_t> before = z.lib;
                const Wide beforeRef = z.ref;
                switch (d.pick(7)) {
                case 0: { // closure of a matrix built from scratch
                    dbm_setUnconstrained(z.lib.data(), dim);
                    for (int k = d.pick(2 * int(dim)); k >= 0; --k) {
                        const auto [i, j] = d.pair(dim);
                        z.lib[i * dim + j] = std::min(z.lib[i * dim + j], d.constraintOn(i, j));
                    }
                    z.ref = widen(z.lib.data(), dim);
                    const bool refOk = wideClose(z.ref, dim);
                    ASSERT_TRUE(z.same(dbm_canonicalize(z.lib.data(), dim), refOk, "closure"));
                    break;
                }
                case 1:
                case 2: { // one constraint
                    const auto [i, j] = d.pair(dim);
                    const raw_t v = d.constraintOn(i, j);
                    z.ref[i * dim + j] = std::min<int64_t>(z.ref[i * dim + j], v);
                    const bool refOk = wideClose(z.ref, dim);
                    ASSERT_TRUE(z.same(dbm_tighten(z.lib.data(), dim, i, j, v), refOk, "tighten"));
                    break;
                }
                case 3: { // several constraints
                    std::vector<constraint_t> cs;
                    for (int k = 1 + d.pick(3); k > 0; --k) {
                        const auto [i, j] = d.pair(dim);
                        cs.emplace_back(i, j, d.constraintOn(i, j));
                        z.ref[i * dim + j] = std::min<int64_t>(z.ref[i * dim + j], cs.back().value);
                    }
                    const bool refOk = wideClose(z.ref, dim);
                    ASSERT_TRUE(
                        z.same(dbm_tightenAll(z.lib.data(), dim, cs.data(), cs.size()), refOk, "tightenAll"));
                    break;
                }
                case 4: // delay
                    dbm_delay(z.lib.data(), dim);
                    for (uint32_t i = 1; i < dim; ++i)
                        z.ref[i * dim] = WIDE_INF;
                    ASSERT_TRUE(z.projected("delay"));
                    break;
                case 5: { // reset to a value
                    const uint32_t x = 1 + uint32_t(d.pick(int(dim - 1)));
                    const int32_t v = d.pick(2) ? 0 : d.magnitude();
                    dbm_assignValue(z.lib.data(), dim, x, v);
                    for (uint32_t i = 0; i < dim; ++i) {
                        z.ref[x * dim + i] = wideAdd(z.ref[i], dbm_LE(v));
                        z.ref[i * dim + x] = wideAdd(z.ref[i * dim], dbm_LE(-v));
                    }
                    z.ref[x * dim + x] = RAW_LE_ZERO;
                    ASSERT_TRUE(z.projected("reset"));
                    break;
                }
                default: { // extrapolation: it may only add points; the reference follows it
                    std::vector<int32_t> lower(dim, 0), upper(dim, 0);
                    for (uint32_t k = 1; k < dim; ++k) {
                        lower[k] = d.pick(6) == 0 ? BOUND_MINUS_INFINITY : d.magnitude();
                        upper[k] = d.pick(6) == 0 ? BOUND_MINUS_INFINITY : d.magnitude();
                    }
                    const int kind = d.pick(4);
                    if (kind == 0)
                        dbm_extrapolateMax(z.lib.data(), dim, upper.data());
                    else if (kind == 1)
                        dbm_extrapolateMaxDiagonal(z.lib.data(), dim, upper.data());
                    else if (kind == 2)
                        dbm_extrapolateLowerUpper(z.lib.data(), dim, lower.data(), upper.data());
                    else
                        dbm_extrapolateLowerUpperDiagonal(z.lib.data(), dim, lower.data(), upper.data());
                    ASSERT_TRUE(z.containsReference()) << "extrapolation lost a point";
                    ASSERT_TRUE(dbm_isValidZone(z.lib.data(), dim));
                    z.ref = widen(z.lib.data(), dim);
                    ASSERT_TRUE(wideClose(z.ref, dim));
                    break;
                }
                }
                if (z.empty)
                    break;
                // Inclusion between this zone and an earlier one, both ways: "included" must be true
                // of the point sets (a missed inclusion is allowed).
                auto includes = [&](const Wide &big, const Wide &small) {
                    for (size_t k = 0; k < big.size(); ++k)
                        if (small[k] > big[k])
                            return false;
                    return true;
                };
                if (dbm_isIncludedIn(z.lib.data(), earlier.data(), dim)) {
                    ASSERT_TRUE(includes(earlierRef, z.ref)) << "step " << step;
                }
                if (dbm_isIncludedIn(earlier.data(), z.lib.data(), dim)) {
                    ASSERT_TRUE(includes(z.ref, earlierRef)) << "step " << step;
                }
                if (d.pick(3) == 0) {
                    earlier = before;
                    earlierRef = beforeRef;
                }
            }
        }
    }
}
