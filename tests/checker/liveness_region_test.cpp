// E[], A<> and leads-to with clock formulas, convex or not, against a region graph. With one clock x
// and integer constants up to M, the regions are x == k (k <= M), k < x < k+1 (k < M) and x > M; every
// constraint is constant on a region, so the graph is exact. A maximal run inside a formula is a path
// within it to a cycle (the region x > M loops on itself where time may pass) or to a region that has
// no move at all.

#include "checker_support.h"
#include "run_graph.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using checkertest::CheckerFixture;

constexpr int MAX_CONSTANT = 3;
constexpr int ABOVE = 2 * MAX_CONSTANT + 1; ///< the region x > M

/// A value inside region r: r / 2 (k for x == k, k + 0.5 for the open ones, M + 0.5 above M).
double sample(int region) {
    return region / 2.0;
}

struct Constraint {
    const char *op = nullptr; ///< null: none
    int bound = 0;

    bool holds(double x) const {
        const std::string o = op == nullptr ? "" : op;
        return o.empty() || (o == "<=" && x <= bound) || (o == "<" && x < bound) ||
               (o == ">=" && x >= bound) || (o == ">" && x > bound) || (o == "==" && x == bound);
    }
    std::string text() const { return "x " + std::string(op) + " " + std::to_string(bound); }
};

struct Edge {
    int source;
    int target;
    Constraint guard;
    bool reset = false;
    int assign = -1; ///< v = assign, -1: none
};

struct Process {
    std::vector<char> kind; ///< 'n'ormal or 'c'ommitted
    std::vector<Constraint> invariant;
    std::vector<Edge> edges;
};

using Node = std::array<int, 4>; ///< location of P0, location of P1, v, region of x

struct Network {
    std::array<Process, 2> processes;

    std::string text() const {
        std::ostringstream out;
        out << "clock x;\nint[0,1] v;\n";
        for (int p = 0; p < 2; ++p) {
            const Process &process = processes[p];
            out << "process P" << p << "() {\nstate ";
            for (size_t l = 0; l < process.kind.size(); ++l) {
                out << (l > 0 ? ", " : "") << "L" << l;
                if (process.invariant[l].op != nullptr) {
                    out << " { " << process.invariant[l].text() << " }";
                }
            }
            out << ";\n";
            std::string committed;
            for (size_t l = 0; l < process.kind.size(); ++l) {
                if (process.kind[l] == 'c') {
                    committed += (committed.empty() ? "L" : ", L") + std::to_string(l);
                }
            }
            if (!committed.empty()) {
                out << "commit " << committed << ";\n";
            }
            out << "init L0;\ntrans ";
            for (size_t e = 0; e < process.edges.size(); ++e) {
                const Edge &edge = process.edges[e];
                out << (e > 0 ? ",\n  " : "") << "L" << edge.source << " -> L" << edge.target << " {";
                if (edge.guard.op != nullptr) {
                    out << " guard " << edge.guard.text() << ";";
                }
                if (edge.reset || edge.assign >= 0) {
                    out << " assign ";
                    if (edge.reset) {
                        out << "x = 0" << (edge.assign >= 0 ? ", " : "");
                    }
                    if (edge.assign >= 0) {
                        out << "v = " << edge.assign;
                    }
                    out << ";";
                }
                out << " }";
            }
            out << ";\n}\n";
        }
        out << "system P0, P1;\n";
        return out.str();
    }

    bool valid(const Node &s) const {
        return processes[0].invariant[s[0]].holds(sample(s[3])) &&
               processes[1].invariant[s[1]].holds(sample(s[3]));
    }
    bool committed(const Node &s) const {
        return processes[0].kind[s[0]] == 'c' || processes[1].kind[s[1]] == 'c';
    }

    /// In x > M time loops on the region itself, so only a region without any move ends a run.
    bool mayStop(const Node &, const std::vector<Node> &next) const { return next.empty(); }

    /// The regions one step of time or one transition leads to.
    std::vector<Node> successors(const Node &s) const {
        std::vector<Node> result;
        if (!committed(s)) {
            Node later = s;
            later[3] = std::min(s[3] + 1, ABOVE);
            if (valid(later)) {
                result.push_back(later);
            }
        }
        for (int p = 0; p < 2; ++p) {
            if (committed(s) && processes[p].kind[s[p]] != 'c') {
                continue;
            }
            for (const Edge &edge : processes[p].edges) {
                if (edge.source != s[p] || !edge.guard.holds(sample(s[3]))) {
                    continue;
                }
                Node next = s;
                next[p] = edge.target;
                next[3] = edge.reset ? 0 : s[3];
                if (edge.assign >= 0) {
                    next[2] = edge.assign;
                }
                if (valid(next)) {
                    result.push_back(next);
                }
            }
        }
        return result;
    }
};

Constraint randomConstraint(std::mt19937 &random, bool upper) {
    static const char *const uppers[] = {"<=", "<"};
    static const char *const all[] = {"<=", "<", ">=", ">", "=="};
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Constraint c;
    c.op = upper ? uppers[pick(0, 1)] : all[pick(0, 4)];
    c.bound = pick(1, MAX_CONSTANT);
    return c;
}

Network randomNetwork(std::mt19937 &random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Network net;
    for (Process &process : net.processes) {
        const int locations = pick(&process == &net.processes[0] ? 2 : 1, 3); // formulas name P0.L1
        for (int l = 0; l < locations; ++l) {
            process.kind.push_back(pick(0, 5) == 0 ? 'c' : 'n');
            process.invariant.push_back(pick(0, 1) == 0 ? randomConstraint(random, true) : Constraint());
        }
        const int edges = pick(1, 3);
        for (int e = 0; e < edges; ++e) {
            Edge edge;
            edge.source = pick(0, locations - 1);
            edge.target = pick(0, locations - 1);
            if (pick(0, 2) > 0) {
                edge.guard = randomConstraint(random, false);
            }
            edge.reset = pick(0, 1) == 0;
            edge.assign = pick(0, 2) == 0 ? pick(0, 1) : -1;
            process.edges.push_back(edge);
        }
    }
    return net;
}

