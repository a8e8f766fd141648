// Robust reachability adds the clock drift whether or not zones are extrapolated: -n 1 (no
// extrapolation) must give the verdicts of the default extrapolation, on hand-worked models with
// difference constraints and on random ones.

#include "base/interrupt.h"
#include "checker_support.h"
#include "support/names.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using checkertest::CheckerFixture;

std::vector<int32_t> verdictsWith(const std::string &model, const std::string &queries,
                                  const Options &options, CycleAnalysis analysis, RobustStart start) {
    CheckerFixture f;
    EXPECT_TRUE(f.load(model, options)) << model;
    f.checker->setCycleAnalysis(analysis);
    f.checker->setRobustStart(start);
    return f.check(queries);
}

/// The robust search's own verdicts, without the plain search first.
std::vector<int32_t> verdicts(const std::string &model, const std::string &queries, int32_t extrapolation,
                              CycleAnalysis analysis = CycleAnalysis::Fast) {
    Options options;
    options.extrapolation = static_cast<ExtrapolationKind>(extrapolation);
    return verdictsWith(model, queries, options, analysis, RobustStart::RobustSearchOnly);
}

// l1 keeps x - y == 1 for ever without drift; over unbounded time drift reaches any difference.
const char *const UNBOUNDED =
    "clock x, y;\nprocess P() {\nstate l0 { x <= 1 }, l1, goal;\ninit l0;\n"
    "trans l0 -> l1 { guard x == 1; assign y = 0; }, l1 -> goal { guard x - y > 1; };\n"
    "}\nsystem P;\n";

// bad needs x <= 1 and y >= 1 in l1: only the drift accumulated around the l1-l2 cycle gets there.
const char *const CYCLE =
    "clock x, y;\nprocess P() {\nstate l0, l1 { x <= 2 }, l2 { y <= 2 }, bad;\ninit l0;\n"
    "trans l0 -> l1 { guard x == 1; assign y = 0; }, l1 -> l2 { guard x == 2; assign x = 0; },\n"
    "  l2 -> l1 { guard y == 2; assign y = 0; }, l1 -> bad { guard x <= 1 && y >= 1; };\n"
    "}\nsystem P;\n";

// The loop takes no time (y <= 0) and x, bounded by the invariant, is never reset: drift adds nothing
// around it, though the loop enlarged by any amount would let x - y grow to 1.
const char *const ZENO = "clock x, y;\nprocess P() {\nstate l0 { x <= 1 }, goal;\ninit l0;\n"
                         "trans l0 -> l0 { guard y <= 0; assign y = 0; }, l0 -> goal { guard x - y >= 1; };\n"
                         "}\nsystem P;\n";

/// A model, its queries and their hand-worked verdicts.
struct HandCase {
    const char *model;
    const char *queries;
    std::vector<int32_t> expected; ///< 2 satisfied, 3 not
};

TEST(RobustDrift, handWorkedModelsWithAndWithoutExtrapolation) {
    const HandCase cases[] = {
        {UNBOUNDED, "E<> P.goal\nE<>* P.goal\nA[]* not P.goal\nA[]* x - y <= 1 || P.l0\n", {3, 2, 3, 3}},
        {CYCLE, "E<> P.bad\nE<>* P.bad\nA[]* not P.bad\n", {3, 2, 3}},
        {ZENO, "E<> P.goal\nE<>* P.goal\nA[]* not P.goal\nE<>* P.l0 && x - y >= 1\n", {3, 3, 2, 3}},
    };
    for (const HandCase &c : cases) {
        for (int32_t extrapolation : {0, 1, 2}) {
            EXPECT_EQ(c.expected, verdicts(c.model, c.queries, extrapolation))
                << c.model << c.queries << "-n " << extrapolation;
        }
    }
}

