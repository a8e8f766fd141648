// The delay stage: the drawn delays, urgency, the time bound, watched expressions and the stop
// condition, and the model errors it reports.

#include "base/exceptions.h"
#include "model/clockexpr.h"
#include "smc/concretedelay.h"
#include "smc_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using smctest::DelayStage;
using smctest::Model;

constexpr int DRAWS = 2000;

/// The mean delay of DRAWS steps, each from a fresh initial state with the cache reset.
double meanDelay(Model &model, DelayStage &stage, double low, double high) {
    double sum = 0;
    const size_t x = model.clock("x");
    for (int k = 0; k < DRAWS; ++k) {
        std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
        stage.delay.reset();
        EXPECT_TRUE(stage.delay.tryPut(state.get()));
        const double delay = state->getClocks()[x];
        EXPECT_LE(low, delay);
        EXPECT_GE(high, delay);
        sum += delay;
    }
    return sum / DRAWS;
}

TEST(ConcreteDelay, drawsUniformlyBetweenGuardAndInvariant) {
    RandomGenerator::setSeed(7);
    Model model;
    ASSERT_TRUE(model.compile("clock x; process P() { state a { x <= 5 }, b; init a;"
                              " trans a -> b { guard x >= 2; }; } system P;"));
    DelayStage stage(model.system.get());
    EXPECT_NEAR(3.5, meanDelay(model, stage, 2, 5), 0.06);
    EXPECT_EQ(0, stage.next.last.process);
    EXPECT_FALSE(stage.next.last.zeroDelay);
}

TEST(ConcreteDelay, drawsExponentiallyPastTheGuardWithoutInvariant) {
    RandomGenerator::setSeed(11);
    Model model;
    ASSERT_TRUE(model.compile("clock x; process P() { state a[1:2], b; init a;"
                              " trans a -> b { guard x >= 2; }; } system P;"));
    DelayStage stage(model.system.get());
    EXPECT_NEAR(2.0, meanDelay(model, stage, 2, INFINITY) - 2, 0.2);
}

TEST(ConcreteDelay, unboundedDelayNeedsARate) {
    Model model;
    ASSERT_TRUE(model.compile("clock x; process P() { state a, b; init a;"
                              " trans a -> b { guard x >= 2; }; } system P;"));
    DelayStage stage(model.system.get());
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    try {
        stage.delay.tryPut(state.get());
        FAIL() << "no exception";
    } catch (const SystemException &e) {
        EXPECT_STREQ("Location P.a has unbounded delay but no positive rate.", e.what());
    }
}

TEST(ConcreteDelay, timeBoundEndsAnIdleRunJustPastIt) {
    Model model;
    ASSERT_TRUE(model.compile("clock x; process P() { state a; init a; } system P;"));
    model.system->addTimeClock();
    DelayStage stage(model.system.get());
    stage.delay.timeBound = 10;
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    EXPECT_TRUE(stage.delay.tryPut(state.get()));
    EXPECT_DOUBLE_EQ(10.1, state->getClocks()[state->getClocks().count - 1]);
    EXPECT_FALSE(stage.delay.lastDecision().endsRun());

    // Without a bound nothing will ever happen: the run ends.
    stage.delay.timeBound = 0;
    EXPECT_TRUE(stage.delay.tryPut(state.get()));
    EXPECT_TRUE(stage.delay.lastDecision().endsRun());
    model.system->removeTimeClock();
}

// The advance towards a bound on x sums x's moves during delays, at its rate (2 here); a reset of x
// between the delays takes nothing back, and an endless delay adds nothing.
TEST(ConcreteDelay, boundClockAdvanceIsNotTakenBackByResets) {
    Model model;
    ASSERT_TRUE(model.compile("clock x; process P() { state a { x <= 1 && x' == 2 }, b; init a;"
                              " trans a -> b { guard x >= 1; }; } system P;"));
    const size_t x = model.clock("x");
    DelayStage stage(model.system.get());
    stage.delay.boundClock = new Constant(static_cast<int32_t>(x));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    for (int round = 1; round <= 2; ++round) {
        EXPECT_TRUE(stage.delay.tryPut(state.get()));
        EXPECT_EQ(1, state->getClocks()[x]);
        EXPECT_DOUBLE_EQ(round, stage.delay.boundClockAdvance());
        state->getClocks()[x] = 0;
    }
    state->setLocation(0, model.system->getProcesses()[0]->getLocations()[1]);
    EXPECT_TRUE(stage.delay.tryPut(state.get()));
    EXPECT_TRUE(stage.delay.lastDecision().endsRun());
    EXPECT_DOUBLE_EQ(2, stage.delay.boundClockAdvance());
    stage.delay.reset();
    EXPECT_EQ(0, stage.delay.boundClockAdvance());
}

