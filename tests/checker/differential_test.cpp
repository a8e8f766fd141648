// Verdicts of random closed networks against a brute-force exploration over integer delays, which is
// exact for closed timed automata (non-strict constraints, integer constants) when every clock is capped
// just above the largest constant.

#include "checker_support.h"
#include "state_goal.h"
#include "support/concreteexplorer.h"
#include "support/names.h"
#include "support/randommodels.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using checkertest::CheckerFixture;
using checkertest::Goal;
using checkertest::randomGoal;

constexpr int MAX_CONSTANT = 3;
constexpr int CAP = MAX_CONSTANT + 1;

struct ClockBound {
    int clock = -1;     ///< -1: none
    bool upper = false; ///< x <= c, else x >= c
    int constant = 0;
};

struct RandomEdge {
    int source;
    int target;
    ClockBound guard;
    int valueGuard = -1; ///< v == k, -1: none
    int sync = 0;        ///< 1 sends on c, -1 receives, 0 none
    int resetClock = -1;
    int assign = -1; ///< v = k, -1: none
};

struct RandomProcess {
    std::vector<ClockBound> invariants; ///< per location; upper bounds only
    std::vector<RandomEdge> edges;
};

struct Network {
    int clocks;
    RandomProcess processes[2];

    std::string text() const {
        const char *names[] = {"x", "y"};
        std::ostringstream out;
        out << "clock x" << (clocks > 1 ? ", y" : "") << ";\nint[0,2] v;\nchan c;\n";
        for (int p = 0; p < 2; ++p) {
            const RandomProcess &process = processes[p];
            out << "process P" << p << "() {\nstate ";
            for (size_t l = 0; l < process.invariants.size(); ++l) {
                out << (l > 0 ? ", " : "") << "L" << l;
                const ClockBound &inv = process.invariants[l];
                if (inv.clock >= 0) {
                    out << " { " << names[inv.clock] << " <= " << inv.constant << " }";
                }
            }
            out << ";\ninit L0;\n";
            if (!process.edges.empty()) {
                out << "trans ";
                for (size_t e = 0; e < process.edges.size(); ++e) {
                    const RandomEdge &edge = process.edges[e];
                    out << (e > 0 ? ",\n  " : "") << "L" << edge.source << " -> L" << edge.target << " {";
                    std::vector<std::string> guards;
                    if (edge.guard.clock >= 0) {
                        guards.push_back(std::string(names[edge.guard.clock]) +
                                         (edge.guard.upper ? " <= " : " >= ") +
                                         std::to_string(edge.guard.constant));
                    }
                    if (edge.valueGuard >= 0) {
                        guards.push_back("v == " + std::to_string(edge.valueGuard));
                    }
                    if (!guards.empty()) {
                        out << " guard " << guards[0] << (guards.size() > 1 ? " && " + guards[1] : "") << ";";
                    }
                    if (edge.sync != 0) {
                        out << " sync c" << (edge.sync > 0 ? "!" : "?") << ";";
                    }
                    std::vector<std::string> updates;
                    if (edge.resetClock >= 0) {
                        updates.push_back(std::string(names[edge.resetClock]) + " = 0");
                    }
                    if (edge.assign >= 0) {
                        updates.push_back("v = " + std::to_string(edge.assign));
                    }
                    if (!updates.empty()) {
                        out << " assign " << updates[0] << (updates.size() > 1 ? ", " + updates[1] : "")
                            << ";";
                    }
                    out << " }";
                }
                out << ";\n";
            }
            out << "}\n";
        }
        out << "system P0, P1;\n";
        return out.str();
    }
};

Network randomNetwork(std::mt19937 &random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Network net;
    net.clocks = pick(1, 2);
    for (RandomProcess &process : net.processes) {
        const int locations = pick(1, 3);
        for (int l = 0; l < locations; ++l) {
            ClockBound inv;
            if (pick(0, 9) < 3) {
                inv.clock = pick(0, net.clocks - 1);
                inv.upper = true;
                inv.constant = pick(1, MAX_CONSTANT);
            }
            process.invariants.push_back(inv);
        }
        const int edges = pick(1, 4);
        for (int e = 0; e < edges; ++e) {
            RandomEdge edge;
            edge.source = pick(0, locations - 1);
            edge.target = pick(0, locations - 1);
            if (pick(0, 1) == 1) {
                edge.guard.clock = pick(0, net.clocks - 1);
                edge.guard.upper = pick(0, 2) == 0;
                edge.guard.constant = pick(0, MAX_CONSTANT);
            }
            edge.valueGuard = pick(0, 3) == 0 ? pick(0, 2) : -1;
            edge.sync = pick(0, 4) == 0 ? (pick(0, 1) == 0 ? 1 : -1) : 0;
            edge.resetClock = pick(0, 2) == 0 ? pick(0, net.clocks - 1) : -1;
            edge.assign = pick(0, 3) == 0 ? pick(0, 2) : -1;
            process.edges.push_back(edge);
        }
    }
    return net;
}

struct Valuation {
    int locations[2];
    int v;
    int clocks[2];
    bool operator<(const Valuation &o) const {
        return std::tie(locations[0], locations[1], v, clocks[0], clocks[1]) <
               std::tie(o.locations[0], o.locations[1], o.v, o.clocks[0], o.clocks[1]);
    }
};

bool holds(const ClockBound &bound, const Valuation &s) {
    if (bound.clock < 0) {
        return true;
    }
    const int value = s.clocks[bound.clock];
    return bound.upper ? value <= bound.constant : value >= bound.constant;
}

bool invariantsHold(const Network &net, const Valuation &s) {
    return holds(net.processes[0].invariants[s.locations[0]], s) &&
           holds(net.processes[1].invariants[s.locations[1]], s);
}

bool enabled(const RandomEdge &edge, int process, const Valuation &s) {
    return edge.source == s.locations[process] && holds(edge.guard, s) &&
           (edge.valueGuard < 0 || edge.valueGuard == s.v);
}

void take(const RandomEdge &edge, int process, Valuation &s) {
    s.locations[process] = edge.target;
    if (edge.resetClock >= 0) {
        s.clocks[edge.resetClock] = 0;
    }
    if (edge.assign >= 0) {
        s.v = edge.assign;
    }
}

