// Extrapolation bounds and clock names.
#include "model_fixture.h"

#include "dbm/print.h"
#include "model/extrapolation.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

using namespace modeltest;

namespace {

using Bounds = std::map<uint32_t, int32_t>;
using Constraints = std::set<constraint_t>;

class Extrapolation : public ModelTest {
protected:
    // The base fixture has to run first, since the clocks looked up here belong to the system it
    // prepares.
    void SetUp() override {
        ModelTest::SetUp();
        x = clock("x")->getClockNumber();
        y = clock("y")->getClockNumber();
    }

    // A collector that visited the expression.
    ExtrapolationInfo visit(const base::Pointer<Expression> &expression) {
        // Starts from a fresh collector on each call, so results of different expressions do not
        // mix unless a test merges them.
        ExtrapolationInfo info;
        expression->accept(info);
        return info;
    }

    // A ClockExpr constraint with clock sets and a range, as the compiler builds array constraints.
    base::Pointer<Expression> rangeConstraint(std::set<unsigned> left, std::set<unsigned> right, int32_t lo,
                                              int32_t hi, bool strict) {
        // The index expressions get the smallest clock of each set, or the reference clock 0 if
        // the set is empty. The sets themselves and the range from lo to hi describe the other
        // instances the constraint may stand for.
        Constraint c(new Constant(left.empty() ? 0 : static_cast<int32_t>(*left.begin())),
                     new Constant(right.empty() ? 0 : static_cast<int32_t>(*right.begin())), new Constant(lo),
                     strict, left, right, lo, hi, {});
        return new ClockExpr(c);
    }