/// A process over the clocks x and y with difference guards. In a bounded location every clock has an
/// upper bound; an open one has none, and its edges lead only to sinks: the zone graph stays finite
/// without extrapolation.
std::string randomProcess(std::mt19937 &random, const std::string &name) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    static const char *const ops[] = {"<=", "<", ">=", ">", "=="};
    auto constraint = [&](const std::string &term) {
        return term + " " + ops[pick(0, 4)] + " " + std::to_string(pick(term.size() > 1 ? -2 : 0, 3));
    };
    const int bounded = pick(1, 3);
    const int open = 1;
    const int sinks = 2;
    std::ostringstream out;
    out << "process " << name << "() {\nstate ";
    for (int l = 0; l < bounded; ++l) {
        out << "b" << l << " { x <= " << pick(1, 3) << " && y <= " << pick(1, 3) << " }, ";
    }
    for (int l = 0; l < open; ++l) {
        out << "o" << l << ", ";
    }
    for (int l = 0; l < sinks; ++l) {
        out << (l > 0 ? ", " : "") << "s" << l;
    }
    out << ";\ninit b0;\ntrans ";
    std::vector<std::string> edges;
    auto edge = [&](const std::string &source, const std::string &target) {
        std::string body;
        if (pick(0, 2) > 0) {
            body += " guard " + constraint(pick(0, 1) == 0 ? "x - y" : "y - x");
            if (pick(0, 1) == 0) {
                body += " && " + constraint(pick(0, 1) == 0 ? "x" : "y");
            }
            body += ";";
        }
        const int reset = pick(0, 3);
        if (reset < 3) {
            body += std::string(" assign ") +
                    (reset == 0   ? "x = 0"
                     : reset == 1 ? "y = 0"
                                  : "x = 0, y = 0") +
                    ";";
        }
        edges.push_back(source + " -> " + target + " {" + body + " }");
    };
    const int targets = bounded + open + sinks;
    auto target = [&](int k) {
        return k < bounded          ? support::numbered("b", k)
               : k < bounded + open ? support::numbered("o", k - bounded)
                                    : support::numbered("s", k - bounded - open);
    };
    for (int l = 0; l < bounded; ++l) {
        for (int e = pick(1, 3); e > 0; --e) {
            edge(support::numbered("b", l), target(pick(0, targets - 1)));
        }
    }
    // The drift of the open location's unbounded delay decides its way out.
    edges.push_back("o0 -> s0 { guard " + constraint(pick(0, 1) == 0 ? "x - y" : "y - x") + "; }");
    edge("b0", "o0");
    for (size_t e = 0; e < edges.size(); ++e) {
        out << (e > 0 ? ",\n  " : "") << edges[e];
    }
    out << ";\n}\n";
    return out.str();
}

std::string randomModel(std::mt19937 &random) {
    return "clock x, y;\n" + randomProcess(random, "P") + "system P;\n";
}

TEST(RobustDrift, noExtrapolationMatchesTheDefaultOnRandomDifferenceModels) {
    std::mt19937 random(20261214);
    const std::string queries = "E<>* P.s0\nE<>* P.s1\nA[]* not P.s0\nE<>* P.b0 && x - y > 2\n";
    for (int round = 0; round < 8; ++round) {
        const std::string model = randomModel(random);
        const std::vector<int32_t> plain = verdicts(model, queries, 0);
        EXPECT_EQ(plain, verdicts(model, queries, 1)) << "round " << round << "\n" << model;
    }
}

// Two processes of Fischer's protocol where entering also needs y - x <= 4, y running since the
// request: waiting loops unroll many cycles that share their steps and zones.
const char *const FISCHER =
    "const int k = 2;\nint[0,2] id = 0;\nprocess P(const int[1,2] pid) {\nclock x, y;\n"
    "state A, req { x <= k }, wait, cs;\ninit A;\n"
    "trans A -> req { guard id == 0; assign x = 0, y = 0; },\n"
    "  req -> wait { guard x <= k; assign x = 0, id = pid; },\n"
    "  wait -> req { guard id == 0; assign x = 0; },\n"
    "  wait -> cs { guard x > k && id == pid && y - x <= 2 * k; },\n"
    "  cs -> A { assign id = 0; };\n}\nsystem P;\n";

// Loops through a hub: only drift accumulated around the l1 loop after others leads to the goal. A
// search that stops unrolling once a state closes a cycle through the same last transition as its
// path state (a budget of one) misses it.
const char *const HUB =
    "clock x, y, z;\nprocess P() {\nstate h, l0 { x <= 3 }, l1 { z <= 4 }, l2, goal;\ninit h;\n"
    "trans h -> l0 { guard y == 1 && z < 1 && x - y <= 1; assign x = 0, y = 0; },\n"
    "  l0 -> h { guard y >= 2 && z <= 2; assign x = 0, z = 0; },\n"
    "  h -> l1 { guard z < 2; assign z = 0; },\n"
    "  l1 -> h { guard x >= 3 && y >= 3 && z <= 3 && x - y <= 0; },\n"
    "  h -> l2 { guard x < 1 && y >= 2; assign z = 0; },\n"
    "  l2 -> h { guard y <= 2 && z <= 2 && x - y <= -2; assign x = 0, y = 0; },\n"
    "  l1 -> goal { guard x - y < -3; };\n}\nsystem P;\n";

// The fast search (unrolling bounded by a state's transitions, cached zone operations, early ends)
// gives the verdicts of the reference search.
TEST(RobustDrift, fastSearchMatchesTheReference) {
    struct Case {
        std::string model;
        std::string queries;
    };
    std::vector<Case> cases = {
        {UNBOUNDED, "E<>* P.goal\nA[]* x - y <= 1 || P.l0\n"},
        {CYCLE, "E<>* P.bad\nA[]* not P.bad\n"},
        {FISCHER, "E<>* P(1).cs && P(2).cs\n"},
        {HUB, "E<>* P.goal\nA[]* not P.goal\n"},
    };
    std::mt19937 random(soak::seed(20261215));
    const std::string queries = "E<>* P.s0\nE<>* P.s1\nA[]* not P.s0\nE<>* P.b0 && x - y > 2\n";
    for (int round = soak::cases(6, 400); round > 0; --round) {
        cases.push_back({randomModel(random), queries});
    }
    for (const Case &c : cases) {
        EXPECT_EQ(verdicts(c.model, c.queries, 0, CycleAnalysis::Reference), verdicts(c.model, c.queries, 0))
            << c.model << c.queries;
    }
}

