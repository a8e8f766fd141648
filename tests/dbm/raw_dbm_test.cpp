// Raw zone matrices: bound encoding, closure, tightening, delay, past, assignments, comparison and
// point tests, checked against a reference closure and brute-force point sampling.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "dbm/dbm.h"
#include "dbm/extrapolation.h"
#include "raw_support.h"

using namespace dbm;
using namespace rawtest;

namespace {

// Each test builds a zone matrix, runs the dbm_* routine on a copy, and compares the result with
// an answer reached another way. The cell-by-cell answer comes from taking the minimum of bounds
// and running referenceClose; the semantic answer comes from a predicate over sample points, which
// agrees compares with membership in the result. Matrices are flat arrays of dim * dim raw bounds
// where cell (i, j) limits xi - xj and clock 0 is the reference that stands for zero. Sample
// points hold clock values multiplied by Q, so fractions stay exact in integers. Most random tests
// use fixed seeds and start from closed zones, because many of the checked routines keep a closed
// matrix closed rather than closing an arbitrary one.
constexpr int ZONES_PER_DIM = 120;

// Some clock value in `witnesses` makes p (with clock x replaced) a member of z.
bool someValueFits(const Matrix &z, uint32_t dim, Point p, uint32_t x,
                   const std::vector<int64_t> &witnesses) {
    // p is taken by value, so overwriting p[x] does not reach the caller. This is an existential
    // test over a finite list: a false result only says that none of the given witnesses fits, so
    // the list has to be dense and long enough for the bounds in use.
    for (int64_t w : witnesses) {
        p[x] = w;
        if (member(z, dim, p))
            return true;
    }
    return false;
}

// Moves the clocks together by d, given in the same scaled units as the point. Leaving entry 0
// alone keeps the reference at its value, so differences between real clocks are unchanged and
// only their distance to the reference moves, as when time passes.
Point shifted(const Point &p, int64_t d, bool skipReference = true) {
    Point q = p;
    for (size_t k = skipReference ? 1 : 0; k < q.size(); ++k)
        q[k] += d;
    return q;
}

} // namespace

// A raw bound holds the number in its upper bits and sets the lowest bit for a non-strict bound,
// so a smaller raw value is a tighter bound. For example <=3 is 2*3+1 = 7 and <-3 is 2*(-3) = -6.
TEST(RawBounds, EncodingConstantsAndArithmetic) {
    EXPECT_EQ(RAW_INFINITY, 0x7ffffffe);
    EXPECT_EQ(BOUND_INFINITY, 0x3fffffff);
    EXPECT_EQ(BOUND_MINUS_INFINITY, static_cast<int32_t>(0xc0000001));
    EXPECT_EQ(dbm_raw2bound(RAW_INFINITY), BOUND_INFINITY);
    EXPECT_EQ(dbm_LE(3), 7);
    EXPECT_EQ(dbm_LT(-3), -6);
    EXPECT_EQ(dbm_bound2raw(-3, false), -5);
    EXPECT_EQ(dbm_raw2bound(-5), -3);
    // Sum: non-strict only when both are; negation swaps strictness.
    EXPECT_EQ(dbm_addFiniteFinite(dbm_LE(2), dbm_LE(3)), dbm_LE(5));
    // In raw numbers this is 5 and 6 giving 10, not 11: one strict operand makes the sum strict.
    EXPECT_EQ(dbm_addFiniteFinite(dbm_LE(2), dbm_LT(3)), dbm_LT(5));
    EXPECT_EQ(dbm_addRawRaw(dbm_LE(2), RAW_INFINITY), RAW_INFINITY);
    EXPECT_EQ(dbm_negRaw(dbm_LE(5)), dbm_LT(-5));
    EXPECT_EQ(dbm_negRaw(dbm_LT(5)), dbm_LE(-5));
    // Together x - y <= 5 and y - x < -5 add up to 0 < 0, which is impossible. With <=-5 the sum
    // is 0 <= 0, which leaves exactly the difference 5.
    EXPECT_TRUE(dbm_contradicts(dbm_LE(5), dbm_LT(-5)));
    EXPECT_FALSE(dbm_contradicts(dbm_LE(5), dbm_LE(-5)));
}

TEST(RawBounds, ConstraintOrderIsByClocksThenBound) {
    // The set sorts by i, then j, then raw value. The last key puts <3 (raw 6) before <=3 (raw 7),
    // so the tighter of two bounds on the same pair comes first.
    std::set<constraint_t> s{{1, 2, dbm_LE(3)}, {0, 2, dbm_LE(9)}, {1, 2, dbm_LT(3)}, {1, 0, dbm_LE(7)}};
    std::vector<constraint_t> v(s.begin(), s.end());
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0], constraint_t(0, 2, dbm_LE(9)));
    EXPECT_EQ(v[1], constraint_t(1, 0, dbm_LE(7)));
    EXPECT_EQ(v[2], constraint_t(1, 2, dbm_LT(3)));
    EXPECT_EQ(v[3], constraint_t(1, 2, dbm_LE(3)));
    EXPECT_EQ(constraint_t(1, 2, 3, true).value, dbm_LT(3));
    // The opposite of x1 - x2 <= 3 is x2 - x1 < -3, so the clocks swap as well as the sign and the
    // strictness.
    EXPECT_EQ(constraint_t(1, 2, dbm_LE(3)).negation(), constraint_t(2, 1, dbm_LT(-3)));
}

