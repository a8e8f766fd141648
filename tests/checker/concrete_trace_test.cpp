// Concrete traces against the brute-force explorer's semantics: every trace given for a reached goal,
// with the delays that the trace output chooses, is a run of the model: each delay is one the state
// allows, each transition one the state allows (guards, synchronisation, committed locations,
// priorities), and it ends where the symbolic trace ends.

#include "checker/fastest.h"
#include "checker/path.h"
#include "checker/trace.h"
#include "checker_support.h"
#include "model/concretestate.h"
#include "model/ownedstate.h"
#include "state_goal.h"
#include "support/concreteexplorer.h"
#include "support/randommodels.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using checkertest::CheckerFixture;

/// "E<> P.l" for every location of every process of a randomClosedModel text, "E<> v == k", and
/// "E<> deadlock" where the model checker decides it (no priorities of channels or processes, no guarded
/// broadcast receivers).
std::string goals(const std::string &model) {
    std::ostringstream out;
    for (size_t at = model.find("process "); at != std::string::npos; at = model.find("process ", at + 1)) {
        const size_t name = at + 8;
        const std::string process = model.substr(name, model.find('(', name) - name);
        const size_t first = model.find("state ", at) + 6;
        const std::string states = model.substr(first, model.find(';', first) - first);
        // Locations are l0 to l2; nothing else on the line has an l.
        for (size_t l = states.find('l'); l != std::string::npos; l = states.find('l', l + 1)) {
            out << "E<> " << process << "." << states.substr(l, 2) << "\n";
        }
    }
    for (int k = 1; k <= 2; ++k) {
        out << "E<> v == " << k << "\n";
    }
    if (model.find("priority") == std::string::npos && model.find("broadcast") == std::string::npos &&
        model.find(" < P") == std::string::npos) {
        out << "E<> deadlock\n";
    }
    return out.str();
}

/// The locations and the value of v (the first variable) of a symbolic or concrete state.
template <class State> std::string locationsAndV(State &state) {
    std::ostringstream out;
    for (size_t p = 0; p < state.getProcessCount(); ++p) {
        out << state.getLocation(unsigned(p))->getName() << ' ';
    }
    out << "| " << state.getIntArray().values[0];
    return out.str();
}

/// How the least cost of a goal is found and how far a deadlock is waited for: integer valuations
/// of the scaled models, or the regions of those whose constraints may be strict.
struct Reference {
    support::ConcreteExplorer::Fold fold = support::ConcreteExplorer::Fold::CAP;
    int32_t cap = support::SCALE * 3 + 1; ///< the explorer's
    int32_t horizon = support::SCALE * 3 + 1;
    /// Zones that over-approximate may hold points no run reaches: then the trace may be refused.
    bool mayRefuse = false;
};

/// The time of the fastest trace on a model whose clock constants are multiples of support::SCALE, from
/// the least time in whole units in which the explorer reaches the goal. The exact least time is a
/// multiple of SCALE; where the goal holds at it the explorer reaches it then, where it holds only after
/// it (a strict bound, a receiver's guard that fails) one or two units later, and the trace reaches it
/// half a unit after the bound.
double fastestTime(int least) {
    const int bound = least - least % support::SCALE;
    return least == bound ? bound : bound + 0.5;
}

