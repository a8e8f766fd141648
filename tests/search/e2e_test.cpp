// End-to-end searches: compiled models explored through the registry's filters and an exact store.
#include "base/exceptions.h"
#include "explorer.h"
#include "models.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace searchtest;

namespace {

// The arrays are indexed by n - 2. For two processes 21 states are stored but only 18 discrete
// parts are seen, so some parts occur with more than one zone. Equal stored and handed-out counts
// mean that no state is explored without being stored.
TEST(SearchEndToEnd, MutexStoresTheKnownCounts) {
    const size_t stored[] = {21, 139, 1169};
    const size_t discrete[] = {18, 65, 220};
    for (int n = 2; n <= 4; ++n) {
        SCOPED_TRACE(n);
        Model model;
        ASSERT_TRUE(model.compile(mutex(n)));
        ExploreOptions options;
        // Mutual exclusion is checked on every state handed out: at most one process may be in a
        // location whose name contains "cs".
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

/// Whether some handed-out state had a process in a location whose name ends with suffix.
/// Whether some handed-out state had process `process` in `location` (any process when -1).
bool visited(const Exploration &result, const std::string &location, int process = -1) {
    // A discrete part lists one location per process, then "|", then the rest, as in "a |" for a
    // single process. The position of a word before the bar is thus the process index, and the
    // loop stops at the bar so that later text cannot match. Whole words are compared.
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
    // With the space optimisation four states fewer are stored, 12 instead of 16, yet all 16 are
    // still handed out and the discrete parts stay the same. The saving concerns memory, not
    // coverage.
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
    // S(1) is process 1, and S(0), which does move, is process 0. The index is needed because both
    // have a location named s1.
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
    // Five of the entries share location a and differ only in their zones, so seen has to keep
    // repeated discrete parts.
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
            // Only the presence of a deadlock is compared. The number of deadlocked states depends
            // on how the zones are split, which differs between extrapolations.
            EXPECT_EQ(local.deadlocked > 0, global.deadlocked > 0);
            // This compares pointers, not text, which is enough because the loop variable was
            // copied from the same constant. LOCAL is the model on which the local filters must
            // store strictly less.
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
        // The figures come from the tests above: 220 discrete parts and 1169 stored states are the
        // global results for four processes, and 440 is twice 220.
        options.deadlocks = false;
        const Exploration local = explore(model.system.get(), options);
        EXPECT_EQ(local.discrete().size(), 220u);
        // The zone library's plain max-bounds extrapolation leaves 567 zones; only LU gets within twice.
        EXPECT_LE(local.stored, std::string(name) == "local-extrapolation-filter" ? 1169u : 440u) << name;
    }
}

// The guard compares the difference x - y, which the local extrapolations refuse. The model itself
// compiles; the exception comes out of explore(), and its exact text is checked. ADD_FAILURE is
// reached only if the search returns normally.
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

// Order 1 takes states from a stack, while the second search uses the default order. Both run on
// the same compiled system, and only the number of stored states is compared.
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
