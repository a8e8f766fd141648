// End-to-end searches through the CSP, priority, broadcast and symmetry stages.
#include "chain_explorer.h"
#include "model/variable.h"

#include <gtest/gtest.h>

#include <string>

using namespace searchtest;

namespace {

// Compiles model texts and explores their whole zone graph with one stage of the filter chain
// exchanged, then judges the stage by the number of stored states or by what a visit callback saw.
// ChainOptions names the exchanged stage or carries the scalar sets, and exploreChain runs the
// search. Where a zone matters, the model resets a clock z on the interesting edge, so that x - z
// afterwards preserves the value x had when the edge was taken. The helpers read locations, clock
// numbers and such differences from the visited states.
bool inLocations(SymbolicState *state, std::initializer_list<const char *> names) {
    size_t p = 0;
    for (const char *name : names) {
        // Names are compared by position, a null entry accepts any location, and processes beyond
        // the list are not checked. The match is on substrings, so location names within a model
        // must not contain one another.
        if (name != nullptr && state->getLocation(unsigned(p))->getName().find(name) == std::string::npos) {
            return false;
        }
        ++p;
    }
    return true;
}

/// The number of the clock named name, or ending in "." and name (process-local clocks).
uint32_t clockOf(System *system, const std::string &name) {
    for (const base::Pointer<Variable> &v : system->getVariables()) {
        const auto *clock = dynamic_cast<const ClockVariable *>(v.get());
        const std::string full = v->getName();
        // The size check keeps the offset from wrapping below zero. For "R.x" and "x" the offset
        // is 3 - 1 - 1 = 1, where ".x" matches. The first match wins, so a local name used in two
        // processes would find just one of them.
        if (clock != nullptr && (full == name || (full.size() > name.size() &&
                                                  full.compare(full.size() - name.size() - 1,
                                                               std::string::npos, "." + name) == 0))) {
            return uint32_t(clock->getClockNumber());
        }
    }
    // This does not end the test; the caller goes on with 0, the reference clock.
    ADD_FAILURE() << "no clock " << name;
    return 0;
}

/// The largest raw bound of x - y over the state's zones.
raw_t supDifference(SymbolicState *state, uint32_t x, uint32_t y) {
    // A start value well below the bounds compared here, 3 and 5; it is also the result for an
    // empty federation.
    raw_t most = RAW_LT_ZERO - 1000;
    for (const dbm::fdbm_t *node = state->getZone().head(); node != nullptr; node = node->next) {
        // Raw bounds sort like the bounds they encode, with < c just below <= c, so the maximum
        // over the zones is the supremum of their union.
        most = std::max(most, node->zone(x, y));
    }
    return most;
}

// secondEnabled sets off to 0, which makes P2's guard true. loner adds P4, the one process that
// declares d.
std::string cspModel(bool secondEnabled, bool loner) {
    return std::string("chan c, d; int off = ") + (secondEnabled ? "0" : "1") + R"(;
process P1() { state a0, a1, a2; init a0; trans a0 -> a1 { sync c; }, a0 -> a2 { sync c; }; }
process P2() { state b0, b1; init b0; trans b0 -> b1 { guard off == 0; sync c; }; }
process P3() { state c0, c1, c2, c3; init c0;
  trans c0 -> c1 { sync c; }, c0 -> c2 { sync c; }, c0 -> c3 { sync c; }; }
process P4() { state d0, d1; init d0; trans d0 -> d1 { sync d; }; }
system P1, P2, P3)" +
           (loner ? ", P4;" : ";") + "\nIO P1 { c }\nIO P2 { c }\nIO P3 { c }\n" +
           (loner ? "IO P4 { d }\n" : "");
}

TEST(FiltersEndToEnd, CspSynchronisesEveryDeclaringProcess) {
    ChainOptions chain;
    chain.transition = "csp-transition-filter";
    struct Case {
        bool enabled, loner;
        size_t stored;
    } cases[] = {{true, false, 7}, {false, false, 1}, {true, true, 14}};
    // All three processes that declare c must move together: 2 targets in P1, 1 in P2 and 3 in P3
    // give 6 states, plus the initial one makes 7. With P2's guard false nobody moves and 1 state
    // remains. P4 steps on its own, which doubles 7 to 14.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.enabled) + std::to_string(c.loner));
        Model model;
        ASSERT_TRUE(model.compile(cspModel(c.enabled, c.loner)));
        ASSERT_EQ(model.system->getSyncStyle(), 2);
        EXPECT_EQ(exploreChain(model.system.get(), chain).stored, c.stored);
    }
}

