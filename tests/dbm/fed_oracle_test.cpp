// Federation operations checked against their meaning on points of the half-integer grid over 0 to 3
// clocks: assignments and releases through existential witnesses on the quarter grid, constraints,
// the relations and inclusion tests, and the operations not covered by fed_random_test. The inputs
// share their zones with a second federation, which must come through unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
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

// Membership is decided by `rawtest::member` on a copy of the dim * dim cells, so the matrix
// passed in is only read. Coordinates count steps of 1/Q, and p[0] belongs to the reference clock.
bool inZone(const raw_t *m, uint32_t dim, const Point &p) {
    return rawtest::member(Matrix(m, m + dim * dim), dim, p);
}

// A federation is the union of its zones, so one zone holding p is enough. An empty list gives
// false for every point.
bool inFed(const fed_t &f, const Point &p) {
    for (const fdbm_t *n = f.head(); n != fdbm_t::listEnd; n = n->next)
        if (inZone(n->zone.const_dbm(), f.getDimension(), p))
            return true;
    return false;
}

// Draws 0 to maxZones zones, but the list can end up with twice as many because each round may
// also append a duplicate. With dim 1 there is no clock to constrain, and the single cell
// `RAW_LE_ZERO` makes the one non-empty zone.
fed_t randomFed(std::mt19937 &rng, uint32_t dim, int maxZones) {
    fed_t f(dim);
    const int n = std::uniform_int_distribution<int>(0, maxZones)(rng);
    for (int k = 0; k < n; ++k) {
        Matrix m = dim == 1 ? Matrix{RAW_LE_ZERO} : rawtest::randomZone(rng, dim);
        // About a quarter of the zones are delayed, so that zones without upper bounds on their
        // clocks occur as well.
        if (rng() % 4 == 0)
            dbm_delay(m.data(), dim);
        fed_t one(m.data(), dim);
        f.appendEnd(one);
        if (rng() % 6 == 0) { // the same zone body twice in one list
            fed_t again(f.head()->zone);
            f.appendEnd(again);
        }
    }
    return f;
}

// Quarter-grid values for an existentially bound clock: with integer constants and half-integer
// points every open interval of solutions holds one of them.
const std::vector<int64_t> &witnesses() {
    static const std::vector<int64_t> w = rawtest::witnessValues(0, 14);
    return w;
}

// Decides "there is a value of clock x for which `in` holds" by trying each witness in place of
// p[x]. The other coordinates stay those of p, which is why callers can still compare q[x] with
// the original p[x].
bool someWitness(const Point &p, uint32_t x, const std::function<bool(const Point &)> &in) {
    Point q = p;
    for (int64_t w : witnesses()) {
        q[x] = w;
        if (in(q))
            return true;
    }
    return false;
}

// Compares a federation with a predicate at the points of `pts`. `dim`, `pts` and `iteration` are
// set by the test; the last one only serves the failure messages, so that a failing round can be
// found again.
struct Oracle {
    uint32_t dim = 0;
    std::vector<Point> pts;
    int iteration = 0;

    // Checks the list itself, apart from its meaning: no empty zone stays in it, each zone has the
    // right dimension and a valid matrix, and the stored size equals the number of nodes walked.
    // It returns void because the ASSERT macros leave the function with a plain return.
    void wellFormed(const char *what, const fed_t &f) const {
        size_t n = 0;
        for (const fdbm_t *z = f.head(); z != fdbm_t::listEnd; z = z->next, ++n) {
            ASSERT_FALSE(z->zone.isEmpty()) << what;
            ASSERT_EQ(z->zone.getDimension(), dim) << what;
            ASSERT_TRUE(dbm_isValidZone(z->zone.const_dbm(), dim)) << what;
        }
        ASSERT_EQ(n, f.size()) << what;
        ASSERT_EQ(f.getDimension(), dim) << what;
    }

    // Demands equality at each sampled point, in both directions. It stops at the first
    // difference, so one wrong operation gives one message instead of hundreds; the coordinates
    // are divided by Q to print clock values.
    void same(const char *what, const fed_t &f, const std::function<bool(const Point &)> &expected) const {
        wellFormed(what, f);
        for (const Point &p : pts)
            if (inFed(f, p) != expected(p)) {
                std::string at;
                for (uint32_t k = 1; k < dim; ++k)
                    at += std::to_string(double(p[k]) / Q) + " ";
                ADD_FAILURE() << what << " differs at (" << at << ") expected " << expected(p) << " (dim "
                              << dim << ", iteration " << iteration << ")";
                return;
            }
    }