/// Follows the concrete trace of the job's symbolic trace, as the trace output builds it, and gives its
/// total delay in time. The trace of a deadlock must end in a state from which nothing can move,
/// however long it waits. The shortest trace takes the fewest transitions with which the explorer
/// reaches the goal, the fastest the least time (fastestTime).
void expectRun(CheckerFixture &f, checkertest::RecordingJob &job, const Options &options,
               const std::string &context, const Reference &reference, double &time) {
    if (reference.mayRefuse && !job.trace) {
        return; // withheld: the verdict rests on an over-approximation
    }
    System *system = f.checker->getSystem().get();
    SymbolicState *initial = system->getInitialState();
    const base::Pointer<Trace> trace = ConcatTrace::create(job.trace, job.loopTrace);
    base::Pointer<Path> last = f.checker->createPath(initial, trace, job.getExpression(0));
    initial->release();
    ASSERT_TRUE(last) << context;
    Path *first = Path::linkForward(last.get());
    std::vector<double> valuation;
    {
        // The goal narrows the zone to where it holds, as for a deadlock.
        OwnedState copy(last->getState()->clone());
        ASSERT_NE(0, job.getExpression(0)->evaluate(copy.get())) << context;
        valuation = earliestValuation(copy->getZone(), system->getTauClock());
    }
    if (reference.mayRefuse) {
        try {
            Path::concretize(last.get(), valuation);
        } catch (const std::out_of_range &) {
            return;
        }
    } else {
        ASSERT_NO_THROW(Path::concretize(last.get(), valuation)) << context;
    }
    for (size_t c = 1; c < valuation.size(); ++c) {
        EXPECT_EQ(0.0, valuation[c]) << "the trace starts with clock " << c << " not at 0\n" << context;
    }

    support::ConcreteExplorer explorer(system, 0);
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(system));
    std::ostringstream steps;
    int transitions = 0;
    time = 0;
    for (Path *step = first;; step = step->getSuccessor()) {
        if (step != first) {
            ++transitions;
            // The length counts the closing null.
            const std::vector<const Edge *> edges(step->getEdges(),
                                                  step->getEdges() + edgeArrayLength(step->getEdges()) - 1);
            for (const Edge *edge : edges) {
                steps << edge->getSource()->getName() << "->" << edge->getTarget()->getName() << ' ';
            }
            std::unique_ptr<ConcreteState> after = explorer.follow(*state, edges);
            ASSERT_TRUE(after) << "the state " << support::ConcreteExplorer::text(*state)
                               << " does not allow the transition " << steps.str() << "\n"
                               << context;
            state = std::move(after);
        }
        steps << "delay " << step->getDelay() << "; ";
        time += step->getDelay();
        ASSERT_TRUE(explorer.wait(*state, step->getDelay()))
            << "the state " << support::ConcreteExplorer::text(*state) << " cannot wait: " << steps.str()
            << "\n"
            << context;
        if (step == last.get() || step->getSuccessor() == nullptr) {
            break;
        }
    }
    EXPECT_EQ(locationsAndV(*last->getState()), locationsAndV(*state)) << steps.str() << "\n" << context;
    if (job.formula.toString(false).find("deadlock") != std::string::npos) {
        EXPECT_TRUE(explorer.stuck(*state, reference.horizon))
            << "the trace ends in " << support::ConcreteExplorer::text(*state)
            << ", which can move: " << steps.str() << "\n"
            << context;
    } else if (options.traceKind == TraceKind::OPTIMAL &&
               (options.traceCriterion == TraceCriterion::SHORTEST ||
                reference.fold != support::ConcreteExplorer::Fold::REGIONS)) {
        using Cost = support::ConcreteExplorer::Cost;
        const bool shortest = options.traceCriterion == TraceCriterion::SHORTEST;
        const base::Pointer<Expression> goal = job.getExpression(0);
        support::ConcreteExplorer cheapest(system, reference.cap, reference.fold);
        const int least = cheapest.cheapest([&goal](ConcreteState &s) { return goal->evaluate(&s) != 0; },
                                            shortest ? Cost::transitions : Cost::time);
        if (shortest) {
            EXPECT_EQ(least, transitions) << "transitions of the trace: " << steps.str() << "\n" << context;
        } else {
            EXPECT_NEAR(fastestTime(least), time, 1e-9)
                << "least time in whole units " << least << ", the trace: " << steps.str() << "\n"
                << context;
        }
    }
}

/// Checks with expectRun the trace of every property of queries on the loaded model that reached its goal
/// (E<> satisfied, A[] violated), and gives the traces' times in the order of the properties.
std::vector<double> checkRuns(CheckerFixture &f, const std::string &model, const std::string &queries,
                              const Options &options, const std::string &label, const Reference &reference) {
    std::vector<double> times;
    EXPECT_TRUE(f.parse(queries));
    for (const base::Pointer<checkertest::RecordingJob> &job : f.jobs) {
        // A trace is read with the compiled model of its own property, before the next replaces it.
        job->onStatus = [&, job = job.get()](int32_t code) {
            // Stopped clocks make every reached goal a maybe; its trace is still a run.
            const bool reached = job->type == AG_PROPERTY
                                     ? code == JOB_NOT_SATISFIED || code == JOB_MAYBE_NOT_SATISFIED
                                     : code == JOB_SATISFIED || code == JOB_MAYBE_SATISFIED;
            if (reached) {
                std::ostringstream context;
                context << label << ", " << job->formula << "\n" << model << queries;
                double time = -1;
                expectRun(f, *job, options, context.str(), reference, time);
                times.push_back(time);
            }
        };
    }
    f.run();
    return times;
}