// Two such processes share the clocks: cycles then pass through several discrete parts, nest within
// one another and interleave, and each process's resets clear the other's bounds.
TEST(RobustDrift, fastSearchMatchesTheReferenceOnNetworks) {
    std::mt19937 random(soak::seed(20261216));
    const std::string queries = "E<>* P.s0 && Q.s0\nE<>* P.s1 || Q.o0\nA[]* not (P.b0 && Q.s0)\n";
    for (int round = soak::cases(4, 200); round > 0; --round) {
        std::string model = "clock x, y;\n" + randomProcess(random, "P") + randomProcess(random, "Q");
        model += "system P, Q;\n";
        for (int32_t extrapolation : {0, 1, 2}) {
            EXPECT_EQ(verdicts(model, queries, extrapolation, CycleAnalysis::Reference),
                      verdicts(model, queries, extrapolation))
                << model << "-n " << extrapolation;
        }
    }
}

/// HUB with one to three of its constants or guard operators changed. Random hubs seldom need drift
/// around several loops before the goal; models near HUB often do, so a search that unrolls too little
/// gives other verdicts there than the reference.
std::string mutatedHub(std::mt19937 &random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    static const char *const ops[] = {"<=", "<", "==", ">=", ">"};
    std::string model = HUB;
    for (int changes = pick(1, 3); changes > 0; --changes) {
        // The comparisons "OP BOUND": where each operator starts.
        std::vector<size_t> found;
        for (size_t at = 1; at + 2 < model.size(); ++at) {
            // "=" alone is an assignment.
            const bool op =
                model[at] == '<' || model[at] == '>' || (model[at] == '=' && model[at + 1] == '=');
            if (op && model[at - 1] == ' ') {
                found.push_back(at);
            }
        }
        const size_t at = found[static_cast<size_t>(pick(0, static_cast<int>(found.size()) - 1))];
        const size_t space = model.find(' ', at);
        const size_t end = model.find_first_of(";}&", space + 1);
        const size_t boundEnd = model.find_last_not_of(' ', end - 1) + 1;
        const size_t guard = model.rfind("guard", at);
        const bool inGuard = guard != std::string::npos && guard > model.rfind('\n', at);
        const bool difference = model.compare(at - 5, 3, " - ") == 0; // "x - y OP"
        std::string op = model.substr(at, space - at);
        int bound = std::stoi(model.substr(space + 1, boundEnd - space - 1));
        if (inGuard && pick(0, 1) == 0) {
            op = ops[pick(0, 4)]; // invariants keep their upper bounds
        } else {
            bound += pick(0, 1) == 0 ? -1 : 1;
            bound = difference ? bound : std::max(bound, 0);
        }
        model.replace(at, boundEnd - at, op + " " + std::to_string(bound));
    }
    return model;
}

// Where unrolling too little changes a verdict.
TEST(RobustDrift, fastSearchMatchesTheReferenceNearTheHub) {
    std::mt19937 random(soak::seed(20261218));
    const std::string queries = "E<>* P.goal\nA[]* not P.goal\n";
    for (int round = soak::cases(8, 800); round > 0; --round) {
        const std::string model = mutatedHub(random);
        for (int32_t extrapolation : {0, 2}) {
            EXPECT_EQ(verdicts(model, queries, extrapolation, CycleAnalysis::Reference),
                      verdicts(model, queries, extrapolation))
                << model << "-n " << extrapolation;
        }
    }
}