    // f holds every point where `lower` holds and none where `upper` does not.
    void between(const char *what, const fed_t &f, const std::function<bool(const Point &)> &lower,
                 const std::function<bool(const Point &)> &upper) const {
        wellFormed(what, f);
        for (const Point &p : pts) {
            const bool in = inFed(f, p);
            // A point inside f must satisfy `upper`, and a point outside must not satisfy `lower`.
            // Passing the same predicate twice therefore asks for equality, as `same` does.
            if (in ? !upper(p) : lower(p)) {
                ADD_FAILURE() << what << " wrong at a point (dim " << dim << ", iteration " << iteration
                              << ")";
                return;
            }
        }
    }

    // Only meaningful while `pts` is the same as when `before` was taken, since the two vectors
    // are compared position by position.
    void unchanged(const fed_t &f, const std::vector<char> &before) const {
        wellFormed("input", f);
        EXPECT_EQ(snapshot(f), before) << "input changed";
    }

    std::vector<char> snapshot(const fed_t &f) const {
        std::vector<char> s;
        for (const Point &p : pts)
            s.push_back(inFed(f, p));
        return s;
    }
};

// Delays in quarter steps reach beyond every constant from every sampled point.
constexpr int64_t HORIZON = 14 * Q;

// Index 0 is left out because the reference clock stays at 0 while time passes; the others all
// advance by the same d.
Point delayed(const Point &p, int64_t d) {
    Point q = p;
    for (size_t k = 1; k < q.size(); ++k)
        q[k] += d;
    return q;
}

// Points from which some delay reaches a point where `in` holds.
std::function<bool(const Point &)> pastOf(std::function<bool(const Point &)> in) {
    // `in` is copied into the closure, which outlives this call. Delay 0 is tried too, so the past
    // contains the set itself. One answer can cost HORIZON + 1 evaluations of `in`.
    return [in](const Point &p) {
        for (int64_t d = 0; d <= HORIZON; ++d)
            if (in(delayed(p, d)))
                return true;
        return false;
    };
}

// The quarter grid over [0, maxValue]: every point for up to two clocks, every third for three.
std::vector<Point> quarterGrid(uint32_t dim, int64_t maxValue) {
    std::vector<Point> pts;
    // Both ends count, hence the + 1: up to 9 in quarter steps there are 37 values per clock. That
    // makes 1369 points for two clocks and 50653 for three, of which 16885 are kept.
    const int64_t steps = maxValue * Q + 1;
    size_t total = 1;
    for (uint32_t k = 1; k < dim; ++k)
        total *= size_t(steps);
    for (size_t n = 0; n < total; ++n) {
        Point p(dim, 0);
        size_t r = n;
        // Reads n as a number in base `steps`, one digit per clock. With 37 steps, n = 40 gives
        // digits 3 and 1, the point with clocks 0.75 and 0.25.
        for (uint32_t k = 1; k < dim; ++k) {
            p[k] = int64_t(r % size_t(steps));
            r /= size_t(steps);
        }
        if (dim <= 3 || n % 3 == 0)
            pts.push_back(p);
    }
    return pts;
}

// The test parameter is the dimension, which counts the reference clock. `dim` is initialised
// before the constructor body runs, so the oracle can take its value there.
class FedOracle : public ::testing::TestWithParam<uint32_t> {
protected:
    FedOracle() { o.dim = dim; }
    const uint32_t dim = GetParam();
    Oracle o;
};

