// The waiting stack of the liveness search, and liveness, leads-to and robust properties decided through
// the model checker where the end-to-end cases cannot look: statuses, traces, interrupts.

#include "base/exceptions.h"
#include "base/statistics.h"
#include "checker/waitingstack.h"
#include "checker_support.h"
#include "model/expression.h"
#include "pipeline/propertykeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using checkertest::CheckerFixture;

const char *const LOOP = "clock x; process P() { state a { x <= 2 }, b; init a;\n"
                         "trans a -> a { guard x >= 1; assign x = 0; }, a -> b { guard x >= 2; }; }\n"
                         "system P;";

TEST(WaitingStack, lastInFirstOutWithConditionsAndNoClosingCalls) {
    CheckerFixture f;
    ASSERT_TRUE(f.load(LOOP));
    System *system = f.checker->getSystem().get();
    const Edge *loop[] = {system->getProcesses()[0]->getEdges()[0].get(), nullptr};
    const Edge *out[] = {system->getProcesses()[0]->getEdges()[1].get(), nullptr};
    SymbolicState *state = system->getInitialState();
    base::Pointer<Expression> condition = new Constant(1);

    WaitingStack stack;
    Successor a(state, loop, condition);
    Successor b(state, out);
    Successor closing(state, emptyEdgeArray);
    EXPECT_TRUE(stack.tryPut(&a));
    EXPECT_TRUE(stack.tryPut(&b));
    EXPECT_TRUE(stack.tryPut(&closing));
    EXPECT_EQ(2u, stack.size());

    Successor taken;
    ASSERT_TRUE(stack.tryGet(taken));
    EXPECT_EQ(system->internEdgeArray(out), taken.edges);
    EXPECT_FALSE(taken.condition);
    ASSERT_TRUE(stack.tryGet(taken));
    EXPECT_EQ(system->internEdgeArray(loop), taken.edges);
    EXPECT_EQ(state, taken.state);
    EXPECT_EQ(condition.get(), taken.condition.get()); // kept: priorities decide where it may be taken
    EXPECT_FALSE(stack.tryGet(taken));
    EXPECT_EQ(system->internEdgeArray(loop), taken.edges); // unchanged
    state->release();
}

TEST(WaitingStack, reportsItsLoad) {
    CheckerFixture f;
    ASSERT_TRUE(f.load(LOOP));
    System *system = f.checker->getSystem().get();
    const Edge *loop[] = {system->getProcesses()[0]->getEdges()[0].get(), nullptr};
    SymbolicState *state = system->getInitialState();
    base::Pointer<DefaultStatisticsCollector> collector = new DefaultStatisticsCollector();
    {
        WaitingStack stack;
        stack.setProperty(pipeline::key::STATISTICS, collector.get());
        ASSERT_EQ(1u, collector->size());
        const StatisticsEntry &entry = *collector->begin();
        EXPECT_EQ("Waiting stack", entry.group);
        EXPECT_EQ("Load", entry.name);
        EXPECT_EQ("states", entry.unit);
        Successor a(state, loop);
        stack.tryPut(&a);
        EXPECT_EQ(1u, entry.getValue());
        EXPECT_THROW(stack.getStatistic(1), Bug);
    }
    EXPECT_EQ(0u, collector->size());
    state->release();
}

TEST(Liveness, statusesAndTraces) {
    const struct {
        const char *query;
        int32_t status;
        bool trace;
    } cases[] = {
        {"E[] P.a", 2, true},
        {"A<> P.b", 3, true}, // the reset loop keeps a for ever
        {"P.a --> P.b", 3, true},
        {"P.b --> P.a", 3, true}, // b is never left
        {"E[] false", 3, false},
        {"P.b and x < 0 --> P.a", 2, false}, // no state satisfies the left-hand side
        {"E<>* P.b", 2, true},
        {"A[]* P.a", 3, true},
        {"A[]* x <= 2 or P.b", 2, false},
    };
    for (const auto &c : cases) {
        Options options;
        options.traceKind = TraceKind::SOME;
        CheckerFixture f;
        ASSERT_TRUE(f.load(LOOP, options));
        EXPECT_EQ(std::vector<int32_t>{c.status}, f.check(c.query)) << c.query;
        EXPECT_EQ(c.trace, bool(f.jobs[0]->getTrace())) << c.query;
    }
}

TEST(Liveness, timePassesForEverWhileOnlyStoppedClocksAreBounded) {
    // In a, y stands still and b is never forced: waiting in a for ever is a run. With x running too, y
    // is bounded while time passes without bound; without x no clock runs at all. Stopwatch zones make
    // every answer a maybe, but never the opposite one.
    const char *const models[] = {
        "clock x, y; process P() { state a { y' == 0 }, b; init a;\n"
        "trans a -> b { guard y <= 1; }, b -> a { guard x >= 1; }; } system P;",
        "clock y; process P() { state a { y' == 0 }, b; init a; trans a -> b { }; } system P;",
    };
    const std::pair<const char *, int32_t> cases[] = {
        {"E[] P.a", JOB_MAYBE_SATISFIED},
        {"A<> P.b", JOB_MAYBE_NOT_SATISFIED},
        {"P.a --> P.b", JOB_MAYBE_NOT_SATISFIED},
    };
    for (const char *model : models) {
        for (ExtrapolationKind extrapolation : {ExtrapolationKind::AUTOMATIC, ExtrapolationKind::NONE}) {
            for (const auto &[query, status] : cases) {
                Options options;
                options.extrapolation = extrapolation;
                CheckerFixture f;
                ASSERT_TRUE(f.load(model, options));
                EXPECT_EQ(std::vector<int32_t>{status}, f.check(query))
                    << model << ' ' << query << " -n " << int(extrapolation);
            }
        }
    }
}

TEST(Liveness, aLassoNamesWhereItsLoopCloses) {
    Options options;
    options.traceKind = TraceKind::SOME;
    CheckerFixture f;
    ASSERT_TRUE(f.load(LOOP, options));
    ASSERT_EQ(std::vector<int32_t>{2}, f.check("E[] P.a"));
    // The prefix is empty (the loop closes at the initial state); the loop is the reset step.
    ASSERT_TRUE(f.jobs[0]->getTrace());
    ASSERT_TRUE(f.jobs[0]->getLoopTrace());
    EXPECT_EQ(0u, f.jobs[0]->getTrace()->length());
    EXPECT_EQ(1u, f.jobs[0]->getLoopTrace()->length());
}

TEST(Liveness, interruptedSearchesGetNoVerdict) {
    for (const char *query : {"E[] P.a or P.b", "P.a --> P.b", "E<>* P.b"}) {
        CheckerFixture f;
        ASSERT_TRUE(f.load(LOOP));
        ASSERT_TRUE(f.parse(query));
        f.jobs[0]->onStatus = [](int32_t code) {
            if (code == 1) {
                requestInterrupt();
            }
        };
        f.run();
        EXPECT_EQ(6, f.jobs[0]->getStatus()) << query;
    }
}

} // namespace
