// The traces of E[], A<> and leads-to against the region graph: a witness of E[] p, a counterexample
// of A<> p or of p --> q names transitions, a stem from the initial state and a loop back to the
// stem's last state; the region graph must have a maximal run that takes those transitions in that
// order, the loop's for ever, with delays between them, inside the formula all along (a leads-to run
// from a state where p holds and q does not). Without a loop the run ends where time passes for ever
// or nothing can move.

#include "checker/trace.h"
#include "checker_support.h"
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

/// What a liveness property's trace shows, and when it has one.
struct Expectation {
    int32_t traced;    ///< the status that comes with a trace
    bool fromStart;    ///< the run is inside the formula from the initial state on (not a leads-to)
    RegionTest enter;  ///< where a leads-to run enters
    RegionTest inside; ///< what holds all along the run once entered
};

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

// The random timed models of the region-graph differential, with traces.
TEST(LivenessTraces, witnessesAndCounterexamplesAreRunsOfTheRegionGraph) {
    std::mt19937 random(soak::seed(20261215));
    int traces = 0;
    for (int round = 0; round < soak::cases(12, 300); ++round) {
        checkertest::TimedRound timed(random, round);
        SCOPED_TRACE(timed.text);
        ASSERT_TRUE(timed.compile());
        support::ConcreteExplorer &explorer = *timed.explorer;
        auto formula = [&](int depth) {
            const checkertest::Goal goal =
                checkertest::randomGoal(random, *timed.compiled.system, depth, false, 1);
            const RegionTest holds = [goal, &explorer](const Key &key) {
                return goal.holds(*explorer.stateOf(key));
            };
            return std::make_pair(goal.text, holds);
        };
        std::ostringstream queries;
        std::vector<Expectation> expectations;
        for (int k = 0; k < 3; ++k) {
            const auto [pText, p] = formula(2);
            const auto [qText, q] = formula(2);
            const RegionTest notP = [p](const Key &key) { return !p(key); };
            const RegionTest notQ = [q](const Key &key) { return !q(key); };
            queries << "E[] " << pText << "\nA<> " << pText << "\n" << pText << " --> " << qText << "\n";
            expectations.push_back({JOB_SATISFIED, true, nullptr, p});
            expectations.push_back({JOB_NOT_SATISFIED, true, nullptr, notP});
            expectations.push_back({JOB_NOT_SATISFIED, false, p, notQ});
        }
        Options options = checkertest::timedOptions(round);
        options.traceKind = TraceKind::SOME;
        CheckerFixture f;
        ASSERT_TRUE(f.load(timed.text, options));
        ASSERT_TRUE(f.parse(queries.str()));
        ASSERT_EQ(expectations.size(), f.jobs.size());
        for (size_t j = 0; j < f.jobs.size(); ++j) {
            checkertest::RecordingJob *job = f.jobs[j].get();
            // A trace is read with the compiled model of its own property, before the next replaces it.
            job->onStatus = [&, job, j](int32_t code) {
                const Expectation &expectation = expectations[j];
                if (code != expectation.traced) {
                    return;
                }
                std::ostringstream context;
                context << "round " << round << ", " << job->formula << "\n" << queries.str();
                ASSERT_TRUE(job->trace) << "no trace\n" << context.str();
                const auto edges = edgeMap(*f.checker->getSystem(), *timed.compiled.system);
                const std::vector<Step> stem = stepsOf(job->trace, edges);
                const std::vector<Step> loop = stepsOf(job->loopTrace, edges);
                const TraceRuns runs(explorer, stem, loop, expectation.fromStart, expectation.enter,
                                     expectation.inside);
                EXPECT_TRUE(runs.maximal())
                    << "no run takes stem " << stepsText(stem) << "and loop " << stepsText(loop) << "\n"
                    << context.str();
                ++traces;
            };
        }
        f.run();
    }
    EXPECT_GT(traces, soak::cases(12, 300) / 2);
}

} // namespace
