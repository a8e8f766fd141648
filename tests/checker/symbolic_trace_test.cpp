// Symbolic traces against the region graph. A trace names transitions: a stem from the initial state
// and, for E[] p and the counterexamples of A<> p and p --> q, a loop back to the stem's last state. The
// region graph must have a run that takes those transitions in that order, with delays between them:
// for a reached goal one that ends where the goal holds; for liveness a maximal one that takes the loop
// for ever, inside the formula all along (a leads-to run from a state where p holds and q does not).
// Without a loop it ends where time passes for ever or nothing can move.

#include "checker/trace.h"
#include "checker_support.h"
#include "run_graph.h"
#include "state_goal.h"
#include "support/compiledmodel.h"
#include "support/concreteexplorer.h"
#include "support/soak.h"
#include "timed_rounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using checkertest::CheckerFixture;
using Key = support::ConcreteExplorer::Key;
using Step = std::vector<const Edge *>;
using RegionTest = std::function<bool(const Key &)>;

/// The runs of the region graph along the steps of a trace. A node is the number of steps taken (the
/// loop's counted modulo its length after the stem), whether the run has entered the formula, and a
/// region.
class TraceRuns {
public:
    /// With fromStart the run is inside from the initial region on; otherwise it enters at a region
    /// where enter holds. Once entered, inside holds at every region of the run.
    TraceRuns(support::ConcreteExplorer &explorer, std::vector<Step> stem, std::vector<Step> loop,
              bool fromStart, RegionTest enter, RegionTest inside)
        : explorer(explorer), stem(std::move(stem)), loop(std::move(loop)), enter(std::move(enter)),
          inside(std::move(inside)) {
        const Key initial = explorer.initialKey();
        if (fromStart && !this->inside(initial)) {
            return;
        }
        const Node start{0, fromStart, initial};
        std::vector<Node> work{start};
        reached.insert(start);
        while (!work.empty()) {
            const Node node = work.back();
            work.pop_back();
            for (const Node &next : successors(node, false)) {
                if (reached.insert(next).second) {
                    work.push_back(next);
                }
            }
        }
    }

    /// Whether a run that took every step of the stem reaches a region where goal holds.
    bool reaches(const RegionTest &goal) const {
        return std::any_of(reached.begin(), reached.end(), [&](const Node &node) {
            return std::get<0>(node) == stem.size() && goal(std::get<2>(node));
        });
    }

    /// Whether a reached run inside the formula goes round the loop for ever, or, without a loop, waits
    /// at the stem's end until time passes for ever or nothing can move.
    bool maximal() const {
        std::set<Key> starts;
        for (const auto &[position, entered, key] : reached) {
            if (position == stem.size() && entered) {
                starts.insert(key);
            }
        }
        if (loop.empty()) {
            for (const Key &key : starts) {
                const std::optional<Key> later = explorer.delayedKey(key);
                if ((later && *later == key) || (!later && explorer.successorKeys(key).empty())) {
                    return true;
                }
            }
            return false;
        }
        // Regions at the loop's start that one round leads to from each; a run goes round for ever from
        // those left after dropping, again and again, the regions that lead to none of the others.
        std::map<Key, std::set<Key>> round;
        for (const Key &key : starts) {
            round[key] = oneRound(key);
        }
        bool dropped = true;
        while (dropped && !starts.empty()) {
            dropped = false;
            for (auto it = starts.begin(); it != starts.end();) {
                const std::set<Key> &next = round[*it];
                const bool leads =
                    std::any_of(next.begin(), next.end(), [&](const Key &k) { return starts.count(k) != 0; });
                if (leads) {
                    ++it;
                } else {
                    it = starts.erase(it);
                    dropped = true;
                }
            }
        }
        return !starts.empty();
    }

private:
    using Node = std::tuple<size_t, bool, Key>;