TEST(RawClosure, MatchesReferenceClosureOnRandomMatrices) {
    std::mt19937 rng(1);
    for (uint32_t dim = 1; dim <= 6; ++dim) {
        std::uniform_int_distribution<int> c(-6, 6), coin(0, 3);
        for (int n = 0; n < 400; ++n) {
            Matrix m = unconstrained(dim);
            // Roughly a quarter of the off-diagonal cells get a random bound. Taking the minimum
            // with the unconstrained cell keeps the implied x >= 0, and the result is usually not
            // closed and may be empty, so both outcomes of the closure are exercised.
            for (uint32_t i = 0; i < dim; ++i)
                for (uint32_t j = 0; j < dim; ++j)
                    if (i != j && coin(rng) == 0)
                        cell(m, dim, i, j) =
                            std::min(cell(m, dim, i, j), dbm_bound2raw(c(rng), coin(rng) == 0));
            Matrix ref = m;
            const bool nonEmpty = referenceClose(ref, dim);
            Matrix full = m, touched = m;
            ASSERT_EQ(dbm_canonicalize(full.data(), dim), nonEmpty) << show(m, dim);
            // One bit per clock, all set: dim 3 gives binary 111. Closing through every clock must
            // then equal the full closure. One 32-bit word is enough because dim is at most 6
            // here.
            uint32_t all[1] = {(1u << dim) - 1};
            ASSERT_EQ(dbm_canonicalizeTouched(touched.data(), dim, all), nonEmpty) << show(m, dim);
            if (nonEmpty) {
                ASSERT_EQ(full, ref) << show(m, dim);
                ASSERT_EQ(touched, ref) << show(m, dim);
                ASSERT_TRUE(dbm_isCanonical(full.data(), dim));
            } else {
                EXPECT_EQ(full[0], -1); // the emptiness mark of the full closure
                // The closure through touched clocks is only required to leave some diagonal cell
                // below <=0, not to put the mark in cell 0.
                EXPECT_TRUE(dbm_hasNegativeDiagonal(touched.data(), dim));
            }
        }
    }
}

// Rows of eight clocks and more take the vectorised inner loop of the closures: the full closure, the
// closure after one tightened cell, the closure through touched clocks and the re-closure after
// extrapolation must still agree with the reference.
TEST(RawClosure, WideMatricesMatchTheReference) {
    std::mt19937 rng(11);
    // The sizes sit at and just past multiples of eight, so the loops also have a remainder to
    // handle, and 33 clocks need more than one 32-bit word if they are kept as bits.
    for (uint32_t dim : {8u, 9u, 17u, 33u}) {
        std::uniform_int_distribution<int> value(0, 20), slack(0, 6), coin(0, 5);
        std::uniform_int_distribution<uint32_t> clock(0, dim - 1);
        for (int n = 0; n < 30; ++n) {
            // Bounds that hold at a random point keep the zone non-empty.
            std::vector<int> p(dim, 0);
            // Entry 0 stays 0 for the reference, and the others are at least 0, so the point also
            // satisfies the lower bounds of the unconstrained zone.
            for (uint32_t k = 1; k < dim; ++k)
                p[k] = value(rng);
            // Builds a bound on xi - xj that p meets with extra to spare. Strict bounds are
            // allowed only for extra > 0: at extra 0 a strict bound would exclude p itself. With
            // p[i] = 7, p[j] = 4 and extra 2 the bound is 5, either < or <=.
            auto around = [&](uint32_t i, uint32_t j, int extra) {
                return dbm_bound2raw(p[i] - p[j] + extra, extra > 0 && coin(rng) == 0);
            };
            Matrix m = unconstrained(dim);
            for (uint32_t i = 0; i < dim; ++i)
                for (uint32_t j = 0; j < dim; ++j)
                    if (i != j && coin(rng) == 0)
                        cell(m, dim, i, j) = std::min(cell(m, dim, i, j), around(i, j, slack(rng)));
            Matrix ref = m;
            ASSERT_TRUE(referenceClose(ref, dim));
            Matrix full = m;
            ASSERT_TRUE(dbm_canonicalize(full.data(), dim));
            ASSERT_EQ(full, ref) << show(m, dim);

            // Constraints that may cut below the point, one at a time and together.
            std::vector<constraint_t> cs;
            for (int k = 0; k < 3; ++k) {
                // Adding 1 to dim - 1 modulo dim can never lead back to i, so the pair is valid
                // without redrawing. For dim 8, i = 7 and a draw of 7 this gives (7 + 1 + 0) % 8 =
                // 0.
                const uint32_t i = clock(rng), j = (i + 1 + clock(rng) % (dim - 1)) % dim;
                // The extra now ranges from -3 to 3. A negative one excludes p, so the zone may
                // shrink past the point or become empty.
                cs.emplace_back(i, j, around(i, j, slack(rng) - 3));
            }
            // The reference takes minima because a looser constraint must not widen a cell, and it
            // starts from the already closed matrix, just like the routines under test.
            Matrix oneRef = ref, severalRef = ref;
            cell(oneRef, dim, cs[0].i, cs[0].j) = std::min(cell(oneRef, dim, cs[0].i, cs[0].j), cs[0].value);
            for (const constraint_t &c : cs)
                cell(severalRef, dim, c.i, c.j) = std::min(cell(severalRef, dim, c.i, c.j), c.value);
            Matrix one = ref, several = ref;
            const bool oneNonEmpty = referenceClose(oneRef, dim);
            ASSERT_EQ(dbm_tighten(one.data(), dim, cs[0].i, cs[0].j, cs[0].value), oneNonEmpty);
            // Cells are compared only for a non-empty result; for an empty zone the return value
            // is what counts.
            if (oneNonEmpty) {
                ASSERT_EQ(one, oneRef) << show(ref, dim);
            }
            const bool severalNonEmpty = referenceClose(severalRef, dim);
            ASSERT_EQ(dbm_tightenAll(several.data(), dim, cs.data(), cs.size()), severalNonEmpty);
            if (severalNonEmpty) {
                ASSERT_EQ(several, severalRef) << show(ref, dim);
            }

            // The reference gets the constant 0, clock 1 has no relevant constant at all, and the
            // rest get 8, which is low enough against values up to 20 for extrapolation to drop
            // bounds.
            std::vector<int32_t> max(dim, 8);
            max[0] = 0;
            max[1] = BOUND_MINUS_INFINITY;
            Matrix extrapolated = ref;
            dbm_extrapolateMaxDiagonal(extrapolated.data(), dim, max.data());
            // The extrapolated matrix has to be closed already: running the reference closure over
            // it must change no cell. Extrapolation only loosens, so the zone also has to stay
            // non-empty.
            Matrix closed = extrapolated;
            ASSERT_TRUE(referenceClose(closed, dim));
            ASSERT_EQ(closed, extrapolated) << show(ref, dim);
        }
    }
}

