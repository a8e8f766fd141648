// E[], A<>, leads-to and E<>* on random networks without clocks against an explicit graph: there every
// discrete state is one node, time can pass for ever wherever it may pass at all, and a maximal run
// inside a formula is a path within it to a cycle, to a state that lets time pass, or to a state
// without any move. Some networks rank one channel above the other (E<>* is refused there).

#include "checker_support.h"
#include "run_graph.h"
#include "state_goal.h"
#include "support/compiledmodel.h"
#include "support/concreteexplorer.h"
#include "support/names.h"
#include "support/randommodels.h"
#include "support/soak.h"
#include "timed_rounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using checkertest::CheckerFixture;

enum Sync { NONE, SEND_C, RECEIVE_C, SEND_U, RECEIVE_U };

struct Edge {
    int source;
    int target;
    int guard = -1; ///< v == guard, -1: none
    Sync sync = NONE;
    int assign = -1; ///< v = assign, -1: none (never on receivers: the order of updates is not at stake)
};

struct Process {
    std::vector<char> kind; ///< per location: 'n'ormal, 'c'ommitted, 'u'rgent
    std::vector<Edge> edges;
};

using Node = std::array<int, 3>; ///< location of P0, location of P1, v

struct Network {
    std::array<Process, 2> processes;
    /// 0: no priorities; 1: a transition on c waits while one on u can be taken; 2: the other way round.
    int priorities = 0;

    std::string text() const {
        std::ostringstream out;
        out << "int[0,2] v;\nchan c;\nurgent chan u;\n";
        if (priorities != 0) {
            out << (priorities == 1 ? "chan priority c < u;\n" : "chan priority u < c;\n");
        }
        for (int p = 0; p < 2; ++p) {
            const Process &process = processes[p];
            out << "process P" << p << "() {\nstate ";
            for (size_t l = 0; l < process.kind.size(); ++l) {
                out << (l > 0 ? ", " : "") << "L" << l;
            }
            out << ";\n";
            for (char kind : {'c', 'u'}) {
                std::string names;
                for (size_t l = 0; l < process.kind.size(); ++l) {
                    if (process.kind[l] == kind) {
                        names += (names.empty() ? "L" : ", L") + std::to_string(l);
                    }
                }
                if (!names.empty()) {
                    out << (kind == 'c' ? "commit " : "urgent ") << names << ";\n";
                }
            }
            out << "init L0;\ntrans ";
            for (size_t e = 0; e < process.edges.size(); ++e) {
                const Edge &edge = process.edges[e];
                out << (e > 0 ? ",\n  " : "") << "L" << edge.source << " -> L" << edge.target << " {";
                if (edge.guard >= 0) {
                    out << " guard v == " << edge.guard << ";";
                }
                static const char *const syncs[] = {"", "c!", "c?", "u!", "u?"};
                if (edge.sync != NONE) {
                    out << " sync " << syncs[edge.sync] << ";";
                }
                if (edge.assign >= 0) {
                    out << " assign v = " << edge.assign << ";";
                }
                out << " }";
            }
            out << ";\n}\n";
        }
        out << "system P0, P1;\n";
        return out.str();
    }

    bool enabled(const Edge &edge, int process, const Node &s) const {
        return edge.source == s[process] && (edge.guard < 0 || edge.guard == s[2]);
    }
    bool committed(int process, const Node &s) const { return processes[process].kind[s[process]] == 'c'; }

    std::vector<Node> successors(const Node &s) const {
        // Each successor with its channel: NONE, SEND_C or SEND_U.
        std::vector<std::pair<Node, Sync>> moves = allMoves(s);
        const Sync lower = priorities == 1 ? SEND_C : SEND_U;
        const Sync higher = priorities == 1 ? SEND_U : SEND_C;
        const bool blocking =
            priorities != 0 &&
            std::any_of(moves.begin(), moves.end(), [&](const auto &move) { return move.second == higher; });
        std::vector<Node> result;
        for (const auto &[next, channel] : moves) {
            if (!(blocking && channel == lower)) {
                result.push_back(next);
            }
        }
        return result;
    }