using Formula = checkertest::Formula<Node>;

/// Mostly formulas whose clock part has a gap, such as x <= 1 || x >= 2.
Formula randomFormula(std::mt19937 &random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const int low = pick(0, MAX_CONSTANT - 1);
    const int high = pick(low + 1, MAX_CONSTANT);
    const bool strict = pick(0, 1) == 0;
    const std::string gap = strict ? "x < " + std::to_string(low) + " || x > " + std::to_string(high)
                                   : "x <= " + std::to_string(low) + " || x >= " + std::to_string(high);
    auto outside = [=](const Node &s) {
        const double x = sample(s[3]);
        return strict ? x < low || x > high : x <= low || x >= high;
    };
    const int l = pick(0, 1);
    const std::string location = "P0.L" + std::to_string(l);
    switch (pick(0, 4)) {
    case 0:
        return {"(" + gap + ")", outside};
    case 1:
        return {"(" + location + " || " + gap + ")", [=](const Node &s) { return s[0] == l || outside(s); }};
    case 2:
        return {"(v == 1 || " + gap + ")", [=](const Node &s) { return s[2] == 1 || outside(s); }};
    case 3:
        return {"(x > " + std::to_string(low) + " && x < " + std::to_string(high) + ")",
                [=](const Node &s) { return sample(s[3]) > low && sample(s[3]) < high; }};
    default:
        return {"(" + location + " && x <= " + std::to_string(high) + ")",
                [=](const Node &s) { return s[0] == l && sample(s[3]) <= high; }};
    }
}

/// Hand-worked models: one clock x, the formula's gap 1 < x < 2; s = satisfied, n = NOT satisfied.
TEST(LivenessRegions, handWorkedFormulasWithAGap) {
    struct Case {
        const char *model;
        const char *query;
        int32_t expected;
    };
    // Every run of A passes 1 < x < 2 before the loop at x == 3 can be taken again.
    const char *const lap =
        "clock x;\nprocess P() {\nstate I { x <= 0 }, A { x <= 3 };\ninit I;\n"
        "trans I -> A { assign x = 0; }, A -> A { guard x == 3; assign x = 0; };\n}\nsystem P;\n";
    // A is entered at any x in [0, 3]: from x >= 2 time passes for ever inside the formula.
    const char *const thick =
        "clock x;\nprocess P() {\nstate I { x <= 3 }, A;\ninit I;\ntrans I -> A { };\n}\n"
        "system P;\n";
    // The loop is entered from B at x in [0, 3] and taken at x == 3: laps that start at x <= 1 cross
    // the gap, laps that start at x >= 2 do not.
    const char *const twoWays =
        "clock x;\nprocess P() {\nstate B { x <= 3 }, A { x <= 3 }, C { x <= 1 };\ninit B;\n"
        "trans B -> A { }, A -> C { guard x == 3; assign x = 0; },\n"
        "  C -> A { guard x <= 1; };\n}\nsystem P;\n";
    const Case cases[] = {
        {lap, "E[] (P.I || x <= 1 || x >= 2)", 3},
        {lap, "A<> (P.A && x > 1 && x < 2)", 2},
        {lap, "P.I --> (P.A && x > 1 && x < 2)", 2},
        {lap, "E[] (P.I || x < 1 || x >= 1)", 2},
        {thick, "E[] (P.I || x <= 1 || x >= 2)", 2},
        {thick, "A<> (P.A && x > 1 && x < 2)", 3},
        {thick, "E[] (P.I || x < 1 || x > 2)", 2},
        {thick, "P.A --> x > 1 && x < 2", 3},
        {twoWays, "E[] (P.B || P.C || x <= 1 || x >= 2)", 3},
        {twoWays, "E[] (P.B || P.C || x <= 1 || x >= 3)", 3},
        {twoWays, "E[] (P.B || P.C || x < 1 || x >= 2)", 3},
        {twoWays, "E[] (P.B || x <= 1 || x >= 2)", 3},
        {twoWays, "E[] (P.B || x >= 0)", 2},
    };
    for (const Case &c : cases) {
        CheckerFixture f;
        ASSERT_TRUE(f.load(c.model));
        EXPECT_EQ(std::vector<int32_t>{c.expected}, f.check(c.query)) << c.model << c.query;
    }
}

TEST(LivenessRegions, formulasWithAGapMatchTheRegionGraph) {
    std::mt19937 random(20261214);
    for (int round = 0; round < 10; ++round) {
        const Network net = randomNetwork(random);
        const Node initial{0, 0, 0, 0};
        const checkertest::RunGraph<Node, Network> graph(net, initial);

        std::ostringstream queries;
        std::vector<int32_t> expected;
        for (int k = 0; k < 2; ++k) {
            const Formula p = randomFormula(random);
            const Formula q = randomFormula(random);
            graph.expect(initial, p, q, queries, expected);
        }

        Options options;
        options.searchOrder = static_cast<SearchOrder>(round % 2);
        options.traceKind = round % 3 == 0 ? TraceKind::SOME : TraceKind::NONE;
        CheckerFixture f;
        ASSERT_TRUE(f.load(net.text(), options)) << net.text();
        EXPECT_EQ(expected, f.check(queries.str())) << "round " << round << "\n"
                                                    << net.text() << queries.str();
    }
}

} // namespace