TEST(RawClosure, ThroughOnePivotAndIsCanonical) {
    // x1 <= 3 and x2 - x1 <= 2 imply x2 <= 5, found through pivot 1 only.
    const uint32_t dim = 3;
    Matrix m = unconstrained(dim);
    cell(m, dim, 1, 0) = dbm_LE(3);
    cell(m, dim, 2, 1) = dbm_LE(2);
    EXPECT_FALSE(dbm_isCanonical(m.data(), dim));
    ASSERT_TRUE(dbm_canonicalizeThrough(m.data(), dim, 1));
    EXPECT_EQ(cell(m, dim, 2, 0), dbm_LE(5));
    EXPECT_FALSE(dbm_isCanonical(m.data(), dim)); // x1 - x2 <= 3 still needs pivot 0
    // Pivot 0 combines x1 <= 3 with x2 >= 0 into x1 - x2 <= 3. After pivots 1 and 0 nothing is
    // left to derive, so the matrix is canonical without a pass through clock 2.
    ASSERT_TRUE(dbm_canonicalizeThrough(m.data(), dim, 0));
    EXPECT_EQ(cell(m, dim, 1, 2), dbm_LE(3));
    EXPECT_TRUE(dbm_isCanonical(m.data(), dim));
    EXPECT_TRUE(dbm_isValidZone(m.data(), dim));
    // A negative cycle through the pivot marks the zone empty.
    cell(m, dim, 0, 2) = dbm_LT(-5);
    // The new cell says x2 > 5 while the derived one says x2 <= 5. Through pivot 2 they add up to
    // < 0 on the diagonal cell of the reference.
    EXPECT_FALSE(dbm_canonicalizeThrough(m.data(), dim, 2));
    EXPECT_EQ(m[0], -1);
}