    /// The nodes one delay or one step of the trace leads to. With finishing, a step that closes the
    /// loop leads to the position after the last instead of back to the loop's start.
    std::vector<Node> successors(const Node &node, bool finishing) const {
        const auto &[position, entered, key] = node;
        std::vector<Node> next;
        auto add = [&](size_t at, const Key &k) {
            if (!entered || inside(k)) {
                next.emplace_back(at, entered, k);
            }
        };
        if (!entered && enter(key) && inside(key)) {
            next.emplace_back(position, true, key);
        }
        if (const std::optional<Key> later = explorer.delayedKey(key); later && *later != key) {
            add(position, *later);
        }
        const size_t length = stem.size() + loop.size();
        if (position < length) {
            const Step &step = position < stem.size() ? stem[position] : loop[position - stem.size()];
            if (std::unique_ptr<ConcreteState> target = explorer.follow(*explorer.stateOf(key), step)) {
                add(position + 1 < length || finishing ? position + 1 : stem.size(), explorer.keyOf(*target));
            }
        }
        return next;
    }

    /// The regions at the loop's start that one round of the loop leads to from key's, inside.
    std::set<Key> oneRound(const Key &key) const {
        const size_t end = stem.size() + loop.size();
        std::set<Node> seen{{stem.size(), true, key}};
        std::vector<Node> work(seen.begin(), seen.end());
        std::set<Key> result;
        while (!work.empty()) {
            const Node node = work.back();
            work.pop_back();
            if (std::get<0>(node) == end) {
                result.insert(std::get<2>(node));
                continue;
            }
            for (const Node &next : successors(node, true)) {
                if (seen.insert(next).second) {
                    work.push_back(next);
                }
            }
        }
        return result;
    }

    support::ConcreteExplorer &explorer;
    std::vector<Step> stem, loop;
    RegionTest enter, inside;
    std::set<Node> reached;
};