// Each operation starts from a fresh copy of `a`, and its result is compared with a predicate that
// looks points up in the untouched `a`. The predicates run the operation backwards: they ask from
// which point of `a` the tested point could have come.
TEST_P(FedOracle, assignmentsReleasesAndConstraintsAgreeWithPoints) {
    std::mt19937 rng(soak::seed(4100 + dim));
    for (o.iteration = 0; o.iteration < soak::cases(150, 1500); ++o.iteration) {
        fed_t a = randomFed(rng, dim, 3);
        a.intern();
        o.pts = rawtest::samplePoints(rng, dim, 5, 200);
        // Must follow the choice of `pts`, because the snapshot holds one entry per sampled point.
        const std::vector<char> before = o.snapshot(a);
        auto inA = [&](const Point &p) { return inFed(a, p); };
        // The upper end is raised to 1 for dim 1, since the distribution needs a range that is not
        // reversed. In that case x and y are 0 and the clock operations below are skipped.
        std::uniform_int_distribution<uint32_t> anyClock(1, dim > 1 ? dim - 1 : 1);
        const uint32_t x = dim > 1 ? anyClock(rng) : 0, y = dim > 1 ? anyClock(rng) : 0;
        const int32_t v = int32_t(rng() % 4);

        if (dim > 1) {
            fed_t f = a;
            f.freeClock(x);
            o.same("freeClock", f, [&](const Point &p) { return someWitness(p, x, inA); });
            f = a;
            // A point belongs to the result when `a` holds a point with the same other clocks and
            // an x that is not larger. `freeDown` below is the mirror image, with an x that is not
            // smaller.
            f.freeUp(x);
            o.same("freeUp", f, [&](const Point &p) {
                return someWitness(p, x, [&](const Point &q) { return q[x] <= p[x] && inA(q); });
            });
            f = a;
            f.freeDown(x);
            o.same("freeDown", f, [&](const Point &p) {
                return someWitness(p, x, [&](const Point &q) { return q[x] >= p[x] && inA(q); });
            });
            f = a;
            // The old value of x is lost, so the point needs x equal to v and any witness for what
            // x was before. With v = 2 only points with p[x] == 2 * Q can qualify.
            f.updateValue(x, v);
            o.same("updateValue", f, [&](const Point &p) { return p[x] == v * Q && someWitness(p, x, inA); });
            f = a;
            // With x equal to y the assignment changes nothing, and the expected set is `a`
            // itself. Otherwise y keeps its value and the old x is again found by a witness.
            f.updateClock(x, y);
            o.same("updateClock", f,
                   [&](const Point &p) { return x == y ? inA(p) : p[x] == p[y] && someWitness(p, x, inA); });
            const int32_t shift = int32_t(rng() % 3); // a negative shift may leave the non-negative clocks
            f = a;
            // An increment can be undone exactly, so no witness is needed: the point minus the
            // shift must lie in `a`. With a shift of 2, a point at x = 1 would come from x = -1
            // and is refused.
            f.updateIncrement(x, shift);
            o.same("updateIncrement", f, [&](const Point &p) {
                Point q = p;
                q[x] -= shift * Q;
                return q[x] >= 0 && inA(q);
            });
            f = a;
            // Joins the two cases above: for x equal to y it is an increment, which keeps the
            // information about the old value, and for different clocks it is an assignment, which
            // forgets it.
            f.update(x, y, shift);
            o.same("update", f, [&](const Point &p) {
                if (x == y) {
                    Point q = p;
                    q[x] -= shift * Q;
                    return q[x] >= 0 && inA(q);
                }
                return p[x] == p[y] + shift * Q && someWitness(p, x, inA);
            });
            f = a;
            // Swapping is its own inverse, so swapping the tested point back gives the point to
            // look up.
            f.swapClocks(x, y);
            o.same("swapClocks", f, [&](const Point &p) {
                Point q = p;
                std::swap(q[x], q[y]);
                return inA(q);
            });
            f = a;
            // The return value has to agree with the emptiness of what is left; the array and
            // single forms below are held to the same rule.
            const bool nonEmpty = f.constrain(x, v);
            EXPECT_EQ(nonEmpty, !f.isEmpty());
            o.same("constrain clock", f, [&](const Point &p) { return p[x] == v * Q && inA(p); });

            std::uniform_int_distribution<uint32_t> clock(0, dim - 1);
            constraint_t cs[3];
            for (constraint_t &c : cs) {
                c.i = clock(rng);
                // Redraws until the two clocks differ, so that no constraint lands on the
                // diagonal. The loop can end because dim is at least 2 here.
                do
                    c.j = clock(rng);
                while (c.j == c.i);
                const int32_t bound = int32_t(rng() % 7) - 3;
                // Bounds run from -3 to 3. With i = 0 the constraint reads -x_j <= bound, so the
                // bound is made zero or negative: a drawn 2 becomes x_j >= 2, a lower limit that
                // non-negative clocks can meet or miss.
                c.value = dbm_bound2raw(c.i == 0 ? -std::abs(bound) : bound, rng() % 2 == 0);
            }
            auto satisfies = [&](const Point &p, const constraint_t *b, const constraint_t *e) {
                for (const constraint_t *c = b; c != e; ++c) {
                    // A raw value holds the bound above its lowest bit, and that bit is 1 for a
                    // weak bound. Raw 5 means a difference of at most 2 and accepts exactly 2 * Q;
                    // raw 4 means less than 2 and refuses it.
                    const int64_t diff = p[c->i] - p[c->j], bound = Q * int64_t(c->value >> 1);
                    if ((c->value & 1) ? diff > bound : diff >= bound)
                        return false;
                }
                return true;
            };
            // Applies the first one, two and three constraints, so the array form is tried at each
            // length on the same input.
            for (size_t n = 1; n <= 3; ++n) {
                f = a;
                const bool kept = f.constrain(cs, n);
                EXPECT_EQ(kept, !f.isEmpty());
                o.same("constrain array", f,
                       [&](const Point &p) { return inA(p) && satisfies(p, cs, cs + n); });
            }
            f = a;
            const bool kept = f.constrain(cs[0].i, cs[0].j, cs[0].value);
            EXPECT_EQ(kept, !f.isEmpty());
            o.same("constrain one", f, [&](const Point &p) { return inA(p) && satisfies(p, cs, cs + 1); });

            f = a;
            // The expected set keeps only those points of `a` whose other clocks are already 0;
            // nothing is projected onto that axis.
            const int32_t top = f.zeroOtherClocks(x);
            o.same("zeroOtherClocks", f, [&](const Point &p) {
                for (uint32_t k = 1; k < dim; ++k)
                    if (k != x && p[k] != 0)
                        return false;
                return inA(p);
            });
            // The returned number is the largest upper bound of x among the zones that remain,
            // read without its strictness. It is 0 when no zone is left.
            int32_t expectTop = 0;
            for (const fdbm_t *n = f.head(); n != fdbm_t::listEnd; n = n->next)
                expectTop = std::max(expectTop, n->zone(x, 0) >> 1);
            EXPECT_EQ(top, expectTop);
        }

        // Strict and weak forms: a point stays when it meets its zone's bounds with the changed
        // strictness.
        auto perZone = [&](const std::function<raw_t(uint32_t, uint32_t, raw_t)> &bound) {
            // `bound` is copied because the closure outlives the call that made it, while `a` is
            // read through a reference. The changed matrix is not closed again before `member`
            // reads it.
            return [&, bound](const Point &p) {
                for (const fdbm_t *n = a.head(); n != fdbm_t::listEnd; n = n->next) {
                    Matrix m(n->zone.const_dbm(), n->zone.const_dbm() + dim * dim);
                    // Infinite cells are no bounds and are passed over, as setting their low bit
                    // would turn them into a different number. The diagonal is left alone too.
                    for (uint32_t i = 0; i < dim; ++i)
                        for (uint32_t j = 0; j < dim; ++j)
                            if (i != j && m[i * dim + j] != RAW_INFINITY)
                                m[i * dim + j] = bound(i, j, m[i * dim + j]);
                    if (rawtest::member(m, dim, p))
                        return true;
                }
                return false;
            };
        };
        fed_t f = a;
        // Column 0 holds the upper bounds; clearing the low bit turns raw 5, x <= 2, into raw 4, x
        // < 2. A zone pinned to x == 2 has no points left then and must disappear from the list,
        // since `wellFormed` refuses empty zones.
        f.strictenUpper();
        o.same("strictenUpper", f,
               perZone([](uint32_t, uint32_t j, raw_t r) { return j == 0 ? r & ~1 : r; }));
        f = a;
        // Row 0 holds the lower bounds, written as limits on -x, so the same change of the low bit
        // makes x >= 1 into x > 1.
        f.strictenLower();
        o.same("strictenLower", f,
               perZone([](uint32_t i, uint32_t, raw_t r) { return i == 0 ? r & ~1 : r; }));
        f = a;
        f.weakenAll();
        o.same("weakenAll", f, perZone([](uint32_t, uint32_t, raw_t r) { return r | 1; }));

        o.unchanged(a, before); // the zones shared with the results stay as they were
    }
}

