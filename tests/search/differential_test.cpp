// Differential searches: on closed models the symbolic chain must reach exactly the discrete parts
// that a brute-force exploration of integer clock valuations reaches.
#include "explorer.h"
#include "models.h"
#include "support/concreteexplorer.h"
#include "support/randommodels.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace searchtest;
using support::ConcreteExplorer;
using support::randomClosedModel;
using support::SCALE;

namespace {

const char *const GLOBAL = "extrapolation-filter";
const char *const LOCAL_FILTERS[] = {"local-extrapolation-filter", "lu-local-extrapolation-filter"};

/// The chain's discrete parts under each extrapolation against those of integer valuations, and those
/// in which a state deadlocks, except under lower/upper bounds (they keep only what a simulation
/// keeps, which a deadlock is not) and where the model checker refuses the deadlock predicate (models
/// with priorities or guarded broadcast receivers).
void expectSameDiscreteParts(const std::string &text, int32_t cap, const std::vector<const char *> &filters,
                             ConcreteExplorer::Fold fold = ConcreteExplorer::Fold::CAP) {
    SCOPED_TRACE(text);
    Model model;
    ASSERT_TRUE(model.compile(text));
    ConcreteExplorer reference(model.system.get(), cap, fold);
    const std::set<std::string> expected = reference.reachableDiscreteParts();
    const std::set<std::string> deadlocked = reference.deadlockedDiscreteParts();
    for (const char *name : filters) {
        SCOPED_TRACE(name);
        ExploreOptions options;
        options.extrapolation = name;
        options.deadlocks = std::string(name) != LOCAL_FILTERS[1] && !model.system->getHasPriorities() &&
                            !model.system->getBroadcastClockGuards();
        const Exploration exploration = explore(model.system.get(), options);
        const std::set<std::string> reached = exploration.discrete();
        if (options.deadlocks) {
            EXPECT_EQ(deadlocked, exploration.deadlockedParts);
        }
        for (const std::string &part : expected) {
            EXPECT_TRUE(reached.count(part) != 0) << "the chain misses " << part;
        }
        for (const std::string &part : reached) {
            EXPECT_TRUE(expected.count(part) != 0) << "the chain reaches the unreachable " << part;
        }
    }
}

// R waits in a committed location for a broadcast it can receive only at x == 0, and S sends at x >= 1:
// S's broadcast leaves R out and so may not happen while R is there (no S.s1, R.r1 with v == 2).
const char *const COMMITTED_RECEIVER =
    "clock x;\nint[0,2] v;\nbroadcast chan a;\n"
    "process S() { state s0, s1; init s0;\n"
    "  trans s0 -> s1 { guard x >= 1; sync a!; assign v = 2; }; }\n"
    "process R() { state r0, r1, r2; commit r1; init r0;\n"
    "  trans r0 -> r1 { assign v = 1; }, r1 -> r2 { guard x <= 0; sync a?; }; }\n"
    "system S, R;\n";

// S must send while x <= 1, where R's guard holds: R always receives (no S.s1 with R.r0). Lower/upper
// bounds of their own would drop x <= 1 (nothing compares x from below) and let S send without R.
const char *const ALWAYS_RECEIVED =
    "clock x;\nbroadcast chan a;\n"
    "process S() { state s0 { x <= 1 }, s1; init s0; trans s0 -> s1 { sync a!; }; }\n"
    "process R() { state r0, r1; init r0; trans r0 -> r1 { guard x <= 1; sync a?; }; }\n"
    "system S, R;\n";

// In the committed r1, S's broadcast may happen only where R receives (x >= 3); below that it blocks
// nothing, and R's internal edge, of a lower priority, takes R to r3 with S still in s0.
const char *const COMMITTED_RECEIVER_PRIORITY =
    "clock x;\nint[0,1] go;\nbroadcast chan b;\nchan priority default < b;\n"
    "process S() { state s0, s1; init s0; trans s0 -> s1 { guard go == 1; sync b!; }; }\n"
    "process R() { state r0 { x <= 5 }, r1, r2, r3; commit r1; init r0;\n"
    "  trans r0 -> r1 { assign go = 1; }, r1 -> r2 { guard x >= 3; sync b?; },\n"
    "        r1 -> r3 { assign go = 0; }; }\n"
    "system S, R;\n";

TEST(SearchDifferential, ClosedModelsReachTheDiscretePartsOfIntegerValuations) {
    struct Case {
        std::string text;
        int32_t cap; ///< above the largest constant
    };
    const Case cases[] = {
        {mutex(2, "x >= K + 1"), 4},
        {mutex(3, "x >= K + 1"), 4},
        {COMMITTED, 2},
        {CHANNELS, 1},
        {BROADCAST, 1},
        {COMMITTED_RECEIVER, 2},
        {ALWAYS_RECEIVED, 2},
        {COMMITTED_RECEIVER_PRIORITY, 6},
        {CLOCKS, 4},
        {LOCAL, 101},
    };
    for (const Case &c : cases) {
        expectSameDiscreteParts(c.text, c.cap, {GLOBAL, LOCAL_FILTERS[0], LOCAL_FILTERS[1]});
    }
}

TEST(SearchDifferential, NonStrictMutexStoresTheCountsOfTheStrictOne) {
    const size_t stored[] = {21, 139, 1169};
    for (int n = 2; n <= 4; ++n) {
        SCOPED_TRACE(n);
        Model model;
        ASSERT_TRUE(model.compile(mutex(n, "x >= K + 1")));
        ExploreOptions options;
        options.deadlocks = n < 4;
        EXPECT_EQ(explore(model.system.get(), options).stored, stored[n - 2]);
    }
}

TEST(SearchDifferential, RandomClosedModelsReachTheDiscretePartsOfIntegerValuations) {
    std::mt19937 random(soak::seed(17));
    for (int k = 0; k < soak::cases(50, 500); ++k) {
        // Every store costs its tables: the local filters take turns on a fifth of the models.
        std::vector<const char *> filters{GLOBAL};
        if (k % 5 == 0) {
            filters.push_back(LOCAL_FILTERS[k / 5 % 2]);
        }
        expectSameDiscreteParts(randomClosedModel(random), SCALE * 3 + 1, filters);
    }
}

// Guards on x0 - x1 (the explorer keeps the differences then), clocks set to constants other than 0,
// and clock bounds that depend on v; the global extrapolation splits zones where differences are
// compared. Both differences and constants other than 0 would make it over-approximate.
TEST(SearchDifferential, ModelsWithClockDifferencesReachTheDiscretePartsOfIntegerValuations) {
    const support::ModelShape shapes[] = {{.diagonals = true},
                                          {.clockValues = true, .boundsOfV = true},
                                          {.diagonals = true, .boundsOfV = true}};
    std::mt19937 random(soak::seed(29));
    for (int k = 0; k < soak::cases(30, 600); ++k) {
        const support::ModelShape &shape = shapes[k % 3];
        expectSameDiscreteParts(randomClosedModel(random, shape), SCALE * 3 + 1, {GLOBAL},
                                shape.diagonals ? ConcreteExplorer::Fold::GAPS : ConcreteExplorer::Fold::CAP);
    }
}

// Strict guards and invariants against the region graph, which integer valuations do not reach in
// full; whole-unit constants keep it small.
TEST(SearchDifferential, ModelsWithStrictBoundsReachTheDiscretePartsOfTheRegionGraph) {
    const support::ModelShape shapes[] = {
        {.strict = true, .scale = 1}, {.clockValues = true, .boundsOfV = true, .strict = true, .scale = 1}};
    std::mt19937 random(soak::seed(31));
    for (int k = 0; k < soak::cases(30, 600); ++k) {
        std::vector<const char *> filters{GLOBAL};
        if (k % 3 == 0) {
            filters.push_back(LOCAL_FILTERS[k / 3 % 2]);
        }
        expectSameDiscreteParts(randomClosedModel(random, shapes[k % 2]), 3, filters,
                                ConcreteExplorer::Fold::REGIONS);
    }
}

// Stopping a clock makes the search over-approximate, but every discrete part that a run with whole
// delays reaches, stopped clocks kept still, must be among those it reaches, and every one in which
// such a run deadlocks among those in which it finds a deadlock.
TEST(SearchDifferential, StopwatchModelsReachTheDiscretePartsOfIntegerValuations) {
    std::mt19937 random(soak::seed(23));
    int stopped = 0;
    for (int k = 0; k < soak::cases(40, 500); ++k) {
        const std::string text = randomClosedModel(random, {.stopwatches = true});
        SCOPED_TRACE(text);
        Model model;
        ASSERT_TRUE(model.compile(text));
        stopped += model.system->getHasStopwatches();
        ConcreteExplorer reference(model.system.get(), SCALE * 3 + 1);
        ExploreOptions options;
        options.deadlocks = !model.system->getHasPriorities() && !model.system->getBroadcastClockGuards();
        const Exploration exploration = explore(model.system.get(), options);
        const std::set<std::string> reached = exploration.discrete();
        for (const std::string &part : reference.reachableDiscreteParts()) {
            EXPECT_TRUE(reached.count(part) != 0) << "the chain misses " << part;
        }
        for (const std::string &part :
             options.deadlocks ? reference.deadlockedDiscreteParts() : std::set<std::string>()) {
            EXPECT_TRUE(exploration.deadlockedParts.count(part) != 0)
                << "the chain misses the deadlock in " << part;
        }
    }
    EXPECT_GT(stopped, soak::cases(40, 500) / 2);
}

} // namespace