// R must take part once x > 3, so S can move alone only while x <= 3. As z is 0 at that moment, x
// - z <= 3 holds from then on.
const char *const BROADCAST_GUARD = R"(
broadcast chan b;
process S() { clock z; state s0, s1; init s0; trans s0 -> s1 { sync b!; assign z = 0; }; }
process R() { clock x; state r0, r1; init r0; trans r0 -> r1 { guard x > 3; sync b?; }; }
system S, R;
)";

// The guards x < 3 and x >= 3 cover every value of x, so in no part of the zone is S left to send
// alone.
const char *const BROADCAST_TWO_EDGES = R"(
broadcast chan b;
process S() { clock z; state s0, s1; init s0; trans s0 -> s1 { sync b!; assign z = 0; }; }
process R() { clock x; state r0, r1, r2; init r0;
  trans r0 -> r1 { guard x < 3; sync b?; }, r0 -> r2 { guard x >= 3; sync b?; }; }
system S, R;
)";

TEST(FiltersEndToEnd, GuardedBroadcastReceivers) {
    ChainOptions chain;
    chain.successor = "broadcast-successor-filter";
    chain.extrapolation = "canonize-filter"; // the difference x - z must stay exact
    {
        Model model;
        ASSERT_TRUE(model.compile(BROADCAST_GUARD));
        const uint32_t x = clockOf(model.system.get(), "x"), z = clockOf(model.system.get(), "z");
        bool senderAlone = false, wide = false;
        // The callback holds references to this block's flags, while chain outlives the block; the
        // second block therefore installs its own callback before it explores.
        chain.visit = [&](SymbolicState *state) {
            if (inLocations(state, {"s1", "r0"})) {
                senderAlone = true;
                // A raw value above dbm_LE(3) means that some point of the zone has x - z > 3.
                wide = wide || supDifference(state, x, z) > dbm_LE(3);
            }
        };
        exploreChain(model.system.get(), chain);
        EXPECT_TRUE(senderAlone) << "E<> S.s1 && R.r0";
        EXPECT_FALSE(wide) << "E<> S.s1 && R.r0 && x - z > 3";
    }
    {
        Model model;
        ASSERT_TRUE(model.compile(BROADCAST_TWO_EDGES));
        bool senderAlone = false, r1 = false, r2 = false;
        chain.visit = [&](SymbolicState *state) {
            senderAlone = senderAlone || inLocations(state, {"s1", "r0"});
            // The null entry leaves the sender's location open.
            r1 = r1 || inLocations(state, {nullptr, "r1"});
            r2 = r2 || inLocations(state, {nullptr, "r2"});
        };
        exploreChain(model.system.get(), chain);
        EXPECT_FALSE(senderAlone) << "R can always receive";
        EXPECT_TRUE(r1);
        EXPECT_TRUE(r2);
    }
}

TEST(FiltersEndToEnd, ChannelPrioritiesBlockLowerTransitions) {
    const std::string tail = R"(
process S() { state s0, sa, sb; init s0; trans s0 -> sa { sync a!; }, s0 -> sb { sync b!; }; }
process R() { state r0; init r0; trans r0 -> r0 { sync a?; }, r0 -> r0 { sync b?; }; }
system S, R;
)";
    ChainOptions chain;
    chain.copy = "priority-filter";
    {
        Model model;
        ASSERT_TRUE(model.compile("chan a, b;\nchan priority a < b;\n" + tail));
        const Exploration result = exploreChain(model.system.get(), chain);
        // In s0 both channels could synchronise, but b ranks above a, so the search stores just
        // the initial state and the one with sb.
        EXPECT_EQ(result.stored, 2u);
        EXPECT_EQ(result.seen.count("sa r0 |"), 0u);
    }
    {
        Model model;
        ASSERT_TRUE(model.compile("chan a, b;\n" + tail));
        // Without the priority line both edges of s0 are taken, giving 3 states.
        EXPECT_EQ(exploreChain(model.system.get(), ChainOptions()).stored, 3u);
    }
}