/// A process whose locations are loops through a hub over two or three clocks: a cycle through the hub
/// alone may bound a clock it never resets while a cycle through several loops resets every bounded
/// clock, so that drift adds up only around the loops taken one after another.
std::string randomHub(std::mt19937 &random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const std::vector<std::string> clocks =
        pick(0, 1) == 0 ? std::vector<std::string>{"x", "y"} : std::vector<std::string>{"x", "y", "z"};
    auto someClocks = [&](int most) {
        std::vector<std::string> chosen;
        for (const std::string &c : clocks) {
            if (static_cast<int>(chosen.size()) < most && pick(0, 1) == 0) {
                chosen.push_back(c);
            }
        }
        return chosen;
    };
    auto join = [](const std::vector<std::string> &parts, const char *separator) {
        std::string out;
        for (const std::string &part : parts) {
            out += (out.empty() ? "" : separator) + part;
        }
        return out;
    };
    auto guard = [&] {
        static const char *const ops[] = {"<=", "<", "==", ">=", ">"};
        std::vector<std::string> parts;
        for (const std::string &c : someClocks(3)) {
            parts.push_back(c + " " + ops[pick(0, 4)] + " " + std::to_string(pick(1, 3)));
        }
        if (pick(0, 2) == 0) {
            parts.push_back("x - y " + std::string(ops[pick(0, 4)]) + " " + std::to_string(pick(-2, 2)));
        }
        return join(parts, " && ");
    };
    auto resets = [&] {
        std::vector<std::string> parts;
        for (const std::string &c : someClocks(static_cast<int>(clocks.size()) - 1)) {
            parts.push_back(c + " = 0");
        }
        return join(parts, ", ");
    };
    const int loops = pick(2, 3);
    std::vector<std::string> states = {"h"};
    for (int l = 0; l < loops; ++l) {
        std::string state = "l" + std::to_string(l);
        if (pick(0, 2) > 0) {
            state += " { " + clocks[pick(0, static_cast<int>(clocks.size()) - 1)] +
                     " <= " + std::to_string(pick(1, 4)) + " }";
        }
        states.push_back(state);
    }
    std::vector<std::string> edges;
    auto edge = [&](const std::string &source, const std::string &target, const std::string &g,
                    const std::string &r) {
        edges.push_back(source + " -> " + target + " {" + (g.empty() ? "" : " guard " + g + ";") +
                        (r.empty() ? "" : " assign " + r + ";") + " }");
    };
    for (int l = 0; l < loops; ++l) {
        const std::string loop = "l" + std::to_string(l);
        edge("h", loop, guard(), resets());
        edge(loop, "h", guard(), resets());
    }
    // Only a difference that drift accumulates may lead to the goal.
    edge("l" + std::to_string(pick(0, loops - 1)), "goal",
         "x - y " + std::string(pick(0, 1) == 0 ? "> " : "< -") + std::to_string(pick(2, 3)), "");
    std::string model = "clock " + join(clocks, ", ") + ";\nprocess P() {\nstate " + join(states, ", ") +
                        ", goal;\ninit h;\ntrans " + join(edges, ",\n  ") + ";\n}\nsystem P;\n";
    return model;
}

// Cycles through several loops of one state are what the fast search's bounded unrolling must keep.
TEST(RobustDrift, fastSearchMatchesTheReferenceOnLoopsThroughAHub) {
    std::mt19937 random(soak::seed(20261217));
    const std::string queries = "E<>* P.goal\nA[]* not P.goal\nE<> P.goal\n";
    int driftDecides = 0;
    for (int round = soak::cases(15, 1000); round > 0; --round) {
        const std::string model = randomHub(random);
        for (int32_t extrapolation : {0, 2}) {
            const std::vector<int32_t> fast = verdicts(model, queries, extrapolation);
            EXPECT_EQ(verdicts(model, queries, extrapolation, CycleAnalysis::Reference), fast)
                << model << "-n " << extrapolation;
            driftDecides += fast.size() == 3 && fast[0] != fast[2] ? 1 : 0;
        }
    }
    // The cases must include some that only drift decides.
    EXPECT_GT(driftDecides, 0);
}

// Robust properties run the plain search first and answer from it when it reaches the goal: on goals
// reached without drift, with drift only, and never, with and without extrapolation, the verdicts are
// the hand-worked ones (the reference search's), and a plain trace is a run to the goal.
TEST(RobustStart, handWorkedModelsGiveTheRobustSearchsVerdicts) {
    struct Case {
        const char *model;
        const char *queries;
        std::vector<int32_t> expected; ///< 2 satisfied, 3 not
        int plainTraces;               ///< of the first properties, whose goals the plain search reaches
    };
    // P.l1 is plainly reachable; bad needs drift; P.goal in UNBOUNDED needs it too; FISCHER keeps
    // mutual exclusion with drift as without.
    const Case cases[] = {
        {CYCLE,
         "E<>* P.l1\nA[]* not P.l2\nE<>* P.bad\nA[]* not P.bad\nA[]* x <= 2 || P.l0\n",
         {2, 3, 2, 3, 3},
         2},
        {UNBOUNDED, "A[]* not P.l1\nE<>* P.goal\nA[]* x - y <= 1 || P.l0\n", {3, 2, 3}, 1},
        {FISCHER, "A[]* not P(2).cs\nE<>* P(1).cs && P(2).cs\n", {3, 3}, 1},
    };
    for (const Case &c : cases) {
        for (int32_t extrapolation : {0, 1, 2}) {
            Options options;
            options.extrapolation = static_cast<ExtrapolationKind>(extrapolation);
            options.traceKind = TraceKind::SOME;
            CheckerFixture f;
            ASSERT_TRUE(f.load(c.model, options));
            ASSERT_TRUE(f.parse(c.queries));
            std::vector<bool> traces;
            for (const auto &job : f.jobs) {
                // A trace shown for a robust property must be a run of the model to the goal; it is
                // read with the compiled model of its own property, before the next one replaces it.
                const bool plain = traces.size() < static_cast<size_t>(c.plainTraces);
                traces.push_back(false);
                job->onStatus = [&f, &traces, plain, job = job.get()](int32_t code) {
                    if (code == 1 || !plain) {
                        return;
                    }
                    ASSERT_TRUE(job->getTrace()) << job->formula;
                    traces[static_cast<size_t>(job->number)] = true;
                    SymbolicState *initial = f.checker->getSystem()->getInitialState();
                    EXPECT_TRUE(f.checker->createPath(initial, job->getTrace(), job->getExpression(0)))
                        << job->formula;
                    initial->release();
                };
            }
            f.run();
            std::vector<int32_t> statuses;
            for (const auto &job : f.jobs) {
                statuses.push_back(job->getStatus());
            }
            EXPECT_EQ(c.expected, statuses) << c.queries << "-n " << extrapolation;
            EXPECT_EQ(static_cast<size_t>(c.plainTraces),
                      static_cast<size_t>(std::count(traces.begin(), traces.end(), true)))
                << c.queries;
        }
    }
}

