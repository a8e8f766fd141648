// Raw zone transformations: stopped clocks, releasing, weakening, making strict, fixing a clock,
// exchanging clocks and resizing, checked against brute-force point sampling and a reference closure.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "dbm/dbm.h"
#include "raw_support.h"

using namespace dbm;
using namespace rawtest;

namespace {

constexpr int ZONES_PER_DIM = 100;

// Some value of clock x from `values` makes p a member of z.
bool someValueFits(const Matrix &z, uint32_t dim, Point p, uint32_t x, const std::vector<int64_t> &values) {
    // The point is passed by value, so overwriting entry x leaves the caller's copy alone. The
    // incoming value of x plays no part: the answer depends on the other clocks, as membership
    // must once x has been projected away.
    for (int64_t w : values) {
        p[x] = w;
        if (member(z, dim, p))
            return true;
    }
    return false;
}

} // namespace

TEST(RawStopped, DelayAndPastWithStoppedClocksMatchSamples) {
    // With several running clocks and a stopped one the exact set need not be a zone: the result must
    // then contain it. With no stopped clock or a single running clock it is exact.
    std::mt19937 rng(11);
    // Delays are tried in quarter steps because sample points lie on half units and zone bounds
    // are integers. A strict bound can leave just an open gap between two half-unit positions, and
    // a quarter step lands inside it. Sample values stop at 6, so going back further than that
    // would make a running clock negative, which these zones exclude.
    const auto delays = witnessValues(0, 8);
    for (uint32_t dim = 2; dim <= 6; ++dim) {
        std::uniform_int_distribution<uint32_t> mask(0, (1u << dim) - 1);
        for (int n = 0; n < ZONES_PER_DIM; ++n) {
            const Matrix z = randomZone(rng, dim);
            const auto points = samplePoints(rng, dim);
            // Bit k stands for clock k. Bit 0 is cleared because the reference clock is not one of
            // the clocks counted below. For dim 3 a drawn mask of 5 becomes 4: x2 is stopped,
            // running is 3 - 1 - 1 = 1, and the result must be exact.
            const uint32_t stopped[1] = {mask(rng) & ~1u};
            const uint32_t running = dim - 1 - __builtin_popcount(stopped[0]);
            const bool exact = stopped[0] == 0 || running <= 1;
            // Shifts the running clocks by d quarter units, with negative d going back in time.
            // Entry 0 and the stopped clocks keep their values.
            auto moved = [&](const Point &p, int64_t d) {
                Point q = p;
                for (uint32_t k = 1; k < dim; ++k)
                    if (!((stopped[0] >> k) & 1))
                        q[k] += d;
                return q;
            };
            for (bool forward : {true, false}) {
                Matrix m = z;
                if (forward)
                    dbm_delayStopped(m.data(), dim, stopped);
                else
                    dbm_pastStopped(m.data(), dim, stopped);
                // The search runs against the operation: p belongs to the delayed zone if going
                // back by some d lands in z, and to the past of z if going forward by some d does.
                auto reachable = [&](const Point &p) {
                    return std::any_of(delays.begin(), delays.end(),
                                       [&](int64_t d) { return member(z, dim, moved(p, forward ? -d : d)); });
                };
                Matrix closed = m;
                // Closing the result again must change no cell. This shows that the operation
                // returns a canonical matrix itself, without relying on its caller to close it.
                ASSERT_TRUE(referenceClose(closed, dim));
                ASSERT_EQ(closed, m) << show(z, dim) << "stopped " << stopped[0];
                for (const Point &p : points) {
                    const bool expected = reachable(p);
                    // In the inexact case a surplus point is allowed, so just the points that have
                    // to be in the result are checked. Every point of z is among them, since delay
                    // 0 is one of the values tried.
                    if (exact || expected || member(z, dim, p)) {
                        ASSERT_EQ(member(m, dim, p), expected)
                            << (forward ? "delay" : "past") << " stopped " << stopped[0] << "\n"
                            << show(z, dim) << show(m, dim);
                    }
                }
            }
        }
    }
}