/// checkRuns on model.
void expectRuns(const std::string &model, const std::string &queries, const Options &options,
                const std::string &label, const Reference &reference = {}) {
    CheckerFixture f;
    ASSERT_TRUE(f.load(model, options)) << model;
    checkRuns(f, model, queries, options, label, reference);
}

TEST(ConcreteTraces, everyTraceOfAReachedGoalIsARunOfTheModel) {
    std::mt19937 random(soak::seed(20261214));
    for (int round = 0; round < soak::cases(16, 400); ++round) {
        const std::string model = support::randomClosedModel(random);
        Options options;
        // Some trace, by breadth or depth first; the shortest and the fastest by every search order,
        // those that explore by cost among them.
        options.traceKind = round % 3 == 0 ? TraceKind::SOME : TraceKind::OPTIMAL;
        options.traceCriterion = round % 3 == 1 ? TraceCriterion::SHORTEST : TraceCriterion::FASTEST;
        options.searchOrder = round % 3 == 0 ? static_cast<SearchOrder>(round / 3 % 2)
                                             : static_cast<SearchOrder>(round / 3 % 5);
        expectRuns(model, goals(model), options, "round " + std::to_string(round));
    }
}

// A progress measure makes the search sweep: it forgets the states behind the measure's front and
// explores again what a regress step reaches (v goes up and down), so the trace must still be a run, the
// shortest as short and the fastest as fast as the explorer's.
TEST(ConcreteTraces, tracesUnderASweepLineAreRunsOfTheModel) {
    static const char *const MEASURES[] = {"v", "2 - v", "v > 0 : v * 3 + (P0.l0 ? 1 : 0)", "v; 2 - v"};
    std::mt19937 random(soak::seed(20261227));
    for (int round = 0; round < soak::cases(12, 400); ++round) {
        const std::string model =
            support::randomClosedModel(random) + "\nprogress { " + MEASURES[round % 4] + "; }\n";
        Options options;
        options.traceKind = round % 3 == 0 ? TraceKind::SOME : TraceKind::OPTIMAL;
        options.traceCriterion = round % 3 == 1 ? TraceCriterion::SHORTEST : TraceCriterion::FASTEST;
        options.searchOrder = round % 3 == 0 ? static_cast<SearchOrder>(round / 3 % 2)
                                             : static_cast<SearchOrder>(round / 3 % 5);
        expectRuns(model, goals(model), options, "round " + std::to_string(round));
    }
}

// The same on models of multi-way rendezvous, which a process that does not declare the channel joins
// only where its guard holds: the trace's rendezvous are the ones the state allows.
TEST(ConcreteTraces, tracesOfRendezvousAreRunsOfTheModel) {
    std::mt19937 random(soak::seed(20261226));
    for (int round = 0; round < soak::cases(8, 200); ++round) {
        const std::string model = support::randomClosedModel(random, {.rendezvous = true});
        Options options;
        options.traceKind = round % 2 == 0 ? TraceKind::SOME : TraceKind::OPTIMAL;
        options.traceCriterion = round / 2 % 2 == 0 ? TraceCriterion::SHORTEST : TraceCriterion::FASTEST;
        options.searchOrder = static_cast<SearchOrder>(round / 4 % 2);
        expectRuns(model, goals(model), options, "round " + std::to_string(round));
    }
}