TEST(ConcreteDelay, infiniteDelayLeavesStoppedClocksAlone) {
    Model model;
    ASSERT_TRUE(model.compile("clock x, y; process P() { state a { x' == 0 }; init a; } system P;"));
    DelayStage stage(model.system.get());
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    state->getClocks()[model.clock("x")] = 1.5;
    EXPECT_TRUE(stage.delay.tryPut(state.get()));
    EXPECT_TRUE(stage.delay.lastDecision().endsRun());
    EXPECT_EQ(1.5, state->getClocks()[model.clock("x")]);
    EXPECT_EQ(INFINITY, state->getClocks()[model.clock("y")]);
}

// Hybrid dynamics advance time in small steps. A run bounded by steps that reaches a state from which
// no transition can ever be taken would step for ever: with rates that stay as they are, the rest of
// the run is one delay, as without hybrid dynamics; with rates that change as time passes (they read
// a clock), it cannot be followed and is reported. Anything that can still end the stepping keeps it.
TEST(ConcreteDelay, aRunBoundedByStepsEndsWhereNothingCanHappen) {
    enum class Outcome { Ends, Reported, Steps };
    struct Case {
        const char *states; // of the only process, which starts in a
        const char *edges;
        bool timeBounded;
        Outcome outcome;
    };
    const Case cases[] = {
        {"state a { T' == 0.5 };", "", false, Outcome::Ends},
        {"state a { T' == 0.5 * 2 };", "", false, Outcome::Ends},
        {"state a { T' == -T };", "", false, Outcome::Reported},
        {"state a { T' == 0.5 * T + 1 };", "", false, Outcome::Reported},
        {"state a { T' == -T };", "", true, Outcome::Steps},
        {"state a { T' == 0.5 };", "", true, Outcome::Steps},
        // A general hybrid guard may come to hold.
        {"state a { T' == 0.5 }, b;", "trans a -> b { guard T * T >= 2.5; };", false, Outcome::Steps},
        // A drawn time ends the delay.
        {"state a { T' == 0.5 && x <= 3 }, b;", "trans a -> b { };", false, Outcome::Steps},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.states) + c.edges + (c.timeBounded ? " time-bounded" : ""));
        Model model;
        ASSERT_TRUE(model.compile(std::string("clock x, T; process P() { ") + c.states + " init a; " +
                                  c.edges + " } system P;"));
        DelayStage stage(model.system.get());
        stage.delay.bounded = c.timeBounded;
        std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
        const bool passed = stage.delay.tryPut(state.get());
        switch (c.outcome) {
        case Outcome::Ends:
            EXPECT_TRUE(passed);
            EXPECT_TRUE(stage.delay.lastDecision().endsRun());
            EXPECT_EQ(INFINITY, state->getClocks()[model.clock("T")]);
            break;
        case Outcome::Reported:
            EXPECT_FALSE(passed);
            EXPECT_TRUE(stage.error);
            EXPECT_NE(std::string::npos, stage.feedback.find("a run bounded by steps cannot end"))
                << stage.feedback;
            break;
        case Outcome::Steps:
            EXPECT_TRUE(passed);
            EXPECT_FALSE(stage.error);
            EXPECT_FALSE(stage.delay.lastDecision().endsRun());
            EXPECT_GT(0.5, state->getClocks()[model.clock("x")]);
            break;
        }
    }
}

// An edge into a branch point whose weights are all 0 (here while n is 0) can never be taken: the
// process does not race for it, so a run that nothing else moves ends instead of delaying for ever.
TEST(ConcreteDelay, weightlessBranchPointIsNoEdgeToWaitFor) {
    for (const int n : {0, 1}) {
        SCOPED_TRACE(n);
        Model model;
        ASSERT_TRUE(model.compile("process P() { int n = " + std::to_string(n) +
                                  "; state a[1], b, c; branch x; init a;"
                                  " trans a -> x { }, x -> b [n], x -> c [-1]; } system P;"));
        DelayStage stage(model.system.get());
        std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
        EXPECT_TRUE(stage.delay.tryPut(state.get()));
        EXPECT_EQ(n == 0, stage.delay.lastDecision().endsRun());
    }
}

