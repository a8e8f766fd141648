// Two model checkers on two models in one process: each keeps its own channels, transitions, state
// measure and "#tau" clock, so checks interleaved within each other's searches get the verdicts each
// gets alone.

#include "checker_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using checkertest::CheckerFixture;

// The urgent synchronisation must happen at once: P.a is never left with x > 0.
const char *const URGENT = "urgent chan u; clock x;\n"
                           "process P() { state a, b; init a; trans a -> b { sync u!; }; }\n"
                           "process Q() { state c, d; init c; trans c -> d { sync u?; }; }\n"
                           "system P, Q;";
const char *const URGENT_QUERIES = "E<> P.a && x > 0\nE<> P.b && Q.d\nA[] (P.b imply Q.d)\nE<> P.b && Q.c";

// A broadcast after y >= 3, checked for the fastest trace (a "#tau" clock and a state measure).
const char *const BROADCAST = "chan c; broadcast chan b; clock y;\n"
                              "process S() { state s0, s1, s2; init s0;\n"
                              "  trans s0 -> s1 { guard y >= 3; sync b!; }, s1 -> s2 { sync c!; }; }\n"
                              "process R() { state r0, r1, r2; init r0;\n"
                              "  trans r0 -> r1 { sync b?; }, r1 -> r2 { sync c?; }; }\n"
                              "system S, R;";
const char *const BROADCAST_QUERIES = "E<> R.r1 && y < 3\nE<> R.r2\nA[] (S.s1 imply R.r1)\nE<> S.s2 && R.r1";

struct Scenario {
    const char *model;
    const char *queries;
    Options options;
    std::vector<int32_t> verdicts; ///< exact answers
};

Scenario urgentScenario() {
    return {URGENT, URGENT_QUERIES, Options(), {3, 2, 2, 3}};
}

Scenario broadcastScenario() {
    Options fastest;
    fastest.traceKind = TraceKind::OPTIMAL;
    fastest.traceCriterion = TraceCriterion::FASTEST;
    return {BROADCAST, BROADCAST_QUERIES, fastest, {3, 2, 2, 3}};
}

/// Verdicts and the lengths of the traces found (-1 without one).
struct Outcome {
    std::vector<int32_t> verdicts;
    std::vector<int32_t> traceLengths;
};

Outcome outcomeOf(const CheckerFixture &f) {
    Outcome outcome;
    for (const auto &job : f.jobs) {
        outcome.verdicts.push_back(job->getStatus());
        outcome.traceLengths.push_back(job->getTrace() ? job->getTrace()->length() : -1);
    }
    return outcome;
}

Outcome alone(const Scenario &scenario) {
    CheckerFixture f;
    EXPECT_TRUE(f.load(scenario.model, scenario.options));
    f.check(scenario.queries);
    return outcomeOf(f);
}

TEST(TwoModelCheckers, checksNestedInEachOthersSearchesKeepTheirVerdicts) {
    const Scenario scenarios[] = {urgentScenario(), broadcastScenario()};
    const Outcome single[] = {alone(scenarios[0]), alone(scenarios[1])};
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(scenarios[k].verdicts, single[k].verdicts) << scenarios[k].model;
    }
    for (int outer : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "outer model " << outer);
        const int inner = 1 - outer;
        // Both exist before either checks, so each set-up follows the other's.
        CheckerFixture f[2];
        ASSERT_TRUE(f[outer].load(scenarios[outer].model, scenarios[outer].options));
        ASSERT_TRUE(f[inner].load(scenarios[inner].model, scenarios[inner].options));
        ASSERT_TRUE(f[outer].parse(scenarios[outer].queries));
        // Every outer property runs a whole check of the inner model in the middle of its search.
        std::vector<Outcome> nested;
        for (const auto &job : f[outer].jobs) {
            job->onProgress = [&, job = job.get()] {
                if (job->progressCount == 2) {
                    f[inner].check(scenarios[inner].queries);
                    nested.push_back(outcomeOf(f[inner]));
                }
            };
        }
        f[outer].run();
        const Outcome result = outcomeOf(f[outer]);
        EXPECT_EQ(single[outer].verdicts, result.verdicts);
        EXPECT_EQ(single[outer].traceLengths, result.traceLengths);
        ASSERT_FALSE(nested.empty());
        for (const Outcome &o : nested) {
            EXPECT_EQ(single[inner].verdicts, o.verdicts);
            EXPECT_EQ(single[inner].traceLengths, o.traceLengths);
        }
    }
}

} // namespace