// Strict guards and invariants, differences of clocks, clocks set to other values than 0 or to another
// clock's value and bounds of v: the concrete delays must fall inside strict bounds, a clock copied must
// have had the value its copy has, and the shortest trace takes the fewest
// transitions of the region graph (differences of clocks above the constants leave the regions
// inexact, so those models are given some trace only). The fastest trace is checked as a run only:
// regions count no time. Concrete traces of ranked processes are refused.
TEST(ConcreteTraces, tracesOnModelsWithStrictBoundsAreRunsOfTheModel) {
    const support::ModelShape shapes[] = {
        {.strict = true, .scale = 1},
        {.clockValues = true, .boundsOfV = true, .strict = true, .scale = 1},
        {.diagonals = true, .strict = true, .scale = 1},
        {.strict = true, .clockCopies = true, .scale = 1}};
    const Reference regions{support::ConcreteExplorer::Fold::REGIONS, 3, 4};
    std::mt19937 random(soak::seed(20261223));
    for (int round = 0; round < soak::cases(16, 400); ++round) {
        const support::ModelShape &shape = shapes[round % 4];
        const std::string model = support::randomClosedModel(random, shape);
        Options options;
        options.traceKind = shape.diagonals || round / 3 % 2 == 0 ? TraceKind::SOME : TraceKind::OPTIMAL;
        options.traceCriterion = round / 6 % 2 == 0 ? TraceCriterion::SHORTEST : TraceCriterion::FASTEST;
        options.searchOrder = static_cast<SearchOrder>(round / 2 % 2);
        options.representation = round / 4 % 2 == 0 ? Representation::MINIMAL_CONSTRAINT_SYSTEMS
                                                    : Representation::DIFFERENCE_BOUND_MATRICES;
        options.spaceOptimisation = round / 8 % 3;
        expectRuns(model, goals(model), options, "round " + std::to_string(round), regions);
    }
}

// A clock copied into another had, before the transition, the value its copy has after it: y must reach 3
// before it is copied into x, since x >= 4 one time unit after y is reset; also when a function copies
// it, or swaps x and y through a third clock before resetting y.
TEST(ConcreteTraces, aCopiedClockHadTheValueOfItsCopy) {
    for (const char *update : {"x = y, y = 0", "copy()", "swap()"}) {
        const std::string model = std::string("clock x, y, z;\nint v;\nvoid copy() { x = y; y = 0; }\nvoid "
                                              "swap() { z = x; x = y; y = z; y = 0; }\n"
                                              "process P() { state l0 { y <= 3 }, l1, l2; init l0;\n"
                                              "  trans l0 -> l1 { guard y >= 2; assign ") +
                                  update + "; }, l1 -> l2 { guard x >= 4 && y <= 1; }; }\nsystem P;";
        Options options;
        options.traceKind = TraceKind::SOME;
        expectRuns(model, "E<> P.l2\n", options, model);
    }
}

// Going back in time moves only the clocks that run: a stopped clock keeps its distance to them. x
// stands still in b (in Q.s0), so the run must wait for x >= 3 before it gets there, not after.
TEST(ConcreteTraces, aStoppedClockBoundsTheDelayBeforeIt) {
    const char *const models[] = {
        "clock x, y;\nint v;\nprocess P() { state a, b { x' == 0 }, c; init a;\n"
        "  trans a -> b { }, b -> c { guard x >= 3; }; }\nsystem P;",
        "clock x, y;\nint v;\nchan go;\n"
        "process P() { state a, b, c; init a;\n"
        "  trans a -> b { sync go!; assign y = 0; }, b -> c { guard x >= 3 && v == 2; }; }\n"
        "process Q() { state s0 { x' == 0 }, s1; init s0;\n"
        "  trans s0 -> s1 { sync go?; }, s1 -> s0 { assign v = 2; }; }\nsystem P, Q;",
    };
    for (const char *model : models) {
        for (const TraceKind kind : {TraceKind::SOME, TraceKind::OPTIMAL}) {
            Options options;
            options.traceKind = kind;
            options.traceCriterion = TraceCriterion::SHORTEST;
            expectRuns(model, "E<> P.c\n", options, model);
        }
    }
}

// Stopwatches, and differences of clocks with clocks set to other values, make the zones over-approximate:
// a point of one need not lie on any run, and going back in time from it may stop short of where the
// transition into the state set a clock. Such a trace is refused, never shown with delays that no run
// takes. In the first model z - y in b is the time spent in a, which x keeps and no zone relates: its
// trace was shown with y = 0 at the guard y >= 2.
TEST(ConcreteTraces, tracesOnOverApproximatingZonesAreRunsOrRefused) {
    const std::string copied = "clock x, y, z;\nint v;\nprocess P() { state a, b { x' == 0 }, c; init a;\n"
                               "  trans a -> b { assign y = 0; }, b -> c { guard y >= 2; assign z = x; }; }\n"
                               "system P;";
    Reference refusable;
    refusable.mayRefuse = true;
    Options options;
    options.traceKind = TraceKind::SOME;
    expectRuns(copied, "E<> P.c && z > 1\n", options, copied, refusable);

    const support::ModelShape shapes[] = {{.stopwatches = true},
                                          {.stopwatches = true, .clockCopies = true},
                                          {.diagonals = true, .clockValues = true},
                                          {.diagonals = true, .clockCopies = true}};
    std::mt19937 random(soak::seed(20261218));
    for (int round = 0; round < soak::cases(8, 400); ++round) {
        const std::string model = support::randomClosedModel(random, shapes[round % 4]);
        options.searchOrder = static_cast<SearchOrder>(round / 4 % 2);
        expectRuns(model, goals(model), options, "round " + std::to_string(round), refusable);
    }
}