// The same constraint list is applied by four routes: all at once, through an index table, one by
// one, and marked with a later closure. Each must give the verdict of the reference and, when
// non-empty, the very same cells, because the closed form of a zone is unique.
TEST(RawTighten, OneAndSeveralConstraintsMatchReferenceAndSamples) {
    std::mt19937 rng(2);
    for (uint32_t dim = 2; dim <= 6; ++dim) {
        std::uniform_int_distribution<uint32_t> clock(0, dim - 1);
        std::uniform_int_distribution<int> c(-5, 5), coin(0, 3), count(1, 4);
        for (int n = 0; n < ZONES_PER_DIM; ++n) {
            const Matrix z = randomZone(rng, dim);
            const auto points = samplePoints(rng, dim);
            std::vector<constraint_t> cs;
            const int k = count(rng);
            // Draws with i equal to j are thrown away, so the list always reaches k entries. The
            // same pair may occur twice, in which case the tighter bound must win.
            while (static_cast<int>(cs.size()) < k) {
                const uint32_t i = clock(rng), j = clock(rng);
                if (i != j)
                    cs.emplace_back(i, j, dbm_bound2raw(c(rng), coin(rng) == 0));
            }
            Matrix ref = z;
            for (const auto &x : cs)
                cell(ref, dim, x.i, x.j) = std::min(cell(ref, dim, x.i, x.j), x.value);
            const bool nonEmpty = referenceClose(ref, dim);
            // Decides membership from the constraints themselves, without any closure, so it can
            // expose an error shared by the routines and the reference closure.
            auto satisfies = [&](const Point &p) {
                if (!member(z, dim, p))
                    return false;
                for (const auto &x : cs) {
                    // Points are scaled by Q, so the bound is too. Raw 10 stands for <5: the shift
                    // gives 5, the low bit is 0, and a difference of exactly 5 * Q is rejected.
                    const int64_t diff = p[x.i] - p[x.j], b = Q * (x.value >> 1);
                    if ((x.value & 1) ? diff > b : diff >= b)
                        return false;
                }
                return true;
            };

            Matrix all = z;
            ASSERT_EQ(dbm_tightenAll(all.data(), dim, cs.data(), cs.size()), nonEmpty) << show(z, dim);
            if (nonEmpty) {
                ASSERT_EQ(all, ref);
                ASSERT_TRUE(agrees(z, all, dim, points, satisfies));
            } else {
                // For an empty zone the matrix has no meaning to compare, so the check is that no
                // sampled point satisfies the zone and the constraints together.
                for (const Point &p : points) {
                    ASSERT_FALSE(satisfies(p));
                }
            }

            // The same constraints through an index table (reversed clock numbering).
            std::vector<uint32_t> table(dim);
            std::vector<constraint_t> mapped;
            // Entry t of the table names the matrix clock behind constraint index t. For dim 4 a
            // constraint on clock 1 is rewritten to 2 and table[2] leads back to 1, so the result
            // must equal the direct one.
            for (uint32_t t = 0; t < dim; ++t)
                table[t] = dim - 1 - t;
            for (const auto &x : cs)
                mapped.emplace_back(dim - 1 - x.i, dim - 1 - x.j, x.value);
            Matrix indexed = z;
            ASSERT_EQ(dbm_tightenAllIndexed(indexed.data(), dim, table.data(), mapped.data(), mapped.size()),
                      nonEmpty);
            if (nonEmpty) {
                ASSERT_EQ(indexed, ref);
            }

            // One at a time with dbm_tighten.
            Matrix one = z;
            // The && stops the calls after the first contradiction, so no later constraint is
            // applied to a matrix that is already empty.
            bool ok = true;
            for (const auto &x : cs)
                ok = ok && dbm_tighten(one.data(), dim, x.i, x.j, x.value);
            ASSERT_EQ(ok, nonEmpty);
            if (ok) {
                ASSERT_EQ(one, ref);
            }

            // Marked without closure, then closed through the marked clocks.
            Matrix marked = z;
            // The bits collect the clocks of all tightened cells across the calls. They must start
            // at zero and be kept until the closure, which pivots only on marked clocks; a lost
            // mark would leave derived bounds too loose.
            uint32_t bits[1] = {0};
            ok = true;
            for (const auto &x : cs)
                ok = ok && dbm_tightenMarked(marked.data(), dim, x.i, x.j, x.value, bits);
            // A contradiction found while marking already proves the zone empty. Without one the
            // zone can still be empty through a longer cycle, which only this closure finds.
            if (ok)
                ok = dbm_canonicalizeTouched(marked.data(), dim, bits);
            ASSERT_EQ(ok, nonEmpty);
            if (ok) {
                ASSERT_EQ(marked, ref);
            }
        }
    }
}

TEST(RawTighten, ContradictionIsFoundAtOnceAndExactDifferenceKept) {
    const uint32_t dim = 3;
    Matrix z = unconstrained(dim);
    // x2 - x1 > 5 (cell (1,2) is <-5); then x2 - x1 <= 5 contradicts it directly.
    ASSERT_TRUE(dbm_tighten(z.data(), dim, 1, 2, dbm_LT(-5)));
    // The copy is needed because a failed tightening overwrites the first cell, and z is used
    // again below.
    Matrix contradicted = z;
    EXPECT_FALSE(dbm_tighten(contradicted.data(), dim, 2, 1, dbm_LE(5)));
    EXPECT_EQ(contradicted[0], -1);

    Matrix exact = unconstrained(dim);
    // The bounds -5 and 5 are both non-strict and add up to <=0, so this is the border case: the
    // zone is the line x2 = x1 + 5 and must not be reported as empty.
    ASSERT_TRUE(dbm_tighten(exact.data(), dim, 1, 2, dbm_LE(-5)));
    ASSERT_TRUE(dbm_tighten(exact.data(), dim, 2, 1, dbm_LE(5)));
    EXPECT_EQ(cell(exact, dim, 2, 1), dbm_LE(5));
    EXPECT_EQ(cell(exact, dim, 1, 2), dbm_LE(-5));
    EXPECT_EQ(cell(exact, dim, 0, 2), dbm_LE(-5)); // x2 >= 5 follows from x2 = x1 + 5

    // dbm_tightenMarked reports the contradiction without the mark.
    Matrix marked = z;
    uint32_t bits[1] = {0};
    EXPECT_FALSE(dbm_tightenMarked(marked.data(), dim, 2, 1, dbm_LE(5), bits));
    EXPECT_NE(marked[0], -1);
}

#ifndef NDEBUG
// The test build checks the indices the callers guarantee; a breach stops at its routine.
TEST(RawDbmDeathTest, AnIndexAtTheDimensionStopsTheTestBuild) {
    const uint32_t dim = 3;
    Matrix z = unconstrained(dim);
    // The valid indices run from 0 to dim - 1, so dim is the first bad one. The statement runs in
    // a child process, which leaves this process alive, and the pattern fixes the file and the
    // condition but accepts any line number.
    EXPECT_DEATH(dbm_tighten(z.data(), dim, 1, dim, dbm_LE(5)),
                 "dbm.cpp:[0-9]+: assertion failed: i < dim && j < dim");
}
#endif