// Channel a ranks above b but is enabled only from x >= 5, so it blocks b in just that part of the
// zone. The step to sb is left with x < 5, and since it resets z, x - z < 5 holds afterwards.
TEST(FiltersEndToEnd, ClockedPriorityRestrictsTheLowerTransition) {
    const std::string tail = R"(
process S() { clock x, z; state s0, sa, sb; init s0;
  trans s0 -> sa { guard x >= 5; sync a!; }, s0 -> sb { sync b!; assign z = 0; }; }
process R() { state r0; init r0; trans r0 -> r0 { sync a?; }, r0 -> r0 { sync b?; }; }
system S, R;
)";
    for (bool priorities : {true, false}) {
        SCOPED_TRACE(priorities);
        Model model;
        ASSERT_TRUE(
            model.compile(std::string("chan a, b;\n") + (priorities ? "chan priority b < a;\n" : "") + tail));
        const uint32_t x = clockOf(model.system.get(), "x"), z = clockOf(model.system.get(), "z");
        bool reached = false;
        ChainOptions chain;
        // Keeps x - z exact. S moves at most once and R moves only together with S, so the search
        // ends without extrapolation.
        chain.extrapolation = "canonize-filter";
        if (priorities) {
            chain.copy = "priority-filter";
        }
        chain.visit = [&](SymbolicState *state) {
            // The bound < 5 is smaller in raw form than <= 5, so the restricted zone does not
            // count as reached.
            reached = reached || (inLocations(state, {"sb"}) && supDifference(state, x, z) >= dbm_LE(5));
        };
        exploreChain(model.system.get(), chain);
        EXPECT_EQ(reached, !priorities) << "E<> S.sb && x - z >= 5";
    }
}

// Copies the compiler's scalar sets into a vector. The chain options take its address, so the
// vector must outlive the exploration.
std::vector<ScalarsetRecord> records(Model &model) {
    const std::list<Scalarset> &sets = model.compiler->getScalarInfo()->getScalarsets();
    return std::vector<ScalarsetRecord>(sets.begin(), sets.end());
}

TEST(FiltersEndToEnd, SymmetryKeepsOneStatePerPermutationClass) {
    struct Case {
        int n;
        size_t reduced, full;
    } cases[] = {{3, 10, 27}, {4, 15, 81}};
    // Each of the n processes is in one of 3 locations, so the full search stores 3^n states: 27
    // and 81. Under symmetry only the number of processes per location counts, which leaves (n +
    // 1)(n + 2) / 2: 10 for n = 3 and 15 for n = 4.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        Model model;
        ASSERT_TRUE(model.compile("typedef scalar[" + std::to_string(c.n) + R"(] S;
process P(S id) { state idle, a, b; init idle; trans idle -> a { }, a -> b { }, b -> idle { }; }
system P;
)"));
        const std::vector<ScalarsetRecord> sets = records(model);
        ChainOptions chain;
        chain.scalarsets = &sets;
        EXPECT_EQ(exploreChain(model.system.get(), chain).stored, c.reduced);
        EXPECT_EQ(exploreChain(model.system.get(), ChainOptions()).stored, c.full);
    }
}

TEST(FiltersEndToEnd, SymmetricClockedMutexKeepsItsVerdict) {
    Model model;
    ASSERT_TRUE(model.compile(R"(
typedef scalar[3] S;
int[0,1] lock = 0;
process P(S id) { clock x; state idle, want { x <= 2 }, cs; init idle;
  trans idle -> want { assign x = 0; }, want -> cs { guard lock == 0 && x >= 1; assign lock = 1, x = 0; },
        cs -> idle { guard x >= 1; assign lock = 0; }; }
system P;
)"));
    const std::vector<ScalarsetRecord> sets = records(model);
    // One search with or without reduction; a null pointer switches the reduction off. mostInCs
    // ends as the largest number of processes seen in cs at once.
    auto run = [&](const std::vector<ScalarsetRecord> *scalarsets, int &mostInCs) {
        ChainOptions chain;
        chain.scalarsets = scalarsets;
        chain.visit = [&](SymbolicState *state) {
            int inCs = 0;
            for (unsigned p = 0; p < state->getProcessCount(); ++p) {
                inCs += state->getLocation(p)->getName().find("cs") != std::string::npos ? 1 : 0;
            }
            mostInCs = std::max(mostInCs, inCs);
        };
        return exploreChain(model.system.get(), chain).stored;
    };
    int reducedCs = 0, fullCs = 0;
    const size_t reduced = run(&sets, reducedCs);
    const size_t full = run(nullptr, fullCs);
    // Exactly 1 says two things: cs is reachable, and no two processes are in it together.
    EXPECT_EQ(reducedCs, 1);
    EXPECT_EQ(fullCs, 1);
    // The zones also depend on clock values, so the test asks for fewer states rather than a fixed
    // count.
    EXPECT_LT(reduced, full);
}

} // namespace
