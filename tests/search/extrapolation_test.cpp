// Global extrapolation with active-clock reduction, and the local and LU-local extrapolations.
#include "base/exceptions.h"
#include "dbm/fed.h"
#include "model/extrapolation.h"
#include "pipeline/propertykeys.h"
#include "search/extrapolationfilter.h"
#include "search/localextrapolation.h"
#include "search_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace searchtest;

namespace {

// Builds small systems by hand and checks which clock bounds the global, the local and the
// lower/upper local extrapolation filters derive, and how those bounds loosen a zone. Locations,
// invariants and edges come first, then analyseProcesses, and the filter gets its system and
// options as properties before prepare computes the bounds. States go through the shared helper
// pass, which filters a clone, so one start state can be moved to other locations and filtered
// again. The second fixture builds on the first and adds a two-process model for the local
// filters.
constexpr int32_t MINUS_INFINITY = -1073741823;

class ExtrapolationTest : public SearchTest {
protected:
    /// Passes a copy of state through filter and returns the copy (released in TearDown).
    template <class F> SymbolicState *pass(F &filter, SymbolicState *state) {
        // The sink is attached on every call, so a test can pass any filter without wiring it up
        // first.
        filter.setSink(&sink);
        SymbolicState *copy = state->clone();
        Successor item(copy, emptyEdgeArray);
        filter.tryPut(&item);
        // The filter works on the copy's zone in place, so the copy itself is the result to
        // inspect. The fixture owns it from here on; the caller releases just the state it passed
        // in.
        kept.push_back(copy);
        return copy;
    }
    // Free means 0 <= clock with no upper bound, read against the reference clock. Bounds on
    // differences to other clocks are not looked at.
    bool isFree(const SymbolicState *state, unsigned clock) const {
        return state->getZone().getSupremum(clock) == RAW_INFINITY &&
               state->getZone().getInfimum(clock) == dbm_bound2raw(0, false);
    }
    // Releases the copies made by pass before the base fixture's own TearDown runs.
    void TearDown() override {
        for (SymbolicState *s : kept) {
            s->release();
        }
        SearchTest::TearDown();
    }

