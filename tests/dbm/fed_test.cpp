// Federations: structure and sharing, zone-wise operations, lists, set algebra, reductions and
// predecessors on small worked examples.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "dbm/fed_support.h"

using namespace dbm;
using fedtest::fed;
using fedtest::interval;
using fedtest::zone;

namespace {

// Small federations with known answers go through the operations and are checked in two ways. This
// helper lists the body pointers in list order, so comparing two lists shows which zones survived,
// in what order, and whether a body is still the same shared object rather than an equal copy.
// sameSet ignores all that and compares the points covered. Many tests copy a federation first,
// because a copy shares the list body until one side changes it, and then check both sides. The
// pointers carry no ownership, so the zones behind them have to be held elsewhere while they are
// compared.
std::vector<const idbm_t *> bodies(const fed_t &f) {
    std::vector<const idbm_t *> out;
    for (const fdbm_t *n = f.head(); n != fdbm_t::listEnd; n = n->next)
        out.push_back(n->zone.body());
    return out;
}

// Uses exact inclusion both ways, so the cut into zones does not matter: [0,2] with [2,4] is the
// same set as [0,4].
bool sameSet(const fed_t &a, const fed_t &b) {
    return a <= b && b <= a;
}

// ---- Structure and queries ---------------------------------------------------------------------------

TEST(FedStructure, emptyFederationAnswers) {
    const fed_t e(3);
    const fedtest::Names names;
    EXPECT_EQ(e.size(), 0u);
    EXPECT_EQ(e.head(), nullptr);
    EXPECT_EQ(e.getDimension(), 3u);
    EXPECT_EQ(e.toString(names), "false");
    // With no zone to take a bound from, both queries return the pattern with only the top bit
    // set. It is a marker and not a usable bound, so callers have to rule out the empty case
    // first.
    EXPECT_EQ(e.getSupremum(1), raw_t(0x80000000u));
    EXPECT_EQ(e.getInfimum(1), raw_t(0x80000000u));
    // An empty set lies inside everything but meets nothing, so inclusion is true while
    // intersection and satisfaction are false.
    EXPECT_TRUE(e.isIncludedIn(zone(3, {})));
    EXPECT_FALSE(e.intersects(zone(3, {})));
    EXPECT_FALSE(e.satisfies(1, 0, dbm_LE(5)));
    EXPECT_EQ(e.maxBoundedDifference(1), BOUND_MINUS_INFINITY);
    double v[3];
    try {
        // Reaching FAIL means that nothing was thrown; an exception of another type would escape
        // this handler and fail the test too.
        e.getValuation(v, 3);
        FAIL();
    } catch (const std::out_of_range &ex) {
        EXPECT_STREQ(ex.what(), "No clock valuation for empty federations");
    }
}

TEST(FedStructure, copyOnWriteReversesTheCopyAndLeavesTheSharerAlone) {
    const dbm_t a = interval(0, false, 1, false), b = interval(2, false, 3, false),
                c = interval(5, false, 6, false);
    fed_t f = fed({a, b, c});
    const auto order = bodies(f);
    f.setMutable();
    EXPECT_EQ(bodies(f), order) << "an unshared body is not copied";
    fed_t g = f;
    // The handle a and the one list node count as two. The copy g adds nothing yet, because it
    // shares the list as a whole and not zone by zone.
    EXPECT_EQ(a.body()->refcount, 2u);
    g.setMutable();
    EXPECT_NE(g.ifed(), f.ifed());
    EXPECT_EQ(bodies(f), order);
    // The private copy of the list comes out in reverse order, so positions in it must not be
    // relied on after a write to a shared federation. The zones themselves are shared by both
    // lists, which brings the count of a to 3.
    EXPECT_EQ(bodies(g), (std::vector<const idbm_t *>{order[2], order[1], order[0]}));
    EXPECT_EQ(a.body()->refcount, 3u);
    EXPECT_EQ(f.ifed()->refcount, 1u);
    // The valuation comes from the first zone of the list, now c for the copy.
    double v[2];
    g.getValuation(v, 2);
    EXPECT_EQ(v[1], 5.0);
}

TEST(FedStructure, hashIgnoresOrderButNotDuplicates) {
    const dbm_t a = interval(0, false, 1, false), b = interval(2, true, 3, false);
    // Hashes are comparable only under the same seed. Order must not matter, but a second
    // occurrence of a does, although aba covers the same points as ab.
    const fed_t ab = fed({a, b}), ba = fed({b, a}), aba = fed({a, b, a});
    EXPECT_EQ(ab.ifed()->hash(7), ba.ifed()->hash(7));
    EXPECT_NE(ab.ifed()->hash(7), aba.ifed()->hash(7));
    EXPECT_EQ(fed_t(2).ifed()->hash(0), fed_t(2).ifed()->hash(0));
}

TEST(FedStructure, zoneWiseRelationIsNotExact) {
    const dbm_t whole = interval(0, false, 4, false);
    const fed_t halves = fed({interval(0, false, 2, false), interval(2, false, 4, false)});
    const fed_t one(whole);
    EXPECT_EQ(halves.relation(halves), EQUAL);
    EXPECT_EQ(fed_t(2).relation(fed_t(2)), EQUAL);
    EXPECT_EQ(fed_t(2).relation(one), SUBSET);
    // The dimension is compared as well: an empty federation of dimension 3 is not a subset of
    // anything in dimension 2.
    EXPECT_EQ(fed_t(3).relation(one), DIFFERENT);
    // Each half lies inside the whole zone, giving SUBSET, but the whole lies in neither half
    // alone, so the other direction is missed. Only the exact tests below combine several zones.
    EXPECT_EQ(halves.relation(one), SUBSET) << "the whole zone is covered only by the union of the halves";
    EXPECT_EQ(one.relation(halves), SUPERSET);
    // The exact tests see both directions.
    EXPECT_TRUE(one <= halves);
    EXPECT_TRUE(halves <= one);
    EXPECT_EQ(halves.exactRelation(whole), EQUAL);
    EXPECT_EQ(halves.pointSetRelation(one), EQUAL);
}

TEST(FedStructure, queriesOverZones) {
    const fed_t f = fed({interval(1, false, 3, false), interval(5, true, -1, false)});
    EXPECT_EQ(f.getSupremum(1), RAW_INFINITY);
    // The infimum is returned as a raw bound on x0 - x1, so the smallest lower bound, 1, appears
    // as <=-1.
    EXPECT_EQ(f.getInfimum(1), dbm_LE(-1));
    EXPECT_TRUE(f.isUnbounded());
    // x <= 4 leaves [1,3] alone but rules out the zone above 5, and one affected zone is enough.
    EXPECT_TRUE(f.isCutBy(1, 0, dbm_LE(4)));
    // satisfies asks whether some point meets the constraint, not whether all do: x <= 1 is met by
    // the point 1 alone, and x < 1 by none.
    EXPECT_FALSE(f.satisfies(1, 0, dbm_LT(1)));
    EXPECT_TRUE(f.satisfies(1, 0, dbm_LE(1)));
    const int32_t two[2] = {0, 2}, four[2] = {0, 4};
    EXPECT_TRUE(f.contains(two, 2));
    EXPECT_FALSE(f.contains(four, 2));
    EXPECT_FALSE(f.containsOrigin());
    // The infinite upper bound of the second zone is left out, so the largest finite one, 3, is
    // the answer.
    EXPECT_EQ(f.maxBoundedDifference(1), 3);
    const int32_t maxBounds[2] = {0, 2};
    const dbm_t box = f.getUnboundedBox(maxBounds);
    EXPECT_EQ(box(0, 1), dbm_LT(-5)) << "lowered to the largest lower bound of the zones";
    EXPECT_EQ(box(1, 0), RAW_INFINITY);
    // hasZone compares contents, while holds looks for the same body; a freshly built equal
    // interval passes the first and fails the second.
    EXPECT_TRUE(f.hasZone(interval(1, false, 3, false)));
    EXPECT_FALSE(f.holds(interval(1, false, 3, false)));
}

// ---- Zone-wise operations ------------------------------------------------------------------------

TEST(FedOperations, constrainDropsExactlyTheContradictedZones) {
    const dbm_t a = interval(0, false, 1, false), b = interval(2, false, 3, false),
                c = interval(4, false, 5, false);
    fed_t f = fed({a, b, c});
    // x >= 2 contradicts [0,1] and changes nothing in the other two, which therefore keep their
    // very bodies.
    EXPECT_TRUE(f.constrain(0, 1, dbm_LE(-2)));
    EXPECT_EQ(bodies(f), (std::vector<const idbm_t *>{b.body(), c.body()}));
    // The zone [2,3] starts at 2 itself, so x < 2 contradicts it too. The result turns false once
    // no zone is left, but the dimension is kept.
    EXPECT_FALSE(f.constrain(1, 0, dbm_LT(2)));
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(f.getDimension(), 2u);
    EXPECT_EQ(f.zeroOtherClocks(1), 0);
}

TEST(FedOperations, noOpCallsKeepTheBodyShared) {
    const fed_t f = fed({zone(3, {constraint_t(1, 2, dbm_LE(0)), constraint_t(2, 1, dbm_LE(0))})});
    fed_t g = f;
    // These are x1 := x1, x2 := x2 + 0 and x1 := x1 + 0. Each is recognised as changing nothing
    // before the shared list is copied.
    g.updateClock(1, 1);
    g.updateIncrement(2, 0);
    g.update(1, 1, 0);
    EXPECT_EQ(g.ifed(), f.ifed());
    fed_t h = f;
    // A swap does make the list private, but with x1 equal to x2 the matrix would not change, so
    // the zone body stays shared.
    h.swapClocks(1, 2);
    EXPECT_NE(h.ifed(), f.ifed());
    EXPECT_TRUE(h.head()->zone.sameAs(f.head()->zone)) << "equal clocks: the zone itself is not copied";
}

TEST(FedOperations, extrapolationLeavesSharedZonesAndTheTableAlone) {
    dbm_t z = interval(7, false, 9, false);
    z.intern();
    const fed_t f(z);
    fed_t g = f;
    const int32_t max[2] = {0, 5};
    // The lower bound 7 exceeds the maximum 5 and is relaxed to x > 5, which is why the cell goes
    // from <=-7 to <-5 in g only.
    g.extrapolateMaxBounds(max);
    EXPECT_EQ(f.head()->zone(0, 1), dbm_LE(-7));
    EXPECT_EQ(g.head()->zone(0, 1), dbm_LT(-5));
    // The changed zone needs a new body outside the table; altering the interned one in place
    // would change it for f and for the table.
    EXPECT_FALSE(g.head()->zone.body()->isInTable());
    EXPECT_TRUE(f.head()->zone.body()->isInTable());
}

TEST(FedOperations, stoppedFormsWithoutStoppedClocksAreThePlainOnes) {
    const fed_t f = fed({zone(3, {constraint_t(1, 0, dbm_LE(2)), constraint_t(0, 2, dbm_LE(-1))})});
    fed_t a = f, b = f, c = f, d = f;
    a.up();
    // A null clock set means that no clock is stopped. The results are compared by content, since
    // each operation works on its own copy.
    b.upStop(nullptr);
    c.down();
    d.downStop(nullptr);
    EXPECT_TRUE(a.head()->zone == b.head()->zone);
    EXPECT_TRUE(c.head()->zone == d.head()->zone);
}

// ---- Lists, assignment and convex hull --------------------------------------------------------------

TEST(FedLists, appendPutsTheShorterListFirst) {
    std::vector<dbm_t> zs;
    for (int k = 0; k < 8; ++k)
        zs.push_back(interval(2 * k, false, 2 * k + 1, false));
    // Whichever side makes the call, the three-zone list ends up in front, so append does not
    // promise that the caller's zones come first. The argument is left empty both times.
    for (bool threeFirst : {true, false}) {
        fed_t three = fed({zs[0], zs[1], zs[2]});
        fed_t five = fed({zs[3], zs[4], zs[5], zs[6], zs[7]});
        fed_t &x = threeFirst ? three : five;
        fed_t &y = threeFirst ? five : three;
        x.append(y);
        EXPECT_TRUE(y.isEmpty());
        ASSERT_EQ(x.size(), 8u);
        EXPECT_EQ(x.head()->zone.body(), zs[0].body());
    }
}

TEST(FedLists, assignmentEmptyingAndInit) {
    fed_t f = fed({interval(0, false, 1, false), interval(3, false, 4, false)});
    // Keeps a handle on the zone so that its identity can still be checked after the assignment
    // has released the list it came from.
    const dbm_t second = f.head()->next->zone;
    f = f.head()->next->zone;
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(f.head()->zone.sameAs(second));
    fed_t g(5);
    // Assigning an empty zone gives a federation without zones, not one holding an empty zone, and
    // takes over the dimension of the operand.
    g = dbm_t(3);
    EXPECT_TRUE(g.isEmpty());
    EXPECT_EQ(g.getDimension(), 3u);
    fed_t init(3);
    init.setInit();
    const fed_t sharer = init;
    const idbm_t *body = init.head()->zone.body();
    // The federation already is the initial one, so the call must keep both the shared list and
    // the zone body.
    init.setInit();
    EXPECT_EQ(init.ifed(), sharer.ifed());
    EXPECT_EQ(init.head()->zone.body(), body);
    fed_t emptied = sharer;
    // Emptying a sharer detaches it and leaves the zone of the other owner in place.
    emptied.setEmpty();
    EXPECT_EQ(sharer.size(), 1u);
    EXPECT_EQ(emptied.getDimension(), 3u);
}

TEST(FedLists, removingCoveredZones) {
    const dbm_t big = interval(0, false, 10, false), small = interval(4, false, 5, false);
    fed_t f = fed({big, small});
    const dbm_t middle = interval(3, false, 6, false);
    // The list can change even though the result is false: [4,5] lies in the argument [3,6] and is
    // removed, while the argument itself lies in [0,10], which false reports.
    EXPECT_FALSE(f.removeIncluded(middle.const_dbm(), 2));
    EXPECT_EQ(bodies(f), std::vector<const idbm_t *>{big.body()});

    const dbm_t a = interval(0, false, 2, false), b = interval(1, false, 3, false),
                c = interval(2, false, 5, false);
    // [1,3] lies in neither neighbour alone, but [0,2] covers it up to 2 and [2,5] covers the
    // rest, so only a test against the union finds it redundant.
    fed_t abc = fed({a, b, c});
    abc.removeRedundant();
    EXPECT_EQ(bodies(abc), (std::vector<const idbm_t *>{a.body(), c.body()}));
    const dbm_t a2 = interval(0, false, 2, false);
    // Equal zones with separate bodies cover each other. One of them has to stay, and it is the
    // earlier one.
    fed_t twins = fed({a, a2});
    twins.removeRedundant();
    EXPECT_EQ(bodies(twins), std::vector<const idbm_t *>{a.body()});
    // The larger zone must win whether it comes before or after the smaller one.
    for (bool order : {true, false}) {
        fed_t nested = order ? fed({small, big}) : fed({big, small});
        nested.removeRedundant();
        EXPECT_EQ(bodies(nested), std::vector<const idbm_t *>{big.body()});
    }
}

TEST(FedLists, convexHullCoversTheGap) {
    fed_t f = fed({interval(0, false, 1, false), interval(4, false, 5, false)});
    f.convexHull();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(f.head()->zone == interval(0, false, 5, false));
    const fed_t single(interval(0, false, 1, false));
    // One zone is already its own hull, so the copy is not detached from the body it shares.
    fed_t g = single;
    g.convexHull();
    EXPECT_EQ(g.ifed(), single.ifed());
}

TEST(FedLists, changeClocksWithEqualSetsTouchesNothing) {
    fed_t f(interval(0, false, 1, false));
    const uint32_t bits[1] = {0b11};
    // The 77 is a sentinel: with equal clock sets the call must return before it writes to the
    // table.
    uint32_t table[32] = {77};
    f.changeClocks(bits, bits, 1, table);
    EXPECT_EQ(table[0], 77u);
    // Bits 0 and 2 are set, so clock 1 is dropped and clock 2 takes index 1. Two clocks are still
    // present, hence dimension 2.
    const uint32_t wider[1] = {0b101};
    f.changeClocks(bits, wider, 1, table);
    EXPECT_EQ(f.getDimension(), 2u);
    EXPECT_EQ(f.head()->zone(1, 0), RAW_INFINITY) << "clock 2 is new: only x >= 0";
}

// ---- Set algebra -------------------------------------------------------------------------------------

TEST(FedAlgebra, boxMinusInnerBoxGivesFourDisjointFragments) {
    const dbm_t outer = zone(3, {constraint_t(1, 0, dbm_LE(10)), constraint_t(2, 0, dbm_LE(10))});
    // The square [3,6] by [3,6] lies strictly inside [0,10] by [0,10], so each of its four sides
    // cuts off one fragment.
    const dbm_t inner = zone(3, {constraint_t(0, 1, dbm_LE(-3)), constraint_t(1, 0, dbm_LE(6)),
                                 constraint_t(0, 2, dbm_LE(-3)), constraint_t(2, 0, dbm_LE(6))});
    const fed_t diff = subtract(outer, inner);
    ASSERT_EQ(diff.size(), 4u);
    for (const fdbm_t *a = diff.head(); a != fdbm_t::listEnd; a = a->next) {
        EXPECT_FALSE(a->zone.intersects(inner) && !subtract(a->zone, inner).isEmpty() &&
                     subtract(a->zone, inner).size() != 1);
        // Each unordered pair is visited once. The intersection is formed in a copy, because &=
        // would otherwise shrink the fragment under test.
        for (const fdbm_t *b = a->next; b != fdbm_t::listEnd; b = b->next) {
            dbm_t both = a->zone;
            both &= b->zone;
            EXPECT_TRUE(both.isEmpty());
        }
    }
    // Disjoint fragments alone could still miss points; adding the inner box back must restore the
    // outer one exactly.
    fed_t back = diff;
    back |= inner;
    EXPECT_TRUE(sameSet(back, fed_t(outer)));
    EXPECT_TRUE(subtract(inner, outer).isEmpty());
    // x1 >= 20 cannot meet x1 <= 10, so the subtraction returns the outer zone with its original
    // body instead of a rebuilt one.
    const dbm_t far = zone(3, {constraint_t(0, 1, dbm_LE(-20))});
    const fed_t whole = subtract(outer, far);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(whole.head()->zone.sameAs(outer));
}

TEST(FedAlgebra, subtractionSpecialOperands) {
    const fed_t f = fed({interval(0, false, 1, false), interval(3, false, 4, false)});
    fed_t self = f;
    // The operand is the object being changed, so its zones must not be consumed while they are
    // still needed for the subtraction.
    self -= self;
    EXPECT_TRUE(self.isEmpty());
    fed_t all = f;
    all -= zone(2, {});
    EXPECT_TRUE(all.isEmpty());
    fed_t unchanged = f;
    unchanged -= fed_t(2);
    // Subtracting nothing must not detach the copy from the shared list.
    EXPECT_EQ(unchanged.ifed(), f.ifed());
}

// The past of a difference skips a subtraction only where every zone leaves the subtrahend upwards:
// then each zone's past stays whole. One zone far above the subtrahend says nothing of another
// inside it, whose points must go.
TEST(FedAlgebra, subtractDownSkipsOnlyWhereEveryZoneLeavesTheOperand) {
    const dbm_t low = zone(3, {constraint_t(1, 0, dbm_LE(1)), constraint_t(2, 0, dbm_LE(1))});
    const dbm_t diagonal = zone(3, {constraint_t(1, 2, dbm_LE(0)), constraint_t(2, 1, dbm_LE(0)),
                                    constraint_t(0, 1, dbm_LE(-5)), constraint_t(1, 0, dbm_LE(6))});
    // (0,1) lies in low but not on the line x1 = x2, so it can only come from low. (3,3) lies on
    // that line below 5, in the past of the diagonal zone.
    const int32_t offDiagonal[3] = {0, 0, 1}, onDiagonal[3] = {0, 3, 3};
    fed_t both = fed({low, diagonal});
    // Subtracting low from itself leaves nothing, so (0,1) has to go, while the diagonal zone
    // keeps its full past.
    both.subtractDown(low);
    EXPECT_FALSE(both.contains(offDiagonal, 3));
    EXPECT_TRUE(both.contains(onDiagonal, 3));
    fed_t above = fed({diagonal});
    above.subtractDown(low);
    EXPECT_TRUE(above.contains(onDiagonal, 3));
    // (1,1) is inside the subtracted zone and still belongs to the result: the subtraction comes
    // first, and the past of what remains runs down through low.
    const int32_t corner[3] = {0, 1, 1};
    EXPECT_TRUE(above.contains(corner, 3));
}

TEST(FedAlgebra, unionPrunesIncludedZones) {
    const dbm_t a = interval(0, false, 2, false), b = interval(4, false, 6, false);
    fed_t f = fed({a, b});
    fed_t g = f;
    // [1,2] already lies in [0,2], so it is not added and both old zones keep their bodies.
    g |= interval(1, false, 2, false);
    EXPECT_EQ(g.size(), 2u);
    EXPECT_TRUE(g.holds(a) && g.holds(b));
    EXPECT_NE(g.ifed(), f.ifed());
    const dbm_t cover = interval(0, false, 7, false);
    // [0,7] contains both zones, so they are dropped and only the new body remains.
    g |= cover;
    EXPECT_EQ(bodies(g), std::vector<const idbm_t *>{cover.body()});
    fed_t e(2);
    // An empty left side takes over the shared list of the operand without copying its zones.
    e |= f;
    EXPECT_EQ(e.ifed(), f.ifed());
}

TEST(FedAlgebra, intersectionWithAZoneInsideTwoZonesHoldsItOnce) {
    const dbm_t a = interval(0, false, 5, false), b = interval(1, false, 6, false);
    const fed_t f = fed({a, b});
    fed_t g = f;
    const dbm_t inner = interval(2, false, 3, false);
    // Cutting [0,5] and [1,6] with [2,3] gives [2,3] twice. The result holds it once, and as the
    // operand's own body.
    g &= inner;
    EXPECT_EQ(bodies(g), std::vector<const idbm_t *>{inner.body()});
}

TEST(FedAlgebra, mergeReduceOneClock) {
    struct Case {
        dbm_t first, second;
        size_t zones;
    };
    // Two zones may merge only if their hull adds no point. [0,1] and (1,2] meet without a gap and
    // become one, whereas [0,1) and (1,2] both leave out 1, so their hull would be too large.
    const Case cases[] = {
        {interval(0, false, 1, false), interval(1, false, 2, false), 1},
        {interval(0, false, 1, true), interval(1, true, 2, false), 2},
        {interval(0, false, 1, false), interval(1, true, 2, false), 1},
    };
    for (const Case &c : cases) {
        fed_t f = fed({c.first, c.second});
        const fed_t before = f;
        // before still shares the list, and the reduction works directly on the body, so it needs
        // a private one first.
        f.setMutable();
        f.ifed()->mergeReduce(2, 0, 0);
        EXPECT_EQ(f.size(), c.zones);
        EXPECT_TRUE(sameSet(f, before));
    }
    fed_t f = fed({interval(0, false, 1, false), interval(1, false, 2, false)});
    f.ifed()->mergeReduce(2, 5, 0);
    EXPECT_EQ(f.size(), 2u);
}

TEST(FedAlgebra, splitExtrapolateIsBetweenTheZoneAndItsDiagonalExtrapolation) {
    const dbm_t z = zone(3, {constraint_t(0, 1, dbm_LE(-8)), constraint_t(0, 2, dbm_LE(-6)),
                             constraint_t(1, 0, dbm_LE(12)), constraint_t(2, 0, dbm_LE(9)),
                             constraint_t(1, 2, dbm_LE(4))});
    const int32_t max[3] = {0, 5, 5};
    // Both diagonals really cut the zone: x1 - x2 runs from 8 - 9 = -1 to 4, and the cuts are at
    // x1 - x2 <= 1 and x1 - x2 > 3.
    const constraint_t diagonals[2] = {{1, 2, dbm_LE(1)}, {2, 1, dbm_LT(-3)}};
    fed_t split(z);
    split.splitExtrapolate(diagonals, diagonals + 2, max);
    fed_t plain(z);
    plain.extrapolateMaxBoundsDiagonal(max);
    // Equality with the plain result is not required: the split form has to keep all points of the
    // zone and may add only what the plain extrapolation adds.
    EXPECT_TRUE(fed_t(z) <= split);
    EXPECT_TRUE(split <= plain);
}

// ---- Exact inclusion and reductions ---------------------------------------------------------------------

TEST(FedReduce, exactInclusionEdgeCases) {
    const fed_t e(2), f(interval(0, false, 1, false));
    EXPECT_TRUE(e <= f);
    EXPECT_FALSE(f <= e);
    EXPECT_TRUE(f <= f);
    EXPECT_FALSE(e.covers(zone(1, {}).const_dbm(), 1));
    EXPECT_EQ(e.pointSetRelation(zone(2, {}).const_dbm(), 2), SUBSET);
    // Two empty federations are equal in the same dimension, but DIFFERENT when their dimensions
    // differ, even though neither has a point.
    EXPECT_EQ(e.pointSetRelation(fed_t(2)), EQUAL);
    EXPECT_EQ(e.pointSetRelation(fed_t(3)), DIFFERENT);
    EXPECT_EQ(f.pointSetRelation(interval(0, false, 3, false).const_dbm(), 2), SUBSET);
}

TEST(FedReduce, hullAndGroupReduction) {
    fed_t touching = fed({interval(0, false, 1, false), interval(1, false, 3, false)});
    touching.hullReduce();
    ASSERT_EQ(touching.size(), 1u);
    EXPECT_TRUE(touching.head()->zone == interval(0, false, 3, false));
    // Both zones leave out the point 1, so their hull x >= 0 would add it and the pair has to
    // stay.
    fed_t gap = fed({interval(0, false, 1, true), interval(1, true, -1, false)});
    gap.hullReduce();
    EXPECT_EQ(gap.size(), 2u);

    // Here 1 belongs to the first zone, so the union is exactly x >= 0 and a single zone can
    // replace both.
    fed_t halfOpen = fed({interval(0, false, 1, false), interval(1, true, -1, false)});
    halfOpen.groupReduce();
    ASSERT_EQ(halfOpen.size(), 1u);
    EXPECT_TRUE(halfOpen.head()->zone == zone(2, {}));
    fed_t nested = fed({interval(1, false, 2, false), interval(0, false, 5, false)});
    nested.groupReduce();
    EXPECT_EQ(nested.size(), 1u);

    // The gaps between 1 and 2 and between 3 and 5 would be filled by any joint hull, so none of
    // the three can be combined.
    fed_t separated =
        fed({interval(0, false, 1, false), interval(2, false, 3, false), interval(5, false, 6, false)});
    separated.clusterReduce();
    EXPECT_EQ(separated.size(), 3u);
}

// ---- Predecessors and boundaries --------------------------------------------------------------------

TEST(FedPredecessor, specialBadOperands) {
    const fed_t g(interval(3, false, 4, false));
    fed_t past = g;
    // An empty bad zone blocks nothing, which leaves the plain past [0,4].
    past.timedPredecessor(dbm_t(2));
    EXPECT_TRUE(sameSet(past, fed_t(interval(0, false, 4, false))));
    fed_t self = g;
    // Goal and bad set are the same object here. Each goal point is itself bad, so nothing
    // remains, and the operand must not be lost while it is overwritten.
    self.timedPredecessor(self);
    EXPECT_TRUE(self.isEmpty());
    fed_t clear = g;
    clear.timedPredecessor(interval(6, false, 7, false));
    EXPECT_TRUE(sameSet(clear, past)) << "the past never meets the bad zone";
    fed_t blocked = g;
    // From 2 or below, a delay towards 3 runs through [1,2], so only points strictly above 2
    // remain, up to the end of the goal at 4.
    blocked.timedPredecessor(interval(1, false, 2, false));
    EXPECT_TRUE(sameSet(blocked, fed_t(interval(2, true, 4, false))));
}

TEST(FedPredecessor, isInTimedPredecessor) {
    const fed_t x(interval(0, false, 1, false));
    const fed_t good(interval(3, false, 4, false));
    // An empty source holds vacuously, even with goals present; a source with points fails when
    // there is no goal.
    EXPECT_TRUE(fed_t(2).isInTimedPredecessor(good, fed_t(2)));
    EXPECT_FALSE(x.isInTimedPredecessor(fed_t(2), fed_t(2)));
    EXPECT_TRUE(x.isInTimedPredecessor(good, fed_t(2)));
    // The single bad point 2 lies between [0,1] and the goal [3,4], so it blocks each path. A bad
    // zone from 5 on comes after the goal and does not matter.
    EXPECT_FALSE(x.isInTimedPredecessor(good, fed_t(interval(2, false, 2, false))));
    EXPECT_TRUE(x.isInTimedPredecessor(good, fed_t(interval(5, false, 6, false))));
    // Covered by the past of the good federation only through two of its zones.
    const fed_t twoGood = fed({zone(3, {constraint_t(1, 0, dbm_LE(1)), constraint_t(1, 2, dbm_LE(0))}),
                               zone(3, {constraint_t(1, 0, dbm_LE(1)), constraint_t(2, 1, dbm_LE(0))})});
    // The box is split by x1 = x2: each good zone covers one side, and no single one covers all of
    // it. The answer is then false although the union would do, so true can be relied on while
    // false is no proof of the contrary.
    const fed_t box(zone(3, {constraint_t(1, 0, dbm_LE(1)), constraint_t(2, 0, dbm_LE(1))}));
    EXPECT_FALSE(box.isInTimedPredecessor(twoGood, fed_t(3)));
}

TEST(FedPredecessor, boundedZonesAndBoundaries) {
    const dbm_t bounded = interval(0, false, 5, false), unbounded = zone(2, {});
    const fed_t f = fed({bounded, unbounded});
    // The temporary federation is gone when the comparison runs. The pointers remain usable
    // because bounded and f still hold the bodies, and the match shows that the zone was shared
    // and not copied.
    EXPECT_EQ(bodies(fed_t::boundedZones(f)), std::vector<const idbm_t *>{bounded.body()});
    EXPECT_EQ(bodies(fed_t::unboundedZones(f)), std::vector<const idbm_t *>{unbounded.body()});

    const fed_t closed(interval(1, false, 3, false));
    EXPECT_TRUE(sameSet(fed_t::upperBoundary(closed), fed_t(interval(3, false, 3, false))));
    EXPECT_TRUE(sameSet(fed_t::lowerBoundary(closed), fed_t(interval(1, false, 1, false))));
    // With a strict upper bound there is no last point: from any x below 3 some further delay
    // stays inside.
    EXPECT_TRUE(fed_t::upperBoundary(fed_t(interval(0, false, 3, true))).isEmpty());
    // From 1 a delay can go on inside [0,2], so the end of the shorter zone is not a boundary of
    // the federation.
    const fed_t nested = fed({interval(0, false, 1, false), interval(0, false, 2, false)});
    EXPECT_TRUE(sameSet(fed_t::upperBoundary(nested), fed_t(interval(2, false, 2, false))));
}

TEST(FedPredecessor, extendByOpenUnitAddsShiftedOpenCopies) {
    fed_t f(interval(1, false, 2, false));
    f.extendByOpenUnit();
    ASSERT_EQ(f.size(), 2u);
    const int32_t two[2] = {0, 2};
    // 2.9 lies outside the original [1,2] and can only come from the added zone, while 2 checks
    // that the original points were kept.
    const double almostThree[2] = {0, 2.9};
    EXPECT_TRUE(f.contains(two, 2));
    EXPECT_TRUE(f.contains(almostThree, 2));
}

} // namespace