/// A clock constraint: term (a clock or a difference of two) op constant.
struct Bound {
    const char *term;
    const char *op; ///< "<=", ">=" or "=="
    int constant;
};

/// The constraint as written, or with its constant scaled and the constraint enlarged by one: x <= c
/// becomes x <= scale * c + 1, x >= c becomes x >= scale * c - 1, x == c both. A lower bound below 0
/// of a single clock always holds and is left out.
std::vector<std::string> render(const Bound &bound, int scale) {
    const std::string term = bound.term;
    if (scale == 0) {
        return {term + " " + bound.op + " " + std::to_string(bound.constant)};
    }
    const std::string op = bound.op;
    std::vector<std::string> parts;
    const int lower = scale * bound.constant - 1;
    if (op != "<=" && (lower >= 0 || term.find(' ') != std::string::npos)) {
        parts.push_back(term + " >= " + std::to_string(lower));
    }
    if (op != ">=") {
        parts.push_back(term + " <= " + std::to_string(scale * bound.constant + 1));
    }
    return parts;
}

std::string conjunction(const std::vector<Bound> &bounds, int scale) {
    std::string out;
    for (const Bound &bound : bounds) {
        for (const std::string &part : render(bound, scale)) {
            out += (out.empty() ? "" : " && ") + part;
        }
    }
    return out;
}

/// A closed, bounded model in which every cycle resets every clock: a loop whose locations reset the
/// clocks in turn at fixed bounds keeps their difference fixed without drift, while drift shifts it;
/// exits test the clocks. For such models the states reachable under every positive drift are those
/// reachable in the enlarged copies for every enlargement, which a plain search decides.
struct PhaseLoop {
    struct Location {
        std::string name;
        bool urgent = false;
        std::vector<Bound> invariant;
    };
    struct Edge {
        std::string source, target;
        std::vector<Bound> guard;
        std::string resets;
    };
    std::vector<Location> locations;
    std::vector<Edge> edges;
    int loopLength = 0;      ///< locations l1 .. lk form the loop
    std::vector<int> phases; ///< x - y in each of l1 .. lk on the loop's turns without drift

    /// The model, or with scale > 0 its copy scaled by scale and enlarged by one.
    std::string text(int scale) const {
        std::string out = "clock x, y;\nprocess P() {\nstate ";
        std::string urgent;
        for (size_t l = 0; l < locations.size(); ++l) {
            const std::string invariant = conjunction(locations[l].invariant, scale);
            out +=
                (l > 0 ? ", " : "") + locations[l].name + (invariant.empty() ? "" : " { " + invariant + " }");
            if (locations[l].urgent) {
                urgent += (urgent.empty() ? "" : ", ") + locations[l].name;
            }
        }
        out += ";\n" + (urgent.empty() ? "" : "urgent " + urgent + ";\n") + "init l0;\ntrans ";
        for (size_t e = 0; e < edges.size(); ++e) {
            const std::string guard = conjunction(edges[e].guard, scale);
            out += (e > 0 ? ",\n  " : "") + edges[e].source + " -> " + edges[e].target + " {" +
                   (guard.empty() ? "" : " guard " + guard + ";") +
                   (edges[e].resets.empty() ? "" : " assign " + edges[e].resets + ";") + " }";
        }
        return out + ";\n}\nsystem P;\n";
    }
};

