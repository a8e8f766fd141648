// The deadlock predicate and its negation on hand-built systems.
#include "base/exceptions.h"
#include "dbm/fed.h"
#include "pipeline/filterconfiguration.h"
#include "search/deadlock.h"
#include "search/filters.h"
#include "search_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace searchtest;

namespace {

// One process and one clock are enough, as each test adds the edges it needs. Evaluating a
// predicate returns 1 or 0 and also narrows the state's zone to the valuations for which it holds,
// so the tests check both the result and the bounds of x.
class DeadlockTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        registerSearchFilters();
        configuration = std::make_unique<FilterConfiguration>(); // after the registration
        x = clock("x");
        p = addProcess("P", {"a", "b"});
    }
    /// The initial state after letting time pass: x >= 0.
    SymbolicState *delayed() {
        SymbolicState *s = initial();
        s->getZone().up();
        return s;
    }
    // Both helpers return raw bounds. The lower one is negated, so x >= 5 reads as a bound of -5.
    raw_t upper(SymbolicState *s) const { return s->getZone().getSupremum(number(x)); }
    raw_t lower(SymbolicState *s) const { return s->getZone().getInfimum(number(x)); }

    std::unique_ptr<FilterConfiguration> configuration;
    ClockVariable *x = nullptr;
    base::Pointer<Process> p;
};

// The only edge has a false guard, so all of x >= 0 is deadlocked and the zone stays as it was.
// The negation is evaluated on the same, already narrowed state, and so nothing is left for it.
TEST_F(DeadlockTest, NoEnabledTransitionIsDeadlockedEverywhere) {
    addEdge(p, 0, 1)->setGuard(new Constant(0), nullptr, "false");
    system->analyseProcesses();
    base::Pointer<Expression> deadlock = new DeadlockExpr(configuration.get(), system.get());
    base::Pointer<Expression> alive = deadlock->negate();
    SymbolicState *s = delayed();
    EXPECT_EQ(deadlock->evaluate(s), 1);
    EXPECT_EQ(lower(s), dbm_bound2raw(0, false));
    EXPECT_EQ(upper(s), RAW_INFINITY);
    EXPECT_EQ(alive->evaluate(s), 0);
    EXPECT_TRUE(s->getZone().isEmpty());
    s->release();
}

// From any x >= 0 time can pass until x >= 5 holds, so no valuation is stuck. In a committed
// location time stands still, and the valuations with x < 5 can never reach the guard.
TEST_F(DeadlockTest, AGuardReachableByDelayIsNoDeadlockUnlessTimeIsStopped) {
    addEdge(p, 0, 1)->setGuard(new Constant(1), clockGe(*system, number(x), 5), "x >= 5");
    system->analyseProcesses();
    base::Pointer<Expression> deadlock = new DeadlockExpr(configuration.get(), system.get());
    SymbolicState *s = delayed();
    EXPECT_EQ(deadlock->evaluate(s), 0);
    EXPECT_TRUE(s->getZone().isEmpty());
    s->release();

    // The same predicate object is evaluated again after this change, so it must look at the
    // location anew on each call.
    p->getLocation(0)->setCommitted(true);
    s = delayed();
    EXPECT_EQ(deadlock->evaluate(s), 1);
    EXPECT_EQ(upper(s), dbm_bound2raw(5, true)); // x < 5
    s->release();

    base::Pointer<Expression> alive = new NotDeadlockExpr(configuration.get(), system.get());
    s = delayed();
    EXPECT_EQ(alive->evaluate(s), 1);
    EXPECT_EQ(lower(s), dbm_bound2raw(-5, false)); // x >= 5: no delay leads there from below
    s->release();
}

// A formula may narrow the zone before the predicate is evaluated: its valuations still wait for the
// guard, and the negation keeps within the zone.
TEST_F(DeadlockTest, AZoneNarrowedBeforeStillWaitsForTheGuard) {
    addEdge(p, 0, 1)->setGuard(new Constant(1), clockGe(*system, number(x), 5), "x >= 5");
    system->analyseProcesses();
    base::Pointer<Expression> deadlock = new DeadlockExpr(configuration.get(), system.get());
    base::Pointer<Expression> alive = deadlock->negate();
    SymbolicState *s = initial(); // x == 0, no delay yet
    EXPECT_EQ(deadlock->evaluate(s), 0);
    s->release();
    s = initial();
    EXPECT_EQ(alive->evaluate(s), 1);
    // The zone is still the single point x == 0. Looking ahead to the guard at 5 must not leave
    // the caller with a delayed zone.
    EXPECT_EQ(upper(s), dbm_bound2raw(0, false));
    s->release();
}

