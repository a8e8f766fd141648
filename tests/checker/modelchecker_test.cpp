// Properties decided through the model checker: statuses, result texts, aborts and interrupts.

#include "base/exceptions.h"
#include "checker_support.h"

#include <gtest/gtest.h>

namespace {

using checkertest::CheckerFixture;

// The invariant of a makes P leave by x = 5 and the guard opens its only edge at x = 2, so b is
// entered with x between 2 and 5. Nothing leaves b or bounds time there, and i keeps the value 2.
// The verdicts, bounds and trace lengths expected below rest on these numbers.
const char *const SIMPLE = "clock x; int i = 2;\n"
                           "process P() { state a { x <= 5 }, b; init a; trans a -> b { guard x >= 2; }; }\n"
                           "system P;";

// Status 2 stands for a property that holds and 3 for one that does not. Each query gets a freshly
// loaded model, so no case can profit from states stored by an earlier one.
TEST(ModelChecker, decidesTheSimpleModel) {
    const struct {
        const char *query;
        int32_t status;
        const char *feedback;
    } cases[] = {
        {"E<> P.b", 2, ""},
        {"A[] P.a", 3, ""},
        {"E<> P.a and x > 5", 3, ""},
        {"E<> deadlock", 2, ""},
        {"A[] not deadlock", 3, ""},
        {"A[] x <= 5 or P.b", 2, ""},
        {"sup{P.a}: x", 2, "sup{P.a}:\nx <= 5\n"},
        {"inf{P.b}: x", 2, "inf{P.b}:\nx >= 2\n"},
        {"sup{false}: i", 2, "sup{0}:\ni ???\n"},
        {"sup{P.a}: i, x", 2, "sup{P.a}:\ni <= 2\nx <= 5\n"},
        {"sup: x", 2, "sup{1}:\nx < inf\n"},
        {"E[] P.a", 3, ""},
        {"P.a --> P.b", 2, ""},
        // b is reached by time 5 in every run.
        {"Pr[<= 10](<> P.b)", 2, "(738 runs) Pr(<> ...) in [0.95,1]\nwith confidence 0.95.\n"},
    };
    for (const auto &c : cases) {
        CheckerFixture f;
        ASSERT_TRUE(f.load(SIMPLE));
        EXPECT_EQ(std::vector<int32_t>{c.status}, f.check(c.query)) << c.query;
        EXPECT_EQ(c.feedback, f.jobs[0]->feedback()) << c.query;
        // A job reports 1, running, before its verdict, so the first recorded status is 1 whatever
        // the answer.
        EXPECT_EQ(1, f.jobs[0]->statuses.front()) << c.query;
        // No trace was asked for in the options, so even a reached goal such as E<> P.b leaves
        // none.
        EXPECT_FALSE(f.jobs[0]->getTrace()) << c.query;
    }
}

// In the first model a has no invariant: P may wait there until x passes 2, after which the guard
// is shut for good. That deadlock exists at 2 < x < 3 too, and b has no way out at all. In the
// second model invariant and guard end together at x = 2, so the edge is open as long as P may
// stay, and b can return at any time because the reset of x satisfies the invariant of a.
TEST(ModelChecker, deadlockPredicate) {
    const struct {
        const char *model;
        const char *queries;
        // One status per line of queries, in the same order.
        std::vector<int32_t> statuses;
    } cases[] = {
        {"clock x; process P() { state a, b; init a; trans a -> b { guard x <= 2; }; } system P;",
         "E<> deadlock && P.a\nE<> deadlock && P.a && x < 3\nA[] P.a imply not deadlock\nE<> deadlock && P.b",
         {2, 2, 3, 2}},
        {"clock x; process P() { state a { x <= 2 }, b; init a; trans a -> b { guard x <= 2; }, b -> a { "
         "assign x = 0; }; } system P;",
         "E<> deadlock\nA[] not deadlock",
         {3, 2}},
    };
    for (const auto &c : cases) {
        CheckerFixture f;
        ASSERT_TRUE(f.load(c.model));
        EXPECT_EQ(c.statuses, f.check(c.queries)) << c.model;
    }
}

TEST(ModelChecker, evaluationErrorAbortsOnlyItsProperty) {
    CheckerFixture f;
    ASSERT_TRUE(f.load(SIMPLE));
    // i is 2, so the divisor is 0 in the initial state already. The first property ends with 6,
    // aborted, and the second must still be decided.
    EXPECT_EQ((std::vector<int32_t>{6, 2}), f.check("E<> 10 / (i - 2) > 0\nE<> P.b"));
    // Has to be an ASSERT, since the next line indexes the first error.
    ASSERT_EQ(1u, f.parsed->getErrors().size());
    EXPECT_NE(std::string::npos, f.parsed->getErrors()[0].message.find("Division by zero"))
        << "[" << f.parsed->getErrors()[0].message << "]";
}

// A bounded integer takes every value of its range, through any way of writing it, and a value past
// either end is an error of the model that aborts the property, never a value wrapped into the range.
TEST(ModelChecker, assignmentsAtTheLimitsOfARange) {
    const struct {
        const char *update;
        // Follows from the starting values in the model text: v is 1, so v++ gives 2 and fits, v
        // += 2 gives 3 and -v gives -1. Array elements and struct fields start at 0, so adding 2
        // just fits. The check applies to every single store: (v = 3) - 1 would end at 2, but the
        // inner assignment has already left the range, and one() fails on its own return type
        // although 2 would fit v.
        bool inRange;
    } cases[] = {
        {"v++", true},
        {"v += 2", false},
        {"v = -v", false},
        {"v = i", false}, // one binding of i is 3
        {"v = i - 1", true},
        {"arr[v] = 3", false},
        {"arr[2] += 2", true},
        {"s[1].val += 3", false},
        {"m = 3", false},
        {"z++", false},
        {"zz--", false},
        {"zz = zz + 65534", true},
        {"v = one()", false},
        {"local()", false},
        {"byValue(2)", false},
        {"byReference(v)", false},
        {"byReference(arr[1])", true},
        {"byReference(s[0].val)", true},
        {"v = (v = 3) - 1", false},
    };
    for (const auto &c : cases) {
        // z and zz start at the ends of the plain int range: z++ would give 32768 and zz-- would
        // give -32768, both refused, while -32767 + 65534 = 32767 is the largest value that fits.
        // The select tries each update with i = 2 and i = 3, and one failing binding is enough to
        // abort.
        const std::string model = std::string("int[0,2] v = 1;\n"
                                              "int[0,2] arr[3];\n"
                                              "typedef struct { int[0,2] val; } T;\n"
                                              "T s[2];\n"
                                              "meta int[0,2] m;\n"
                                              "int z = 32767;\n"
                                              "int zz = -32767;\n"
                                              "int[0,1] one() { return 2; }\n"
                                              "void local() { int[0,2] t = 2; t++; }\n"
                                              "void byValue(int[0,1] p) { v = p; }\n"
                                              "void byReference(int[0,2] &r) { r += 2; }\n"
                                              "process P() { state a, b; init a;\n"
                                              "  trans a -> b { select i : int[2,3]; assign ") +
                                  c.update + "; }; }\nsystem P;\n";
        CheckerFixture f;
        ASSERT_TRUE(f.load(model)) << c.update;
        EXPECT_EQ(std::vector<int32_t>{c.inRange ? 2 : 6}, f.check("E<> P.b")) << c.update;
        EXPECT_EQ(c.inRange ? 0u : 1u, f.parsed->getErrors().size()) << c.update;
        // EXPECT does not stop the test, so the emptiness check keeps a missing error from being
        // indexed.
        if (!c.inRange && !f.parsed->getErrors().empty()) {
            EXPECT_NE(std::string::npos, f.parsed->getErrors()[0].message.find("out of range")) << c.update;
        }
    }
}

// The interrupt is already pending when the run starts. The first property ends with 6, the second
// is never started and keeps 0, and no partial result is left as feedback, which matters most for
// the sup query.
TEST(ModelChecker, interruptedPropertiesGetNoVerdict) {
    for (const char *query : {"E<> P.b", "A[] P.a or P.b", "sup{P.a}: x"}) {
        CheckerFixture f;
        ASSERT_TRUE(f.load(SIMPLE));
        requestInterrupt();
        EXPECT_EQ((std::vector<int32_t>{6, 0}), f.check(std::string(query) + "\nE<> P.b")) << query;
        EXPECT_EQ("", f.jobs[0]->feedback()) << query;
    }
}

TEST(ModelChecker, aStopRequestEndsTheLoopAfterTheRunningProperty) {
    for (bool reuse : {false, true}) {
        Options options;
        options.reuse = reuse;
        CheckerFixture f;
        ASSERT_TRUE(f.load(SIMPLE, options));
        // Parsing and running are separate calls here so that the callback can be installed on a
        // job before the run begins.
        ASSERT_TRUE(f.parse("E<> P.b\nA[] P.a\nE<> P.b\nE<> P.b\nE<> P.b"));
        // The stop is requested when the third property reports that it is running. Unlike an
        // interrupt, it lets that property finish with its verdict 2, and only the last two stay
        // at 0.
        f.jobs[2]->onStatus = [&](int32_t code) {
            if (code == 1) {
                f.checker->requestStop();
            }
        };
        f.run();
        std::vector<int32_t> statuses;
        for (const auto &job : f.jobs) {
            statuses.push_back(job->getStatus());
        }
        EXPECT_EQ((std::vector<int32_t>{2, 3, 2, 0, 0}), statuses);
    }
}

TEST(ModelChecker, traceOfAReachedGoal) {
    Options options;
    options.traceKind = TraceKind::SOME;
    CheckerFixture f;
    ASSERT_TRUE(f.load(SIMPLE, options));
    // A satisfied E<> yields a witness and a violated A[] a counterexample. Both are the single
    // step from a to b, hence length 1.
    EXPECT_EQ((std::vector<int32_t>{2, 3}), f.check("E<> P.b\nA[] P.a"));
    for (const auto &job : f.jobs) {
        ASSERT_TRUE(job->getTrace());
        EXPECT_EQ(1, job->getTrace()->length());
    }
}

TEST(ModelChecker, reuseSharesTheCompiledModelBetweenReachabilityProperties) {
    for (bool reuse : {false, true}) {
        Options options;
        options.reuse = reuse;
        CheckerFixture f;
        ASSERT_TRUE(f.load(SIMPLE, options));
        // The first two are reachability properties and may share a compiled model. A<> is a
        // liveness property and gets its own even with reuse on.
        ASSERT_TRUE(f.parse("E<> P.b\nA[] P.a\nA<> P.b"));
        // Each job's compiled model is held, so that a model compiled later cannot take the address of
        // one freed before.
        std::vector<base::Pointer<System>> compiled(f.jobs.size());
        for (size_t k = 0; k < f.jobs.size(); ++k) {
            // k is captured by value because the callbacks run after this loop has ended. Each
            // status overwrites the entry, so the model of the job's last status remains.
            f.jobs[k]->onStatus = [&compiled, &f, k](int32_t) { compiled[k] = f.checker->getSystem(); };
        }
        f.run();
        for (size_t k = 0; k < f.jobs.size(); ++k) {
            EXPECT_EQ((std::vector<int32_t>{2, 3, 2})[k], f.jobs[k]->getStatus());
        }
        EXPECT_EQ(reuse, compiled[0] == compiled[1]);
        EXPECT_NE(compiled[1], compiled[2]);
    }
}

// A committed successor is not stored, so a later property regenerates it from its stored
// predecessor. Here it is reached by a broadcast whose receiver has a clock guard (x <= 3), which the
// successor stage holds back until the end of the expansion and then splits: B joins or stays in b0.
TEST(ModelChecker, reuseRegeneratesCommittedSuccessorsOfGuardedBroadcasts) {
    // A leaves a0 with 2 <= x <= 4. Up to x = 3 the receiver is enabled and has to join, giving a1
    // with b1; beyond 3 B stays in b0. No time passes in the committed a1, so x still shows which
    // case applied. Only b1 can answer the two c! steps, so a3 is reached through the joining case
    // alone.
    const char *const model = "clock x; broadcast chan b; chan c;\n"
                              "process A() { state a0 { x <= 4 }, a1, a2, a3; commit a1; init a0;\n"
                              "  trans a0 -> a1 { guard x >= 2; sync b!; }, a1 -> a2 { sync c!; },\n"
                              "        a2 -> a3 { sync c!; }; }\n"
                              "process B() { state b0, b1, b2; init b0;\n"
                              "  trans b0 -> b1 { guard x <= 3; sync b?; }, b1 -> b2 { sync c?; },\n"
                              "        b2 -> b0 { sync c?; }; }\n"
                              "system A, B;\n";
    // The first query explores far enough to store states, and the other four ask about the
    // committed a1. The third and fifth pair each half of the split with the wrong range of x and
    // must fail.
    const char *const queries = "E<> A.a3\nE<> A.a1 && B.b1\nE<> A.a1 && B.b1 && x > 3\n"
                                "E<> A.a1 && B.b0\nE<> A.a1 && B.b0 && x <= 3\n";
    for (const bool reuse : {false, true}) {
        for (const TraceKind trace : {TraceKind::NONE, TraceKind::SOME}) {
            Options options;
            options.reuse = reuse;
            options.traceKind = trace;
            CheckerFixture f;
            ASSERT_TRUE(f.load(model, options));
            EXPECT_EQ((std::vector<int32_t>{2, 2, 3, 2, 3}), f.check(queries))
                << "reuse " << reuse << ", trace " << static_cast<int>(trace);
        }
    }
}

// With the most space optimisation only the A states are kept: exactly the table's first threshold
// of 8192 entries. The second property expands the stored initial state into its eight B successors
// while it enumerates the stored states; that insert doubled the table, the enumeration missed a few
// stored states (i == 24 && j == 64 among them), and their goal was not found.
TEST(ModelChecker, reuseTestsEveryStoredStateWhileTheTableGrows) {
    // Resetting s on the way back to A keeps the A states apart by i and j only: 64 * 128 = 8192.
    // No edge enters C, so the first query has to explore the whole state space before it answers
    // 3.
    const char *const model =
        "int[0,63] i; int[0,127] j; int[0,7] s;\n"
        "process P() { state A, B, C; init A;\n"
        "  trans A -> B { select t : int[0,7]; guard i == 0 && j == 0; assign s = t; },\n"
        "        B -> A { assign s = 0, i = 1; },\n"
        "        A -> A { guard i < 63; assign i = i + 1; },\n"
        "        A -> A { guard j < 127; assign j = j + 1; }; }\n"
        "system P;\n";
    for (const bool reuse : {false, true}) {
        Options options;
        options.reuse = reuse;
        options.spaceOptimisation = 2;
        CheckerFixture f;
        ASSERT_TRUE(f.load(model, options));
        EXPECT_EQ((std::vector<int32_t>{3, 2}), f.check("E<> P.C\nE<> i == 24 && j == 64"))
            << "reuse " << reuse;
    }
}

TEST(ModelChecker, optimalTraces) {
    // x is never reset and so equals the elapsed time. The direct edge takes one step but not
    // before time 5, while the way through m takes two steps and arrives at time 2. Fastest and
    // shortest therefore pick different traces.
    const char *model =
        "clock x; process P() { state a, m, goal; init a;\n"
        "trans a -> goal { guard x >= 5; }, a -> m { guard x >= 1; }, m -> goal { guard x >= 2; }; }\n"
        "system P;";
    const struct {
        TraceKind kind;
        TraceCriterion criterion;
        int32_t length;
    } cases[] = {{TraceKind::SOME, TraceCriterion::NONE, 1},
                 {TraceKind::OPTIMAL, TraceCriterion::FASTEST, 2},
                 {TraceKind::OPTIMAL, TraceCriterion::SHORTEST, 1}};
    for (const auto &c : cases) {
        Options options;
        options.traceKind = c.kind;
        options.traceCriterion = c.criterion;
        CheckerFixture f;
        ASSERT_TRUE(f.load(model, options));
        // Both edges into goal require x >= 2, so the second query fails, and an E<> that fails
        // has no trace to show.
        EXPECT_EQ((std::vector<int32_t>{2, 3}), f.check("E<> P.goal\nE<> P.goal && x < 2")) << c.length;
        ASSERT_TRUE(f.jobs[0]->getTrace());
        EXPECT_EQ(c.length, f.jobs[0]->getTrace()->length()) << static_cast<int32_t>(c.criterion);
        EXPECT_FALSE(f.jobs[1]->getTrace());
    }
}

// Both search orders need an optimality criterion and the options set none. The refusal comes from
// load, before any query is given.
TEST(ModelChecker, setUpRefusals) {
    const struct {
        const char *model;
        Representation representation;
        SearchOrder searchOrder;
        const char *message;
    } cases[] = {
        {SIMPLE, Representation::MINIMAL_CONSTRAINT_SYSTEMS, SearchOrder::OPTIMAL_FIRST,
         "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion"},
        {SIMPLE, Representation::BIT_STATE_HASHING, SearchOrder::RANDOM_OPTIMAL_DEPTH_FIRST,
         "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion"},
    };
    for (const auto &c : cases) {
        Options options;
        options.representation = c.representation;
        options.searchOrder = c.searchOrder;
        CheckerFixture f;
        try {
            f.load(c.model, options);
            // Reached only if load returns without throwing.
            ADD_FAILURE() << c.message;
        } catch (const SystemException &e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
}

} // namespace