// Where time may not pass, a process whose only edge leads into a branch point of weight 0 cannot move:
// it is not drawn to act (the transition stage would find no edge and report a time-lock), and Q, the
// one process that can, always is.
TEST(ConcreteDelay, weightlessBranchPointIsNoEdgeToTakeAtOnce) {
    const char *const models[] = {
        // committed, urgent, an urgent send, and a sender joining a committed receiver
        "process P() { state a, d; branch x; commit a; init a; trans a -> x { }, x -> d [0]; }"
        " process Q() { state c, e; commit c; init c; trans c -> e { }; } system P, Q;",
        "process P() { state a, d; branch x; urgent a; init a; trans a -> x { }, x -> d [0]; }"
        " process Q() { state c, e; urgent c; init c; trans c -> e { }; } system P, Q;",
        "urgent broadcast chan u;"
        " process P() { state a, d; branch x; init a; trans a -> x { sync u!; }, x -> d [0]; }"
        " process Q() { state c, e; urgent c; init c; trans c -> e { }; } system P, Q;",
        "broadcast chan go;"
        " process P() { state a[1], d; branch x; init a; trans a -> x { sync go!; }, x -> d [0]; }"
        " process Q() { state c, e; commit c; init c; trans c -> e { }; }"
        " process R() { state r, s; commit r; init r; trans r -> s { sync go?; }; } system P, Q, R;",
    };
    for (const char *text : models) {
        SCOPED_TRACE(text);
        RandomGenerator::setSeed(5);
        Model model;
        ASSERT_TRUE(model.compile(text));
        DelayStage stage(model.system.get());
        std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
        for (int k = 0; k < 40; ++k) {
            ASSERT_TRUE(stage.delay.tryPut(state.get()));
            EXPECT_EQ(1, stage.next.last.process);
            EXPECT_TRUE(stage.next.last.zeroDelay);
        }
    }
}

/// P leaves a exactly as its invariant x <= 3 expires, Q leaves c once y reaches 1. From the clock values
/// a test gives, Q acts first and then takes its edge as far as P's delay is concerned: its kept time
/// goes and its clock is reset. P keeps its drawn time meanwhile; counted down, it parts by rounding
/// from the bound computed anew from x.
class ConcreteDelayKeptTimes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(model.compile(
            "process P() { clock x; state a { x <= 3 }, b; init a; trans a -> b { guard x >= 3; }; }"
            " process Q() { clock y; state c { y <= 1 }, d; init c; trans c -> d { guard y >= 1; }; }"
            " system P, Q;"));
        stage = std::make_unique<DelayStage>(model.system.get());
        state.reset(ConcreteState::createInitial(model.system.get()));
        x = model.clock("P.x");
        y = model.clock("Q.y");
    }

    void qActsFirst(double x0, double y0) {
        ClockValues &clocks = state->getClocks();
        clocks[x] = x0;
        clocks[y] = y0;
        ASSERT_TRUE(stage->delay.tryPut(state.get()));
        EXPECT_EQ(1, stage->next.last.process);
        stage->delay.getCacheFlags()[1] = 0;
        clocks[y] = 0;
    }

    Model model;
    std::unique_ptr<DelayStage> stage;
    std::unique_ptr<ConcreteState> state;
    size_t x = 0;
    size_t y = 0;
};

// P's kept time (1.8 - 0.9) lies an ulp past its bound (3 - 2.1): P still leaves at the bound, no
// time-lock.
TEST_F(ConcreteDelayKeptTimes, aKeptTimeAtTheInvariantsBoundIsNoTimeLock) {
    qActsFirst(1.2, 0.1);
    EXPECT_TRUE(stage->delay.tryPut(state.get())) << stage->feedback;
    EXPECT_EQ(0, stage->next.last.process);
    EXPECT_EQ(3, state->getClocks()[x]);
}

// x >= 3 comes to hold as P leaves. P's kept time (1.7 - 0.85) ends an ulp before the moment computed
// from the clock (3 - 2.15); the step still stops there, so the condition is seen.
TEST_F(ConcreteDelayKeptTimes, aWatchedConditionMetAsAProcessActsIsSeen) {
    smctest::StateSink query;
    stage->delay.query = &query;
    const base::Pointer<Expression> watched =
        new SimpleConstraintExpr(constraint_t{0, static_cast<uint32_t>(x), dbm_LE(-3)});
    stage->delay.setProperty(pipeline::key::EXPRESSION, watched.get());
    qActsFirst(1.3, 0.15);
    EXPECT_TRUE(stage->delay.tryPut(state.get()));
    EXPECT_EQ(1, query.calls);
    EXPECT_EQ(3, state->getClocks()[x]);
    EXPECT_TRUE(stage->delay.lastDecision().cut);
}