// Depth first reaches P2.l1 through P1's broadcast, whose zone splits where P0 would receive it: the
// fastest trace is the one through the earlier part, at time 0, and not the first part that the
// transitions of the trace lead to.
TEST(ConcreteTraces, theFastestTraceTakesTheCheapestPartOfASplitZone) {
    const std::string model = R"(clock x0;
int[0,2] v = 0;
broadcast chan b;
process P0() {
  state l0, l2;
  init l0;
  trans l0 -> l2 { guard x0 == 3 && v == 0; sync b?; assign x0 = 0; };
}
process P1() {
  state l0, l1;
  urgent l1;
  init l0;
  trans l0 -> l1 { guard x0 <= 6; sync b!; assign x0 = 0; };
}
process P2() {
  state l0, l1 { x0 <= 6 }, l2 { x0 <= 9 };
  init l0;
  trans l0 -> l2 { assign v = 1; },
        l2 -> l1 { guard v == 1; sync b!; assign x0 = 0; };
}
system P0, P1, P2;
)";
    Options options;
    options.traceKind = TraceKind::OPTIMAL;
    options.traceCriterion = TraceCriterion::FASTEST;
    for (SearchOrder order : {SearchOrder::BREADTH_FIRST, SearchOrder::DEPTH_FIRST}) {
        options.searchOrder = order;
        expectRuns(model, "E<> P2.l1\n", options, "order " + std::to_string(int(order)));
    }
}

// The fastest trace reaches the goal in the least time (fastestTime of the explorer's): random goals over
// the locations, v and the clocks, whose strict comparisons and != split a zone's part where the goal
// holds, as E<> and as the violation of A[], on random models with and without strict guards and
// invariants, by every search order and representation, the convex hull's among them.
TEST(ConcreteTraces, theFastestTraceTakesTheLeastTime) {
    const support::ModelShape shapes[] = {{}, {.strict = true}, {.rendezvous = true}};
    const Representation representations[] = {Representation::DIFFERENCE_BOUND_MATRICES,
                                              Representation::MINIMAL_CONSTRAINT_SYSTEMS,
                                              Representation::CONVEX_HULL};
    std::mt19937 random(soak::seed(20261218));
    for (int round = 0; round < soak::cases(40, 3000); ++round) {
        const std::string model = support::randomClosedModel(random, shapes[round % 3]);
        std::ostringstream queries;
        // The traces' times, and so the verdicts: a trace where the explorer reaches the goal, none
        // elsewhere.
        std::vector<double> expected;
        {
            // Goals name the model's own clocks, without the time clock of the fastest trace.
            CheckerFixture plain;
            ASSERT_TRUE(plain.load(model)) << model;
            System *system = plain.checker->getSystem().get();
            for (int k = 0; k < 4; ++k) {
                const checkertest::Goal goal = checkertest::randomGoal(random, *system, 2);
                queries << (k % 2 == 0 ? "E<> " + goal.text : "A[] !(" + goal.text + ")") << "\n";
                support::ConcreteExplorer explorer(system, Reference().cap);
                const int least = explorer.cheapest(goal.holds, support::ConcreteExplorer::Cost::time);
                if (least >= 0) {
                    expected.push_back(fastestTime(least));
                }
            }
        }
        Options options;
        options.traceKind = TraceKind::OPTIMAL;
        options.traceCriterion = TraceCriterion::FASTEST;
        options.searchOrder = static_cast<SearchOrder>(round / 3 % 5);
        options.representation = representations[round / 15 % 3];
        CheckerFixture f;
        ASSERT_TRUE(f.load(model, options)) << model;
        const std::vector<double> times =
            checkRuns(f, model, queries.str(), options, "round " + std::to_string(round), {});
        ASSERT_EQ(expected.size(), times.size()) << "round " << round << "\n" << model << queries.str();
        for (size_t k = 0; k < times.size(); ++k) {
            EXPECT_NEAR(expected[k], times[k], 1e-9) << "round " << round << "\n" << model << queries.str();
        }
    }
}

