// Randomized differential tests of federations against brute-force point membership on 1 to 4
// clocks. Points are on the half-integer grid; delays are sampled in quarter steps, which visits
// every interval between the half-integer crossings of integer bounds.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "dbm/raw_support.h"
#include "support/soak.h"

using namespace dbm;
using rawtest::Matrix;
using rawtest::Point;
using rawtest::Q;

namespace {

// Random federations go through the library's operations, and each result is compared with a
// point-by-point answer that memberRaw and inFed compute from the raw matrices alone. Coordinates
// are integers scaled by Q, so the comparisons are exact. Each test sets dim, iteration and pts
// before it calls expectSet, which reads them. The expected sets are lambdas that look at the
// input federations when they are called, so operations run on copies and the inputs have to stay
// unchanged until the last check of an iteration.
bool memberRaw(const raw_t *m, uint32_t dim, const Point &p) {
    // The diagonal is tested too: its difference is 0, so <=0 passes, while a strict <0 there
    // would reject every point.
    for (uint32_t i = 0; i < dim; ++i)
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t r = m[i * dim + j];
            if (r == RAW_INFINITY)
                continue;
            // The low bit of a raw bound means non-strict and the rest is the value, so dbm_LE(-3)
            // is -5 and shifts back to -3. The value is widened to 64 bits before the
            // multiplication by Q. For dbm_LT(3), a difference of exactly 3 * Q is rejected; for
            // dbm_LE(3) it is accepted.
            const int64_t diff = p[i] - p[j], bound = Q * int64_t(r >> 1);
            if ((r & 1) ? diff > bound : diff >= bound)
                return false;
        }
    return true;
}

bool inFed(const fed_t &f, const Point &p) {
    for (const fdbm_t *n = f.head(); n != fdbm_t::listEnd; n = n->next)
        if (memberRaw(n->zone.const_dbm(), f.getDimension(), p))
            return true;
    return false;
}

// Index 0 is the reference clock and stays put; all other clocks move by the same amount. A
// negative d goes back in time.
Point shifted(const Point &p, int64_t d) {
    Point q = p;
    for (size_t k = 1; k < q.size(); ++k)
        q[k] += d;
    return q;
}

// Structural invariants: size matches the list, every zone non-empty, closed and of the dimension.
void expectWellFormed(const fed_t &f) {
    size_t n = 0;
    for (const fdbm_t *z = f.head(); z != fdbm_t::listEnd; z = z->next, ++n) {
        // A fatal assertion leaves only this helper, so the caller still goes on to its own point
        // checks.
        ASSERT_FALSE(z->zone.isEmpty());
        ASSERT_EQ(z->zone.getDimension(), f.getDimension());
        ASSERT_TRUE(dbm_isValidZone(z->zone.const_dbm(), f.getDimension()));
    }
    ASSERT_EQ(n, f.size());
}

// The count may be 0, so empty operands occur regularly, and zones may overlap or contain each
// other since nothing is reduced here. The draws are consumed in a fixed order; adding or moving
// one changes every later case of the same seed.
fed_t randomFed(std::mt19937 &rng, uint32_t dim, int maxZones) {
    fed_t f(dim);
    const int n = std::uniform_int_distribution<int>(0, maxZones)(rng);
    for (int k = 0; k < n; ++k) {
        Matrix m = rawtest::randomZone(rng, dim);
        // About one zone in four loses its upper bounds, so that unbounded zones are well
        // represented.
        if (rng() % 4 == 0)
            dbm_delay(m.data(), dim);
        fed_t one(m.data(), dim);
        f.appendEnd(one);
    }
    return f;
}

// The parameter is the matrix dimension, which counts the reference clock: dimension 2 means one
// real clock.
class FedRandom : public ::testing::TestWithParam<uint32_t> {
protected:
    // Checks that f holds exactly the sample points where expected is true.
    void expectSet(const char *what, const fed_t &f, const std::function<bool(const Point &)> &expected) {
        expectWellFormed(f);
        for (const Point &p : pts) {
            if (inFed(f, p) != expected(p)) {
                ADD_FAILURE() << what << " differs at a point (dim " << dim << ", iteration " << iteration
                              << ")";
                // Stops at the first differing point, so a wrong operation reports one failure
                // rather than one for each sample.
                return;
            }
        }
    }

    uint32_t dim = 0;
    // A member rather than a loop variable so that the failure messages can name the iteration.
    int iteration = 0;
    std::vector<Point> pts;
};