/// A loop of two or three locations that, without drift, runs for ever from l0.
PhaseLoop randomPhaseLoop(std::mt19937 &random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    static const char *const clocks[] = {"x", "y"};
    PhaseLoop model;
    const int k = pick(2, 3);
    model.loopLength = k;
    int entry = 0;
    std::vector<int> bounds(static_cast<size_t>(k));
    std::vector<bool> urgent(static_cast<size_t>(k));
    for (bool live = false; !live;) {
        // Location li resets clock (i - 1) % 2 when it reaches bounds[i - 1]; urgent ones must at once.
        entry = pick(0, 2);
        for (int i = 0; i < k; ++i) {
            bounds[size_t(i)] = pick(1, 3);
            urgent[size_t(i)] = pick(0, 7) == 0;
        }
        int values[2] = {entry, 0};
        live = true;
        model.phases.assign(size_t(k), 0);
        for (int turn = 0; live && turn < 3 * k; ++turn) {
            const int i = turn % k, clock = i % 2;
            model.phases[size_t(i)] = values[0] - values[1];
            const int wait = bounds[size_t(i)] - values[clock];
            live = wait >= 0 && values[1 - clock] + wait <= 3 && (wait == 0 || !urgent[size_t(i)]);
            values[1 - clock] += wait;
            values[clock] = 0;
        }
    }
    const std::vector<Bound> box = {{"x", "<=", 3}, {"y", "<=", 3}};
    model.locations.push_back({"l0", false, {{"x", "<=", entry}}});
    model.edges.push_back({"l0", "l1", {{"x", pick(0, 1) == 0 ? "==" : ">=", entry}}, "y = 0"});
    auto atom = [&]() -> Bound {
        static const char *const terms[] = {"x", "y", "x - y", "y - x"};
        static const char *const ops[] = {"<=", ">=", "=="};
        const int term = pick(0, 3);
        return {terms[term], ops[pick(0, 2)], pick(term < 2 ? 0 : -3, 3)};
    };
    for (int i = 1; i <= k; ++i) {
        const char *clock = clocks[(i - 1) % 2];
        const char *other = clocks[i % 2];
        const int bound = bounds[size_t(i - 1)];
        PhaseLoop::Location location{support::numbered("l", i), urgent[size_t(i - 1)], {}};
        if (!location.urgent) {
            location.invariant = {{clock, "<=", bound}, {other, "<=", 3}};
        }
        model.locations.push_back(location);
        PhaseLoop::Edge step{location.name,
                             support::numbered("l", i % k + 1),
                             {{clock, "==", bound}},
                             std::string(clock) + " = 0"};
        if (pick(0, 4) == 0) {
            step.guard.push_back(atom());
        }
        model.edges.push_back(step);
    }
    const std::string after = support::numbered("l", k + 1);
    model.locations.push_back({after, false, box});
    model.locations.push_back({"g", false, box});
    for (int exits = pick(1, 3); exits > 0; --exits) {
        PhaseLoop::Edge exit{support::numbered("l", pick(1, k)), pick(0, 1) == 0 ? "g" : after, {atom()}, ""};
        if (pick(0, 2) == 0) {
            exit.guard.push_back(atom());
        }
        exit.resets = pick(0, 4) == 0 ? "x = 0" : pick(0, 4) == 0 ? "y = 0" : "";
        model.edges.push_back(exit);
    }
    model.edges.push_back({after, "g", {atom()}, ""});
    return model;
}

/// A goal and the same goal with its constant scaled.
struct ScaledGoal {
    std::string location;
    std::string bound; ///< "", or "x - y OP" with the constant after it
    int constant = 0;
    std::string text(int scale) const {
        return bound.empty()
                   ? location
                   : location + " && " + bound + " " + std::to_string(constant * std::max(scale, 1));
    }
};

// Robust reachability against an oracle that shares nothing with the robust search: the plain search
// of the model scaled by 10 and by 100 with every clock constraint enlarged by one. On closed, bounded
// models whose cycles reset every clock, a goal is reachable under every positive drift exactly when
// it is reachable under every enlargement; these small models decide that by an enlargement of a
// tenth (in the runs that checked them up to 1/10000 none changed after 1/10).
TEST(RobustDrift, enlargedModelsGiveTheRobustVerdicts) {
    std::mt19937 random(soak::seed(20261219));
    int driftOnly = 0;
    for (int round = soak::cases(4, 600); round > 0; --round) {
        const PhaseLoop model = randomPhaseLoop(random);
        const std::string text = model.text(0);
        std::vector<ScaledGoal> goals = {{"P.g", "", 0},
                                         {"P." + support::numbered("l", model.loopLength + 1), "", 0}};
        // The differences next to the one the loop keeps without drift.
        for (int i = 1; i <= model.loopLength; ++i) {
            const int phase = model.phases[size_t(i - 1)];
            goals.push_back({"P." + support::numbered("l", i), "x - y >=", phase + 1});
            goals.push_back({"P." + support::numbered("l", i), "x - y <=", phase - 1});
        }
        auto reach = [&](int scale) {
            std::string queries;
            for (const ScaledGoal &goal : goals) {
                queries += "E<> " + goal.text(scale) + "\n";
            }
            CheckerFixture f;
            EXPECT_TRUE(f.load(scale == 0 ? text : model.text(scale))) << model.text(scale);
            return f.check(queries);
        };
        const std::vector<int32_t> plain = reach(0), tenth = reach(10), hundredth = reach(100);
        std::string queries;
        std::vector<int32_t> expected;
        for (size_t g = 0; g < goals.size(); ++g) {
            const bool robust = tenth[g] == 2 && hundredth[g] == 2;
            queries += "E<>* " + goals[g].text(0) + "\nA[]* not (" + goals[g].text(0) + ")\n";
            expected.insert(expected.end(), {robust ? 2 : 3, robust ? 3 : 2});
            driftOnly += robust && plain[g] == 3 ? 1 : 0;
        }
        EXPECT_EQ(expected,
                  verdictsWith(text, queries, Options(), CycleAnalysis::Fast, RobustStart::RobustSearchOnly))
            << text;
        EXPECT_EQ(expected,
                  verdictsWith(text, queries, Options(), CycleAnalysis::Fast, RobustStart::PlainSearchFirst))
            << text;
    }
    // Some goals must need drift.
    EXPECT_GT(driftOnly, 0);
}