TEST(RawStopped, PastDoesNotUseBoundsOfStoppedClocksAgainstRunningOnes) {
    // x1 = 3, x2 in [0,2] with x2 stopped: going back, x1 takes every value in [0,3]; the old bound
    // x2 - x1 <= -1 no longer holds and must not raise x1's lower bound.
    const uint32_t dim = 3;
    Matrix z = unconstrained(dim);
    // Read as x1 <= 3, -x1 <= -3 and x2 <= 2. Closing these gives x2 - x1 <= 2 - 3 = -1, the bound
    // that becomes stale once x1 moves and x2 does not.
    constraint_t cs[] = {{1, 0, dbm_LE(3)}, {0, 1, dbm_LE(-3)}, {2, 0, dbm_LE(2)}};
    ASSERT_TRUE(dbm_tightenAll(z.data(), dim, cs, 3));
    const uint32_t stopped[1] = {0x4};
    dbm_pastStopped(z.data(), dim, stopped);
    // Had the stale x2 - x1 <= -1 survived, x2 >= 0 would force x1 >= 1 and this cell would be
    // tighter than <=0.
    EXPECT_EQ(cell(z, dim, 0, 1), RAW_LE_ZERO);
    EXPECT_EQ(cell(z, dim, 1, 0), dbm_LE(3));
    EXPECT_EQ(cell(z, dim, 2, 0), dbm_LE(2));
    // The difference bound is rebuilt from x2 <= 2 and x1 >= 0, which gives x2 - x1 <= 2.
    EXPECT_EQ(cell(z, dim, 2, 1), dbm_LE(2));
}

TEST(RawStopped, AllOrNoClockStopped) {
    std::mt19937 rng(12);
    const uint32_t dim = 4;
    const Matrix z = randomZone(rng, dim);
    // 0xe sets bits 1 to 3, which are all clocks of a four-dimensional zone apart from the
    // reference.
    const uint32_t all[1] = {0xe}, none[1] = {0};
    Matrix m = z;
    dbm_delayStopped(m.data(), dim, all);
    // With no clock running, passing time moves nothing, so the matrix must stay identical cell by
    // cell.
    EXPECT_EQ(m, z);
    Matrix plain = z, withNone = z;
    dbm_delay(plain.data(), dim);
    dbm_delayStopped(withNone.data(), dim, none);
    EXPECT_EQ(withNone, plain);
    Matrix past = z, pastNone = z;
    dbm_past(past.data(), dim, 1);
    dbm_pastStopped(pastNone.data(), dim, none);
    EXPECT_EQ(pastNone, past);
}

TEST(RawStopped, TimeDivergesWhenNoRunningClockIsBoundedAbove) {
    // x1 runs; x2 stands still unless it runs too (bits: 0x4 stops x2, 0x6 both).
    const uint32_t dim = 3;
    const struct {
        constraint_t bound;
        uint32_t stopped;
        bool diverges;
    } cases[] = {
        {{2, 0, dbm_LE(1)}, 0x4, true},  // only the stopped clock is bounded
        {{2, 0, dbm_LE(1)}, 0x0, false}, // ... unless it runs
        {{1, 0, dbm_LE(5)}, 0x4, false}, // the running clock is bounded
        {{1, 2, dbm_LE(3)}, 0x4, false}, // ... against the stopped one
        {{1, 2, dbm_LE(3)}, 0x0, true},  // both run: the difference stays
        {{1, 0, dbm_LE(5)}, 0x6, true},  // no clock runs
    };
    for (const auto &c : cases) {
        Matrix m = unconstrained(dim);
        ASSERT_TRUE(dbm_tightenAll(m.data(), dim, &c.bound, 1));
        // A running clock is held back by a finite bound against something that stands still, be
        // it the reference or a stopped clock. In the fourth case x1 - x2 <= 3 leaves x1 without a
        // bound against the reference, so looking at column 0 alone would miss it.
        EXPECT_EQ(c.diverges, dbm_isUnboundedAboveStopped(m.data(), dim, &c.stopped))
            << c.bound.i << '-' << c.bound.j << " stopped " << c.stopped;
    }
}