/// Every reachable valuation, delays taken one time unit at a time; clock x is capped at capX, which
/// keeps its values exact up to there.
std::set<Valuation> explore(const Network &net, int capX = CAP) {
    std::set<Valuation> seen;
    std::vector<Valuation> work{{{0, 0}, 0, {0, 0}}};
    seen.insert(work.front());
    auto add = [&](const Valuation &s) {
        if (invariantsHold(net, s) && seen.insert(s).second) {
            work.push_back(s);
        }
    };
    while (!work.empty()) {
        const Valuation s = work.back();
        work.pop_back();
        Valuation later = s;
        for (int k = 0; k < net.clocks; ++k) {
            later.clocks[k] = std::min(k == 0 ? capX : CAP, later.clocks[k] + 1);
        }
        add(later);
        for (int p = 0; p < 2; ++p) {
            for (const RandomEdge &edge : net.processes[p].edges) {
                if (!enabled(edge, p, s)) {
                    continue;
                }
                if (edge.sync == 0) {
                    Valuation next = s;
                    take(edge, p, next);
                    add(next);
                } else if (edge.sync > 0) {
                    for (const RandomEdge &other : net.processes[1 - p].edges) {
                        if (other.sync < 0 && enabled(other, 1 - p, s)) {
                            Valuation next = s;
                            take(edge, p, next);
                            take(other, 1 - p, next);
                            add(next);
                        }
                    }
                }
            }
        }
    }
    return seen;
}

TEST(Differential, reachabilityMatchesBruteForce) {
    std::mt19937 random(soak::seed(20240518));
    for (int round = 0; round < soak::cases(50, 1000); ++round) {
        const Network net = randomNetwork(random);
        const std::set<Valuation> reachable = explore(net);

        // The properties and what the exploration says of them.
        std::ostringstream queries;
        std::vector<int32_t> expected;
        for (int p = 0; p < 2; ++p) {
            for (size_t l = 0; l < net.processes[p].invariants.size(); ++l) {
                const bool found = std::any_of(reachable.begin(), reachable.end(),
                                               [&](const Valuation &s) { return s.locations[p] == int(l); });
                queries << "E<> P" << p << ".L" << l << "\n";
                expected.push_back(found ? 2 : 3);
            }
        }
        for (int k = 0; k <= 2; ++k) {
            const int bound = k + 1;
            const bool violated = std::any_of(reachable.begin(), reachable.end(), [&](const Valuation &s) {
                return s.v == k && s.clocks[0] >= bound;
            });
            queries << "A[] not (v == " << k << " && x >= " << bound << ")\n";
            expected.push_back(violated ? 3 : 2);
        }
        const bool pairFound = std::any_of(reachable.begin(), reachable.end(), [&](const Valuation &s) {
            return s.locations[0] == int(net.processes[0].invariants.size()) - 1 && s.locations[1] == 0;
        });
        queries << "E<> P0.L" << net.processes[0].invariants.size() - 1 << " && P1.L0\n";
        expected.push_back(pairFound ? 2 : 3);

        // Every way of searching must give the same verdicts.
        Options options;
        options.searchOrder = static_cast<SearchOrder>(round % 2);
        options.representation = static_cast<Representation>((round / 2) % 2);
        options.extrapolation = static_cast<ExtrapolationKind>(std::vector<int>{0, 2, 3, 4}[(round / 4) % 4]);
        options.traceKind = round % 3 == 0 ? TraceKind::SOME : TraceKind::NONE;
        options.spaceOptimisation = round % 5 == 0 ? 0 : 1;
        options.reuse = round % 8 != 7;
        CheckerFixture f;
        ASSERT_TRUE(f.load(net.text(), options)) << net.text();
        EXPECT_EQ(expected, f.check(queries.str()))
            << "round " << round << "\n"
            << net.text() << queries.str() << "order " << static_cast<int>(options.searchOrder)
            << ", representation " << static_cast<int>(options.representation) << ", extrapolation "
            << static_cast<int>(options.extrapolation);
    }
}

// sup and inf of x at each location of P0. A value of x at the cap stands for an unbounded sup: no
// finite one in these networks comes near it.
TEST(Differential, supAndInfMatchBruteForce) {
    constexpr int BIG = 60;
    std::mt19937 random(soak::seed(20261214));
    for (int round = 0; round < soak::cases(16, 400); ++round) {
        const Network net = randomNetwork(random);
        const std::set<Valuation> reachable = explore(net, BIG);

        std::ostringstream queries;
        std::vector<std::string> expected;
        for (size_t l = 0; l < net.processes[0].invariants.size(); ++l) {
            int least = BIG + 1;
            int most = -1;
            for (const Valuation &s : reachable) {
                if (s.locations[0] == int(l)) {
                    least = std::min(least, s.clocks[0]);
                    most = std::max(most, s.clocks[0]);
                }
            }
            const std::string cond = "P0.L" + std::to_string(l);
            queries << "sup{" << cond << "}: x\ninf{" << cond << "}: x\n";
            if (most < 0) {
                expected.push_back("sup{" + cond + "}:\nx ???\n");
                expected.push_back("inf{" + cond + "}:\nx ???\n");
                continue;
            }
            expected.push_back("sup{" + cond + "}:\nx " +
                               (most >= BIG ? std::string("< inf") : "<= " + std::to_string(most)) + "\n");
            expected.push_back("inf{" + cond + "}:\nx >= " + std::to_string(least) + "\n");
        }

        Options options;
        options.searchOrder = static_cast<SearchOrder>(round % 2);
        options.representation = static_cast<Representation>((round / 2) % 2);
        options.extrapolation = static_cast<ExtrapolationKind>(std::vector<int>{0, 2, 3}[(round / 4) % 3]);
        CheckerFixture f;
        ASSERT_TRUE(f.load(net.text(), options)) << net.text();
        f.check(queries.str());
        std::vector<std::string> got;
        for (const auto &job : f.jobs) {
            got.push_back(job->feedback());
        }
        EXPECT_EQ(expected, got) << "round " << round << "\n"
                                 << net.text() << "order " << static_cast<int>(options.searchOrder)
                                 << ", representation " << static_cast<int>(options.representation)
                                 << ", extrapolation " << static_cast<int>(options.extrapolation);
    }
}

/// The bound of a clock that the scaled random models' states reach, from the least or greatest value
/// whole time units reach: bounds lie on multiples of SCALE, so a value between two of them stands for
/// the strict bound next to it, and a value at the cap for no upper bound.
std::string clockBound(const std::string &clock, int value, bool upper, int cap) {
    using support::SCALE;
    if (upper) {
        return value >= cap         ? clock + " < inf"
               : value % SCALE == 0 ? clock + " <= " + std::to_string(value)
                                    : clock + " < " + std::to_string(value + SCALE - value % SCALE);
    }
    return value % SCALE == 0 ? clock + " >= " + std::to_string(value)
                              : clock + " > " + std::to_string(value - value % SCALE);
}