    RecordingSink sink;
    std::vector<SymbolicState *> kept;
};

// P: a -> b (x >= 2) -> c (resets y), y <= 4 in b; z compared nowhere; w only by the property;
// Q: d with x - u <= 2.
TEST_F(ExtrapolationTest, ActiveClocksFollowTheBoundsOfTheCurrentLocations) {
    ClockVariable *x = clock("x"), *y = clock("y"), *z = clock("z"), *w = clock("w"), *u = clock("u");
    auto p = addProcess("P", {"a", "b", "c"});
    auto q = addProcess("Q", {"d"});
    addEdge(p, 0, 1)->setGuard(new Constant(1), clockGe(*system, number(x), 2), "x >= 2");
    p->getLocation(1)->setInvariant(clockLe(*system, number(y), 4), "y <= 4");
    addEdge(p, 1, 2)->setUpdate(resetClock(y), "y = 0");
    q->getLocation(0)->setInvariant(clockConstraint(*system, number(x), number(u), 2, false), "x - u <= 2");
    // The bounds are derived from guards, invariants and resets, so this has to follow the last
    // edge and invariant.
    system->analyseProcesses();

    ExtrapolationInfo property;
    property.addUpperBound(number(w), 7);
    ExtrapolationFilter filter;
    filter.setProperty(pipeline::key::SYSTEM, system.get());
    filter.setProperty(pipeline::key::EXPRESSION_INFO, &property);
    filter.setProperty(pipeline::key::EXPRESSION_INFO, &filter.getInfo()); // its own: unchanged
    filter.prepare();

    using V = std::vector<uint32_t>;
    const unsigned X = number(x), Y = number(y), W = number(w), U = number(u);
    // Locations are numbered across processes: a, b, c are 0 to 2 and d is 3. In a, x is active
    // through the guard x >= 2, and y because the edge to b does not reset it before y <= 4 is
    // tested. The property keeps w active everywhere.
    EXPECT_EQ(filter.getActiveClocks(0), (V{X, Y, W}));
    // Past the guard, x is no longer compared in P, so b needs y but not x.
    EXPECT_EQ(filter.getActiveClocks(1), (V{Y, W}));
    EXPECT_EQ(filter.getActiveClocks(2), (V{W}));
    EXPECT_EQ(filter.getActiveClocks(3), (V{X, W, U}));
    EXPECT_EQ(filter.getMaxBounds()[X], 2);
    EXPECT_EQ(filter.getMaxBounds()[W], 7);
    // A clock without any comparison gets this marker instead of 0, which would be a real bound.
    EXPECT_EQ(filter.getMaxBounds()[number(z)], MINUS_INFINITY);
    // The one diagonal is x - u <= 2. It is still counted once after the filter was handed its own
    // info.
    EXPECT_EQ(filter.getConstraintCount(), 1u);

    SymbolicState *start = initial(); // every clock 0
    SymbolicState *inA = pass(filter, start);
    EXPECT_TRUE(isFree(inA, number(z)));
    EXPECT_FALSE(isFree(inA, Y));
    // Moves P to c while every clock in start is still 0; inA is a separate clone and keeps its
    // result.
    start->setLocation(0, p->getLocation(2));
    SymbolicState *inC = pass(filter, start);
    // Neither c nor d needs y, so it is freed although its value 0 lies below its bound 4:
    // activity decides here, not the value.
    EXPECT_TRUE(isFree(inC, Y));
    EXPECT_FALSE(isFree(inC, W));
    EXPECT_FALSE(isFree(inC, X)) << "Q's location still needs x";
    start->release();
}

TEST_F(ExtrapolationTest, ReferenceAndTauClocksAreNeverFreed) {
    ClockVariable *tau = clock("#tau");
    addProcess("P", {"a"});
    system->analyseProcesses();
    system->setTauClock(static_cast<int32_t>(number(tau)));
    ExtrapolationFilter filter;
    filter.setProperty(pipeline::key::SYSTEM, system.get());
    filter.prepare();
    SymbolicState *start = initial();
    start->getZone().up();
    SymbolicState *out = pass(filter, start);
    EXPECT_FALSE(isFree(out, number(tau)) && out->getZone().getSupremum(number(tau)) != RAW_INFINITY);
    // start still holds the zone from before the filter, because pass worked on a clone, so it can
    // serve as the reference.
    EXPECT_EQ(out->getZone().relation(start->getZone()), EQUAL) << "tau's bounds untouched";
    start->release();
}

TEST_F(ExtrapolationTest, DriftAddsTheUnboundedBoxOnlyWhenSet) {
    ClockVariable *x = clock("x"), *y = clock("y");
    auto p = addProcess("P", {"a"});
    // The two self-loops give the bounds x 5 and y 3 in the single location.
    addEdge(p, 0, 0)->setGuard(new Constant(1), clockGe(*system, number(x), 5), "x >= 5");
    addEdge(p, 0, 0)->setGuard(new Constant(1), clockGe(*system, number(y), 3), "y >= 3");
    system->analyseProcesses();
    SymbolicState *start = initial();
    start->getZone().up(); // x == y, unbounded
    for (bool drift : {false, true}) {
        ExtrapolationFilter filter;
        filter.setProperty(pipeline::key::SYSTEM, system.get());
        // The property is the address of the loop variable, so filter and flag share one round of
        // the loop.
        filter.setProperty(pipeline::key::VELNO_DRIFT, &drift);
        filter.prepare();
        SymbolicState *out = pass(filter, start);
        // Without drift the diagonal x == y stays a single zone; with drift the box is a second
        // zone of the federation.
        EXPECT_EQ(out->getZone().size(), drift ? 2u : 1u);
    }
    start->release();
}

TEST_F(ExtrapolationTest, OnlyTheReferenceClock) {
    addProcess("P", {"a"});
    system->analyseProcesses();
    ExtrapolationFilter filter;
    filter.setProperty(pipeline::key::SYSTEM, system.get());
    filter.prepare();
    // The reference clock has the bound 0 even in a system without clocks, unlike an unused clock,
    // whose bound is MINUS_INFINITY.
    EXPECT_EQ(filter.getMaxBounds()[0], 0);
    SymbolicState *start = initial();
    EXPECT_FALSE(pass(filter, start)->getZone().isEmpty());
    start->release();
}

TEST_F(ExtrapolationTest, PrepareWithoutSystemIsABug) {
    ExtrapolationFilter global;
    LocalExtrapolationFilter local;
    LULocalExtrapolationFilter lu;
    EXPECT_THROW(global.prepare(), Bug);
    EXPECT_THROW(local.prepare(), Bug);
    EXPECT_THROW(lu.prepare(), Bug);
}

// P in a bounds x by 5 (x <= 5), Q in d by 12 (x >= 12 on its edge); y by nobody here.
class LocalExtrapolationTest : public ExtrapolationTest {
protected:
    // Locations a, b, d, e get the global numbers 0 to 3. The bounds on y all come from Q: 10 in d
    // and 3 in e.
    void SetUp() override {
        ExtrapolationTest::SetUp();
        x = clock("x");
        y = clock("y");
        p = addProcess("P", {"a", "b"});
        q = addProcess("Q", {"d", "e"});
        p->getLocation(0)->setInvariant(clockLe(*system, number(x), 5), "x <= 5");
        addEdge(p, 0, 1)->setUpdate(resetClock(x), "x = 0");
        q->getLocation(0)->setInvariant(clockLe(*system, number(y), 10), "y <= 10");
        addEdge(q, 0, 1)->setGuard(new Constant(1), clockGe(*system, number(x), 12), "x >= 12");
        q->getLocation(1)->setInvariant(clockLe(*system, number(y), 3), "y <= 3");
        // This gives y a lower bound of 3 in e. The edge from d to e does not reset y, so the
        // bound also counts in d.
        addEdge(q, 1, 1)->setGuard(new Constant(1), clockGe(*system, number(y), 3), "y >= 3");
        system->analyseProcesses();
    }
    // Runs prepare at once, so any further property must be set before this call.
    template <class F> void prepare(F &filter) {
        filter.setProperty(pipeline::key::SYSTEM, system.get());
        filter.prepare();
    }
    ClockVariable *x = nullptr, *y = nullptr;
    base::Pointer<Process> p, q;
};

TEST_F(LocalExtrapolationTest, BoundsAreTheLargestOfTheCurrentLocations) {
    LocalExtrapolationFilter filter;
    prepare(filter);
    // Location d (global 2): x 12 from its edge, y 10 from its invariant; no element for clock 0.
    const auto &d = filter.getLocalBounds(2);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].clock, number(x));
    EXPECT_EQ(d[0].bound, 12);
    EXPECT_EQ(d[1].bound, 10);
    EXPECT_TRUE(filter.getLocalBounds(1).empty()) << "b bounds nothing";

    // x == y == 20: x keeps its lower bound 12 (max of 5 and 12), y is abstracted above 10.
    SymbolicState *start = initial();
    // The values are set by hand and break the invariants x <= 5 and y <= 10; the filter looks at
    // locations and bounds alone.
    start->getZone().updateValue(number(x), 20);
    start->getZone().updateValue(number(y), 20);
    SymbolicState *out = pass(filter, start);
    // The exact value 20 lies above 12, so the lower bound is weakened to x > 12 and the upper
    // bound dropped.
    EXPECT_EQ(out->getZone().getInfimum(number(x)), dbm_bound2raw(-12, true));
    EXPECT_EQ(out->getZone().getSupremum(number(x)), RAW_INFINITY);

    // In b and e no location bounds x: it becomes unconstrained.
    start->setLocation(0, p->getLocation(1));
    start->setLocation(1, q->getLocation(1));
    out = pass(filter, start);
    EXPECT_TRUE(isFree(out, number(x)));
    start->release();
}