TEST(RawRelease, ReleasingMatchesSamples) {
    std::mt19937 rng(13);
    // Witnesses go far beyond the sampled maximum of 6 because the other clocks can push the
    // released one higher. With x1 = 6 and x2 - x1 = 2, the value that fits for x2 is 8.
    const auto values = witnessValues(0, 16);
    for (uint32_t dim = 2; dim <= 6; ++dim) {
        std::uniform_int_distribution<uint32_t> clock(1, dim - 1);
        for (int n = 0; n < ZONES_PER_DIM; ++n) {
            const Matrix z = randomZone(rng, dim);
            const auto points = samplePoints(rng, dim);
            const uint32_t k = clock(rng);
            // Looks for a replacement value of xk that satisfies both z and the extra condition.
            // The copy q is needed because the conditions below compare the candidate with the
            // original p[k].
            auto fitsWith = [&](const Point &p, const std::function<bool(int64_t)> &allowed) {
                Point q = p;
                for (int64_t w : values) {
                    q[k] = w;
                    if (allowed(w) && member(z, dim, q))
                        return true;
                }
                return false;
            };

            Matrix free = z;
            dbm_releaseClock(free.data(), dim, k);
            ASSERT_TRUE(agrees(z, free, dim, points,
                               [&](const Point &p) { return someValueFits(z, dim, p, k, values); }));

            // Without its upper bounds, xk may lie anywhere above a value that fits.
            Matrix upper = z;
            // For a single clock in [2,3] the result is [2,infinity): the value 5 belongs to it
            // because the witness 2 or 3 lies below.
            dbm_releaseUpper(upper.data(), dim, k);
            ASSERT_TRUE(agrees(z, upper, dim, points, [&](const Point &p) {
                return fitsWith(p, [&](int64_t w) { return w <= p[k]; });
            }));

            Matrix lower = z;
            // The mirror case: [2,3] becomes [0,3], and the value 1 belongs to it because a
            // witness lies above.
            dbm_releaseLower(lower.data(), dim, k);
            ASSERT_TRUE(agrees(z, lower, dim, points, [&](const Point &p) {
                return fitsWith(p, [&](int64_t w) { return w >= p[k]; });
            }));

            // Without any lower bounds only the upper bounds of single clocks remain; without upper
            // bounds only the lower bounds.
            Matrix allLower = z;
            dbm_releaseAllLower(allLower.data(), dim);
            ASSERT_TRUE(agrees(z, allLower, dim, points, [&](const Point &p) {
                for (uint32_t i = 1; i < dim; ++i) {
                    // The expected set is read from column 0 of z alone. In quarter units x < 3
                    // has the bound 12 and rejects p[i] = 12, while x <= 3 accepts it. An infinite
                    // cell has to be skipped, as its constant is no real bound.
                    const raw_t u = cell(z, dim, i, 0);
                    if (u != RAW_INFINITY && ((u & 1) ? p[i] > Q * (u >> 1) : p[i] >= Q * (u >> 1)))
                        return false;
                }
                return true;
            }));
            // The result packs a position, with the row in the low 16 bits and the column in the
            // high 16. Zero can stand for "none" because it would otherwise name the diagonal cell
            // (0,0).
            const uint32_t first = dbm_findBoundedLower(z.data(), dim);
            if (allLower == z) {
                EXPECT_EQ(first, 0u);
            } else {
                ASSERT_NE(first, 0u);
                const uint32_t i = first & 0xffff, j = first >> 16;
                EXPECT_NE(cell(z, dim, i, j), cell(allLower, dim, i, j));
                // Equality of all cells before (i,j) in row-major order shows that the reported
                // cell is the first difference, not just any.
                for (uint32_t p = 0; p < i * dim + j; ++p)
                    EXPECT_EQ(z[p], allLower[p]);
            }
            EXPECT_EQ(dbm_findBoundedLower(allLower.data(), dim), 0u);

            Matrix allUpper = z;
            dbm_releaseAllUpper(allUpper.data(), dim);
            EXPECT_TRUE(dbm_isAllUpperReleased(allUpper.data(), dim));
            // The predicate must hold exactly when releasing would change nothing, so a caller may
            // use it to skip the operation.
            EXPECT_EQ(dbm_isAllUpperReleased(z.data(), dim), allUpper == z);
            ASSERT_TRUE(agrees(z, allUpper, dim, points, [&](const Point &p) {
                for (uint32_t j = 1; j < dim; ++j) {
                    // Row 0 bounds 0 - xj, so the point value is negated. For xj >= 2 the constant
                    // is -2 and the bound -8: p[j] = 8 passes, p[j] = 6 gives -6 > -8 and is
                    // rejected. No test for infinity is needed, since row 0 starts at <=0 and
                    // closing can only lower it.
                    const raw_t l = cell(z, dim, 0, j);
                    if ((l & 1) ? -p[j] > Q * (l >> 1) : -p[j] >= Q * (l >> 1))
                        return false;
                }
                return true;
            }));
        }
    }
}