/// Whether a printed bound of x0 ("x0 < inf", "x0 <= 9") lies at the largest constant or beyond. A
/// clock that the other bounds through their difference may pass every constant and still be bounded:
/// where the explorer's values reach the cap, any such bound is right.
bool beyondTheConstants(const std::string &bound, int cap) {
    std::istringstream in(bound);
    std::string clock, op, value;
    in >> clock >> op >> value;
    return clock == "x0" &&
           (value == "inf" || (!value.empty() && std::isdigit(value[0]) && std::stoi(value) >= cap - 1));
}

/// The cap of the explorer on the random models of the search differential.
constexpr int RICHER_CAP = support::SCALE * 3 + 1;

/// A random model of the search differential in a model checker, and the explorer of its states.
struct Explored {
    CheckerFixture f;
    System *system = nullptr;
    std::unique_ptr<support::ConcreteExplorer> explorer;

    ::testing::AssertionResult
    load(const std::string &model, const Options &options,
         support::ConcreteExplorer::Fold fold = support::ConcreteExplorer::Fold::CAP, int cap = RICHER_CAP) {
        ::testing::AssertionResult loaded = f.load(model, options);
        if (loaded) {
            system = f.checker->getSystem().get();
            explorer = std::make_unique<support::ConcreteExplorer>(system, cap, fold);
            explorer->reachableDiscreteParts();
        }
        return loaded;
    }
};

/// A printed clock bound "x <= c", "x < c", "x >= c" or "x > c" as twice c, less one for a strict sup
/// bound and plus one for a strict inf bound: sup bounds then order as the sets they close, and so do
/// inf bounds. "x < inf" is INT_MAX; "x ???" (no state) is nullopt.
std::optional<int> boundOrder(const std::string &feedback) {
    std::istringstream in(feedback.substr(feedback.find('\n') + 1));
    std::string clock, relation, constant;
    in >> clock >> relation >> constant;
    if (relation == "???") {
        return std::nullopt;
    }
    if (constant == "inf") {
        return std::numeric_limits<int>::max();
    }
    const int twice = 2 * std::stoi(constant);
    return relation == "<" ? twice - 1 : relation == ">" ? twice + 1 : twice;
}

// The approximating representations say that their sup and inf values MAY hold, and those values bound
// the exact ones: the convex hull's from outside, also when a trace is asked for (a sup has no trace to
// re-check, unless a goal stopped the hull's search), bit-state hashing's from inside.
TEST(Differential, supAndInfUnderApproximationsBoundTheExactValues) {
    std::mt19937 random(soak::seed(20261216));
    for (int round = 0; round < soak::cases(18, 450); ++round) {
        const Network net = randomNetwork(random);
        std::ostringstream queries;
        for (size_t l = 0; l < net.processes[0].invariants.size(); ++l) {
            queries << "sup{P0.L" << l << "}: x\ninf{P0.L" << l << "}: x\n";
        }
        Options options;
        options.searchOrder = static_cast<SearchOrder>(round % 2);
        options.hashTableBits = 16; // far more bits than these models have states, and quick to clear
        CheckerFixture exact;
        ASSERT_TRUE(exact.load(net.text(), options)) << net.text();
        exact.check(queries.str());
        // The approximations take turns.
        static const std::pair<Representation, TraceKind> APPROXIMATIONS[] = {
            {Representation::CONVEX_HULL, TraceKind::NONE},
            {Representation::CONVEX_HULL, TraceKind::SOME},
            {Representation::BIT_STATE_HASHING, TraceKind::NONE}};
        const auto [representation, trace] = APPROXIMATIONS[round % 3];
        options.representation = representation;
        options.traceKind = trace;
        CheckerFixture f;
        ASSERT_TRUE(f.load(net.text(), options));
        const std::vector<int32_t> statuses = f.check(queries.str());
        const bool outside = representation == Representation::CONVEX_HULL;
        for (size_t k = 0; k < f.jobs.size(); ++k) {
            SCOPED_TRACE("round " + std::to_string(round) + ", representation " +
                         std::to_string(int(representation)) + ", trace " + std::to_string(int(trace)) +
                         "\n" + net.text() + f.jobs[k]->feedback() + " against\n" +
                         exact.jobs[k]->feedback());
            const std::optional<int> got = boundOrder(f.jobs[k]->feedback());
            const std::optional<int> want = boundOrder(exact.jobs[k]->feedback());
            if (statuses[k] == JOB_SATISFIED && outside && trace != TraceKind::NONE) {
                // A hull trace found infeasible handed the property to an exact search.
                EXPECT_EQ(want, got);
                continue;
            }
            EXPECT_EQ(JOB_MAYBE_SATISFIED, statuses[k]);
            if (!got || !want) {
                // No state: the hull has none only where no run goes; bit-state hashing none where one does.
                EXPECT_TRUE(outside ? !got && !want : !got);
                continue;
            }
            const bool sup = k % 2 == 0;
            EXPECT_TRUE(sup == outside ? *got >= *want : *got <= *want);
        }
    }
}

/// The options of a round of onRicherModels.
Options richerOptions(int round, bool everyWay, const support::ModelShape &shape) {
    Options options;
    options.searchOrder = static_cast<SearchOrder>(round % (everyWay ? 3 : 2));
    if (everyWay) {
        options.representation = static_cast<Representation>(round / 3 % 2);
        // Without extrapolation a clock that is never reset makes the zone graph infinite.
        static const ExtrapolationKind EXTRAPOLATIONS[] = {
            ExtrapolationKind::AUTOMATIC, ExtrapolationKind::DIFFERENCE, ExtrapolationKind::LOCATION_BASED,
            ExtrapolationKind::LOWER_UPPER};
        options.extrapolation = EXTRAPOLATIONS[round / 6 % (shape.diagonals ? 2 : 4)];
        // Aggressive space optimisation keeps the states of loop entries only.
        options.spaceOptimisation = (round / 4 + 1) % 3;
        // A store kept from property to property, and the shortest trace in the orders by its
        // length, must not change a verdict or a bound either.
        options.reuse = round % 5 == 2;
        if (round % 7 == 3) {
            options.traceKind = TraceKind::OPTIMAL;
            options.traceCriterion = TraceCriterion::SHORTEST;
            options.searchOrder =
                round / 7 % 2 == 0 ? SearchOrder::OPTIMAL_FIRST : SearchOrder::RANDOM_OPTIMAL_DEPTH_FIRST;
        }
    }
    return options;
}