// Uses two sets of points: the random `pts` for the results of operations, and the grid `fine` for
// yes-or-no questions such as inclusion, where one counterexample decides.
TEST_P(FedOracle, setOperationsWithZonesAndRawMatricesAgreeWithPoints) {
    const bool exhaustive = dim <= 3;
    const std::vector<Point> fine = quarterGrid(dim, 9); // beyond every constant of the inputs
    std::mt19937 rng(soak::seed(4200 + dim));
    for (o.iteration = 0; o.iteration < soak::cases(150, 1500); ++o.iteration) {
        fed_t a = randomFed(rng, dim, 3), b = randomFed(rng, dim, 3);
        if (rng() % 2)
            a.intern();
        o.pts = rawtest::samplePoints(rng, dim, 5, 200);
        const std::vector<char> before = o.snapshot(a);
        auto inA = [&](const Point &p) { return inFed(a, p); };
        auto inB = [&](const Point &p) { return inFed(b, p); };
        fed_t zb = randomFed(rng, dim, 1);
        // An empty draw becomes an empty zone of the same dimension, so the operators also meet an
        // empty operand. `inZ` asks for emptiness first and so reads no matrix in that case.
        const dbm_t z = zb.isEmpty() ? dbm_t(dim) : zb.head()->zone;
        auto inZ = [&](const Point &p) { return !z.isEmpty() && inZone(z.const_dbm(), dim, p); };
        // The same operations with the zone as a handle and as a raw matrix.
        fed_t f(dim);
        // Generic over the operand, because a zone handle and a raw pointer select different
        // overloads that must give the same sets. The raw form is only called for a non-empty z.
        auto withOperand = [&](const std::string &form, const auto &operand) {
            f = a;
            f |= operand;
            o.same(("| " + form).c_str(), f, [&](const Point &p) { return inA(p) || inZ(p); });
            f = a;
            f &= operand;
            o.same(("& " + form).c_str(), f, [&](const Point &p) { return inA(p) && inZ(p); });
            f = a;
            f -= operand;
            o.same(("- " + form).c_str(), f, [&](const Point &p) { return inA(p) && !inZ(p); });
        };
        withOperand("zone", z);
        if (!z.isEmpty()) {
            const raw_t *m = z.const_dbm();
            withOperand("raw", m);
            if (!a.isEmpty()) {
                o.same("subtract raw raw", subtract(a.head()->zone.const_dbm(), m, dim),
                       [&](const Point &p) { return inZone(a.head()->zone.const_dbm(), dim, p) && !inZ(p); });
                o.same("subtract zone raw", subtract(a.head()->zone, m),
                       [&](const Point &p) { return inZone(a.head()->zone.const_dbm(), dim, p) && !inZ(p); });
            }

            // Relations of the federation with the zone: exact ones against the points, zone-wise
            // ones may only miss an inclusion.
            bool aInZ = true, zInA = true, meets = false;
            // The inclusions start as true and fall with the first counterexample, while `meets`
            // starts as false and needs one common point. An empty `a` therefore counts as
            // included in z.
            for (const Point &p : fine) {
                const bool pa = inA(p), pz = inZ(p);
                aInZ = aInZ && (!pa || pz);
                zInA = zInA && (!pz || pa);
                meets = meets || (pa && pz);
            }
            // Over two clocks the quarter grid meets every non-empty zone, so the answers are exact;
            // with three clocks a counterexample point still disproves an inclusion.
            const relation_t exact = a.exactRelation(z);
            const relation_t seen = relation_t((aInZ ? SUBSET : 0) | (zInA ? SUPERSET : 0));
            if (exhaustive) {
                EXPECT_EQ(exact, seen) << "exactRelation";
                EXPECT_EQ(a.covers(m, dim), zInA) << "covers";
                EXPECT_EQ(a.isIncludedIn(z), aInZ) << "isIncludedIn";
                // two-cell cycles decide disjointness of closed zones up to two clocks
                EXPECT_EQ(a.intersects(z), meets) << "intersects zone";
                EXPECT_EQ(z.intersects(a), meets) << "zone intersects fed";
            }
            // The sum is convex and may hold points of neither operand, so only the loss of a
            // point is an error here.
            dbm_t hull = z;
            hull += a;
            for (const Point &p : fine)
                if ((inA(p) || inZ(p)) && !inZone(hull.const_dbm(), dim, p)) {
                    ADD_FAILURE() << "zone += fed lost a point";
                    break;
                }
            // One direction only: with three clocks the thinned grid can miss a counterexample,
            // and `seen` then claims too much. An `exact` of SUBSET against a `seen` of both bits
            // passes, the reverse fails.
            EXPECT_EQ(exact & ~seen, 0) << "exactRelation";
            // The remaining inclusion queries are tied to `exact`, which checks them against each
            // other even where the grid cannot decide.
            EXPECT_EQ(a.pointSetRelation(m, dim), exact) << "pointSetRelation";
            EXPECT_EQ(a.covers(m, dim), (exact & SUPERSET) != 0) << "covers";
            EXPECT_EQ(z <= a, (exact & SUPERSET) != 0) << "zone <= fed";
            EXPECT_EQ(a.isIncludedIn(z), (exact & SUBSET) != 0) << "isIncludedIn";
            // A zone covered only by several zones of `a` together may go unnoticed by the
            // zone-wise relation, so missing bits are accepted and extra ones are not.
            EXPECT_EQ(a.relation(z) & ~exact, 0) << "zone-wise relation claims more than holds";
            if (a.hasZoneContaining(z)) {
                EXPECT_TRUE(zInA);
            }
            if (meets) {
                EXPECT_TRUE(a.intersects(m, dim));
            }

            f = a;
            f.subtractDown(z);
            o.between("subtractDown", f, pastOf([&](const Point &q) { return inA(q) && !inZ(q); }),
                      pastOf(inA));
            f = a;
            // Gives f a list of its own before zones are taken out of it, as it starts as a copy
            // of `a`.
            f.setMutable();
            f.removeIncluded(m, dim);
            for (const fdbm_t *n = f.head(); n != fdbm_t::listEnd; n = n->next)
                EXPECT_FALSE(dbm_isIncludedIn(n->zone.const_dbm(), m, dim)) << "removeIncluded kept a zone";
        }
        bool meetsB = false, aInB = true;
        for (const Point &p : fine) {
            meetsB = meetsB || (inA(p) && inB(p));
            aInB = aInB && (!inA(p) || inB(p));
        }
        // The full grid allows equality in both directions. With three clocks a common point still
        // proves that the federations meet, but finding none proves nothing.
        if (exhaustive) {
            EXPECT_EQ(a.intersects(b), meetsB) << "intersects fed";
            EXPECT_EQ(a <= b, aInB) << "fed <= fed";
        } else if (meetsB) {
            EXPECT_TRUE(a.intersects(b)) << "intersects fed";
        }
        if (a <= b) {
            EXPECT_TRUE(aInB) << "fed <= fed";
        }
        if (a.relation(b) & SUBSET) {
            EXPECT_TRUE(aInB) << "zone-wise relation";
        }
        // The past of a difference may skip a subtraction whose result would not shrink the past.
        f = a;
        f.subtractDown(b);
        o.between("subtractDown fed", f, pastOf([&](const Point &q) { return inA(q) && !inB(q); }),
                  pastOf(inA));
        f = a;
        // Drops a zone only when a single zone of b contains it. A zone 0 <= x <= 2 stays if b
        // covers it merely with 0 <= x <= 1 and 1 <= x <= 2, so the expected set is built zone by
        // zone instead of from `inB`.
        f.removeIncludedIn(b);
        o.same("removeIncludedIn", f, [&](const Point &p) {
            for (const fdbm_t *n = a.head(); n != fdbm_t::listEnd; n = n->next) {
                if (!inZone(n->zone.const_dbm(), dim, p))
                    continue;
                bool covered = false;
                for (const fdbm_t *m = b.head(); m != fdbm_t::listEnd; m = m->next)
                    covered = covered || dbm_isIncludedIn(n->zone.const_dbm(), m->zone.const_dbm(), dim);
                if (!covered)
                    return true;
            }
            return false;
        });
        // Runs the merge with the argument pairs (0, 0), (1, 1), (2, 2) and (3, 0). Whatever zones
        // get merged, the union of points has to stay that of a and b.
        for (size_t skip = 0; skip <= 3; ++skip) {
            f = a;
            fed_t g = b;
            f.appendEnd(g);
            f.setMutable();
            f.ifed()->mergeReduce(dim, skip, int(skip % 3));
            o.same("mergeReduce", f, [&](const Point &p) { return inA(p) || inB(p); });
        }

        // Predecessors with an invariant that holds the good federation.
        fed_t good = a;
        good.convexHull();
        if (!good.isEmpty()) {
            // The convex hull of `a` contains all of `a`, which gives an invariant that holds
            // wherever the goal does. Half of the time it is also opened upwards in time.
            dbm_t inv = good.head()->zone;
            if (rng() % 2)
                inv.up();
            auto inI = [&](const Point &p) { return inZone(inv.const_dbm(), dim, p); };
            auto reaches = [&](const Point &p, const std::function<bool(const Point &)> &bad) {
                // Delays are tried in increasing order and `bad` is asked before `a`, so a point
                // that is both counts as bad, also at delay 0. The invariant is tested only at the
                // start: start and goal lie in one convex zone, so the points between them do too.
                for (int64_t d = 0; d <= HORIZON; ++d) {
                    const Point q = delayed(p, d);
                    if (bad(q))
                        return false;
                    if (inA(q))
                        return true;
                }
                return false;
            };
            f = a;
            f.timedPredecessor(b, inv.const_dbm());
            o.same("timedPredecessor fed, invariant", f,
                   [&](const Point &p) { return inI(p) && reaches(p, inB); });
            f = a;
            f.timedPredecessor(z, inv.const_dbm());
            o.same("timedPredecessor zone, invariant", f,
                   [&](const Point &p) { return inI(p) && reaches(p, inZ); });
            if (!z.isEmpty()) {
                f = a;
                f.timedPredecessor(z.const_dbm(), dim, inv.const_dbm());
                o.same("timedPredecessor raw, invariant", f,
                       [&](const Point &p) { return inI(p) && reaches(p, inZ); });
            }
            // The zone-wise tests of the inclusion in a predecessor may miss inclusions (merged
            // zones of the predecessor lie inside no single zone of the good past), never invent one.
            fed_t pred = a;
            pred.timedPredecessor(b);
            fed_t x = randomFed(rng, dim, 2);
            // A random x seldom lies inside the predecessor, so half of the time it is built
            // around a zone of `pred`. If x was empty it becomes just that zone, which is
            // certainly included.
            if (rng() % 2 && !pred.isEmpty())
                x = fed_t(pred.head()->zone) |= x.isEmpty() ? pred.head()->zone : x.head()->zone;
            if (x.isInTimedPredecessor(a, b)) {
                EXPECT_TRUE(x <= pred) << "isInTimedPredecessor";
            }
        }

        o.unchanged(a, before);
    }
}