TEST(RawRelease, ReleasingAnIntervalLeavesOnlyNonNegativity) {
    const uint32_t dim = 2;
    Matrix z = unconstrained(dim);
    // Writing the cells directly keeps the matrix closed here: with one clock and 2 <= 5 there is
    // no path that could tighten either bound.
    cell(z, dim, 1, 0) = dbm_LE(5);
    cell(z, dim, 0, 1) = dbm_LE(-2);
    dbm_releaseClock(z.data(), dim, 1);
    EXPECT_EQ(cell(z, dim, 1, 0), RAW_INFINITY);
    // A released lower bound goes back to x1 >= 0 and not to infinity, because clocks are
    // non-negative.
    EXPECT_EQ(cell(z, dim, 0, 1), RAW_LE_ZERO);
    EXPECT_EQ(dbm_findBoundedLower(z.data(), dim), 0u);
}

TEST(RawWeaken, StrictBoundsKeptOnlyWhereImplied) {
    // x1 - x2 < 1 and x2 < 2 imply x1 < 3 strictly; weakening row 1 keeps x1 < 3 but makes
    // x1 - x2 <= 1.
    const uint32_t dim = 3;
    Matrix z = unconstrained(dim);
    ASSERT_TRUE(dbm_tighten(z.data(), dim, 1, 2, dbm_LT(1)));
    ASSERT_TRUE(dbm_tighten(z.data(), dim, 2, 0, dbm_LT(2)));
    ASSERT_EQ(cell(z, dim, 1, 0), dbm_LT(3));
    Matrix up = z;
    dbm_weakenUpper(up.data(), dim, 1);
    EXPECT_EQ(cell(up, dim, 1, 2), dbm_LE(1));
    // The sum of a weak and a strict bound is strict: x1 - x2 <= 1 and x2 < 2 still give x1 < 3.
    // Storing x1 <= 3 here would leave the matrix open.
    EXPECT_EQ(cell(up, dim, 1, 0), dbm_LT(3));
    EXPECT_TRUE(dbm_isCanonical(up.data(), dim));

    // Column 2 holds the strict x1 - x2 < 1, which no other path implies strictly.
    Matrix low = z;
    dbm_weakenLower(low.data(), dim, 2);
    EXPECT_EQ(cell(low, dim, 1, 2), dbm_LE(1));
    EXPECT_TRUE(dbm_isCanonical(low.data(), dim));

    Matrix all = z;
    dbm_weakenAll(all.data(), dim);
    for (size_t k = 1; k < all.size(); ++k) {
        if (all[k] != RAW_INFINITY) {
            EXPECT_TRUE(dbm_rawIsWeak(all[k]));
            // Weakening may change the strictness bit but not the constant. For x1 < 3 the raw
            // value goes from 6 to 7, and both shift down to 3.
            EXPECT_EQ(all[k] >> 1, z[k] >> 1);
        }
    }
    all[0] = RAW_LT_ZERO; // cell (0,0) is never touched
    dbm_weakenAll(all.data(), dim);
    EXPECT_EQ(all[0], RAW_LT_ZERO);
}