    std::vector<std::pair<Node, Sync>> allMoves(const Node &s) const {
        const bool anyCommitted = committed(0, s) || committed(1, s);
        std::vector<std::pair<Node, Sync>> result;
        for (int p = 0; p < 2; ++p) {
            for (const Edge &edge : processes[p].edges) {
                if (!enabled(edge, p, s)) {
                    continue;
                }
                if (edge.sync == NONE) {
                    if (!anyCommitted || committed(p, s)) {
                        Node next = s;
                        next[p] = edge.target;
                        if (edge.assign >= 0) {
                            next[2] = edge.assign;
                        }
                        result.push_back({next, NONE});
                    }
                    continue;
                }
                if (edge.sync != SEND_C && edge.sync != SEND_U) {
                    continue;
                }
                const Sync partner = edge.sync == SEND_C ? RECEIVE_C : RECEIVE_U;
                for (const Edge &other : processes[1 - p].edges) {
                    if (other.sync == partner && enabled(other, 1 - p, s) &&
                        (!anyCommitted || committed(p, s) || committed(1 - p, s))) {
                        Node next = s;
                        next[p] = edge.target;
                        next[1 - p] = other.target;
                        if (edge.assign >= 0) {
                            next[2] = edge.assign;
                        }
                        result.push_back({next, edge.sync});
                    }
                }
            }
        }
        return result;
    }

    bool mayStop(const Node &s, const std::vector<Node> &next) const { return next.empty() || delayable(s); }

    bool delayable(const Node &s) const {
        for (int p = 0; p < 2; ++p) {
            if (processes[p].kind[s[p]] != 'n') {
                return false;
            }
        }
        for (int p = 0; p < 2; ++p) {
            for (const Edge &edge : processes[p].edges) {
                if (edge.sync == SEND_U && enabled(edge, p, s)) {
                    for (const Edge &other : processes[1 - p].edges) {
                        if (other.sync == RECEIVE_U && enabled(other, 1 - p, s)) {
                            return false;
                        }
                    }
                }
            }
        }
        return true;
    }
};

Network randomNetwork(std::mt19937 &random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Network net;
    net.priorities = pick(0, 3) == 0 ? pick(1, 2) : 0;
    for (Process &process : net.processes) {
        const int locations = pick(1, 3);
        for (int l = 0; l < locations; ++l) {
            const int k = pick(0, 9);
            process.kind.push_back(k < 2 ? 'c' : k < 4 ? 'u' : 'n');
        }
        const int edges = pick(1, 4);
        for (int e = 0; e < edges; ++e) {
            Edge edge;
            edge.source = pick(0, locations - 1);
            edge.target = pick(0, locations - 1);
            edge.guard = pick(0, 2) == 0 ? pick(0, 2) : -1;
            edge.sync = pick(0, 2) == 0 ? static_cast<Sync>(pick(1, 4)) : NONE;
            if (edge.sync != RECEIVE_C && edge.sync != RECEIVE_U && pick(0, 2) == 0) {
                edge.assign = pick(0, 2);
            }
            process.edges.push_back(edge);
        }
    }
    if (net.priorities != 0) {
        // Transitions on both channels from one location of each process, so that they meet.
        for (const Sync sync : {SEND_C, SEND_U}) {
            Process &sender = net.processes[0];
            Process &receiver = net.processes[1];
            const int last = static_cast<int>(sender.kind.size()) - 1;
            sender.edges.push_back({0, pick(0, last), -1, sync, -1});
            const int from = pick(0, static_cast<int>(receiver.kind.size()) - 1);
            receiver.edges.push_back({from, from, -1, sync == SEND_C ? RECEIVE_C : RECEIVE_U, -1});
        }
    }
    return net;
}

/// A state formula both as query text and as a test on nodes.
using Formula = checkertest::Formula<Node>;