TEST_P(FedRandom, setAlgebraAgreesWithPoints) {
    dim = GetParam();
    // The offsets 1000, 2000 and 3000 plus the dimension give each test and dimension a seed
    // argument of its own, such as 1002 to 1005 here.
    std::mt19937 rng(soak::seed(1000 + dim));
    for (iteration = 0; iteration < soak::cases(200, 2000); ++iteration) {
        fed_t a = randomFed(rng, dim, 3), b = randomFed(rng, dim, 3);
        pts = rawtest::samplePoints(rng, dim, 6, 250);
        auto inA = [&](const Point &p) { return inFed(a, p); };
        auto inB = [&](const Point &p) { return inFed(b, p); };

        fed_t diff = a;
        diff -= b;
        expectSet("a - b", diff, [&](const Point &p) { return inA(p) && !inB(p); });
        // A single-zone operand is taken from the head of the list, which exists only when the
        // federation is not empty.
        if (!b.isEmpty()) {
            fed_t diffZone = a;
            diffZone -= b.head()->zone;
            expectSet("a - zone", diffZone, [&](const Point &p) {
                return inA(p) && !memberRaw(b.head()->zone.const_dbm(), dim, p);
            });
            if (!a.isEmpty()) {
                fed_t single = subtract(a.head()->zone, b.head()->zone);
                expectSet("zone - zone", single, [&](const Point &p) {
                    return memberRaw(a.head()->zone.const_dbm(), dim, p) &&
                           !memberRaw(b.head()->zone.const_dbm(), dim, p);
                });
            }
        }
        fed_t uni = a;
        uni |= b;
        expectSet("a | b", uni, [&](const Point &p) { return inA(p) || inB(p); });
        fed_t inter = a;
        inter &= b;
        expectSet("a & b", inter, [&](const Point &p) { return inA(p) && inB(p); });
        // stealUnion empties its argument, so it gets a copy and b remains available for the
        // expected set.
        fed_t stolen = a, other = b;
        stolen.stealUnion(other);
        EXPECT_TRUE(other.isEmpty());
        expectSet("stealUnion", stolen, [&](const Point &p) { return inA(p) || inB(p); });

        // Exact inclusion: consistent with the subtraction and never contradicted by a point.
        const bool included = a <= b;
        // a lies inside b exactly when nothing of a is left after subtracting b, which ties two
        // separate algorithms together.
        EXPECT_EQ(included, diff.isEmpty());
        if (included) {
            // Samples can refute an inclusion but not prove one. When included is false no witness
            // is demanded, because the leftover part may fall between the sampled points.
            for (const Point &p : pts)
                ASSERT_FALSE(inA(p) && !inB(p));
        }
        // The expected relation is built from the two inclusions: one direction sets one bit, both
        // directions set both, and neither leaves 0.
        EXPECT_EQ(a.pointSetRelation(b), relation_t((included ? SUBSET : 0) | (b <= a ? SUPERSET : 0)));
        if (!b.isEmpty()) {
            const raw_t *z = b.head()->zone.const_dbm();
            fed_t rest(z, dim);
            rest -= a;
            EXPECT_EQ(a.covers(z, dim), rest.isEmpty());
        }
    }
}

TEST_P(FedRandom, reductionsKeepThePointSet) {
    dim = GetParam();
    std::mt19937 rng(soak::seed(2000 + dim));
    for (iteration = 0; iteration < soak::cases(200, 2000); ++iteration) {
        fed_t a = randomFed(rng, dim, 4);
        pts = rawtest::samplePoints(rng, dim, 6, 250);
        // Snapshot of the original membership (a is shared by the copies below).
        std::vector<char> original;
        for (const Point &p : pts)
            original.push_back(inFed(a, p));
        // Membership is compared by index with the snapshot, so pts must not be resampled or
        // reordered within an iteration.
        auto same = [&](const char *what, const fed_t &f) {
            expectWellFormed(f);
            for (size_t k = 0; k < pts.size(); ++k)
                if (inFed(f, pts[k]) != bool(original[k])) {
                    ADD_FAILURE() << what << " changed the point set (dim " << dim << ", iteration "
                                  << iteration << ")";
                    return;
                }
        };
        for (int effort = 0; effort <= 2; ++effort) {
            fed_t m = a;
            // Calls through ifed() work directly on the body, which is still shared with a at this
            // point. Without setMutable the reduction would change a as well.
            m.setMutable();
            m.ifed()->mergeReduce(dim, 0, effort);
            same("mergeReduce", m);
            EXPECT_LE(m.size(), a.size());
        }
        fed_t r = a;
        r.removeRedundant();
        same("removeRedundant", r);
        fed_t z = a;
        z.setMutable();
        z.ifed()->removeIncludedZones(dim);
        same("removeIncludedZones", z);
        fed_t h = a;
        h.hullReduce();
        same("hullReduce", h);
        fed_t g = a;
        g.groupReduce();
        same("groupReduce", g);
        fed_t c = a;
        c.clusterReduce();
        same("clusterReduce", c);
        fed_t interned = a;
        interned.setMutable();
        interned.intern();
        same("intern", interned);
        // Checked after all the reductions: a write through a shared body would show up as a
        // change in a.
        same("original", a);

        fed_t hull = a;
        hull.convexHull();
        expectWellFormed(hull);
        EXPECT_LE(hull.size(), 1u);
        // Only one direction is tested, since a hull may add points, as when [0,1] and [4,5]
        // become [0,5].
        for (size_t k = 0; k < pts.size(); ++k) {
            if (original[k]) {
                ASSERT_TRUE(inFed(hull, pts[k]));
            }
        }

        fed_t parts = fed_t::boundedZones(a);
        fed_t unbounded = fed_t::unboundedZones(a);
        // Each zone belongs to one of the two selections, so their union has to give back the
        // original set.
        parts |= unbounded;
        same("bounded | unbounded", parts);
    }
}