// The fastest trace's time on small models: a bound that the goal holds at or only after, a goal at time
// 0 and one never reached, a goal whose part of the last state falls into several zones, the earliest
// not the first, and a goal reached after a strict bound first and at it by a longer path.
TEST(ConcreteTraces, theFastestTraceOfSmallModelsTakesTheLeastTime) {
    const auto smallModel = [](const std::string &edges) {
        return "clock x, y;\nint v;\nprocess P() { state l0, a, l1; init l0;\n  trans " + edges +
               "; }\nsystem P;";
    };
    struct Case {
        std::string model;
        const char *query;
        std::vector<double> times; ///< none where the goal is not reached
    };
    const Case cases[] = {
        {smallModel("l0 -> l1 { guard x >= 3; }"), "E<> P.l1", {3}},
        {smallModel("l0 -> l1 { guard x > 3; }"), "E<> P.l1", {3.5}},
        {smallModel("l0 -> l1 { guard x > 3; }"), "A[] not P.l1", {3.5}},
        {smallModel("l0 -> l1 { guard x >= 3; }"), "E<> P.l0", {0}},
        {smallModel("l0 -> l1 { guard x >= 3 && v == 1; }"), "E<> P.l1", {}},
        {smallModel("l0 -> l1 { guard x >= 3; }"), "E<> P.l1 && x != 6", {3}},
        {smallModel("l0 -> l1 { guard x >= 3; }"), "E<> P.l1 && x != 3", {3.5}},
        {smallModel("l0 -> l1 { guard x > 3; }, l0 -> a { guard x >= 3; }, a -> l1 { }"), "E<> P.l1", {3}},
        // Two strict bounds after the time 0: the half unit is shared between them.
        {smallModel("l0 -> a { guard x > 0; assign y = 0; }, a -> l1 { guard y > 0 && x < 1; }"),
         "E<> P.l1",
         {0.5}},
        // Both P2.l1 with x1 < 6 and with x1 > 6 violate the invariant, the second listed first.
        {R"(clock x0, x1;
int[0,2] v = 0;
broadcast chan a, b;
process P0() { state l0, l1; init l0;
  trans l0 -> l1 { sync a?; assign v = 2; }, l1 -> l0 { guard x1 <= 0; sync b?; }; }
process P1() { state l0, l1; init l0;
  trans l0 -> l1 { guard v == 2; assign x1 = 0; }, l1 -> l0 { sync b?; assign v = 2; },
        l0 -> l1 { assign x0 = 0; }; }
process P2() { state l0, l1, l2; init l0;
  trans l0 -> l2 { guard x0 >= 9 && v == 2; assign x1 = 0; }, l1 -> l2 { guard x0 == 3; assign x1 = 0; },
        l2 -> l1 { assign x1 = 0; }, l0 -> l1 { }, l1 -> l0 { guard v == 2; assign x1 = 0; }; }
system P0, P1, P2;)",
         "A[] ((not (P2.l1) || x1 == 6) || v == 1)",
         {0}},
    };
    for (const Case &c : cases) {
        for (const SearchOrder order : {SearchOrder::BREADTH_FIRST, SearchOrder::DEPTH_FIRST}) {
            Options options;
            options.traceKind = TraceKind::OPTIMAL;
            options.traceCriterion = TraceCriterion::FASTEST;
            options.searchOrder = order;
            CheckerFixture f;
            ASSERT_TRUE(f.load(c.model, options)) << c.model;
            const std::string label = std::string(c.query) + ", order " + std::to_string(int(order));
            // The explorer's reference needs constants in units of SCALE: the times are given here.
            const Reference none{support::ConcreteExplorer::Fold::REGIONS};
            const std::vector<double> times =
                checkRuns(f, c.model, std::string(c.query) + "\n", options, label, none);
            ASSERT_EQ(c.times.size(), times.size()) << label << "\n" << c.model;
            for (size_t k = 0; k < times.size(); ++k) {
                EXPECT_NEAR(c.times[k], times[k], 1e-9) << label << "\n" << c.model;
            }
        }
    }
}

} // namespace