Formula randomFormula(std::mt19937 &random, const Network &net) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const int p = pick(0, 1);
    const int l = pick(0, int(net.processes[p].kind.size()) - 1);
    const int k = pick(0, 2);
    const std::string location = support::numbered("P", p) + support::numbered(".L", l);
    switch (pick(0, 3)) {
    case 0:
        return {location, [=](const Node &s) { return s[p] == l; }};
    case 1:
        return {"not " + location, [=](const Node &s) { return s[p] != l; }};
    case 2:
        return {"v != " + std::to_string(k), [=](const Node &s) { return s[2] != k; }};
    default:
        return {"(" + location + " or v == " + std::to_string(k) + ")",
                [=](const Node &s) { return s[p] == l || s[2] == k; }};
    }
}

TEST(LivenessDifferential, clocklessNetworksMatchTheGraph) {
    std::mt19937 random(soak::seed(20261213));
    for (int round = 0; round < soak::cases(12, 150); ++round) {
        const Network net = randomNetwork(random);
        const Node initial{0, 0, 0};
        const checkertest::RunGraph<Node, Network> graph(net, initial);

        std::ostringstream queries;
        std::vector<int32_t> expected;
        for (int k = 0; k < 2; ++k) {
            const Formula p = randomFormula(random, net);
            const Formula q = randomFormula(random, net);
            graph.expect(initial, p, q, queries, expected);
            if (net.priorities != 0) {
                continue; // robust properties are refused with priorities
            }
            bool found = false;
            for (const Node &s : graph.reachable) {
                found = found || q.holds(s);
            }
            queries << "E<>* " << q.text << "\n";
            expected.push_back(found ? 2 : 3);
        }

        Options options;
        options.searchOrder = static_cast<SearchOrder>(round % 2);
        options.traceKind = round % 3 == 0 ? TraceKind::SOME : TraceKind::NONE;
        options.representation = round % 4 == 1 ? Representation::DIFFERENCE_BOUND_MATRICES
                                                : Representation::MINIMAL_CONSTRAINT_SYSTEMS;
        CheckerFixture f;
        ASSERT_TRUE(f.load(net.text(), options)) << net.text();
        EXPECT_EQ(expected, f.check(queries.str())) << "round " << round << "\n"
                                                    << net.text() << queries.str();
    }
}

/// The brute-force explorer's view of a model without clocks, for the run graph.
struct ExplorerNet {
    using Key = support::ConcreteExplorer::Key;
    support::ConcreteExplorer *explorer;

    std::vector<Key> successors(const Key &key) const { return explorer->successorKeys(key); }
    bool mayStop(const Key &key, const std::vector<Key> &next) const {
        return next.empty() || explorer->mayDelay(key);
    }
};

/// A random formula over the locations (a key's first entries) and v (the entry after them).
checkertest::Formula<ExplorerNet::Key> randomKeyFormula(std::mt19937 &random, System &system, int depth) {
    using Key = ExplorerNet::Key;
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    if (depth == 0 || pick(3) == 0) {
        const size_t processes = system.getProcesses().size();
        if (pick(3) == 0) {
            const int value = pick(3);
            return {support::numbered("v == ", value),
                    [processes, value](const Key &k) { return k[processes] == value; }};
        }
        const size_t p = size_t(pick(int(processes)));
        const std::vector<Location *> &locations = system.getProcesses()[p]->getLocations();
        const Location *location = locations[size_t(pick(int(locations.size())))];
        const int32_t index = location->getGlobalIndex();
        return {system.getProcesses()[p]->getName() + "." + location->getName(),
                [p, index](const Key &k) { return k[p] == index; }};
    }
    const auto left = randomKeyFormula(random, system, depth - 1);
    if (pick(3) == 0) {
        return {"!(" + left.text + ")", [left](const Key &k) { return !left.holds(k); }};
    }
    const auto right = randomKeyFormula(random, system, depth - 1);
    if (pick(2) == 0) {
        return {"(" + left.text + " && " + right.text + ")",
                [left, right](const Key &k) { return left.holds(k) && right.holds(k); }};
    }
    return {"(" + left.text + " || " + right.text + ")",
            [left, right](const Key &k) { return left.holds(k) || right.holds(k); }};
}