// Operands that are the federation itself, or a zone of its own list, which the operation may
// release while it still reads it. Each case runs on a private copy of the input.
TEST_P(FedOracle, operandsAliasingTheFederation) {
    std::mt19937 rng(soak::seed(4400 + dim));
    using Set = std::function<bool(const Point &)>;
    // `apply` receives the federation alone and must take its operand from it, which is what
    // creates the aliasing.
    struct Case {
        const char *name;
        std::function<void(fed_t &)> apply;
        Set lower, upper; // the result lies between the two point sets
    };
    for (o.iteration = 0; o.iteration < soak::cases(100, 1000); ++o.iteration) {
        const fed_t a = randomFed(rng, dim, 3);
        o.pts = rawtest::samplePoints(rng, dim, 5, 200);
        const Set inA = [&](const Point &p) { return inFed(a, p); };
        const Set none = [](const Point &) { return false; };
        fed_t hull = a;
        hull.convexHull();
        const Set inHull = [&](const Point &p) { return inFed(hull, p); };
        // Subtracting a federation from itself, or reaching it while avoiding it, leaves nothing.
        // `subtractDown` is given the whole past of `a` as upper limit because it may keep more
        // than the past of the difference.
        std::vector<Case> cases = {
            {"f - f", [](fed_t &f) { f -= f; }, none, none},
            {"f | f", [](fed_t &f) { f |= f; }, inA, inA},
            {"f & f", [](fed_t &f) { f &= f; }, inA, inA},
            {"f += f", [](fed_t &f) { f += f; }, inHull, inHull},
            {"predecessor avoiding itself", [](fed_t &f) { f.timedPredecessor(f); }, none, none},
            {"removeIncludedIn itself", [](fed_t &f) { f.removeIncludedIn(f); }, none, none},
            {"subtractDown itself", [](fed_t &f) { f.subtractDown(f); }, none, pastOf(inA)},
            {"stealUnion itself", [](fed_t &f) { f.stealUnion(f); }, inA, inA},
            {"append itself",
             [](fed_t &f) {
                 f.appendEnd(f);
                 f.appendBegin(f);
                 f.append(f);
             },
             inA, inA},
        };
        // A private copy lists the zones in reverse; its head is the zone the cases below use.
        fed_t own = a;
        // The copies of `a` made for the cases go through the same `setMutable`, so their head
        // zone is the one recorded in `first`. The expected sets `inFirst`, `rest` and `inPred`
        // depend on this order.
        own.setMutable();
        const dbm_t first = own.isEmpty() ? dbm_t(dim) : own.head()->zone;
        const Set inFirst = [&](const Point &p) {
            return !first.isEmpty() && inZone(first.const_dbm(), dim, p);
        };
        const Set rest = [&](const Point &p) { return inA(p) && !inFirst(p); };
        fed_t pred = a;
        if (!first.isEmpty())
            pred.timedPredecessor(dbm_t(first.const_dbm(), dim)); // the same zone, not aliased
        const Set inPred = [&](const Point &p) { return inFed(pred, p); };
        // These cases dereference the head of the list and so need a non-empty input.
        if (!a.isEmpty()) {
            // Removing a zone is not the same as subtracting it. With a first zone 0 <= x <= 2 and
            // a second 1 <= x <= 3, removal leaves the whole second zone while `rest` is only 2 <
            // x <= 3; hence the limits `rest` and `inA`.
            const std::vector<Case> ownZone = {
                {"predecessor avoiding an own zone", [](fed_t &f) { f.timedPredecessor(f.head()->zone); },
                 inPred, inPred},
                {"subtractDown an own zone", [](fed_t &f) { f.subtractDown(f.head()->zone); }, pastOf(rest),
                 pastOf(inA)},
                {"subtractDown an own raw zone", [](fed_t &f) { f.subtractDown(f.head()->zone.const_dbm()); },
                 pastOf(rest), pastOf(inA)},
                {"assign an own zone", [](fed_t &f) { f = f.head()->zone; }, inFirst, inFirst},
                {"| own raw zone", [](fed_t &f) { f |= f.head()->zone.const_dbm(); }, inA, inA},
                {"& own raw zone", [](fed_t &f) { f &= f.head()->zone.const_dbm(); }, inFirst, inFirst},
                {"- own raw zone", [](fed_t &f) { f -= f.head()->zone.const_dbm(); }, rest, rest},
                {"removeZone", [](fed_t &f) { f.removeZone(f.head()->zone); }, rest, inA},
                {"removeIncluded an own raw zone",
                 [](fed_t &f) { f.removeIncluded(f.head()->zone.const_dbm(), f.getDimension()); }, rest, inA},
            };
            cases.insert(cases.end(), ownZone.begin(), ownZone.end());
        }
        // Zones shared with the input, and zones held by the list alone, which a release frees.
        for (const Case &c : cases) {
            for (const bool shared : {true, false}) {
                fed_t f = a;
                f.setMutable();
                // Rebuilds the list from copied matrices, so that neither `a` nor `own` holds
                // these zones. Walking `own` and appending at the end keeps the same head as in
                // the shared variant.
                if (!shared) {
                    f.setEmpty();
                    for (const fdbm_t *n = own.head(); n != fdbm_t::listEnd; n = n->next) {
                        fed_t one(n->zone.const_dbm(), dim);
                        f.appendEnd(one);
                    }
                }
                c.apply(f);
                o.between(c.name, f, c.lower, c.upper);
            }
        }
        EXPECT_TRUE(a <= a);
        EXPECT_EQ(a.intersects(a), !a.isEmpty());
        // A point of the goal that must also be avoided is never reached, so the predecessor is
        // empty and only an empty federation lies in it.
        EXPECT_EQ(a.isInTimedPredecessor(a, a), a.isEmpty());
        EXPECT_EQ(a.pointSetRelation(a), EQUAL);
    }
}

