// End-to-end searches: compiled models explored through the registry's filters and an exact store.
#include "base/exceptions.h"
#include "explorer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace searchtest;

namespace {

std::string mutex(int n, const char *wait = "x > K") {
    return "const int N = " + std::to_string(n) +
           ", K = 2;\n"
           "typedef int[1,N] id_t;\n"
           "int[0,N] id = 0;\n"
           "process P(const id_t pid) {\n"
           "  clock x;\n"
           "  state idle, req { x <= K }, wait, cs;\n"
           "  init idle;\n"
           "  trans idle -> req { guard id == 0; assign x = 0; },\n"
           "        req -> wait { guard x <= K; assign x = 0, id = pid; },\n"
           "        wait -> req { guard id == 0; assign x = 0; },\n"
           "        wait -> cs { guard " +
           std::string(wait) +
           " && id == pid; },\n"
           "        cs -> idle { assign id = 0; };\n"
           "}\n"
           "system P;\n";
}

TEST(SearchEndToEnd, MutexStoresTheKnownCounts) {
    const size_t stored[] = {21, 139, 1169};
    const size_t discrete[] = {18, 65, 220};
    for (int n = 2; n <= 4; ++n) {
        SCOPED_TRACE(n);
        Model model;
        ASSERT_TRUE(model.compile(mutex(n)));
        ExploreOptions options;
        options.visit = [](SymbolicState *state) {
            int inCs = 0;
            for (size_t p = 0; p < state->getProcessCount(); ++p) {
                inCs += state->getLocation(unsigned(p))->getName().find("cs") != std::string::npos ? 1 : 0;
            }
            EXPECT_LE(inCs, 1);
        };
        const Exploration result = explore(model.system.get(), options);
        EXPECT_EQ(result.stored, stored[n - 2]);
        EXPECT_EQ(result.handedOut, stored[n - 2]);
        EXPECT_EQ(result.discrete().size(), discrete[n - 2]);
        EXPECT_EQ(result.deadlocked, 0u);
    }
}

const char *const COMMITTED = R"(
int n = 0;
urgent chan u;
process Com() { state a0, a1, a2; commit a1; init a0;
  trans a0 -> a1 { assign n = 1; }, a1 -> a2 { assign n = 2; }; }
process Obs() { state b0, b1, b2; init b0;
  trans b0 -> b1 { guard n == 1; }, b0 -> b2 { guard n == 2; }; }
process Urg() { clock x; state c0, c1, c2; urgent c0; init c0;
  trans c0 -> c1 { guard x >= 1; }, c0 -> c2 { guard x <= 0; }; }
process Snd() { clock y; state d0, d1, d2; init d0;
  trans d0 -> d1 { sync u!; }, d0 -> d2 { guard y >= 1; }; }
process Rcv() { state e0, e1; init e0; trans e0 -> e1 { sync u?; }; }
system Com, Obs, Urg, Snd, Rcv;
)";

const char *const CHANNELS = R"(
chan c[3];
int got = 0;
process S(const int[0,2] i) { state s0, s1; init s0; trans s0 -> s1 { sync c[i]!; }; }
process R() { state r0, r1; init r0;
  trans r0 -> r1 { select j : int[0,2]; guard j != 1; sync c[j]?; assign got = j + 1; },
        r1 -> r0 { assign got = 0; }; }
system S, R;
)";

const char *const BROADCAST = R"(
broadcast chan b;
int ok = 0;
process S1() { state s0, s1; init s0; trans s0 -> s1 { sync b!; }; }
process S2() { state s0, s1; init s0; trans s0 -> s1 { sync b!; }; }
process R1() { state r0, r1, r2; init r0; trans r0 -> r1 { sync b?; }, r0 -> r2 { sync b?; }; }
process R2() { state q0, q1; init q0; trans q0 -> q1 { guard ok == 1; sync b?; }; }
process R3() { state r0, r1, r2; init r0; trans r0 -> r1 { sync b?; }, r0 -> r2 { sync b?; }; }
system S1, S2, R1, R2, R3;
)";

const char *const CLOCKS = R"(
clock x, y;
process P() { state a { x <= 1 }, b; init a;
  trans a -> a { guard x == 1; assign x = 0; }, a -> b { guard y >= 3; }; }
system P;
)";

// Local bounds: in B only x >= 2 matters (the reset stops C's x >= 100), globally x counts to 100.
const char *const LOCAL = R"(
int n = 0;
clock x, y;
process P() { state B, C { x <= 0 }, D; init B;
  trans B -> C { guard x >= 2; assign x = 0; }, C -> D { guard n == 1 && x >= 100; }; }
process Q() { state q { y <= 1 }; init q; trans q -> q { guard y == 1; assign y = 0; }; }
system P, Q;
)";