TEST(RawStricten, MatchesReferenceOnRandomZones) {
    std::mt19937 rng(14);
    // Dimension 1 covers the zone with just the reference clock, where there is no bound to make
    // strict and the result must stay non-empty.
    for (uint32_t dim = 1; dim <= 6; ++dim) {
        for (int n = 0; n < ZONES_PER_DIM; ++n) {
            const Matrix z = randomZone(rng, dim);
            for (bool upper : {true, false}) {
                Matrix ref = z;
                for (uint32_t j = 1; j < dim; ++j) {
                    // Upper bounds sit in column 0 and lower bounds in row 0. The lower pass
                    // therefore also turns x >= 0 into x > 0.
                    raw_t &c = upper ? cell(ref, dim, j, 0) : cell(ref, dim, 0, j);
                    // Clearing the lowest bit makes a bound strict, as in 11 (<=5) to 10 (<5).
                    // Infinity is a marker and not a bound, so it is left out.
                    if (c != RAW_INFINITY)
                        c &= ~1;
                }
                const bool nonEmpty = referenceClose(ref, dim);
                Matrix m = z;
                ASSERT_EQ(upper ? dbm_strictenUpper(m.data(), dim) : dbm_strictenLower(m.data(), dim),
                          nonEmpty)
                    << show(z, dim);
                // For an empty zone the reference closure gives up without writing back its work,
                // so there is no matrix to compare with.
                if (nonEmpty) {
                    ASSERT_EQ(m, ref) << show(z, dim);
                }
            }
        }
    }
    const uint32_t dim = 2;
    Matrix le5 = unconstrained(dim);
    cell(le5, dim, 1, 0) = dbm_LE(5);
    ASSERT_TRUE(dbm_strictenUpper(le5.data(), dim));
    EXPECT_EQ(cell(le5, dim, 1, 0), dbm_LT(5));
    Matrix eq5 = unconstrained(dim);
    cell(eq5, dim, 1, 0) = dbm_LE(5);
    cell(eq5, dim, 0, 1) = dbm_LE(-5);
    // The copy has to be taken before the first call, which works in place on eq5.
    Matrix eq5b = eq5;
    // With x1 = 5, making the upper bound strict asks for x1 < 5 and x1 >= 5. The two add up to <0
    // on the diagonal, a negative cycle.
    EXPECT_FALSE(dbm_strictenUpper(eq5.data(), dim));
    EXPECT_FALSE(dbm_strictenLower(eq5b.data(), dim));
}

TEST(RawFixClock, MatchesReferenceAndLeavesImpliedValuesAlone) {
    std::mt19937 rng(15);
    for (uint32_t dim = 2; dim <= 6; ++dim) {
        std::uniform_int_distribution<uint32_t> clock(1, dim - 1);
        std::uniform_int_distribution<int32_t> value(0, 5);
        for (int n = 0; n < ZONES_PER_DIM; ++n) {
            const Matrix z = randomZone(rng, dim);
            const uint32_t k = clock(rng);
            const int32_t v = value(rng);
            Matrix ref = z;
            // A smaller raw value is the tighter bound, also between strict and weak ones. If z
            // has x < 3 (6), fixing the clock at 3 does not replace it with x <= 3 (7), and the
            // zone becomes empty.
            cell(ref, dim, k, 0) = std::min(cell(ref, dim, k, 0), dbm_LE(v));
            cell(ref, dim, 0, k) = std::min(cell(ref, dim, 0, k), dbm_LE(-v));
            const bool nonEmpty = referenceClose(ref, dim);
            Matrix m = z;
            ASSERT_EQ(dbm_fixClock(m.data(), dim, k, v), nonEmpty) << show(z, dim) << k << " = " << v;
            if (nonEmpty) {
                ASSERT_EQ(m, ref);
                Matrix again = m;
                EXPECT_TRUE(dbm_fixClock(again.data(), dim, k, v));
                EXPECT_EQ(again, m);
            } else {
                // A refused value leaves -1 in the first diagonal cell, which is below the <=0
                // that a non-empty zone has there.
                EXPECT_EQ(m[0], -1);
            }
        }
    }
}