    unsigned x = 0;
    unsigned y = 0;
};

TEST_F(Extrapolation, FreshInstanceBoundsOnlyTheReferenceClock) {
    ExtrapolationInfo info;
    // Clock 0 is present with bound 0 from the start, which is why {0, 0} appears in each expected
    // map below.
    EXPECT_EQ(info.getLowerBounds(), (Bounds{{0, 0}}));
    EXPECT_EQ(info.getUpperBounds(), (Bounds{{0, 0}}));
    EXPECT_TRUE(info.getConstraints().empty());
}

TEST_F(Extrapolation, SimpleGuardsOnOneClock) {
    ExtrapolationInfo le = visit(clockLe(*system, x, 5));
    EXPECT_EQ(le.getUpperBounds(), (Bounds{{0, 0}, {x, 5}}));
    EXPECT_EQ(le.getLowerBounds(), (Bounds{{0, 0}}));

    // A lower bound keeps only the constant: x > 3 is recorded as 3, and the upper bounds stay as
    // they were.
    ExtrapolationInfo gt = visit(clockGt(*system, x, 3));
    EXPECT_EQ(gt.getLowerBounds(), (Bounds{{0, 0}, {x, 3}}));
    EXPECT_EQ(gt.getUpperBounds(), (Bounds{{0, 0}}));

    ExtrapolationInfo ge0 = visit(clockGe(*system, x, 0));
    // x >= 0 holds for any clock value, so it leaves the collector equal to a fresh one. The
    // strict case below does exclude a value, namely 0.
    EXPECT_EQ(ge0, ExtrapolationInfo());

    // x > 0 is strict: a lower bound 0.
    ExtrapolationInfo gt0 = visit(clockGt(*system, x, 0));
    EXPECT_EQ(gt0.getLowerBounds(), (Bounds{{0, 0}, {x, 0}}));

    // x <= -1 (an empty guard) still raises the upper bound to -1: no sign test on upper bounds.
    ExtrapolationInfo neg = visit(clockLe(*system, x, -1));
    EXPECT_EQ(neg.getUpperBounds(), (Bounds{{0, 0}, {x, -1}}));
}

TEST_F(Extrapolation, DifferenceGuardBoundsTheLeftClock) {
    ExtrapolationInfo info = visit(clockConstraint(*system, x, y, 2, false));
    // x - y <= 2 puts 2 into both maps, but for x only; y gets no entry.
    EXPECT_EQ(info.getLowerBounds(), (Bounds{{0, 0}, {x, 2}}));
    EXPECT_EQ(info.getUpperBounds(), (Bounds{{0, 0}, {x, 2}}));
    EXPECT_EQ(info.getConstraints(), (Constraints{constraint_t(x, y, dbm_LE(2))}));
}

TEST_F(Extrapolation, DifferenceGuardAtZeroAddsItsNegation) {
    ExtrapolationInfo info = visit(clockConstraint(*system, x, y, 0, false));
    EXPECT_EQ(info.getLowerBounds(), (Bounds{{0, 0}, {x, 0}}));
    EXPECT_EQ(info.getUpperBounds(), (Bounds{{0, 0}, {x, 0}}));
    // At 0 the negation is stored as well: not (x - y <= 0) is x - y > 0, which reads y - x < 0 in
    // the form used for constraints. With the bound 2 above, the original was stored alone.
    EXPECT_EQ(info.getConstraints(),
              (Constraints{constraint_t(x, y, dbm_LE(0)), constraint_t(y, x, dbm_LT(0))}));
}

TEST_F(Extrapolation, StrictNegativeDifferenceBoundsTheRightClock) {
    // x - y < -3: y gets 3; the negated constraint is recorded as (y, x, -2v+1), that is y - x <= 3.
    ExtrapolationInfo info = visit(clockConstraint(*system, x, y, -3, true));
    EXPECT_EQ(info.getLowerBounds(), (Bounds{{0, 0}, {y, 3}}));
    EXPECT_EQ(info.getUpperBounds(), (Bounds{{0, 0}, {y, 3}}));
    // Only the negation is stored here: not (x - y < -3) is x - y >= -3, the same as y - x <= 3.
    // Both bounds therefore use 3, the constant with its sign turned, and x gets none.
    EXPECT_EQ(info.getConstraints(), (Constraints{constraint_t(y, x, dbm_LE(3))}));
}

TEST_F(Extrapolation, SimpleConstraintExpression) {
    ExtrapolationInfo diff = visit(new SimpleConstraintExpr(constraint_t(x, y, dbm_LE(0))));
    // This kind of expression bounds both clocks of a difference and stores the constraint as it
    // is, whereas the ClockExpr for x - y <= 0 bounds x alone and adds the negation.
    EXPECT_EQ(diff.getLowerBounds(), (Bounds{{0, 0}, {x, 0}, {y, 0}}));
    EXPECT_EQ(diff.getUpperBounds(), (Bounds{{0, 0}, {x, 0}, {y, 0}}));
    EXPECT_EQ(diff.getConstraints(), (Constraints{constraint_t(x, y, dbm_LE(0))}));

    ExtrapolationInfo upper = visit(new SimpleConstraintExpr(constraint_t(x, 0, dbm_LT(4))));
    // Strictness is dropped in the bounds: x < 4 and x <= 4 both give 4.
    EXPECT_EQ(upper.getUpperBounds(), (Bounds{{0, 0}, {x, 4}}));
    EXPECT_EQ(upper.getLowerBounds(), (Bounds{{0, 0}}));

    ExtrapolationInfo lower = visit(new SimpleConstraintExpr(constraint_t(0, y, dbm_LE(-6))));
    // 0 - y <= -6 means y >= 6, so the lower bound is the constant with its sign turned.
    EXPECT_EQ(lower.getLowerBounds(), (Bounds{{0, 0}, {y, 6}}));

    // x > 0 is a lower bound 0; x >= 0 and weaker lower bounds add nothing; x - x adds nothing.
    EXPECT_EQ(visit(new SimpleConstraintExpr(constraint_t(0, y, dbm_LT(0)))).getLowerBounds(),
              (Bounds{{0, 0}, {y, 0}}));
    // Both y >= 0 and y >= -2 hold for any clock value, so there is nothing to remember.
    EXPECT_EQ(visit(new SimpleConstraintExpr(constraint_t(0, y, dbm_LE(0)))), ExtrapolationInfo());
    EXPECT_EQ(visit(new SimpleConstraintExpr(constraint_t(0, y, dbm_LE(2)))), ExtrapolationInfo());
    EXPECT_EQ(visit(new SimpleConstraintExpr(constraint_t(x, x, dbm_LE(2)))), ExtrapolationInfo());
}

TEST_F(Extrapolation, RangedDifferenceAddsOneConstraintPerValue) {
    // x - {x, y} <= v for v in [1, 2]: k == m pairs are skipped.
    ExtrapolationInfo info = visit(rangeConstraint({x}, {x, y}, 1, 2, false));
    // Both bounds of the range matter for the constraints, but x receives a single bound, the
    // larger end 2. The pair x - x is dropped, leaving y with the values 1 and 2.
    EXPECT_EQ(info.getLowerBounds(), (Bounds{{0, 0}, {x, 2}}));
    EXPECT_EQ(info.getConstraints(),
              (Constraints{constraint_t(x, y, dbm_LE(1)), constraint_t(x, y, dbm_LE(2))}));

    // An empty range (hi < lo) adds bounds but no constraint.
    ExtrapolationInfo empty = visit(rangeConstraint({x}, {y}, 3, 2, false));
    // No value lies between 3 and 2, so no constraint is generated, yet the bound is still taken
    // from the ends, here 3.
    EXPECT_TRUE(empty.getConstraints().empty());
    EXPECT_EQ(empty.getUpperBounds(), (Bounds{{0, 0}, {x, 3}}));
}

TEST_F(Extrapolation, LowerBoundOverSeveralClocks) {
    // 0 - {x, y} < 0: strict, both get lower bound 0.
    ExtrapolationInfo info = visit(rangeConstraint({}, {x, y}, 0, 0, true));
    // The empty left set stands for the reference clock, so the constraint reads x > 0 or y > 0,
    // depending on the chosen clock. Each candidate gets its bound, since any of them may be
    // meant.
    EXPECT_EQ(info.getLowerBounds(), (Bounds{{0, 0}, {x, 0}, {y, 0}}));
}

TEST_F(Extrapolation, ConjunctionsAreWalkedWhole) {
    // Each conjunct feeds a different map and a different clock, so skipping either operand would
    // show.
    base::Pointer<Expression> guard = AndExpr::conjoin(clockLe(*system, x, 5), clockGt(*system, y, 2));
    ExtrapolationInfo info = visit(guard);
    EXPECT_EQ(info.getUpperBounds(), (Bounds{{0, 0}, {x, 5}}));
    EXPECT_EQ(info.getLowerBounds(), (Bounds{{0, 0}, {y, 2}}));
}

TEST_F(Extrapolation, SupAndInfQueriesNameTheirClocksWithoutBoundingThem) {
    ExtrapolationInfo info = visit(clockLe(*system, x, 7));
    base::Pointer<Expression> sup = new ClockSupExpr(new Constant(static_cast<int32_t>(x)), {x, y});
    sup->accept(info);
    // The 7 comes from the guard visited earlier. The query adds no entry for y, and it neither
    // raises nor removes the bound of x.
    EXPECT_EQ(info.getUpperBounds(), (Bounds{{0, 0}, {x, 7}}));
    EXPECT_EQ(info.getLowerBounds(), (Bounds{{0, 0}}));
    EXPECT_EQ(info.getQueriedClocks(), (std::set<uint32_t>{x, y}));

    ExtrapolationInfo inf;
    base::Pointer<Expression> infimum = new ClockInfExpr(new Constant(static_cast<int32_t>(y)), {y});
    infimum->accept(inf);
    EXPECT_EQ(inf.getQueriedClocks(), (std::set<uint32_t>{y}));
    // The bounds equal those of a fresh collector, so the difference can only come from the
    // queried clocks.
    EXPECT_NE(inf, ExtrapolationInfo());
    // The queried clocks merge and count in the comparison.
    ExtrapolationInfo merged;
    // The result tells whether anything changed. The second merge finds y already queried and
    // returns false, which lets a caller repeat merges until nothing changes.
    EXPECT_TRUE(merged.merge(inf));
    EXPECT_FALSE(merged.merge(inf));
    EXPECT_EQ(merged, inf);
}

TEST_F(Extrapolation, AddUpperBound) {
    ExtrapolationInfo info;
    // A bound is only ever raised: the first 4 is new, a second 4 changes nothing and 3 is lower,
    // so the entry stays at 4.
    EXPECT_TRUE(info.addUpperBound(x, 4));
    EXPECT_FALSE(info.addUpperBound(x, 4));
    EXPECT_FALSE(info.addUpperBound(x, 3));
    EXPECT_EQ(info.getUpperBounds(), (Bounds{{0, 0}, {x, 4}}));
    EXPECT_TRUE(info.addUpperBound(y, 0x3fffffff)); // "#tau"
    // The no-bound value is not a bound: adding it changes nothing.
    EXPECT_FALSE(info.addUpperBound(5, BOUND_MINUS_INFINITY));
    // Not even an entry for clock 5 may appear, as equality of two collectors compares the maps
    // and would otherwise differ.
    EXPECT_EQ(info.getUpperBounds().count(5), 0u);
    // Lower bounds have a map of their own and follow the same rule; the upper bound 4 of x plays
    // no part.
    EXPECT_TRUE(info.addLowerBound(x, 1));
    EXPECT_FALSE(info.addLowerBound(x, 0));
}

TEST_F(Extrapolation, MergeReportsChanges) {
    ExtrapolationInfo a = visit(clockConstraint(*system, x, y, 2, false));
    // A fresh collector contributes only the entry for clock 0, which is already present.
    EXPECT_FALSE(a.merge(ExtrapolationInfo()));
    ExtrapolationInfo same = a;
    EXPECT_FALSE(a.merge(same));
    // Merging a collector into itself has to leave it alone and report no change.
    EXPECT_FALSE(a.merge(a));

    ExtrapolationInfo higher = visit(clockLe(*system, x, 9));
    EXPECT_TRUE(a.merge(higher));
    // Each map takes the larger value per clock: the upper bound goes from 2 to 9, while the lower
    // bound 2 stays, because the other side has none for x.
    EXPECT_EQ(a.getUpperBounds().at(x), 9);
    EXPECT_EQ(a.getLowerBounds().at(x), 2);

    // A constraint set that is not contained is taken whole.
    ExtrapolationInfo constraintOnly;
    // Besides the constraint y - x <= 0 this brings bounds of 0 for both clocks. Merging into a
    // therefore adds an entry for y but does not lower the larger bounds of x.
    constraintOnly.merge(visit(new SimpleConstraintExpr(constraint_t(y, x, dbm_LE(0)))));
    EXPECT_TRUE(a.merge(constraintOnly));
    EXPECT_EQ(a.getConstraints().size(), 2u);
    EXPECT_FALSE(a.merge(constraintOnly));
}

TEST_F(Extrapolation, MergeSkipsExcludedClocks) {
    ExtrapolationInfo a;
    ExtrapolationInfo b = visit(AndExpr::conjoin(clockLe(*system, x, 5), clockLe(*system, y, 6)));
    EXPECT_TRUE(a.merge(b, {x}));
    EXPECT_EQ(a.getUpperBounds(), (Bounds{{0, 0}, {y, 6}}));
    // The missing bound 5 of x does not count as a change, so repeated merges with the same
    // exclusion settle.
    EXPECT_FALSE(a.merge(b, {x}));
}

TEST_F(Extrapolation, EqualityComparesAllThree) {
    ExtrapolationInfo a = visit(clockLe(*system, x, 5));
    ExtrapolationInfo b = visit(clockLe(*system, x, 5));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    // An entry with bound 0 is not the same as no entry, so this alone breaks the equality.
    b.addLowerBound(y, 0);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    ExtrapolationInfo c = visit(new SimpleConstraintExpr(constraint_t(x, 0, dbm_LE(5))));
    // Only the collected data counts: x <= 5 given as another kind of expression leads to the same
    // collector.
    EXPECT_TRUE(a == c);
    c.merge(visit(new SimpleConstraintExpr(constraint_t(x, y, dbm_LE(-1)))));
    EXPECT_FALSE(a == c);
}

TEST_F(Extrapolation, Print) {
    ExtrapolationInfo info = visit(clockConstraint(*system, x, y, 2, true));
    std::ostringstream os;
    info.print(os);
    // The constraint is printed by its own stream operator, so the expected text does not fix how
    // a constraint looks, only where it appears.
    std::ostringstream constraint;
    constraint << constraint_t(x, y, dbm_LT(2));
    EXPECT_EQ(os.str(), "Maximum lower bounds: (0,0) (1,2) \nMaximum upper bounds: (0,0) (1,2) \n"
                        "Difference constraints: " +
                            constraint.str() + " \n");
}

TEST_F(Extrapolation, VisitingTheSystemCollectsEveryProcess) {
    base::Pointer<Process> p = addProcess("P", {"a", "b"});
    base::Pointer<Process> q = addProcess("Q", {"c"});
    p->getLocation(0)->setInvariant(clockLe(*system, x, 4), "x <= 4");
    base::Pointer<Edge> e = addEdge(p, 0, 1);
    // The first guard part is an integer constant and adds no bounds; the second, y >= 8, supplies
    // the lower bound expected below.
    e->setGuard(new Constant(1), clockGe(*system, y, 8), "y >= 8");
    q->getLocation(0)->setInvariant(clockLe(*system, y, 11), "y <= 11");

    ExtrapolationInfo info;
    system->accept(info);
    // The 4 comes from the invariant in P and the 11 from the one in Q, so both processes must
    // have been walked; the 8 comes from the edge.
    EXPECT_EQ(info.getUpperBounds(), (Bounds{{0, 0}, {x, 4}, {y, 11}}));
    EXPECT_EQ(info.getLowerBounds(), (Bounds{{0, 0}, {y, 8}}));
}

TEST_F(Extrapolation, EdgeUpdatesAreVisited) {
    base::Pointer<Process> p = addProcess("P", {"a"});
    base::Pointer<Edge> e = addEdge(p, 0, 0);
    // A clock constraint serves as the update because it leaves a visible bound behind when it is
    // visited.
    e->setUpdate(clockLe(*system, y, 3), "odd update");
    ExtrapolationInfo info;
    // The edge is visited directly, without the system, and has to cope with the guard that was
    // not set.
    info.visitEdge(*e); // no guard: only the update
    EXPECT_EQ(info.getUpperBounds(), (Bounds{{0, 0}, {y, 3}}));
}

TEST_F(Extrapolation, ClockAccessorNamesTheClocks) {
    // The state is allocated by hand and has to be released at the end of the test. The expected
    // names follow the order in which the clocks were added, with the reference clock first.
    SymbolicState *s = system->allocateState();
    base::Pointer<SystemClockAccessor> names = new SystemClockAccessor(system.get(), s);
    EXPECT_EQ(names->getClockName(0), "t(0)");
    EXPECT_EQ(names->getClockName(1), "x");
    EXPECT_EQ(names->getClockName(2), "y");
    s->release();
}

} // namespace