TEST(RawTighten, BoundsThatAreNotTighterChangeNothing) {
    // A deliberately unclosed matrix shows that no closure runs when nothing tightens.
    const uint32_t dim = 3;
    Matrix m = unconstrained(dim);
    cell(m, dim, 1, 0) = dbm_LE(3);
    cell(m, dim, 2, 1) = dbm_LE(2);
    const Matrix before = m;
    // In turn an equal bound, a looser one and an infinite one. An equal bound must count as no
    // change too.
    constraint_t loose[] = {{1, 0, dbm_LE(3)}, {2, 1, dbm_LE(4)}, {2, 0, RAW_INFINITY}};
    EXPECT_TRUE(dbm_tightenAll(m.data(), dim, loose, 3));
    EXPECT_TRUE(dbm_tighten(m.data(), dim, 1, 0, dbm_LE(7)));
    uint32_t bits[1] = {0};
    EXPECT_TRUE(dbm_tightenMarked(m.data(), dim, 1, 0, dbm_LE(3), bits));
    // A clock is marked only when a cell really changes, which lets a caller skip the closure work
    // for constraints that add nothing.
    EXPECT_EQ(bits[0], 0u);
    EXPECT_TRUE(dbm_tightenAll(m.data(), dim, loose, 0));
    // Any closure through clock 1 would have set cell (2,0) to 3 + 2 = <=5, so equality with the
    // earlier copy proves that none ran.
    EXPECT_EQ(m, before);
}

TEST(RawTighten, SeveralConstraintsCloseOnlyThroughTheirClocks) {
    // (3,4) could be tightened through clock 0 only; constraints between x1 and x2 must not pivot
    // on clock 0, so the deliberately unclosed cell stays as it is.
    const uint32_t dim = 5;
    Matrix m = unconstrained(dim);
    cell(m, dim, 3, 0) = dbm_LE(1);
    constraint_t cs[] = {{1, 2, dbm_LE(2)}, {2, 1, dbm_LE(1)}};
    ASSERT_TRUE(dbm_tightenAll(m.data(), dim, cs, 2));
    // A pivot on clock 0 would join x3 <= 1 with x4 >= 0 and turn this cell into <=1.
    EXPECT_EQ(cell(m, dim, 3, 4), RAW_INFINITY);
    EXPECT_EQ(cell(m, dim, 1, 2), dbm_LE(2));
    EXPECT_EQ(cell(m, dim, 2, 1), dbm_LE(1));
}

TEST(RawIntersection, MatchesReferenceAndSamples) {
    std::mt19937 rng(3);
    for (uint32_t dim = 1; dim <= 6; ++dim) {
        for (int n = 0; n < ZONES_PER_DIM; ++n) {
            const Matrix a = randomZone(rng, dim), b = randomZone(rng, dim);
            Matrix ref(dim * dim);
            // The cell-wise minimum describes the intersection but is not closed in general, and
            // only the closure shows whether it is empty.
            for (size_t k = 0; k < ref.size(); ++k)
                ref[k] = std::min(a[k], b[k]);
            const bool nonEmpty = referenceClose(ref, dim);
            Matrix r = a;
            ASSERT_EQ(dbm_intersectWith(r.data(), b.data(), dim), nonEmpty) << show(a, dim) << show(b, dim);
            // This quick test is one-sided: true may still mean an empty intersection, so only a
            // false answer can be checked.
            if (!dbm_intersects(a.data(), b.data(), dim)) {
                ASSERT_FALSE(nonEmpty); // a false answer proves disjointness
            }
            if (nonEmpty) {
                ASSERT_EQ(r, ref);
                const auto points = samplePoints(rng, dim);
                ASSERT_TRUE(agrees(a, r, dim, points,
                                   [&](const Point &p) { return member(a, dim, p) && member(b, dim, p); }));
                // Inclusion and comparison agree with the intersection.
                EXPECT_EQ(dbm_isIncludedIn(a.data(), b.data(), dim), r == a);
            }

            // Non-strict forms.
            Matrix wa = a, wb = b;
            // Setting the low bit turns < into <=, for example raw 6 (<3) into 7 (<=3). Infinity
            // is skipped, since setting its bit would make it a different value that no longer
            // compares equal to RAW_INFINITY.
            for (auto *w : {&wa, &wb})
                for (raw_t &x : *w)
                    if (x != RAW_INFINITY)
                        x |= 1;
            Matrix wref(dim * dim);
            for (size_t k = 0; k < wref.size(); ++k)
                wref[k] = std::min(wa[k], wb[k]);
            const bool wNonEmpty = referenceClose(wref, dim);
            Matrix wr(dim * dim);
            // The routine receives the original strict matrices, so it has to relax the bounds
            // itself. The verdict can differ from the plain intersection: x1 < 2 and x1 >= 2 are
            // disjoint, but their closures meet at 2.
            ASSERT_EQ(dbm_intersectClosures(wr.data(), a.data(), b.data(), dim), wNonEmpty);
            if (wNonEmpty) {
                ASSERT_EQ(wr, wref);
            }
        }
    }
}

TEST(RawIntersection, TwoCellTestCannotSeeLongerCycles) {
    // x2 >= x1 + 1 and x4 >= x3 + 1 against x2 <= x3 and x4 <= x1: disjoint, but no two-cell cycle.
    const uint32_t dim = 5;
    Matrix a = unconstrained(dim), b = unconstrained(dim);
    ASSERT_TRUE(dbm_tighten(a.data(), dim, 1, 2, dbm_LE(-1)));
    ASSERT_TRUE(dbm_tighten(a.data(), dim, 3, 4, dbm_LE(-1)));
    ASSERT_TRUE(dbm_tighten(b.data(), dim, 2, 3, dbm_LE(0)));
    ASSERT_TRUE(dbm_tighten(b.data(), dim, 4, 1, dbm_LE(0)));
    EXPECT_TRUE(dbm_intersects(a.data(), b.data(), dim));
    // The four bounds form the cycle x1 - x2, x2 - x3, x3 - x4, x4 - x1 with sum -1 + 0 - 1 + 0 =
    // -2, which only a closure adds up.
    EXPECT_FALSE(dbm_intersectWith(a.data(), b.data(), dim));
}

