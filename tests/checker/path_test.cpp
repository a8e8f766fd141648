// Symbolic paths rebuilt from traces, their zones narrowed backwards and concrete delays chosen on them.

#include "base/exceptions.h"
#include "checker/path.h"
#include "checker_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using checkertest::CheckerFixture;

const char *const SIMPLE = "clock x; int i = 2;\n"
                           "process P() { state a { x <= 5 }, b; init a; trans a -> b { guard x >= 2; }; }\n"
                           "system P;";

/// x0 - x1 <= bound (< when strict) as a raw bound: the lower bound -bound of clock 1.
raw_t lowerBound(int32_t bound, bool strict) {
    return -bound * 2 + (strict ? 0 : 1);
}

class Delay : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(f.load(SIMPLE)); }

    /// A state of P.a whose zone is x >= bound (x > bound when strict), urgency as given.
    double delay(int32_t bound, bool strict, double value, double factor) {
        SymbolicState *state = f.checker->getSystem()->getInitialState();
        state->getZone().setInit();
        state->getZone().constrain(0, 1, lowerBound(bound, strict));
        std::vector<double> valuation{0, value};
        const double d = chooseConcreteDelay(state, state->getSystem(), valuation, factor);
        EXPECT_DOUBLE_EQ(value - d, valuation[1]);
        state->release();
        return d;
    }

    CheckerFixture f;
};

TEST_F(Delay, goesBackToTheLowerBound) {
    EXPECT_DOUBLE_EQ(3, delay(2, false, 5, 0.5));
    EXPECT_DOUBLE_EQ(2.5, delay(2, true, 5, 0.5));
    EXPECT_DOUBLE_EQ(0.125, delay(2, true, 2.25, 0.5));
    EXPECT_DOUBLE_EQ(0, delay(2, false, 2, 0.5));
}

// y was set to 0 by the transition into the state and x entered it above a strict bound 1: going
// back to y's value is exact, since x stays above its bound there; only where the strict bound comes
// first does the delay keep a distance from it.
TEST(TwoClockDelay, aBoundThatMayBeReachedComesBeforeAStrictOne) {
    CheckerFixture f;
    ASSERT_TRUE(f.load("clock x, y; process P() { state a; init a; } system P;"));
    struct Case {
        double x, y, delay;
    };
    for (const Case &c : {Case{4.5, 3.25, 3.25}, Case{4.5, 3.6, 3.0}, Case{1.25, 1.0, 0.125}}) {
        SymbolicState *state = f.checker->getSystem()->getInitialState();
        state->getZone().setInit();
        state->getZone().constrain(0, 1, lowerBound(1, true));
        std::vector<double> valuation{0, c.x, c.y};
        EXPECT_DOUBLE_EQ(c.delay, chooseConcreteDelay(state, state->getSystem(), valuation, 0.5))
            << c.x << " " << c.y;
        EXPECT_DOUBLE_EQ(c.y - c.delay, valuation[2]);
        state->release();
    }
}

TEST(UrgentDelay, isZero) {
    CheckerFixture f;
    ASSERT_TRUE(f.load("clock x; process P() { state a, b; urgent a; init a; trans a -> b { }; } system P;"));
    SymbolicState *state = f.checker->getSystem()->getInitialState();
    state->getZone().setInit();
    std::vector<double> valuation{0, 4};
    EXPECT_EQ(0, chooseConcreteDelay(state, state->getSystem(), valuation, 0.5));
    EXPECT_EQ(4, valuation[1]);
    state->release();
}

TEST(Path, concreteTraceOfTheSimpleModel) {
    Options options;
    options.traceKind = TraceKind::SOME;
    CheckerFixture f;
    ASSERT_TRUE(f.load(SIMPLE, options));
    ASSERT_EQ(std::vector<int32_t>{2}, f.check("E<> P.b"));
    base::Pointer<Trace> trace = f.jobs[0]->getTrace();
    ASSERT_TRUE(trace);

    SymbolicState *initial = f.checker->getSystem()->getInitialState();
    base::Pointer<Path> last = f.checker->createPath(initial, trace, f.jobs[0]->getExpression(0));
    initial->release();
    ASSERT_TRUE(last);
    Path *first = Path::linkForward(last.get());
    ASSERT_EQ(last.get(), first->getSuccessor());
    EXPECT_EQ(emptyEdgeArray, first->getEdges());
    EXPECT_EQ(trace->length(), 1);
    Path::refineZones(last.get());
    // In P.a only x <= 5 leads on (the guard x >= 2 is reached by waiting).
    EXPECT_EQ(dbm::fed_t(first->getState()->getZone()).getSupremum(1), 5 * 2 + 1);

    std::vector<double> valuation{0, 5};
    Path::concretize(last.get(), valuation);
    EXPECT_DOUBLE_EQ(3, last->getDelay());
    EXPECT_DOUBLE_EQ(2, first->getDelay());
    EXPECT_DOUBLE_EQ(0, valuation[1]);
}

TEST(Path, concretizeGivesUpWhenResetClocksHaveNoValue) {
    CheckerFixture f;
    ASSERT_TRUE(
        f.load("clock x; process P() { state a, b; init a; trans a -> b { guard x >= 3; assign x = 0; }; }\n"
               "system P;"));
    System *system = f.checker->getSystem().get();
    const Edge *edges[] = {system->getProcesses()[0]->getEdges()[0].get(), nullptr};
    // A source zone that the guard never meets: no value of x before the reset exists.
    SymbolicState *source = system->getInitialState();
    source->getZone().setInit();
    source->getZone().constrain(1, 0, 1 * 2 + 1);
    SymbolicState *target = system->getInitialState();
    target->setLocation(0, system->getProcesses()[0]->getLocation(1));
    target->getZone().setInit();
    base::Pointer<Path> first = new Path(nullptr, emptyEdgeArray, source);
    base::Pointer<Path> last = new Path(first, system->internEdgeArray(edges), target);
    std::vector<double> valuation{0, 1};
    try {
        Path::concretize(last.get(), valuation);
        ADD_FAILURE();
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ("Failed to generate trace", e.what());
    }
    EXPECT_DOUBLE_EQ(1, valuation[1]);
}

// Without the optional lists the replay treats such a trace as a bug; the model checker passes them
// (a robust witness may follow drift) and gets no path.
TEST(Path, aTraceThatCannotBeFollowedGivesNoPath) {
    Options options;
    options.traceKind = TraceKind::SOME;
    CheckerFixture f;
    ASSERT_TRUE(f.load("clock x; process P() { state a, b, c; init a; trans a -> b { guard x >= 2; }, b -> c "
                       "{ guard x <= 1; }; }\n"
                       "system P;",
                       options));
    System *system = f.checker->getSystem().get();
    const Edge *first[] = {system->getProcesses()[0]->getEdges()[0].get(), nullptr};
    const Edge *second[] = {system->getProcesses()[0]->getEdges()[1].get(), nullptr};
    base::Pointer<MemoryTraceStore> store = new MemoryTraceStore();
    store->push(nullptr, -1);
    store->push(system->internEdgeArray(first), 0);
    store->push(system->internEdgeArray(second), 1); // x <= 1 after x >= 2: no way on
    SymbolicState *initial = system->getInitialState();
    EXPECT_THROW(selectPath(f.checker->getFilters(), initial, store->createTrace(2), nullptr), Bug);
    EXPECT_FALSE(f.checker->createPath(initial, store->createTrace(2), nullptr));
    initial->release();
}

} // namespace