TEST_F(LocalExtrapolationTest, LUBoundsStayApartUnlessFoldedExceptTau) {
    system->setTauClock(static_cast<int32_t>(number(y)));
    for (bool lu : {true, false}) {
        SCOPED_TRACE(lu);
        LULocalExtrapolationFilter filter;
        filter.setProperty(pipeline::key::EXTRAPOLATE_LU, &lu);
        prepare(filter);
        // d: x lower 12, no upper; y ("#tau") lower 3 (from e) and upper 10.
        const auto &d = filter.getLocalBounds(2);
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[0].lower, 12);
        // Folding gives both sides the larger bound, so x gets 12 as its upper bound too.
        EXPECT_EQ(d[0].upper, lu ? MINUS_INFINITY : 12);
        // Folding would raise this to 10; as the tau clock, y keeps 3 and 10 apart in both rounds.
        EXPECT_EQ(d[1].lower, 3);
        EXPECT_EQ(d[1].upper, 10);
    }
}

TEST_F(LocalExtrapolationTest, DiagonalBoundsMakePrepareFail) {
    ExtrapolationInfo property;
    property.visitClockExpr(
        static_cast<ClockExpr *>(clockConstraint(*system, number(x), number(y), 2, false).get()));
    // Makes sure the diagonal x - y <= 2 was recorded; without it prepare would have nothing to
    // reject.
    ASSERT_FALSE(property.getConstraints().empty());
    for (int kind = 0; kind < 2; ++kind) {
        LocalExtrapolationFilter local;
        LULocalExtrapolationFilter lu;
        // Both filters are driven through their common base, so one body covers the local and the
        // LU variant.
        pipeline::Connectable &filter = kind == 0 ? static_cast<pipeline::Connectable &>(local) : lu;
        filter.setProperty(pipeline::key::SYSTEM, system.get());
        filter.setProperty(pipeline::key::EXPRESSION_INFO, &property);
        try {
            filter.prepare();
            FAIL() << "no exception";
        } catch (const RuntimeException &e) {
            EXPECT_STREQ(e.what(), "$Local_extrapolation_is_used_with_diagonal_constraints");
        }
    }
}

TEST_F(LocalExtrapolationTest, DriftAddsTheBoxOnlyWhenSet) {
    SymbolicState *start = initial();
    start->getZone().up();
    for (bool drift : {false, true}) {
        LocalExtrapolationFilter filter;
        // Set before the helper, since that already calls prepare.
        filter.setProperty(pipeline::key::VELNO_DRIFT, &drift);
        prepare(filter);
        EXPECT_EQ(pass(filter, start)->getZone().size(), drift ? 2u : 1u);
    }
    start->release();
}

} // namespace