TEST(RawDelayPast, DelayAndPastMatchSamples) {
    std::mt19937 rng(4);
    for (uint32_t dim = 1; dim <= 6; ++dim) {
        for (int n = 0; n < ZONES_PER_DIM; ++n) {
            const Matrix z = randomZone(rng, dim);
            const auto points = samplePoints(rng, dim);
            // Witness delays on the quarter grid: interval ends are half-integers for these points.
            std::vector<int64_t> delays = witnessValues(0, 8);

            Matrix up = z;
            // A point lies in the delayed zone when going back by some delay d >= 0 leads into z,
            // hence the shift by -d below. For the past the sign is the opposite.
            dbm_delay(up.data(), dim);
            ASSERT_TRUE(agrees(z, up, dim, points, [&](const Point &p) {
                return std::any_of(delays.begin(), delays.end(),
                                   [&](int64_t d) { return member(z, dim, shifted(p, -d)); });
            }));
            // Lower bounds and differences stay as they were.
            for (uint32_t i = 0; i < dim; ++i)
                for (uint32_t j = 1; j < dim; ++j) {
                    ASSERT_EQ(cell(up, dim, i, j), cell(z, dim, i, j));
                }

            Matrix down = z;
            dbm_past(down.data(), dim, 1);
            ASSERT_TRUE(agrees(z, down, dim, points, [&](const Point &p) {
                return std::any_of(delays.begin(), delays.end(),
                                   [&](int64_t d) { return member(z, dim, shifted(p, d)); });
            }));
        }
    }
}

TEST(RawDelayPast, PastKeepsDifferences) {
    // x1 >= 3 and x1 - x2 <= 1: going back in time loses both lower bounds, keeps the difference.
    const uint32_t dim = 3;
    Matrix z = unconstrained(dim);
    ASSERT_TRUE(dbm_tighten(z.data(), dim, 0, 1, dbm_LE(-3)));
    ASSERT_TRUE(dbm_tighten(z.data(), dim, 1, 2, dbm_LE(1)));
    // The lower bound of x2 is derived: x1 >= 3 and x1 - x2 <= 1 give x2 >= 2, that is -3 + 1 = -2
    // in cell (0,2).
    ASSERT_EQ(cell(z, dim, 0, 2), dbm_LE(-2));
    dbm_past(z.data(), dim, 1);
    EXPECT_EQ(cell(z, dim, 0, 1), RAW_LE_ZERO);
    EXPECT_EQ(cell(z, dim, 0, 2), RAW_LE_ZERO);
    EXPECT_EQ(cell(z, dim, 1, 2), dbm_LE(1));
}

TEST(RawAssign, ResetsCopiesAndShiftsMatchSamples) {
    std::mt19937 rng(5);
    for (uint32_t dim = 2; dim <= 6; ++dim) {
        std::uniform_int_distribution<uint32_t> clock(1, dim - 1);
        std::uniform_int_distribution<int32_t> value(0, 4), offset(-2, 3);
        for (int n = 0; n < ZONES_PER_DIM; ++n) {
            const Matrix z = randomZone(rng, dim);
            const auto points = samplePoints(rng, dim);
            const auto anyValue = witnessValues(0, 16);
            // Clocks are drawn from 1 upward, so the reference is never assigned. x and y may be
            // the same clock, and the predicates for the copies treat that case apart.
            const uint32_t x = clock(rng), y = clock(rng);
            const int32_t v = value(rng), o = offset(rng);

            Matrix reset = z;
            dbm_assignValue(reset.data(), dim, x, v);
            ASSERT_TRUE(agrees(z, reset, dim, points, [&](const Point &p) {
                // The assignment forgets the old value of x. A point is in the result when x has
                // the new value and some earlier value of x, with the other clocks unchanged, was
                // in z.
                return p[x] == Q * v && someValueFits(z, dim, p, x, anyValue);
            }));

            Matrix copy = z;
            dbm_assignClock(copy.data(), dim, x, y);
            ASSERT_TRUE(agrees(z, copy, dim, points, [&](const Point &p) {
                return x == y ? member(z, dim, p) : p[x] == p[y] && someValueFits(z, dim, p, x, anyValue);
            }));

            // x := x + o may take clocks below zero; only the shifted membership matters.
            Matrix shift = z;
            dbm_shiftClock(shift.data(), dim, x, o);
            ASSERT_TRUE(agrees(z, shift, dim, points, [&](const Point &p) {
                // A shift can be undone, so no witness is needed: the point is in the result
                // exactly when moving x back by o gives a point of z.
                Point q = p;
                q[x] -= Q * o;
                return member(z, dim, q);
            }));

            Matrix plus = z;
            dbm_assignClockPlus(plus.data(), dim, x, y, o);
            ASSERT_TRUE(agrees(z, plus, dim, points, [&](const Point &p) {
                // With x equal to y the assignment x := x + o is a plain shift. The formula for
                // different clocks would demand p[x] == p[x] + Q * o, which fails for every o
                // except 0.
                if (x == y) {
                    Point q = p;
                    q[x] -= Q * o;
                    return member(z, dim, q);
                }
                return p[x] == p[y] + Q * o && someValueFits(z, dim, p, x, anyValue);
            }));
        }
    }
}