/// Loads the model and explores it as its shape needs.
::testing::AssertionResult loadRicher(Explored &e, const std::string &model, const Options &options,
                                      const support::ModelShape &shape) {
    using Fold = support::ConcreteExplorer::Fold;
    return e.load(model, options,
                  shape.strict      ? Fold::REGIONS
                  : shape.diagonals ? Fold::GAPS
                                    : Fold::CAP,
                  shape.strict ? MAX_CONSTANT * shape.scale : RICHER_CAP);
}

/// Calls check with each of soak::cases(rounds, 400) random models of the search differential, loaded
/// and explored, the search order alternating between breadth and depth first; with everyWay, random
/// depth first, the representations, the extrapolations that keep the graph finite, the space
/// optimisations, reuse of the store and the shortest trace take turns too. check draws what it needs
/// from the same generator. Models whose shape compares clocks with each other take the extrapolations
/// that allow it; those with strict bounds are explored by regions (their constants must be whole units
/// then).
template <class Check>
void onRicherModels(uint32_t seed, bool everyWay, const Check &check, support::ModelShape shape = {},
                    int rounds = 16) {
    std::mt19937 random(soak::seed(seed));
    for (int round = 0; round < soak::cases(rounds, 400); ++round) {
        const std::string model = support::randomClosedModel(random, shape);
        const Options options = richerOptions(round, everyWay, shape);
        Explored e;
        ASSERT_TRUE(loadRicher(e, model, options, shape)) << model;
        check(random, round, model, options, e);
    }
}

/// The sup and inf lines of x0 over the explorer's states where `where` holds ("x0 ???" for none),
/// each with whether the values there reached the cap.
struct X0Bounds {
    std::string sup, inf;
    bool supCapped = false, infCapped = false;
};

X0Bounds x0Bounds(const support::ConcreteExplorer &explorer,
                  const std::function<bool(ConcreteState &)> &where) {
    int least = RICHER_CAP + 1;
    int most = -1;
    explorer.forEachReached([&](ConcreteState &state) {
        if (where(state)) {
            const int x = static_cast<int>(state.getClocks()[1]);
            least = std::min(least, x);
            most = std::max(most, x);
        }
    });
    if (most < 0) {
        return {"x0 ???", "x0 ???"};
    }
    return {clockBound("x0", most, true, RICHER_CAP), clockBound("x0", least, false, RICHER_CAP),
            most >= RICHER_CAP, least >= RICHER_CAP};
}

// sup and inf of x0 at each location of P0, and sup of v, on the random models of the search
// differential (broadcast, urgent and committed, priorities, strict bounds from receivers' guards
// that fail) against the brute-force explorer's states.
TEST(Differential, supAndInfOnRicherModelsMatchTheExplorer) {
    const auto check = [](std::mt19937 &, int round, const std::string &model, const Options &, Explored &e) {
        std::ostringstream queries;
        std::vector<std::string> expected;
        // Where the explorer's values reach the cap, any bound from the largest constant up is right.
        std::vector<bool> capped;
        int mostV = 0;
        e.explorer->forEachReached(
            [&](ConcreteState &state) { mostV = std::max(mostV, state.getIntArray().values[0]); });
        queries << "sup: v\n";
        expected.push_back("sup{1}:\nv <= " + std::to_string(mostV) + "\n");
        capped.push_back(false);
        for (const Location *location : e.system->getProcesses()[0]->getLocations()) {
            const X0Bounds bounds = x0Bounds(
                *e.explorer, [location](ConcreteState &state) { return state.getLocation(0) == location; });
            const std::string cond = "P0." + location->getName();
            queries << "sup{" << cond << "}: x0\ninf{" << cond << "}: x0\n";
            expected.push_back("sup{" + cond + "}:\n" + bounds.sup + "\n");
            capped.push_back(bounds.supCapped);
            expected.push_back("inf{" + cond + "}:\n" + bounds.inf + "\n");
            capped.push_back(bounds.infCapped);
        }
        e.f.check(queries.str());
        std::vector<std::string> got;
        for (const auto &job : e.f.jobs) {
            got.push_back(job->feedback());
        }
        for (size_t k = 0; k < expected.size() && k < got.size(); ++k) {
            if (capped[k] && beyondTheConstants(got[k].substr(got[k].find('\n') + 1), RICHER_CAP)) {
                expected[k] = got[k];
            }
        }
        EXPECT_EQ(expected, got) << "round " << round << "\n" << model;
    };
    onRicherModels(20261216, false, check);
}

/// Appends E<> goal and A[] goal with the verdicts of the explorer's states.
void expectReachability(const Goal &goal, Explored &e, std::ostream &queries,
                        std::vector<int32_t> &expected) {
    bool some = false;
    bool every = true;
    e.explorer->forEachReached([&](ConcreteState &state) {
        const bool holds = goal.holds(state);
        some = some || holds;
        every = every && holds;
    });
    queries << "E<> " << goal.text << "\nA[] " << goal.text << "\n";
    expected.push_back(some ? JOB_SATISFIED : JOB_NOT_SATISFIED);
    expected.push_back(every ? JOB_SATISFIED : JOB_NOT_SATISFIED);
}

/// E<> and A[] of eight random formulas with clock comparisons, negations and disjunctions against the
/// explorer's states.
void expectFormulasOfTheExplorer(std::mt19937 &random, int round, const std::string &model, Explored &e) {
    std::ostringstream queries;
    std::vector<int32_t> expected;
    for (int k = 0; k < 8; ++k) {
        expectReachability(randomGoal(random, *e.system, 3), e, queries, expected);
    }
    EXPECT_EQ(expected, e.f.check(queries.str())) << "round " << round << "\n" << model << queries.str();
}

// E<> and A[] of random formulas with clock comparisons, negations and disjunctions on the random
// models of the search differential, against the brute-force explorer's states.
TEST(Differential, formulasWithClocksOnRicherModelsMatchTheExplorer) {
    onRicherModels(20261217, true,
                   [](std::mt19937 &random, int round, const std::string &model, const Options &,
                      Explored &e) { expectFormulasOfTheExplorer(random, round, model, e); });
}