// Constants up to the largest finite bound: every result constant is a sum of input constants, so
// the operations on scaled federations give the scaled results.
fed_t scaled(const fed_t &f, int32_t k) {
    const uint32_t dim = f.getDimension();
    fed_t out(dim);
    for (const fdbm_t *n = f.head(); n != fdbm_t::listEnd; n = n->next) {
        Matrix m(n->zone.const_dbm(), n->zone.const_dbm() + dim * dim);
        for (raw_t &r : m) {
            // Infinity means no bound and has to stay exactly that value in both directions.
            if (r == RAW_INFINITY)
                continue;
            if (k > 0)
                r = dbm_bound2raw(dbm_raw2bound(r) * k, dbm_rawIsStrict(r));
            else {
                EXPECT_EQ(dbm_raw2bound(r) % -k, 0) << "a constant that no sum of the inputs gives";
                r = dbm_bound2raw(dbm_raw2bound(r) / -k, dbm_rawIsStrict(r));
            }
        }
        fed_t one(m.data(), dim);
        out.appendEnd(one);
    }
    return out;
}

// Results computed on the enlarged inputs are scaled back by -k and compared at the small points,
// so the predicates never see large numbers.
TEST_P(FedOracle, largeConstantsScaleWithTheResult) {
    // A smaller divisor allows a larger factor, so the constants move towards the limit from one
    // round to the next.
    for (const int32_t divisor : {1 << 16, 16, 4}) {
        std::mt19937 rng(soak::seed(4300 + dim));
        for (o.iteration = 0; o.iteration < soak::cases(60, 600); ++o.iteration) {
            const fed_t a = randomFed(rng, dim, 3), b = randomFed(rng, dim, 3);
            o.pts = rawtest::samplePoints(rng, dim, 5, 200);
            auto inA = [&](const Point &p) { return inFed(a, p); };
            auto inB = [&](const Point &p) { return inFed(b, p); };
            // Starts at 1 so that inputs without any non-zero constant still give a usable divisor
            // below.
            int32_t largest = 1;
            for (const fed_t *f : {&a, &b})
                for (const fdbm_t *n = f->head(); n != fdbm_t::listEnd; n = n->next)
                    for (uint32_t c = 0; c < dim * dim; ++c)
                        if (n->zone.const_dbm()[c] != RAW_INFINITY)
                            largest = std::max(largest, std::abs(dbm_raw2bound(n->zone.const_dbm()[c])));
            // Closed results hold sums of up to dim - 1 input cells; beyond the range they would lose bounds.
            const int32_t k = (BOUND_INFINITY - 1) / std::max<int32_t>(divisor, int32_t(dim) * largest);
            const fed_t sa = scaled(a, k), sb = scaled(b, k);
            fed_t f = sa;
            f -= sb;
            o.same("scaled a - b", scaled(f, -k), [&](const Point &p) { return inA(p) && !inB(p); });
            f = sa;
            f &= sb;
            o.same("scaled a & b", scaled(f, -k), [&](const Point &p) { return inA(p) && inB(p); });
            f = sa;
            f |= sb;
            f.setMutable();
            f.ifed()->mergeReduce(dim, 0, 2);
            o.same("scaled merge", scaled(f, -k), [&](const Point &p) { return inA(p) || inB(p); });
            f = sa;
            f.down();
            f.timedPredecessor(sb);
            // The expected set comes from the same two operations on the unscaled inputs, so this
            // case checks that they scale, not what they mean.
            fed_t g = a;
            g.down();
            g.timedPredecessor(b);
            o.same("scaled predecessor", scaled(f, -k), [&](const Point &p) { return inFed(g, p); });
            // Multiplying all constants by one positive factor changes no inclusion, so the
            // answers must match those for the small federations.
            EXPECT_EQ(sa <= sb, a <= b);
            EXPECT_EQ(sa.pointSetRelation(sb), a.pointSetRelation(b));
            // Both reductions may rearrange the zones but have to keep the set of points, so the
            // expected set is simply `a`.
            f = sa;
            f.hullReduce();
            o.same("scaled hullReduce", scaled(f, -k), inA);
            f = sa;
            f.groupReduce();
            o.same("scaled groupReduce", scaled(f, -k), inA);
        }
    }
}

// Dimensions 1 to 4 stand for 0 to 3 clocks; dimension 1 is the border case with only the
// reference clock.
INSTANTIATE_TEST_SUITE_P(Clocks, FedOracle, ::testing::Values(1u, 2u, 3u, 4u));

} // namespace