// Under the convex-hull representation the robust search keeps exact zones: a hull dropped states no
// explored state held, and with them the drift that reaches the goal, which was then reported not
// satisfied. A reached goal gives MAY under -A.
TEST(RobustDrift, convexHullKeepsTheGoalsOnlyDriftReaches) {
    // Drift shifts Q's loop against P's until w reaches 3 in Q.l1 while y is 0.
    const std::string model =
        "clock x, y, z, w;\nprocess P() {\nstate l0 { x <= 0 }, l1 { y <= 3 }, l2;\nurgent l2;\ninit l0;\n"
        "trans l0 -> l1 { }, l1 -> l2 { assign x = 0; }, l2 -> l1 { guard y == 2; assign y = 0; };\n}\n"
        "process Q() {\nstate l0 { z <= 2 }, l1 { z <= 3 && w <= 3 }, l2 { z <= 3 };\ninit l0;\n"
        "trans l0 -> l1 { guard z == 2; assign w = 0; }, l1 -> l2 { assign z = 0; },\n"
        "  l2 -> l1 { guard w == 3; assign w = 0; };\n}\nsystem P, Q;\n";
    const std::string goal = "P.l1 && Q.l1 && y - w <= -3";
    const std::string queries = "E<>* " + goal + "\nA[]* not (" + goal + ")\nE<> " + goal + "\n";
    Options options;
    options.representation = Representation::CONVEX_HULL;
    for (RobustStart start : {RobustStart::PlainSearchFirst, RobustStart::RobustSearchOnly}) {
        EXPECT_EQ((std::vector<int32_t>{4, 5, 3}),
                  verdictsWith(model, queries, options, CycleAnalysis::Fast, start));
    }
}

/// Interrupts the search when it has not ended within the limit, so that a search that never ends
/// fails the test (as interrupted) rather than hanging it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread([this, limit] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!done.wait_for(lock, limit, [this] { return finished; })) {
                  requestInterrupt();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        done.notify_one();
        thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

// Fischer's protocol without the difference guard, which the fastest trace refuses.
const char *const FISCHER_PLAIN =
    "const int k = 2;\nint[0,2] id = 0;\nprocess P(const int[1,2] pid) {\nclock x;\n"
    "state A, req { x <= k }, wait, cs;\ninit A;\n"
    "trans A -> req { guard id == 0; assign x = 0; },\n"
    "  req -> wait { guard x <= k; assign x = 0, id = pid; },\n"
    "  wait -> req { guard id == 0; assign x = 0; },\n"
    "  wait -> cs { guard x > k && id == pid; },\n"
    "  cs -> A { assign id = 0; };\n}\nsystem P;\n";

// The shortest and the fastest trace add a step count and a clock of the time since the start, which
// grow on every turn of a cycle: the robust search must decide as without them (the fastest trace's
// clock kept every cycle's analysis going for ever).
TEST(RobustDrift, optimalTracesLeaveTheVerdicts) {
    const HandCase cases[] = {
        {CYCLE, "E<>* P.bad\nA[]* not P.bad\nA[]* x <= 2 || P.l0\n", {2, 3, 3}},
        {FISCHER_PLAIN, "A[]* not (P(1).cs && P(2).cs)\nE<>* P(1).cs && P(2).cs\n", {2, 3}},
    };
    for (const HandCase &c : cases) {
        for (TraceCriterion criterion : {TraceCriterion::SHORTEST, TraceCriterion::FASTEST}) {
            for (RobustStart start : {RobustStart::PlainSearchFirst, RobustStart::RobustSearchOnly}) {
                Options options;
                options.traceKind = TraceKind::OPTIMAL;
                options.traceCriterion = criterion;
                Watchdog watchdog(std::chrono::seconds(20));
                EXPECT_EQ(c.expected, verdictsWith(c.model, c.queries, options, CycleAnalysis::Fast, start))
                    << c.model << c.queries << "criterion " << static_cast<int>(criterion);
            }
        }
    }
}