// Channel priorities that also rank the default level, that of internal edges, order the levels
// totally, and the search then blocks a transition by the levels above it rather than by each
// transition of higher priority. The default level below both channels, between them or above them,
// with process priorities beside, must give the explorer's verdicts; only models that drew priorities
// count.
TEST(Differential, prioritiesThatRankTheDefaultLevelMatchTheExplorer) {
    std::mt19937 random(soak::seed(20261222));
    for (int level = 0; level <= 2; ++level) {
        const support::ModelShape shape{.processPriorities = level != 1, .defaultLevel = level};
        for (int round = 0; round < soak::cases(8, 150);) {
            const std::string model = support::randomClosedModel(random, shape);
            if (model.find("chan priority") == std::string::npos) {
                continue;
            }
            Options options;
            options.searchOrder = static_cast<SearchOrder>(round % 2);
            Explored e;
            ASSERT_TRUE(e.load(model, options)) << model;
            ASSERT_TRUE(e.system->getTotalChannelOrder()) << model;
            expectFormulasOfTheExplorer(random, round++, model, e);
        }
    }
}

// E<> and A[] of random formulas, differences of clocks among them, on random models whose guards
// bound x0 - x1, whose updates set clocks to constants other than 0 or copy one clock into the other, or
// whose clock bounds depend on v: the extrapolation must keep what the differences tell apart, take every
// bound v gives, and give a copied clock the bounds of the clock it lands in. With differences and
// values or copies it over-approximates and says so; a verdict it gives as exact must still be the
// explorer's.
TEST(Differential, formulasOnModelsWithDifferencesMatchTheExplorer) {
    const support::ModelShape shapes[] = {{.diagonals = true},
                                          {.clockValues = true},
                                          {.diagonals = true, .clockValues = true},
                                          {.clockValues = true, .boundsOfV = true},
                                          {.diagonals = true, .boundsOfV = true},
                                          {.clockCopies = true},
                                          {.clockValues = true, .boundsOfV = true, .clockCopies = true},
                                          {.diagonals = true, .clockCopies = true}};
    for (const support::ModelShape &shape : shapes) {
        const auto check = [&shape](std::mt19937 &random, int round, const std::string &model,
                                    const Options &, Explored &e) {
            std::ostringstream queries;
            std::vector<int32_t> expected;
            for (int k = 0; k < 8; ++k) {
                expectReachability(randomGoal(random, *e.system, 3, shape.diagonals), e, queries, expected);
            }
            std::vector<int32_t> got = e.f.check(queries.str());
            for (size_t k = 0; k < got.size() && k < expected.size(); ++k) {
                const bool approximated = shape.diagonals && (shape.clockValues || shape.clockCopies);
                // An over-approximation may reach goals that no run reaches, never miss one.
                if (approximated && got[k] == (k % 2 == 0 ? JOB_MAYBE_SATISFIED : JOB_MAYBE_NOT_SATISFIED)) {
                    got[k] = expected[k];
                }
            }
            EXPECT_EQ(expected, got) << "round " << round << "\n" << model << queries.str();
        };
        // Eight shapes: fewer models of each in the suite.
        onRicherModels(20261220, true, check, shape, 8);
    }
}

/// One random network written plainly and as the rich shape writes it: both draw the same numbers.
std::pair<std::string, std::string> twoWritings(std::mt19937 &random, const support::ModelShape &plain,
                                                const support::ModelShape &rich) {
    const uint32_t seed = uint32_t(random());
    std::mt19937 plainDraws(seed), richDraws(seed);
    return {support::randomClosedModel(plainDraws, plain), support::randomClosedModel(richDraws, rich)};
}

// The random draws of the search differential written a second way, with select bindings, an array of
// channels indexed by a binding, a template parameter or a constant, templates that reach v through a
// reference, and functions with loops and a local array, must give the plain network's verdicts of
// random formulas and its sup and inf of x0 and v, in either search order.
TEST(Differential, constructsKeepThePlainNetworksVerdicts) {
    const support::ModelShape shapes[] = {
        {},
        {.boundsOfV = true, .processPriorities = true, .clockFromV = true},
        {.diagonals = true, .clockCopies = true},
    };
    std::mt19937 random(soak::seed(20261221));
    for (const support::ModelShape &shape : shapes) {
        support::ModelShape rich = shape;
        rich.constructs = true;
        for (int round = 0; round < soak::cases(8, 300); ++round) {
            const auto [plainModel, richModel] = twoWritings(random, shape, rich);
            Options options;
            options.searchOrder = static_cast<SearchOrder>(round % 2);
            CheckerFixture plain, written;
            ASSERT_TRUE(plain.load(plainModel, options)) << plainModel;
            ASSERT_TRUE(written.load(richModel, options)) << richModel;
            System &system = *plain.checker->getSystem();
            std::ostringstream queries;
            for (int k = 0; k < 6; ++k) {
                const std::string goal = randomGoal(random, system, 3, shape.diagonals).text;
                queries << "E<> " << goal << "\nA[] " << goal << "\n";
            }
            queries << "sup: v\n";
            for (const Location *location : system.getProcesses()[0]->getLocations()) {
                queries << "sup{P0." << location->getName() << "}: x0\ninf{P0." << location->getName()
                        << "}: x0\n";
            }
            EXPECT_EQ(plain.check(queries.str()), written.check(queries.str())) << "round " << round << "\n"
                                                                                << richModel << queries.str();
            for (size_t k = 0; k < plain.jobs.size() && k < written.jobs.size(); ++k) {
                EXPECT_EQ(plain.jobs[k]->feedback(), written.jobs[k]->feedback()) << richModel;
            }
        }
    }
}