/// The steps of a trace, each edge mapped to the oracle's edge of the same process and index.
std::vector<Step> stepsOf(const base::Pointer<Trace> &trace,
                          const std::map<const Edge *, const Edge *> &edges) {
    std::vector<Step> steps;
    if (!trace) {
        return steps;
    }
    for (trace->rewind(); !trace->atEnd(); trace->advance()) {
        const ConstEdgeArray array = trace->current();
        Step step;
        for (size_t k = 0; k + 1 < edgeArrayLength(array); ++k) {
            step.push_back(edges.at(array[k]));
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

/// Each edge of the checker's system, with the oracle's edge of the same process and index.
std::map<const Edge *, const Edge *> edgeMap(System &checked, System &oracle) {
    std::map<const Edge *, const Edge *> map;
    for (size_t p = 0; p < checked.getProcesses().size(); ++p) {
        const auto &edges = checked.getProcesses()[p]->getEdges();
        for (size_t e = 0; e < edges.size(); ++e) {
            map[edges[e].get()] = oracle.getProcesses()[p]->getEdges().at(e).get();
        }
    }
    return map;
}

std::string stepsText(const std::vector<Step> &steps) {
    std::ostringstream out;
    for (const Step &step : steps) {
        for (const Edge *edge : step) {
            out << edge->getProcess()->getName() << '.' << edge->getSource()->getName() << "->"
                << edge->getTarget()->getName() << ' ';
        }
        out << "; ";
    }
    return out.str();
}

/// The steps of a trace: the stem and the loop.
using Traced = std::function<void(const std::vector<Step> &stem, const std::vector<Step> &loop)>;

/// Checks queries on the round's model; of the property k in order, a trace that comes with the status
/// traced[k] goes to check[k], with the transitions of the oracle's model. Returns the number of traces.
int checkTraces(checkertest::TimedRound &timed, const std::string &queries, const Options &options,
                const std::vector<int32_t> &traced, const std::vector<Traced> &check,
                std::vector<int32_t> *statuses = nullptr) {
    CheckerFixture f;
    EXPECT_TRUE(f.load(timed.text, options));
    EXPECT_TRUE(f.parse(queries));
    EXPECT_EQ(traced.size(), f.jobs.size());
    int traces = 0;
    for (size_t k = 0; k < f.jobs.size() && k < traced.size(); ++k) {
        checkertest::RecordingJob *job = f.jobs[k].get();
        // A trace is read with the compiled model of its own property, before the next replaces it.
        job->onStatus = [&, job, k](int32_t code) {
            if (code != traced[k]) {
                return;
            }
            SCOPED_TRACE(job->formula.toString(false));
            ASSERT_TRUE(job->trace) << "no trace";
            const auto edges = edgeMap(*f.checker->getSystem(), *timed.compiled.system);
            check[k](stepsOf(job->trace, edges), stepsOf(job->loopTrace, edges));
            ++traces;
        };
    }
    f.run();
    if (statuses != nullptr) {
        for (const base::Pointer<checkertest::RecordingJob> &job : f.jobs) {
            statuses->push_back(job->getStatus());
        }
    }
    return traces;
}

/// A random formula of the round's model, as query text and as a test on regions.
std::pair<std::string, RegionTest> randomFormula(std::mt19937 &random, checkertest::TimedRound &timed) {
    const checkertest::Goal goal = checkertest::randomGoal(random, *timed.compiled.system, 2, false, 1);
    support::ConcreteExplorer &explorer = *timed.explorer;
    return {goal.text, [goal, &explorer](const Key &key) { return goal.holds(*explorer.stateOf(key)); }};
}

TEST(SymbolicTraces, livenessTracesAreMaximalRunsOfTheRegionGraph) {
    std::mt19937 random(soak::seed(20261215));
    int traces = 0;
    for (int round = 0; round < soak::cases(12, 300); ++round) {
        checkertest::TimedRound timed(random, round);
        SCOPED_TRACE(timed.text);
        ASSERT_TRUE(timed.compile());
        std::ostringstream queries;
        std::vector<int32_t> traced;
        std::vector<Traced> check;
        // The run is inside the formula from the initial state on, or, for a leads-to, from where it
        // enters.
        auto expect = [&](int32_t status, bool fromStart, RegionTest enter, RegionTest inside) {
            traced.push_back(status);
            check.push_back([&timed, fromStart, enter, inside](const std::vector<Step> &stem,
                                                               const std::vector<Step> &loop) {
                const TraceRuns runs(*timed.explorer, stem, loop, fromStart, enter, inside);
                EXPECT_TRUE(runs.maximal())
                    << "no run takes stem " << stepsText(stem) << "and loop " << stepsText(loop);
            });
        };
        for (int k = 0; k < 3; ++k) {
            const auto [pText, p] = randomFormula(random, timed);
            const auto [qText, q] = randomFormula(random, timed);
            queries << "E[] " << pText << "\nA<> " << pText << "\n" << pText << " --> " << qText << "\n";
            expect(JOB_SATISFIED, true, nullptr, p);
            expect(JOB_NOT_SATISFIED, true, nullptr, [p](const Key &key) { return !p(key); });
            expect(JOB_NOT_SATISFIED, false, p, [q](const Key &key) { return !q(key); });
        }
        Options options = checkertest::timedOptions(round);
        // Liveness gives some trace whatever criterion is asked for; the convex hull takes turns too.
        options.traceKind = round % 3 == 0 ? TraceKind::SOME : TraceKind::OPTIMAL;
        options.traceCriterion = round % 3 == 1 ? TraceCriterion::SHORTEST : TraceCriterion::FASTEST;
        if (round % 5 == 4) {
            options.representation = Representation::CONVEX_HULL;
        }
        SCOPED_TRACE(queries.str());
        SCOPED_TRACE(checkertest::describe(round, options));
        traces += checkTraces(timed, queries.str(), options, traced, check);
    }
    EXPECT_GT(traces, soak::cases(12, 300) / 2);
}

// Some, shortest and fastest traces under the exact extrapolations, the convex hull and bit-state
// hashing, breadth, depth, random depth and the criterion's orders first, ranked processes among the
// models (their traces are printed symbolically only). The shortest trace takes the fewest
// transitions with which the region graph reaches the goal; the fastest is checked as a run only,
// since regions count no time, and its search must end where no goal is reached. Every certain
// verdict is the region graph's.
TEST(SymbolicTraces, tracesOfReachedGoalsAreRunsOfTheRegionGraph) {
    std::mt19937 random(soak::seed(20261216));
    int traces = 0;
    for (int round = 0; round < soak::cases(12, 300); ++round) {
        checkertest::TimedRound timed(random, round);
        SCOPED_TRACE(timed.text);
        ASSERT_TRUE(timed.compile());
        const checkertest::RegionNet net{&*timed.explorer};
        const checkertest::RunGraph<Key, checkertest::RegionNet> graph(net, timed.explorer->initialKey());
        Options options = checkertest::timedOptions(round);
        options.traceKind = round % 3 == 0 ? TraceKind::SOME : TraceKind::OPTIMAL;
        options.traceCriterion = round % 3 == 1 ? TraceCriterion::SHORTEST : TraceCriterion::FASTEST;
        // Random depth first, and the orders by the criterion, take turns with breadth and depth first.
        if (options.traceKind == TraceKind::SOME && round % 2 == 1) {
            options.searchOrder = SearchOrder::RANDOM_DEPTH_FIRST;
        }
        if (options.traceKind == TraceKind::OPTIMAL && round % 4 >= 2) {
            options.searchOrder =
                round % 4 == 2 ? SearchOrder::OPTIMAL_FIRST : SearchOrder::RANDOM_OPTIMAL_DEPTH_FIRST;
        }
        // The convex hull and bit-state hashing take turns with the exact stores too.
        static const Representation APPROXIMATIONS[] = {Representation::CONVEX_HULL,
                                                        Representation::BIT_STATE_HASHING};
        if (round % 5 >= 3) {
            options.representation = APPROXIMATIONS[round % 5 - 3];
        }
        // Bit-state hashing may drop a state of the shortest path and the convex hull merges zones
        // reached at different depths; every order, the cost-sorted depth first among them, goes on
        // past a goal until no cheaper one can follow.
        const bool shortest = options.traceKind == TraceKind::OPTIMAL &&
                              options.traceCriterion == TraceCriterion::SHORTEST &&
                              options.representation != Representation::BIT_STATE_HASHING &&
                              options.representation != Representation::CONVEX_HULL;
        std::ostringstream queries;
        std::vector<int32_t> traced;
        std::vector<Traced> check;
        auto expect = [&](int32_t status, RegionTest goal) {
            traced.push_back(status);
            check.push_back(
                [&timed, goal, shortest](const std::vector<Step> &stem, const std::vector<Step> &loop) {
                    EXPECT_TRUE(loop.empty());
                    const TraceRuns runs(*timed.explorer, stem, {}, true, nullptr,
                                         [](const Key &) { return true; });
                    EXPECT_TRUE(runs.reaches(goal)) << "no run takes " << stepsText(stem) << "to the goal";
                    if (shortest) {
                        support::ConcreteExplorer cheapest(timed.compiled.system.get(),
                                                           checkertest::TIMED_MAX_CONSTANT,
                                                           support::ConcreteExplorer::Fold::REGIONS);
                        const int least =
                            cheapest.cheapest([&](ConcreteState &s) { return goal(cheapest.keyOf(s)); },
                                              support::ConcreteExplorer::Cost::transitions);
                        EXPECT_EQ(least, int(stem.size())) << stepsText(stem);
                    }
                });
        };
        std::vector<int32_t> expected;
        for (int k = 0; k < 4; ++k) {
            const auto [text, q] = randomFormula(random, timed);
            queries << "E<> " << text << "\nA[] " << text << "\n";
            expect(JOB_SATISFIED, q);
            expect(JOB_NOT_SATISFIED, [q](const Key &key) { return !q(key); });
            const bool some = std::any_of(graph.reachable.begin(), graph.reachable.end(), q);
            const bool every = std::all_of(graph.reachable.begin(), graph.reachable.end(), q);
            expected.insert(expected.end(), {some ? JOB_SATISFIED : JOB_NOT_SATISFIED,
                                             every ? JOB_SATISFIED : JOB_NOT_SATISFIED});
        }
        SCOPED_TRACE(queries.str());
        SCOPED_TRACE(checkertest::describe(round, options));
        std::vector<int32_t> statuses;
        traces += checkTraces(timed, queries.str(), options, traced, check, &statuses);
        // An approximation may answer "maybe"; what it answers for certain is the region graph's.
        ASSERT_EQ(expected.size(), statuses.size());
        for (size_t k = 0; k < statuses.size(); ++k) {
            if (statuses[k] == JOB_SATISFIED || statuses[k] == JOB_NOT_SATISFIED) {
                EXPECT_EQ(expected[k], statuses[k]) << "property " << k + 1;
            }
        }
    }
    EXPECT_GT(traces, soak::cases(12, 300));
}

} // namespace