// The random models of the search differential without their clocks: three processes, broadcast,
// urgent channels and locations, committed locations and priorities, against the run graph of the
// brute-force explorer's states.
TEST(LivenessDifferential, richerClocklessModelsMatchTheGraph) {
    std::mt19937 random(soak::seed(20261220));
    for (int round = 0; round < soak::cases(12, 300); ++round) {
        const std::string model = support::randomClosedModel(random, {.clocks = false});
        SCOPED_TRACE(model);
        support::CompiledModel compiled;
        ASSERT_TRUE(compiled.compile(model, support::Analysis::processes));
        support::ConcreteExplorer explorer(compiled.system.get(), 0);
        const ExplorerNet net{&explorer};
        const ExplorerNet::Key initial = explorer.initialKey();
        const checkertest::RunGraph<ExplorerNet::Key, ExplorerNet> graph(net, initial);
        std::ostringstream queries;
        std::vector<int32_t> expected;
        for (int k = 0; k < 3; ++k) {
            const auto p = randomKeyFormula(random, *compiled.system, 2);
            const auto q = randomKeyFormula(random, *compiled.system, 2);
            graph.expect(initial, p, q, queries, expected);
        }
        Options options;
        options.searchOrder = static_cast<SearchOrder>(round % 2);
        CheckerFixture f;
        ASSERT_TRUE(f.load(model, options));
        EXPECT_EQ(expected, f.check(queries.str())) << "round " << round << "\n" << queries.str();
    }
}

using checkertest::RegionNet;