/// The text with the clocks named as the records shape names them: x0 as x[0], x1 as x[1].
std::string clockArrayNames(const std::string &text) {
    auto word = [&text](size_t k) {
        return k < text.size() && (std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_');
    };
    std::string named;
    for (size_t k = 0; k < text.size(); ++k) {
        const bool clock = text[k] == 'x' && (k == 0 || !word(k - 1)) && k + 1 < text.size() &&
                           (text[k + 1] == '0' || text[k + 1] == '1') && !word(k + 2);
        named += clock ? std::string("x[") + text[k + 1] + "]" : std::string(1, text[k]);
        k += clock ? 1 : 0;
    }
    return named;
}

/// Whether the model checker takes the deadlock predicate on the model: no priorities, no broadcast
/// (whose guarded receivers it refuses).
bool deadlockAccepted(const std::string &model) {
    return model.find("priority") == std::string::npos && model.find("broadcast") == std::string::npos &&
           model.find(" < P") == std::string::npos;
}

/// E<> deadlock where the explorer decides it as the checker does: a model the checker takes it on, and
/// an extrapolation that keeps where a state deadlocks.
bool deadlockComparable(const std::string &model, const Options &options) {
    return options.extrapolation != ExtrapolationKind::LOWER_UPPER && deadlockAccepted(model);
}

/// The first lines of the feedback of inf{cond}: v, 2 - v, ... over the explorer's states where `where`
/// holds.
std::string valueBounds(const support::ConcreteExplorer &explorer, const std::string &cond,
                        const std::function<bool(ConcreteState &)> &where) {
    int least = 3, most = -1;
    explorer.forEachReached([&](ConcreteState &state) {
        if (where(state)) {
            least = std::min(least, state.getIntArray().values[0]);
            most = std::max(most, state.getIntArray().values[0]);
        }
    });
    const std::string head = "inf{" + cond + "}:\n";
    if (most < 0) {
        return head + "v ???\n2 - v ???\n";
    }
    return head + "v >= " + std::to_string(least) + "\n2 - v >= " + std::to_string(2 - most) + "\n";
}

/// The verdicts with MAY taken for what it leans to.
std::vector<int32_t> definite(std::vector<int32_t> verdicts) {
    for (int32_t &verdict : verdicts) {
        verdict = verdict == JOB_MAYBE_SATISFIED       ? JOB_SATISFIED
                  : verdict == JOB_MAYBE_NOT_SATISFIED ? JOB_NOT_SATISFIED
                                                       : verdict;
    }
    return verdicts;
}

/// Whether the checker's verdict of a formula (an E<> one where reach) agrees with the explorer's. Where
/// a stopwatch stops a clock, the checker over-approximates and the explorer's whole delays
/// under-approximate: what the explorer reaches must be reached, the rest is open. Differences with
/// copies over-approximate and say so.
bool agrees(int32_t explorer, int32_t checker, const support::ModelShape &shape, bool reach) {
    if (shape.stopwatches) {
        const int32_t leaning = definite({checker})[0];
        return reach ? explorer != JOB_SATISFIED || leaning == JOB_SATISFIED
                     : explorer != JOB_NOT_SATISFIED || leaning == JOB_NOT_SATISFIED;
    }
    if (shape.diagonals && shape.clockCopies &&
        checker == (reach ? JOB_MAYBE_SATISFIED : JOB_MAYBE_NOT_SATISFIED)) {
        return true;
    }
    return explorer == checker;
}

// The random draws of the search differential written a second way for their data: a clock array, a
// meta variable, select bindings over an integer range and over a scalar set, a function with a
// record reference and a table of records indexed by v. Under every option set of the search
// differential the second writing must give the explorer's verdicts of random formulas and of
// deadlock, and the plain network's verdicts and sup and inf texts, its clocks named as an array.
// Stopwatches over-approximate, so their verdicts are compared with the plain network's only.
TEST(Differential, recordsKeepThePlainNetworksVerdicts) {
    const support::ModelShape shapes[] = {
        {},
        {.boundsOfV = true, .processPriorities = true, .clockFromV = true},
        {.diagonals = true, .clockCopies = true},
        {.diagonals = true, .differenceInvariants = true},
        {.strict = true, .scale = 1},
        {.stopwatches = true},
    };
    std::mt19937 random(soak::seed(20261223));
    for (const support::ModelShape &shape : shapes) {
        support::ModelShape rich = shape;
        rich.records = true;
        for (int round = 0; round < soak::cases(3, 300); ++round) {
            const auto [plainModel, richModel] = twoWritings(random, shape, rich);
            const Options options = richerOptions(round, true, shape);
            CheckerFixture plain;
            Explored written;
            ASSERT_TRUE(plain.load(plainModel, options)) << plainModel;
            ASSERT_TRUE(loadRicher(written, richModel, options, shape)) << richModel;
            std::ostringstream queries;
            std::vector<int32_t> expected;
            for (int k = 0; k < 4; ++k) {
                const Goal goal = randomGoal(random, *written.system, 3, shape.diagonals, shape.scale);
                expectReachability(goal, written, queries, expected);
            }
            if (deadlockComparable(richModel, options)) {
                queries << "E<> deadlock\n";
                expected.push_back(written.explorer->deadlockedDiscreteParts().empty() ? JOB_NOT_SATISFIED
                                                                                       : JOB_SATISFIED);
            }
            queries << "sup: v\n";
            std::vector<std::string> values;
            for (const Location *location : written.system->getProcesses()[0]->getLocations()) {
                const std::string cond = "P0." + location->getName();
                queries << "sup{" << cond << "}: x0\ninf{" << cond << "}: v, 2 - v, x0\n";
                values.push_back(valueBounds(*written.explorer, cond, [location](ConcreteState &state) {
                    return state.getLocation(0) == location;
                }));
            }
            const std::vector<int32_t> got = written.f.check(clockArrayNames(queries.str()));
            const std::string context = "round " + std::to_string(round) + "\n" + richModel + queries.str();
            std::vector<int32_t> plainGot = plain.check(queries.str());
            if (shape.stopwatches) {
                // Whether a verdict is exact depends on whether the search met a stopped clock before it
                // decided, which the order of the states does.
                plainGot = definite(plainGot);
                EXPECT_EQ(plainGot, definite(got)) << context;
            } else {
                EXPECT_EQ(plainGot, got) << context;
            }
            for (size_t k = 0; k < plain.jobs.size() && k < written.f.jobs.size(); ++k) {
                EXPECT_EQ(clockArrayNames(plain.jobs[k]->feedback()), written.f.jobs[k]->feedback())
                    << context;
            }
            // E<> and A[] of each formula alternate; E<> deadlock, where asked, follows them.
            for (size_t k = 0; k < expected.size() && k < got.size(); ++k) {
                EXPECT_TRUE(agrees(expected[k], got[k], shape, k % 2 == 0 || k == 8))
                    << "formula " << k << ", " << context;
            }
            // The explorer's values are exact where it reaches every state the checker does.
            for (size_t k = 0; !shape.stopwatches && !shape.clockCopies && k < values.size(); ++k) {
                const size_t job = expected.size() + 1 + 2 * k + 1;
                ASSERT_LT(job, written.f.jobs.size());
                EXPECT_EQ(values[k], written.f.jobs[job]->feedback().substr(0, values[k].size())) << context;
            }
        }
    }
}

// A rendezvous takes the processes that declare its channel and, where their guards hold, the others
// with an edge on it: O joins A and B only while x <= 1, and they meet without O after that.
TEST(Differential, aRendezvousTakesAnUndeclaredProcessOnlyWhereItsGuardHolds) {
    const std::string model =
        "clock x;\nchan c;\n"
        "process A() { state a0, a1; init a0; trans a0 -> a1 { guard x >= 1; sync c; }; }\n"
        "process B() { state b0, b1; init b0; trans b0 -> b1 { sync c; }; }\n"
        "process O() { state o0, o1; init o0; trans o0 -> o1 { guard x <= 1; sync c; }; }\n"
        "system A, B, O;\nIO A { c }\nIO B { c }\n";
    for (const ExtrapolationKind extrapolation :
         {ExtrapolationKind::AUTOMATIC, ExtrapolationKind::LOWER_UPPER}) {
        Options options;
        options.extrapolation = extrapolation;
        CheckerFixture f;
        ASSERT_TRUE(f.load(model, options));
        EXPECT_EQ(f.check("E<> A.a1 && O.o1\nE<> A.a1 && O.o0\nE<> A.a1 && O.o0 && x <= 1\n"
                          "A[] A.a1 imply B.b1\nE<> deadlock && A.a0\n"),
                  (std::vector<int32_t>{JOB_SATISFIED, JOB_SATISFIED, JOB_NOT_SATISFIED, JOB_SATISFIED,
                                        JOB_NOT_SATISFIED}))
            << static_cast<int>(extrapolation);
    }
}

// E<> and A[] of random formulas and E<> deadlock on random models of multi-way rendezvous, some of
// whose processes join a rendezvous only where their guards hold, against the explorer.
TEST(Differential, rendezvousOnRicherModelsMatchTheExplorer) {
    const support::ModelShape shapes[] = {{.rendezvous = true},
                                          {.strict = true, .rendezvous = true, .scale = 1}};
    for (const support::ModelShape &shape : shapes) {
        onRicherModels(
            20261226, true,
            [&shape](std::mt19937 &random, int round, const std::string &model, const Options &options,
                     Explored &e) {
                std::ostringstream queries;
                std::vector<int32_t> expected;
                for (int k = 0; k < 6; ++k) {
                    expectReachability(randomGoal(random, *e.system, 2, false, shape.scale), e, queries,
                                       expected);
                }
                // Lower and upper bounds keep only what reachability needs, not where a state deadlocks.
                if (options.extrapolation != ExtrapolationKind::LOWER_UPPER) {
                    queries << "E<> deadlock\n";
                    expected.push_back(e.explorer->deadlockedDiscreteParts().empty() ? JOB_NOT_SATISFIED
                                                                                     : JOB_SATISFIED);
                }
                EXPECT_EQ(expected, e.f.check(queries.str())) << "round " << round << "\n"
                                                              << model << queries.str();
            },
            shape, 8);
    }
}

/// The sup and inf lines of x0 over the region samples where `where` holds: a whole value stands for
/// itself, any other for the open interval between the whole values next to it, and one above cap for
/// all values above the constants.
X0Bounds x0RegionBounds(const support::ConcreteExplorer &explorer, int cap,
                        const std::function<bool(ConcreteState &)> &where) {
    double least = cap + 2;
    double most = -1;
    explorer.forEachReached([&](ConcreteState &state) {
        if (where(state)) {
            least = std::min(least, state.getClocks()[1]);
            most = std::max(most, state.getClocks()[1]);
        }
    });
    if (most < 0) {
        return {"x0 ???", "x0 ???"};
    }
    auto whole = [](double x) { return x == std::floor(x); };
    auto text = [](double x) { return std::to_string(static_cast<int>(x)); };
    return {most > cap    ? "x0 < inf"
            : whole(most) ? "x0 <= " + text(most)
                          : "x0 < " + text(std::ceil(most)),
            whole(least) ? "x0 >= " + text(least) : "x0 > " + text(std::floor(least)), most > cap,
            least > cap};
}

/// Checks sup and inf of x0 where random formulas hold, the formulas' constants multiples of scale,
/// against bounds(goal). Where the explorer's values lie above cap, any bound of cap - 1 or more is
/// right.
template <class Bounds> auto boundsUnderFormulas(int scale, int cap, const Bounds &bounds) {
    return [scale, cap, bounds](std::mt19937 &random, int round, const std::string &model, const Options &,
                                Explored &e) {
        std::ostringstream queries;
        std::vector<std::string> expected;
        std::vector<bool> capped;
        for (int k = 0; k < 4; ++k) {
            const Goal goal = randomGoal(random, *e.system, 2, false, scale);
            const X0Bounds found = bounds(e, goal);
            queries << "sup{" << goal.text << "}: x0\ninf{" << goal.text << "}: x0\n";
            expected.insert(expected.end(), {found.sup, found.inf});
            capped.insert(capped.end(), {found.supCapped, found.infCapped});
        }
        e.f.check(queries.str());
        std::vector<std::string> got;
        for (const auto &job : e.f.jobs) {
            // The condition as the checker prints it, then the bound.
            const std::string feedback = job->feedback();
            const size_t start = feedback.find('\n') + 1;
            got.push_back(feedback.substr(start, feedback.find('\n', start) - start));
        }
        for (size_t k = 0; k < expected.size() && k < got.size(); ++k) {
            if (capped[k] && beyondTheConstants(got[k], cap)) {
                expected[k] = got[k];
            }
        }
        EXPECT_EQ(expected, got) << "round " << round << "\n" << model << queries.str();
    };
}

// sup and inf of x0 where random formulas hold (non-convex ones among them) against the least and
// greatest values of the explorer's states that satisfy them.
TEST(Differential, supAndInfUnderFormulasMatchTheExplorer) {
    onRicherModels(20261218, true,
                   boundsUnderFormulas(support::SCALE, RICHER_CAP, [](Explored &e, const Goal &goal) {
                       return x0Bounds(*e.explorer, goal.holds);
                   }));
}

// The same on models with strict guards and invariants, clocks set to other values than 0, bounds of v
// and ranked processes, against the bounds of the regions that satisfy the formulas.
TEST(Differential, supAndInfOnModelsWithStrictBoundsMatchTheRegions) {
    const support::ModelShape shapes[] = {
        {.strict = true, .scale = 1},
        {.clockValues = true, .boundsOfV = true, .strict = true, .scale = 1},
        {.strict = true, .processPriorities = true, .scale = 1}};
    for (const support::ModelShape &shape : shapes) {
        onRicherModels(20261222, true,
                       boundsUnderFormulas(1, MAX_CONSTANT + 1,
                                           [](Explored &e, const Goal &goal) {
                                               return x0RegionBounds(*e.explorer, MAX_CONSTANT, goal.holds);
                                           }),
                       shape, 8);
    }
}

// A progress measure makes the search sweep, deleting states behind the measure's front and exploring
// again what a regress step reaches: the verdicts, the sup and inf values and the deadlocks must stay
// those of the plain search, whether the measures only grow or not (v goes up and down in these
// models), hold only under a guard, or give vectors that are not ordered.
TEST(Differential, sweepLineKeepsTheVerdicts) {
    onRicherModels(20261219, true,
                   [](std::mt19937 &random, int round, const std::string &model, const Options &options,
                      Explored &plain) {
                       static const char *const MEASURES[] = {"v", "2 - v", "v * 3 + (P0.l0 ? 1 : 0)",
                                                              "v > 0 : 2 - v", "v; P0.l0 ? 1 : 0"};
                       std::ostringstream queries;
                       for (int k = 0; k < 6; ++k) {
                           const Goal goal = randomGoal(random, *plain.system, 2);
                           queries << "E<> " << goal.text << "\nA[] " << goal.text << "\n";
                       }
                       queries << "sup{P0.l0}: x0, v\ninf{P0.l1}: x0\n";
                       if (deadlockAccepted(model)) {
                           queries << "E<> deadlock\n";
                       }
                       const std::string swept = model + "progress { " + MEASURES[round % 5] + "; }\n";
                       CheckerFixture sweeping;
                       ASSERT_TRUE(sweeping.load(swept, options)) << swept;
                       EXPECT_EQ(plain.f.check(queries.str()), sweeping.check(queries.str()))
                           << "round " << round << "\n"
                           << swept << queries.str();
                       for (size_t k = 0; k < plain.f.jobs.size() && k < sweeping.jobs.size(); ++k) {
                           EXPECT_EQ(plain.f.jobs[k]->feedback(), sweeping.jobs[k]->feedback())
                               << "round " << round << ", property " << k + 1 << "\n"
                               << swept << queries.str();
                       }
                   });
}

// The convex hull over-approximates: a goal it never reaches is unreachable, one it reaches may be;
// with a trace the verdict is exact, from the re-checked trace or an exact search.
TEST(Differential, convexHullVerdictsMatchBruteForce) {
    std::mt19937 random(soak::seed(20261215));
    for (int round = 0; round < soak::cases(12, 300); ++round) {
        const Network net = randomNetwork(random);
        const std::set<Valuation> reachable = explore(net);
        std::ostringstream queries;
        std::vector<int32_t> exact;
        for (int p = 0; p < 2; ++p) {
            for (size_t l = 0; l < net.processes[p].invariants.size(); ++l) {
                for (int k = 0; k <= 2; ++k) {
                    const bool found =
                        std::any_of(reachable.begin(), reachable.end(),
                                    [&](const Valuation &s) { return s.locations[p] == int(l) && s.v == k; });
                    queries << "E<> P" << p << ".L" << l << " && v == " << k << "\n";
                    exact.push_back(found ? 2 : 3);
                }
            }
        }
        for (int withTrace = 0; withTrace <= 1; ++withTrace) {
            Options options;
            options.representation = Representation::CONVEX_HULL;
            options.searchOrder = static_cast<SearchOrder>(round % 2);
            options.traceKind = static_cast<TraceKind>(withTrace);
            std::vector<int32_t> expected = exact;
            if (withTrace == 0) {
                std::replace(expected.begin(), expected.end(), 2, 4);
            }
            CheckerFixture f;
            ASSERT_TRUE(f.load(net.text(), options)) << net.text();
            const std::vector<int32_t> got = f.check(queries.str());
            // Without a trace a reached goal may be one of the approximation only.
            for (size_t i = 0; withTrace == 0 && i < got.size(); ++i) {
                if (got[i] == 4 && exact[i] == 3) {
                    expected[i] = 4;
                }
            }
            EXPECT_EQ(expected, got) << "round " << round << ", trace " << withTrace << "\n"
                                     << net.text() << queries.str();
        }
    }
}

// The convex hull on random models with strict bounds, differences of clocks, clocks set to other
// values than 0, bounds of v and ranked processes: a goal it never reaches is unreachable, one it reaches may
// be; with a trace the verdict is exact, from the re-checked trace or an exact search.
TEST(Differential, convexHullOnRicherModelsMatchesTheExplorer) {
    const support::ModelShape shapes[] = {
        {.strict = true, .scale = 1},
        {.clockValues = true, .boundsOfV = true, .strict = true, .scale = 1},
        {.diagonals = true},
        {.strict = true, .processPriorities = true, .scale = 1}};
    for (const support::ModelShape &shape : shapes) {
        const auto check = [&shape](std::mt19937 &random, int round, const std::string &model,
                                    const Options &options, Explored &e) {
            std::ostringstream queries;
            std::vector<int32_t> exact;
            for (int k = 0; k < 6; ++k) {
                const Goal goal = randomGoal(random, *e.system, 2, shape.diagonals, shape.scale);
                bool some = false;
                e.explorer->forEachReached([&](ConcreteState &state) { some = some || goal.holds(state); });
                queries << "E<> " << goal.text << "\n";
                exact.push_back(some ? JOB_SATISFIED : JOB_NOT_SATISFIED);
            }
            for (const TraceKind trace : {TraceKind::NONE, TraceKind::SOME}) {
                Options hull = options;
                hull.representation = Representation::CONVEX_HULL;
                hull.traceKind = trace;
                CheckerFixture f;
                ASSERT_TRUE(f.load(model, hull));
                std::vector<int32_t> got = f.check(queries.str());
                for (size_t k = 0; trace == TraceKind::NONE && k < got.size(); ++k) {
                    if (got[k] == JOB_MAYBE_SATISFIED) {
                        got[k] = exact[k];
                    }
                }
                EXPECT_EQ(exact, got) << "round " << round << ", trace " << static_cast<int>(trace) << "\n"
                                      << model << queries.str();
            }
        };
        onRicherModels(20261224, false, check, shape, 6);
    }
}

} // namespace