TEST(RawExchange, SwapsTheRolesOfTwoClocks) {
    std::mt19937 rng(16);
    for (uint32_t dim = 2; dim <= 6; ++dim) {
        std::uniform_int_distribution<uint32_t> clock(1, dim - 1);
        for (int n = 0; n < ZONES_PER_DIM / 2; ++n) {
            const Matrix z = randomZone(rng, dim);
            const uint32_t x = clock(rng), y = clock(rng);
            Matrix m = z;
            dbm_exchangeClocks(m.data(), dim, x, y);
            // Swapping two entries is its own inverse, so it does not matter whether the swap is
            // applied to the point or to the zone.
            ASSERT_TRUE(agrees(z, m, dim, samplePoints(rng, dim), [&](const Point &p) {
                Point q = p;
                std::swap(q[x], q[y]);
                return member(z, dim, q);
            }));
            if (x == y) {
                EXPECT_EQ(m, z);
            }
        }
    }
}

TEST(RawResize, KeepsSharedClocksAndFreesNewOnes) {
    // Clocks {0,1,2} -> {0,2,3}: x1 goes, x2 keeps its bounds, x3 is new.
    const uint32_t oldDim = 3;
    Matrix z = unconstrained(oldDim);
    // After closing, x2 < 7 survives: the path over x1 gives x2 <= 3 + 4 = 7, which is weaker than
    // the strict bound.
    constraint_t cs[] = {{1, 0, dbm_LE(4)}, {2, 0, dbm_LT(7)}, {0, 2, dbm_LE(-1)}, {2, 1, dbm_LE(3)}};
    ASSERT_TRUE(dbm_tightenAll(z.data(), oldDim, cs, 4));
    const uint32_t oldSet[1] = {0x7}, newSet[1] = {0xd};
    uint32_t newIndex[32];
    std::fill(std::begin(newIndex), std::end(newIndex), 99u);
    int32_t table[32];
    // The two outputs run in opposite directions: newIndex takes a clock's bit position to its row
    // in the new matrix, table takes a new row to the old row it is copied from, with -1 for a
    // clock that did not exist.
    ASSERT_EQ(dbm_buildResizeTable(oldSet, newSet, 1, newIndex, table), 3u);
    EXPECT_EQ(newIndex[0], 0u);
    EXPECT_EQ(newIndex[1], 99u); // not in the new set: untouched
    EXPECT_EQ(newIndex[2], 1u);
    EXPECT_EQ(newIndex[3], 2u);
    EXPECT_EQ(table[1], 2);
    EXPECT_EQ(table[2], -1);

    const uint32_t dim = 3;
    // The filler value would show up in the comparisons below if the resize left a cell unwritten.
    Matrix r(dim * dim, 12345);
    uint32_t newIndex2[32];
    ASSERT_EQ(dbm_resizeByBits(z.data(), r.data(), oldDim, oldSet, newSet, 1, newIndex2), 3u);
    EXPECT_EQ(newIndex2[3], 2u);
    Matrix byTable(dim * dim, 12345);
    // Here the destination comes first, while dbm_resizeByBits takes the source first.
    dbm_resizeByTable(byTable.data(), z.data(), dim, oldDim, table);
    EXPECT_EQ(byTable, r);
    EXPECT_EQ(cell(r, dim, 1, 0), cell(z, oldDim, 2, 0)); // x2 < 7 kept
    EXPECT_EQ(cell(r, dim, 0, 1), cell(z, oldDim, 0, 2)); // lower bound of x2 kept
    EXPECT_EQ(cell(r, dim, 0, 2), RAW_LE_ZERO);           // x3 >= 0
    EXPECT_EQ(cell(r, dim, 2, 0), RAW_INFINITY);
    EXPECT_EQ(cell(r, dim, 2, 1), RAW_INFINITY);
    EXPECT_EQ(cell(r, dim, 1, 2), cell(z, oldDim, 2, 0)); // x2 - x3 bounded by x2's upper bound
    Matrix closed = r;
    ASSERT_TRUE(referenceClose(closed, dim));
    EXPECT_EQ(closed, r);

    // Shrinking to the reference clock alone leaves the single cell <=0.
    const uint32_t onlyZero[1] = {0x1};
    raw_t tiny[1] = {12345};
    EXPECT_EQ(dbm_resizeByBits(z.data(), tiny, oldDim, oldSet, onlyZero, 1, newIndex2), 1u);
    EXPECT_EQ(tiny[0], RAW_LE_ZERO);
}