// The guard is always true, but the update sets x to 0 while the target demands x >= 1. The edge
// can therefore never be completed and must not count as a way out.
TEST_F(DeadlockTest, AnUnsatisfiableTargetInvariantDoesNotEnable) {
    addEdge(p, 0, 1)->setUpdate(resetClock(x), "x = 0");
    p->getLocation(1)->setInvariant(clockGe(*system, number(x), 1), "x >= 1"); // never right after the reset
    system->analyseProcesses();
    base::Pointer<Expression> deadlock = new DeadlockExpr(configuration.get(), system.get());
    SymbolicState *s = delayed();
    EXPECT_EQ(deadlock->evaluate(s), 1);
    EXPECT_EQ(upper(s), RAW_INFINITY);
    s->release();
}

// The transition filter releases what it enumerates when a guard throws; the predicate must not let
// it release the caller's state.
TEST_F(DeadlockTest, AnExceptionLeavesTheStateAndItsZoneAsTheyWere) {
    // A working edge beside the failing one, so the predicate already has something to compute
    // with when the exception comes.
    addEdge(p, 0, 1)->setGuard(new Constant(1), clockGe(*system, number(x), 5), "x >= 5");
    Edge *bad = addEdge(p, 0, 1);
    system->analyseProcesses();
    base::Pointer<Expression> deadlock = new DeadlockExpr(configuration.get(), system.get());
    SymbolicState *s = delayed();
    // Round 0 fails in a guard, round 1 in an update. The same state serves both, so the first
    // failure must leave its zone at x >= 0 for the second to start from.
    for (int where = 0; where < 2; ++where) {
        SCOPED_TRACE(where);
        auto boom = code([](PublicState *) -> int32_t { throw CannotEvaluateExpression("boom", {0, 1}); });
        if (where == 0) {
            bad->setGuard(boom, nullptr, "boom"); // while the transitions are enumerated
        } else {
            // The guard has to hold again, or the edge would be dropped before its update is ever
            // run.
            bad->setGuard(new Constant(1), nullptr, "true");
            bad->setUpdate(boom, "boom"); // while a successor is computed
        }
        EXPECT_THROW(deadlock->evaluate(s), CannotEvaluateExpression);
        EXPECT_EQ(upper(s), RAW_INFINITY);
        EXPECT_EQ(lower(s), dbm_bound2raw(0, false));
    }
    bad->setUpdate(nullptr, "");
    // With its update removed, the edge is always enabled and nothing is deadlocked, provided that
    // no result of the failed rounds is reused.
    EXPECT_EQ(deadlock->evaluate(s), 0) << "usable again, nothing stale held";
    s->release(); // a second release would raise Bug
}

TEST_F(DeadlockTest, NegationAndNormalise) {
    system->analyseProcesses();
    DeadlockExpr *deadlock = new DeadlockExpr(configuration.get(), system.get());
    // Takes ownership of the new object, while the raw pointer remains for calls on the derived
    // type.
    base::Pointer<Expression> hold = deadlock;
    base::Pointer<Expression> negated = deadlock->negate();
    ASSERT_NE(dynamic_cast<NotDeadlockExpr *>(negated.get()), nullptr);
    // Negating twice leads back to a DeadlockExpr, not to a wrapper around the negation.
    EXPECT_NE(dynamic_cast<DeadlockExpr *>(negated->negate().get()), nullptr);
    EXPECT_FALSE(deadlock->isTrivial());
    try {
        deadlock->normalise();
    } catch (const Bug &e) {
        EXPECT_STREQ(e.what(), "DeadlockExpr::normalise() is not implemented");
    }
    try {
        static_cast<NotDeadlockExpr *>(negated.get())->normalise();
    } catch (const Bug &e) {
        EXPECT_STREQ(e.what(), "NotDeadlockExpr::normalise() is not implemented");
    }
}

} // namespace