TEST(RawAssign, ResetToZeroCopiesRowAndColumnOfReference) {
    std::mt19937 rng(6);
    const uint32_t dim = 4;
    const Matrix z = randomZone(rng, dim);
    Matrix m = z;
    dbm_assignValue(m.data(), dim, 2, 0);
    // After the reset clock 2 equals the reference, so it has the same distance to every other
    // clock: its row and column must match those of clock 0. Index 2 itself is checked separately
    // below.
    for (uint32_t k = 0; k < dim; ++k) {
        if (k == 2)
            continue;
        EXPECT_EQ(cell(m, dim, 2, k), cell(m, dim, 0, k));
        EXPECT_EQ(cell(m, dim, k, 2), cell(m, dim, k, 0));
    }
    EXPECT_EQ(cell(m, dim, 2, 0), RAW_LE_ZERO);
    EXPECT_EQ(cell(m, dim, 0, 2), RAW_LE_ZERO);
    EXPECT_EQ(cell(m, dim, 2, 2), RAW_LE_ZERO);
}

TEST(RawCompare, RelationMatchesCellsAndSamples) {
    std::mt19937 rng(7);
    for (uint32_t dim = 2; dim <= 5; ++dim) {
        for (int n = 0; n < ZONES_PER_DIM; ++n) {
            const Matrix a = randomZone(rng, dim);
            Matrix b = a;
            // b: a with one tighter constraint (closed), or an unrelated zone.
            if (n % 2 == 0) {
                b = randomZone(rng, dim);
            } else {
                // One raw step tighter: <=3 (7) becomes <3 (6), and <3 becomes <=2 (5). Infinity
                // is replaced by <=2 since stepping down from it would give a huge finite bound.
                // Diagonal picks and cuts that empty the zone are skipped, so b is a non-empty
                // strict part of a.
                std::uniform_int_distribution<uint32_t> clock(0, dim - 1);
                const uint32_t i = clock(rng), j = clock(rng);
                if (i == j ||
                    !dbm_tighten(b.data(), dim, i, j,
                                 cell(a, dim, i, j) == RAW_INFINITY ? dbm_LE(2) : cell(a, dim, i, j) - 1))
                    continue;
            }
            const relation_t r = dbm_compare(a.data(), b.data(), dim);
            const relation_t back = dbm_compare(b.data(), a.data(), dim);
            bool aInB = true, bInA = true;
            for (size_t k = 0; k < a.size(); ++k) {
                // Comparing cell by cell decides inclusion only because both matrices are closed;
                // in an unclosed one a loose cell could hide an implied tighter bound.
                aInB = aInB && a[k] <= b[k];
                bInA = bInA && b[k] <= a[k];
            }
            // The relation is two bits: 1 when the first zone contains the second, 2 when it lies
            // inside it. Both bits mean equal, none means different.
            EXPECT_EQ(r, static_cast<relation_t>((bInA ? 1 : 0) | (aInB ? 2 : 0)));
            // Swapping the arguments must swap the two bits, so 1 becomes 2 while 0 and 3 stay.
            EXPECT_EQ(back, static_cast<relation_t>(((r & 1) << 1) | ((r & 2) >> 1)));
            EXPECT_EQ(dbm_isIncludedIn(a.data(), b.data(), dim), aInB);
            if (aInB)
                for (const Point &p : samplePoints(rng, dim)) {
                    ASSERT_TRUE(!member(a, dim, p) || member(b, dim, p));
                }
            if (n % 2 == 1) {
                EXPECT_EQ(r, SUPERSET);
                EXPECT_EQ(back, SUBSET);
            }
        }
    }
}

TEST(RawCompare, DimensionOneAndSamePointer) {
    // Dimension 1 has only the reference clock, so the queries about real clocks hold with nothing
    // to check. Two separate arrays are used so that equal addresses cannot settle the comparison.
    raw_t one[1] = {RAW_LE_ZERO};
    raw_t other[1] = {RAW_LE_ZERO};
    EXPECT_EQ(dbm_compare(one, other, 1), EQUAL);
    EXPECT_TRUE(dbm_isIncludedIn(one, other, 1));
    EXPECT_TRUE(dbm_intersects(one, other, 1));
    EXPECT_TRUE(dbm_intersectWith(one, other, 1));
    EXPECT_TRUE(dbm_containsOrigin(one, 1));
    EXPECT_TRUE(dbm_isUnboundedAbove(one, 1));
    EXPECT_TRUE(dbm_isUnconstrained(one, 1));
    // The same matrix is equal to itself without being read (its content is garbage here).
    raw_t garbage[9] = {-7, 3, -1, 5, 0, 9, 2, -4, 8};
    EXPECT_EQ(dbm_compare(garbage, garbage, 3), EQUAL);
    EXPECT_TRUE(dbm_isIncludedIn(garbage, garbage, 3));
}

TEST(RawCompare, RelationNames) {
    EXPECT_STREQ(dbm_nameOfRelation(DIFFERENT), "Different");
    EXPECT_STREQ(dbm_nameOfRelation(SUPERSET), "Superset");
    EXPECT_STREQ(dbm_nameOfRelation(SUBSET), "Subset");
    EXPECT_STREQ(dbm_nameOfRelation(EQUAL), "Equal");
    // The value 4 lies outside the two relation bits, and the function must still return a string
    // for it.
    EXPECT_STREQ(dbm_nameOfRelation(static_cast<relation_t>(4)), "Error");
}