TEST_P(FedRandom, delaysPredecessorsAndBoundariesAgreeWithTrajectories) {
    dim = GetParam();
    std::mt19937 rng(soak::seed(3000 + dim));
    const int64_t horizon = 14 * Q; // beyond every constant from every sampled point
    for (iteration = 0; iteration < soak::cases(100, 1000); ++iteration) {
        fed_t g = randomFed(rng, dim, 2), bad = randomFed(rng, dim, 2);
        pts = rawtest::samplePoints(rng, dim, 6, 150);
        // Walks forward from p in steps of one unit and stops at the first hit. The avoided set is
        // tested before g, so a point lying in both does not count as reached. With g = [3,4] and
        // avoid = [1,2], 1.5 fails at once while 2.25 gets through to 3.
        auto reachesAvoiding = [&](const Point &p, const fed_t &avoid) {
            for (int64_t d = 0; d <= horizon; ++d) {
                const Point q = shifted(p, d);
                if (inFed(avoid, q))
                    return false;
                if (inFed(g, q))
                    return true;
            }
            return false;
        };
        fed_t past = g;
        past.down();
        // With an empty set to avoid, the walk only asks whether g is reached, which is the plain
        // past.
        expectSet("down", past, [&](const Point &p) { return reachesAvoiding(p, fed_t(dim)); });
        fed_t future = g;
        future.up();
        expectSet("up", future, [&](const Point &p) {
            for (int64_t d = 0; d <= horizon; ++d)
                if (inFed(g, shifted(p, -d)))
                    return true;
            return false;
        });
        fed_t pred = g;
        pred.timedPredecessor(bad);
        expectSet("timedPredecessor(fed)", pred, [&](const Point &p) { return reachesAvoiding(p, bad); });
        if (!bad.isEmpty()) {
            // The same zone wrapped as a one-zone federation, so the walk can avoid it while the
            // operation takes the bare zone.
            fed_t badZone(bad.head()->zone);
            fed_t predZone = g;
            predZone.timedPredecessor(bad.head()->zone);
            expectSet("timedPredecessor(zone)", predZone,
                      [&](const Point &p) { return reachesAvoiding(p, badZone); });
        }

        // Boundaries: points of g from which every zone holding them is left at once by a delay
        // (upper) or was entered only now (lower).
        auto onBoundary = [&](const Point &p, int64_t step) {
            bool some = false;
            for (const fdbm_t *n = g.head(); n != fdbm_t::listEnd; n = n->next) {
                if (!memberRaw(n->zone.const_dbm(), dim, p))
                    continue;
                some = true;
                // One containing zone that still holds the shifted point is enough to disqualify
                // p. For [0,1] and [0,2], the point 1 can go on inside the second zone, so only 2
                // is on the upper boundary. A point in no zone leaves some false.
                if (memberRaw(n->zone.const_dbm(), dim, shifted(p, step)))
                    return false;
            }
            return some;
        };
        if (dim >= 2) {
            expectSet("upperBoundary", fed_t::upperBoundary(g),
                      [&](const Point &p) { return onBoundary(p, 1); });
            expectSet("lowerBoundary", fed_t::lowerBoundary(g),
                      [&](const Point &p) { return onBoundary(p, -1); });
        }

        // Over-approximations keep every point.
        const std::vector<int32_t> max(dim, 3);
        std::vector<int32_t> bounds = max;
        bounds[0] = 0;
        // In dimension 2 both indices would be 1, which relates a clock to itself, so the split
        // below gets an empty constraint range there and this constraint only from dimension 3 on.
        const constraint_t diagonal(1, dim - 1, dbm_LE(1));
        fed_t split = g;
        if (dim >= 3)
            split.splitExtrapolate(&diagonal, &diagonal + 1, bounds.data());
        else
            split.splitExtrapolate(nullptr, nullptr, bounds.data());
        fed_t extended = g;
        extended.extendByOpenUnit();
        fed_t extrapolated = g;
        extrapolated.extrapolateMaxBounds(bounds.data());
        expectWellFormed(split);
        expectWellFormed(extrapolated);
        for (const Point &p : pts) {
            // Points outside g are skipped because the three operations may add points; losing one
            // is the error looked for.
            if (!inFed(g, p))
                continue;
            ASSERT_TRUE(inFed(split, p));
            ASSERT_TRUE(inFed(extended, p));
            ASSERT_TRUE(inFed(extrapolated, p));
        }
    }
}

// Dimensions 2 to 5 are one to four real clocks beside the reference clock.
INSTANTIATE_TEST_SUITE_P(Clocks, FedRandom, ::testing::Values(2u, 3u, 4u, 5u));

} // namespace