/// Whether some handed-out state had a process in a location whose name ends with suffix.
/// Whether some handed-out state had process `process` in `location` (any process when -1).
bool visited(const Exploration &result, const std::string &location, int process = -1) {
    for (const std::string &text : result.discrete()) {
        std::istringstream words(text);
        std::string word;
        for (int p = 0; words >> word && word != "|"; ++p) {
            if (word == location && (process < 0 || p == process)) {
                return true;
            }
        }
    }
    return false;
}

TEST(SearchEndToEnd, CommittedUrgentAndUrgentChannels) {
    Model model;
    ASSERT_TRUE(model.compile(COMMITTED));
    const Exploration all = explore(model.system.get());
    EXPECT_EQ(all.stored, 16u);
    EXPECT_EQ(all.handedOut, 16u);
    EXPECT_EQ(all.deadlocked, 1u);
    for (const char *never : {"b1", "c1", "d2"}) {
        EXPECT_FALSE(visited(all, never)) << never;
    }
    ExploreOptions optimised;
    optimised.spaceOptimisation = 1;
    const Exploration fewer = explore(model.system.get(), optimised);
    EXPECT_EQ(fewer.stored, 12u);
    EXPECT_EQ(fewer.handedOut, 16u);
    EXPECT_EQ(fewer.discrete(), all.discrete());
}

TEST(SearchEndToEnd, ChannelArraysWithSelect) {
    Model model;
    ASSERT_TRUE(model.compile(CHANNELS));
    const Exploration result = explore(model.system.get());
    EXPECT_EQ(result.stored, 8u);
    EXPECT_EQ(result.deadlocked, 1u);
    EXPECT_FALSE(visited(result, "s1", 1)) << "S(1) never moves";
    EXPECT_TRUE(visited(result, "s1", 0));
}

TEST(SearchEndToEnd, BroadcastCombinations) {
    Model model;
    ASSERT_TRUE(model.compile(BROADCAST));
    const Exploration result = explore(model.system.get());
    EXPECT_EQ(result.stored, 13u);
    EXPECT_EQ(result.deadlocked, 4u);
}

TEST(SearchEndToEnd, ClocksEndOnlyThroughExtrapolation) {
    Model model;
    ASSERT_TRUE(model.compile(CLOCKS));
    const Exploration result = explore(model.system.get());
    EXPECT_EQ(result.stored, 6u);
    EXPECT_EQ(result.seen.count("a |"), 5u);
    EXPECT_EQ(result.deadlocked, 1u);
}

TEST(SearchEndToEnd, LocalExtrapolationsAgreeAndStoreNoMore) {
    for (const char *text : {COMMITTED, CHANNELS, BROADCAST, CLOCKS, LOCAL}) {
        Model model;
        ASSERT_TRUE(model.compile(text));
        const Exploration global = explore(model.system.get());
        for (const char *name : {"local-extrapolation-filter", "lu-local-extrapolation-filter"}) {
            SCOPED_TRACE(std::string(name) + text);
            ExploreOptions options;
            options.extrapolation = name;
            const Exploration local = explore(model.system.get(), options);
            EXPECT_EQ(local.discrete(), global.discrete());
            EXPECT_EQ(local.deadlocked > 0, global.deadlocked > 0);
            if (text == LOCAL) {
                EXPECT_LT(local.stored, global.stored);
            } else {
                EXPECT_LE(local.stored, global.stored);
            }
        }
    }
    Model model;
    ASSERT_TRUE(model.compile(mutex(4)));
    for (const char *name : {"local-extrapolation-filter", "lu-local-extrapolation-filter"}) {
        ExploreOptions options;
        options.extrapolation = name;
        options.deadlocks = false;
        const Exploration local = explore(model.system.get(), options);
        EXPECT_EQ(local.discrete().size(), 220u);
        // The zone library's plain max-bounds extrapolation leaves 567 zones; only LU gets within twice.
        EXPECT_LE(local.stored, std::string(name) == "local-extrapolation-filter" ? 1169u : 440u) << name;
    }
}

TEST(SearchEndToEnd, ADiagonalGuardStopsTheLocalChoices) {
    Model model;
    ASSERT_TRUE(model.compile("clock x, y;\n"
                              "process P() { state a, b; init a; trans a -> b { guard x - y < 2; }; }\n"
                              "system P;\n"));
    for (const char *name : {"local-extrapolation-filter", "lu-local-extrapolation-filter"}) {
        ExploreOptions options;
        options.extrapolation = name;
        try {
            explore(model.system.get(), options);
            ADD_FAILURE() << name << ": no exception";
        } catch (const RuntimeException &e) {
            EXPECT_STREQ(e.what(), "$Local_extrapolation_is_used_with_diagonal_constraints");
        }
    }
}

TEST(SearchEndToEnd, AStackStoresTheSameTotals) {
    for (const char *text : {COMMITTED, CHANNELS, BROADCAST, CLOCKS}) {
        Model model;
        ASSERT_TRUE(model.compile(text));
        ExploreOptions stack;
        stack.order = 1;
        EXPECT_EQ(explore(model.system.get(), stack).stored, explore(model.system.get()).stored);
    }
}

} // namespace