namespace {

// A zone handle taken from the federation's own list stays valid while the operation releases it.
TEST(FedAlgebra, operandsFromTheFederationsOwnList) {
    const dbm_t a = interval(0, false, 2, false), b = interval(4, false, 6, false);
    fed_t u = fed({a, b});
    // The operand covers a zone of the list, namely itself, so pruning and inserting meet in the
    // same node; both zones must still be there afterwards.
    u |= u.head()->zone;
    EXPECT_EQ(u.size(), 2u);
    EXPECT_FALSE(u.hasEmptyZone());
    EXPECT_TRUE(u.holds(a) && u.holds(b));
    fed_t d = fed({a, b});
    d -= d.head()->zone;
    EXPECT_TRUE(sameSet(d, fed_t(b)));
    fed_t i = fed({a, b});
    i &= i.head()->zone;
    EXPECT_TRUE(sameSet(i, fed_t(a)));
    fed_t h = fed({a, b});
    // Unlike |=, += forms the convex hull, so [0,2] and [4,6] become the single zone [0,6] with
    // the gap filled.
    h += h.head()->next->zone;
    ASSERT_EQ(h.size(), 1u);
    EXPECT_TRUE(h.head()->zone == interval(0, false, 6, false));
}

} // namespace

namespace {

// A pass that drops a candidate which no longer cuts the zone must still choose among the rest:
// here the last split (x2 - x1 < 0) yields the fragment x1 <= 0, x3 >= 4.
TEST(FedAlgebra, subtractionKeepsTheFragmentOfTheLastCandidate) {
    const raw_t I = RAW_INFINITY;
    const raw_t a[25] = {1, 1, 1, 1, 1, I, 1, I, I, I, 1, 1, 1, 1, 1, I, I, I, 1, I, I, I, I, I, 1};
    const raw_t b[25] = {1, 0, 1, -7, 1, I, 1, 2, -6, 2, I, 0, 1, -6, 2, I, I, I, 1, I, I, I, I, I, 1};
    const fed_t diff = subtract(a, b, 5);
    EXPECT_EQ(diff.size(), 3u);
    // x1 = 0 breaks the bound x1 > 0 that b has in cell (0,1), while a accepts the point. It
    // therefore has to survive the subtraction, and with x3 = 6 it falls into the fragment
    // described above.
    const int32_t point[5] = {0, 0, 0, 6, 0};
    EXPECT_TRUE(diff.contains(point, 5));
    fed_t back = diff;
    back |= b;
    // The comparison is with the union of a and b, not with a alone: a requires x2 <= 0 and b also
    // holds points with a larger x2, so b is not contained in a.
    EXPECT_TRUE(sameSet(back, fed_t(a, 5) |= b));
}

} // namespace