/// A process that may wait in a until x = 6, its delay stage reporting to a query sink, and x >= 4 set
/// as the stage's property under a key (a watched expression or the stop condition).
struct WaitingForFour {
    Model model;
    uint32_t x = 0;
    std::unique_ptr<DelayStage> stage;
    smctest::StateSink query;
    base::Pointer<Expression> atFour;

    bool compile(const int *key) {
        if (!model.compile("clock x; process P() { state a { x <= 6 }, b; init a;"
                           " trans a -> b { guard x >= 6; }; } system P;")) {
            return false;
        }
        x = static_cast<uint32_t>(model.clock("x"));
        stage = std::make_unique<DelayStage>(model.system.get());
        stage->delay.query = &query;
        atFour = new SimpleConstraintExpr(constraint_t{0, x, dbm_LE(-4)});
        stage->delay.setProperty(key, atFour.get());
        return true;
    }
};

TEST(ConcreteDelay, watchedExpressionAndStopConditionCutTheDelay) {
    struct Case {
        const int *key;
        bool stop;
    };
    for (const Case &c :
         {Case{pipeline::key::EXPRESSION, false}, Case{pipeline::key::SMCSTOPCONDITION, true}}) {
        SCOPED_TRACE(c.stop ? "stop condition" : "watched");
        WaitingForFour setup;
        ASSERT_TRUE(setup.compile(c.key));
        DelayStage &stage = *setup.stage;
        const smctest::StateSink &query = setup.query;
        const uint32_t x = setup.x;
        std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(setup.model.system.get()));
        state->getClocks()[x] = 1;
        EXPECT_TRUE(stage.delay.tryPut(state.get()));
        EXPECT_DOUBLE_EQ(4, state->getClocks()[x]);
        EXPECT_EQ(1, query.calls);
        EXPECT_EQ(0, stage.next.calls);
        // The run goes on unless the stop condition was reached; no process was drawn to act.
        const DelayDecision &decision = stage.delay.lastDecision();
        EXPECT_TRUE(decision.cut);
        EXPECT_EQ(c.stop, decision.stopReached);
        EXPECT_FALSE(decision.endsRun());
        EXPECT_EQ(-1, decision.process);
        stage.delay.reset();
        EXPECT_FALSE(stage.delay.lastDecision().cut);
    }
}

// Where the stop condition holds already, the run ends there: no time passes, nobody acts, and the query
// does not see a later state (where q might hold).
TEST(ConcreteDelay, stopConditionHoldingAlreadyEndsTheRunWhereItIs) {
    WaitingForFour setup;
    ASSERT_TRUE(setup.compile(pipeline::key::SMCSTOPCONDITION));
    DelayStage &stage = *setup.stage;
    const smctest::StateSink &query = setup.query;
    const uint32_t x = setup.x;
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(setup.model.system.get()));
    state->getClocks()[x] = 5;
    EXPECT_TRUE(stage.delay.tryPut(state.get()));
    EXPECT_EQ(5, state->getClocks()[x]);
    EXPECT_EQ(0, query.calls);
    EXPECT_EQ(0, stage.next.calls);
    EXPECT_EQ(DelayDecision::Kind::Stopped, stage.delay.lastDecision().kind);
    EXPECT_TRUE(stage.delay.lastDecision().stopReached);
}

TEST(ConcreteDelay, invariantBoundReachedForcesAZeroDelay) {
    Model model;
    ASSERT_TRUE(model.compile("clock x; process P() { state a { x <= 5 }, b; init a;"
                              " trans a -> b { guard x >= 5; }; } system P;"));
    DelayStage stage(model.system.get());
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    state->getClocks()[model.clock("x")] = 5;
    EXPECT_TRUE(stage.delay.tryPut(state.get()));
    EXPECT_TRUE(stage.next.last.zeroDelay);
    EXPECT_EQ(0, stage.next.last.process);
    EXPECT_EQ(5, state->getClocks()[model.clock("x")]);

    state->getClocks()[model.clock("x")] = 5.1;
    EXPECT_THROW(stage.delay.tryPut(state.get()), Bug);
}

TEST(ConcreteDelay, urgentSendCapsTheDelay) {
    Model model;
    ASSERT_TRUE(model.compile("clock x; urgent broadcast chan c;"
                              " process P() { state a, b; init a; trans a -> b { guard x >= 3; sync c!; }; }"
                              " system P;"));
    DelayStage stage(model.system.get());
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    EXPECT_TRUE(stage.delay.tryPut(state.get()));
    EXPECT_DOUBLE_EQ(3, state->getClocks()[model.clock("x")]);
    EXPECT_EQ(0, stage.next.last.process);
}