// E[], A<>, leads-to, E<>, A[] and deadlocks with random clock formulas on the random models of the
// search differential with two clocks, strict guards and invariants, clocks set to other values than
// 0, bounds of v and ranked processes among them, against their region graphs: a formula must hold
// all along a run, in the regions between whole values too. Under the convex hull and bit-state hashing
// the certain answers are the region graph's; the robust search reaches at least what the region graph
// reaches. Deadlocks are asked for before and after a formula narrows the zone.
TEST(LivenessDifferential, timedModelsMatchTheRegionGraph) {
    std::mt19937 random(soak::seed(20261221));
    for (int round = 0; round < soak::cases(12, 300); ++round) {
        checkertest::TimedRound timed(random, round);
        SCOPED_TRACE(timed.text);
        ASSERT_TRUE(timed.compile());
        System &system = *timed.compiled.system;
        support::ConcreteExplorer &explorer = *timed.explorer;
        const RegionNet net{&explorer};
        const RegionNet::Key initial = explorer.initialKey();
        const checkertest::RunGraph<RegionNet::Key, RegionNet> graph(net, initial);
        auto formula = [&](int depth) {
            const checkertest::Goal goal = checkertest::randomGoal(random, system, depth, false, 1);
            return checkertest::Formula<RegionNet::Key>{
                goal.text,
                [goal, &explorer](const RegionNet::Key &key) { return goal.holds(*explorer.stateOf(key)); }};
        };
        std::ostringstream queries;
        std::vector<int32_t> expected;
        // Drift only adds runs: what the model reaches, its robust search reaches too.
        std::ostringstream robust;
        std::vector<int32_t> robustFloor;
        for (int k = 0; k < 3; ++k) {
            const auto p = formula(2);
            const auto q = formula(2);
            graph.expect(initial, p, q, queries, expected);
            bool some = false;
            bool every = true;
            for (const RegionNet::Key &key : graph.reachable) {
                some = some || q.holds(key);
                every = every && p.holds(key);
            }
            queries << "E<> " << q.text << "\nA[] " << p.text << "\n";
            expected.push_back(some ? 2 : 3);
            expected.push_back(every ? 2 : 3);
            robust << "E<>* " << q.text << "\nA[]* " << p.text << "\n";
            robustFloor.push_back(some ? 2 : 0);
            robustFloor.push_back(every ? 0 : 3);
            // The model checker refuses the deadlock predicate with priorities and guarded receivers.
            if (!system.getHasPriorities() && !system.getBroadcastClockGuards()) {
                // A state that can move only after a delay is no deadlock, also where the formula
                // narrowed its zone first.
                bool stuck = false;
                bool moving = false;
                bool everyOrStuck = true;
                for (const RegionNet::Key &key : graph.reachable) {
                    const bool dead = explorer.deadlockedKey(key);
                    stuck = stuck || (q.holds(key) && dead);
                    moving = moving || (q.holds(key) && !dead);
                    everyOrStuck = everyOrStuck && (p.holds(key) || dead);
                }
                queries << "E<> (deadlock && " << q.text << ")\nE<> (" << q.text << " && deadlock)\nE<> ("
                        << q.text << " && !deadlock)\nA[] (" << p.text << " || deadlock)\n";
                expected.insert(expected.end(),
                                {stuck ? 2 : 3, stuck ? 2 : 3, moving ? 2 : 3, everyOrStuck ? 2 : 3});
            }
        }
        Options options = checkertest::timedOptions(round);
        options.traceKind = round % 4 == 3 ? TraceKind::SOME : TraceKind::NONE;
        // A store kept from property to property, random depth first and the shortest or fastest trace
        // with the orders by cost take turns too: none may change a verdict.
        options.reuse = round % 5 == 2;
        if (round % 7 == 4) {
            options.searchOrder = SearchOrder::RANDOM_DEPTH_FIRST;
        }
        if (round % 6 == 1) {
            options.traceKind = TraceKind::OPTIMAL;
            options.traceCriterion = round / 6 % 2 == 0 ? TraceCriterion::SHORTEST : TraceCriterion::FASTEST;
            options.searchOrder =
                round / 12 % 2 == 0 ? SearchOrder::OPTIMAL_FIRST : SearchOrder::RANDOM_OPTIMAL_DEPTH_FIRST;
        }
        CheckerFixture f;
        ASSERT_TRUE(f.load(timed.text, options));
        EXPECT_EQ(expected, f.check(queries.str()))
            << checkertest::describe(round, options) << ", reuse " << options.reuse << "\n"
            << queries.str();
        // Robust properties are refused with priorities and guarded receivers.
        if (!system.getHasPriorities() && !system.getBroadcastClockGuards()) {
            CheckerFixture drift;
            ASSERT_TRUE(drift.load(timed.text, options));
            const std::vector<int32_t> got = drift.check(robust.str());
            ASSERT_EQ(robustFloor.size(), got.size());
            for (size_t k = 0; k < got.size(); ++k) {
                if (robustFloor[k] != 0) {
                    EXPECT_EQ(robustFloor[k], got[k]) << "robust property " << k + 1 << " of\n"
                                                      << robust.str();
                }
            }
        }
        // The convex hull and bit-state hashing may answer "maybe"; what they answer for certain is the
        // region graph's, also where a table of 64 bits makes states collide.
        if (round % 3 != 0) {
            options.representation =
                round % 3 == 2 ? Representation::CONVEX_HULL : Representation::BIT_STATE_HASHING;
            options.hashTableBits = 6;
            options.reuse = options.reuse && options.representation == Representation::CONVEX_HULL;
            CheckerFixture approximation;
            ASSERT_TRUE(approximation.load(timed.text, options));
            const std::vector<int32_t> got = approximation.check(queries.str());
            ASSERT_EQ(expected.size(), got.size());
            for (size_t k = 0; k < got.size(); ++k) {
                if (got[k] == JOB_SATISFIED || got[k] == JOB_NOT_SATISFIED) {
                    EXPECT_EQ(expected[k], got[k])
                        << checkertest::describe(round, options) << ", property " << k + 1 << " of\n"
                        << queries.str();
                }
            }
        }
    }
}

} // namespace
