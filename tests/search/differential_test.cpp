// Differential searches: on closed models the symbolic chain must reach exactly the discrete parts
// that a brute-force exploration of integer clock valuations reaches.
#include "concrete_oracle.h"
#include "explorer.h"
#include "models.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace searchtest;

namespace {

const char *const GLOBAL = "extrapolation-filter";
const char *const LOCAL_FILTERS[] = {"local-extrapolation-filter", "lu-local-extrapolation-filter"};

/// The chain's discrete parts under each extrapolation against those of integer valuations.
void expectSameDiscreteParts(const std::string &text, int32_t cap, const std::vector<const char *> &filters) {
    SCOPED_TRACE(text);
    Model model;
    ASSERT_TRUE(model.compile(text));
    ConcreteExplorer reference(model.system.get(), cap);
    const std::set<std::string> expected = reference.reachableDiscreteParts();
    for (const char *name : filters) {
        SCOPED_TRACE(name);
        ExploreOptions options;
        options.extrapolation = name;
        options.deadlocks = false;
        const std::set<std::string> reached = explore(model.system.get(), options).discrete();
        for (const std::string &part : expected) {
            EXPECT_TRUE(reached.count(part) != 0) << "the chain misses " << part;
        }
        for (const std::string &part : reached) {
            EXPECT_TRUE(expected.count(part) != 0) << "the chain reaches the unreachable " << part;
        }
    }
}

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

/// A closed model: two processes of at most three locations, one or two global clocks, constants up
/// to 3, non-strict guards and invariants, resets to 0, an int[0,2] and a binary channel; now and
/// then an urgent or committed location.
std::string randomModel(std::mt19937 &random) {
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    const int clocks = 1 + pick(2);
    auto clock = [&](int k) { return "x" + std::to_string(k); };
    std::ostringstream os;
    os << "clock x0" << (clocks == 2 ? ", x1" : "") << ";\nint[0,2] v = 0;\nchan a;\n";
    for (int p = 0; p < 2; ++p) {
        const int locations = 2 + pick(2);
        os << "process P" << p << "() {\n  state ";
        for (int l = 0; l < locations; ++l) {
            os << (l ? ", " : "") << 'l' << l;
            if (pick(3) == 0) {
                os << " { " << clock(pick(clocks)) << " <= " << 1 + pick(3) << " }";
            }
        }
        os << ";\n";
        if (pick(4) == 0) {
            os << "  " << (pick(2) ? "urgent" : "commit") << " l" << 1 + pick(locations - 1) << ";\n";
        }
        os << "  init l0;\n  trans ";
        // Every location is left, so that most of the model is reachable.
        const int edges = locations + pick(3);
        for (int e = 0; e < edges; ++e) {
            const int source = e < locations ? e : pick(locations);
            os << (e ? ",\n        " : "") << 'l' << source << " -> l"
               << (source + 1 + pick(locations - 1)) % locations << " { ";
            std::string guard;
            if (pick(2) == 0) {
                static const char *const OPS[] = {" >= ", " <= ", " == "};
                guard = clock(pick(clocks)) + OPS[pick(3)] + std::to_string(pick(4));
            }
            if (pick(4) == 0) {
                guard += (guard.empty() ? "v == " : " && v == ") + std::to_string(pick(3));
            }
            if (!guard.empty()) {
                os << "guard " << guard << "; ";
            }
            const int sync = pick(5);
            if (sync < 2) {
                os << "sync a" << (sync == 0 ? '!' : '?') << "; ";
            }
            std::string update;
            if (pick(2) == 0) {
                update = clock(pick(clocks)) + " = 0";
            }
            if (pick(3) == 0) {
                update += (update.empty() ? "v = " : ", v = ") + std::to_string(pick(3));
            }
            if (!update.empty()) {
                os << "assign " << update << "; ";
            }
            os << '}';
        }
        os << ";\n}\n";
    }
    os << "system P0, P1;\n";
    return os.str();
}

TEST(SearchDifferential, RandomClosedModelsReachTheDiscretePartsOfIntegerValuations) {
    std::mt19937 random(soak::seed(17));
    for (int k = 0; k < soak::cases(50, 500); ++k) {
        // Every store costs its tables: the local filters take turns on a fifth of the models.
        std::vector<const char *> filters{GLOBAL};
        if (k % 5 == 0) {
            filters.push_back(LOCAL_FILTERS[k / 5 % 2]);
        }
        expectSameDiscreteParts(randomModel(random), 4, filters);
    }
}

} // namespace