TEST(ConcreteDelay, expiringInvariantIsATimeLockOfItsProcess) {
    Model model;
    ASSERT_TRUE(model.compile("clock x; int n = 1; process P() { state a { x <= 5 }, b; init a;"
                              " trans a -> b { guard x >= 7; }; } system P;"));
    model.system->addTimeClock();
    DelayStage stage(model.system.get());
    // Nothing happens before the run's end at 20.1, but the invariant expires at 10.5.
    stage.delay.timeBound = 20;
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    state->getClocks()[model.clock("x")] = 2;
    state->getClocks()[state->getClocks().count - 1] = 7.5;
    EXPECT_FALSE(stage.delay.tryPut(state.get()));
    EXPECT_TRUE(stage.error);
    EXPECT_EQ(0, stage.next.calls);
    EXPECT_EQ("Location P.a\n[ x=2 #time=7.5 ]\nn=1 \nis time-locked.\n", stage.feedback);
    model.system->removeTimeClock();
}

TEST(ConcreteDelay, invariantWithoutAnyEdgeIsATimeLock) {
    Model model;
    ASSERT_TRUE(model.compile("clock x; process P() { state a { x <= 5 }; init a; } system P;"));
    DelayStage stage(model.system.get());
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    EXPECT_FALSE(stage.delay.tryPut(state.get()));
    EXPECT_TRUE(stage.error);
    EXPECT_EQ(0, state->getClocks()[model.clock("x")]);
}

// A lock at or after the run's bound lies outside the run: the last delay goes as far as the invariant
// lets it, nobody acting, and a run left on its bound where time stops ends there. A lock before the
// bound, or with no bound, is reported at once, with or without an edge enabled only after it.
TEST(ConcreteDelay, aLockFromTheRunsBoundOnIsNoTimeLock) {
    enum class Outcome { PastBound, OnBound, Reported };
    struct Case {
        const char *edges;
        double runBound;
        Outcome outcome;
    } const cases[] = {
        {"", 3, Outcome::PastBound},
        {"", 5, Outcome::OnBound},
        {"", 7, Outcome::Reported},
        {"", -1, Outcome::Reported},
        {" trans a -> b { guard x >= 7; };", 3, Outcome::PastBound},
        {" trans a -> b { guard x >= 7; };", 5, Outcome::OnBound},
        {" trans a -> b { guard x >= 7; };", 7, Outcome::Reported},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.edges) + " bound " + std::to_string(c.runBound));
        Model model;
        ASSERT_TRUE(model.compile(std::string("clock x; process P() { state a { x <= 5 }, b; init a;") +
                                  c.edges + " } system P;"));
        model.system->addTimeClock();
        DelayStage stage(model.system.get());
        smctest::StateSink query;
        stage.delay.query = &query;
        stage.delay.runBound = c.runBound;
        std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
        const bool answer = stage.delay.tryPut(state.get());
        EXPECT_EQ(c.outcome == Outcome::Reported, stage.error);
        if (c.outcome == Outcome::Reported) {
            EXPECT_FALSE(answer);
            EXPECT_EQ("Location P.a\n[ x=0 #time=0 ]\n\nis time-locked.\n", stage.feedback);
            EXPECT_EQ(0, stage.next.calls);
        } else {
            EXPECT_EQ(5, state->getClocks()[model.clock("x")]);
            EXPECT_EQ(-1, stage.next.last.process);
            EXPECT_EQ(1, query.calls);
            EXPECT_FALSE(stage.delay.lastDecision().endsRun());
            // Time stops now, where the run has reached its bound: it ends without a report.
            EXPECT_TRUE(stage.delay.tryPut(state.get()));
            EXPECT_TRUE(stage.delay.lastDecision().endsRun());
            EXPECT_FALSE(stage.error);
        }
        model.system->removeTimeClock();
    }
}

TEST(ConcreteDelay, committedLocationWithoutEnabledEdgeLocksTheState) {
    Model model;
    ASSERT_TRUE(model.compile("int n; process P() { state a, b; commit a; init a;"
                              " trans a -> b { guard n > 0; }; }"
                              " process Q() { state c; init c; } system P, Q;"));
    DelayStage stage(model.system.get());
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    EXPECT_FALSE(stage.delay.tryPut(state.get()));
    EXPECT_EQ("State\n( P.a Q.c )\n[ ]\nn=0 \nis time-locked.\n", stage.feedback);
}

} // namespace