TEST(RawPoints, IntegerAndRealPointsMatchSamples) {
    std::mt19937 rng(8);
    for (uint32_t dim = 1; dim <= 6; ++dim) {
        for (int n = 0; n < ZONES_PER_DIM / 2; ++n) {
            const Matrix z = randomZone(rng, dim);
            for (const Point &p : samplePoints(rng, dim)) {
                std::vector<double> real(dim);
                for (uint32_t k = 0; k < dim; ++k)
                    real[k] = static_cast<double>(p[k]) / Q;
                ASSERT_EQ(dbm_containsRealPoint(real.data(), z.data(), dim), member(z, dim, p))
                    << show(z, dim);
                // Only points whose entries are all multiples of Q have an exact integer form;
                // dividing others would truncate and test a different point.
                if (std::all_of(p.begin(), p.end(), [](int64_t v) { return v % Q == 0; })) {
                    std::vector<int32_t> ints(dim);
                    for (uint32_t k = 0; k < dim; ++k)
                        ints[k] = static_cast<int32_t>(p[k] / Q);
                    ASSERT_EQ(dbm_containsIntPoint(ints.data(), z.data(), dim), member(z, dim, p));
                }
            }
            EXPECT_EQ(dbm_containsOrigin(z.data(), dim), member(z, dim, Point(dim, 0)));
        }
    }
}

TEST(RawPoints, RealPointToleranceFavoursNonStrictBounds) {
    const uint32_t dim = 2;
    Matrix lt5 = unconstrained(dim), le5 = unconstrained(dim);
    cell(lt5, dim, 1, 0) = dbm_LT(5);
    cell(le5, dim, 1, 0) = dbm_LE(5);
    // The values near 5 differ from it by about one rounding step of a double. Both must be
    // treated as exactly 5, so the strict bound rejects the one below and the non-strict bound
    // accepts the one above.
    const double below[2] = {0, 5 - 1e-15}, above[2] = {0, 5 + 1e-15}, inside[2] = {0, 4.5};
    EXPECT_FALSE(dbm_containsRealPoint(below, lt5.data(), dim));
    EXPECT_TRUE(dbm_containsRealPoint(above, le5.data(), dim));
    EXPECT_TRUE(dbm_containsRealPoint(inside, lt5.data(), dim));
    // This value fits in int32_t, but doubling it for the raw encoding would not, so the
    // difference cannot simply be turned into a 32-bit raw bound.
    const int32_t far[2] = {0, 2000000000};
    EXPECT_FALSE(dbm_containsIntPoint(far, le5.data(), dim)); // no overflow in the difference
}

TEST(RawForms, UnconstrainedHullAndQueries) {
    const uint32_t dim = 3;
    // The filler is not a value the routine would write, so a cell it missed would show up in the
    // comparison.
    Matrix m(dim * dim, 12345);
    dbm_setUnconstrained(m.data(), dim);
    EXPECT_EQ(m, unconstrained(dim));
    EXPECT_TRUE(dbm_isUnconstrained(m.data(), dim));
    EXPECT_TRUE(dbm_isValidZone(m.data(), dim));
    EXPECT_TRUE(dbm_isUnboundedAbove(m.data(), dim));
    EXPECT_TRUE(dbm_containsOrigin(m.data(), dim));

    // The hull of x1 in [1,2] and x1 in [4,5] (x2 free) is x1 in [1,5].
    Matrix a = m, b = m;
    constraint_t ca[] = {{1, 0, dbm_LE(2)}, {0, 1, dbm_LE(-1)}};
    constraint_t cb[] = {{1, 0, dbm_LE(5)}, {0, 1, dbm_LE(-4)}};
    ASSERT_TRUE(dbm_tightenAll(a.data(), dim, ca, 2));
    ASSERT_TRUE(dbm_tightenAll(b.data(), dim, cb, 2));
    EXPECT_FALSE(dbm_isUnconstrained(a.data(), dim));
    EXPECT_FALSE(dbm_isUnboundedAbove(a.data(), dim));
    EXPECT_FALSE(dbm_containsOrigin(a.data(), dim));
    // The hull keeps the weaker bound of each cell: the upper bounds 2 and 5 give 5, the lower
    // bounds -1 and -4 give -1. The gap between 2 and 4 is filled, so the result is larger than
    // the union.
    dbm_hullWith(a.data(), b.data(), dim);
    EXPECT_EQ(cell(a, dim, 1, 0), dbm_LE(5));
    EXPECT_EQ(cell(a, dim, 0, 1), dbm_LE(-1));
    EXPECT_TRUE(dbm_isValidZone(a.data(), dim));

    // Emptiness mark and invalid forms.
    Matrix bad = m;
    // Index 4 is the diagonal cell (1,1) for dim 3, and raw 0 means < 0, so a negative diagonal
    // must be found beyond the first cell as well.
    bad[4] = 0;
    EXPECT_TRUE(dbm_hasNegativeDiagonal(bad.data(), dim));
    EXPECT_FALSE(dbm_isValidZone(bad.data(), dim));
    Matrix positiveLower = m;
    // Index 1 is cell (0,1), whose bound is on -x1. A valid zone needs it at <=0 or tighter, since
    // clocks are not negative.
    positiveLower[1] = dbm_LE(1); // x1 >= -1
    EXPECT_FALSE(dbm_isValidZone(positiveLower.data(), dim));
}