// A stop asked for before the property's search began reaches no search: the robust search still
// decides a goal that only drift reaches. An interrupt ends the plain search and the property.
TEST(RobustStart, stopsAndInterruptsBeforeTheSearch) {
    for (bool interrupt : {false, true}) {
        CheckerFixture f;
        ASSERT_TRUE(f.load(CYCLE));
        ASSERT_TRUE(f.parse("E<>* P.bad"));
        f.jobs[0]->onStatus = [&](int32_t code) {
            if (code == 1) {
                interrupt ? requestInterrupt() : f.checker->requestStop();
            }
        };
        f.run();
        EXPECT_EQ(interrupt ? 6 : 2, f.jobs[0]->getStatus());
    }
}

/// A model error in the plain search leaves the property to the robust search, which meets it too.
TEST(RobustStart, aModelErrorAbortsAsInTheRobustSearch) {
    const std::string model = "clock x;\nint i = 2;\nprocess P() {\nstate a, b;\ninit a;\n"
                              "trans a -> b { guard x >= 1; };\n}\nsystem P;\n";
    for (RobustStart start : {RobustStart::PlainSearchFirst, RobustStart::RobustSearchOnly}) {
        EXPECT_EQ((std::vector<int32_t>{6, 2}),
                  verdictsWith(model, "E<>* P.b && 10 / (i - 2) > 0\nE<>* P.b\n", Options(),
                               CycleAnalysis::Fast, start));
    }
}

/// Random settings under which the plain search runs first or is left out (without extrapolation): the
/// extrapolations, the representations, traces, space optimisation and the search order.
Options randomOptions(std::mt19937 &random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Options options;
    // The location-based extrapolations refuse difference constraints.
    options.extrapolation = static_cast<ExtrapolationKind>(pick(0, 2));
    options.representation = pick(0, 1) == 0 ? Representation::MINIMAL_CONSTRAINT_SYSTEMS
                                             : Representation::DIFFERENCE_BOUND_MATRICES;
    options.traceKind = pick(0, 1) == 0 ? TraceKind::NONE : TraceKind::SOME;
    options.spaceOptimisation = pick(0, 2);
    options.searchOrder = pick(0, 1) == 0 ? SearchOrder::BREADTH_FIRST : SearchOrder::DEPTH_FIRST;
    return options;
}

std::string describe(const Options &options) {
    std::ostringstream out;
    out << "-n " << static_cast<int>(options.extrapolation) << " representation "
        << static_cast<int>(options.representation) << " trace " << static_cast<int>(options.traceKind)
        << " -S " << options.spaceOptimisation << " order " << static_cast<int>(options.searchOrder);
    return out.str();
}

// Random single processes, networks and hubs with difference constraints: the plain search first gives
// the reference robust search's verdicts, and a goal the plain search reaches is one the reference robust
// search reaches (each query file pairs E<> with E<>* and A[]* of the same goal).
TEST(RobustStart, plainSearchFirstMatchesTheReferenceOnRandomModels) {
    std::mt19937 random(soak::seed(20261218));
    int plainReaches = 0;
    int driftOnly = 0;
    for (int round = soak::cases(24, 3000); round > 0; --round) {
        std::string model;
        std::string goal;
        switch (round % 3) {
        case 0:
            model = randomModel(random);
            goal = round % 2 == 0 ? "P.s0" : "P.b0 && x - y > 2";
            break;
        case 1:
            model =
                "clock x, y;\n" + randomProcess(random, "P") + randomProcess(random, "Q") + "system P, Q;\n";
            goal = round % 2 == 0 ? "P.s0 && Q.s0" : "P.s1 || Q.o0";
            break;
        default:
            model = randomHub(random);
            goal = "P.goal";
            break;
        }
        const std::string queries = "E<> " + goal + "\nE<>* " + goal + "\nA[]* not (" + goal + ")\n";
        Options options = randomOptions(random);
        if (round % 3 == 2 && options.extrapolation == ExtrapolationKind::NONE) {
            // Unextrapolated hubs can take the reference search hours.
            options.extrapolation = ExtrapolationKind::DIFFERENCE;
        }
        const std::vector<int32_t> reference =
            verdictsWith(model, queries, options, CycleAnalysis::Reference, RobustStart::RobustSearchOnly);
        const std::vector<int32_t> first =
            verdictsWith(model, queries, options, CycleAnalysis::Fast, RobustStart::PlainSearchFirst);
        EXPECT_EQ(reference, first) << model << queries << describe(options);
        ASSERT_EQ(3u, reference.size());
        if (reference[0] == 2) {
            ++plainReaches;
            EXPECT_EQ(2, reference[1]) << "plain reaches what robust does not\n" << model << queries;
            EXPECT_EQ(3, reference[2]) << "plain reaches what robust does not\n" << model << queries;
        } else if (reference[1] == 2) {
            ++driftOnly;
        }
    }
    // Both ways of deciding must be exercised.
    EXPECT_GT(plainReaches, 0);
    EXPECT_GT(driftOnly, 0);
}

} // namespace