TEST(RawResize, RandomResizesProjectTheZone) {
    // Across two words of clocks: every kept clock keeps its bounds, the result is closed.
    std::mt19937 rng(17);
    for (int n = 0; n < 40; ++n) {
        // Bit 0 is set in both sets, so the reference clock is always present and kept as row 0.
        uint32_t oldSet[2] = {1, 0}, newSet[2] = {1, 0};
        std::uniform_int_distribution<uint32_t> pos(1, 63);
        for (int k = 0; k < 4; ++k) {
            const uint32_t b = pos(rng);
            // Position 37 becomes bit 5 of word 1. The same position may be drawn twice, so a set
            // can hold fewer than four clocks.
            oldSet[b / 32] |= 1u << (b % 32);
        }
        for (int k = 0; k < 4; ++k) {
            const uint32_t b = pos(rng);
            newSet[b / 32] |= 1u << (b % 32);
        }
        const uint32_t oldDim = __builtin_popcount(oldSet[0]) + __builtin_popcount(oldSet[1]);
        const Matrix z = randomZone(rng, oldDim);
        uint32_t newIndex[64];
        Matrix r(64 * 64);
        const uint32_t dim = dbm_resizeByBits(z.data(), r.data(), oldDim, oldSet, newSet, 2, newIndex);
        ASSERT_EQ(dim, static_cast<uint32_t>(__builtin_popcount(newSet[0]) + __builtin_popcount(newSet[1])));
        // The result is packed with row length dim, not 64, so its cells are the first dim * dim
        // entries of the buffer.
        r.resize(dim * dim);
        Matrix closed = r;
        ASSERT_TRUE(referenceClose(closed, dim));
        ASSERT_EQ(closed, r);
        // Old index of every bit position, to compare cells of clocks in both sets.
        std::vector<int> oldIndex(64, -1);
        // A clock's row is the number of set bits below its position: positions 0, 5 and 37 get
        // rows 0, 1 and 2.
        for (int b = 0, o = 0; b < 64; ++b)
            if ((oldSet[b / 32] >> (b % 32)) & 1)
                oldIndex[b] = o++;
        for (int a = 0; a < 64; ++a)
            for (int b = 0; b < 64; ++b) {
                // newIndex is filled just for positions in the new set, so both memberships must
                // be settled before it is read.
                const bool inBoth = oldIndex[a] >= 0 && oldIndex[b] >= 0 &&
                                    ((newSet[a / 32] >> (a % 32)) & 1) && ((newSet[b / 32] >> (b % 32)) & 1);
                if (inBoth) {
                    // Because z is closed, bounds that ran through a dropped clock are already
                    // present in the remaining cells, and projecting is plain copying.
                    ASSERT_EQ(cell(r, dim, newIndex[a], newIndex[b]),
                              cell(z, oldDim, oldIndex[a], oldIndex[b]));
                }
            }
    }
}

TEST(RawMagnitude, OrOfMagnitudesOverFiniteCells) {
    // The -5 contributes its magnitude 5, that is bits 4 and 1, and the infinite cell contributes
    // nothing.
    const raw_t m[9] = {1, -5, 1, 7, 1, RAW_INFINITY, 16384, 16382, -99999};
    // The last cell of an odd-sized matrix is a diagonal cell and not read.
    EXPECT_EQ(dbm_magnitudeBits(m, 3), (1u | 4u | 7u | 16384u | 16382u));
    EXPECT_GE(dbm_magnitudeBits(m, 3), 32766u); // each fits in 16 bits, together they do not
    const raw_t small[4] = {1, 1, 11, 1};
    EXPECT_EQ(dbm_magnitudeBits(small, 2), 11u);
}
