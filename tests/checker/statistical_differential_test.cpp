// Statistical answers against exact ones. A network without clocks whose ordinary locations all have
// exit rates is a continuous-time Markov chain under the stochastic semantics: every process with an
// enabled edge that is not a receiving one races with its location's rate, the winner takes one of
// those edges chosen uniformly and then a branch by the weights (an edge whose weights are all 0 is
// none to take), every other process that can receive joins a broadcast, and committed
// and urgent locations move at once, the process drawn uniformly among those that must. The test
// builds that chain for random networks on its own, computes the probability of reaching a goal within
// a time (by uniformisation) or within a number of transitions (step by step), and requires each
// estimate to lie within its interval's half-width, widened by a quarter, of the exact value, and
// each hypothesis test far from the exact value to decide on its side.

#include "base/randomgenerator.h"
#include "checker_support.h"
#include "smc/probachecker.h"
#include "stochastic_network.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using checkertest::CheckerFixture;
using stochastic::Goal;
using stochastic::Network;
using stochastic::State;
using Edge = stochastic::Edge;
using Predicate = std::function<bool(const State &)>;

/// Where p's move leads, with probabilities: one of the edges it may take, chosen uniformly, then a
/// branch by the weights.
std::vector<std::pair<double, State>> movesOf(const Network &net, const State &s, size_t p) {
    const std::vector<const Edge *> edges = candidates(net, s, nullptr, p);
    std::vector<std::pair<double, State>> result;
    for (const Edge *e : edges) {
        const double chance = 1.0 / double(edges.size());
        const auto taken = transition(net, s, nullptr, p, *e);
        if (e->branches.empty()) {
            result.emplace_back(chance, fire(net, s, taken, nullptr));
            continue;
        }
        const int total = totalWeight(net, s, p, *e);
        for (const Edge::Branch &b : e->branches) {
            if (weight(net, s, p, b) > 0) {
                result.emplace_back(chance * weight(net, s, p, b) / total, fire(net, s, taken, &b));
            }
        }
    }
    return result;
}

/// What can happen in a state: moves at once with probabilities, or a race with rates (no move: the
/// run stays for ever).
struct Step {
    bool immediate = false;
    std::vector<std::pair<double, State>> moves;
};

Step step(const Network &net, const State &s) {
    const size_t n = net.processes.size();
    Step result;
    std::vector<size_t> must;
    if (mustMove(net, s, nullptr, must)) {
        result.immediate = true;
        for (const size_t p : must) {
            for (const auto &[chance, target] : movesOf(net, s, p)) {
                result.moves.emplace_back(chance / double(must.size()), target);
            }
        }
        return result;
    }
    for (size_t p = 0; p < n; ++p) {
        const double rate = stochastic::exitRate(net, s, p);
        for (const auto &[chance, target] : movesOf(net, s, p)) {
            result.moves.emplace_back(rate * chance, target);
        }
    }
    return result;
}

/// The reachable chain of a network: its states and their steps.
class Chain {
public:
    explicit Chain(const Network &net) : net(net) {
        State initial(2 * net.processes.size() + 1, 0);
        index(initial);
        for (size_t i = 0; i < states.size(); ++i) {
            Step s = step(net, states[i]);
            for (const auto &move : s.moves) {
                index(move.second);
            }
            steps.push_back(std::move(s));
        }
    }

    /// Whether a run may meet a model error: a state where time may not pass but the process drawn to
    /// move cannot (a time-lock), or moves at once that can go on for ever (the simulator would never
    /// let time pass).
    bool mayFail() const {
        std::vector<int> mark(states.size(), 0);
        for (size_t i = 0; i < states.size(); ++i) {
            double chance = 0;
            for (const auto &move : steps[i].moves) {
                chance += move.first;
            }
            if (steps[i].immediate && (chance < 1 - 1e-9 || cyclic(i, mark))) {
                return true;
            }
        }
        return false;
    }

    /// Whether some state moves at once.
    bool hasImmediate() const {
        for (const Step &step : steps) {
            if (step.immediate) {
                return true;
            }
        }
        return false;
    }

    /// Only without moves at once (hasImmediate false): the probability that hold holds until reach
    /// does, reach first holding at a time in [from, to] and hold at every moment before it.
    double until(const Predicate &hold, const Predicate &reach, double from, double to) const {
        const size_t success = states.size();
        std::vector<double> now(states.size() + 1, 0.0);
        now[0] = 1;
        // Up to from, only a state where hold fails ends the run (in failure: its mass is dropped).
        now = flow(
            now, [&](size_t i) { return !hold(states[i]); }, from);
        // At from, reach holding succeeds, unless hold failed before: a run that starts in such a
        // state waited in it since.
        for (size_t i = 0; i < states.size(); ++i) {
            if (from > 0 && !hold(states[i])) {
                now[i] = 0;
            } else if (reach(states[i])) {
                now[success] += now[i];
                now[i] = 0;
            } else if (!hold(states[i])) {
                now[i] = 0;
            }
        }
        now = flow(
            now, [&](size_t i) { return reach(states[i]) || !hold(states[i]); }, to - from);
        double result = now[success];
        for (size_t i = 0; i < states.size(); ++i) {
            result += reach(states[i]) ? now[i] : 0;
        }
        return result;
    }

    double withinTime(const Goal &goal, double bound) const {
        return withinTime([&](const State &s) { return goal.holds(net, s); }, bound);
    }
    double withinSteps(const Goal &goal, int count) const {
        return withinSteps([&](const State &s) { return goal.holds(net, s); }, count);
    }

    /// The exact distribution of an integer function of the state that takes values in [low, high]: the
    /// mean and the variance of its largest value within time bound (of its least within count
    /// transitions when count >= 0).
    std::pair<double, double> extreme(const std::function<int(const State &)> &f, int low, int high,
                                      double bound, int count = -1) const {
        // P(max >= v) is the chance to reach f >= v within the bound; P(min <= v) likewise.
        std::vector<double> tail(size_t(high - low + 2), 0.0);
        for (int v = low; v <= high; ++v) {
            tail[size_t(v - low)] =
                count < 0 ? withinTime([&](const State &s) { return f(s) >= v; }, bound)
                          : withinSteps([&](const State &s) { return f(s) <= high + low - v; }, count);
        }
        double mean = 0;
        double squares = 0;
        for (int v = low; v <= high; ++v) {
            const double chance = tail[size_t(v - low)] - tail[size_t(v - low + 1)];
            const double value = count < 0 ? v : high + low - v;
            mean += chance * value;
            squares += chance * value * value;
        }
        return {mean, squares - mean * mean};
    }

    /// The probability that the state after the first transition meets the goal (0 when there is none).
    double next(const Predicate &goal) const {
        double total = 0;
        double meeting = 0;
        for (const auto &[rate, target] : steps[0].moves) {
            total += rate;
            meeting += goal(target) ? rate : 0;
        }
        return total > 0 ? meeting / total : 0;
    }

    /// The probability that a run reaches the goal within time bound.
    double withinTime(const Predicate &goal, double bound) const {
        const std::vector<std::map<size_t, double>> resolved = resolve(goal);
        // Races only from here on: states that let time pass and are not goals, with GOAL absorbing.
        const size_t goalIndex = states.size();
        std::vector<double> exitRate(states.size(), 0.0);
        std::vector<std::map<size_t, double>> rates(states.size());
        double fastest = 1e-9;
        for (size_t i = 0; i < states.size(); ++i) {
            if (steps[i].immediate || goal(states[i])) {
                continue;
            }
            for (const auto &[rate, target] : steps[i].moves) {
                for (const auto &[to, p] : resolved[at(target)]) {
                    rates[i][to] += rate * p;
                }
                exitRate[i] += rate;
            }
            fastest = std::max(fastest, exitRate[i]);
        }
        std::vector<double> now(states.size() + 1, 0.0);
        for (const auto &[to, p] : resolved[0]) {
            now[to] += p;
        }
        // Uniformisation: the chain jumps at the events of a Poisson process with rate fastest.
        const double mean = fastest * bound;
        double weight = std::exp(-mean);
        double reached = 0;
        double covered = 0;
        for (int k = 0; covered < 1 - 1e-13 && k < 100000; ++k) {
            reached += weight * now[goalIndex];
            covered += weight;
            std::vector<double> next(now.size(), 0.0);
            next[goalIndex] = now[goalIndex];
            for (size_t i = 0; i < states.size(); ++i) {
                if (now[i] == 0) {
                    continue;
                }
                next[i] += now[i] * (1 - exitRate[i] / fastest);
                for (const auto &[to, r] : rates[i]) {
                    next[to] += now[i] * r / fastest;
                }
            }
            now.swap(next);
            weight *= mean / (k + 1);
        }
        return reached + (1 - covered) * now[goalIndex];
    }

    /// The probability that a run reaches the goal within steps transitions.
    double withinSteps(const Predicate &goal, int count) const {
        std::vector<double> now(states.size(), 0.0);
        now[0] = 1;
        double reached = 0;
        for (int k = 0;; ++k) {
            std::vector<double> next(states.size(), 0.0);
            for (size_t i = 0; i < states.size(); ++i) {
                if (now[i] == 0) {
                    continue;
                }
                if (goal(states[i])) {
                    reached += now[i];
                    continue;
                }
                double total = 0;
                for (const auto &move : steps[i].moves) {
                    total += move.first;
                }
                if (total == 0) {
                    continue; // the run ends here
                }
                for (const auto &[weight, target] : steps[i].moves) {
                    next[at(target)] += now[i] * weight / total;
                }
            }
            if (k == count) {
                return reached;
            }
            now.swap(next);
        }
    }

    size_t size() const { return states.size(); }

private:
    /// The distribution after duration from now (over the states and, last, an outcome kept apart),
    /// the absorbing states keeping their mass: uniformisation, the chain jumping at the events of a
    /// Poisson process as fast as the fastest state.
    template <class Absorbing>
    std::vector<double> flow(std::vector<double> now, Absorbing absorbing, double duration) const {
        std::vector<double> exitRate(states.size(), 0.0);
        double fastest = 1e-9;
        for (size_t i = 0; i < states.size(); ++i) {
            if (!absorbing(i)) {
                for (const auto &move : steps[i].moves) {
                    exitRate[i] += move.first;
                }
            }
            fastest = std::max(fastest, exitRate[i]);
        }
        const double mean = fastest * duration;
        double weight = std::exp(-mean);
        double covered = 0;
        std::vector<double> result(now.size(), 0.0);
        for (int k = 0; covered < 1 - 1e-13 && k < 100000; ++k) {
            for (size_t i = 0; i < now.size(); ++i) {
                result[i] += weight * now[i];
            }
            covered += weight;
            std::vector<double> next(now.size(), 0.0);
            next.back() = now.back();
            for (size_t i = 0; i < states.size(); ++i) {
                if (now[i] == 0) {
                    continue;
                }
                next[i] += now[i] * (1 - exitRate[i] / fastest);
                if (exitRate[i] > 0) {
                    for (const auto &[rate, target] : steps[i].moves) {
                        next[at(target)] += now[i] * rate / fastest;
                    }
                }
            }
            now.swap(next);
            weight *= mean / (k + 1);
        }
        return result;
    }

    size_t index(const State &s) {
        const auto [it, fresh] = numbers.emplace(s, states.size());
        if (fresh) {
            states.push_back(s);
        }
        return it->second;
    }
    size_t at(const State &s) const { return numbers.at(s); }

    bool cyclic(size_t i, std::vector<int> &mark) const {
        if (mark[i] != 0) {
            return mark[i] == 1;
        }
        mark[i] = 1;
        for (const auto &move : steps[i].moves) {
            const size_t j = at(move.second);
            if (steps[j].immediate && cyclic(j, mark)) {
                return true;
            }
        }
        mark[i] = 2;
        return false;
    }

    /// Per state, where its moves at once lead: the goal (as index size()), or states that let time
    /// pass, with their probabilities. The goal is tested in every state a run passes through.
    std::vector<std::map<size_t, double>> resolve(const Predicate &goal) const {
        std::vector<std::map<size_t, double>> result(states.size());
        std::vector<bool> done(states.size(), false);
        for (size_t i = 0; i < states.size(); ++i) {
            resolveOne(goal, i, result, done);
        }
        return result;
    }

    void resolveOne(const Predicate &goal, size_t i, std::vector<std::map<size_t, double>> &result,
                    std::vector<bool> &done) const {
        if (done[i]) {
            return;
        }
        done[i] = true;
        if (goal(states[i])) {
            result[i][states.size()] = 1;
        } else if (!steps[i].immediate) {
            result[i][i] = 1;
        } else {
            for (const auto &[p, target] : steps[i].moves) {
                const size_t j = at(target);
                resolveOne(goal, j, result, done);
                for (const auto &[to, q] : result[j]) {
                    result[i][to] += p * q;
                }
            }
        }
    }

    const Network &net;
    std::vector<State> states;
    std::vector<Step> steps;
    std::map<State, size_t> numbers;
};

/// Runs of a network with clocks under the stochastic semantics, drawn by a generator of their own: a
/// process in a committed or urgent location, or at its invariant's bound, moves at once; otherwise
/// each process draws when it will act, uniformly between the earliest moment one of its edges is
/// enabled and its invariant's bound, or that moment plus an exponential time with its rate, and keeps
/// that time until it takes part in a transition (unless the processes share g or the clock, when all
/// draw anew at every step). The soonest acts if it still has an edge then.
class Simulator {
public:
    Simulator(const Network &net, uint32_t seed) : net(net), random(seed) {}

    /// Where one run first met each goal (time, transitions, plus a half when it met it while waiting
    /// for the next; never: infinite time), the greatest
    /// P0.c + P1.c within the time bound and the least P0.c - P1.c within the step bound. error: the
    /// run met a time-lock or a broken invariant, or went on without time passing.
    struct Run {
        bool error = false;
        std::vector<double> time;
        std::vector<double> steps;
        int highest = 0;
        int lowest = 0;
        double longest = 0; ///< the greatest value of P0.x within the time bound
        /// With keepPath: each state the run entered up to the time bound, with the time it did, and
        /// the clocks then.
        std::vector<std::pair<double, State>> path;
        std::vector<stochastic::Clocks> pathClocks;
    };

    bool keepPath = false;

    /// One run, long enough for both bounds.
    Run run(const std::vector<Goal> &goals, double time, int transitions) {
        const size_t n = net.processes.size();
        Run result;
        result.time.assign(goals.size(), INF);
        result.steps.assign(goals.size(), 0);
        s.assign(2 * n + 1, 0);
        clocks.assign(n, 0.0);
        remaining.assign(n, 0.0);
        valid.assign(n, false);
        t = 0;
        steps = 0;
        timeBound = time;
        stepBound = transitions;
        record(goals, result);
        while (t <= timeBound || steps < stepBound) {
            if (steps > 100000 || !step(goals, result)) {
                result.error = steps > 100000 || !ended;
                break;
            }
        }
        return result;
    }

private:
    static constexpr double INF = std::numeric_limits<double>::infinity();
    static constexpr double EPSILON = 1e-9;

    /// One step: false when the run ends (ended) or meets an error.
    bool step(const std::vector<Goal> &goals, Run &result) {
        ended = false;
        std::vector<size_t> must;
        const bool immediate = mustMove(net, s, &clocks, must);
        if (immediate) {
            return !must.empty() && act(must[uniformIndex(must.size())], true, goals, result);
        }
        double delay = INF;
        std::vector<size_t> soonest;
        for (size_t p = 0; p < net.processes.size(); ++p) {
            double b;
            if (!bound(p, b)) {
                return false;
            }
            if (b < delay) {
                delay = b;
                soonest.assign(1, p);
            } else if (b == delay && b != INF) {
                soonest.push_back(p);
            }
        }
        if (t <= timeBound) {
            result.longest = std::max(result.longest, clocks[0] + stochastic::clockRate(net, s, 0) *
                                                                      std::min(delay, timeBound - t));
        }
        // A goal on clocks may come to hold while the run waits, also when it waits for ever, and as
        // the wait ends (within rounding).
        for (size_t k = 0; k < goals.size(); ++k) {
            const double wait = goals[k].wait(net, s, &clocks);
            if (result.time[k] == INF && wait <= delay + 1e-10 && wait != INF) {
                result.time[k] = t + wait;
                result.steps[k] = steps + 0.5;
            }
        }
        if (delay == INF) {
            ended = true;
            return false;
        }
        t += delay;
        for (size_t p = 0; p < net.processes.size(); ++p) {
            clocks[p] += stochastic::clockRate(net, s, p) * delay;
            if (std::fabs(clocks[p] - std::round(clocks[p])) < 1e-10) {
                clocks[p] = std::round(clocks[p]);
            }
            remaining[p] -= delay;
        }
        return act(soonest[uniformIndex(soonest.size())], false, goals, result);
    }

    /// Process p's drawn delay, kept or drawn now; false at a time-lock.
    bool bound(size_t p, double &b) {
        if (!net.shared && !net.globalClock && valid[p]) {
            b = remaining[p];
            return true;
        }
        const stochastic::Process &process = net.processes[p];
        // A stopped clock bounds no delay, and a guard that it does not meet now it never meets.
        const double rate = stochastic::clockRate(net, s, p);
        const bool running = rate > 0;
        const double upper = invariant(p) > 0 && running ? (invariant(p) - clocks[p]) / rate : INF;
        double earliest = INF;
        for (const Edge &e : process.edges) {
            if (e.sync < 0 || !dataEnabled(net, s, p, e) ||
                (!e.branches.empty() && totalWeight(net, s, p, e) == 0) ||
                (e.upper > 0 && (e.upperStrict ? clocks[p] >= e.upper : clocks[p] > e.upper)) ||
                (!running && e.lower > 0 && (e.lowerStrict ? clocks[p] <= e.lower : clocks[p] < e.lower))) {
                continue;
            }
            earliest = std::min(earliest, e.lower > 0 ? std::max(0.0, (e.lower - clocks[p]) / rate) : 0.0);
        }
        if (earliest == INF) {
            b = INF;
            if (upper != INF) {
                return false;
            }
        } else if (upper == INF) {
            b = earliest + std::exponential_distribution<double>(stochastic::exitRate(net, s, p))(random);
        } else if (upper == earliest) {
            b = earliest;
        } else if (upper > earliest) {
            b = std::uniform_real_distribution<double>(earliest, upper)(random);
        } else {
            b = INF;
        }
        remaining[p] = b;
        valid[p] = true;
        return true;
    }

    /// p takes one of its edges, if it has one; false at an error.
    bool act(size_t p, bool immediate, const std::vector<Goal> &goals, Run &result) {
        const std::vector<const Edge *> edges = candidates(net, s, &clocks, p);
        if (edges.empty()) {
            valid[p] = false;
            return !immediate;
        }
        const Edge &e = *edges[uniformIndex(edges.size())];
        const auto taken = transition(net, s, &clocks, p, e);
        const Edge::Branch *branch = nullptr;
        if (!e.branches.empty()) {
            int r = int(uniformIndex(size_t(totalWeight(net, s, p, e))));
            for (const Edge::Branch &b : e.branches) {
                r -= weight(net, s, p, b);
                if (branch == nullptr && r < 0) {
                    branch = &b;
                }
            }
        }
        s = fire(net, s, taken, branch, &clocks);
        for (const auto &[q, edge] : taken) {
            valid[q] = false;
        }
        ++steps;
        for (size_t q = 0; q < net.processes.size(); ++q) {
            if (invariant(q) > 0 && clocks[q] > invariant(q) + EPSILON) {
                return false;
            }
        }
        record(goals, result);
        return true;
    }

    void record(const std::vector<Goal> &goals, Run &result) const {
        if (keepPath && t <= timeBound + 1e-10) {
            result.path.emplace_back(t, s);
            result.pathClocks.push_back(clocks);
        }
        const int c0 = s[stochastic::localAt(net, 0)];
        const int c1 = s[stochastic::localAt(net, 1)];
        if (t <= timeBound + EPSILON) {
            result.highest = steps == 0 ? c0 + c1 : std::max(result.highest, c0 + c1);
            result.longest = std::max(result.longest, clocks[0]);
        }
        if (steps <= stepBound) {
            result.lowest = steps == 0 ? c0 - c1 : std::min(result.lowest, c0 - c1);
        }
        for (size_t k = 0; k < goals.size(); ++k) {
            if (result.time[k] == INF && goals[k].holds(net, s, &clocks)) {
                result.time[k] = t;
                result.steps[k] = steps;
            }
        }
    }

    int invariant(size_t p) const { return net.processes[p].invariant[size_t(s[p])]; }
    size_t uniformIndex(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); }

    const Network &net;
    std::mt19937_64 random;
    State s;
    stochastic::Clocks clocks;
    std::vector<double> remaining;
    std::vector<bool> valid;
    double t = 0;
    int steps = 0;
    double timeBound = 0;
    int stepBound = 0;
    bool ended = false;
};

constexpr double ALPHA = 0.001;

Options statisticalOptions() {
    Options options;
    options.progress = false;
    options.alpha = ALPHA;
    options.beta = ALPHA;
    return options;
}

::testing::AssertionResult load(CheckerFixture &f, const Network &net, const Options &options) {
    return f.load(stochastic::text(net), options,
                  net.xml ? checkertest::ModelFormat::xml : checkertest::ModelFormat::text);
}

/// The statuses of the queries of text on the network, drawn with the seed of round; none, and a
/// failure, when the network does not load.
std::vector<int32_t> checkSeeded(CheckerFixture &f, const Network &net, const Options &options, int round,
                                 const std::string &text) {
    const ::testing::AssertionResult loaded = load(f, net, options);
    if (!loaded) {
        ADD_FAILURE() << loaded.message();
        return {};
    }
    RandomGenerator::setSeed(uint32_t(round) + 1);
    return f.check(text);
}

/// The estimates every network is asked for, in order: reaching a goal within a time, the same as an
/// MITL formula, reaching it within a number of transitions, and staying out of another within the time.
std::vector<std::string> estimateQueries(const Goal &reach, const Goal &avoid, int time, int steps) {
    const std::string bound = std::to_string(time);
    return {"Pr[<=" + bound + "](<> " + reach.text() + ")",
            "Pr(true U[0;" + bound + "] " + reach.text() + ")",
            "Pr[#<=" + std::to_string(steps) + "](<> " + reach.text() + ")",
            "Pr[<=" + bound + "]([] !(" + avoid.text() + "))"};
}

/// An expected value query, its reference value and how far its estimate may lie from that.
struct Expectation {
    std::string query;
    double value;
    double tolerance;
};

/// A test whose verdict is known: a query and the status it must end with.
struct Hypothesis {
    std::string text;
    int32_t status;
};

/// The tests asked beside estimates (estimateQueries) whose reference values are reference: whether the
/// first and the last probability are at least (or at most) a threshold 0.25 away from its reference
/// value, on the side that makes the answer no, and comparisons of two probabilities 0.3 or more apart
/// (sides of different paths and bounds, so that each side runs under its own).
std::vector<Hypothesis> hypothesesOf(const std::vector<std::string> &queries,
                                     const std::vector<double> &reference) {
    std::vector<Hypothesis> hypotheses;
    for (const auto &[k, atLeast] : {std::pair{size_t(0), true}, std::pair{size_t(3), false}}) {
        const double p = reference[k];
        const bool above = p < 0.5;
        std::ostringstream text;
        text << queries[k] << (atLeast ? " >= " : " <= ")
             << std::round((p + (above ? 0.25 : -0.25)) * 100) / 100;
        hypotheses.push_back({text.str(), above == atLeast ? JOB_NOT_SATISFIED : JOB_SATISFIED});
    }
    for (const auto &[a, b] : {std::pair{size_t(0), size_t(3)}, std::pair{size_t(2), size_t(0)}}) {
        if (std::abs(reference[a] - reference[b]) >= 0.3) {
            hypotheses.push_back({queries[a] + " >= " + queries[b],
                                  reference[a] > reference[b] ? JOB_SATISFIED : JOB_NOT_SATISFIED});
        }
    }
    return hypotheses;
}

/// Runs queries (estimateQueries) on the network and compares each estimate with its reference value:
/// they may differ by 1.25 times the estimate's half-width plus slack. The tests of hypothesesOf must be
/// decided on their sides, and each expectation must hold.
void checkEstimates(const Network &net, const std::vector<std::string> &queries,
                    const std::vector<double> &reference, double slack, int round, int &checked,
                    const std::vector<Expectation> &expectations = {}) {
    const std::vector<Hypothesis> hypotheses = hypothesesOf(queries, reference);
    std::string text;
    for (const std::string &query : queries) {
        text += query + "\n";
    }
    for (const Hypothesis &h : hypotheses) {
        text += h.text + "\n";
    }
    for (const Expectation &e : expectations) {
        text += e.query + "\n";
    }

    CheckerFixture f;
    const Options options = statisticalOptions();
    const std::vector<int32_t> status = checkSeeded(f, net, options, round, text);
    ASSERT_EQ(status.size(), queries.size() + hypotheses.size() + expectations.size());
    for (size_t i = 0; i < queries.size(); ++i) {
        ASSERT_EQ(status[i], JOB_SATISFIED) << queries[i] << ": " << f.jobs[i]->feedback();
        const checkertest::RecordingJob &job = *f.jobs[i];
        // The half-width the result line prints; MITL estimates print the one asked for.
        const bool mitl = i == 1;
        const double epsilon = !mitl && job.runs > 0
                                   ? estimationEpsilon(ALPHA, static_cast<uint64_t>(job.runs))
                                   : options.epsilon;
        EXPECT_NEAR(job.resultValue, reference[i], 1.25 * (epsilon + slack))
            << "round " << round << ": " << queries[i];
        ++checked;
    }
    for (size_t i = 0; i < hypotheses.size(); ++i) {
        EXPECT_EQ(status[queries.size() + i], hypotheses[i].status)
            << "round " << round << ": " << hypotheses[i].text;
    }
    for (size_t i = 0; i < expectations.size(); ++i) {
        const size_t k = queries.size() + hypotheses.size() + i;
        ASSERT_EQ(status[k], JOB_SATISFIED) << expectations[i].query << ": " << f.jobs[k]->feedback();
        EXPECT_NEAR(f.jobs[k]->resultValue, expectations[i].value, expectations[i].tolerance)
            << "round " << round << ": " << expectations[i].query;
    }
}

/// The mean of samples of an expression whose values span range, and how far the mean of runs more
/// samples of the same distribution may lie from it: five standard errors of the difference, and
/// room for three runs out of the ordinary, which samples of a rare value may have missed.
Expectation expectation(std::string query, const std::vector<double> &samples, double range, int runs) {
    double sum = 0;
    double squares = 0;
    for (const double v : samples) {
        sum += v;
        squares += v * v;
    }
    const double n = double(samples.size());
    const double mean = sum / n;
    const double deviation = std::sqrt(std::max(0.0, squares / n - mean * mean));
    return {std::move(query), mean, 5 * deviation * std::sqrt(1 / n + 1.0 / runs) + 3.0 * range / runs};
}

/// A random Markov chain, the estimates asked of it and their exact values, and expected extremes with
/// their exact values.
struct MarkovCase {
    Network net;
    std::vector<std::string> queries;
    std::vector<double> exact;
    std::vector<Expectation> expectations;
};

/// The next case drawn from random, or none when the chain may fail (a time-lock or a Zeno run).
std::optional<MarkovCase> randomMarkovCase(std::mt19937 &random) {
    Network net = stochastic::randomNetwork(random, {});
    const Chain chain(net);
    const Goal reach = stochastic::randomGoal(net, random);
    const Goal avoid = stochastic::randomGoal(net, random);
    const int time = 1 + int(random() % 3);
    const int steps = 1 + int(random() % 6);
    if (chain.mayFail()) {
        return std::nullopt;
    }
    const double within = chain.withinTime(reach, time);
    std::vector<double> exact{within, within, chain.withinSteps(reach, steps),
                              1 - chain.withinTime(avoid, time)};
    // The mean of RUNS samples lies within five of its standard errors of the exact mean.
    constexpr int RUNS = 4000;
    const auto expected = [](std::string query, std::pair<double, double> exact) {
        return Expectation{std::move(query), exact.first,
                           5 * std::sqrt(std::max(0.0, exact.second) / RUNS) + 1e-6};
    };
    const size_t c0 = stochastic::localAt(net, 0);
    const size_t c1 = stochastic::localAt(net, 1);
    const std::string runs = "; " + std::to_string(RUNS) + "](";
    std::vector<Expectation> expectations{
        expected("E[<=" + std::to_string(time) + runs + "max: P0.c + P1.c)",
                 chain.extreme([&](const State &s) { return s[c0] + s[c1]; }, 0, 4, time)),
        expected("E[#<=" + std::to_string(steps) + runs + "min: P0.c - P1.c)",
                 chain.extreme([&](const State &s) { return s[c0] - s[c1]; }, -2, 2, 0, steps))};
    return MarkovCase{std::move(net), estimateQueries(reach, avoid, time, steps), std::move(exact),
                      std::move(expectations)};
}

TEST(StatisticalDifferential, estimatesHoldTheExactProbabilitiesOfRandomMarkovChains) {
    std::mt19937 random(soak::seed(20261215));
    int checked = 0;
    for (int round = 0; round < soak::cases(12, 300); ++round) {
        const std::optional<MarkovCase> c = randomMarkovCase(random);
        if (!c) {
            continue;
        }
        SCOPED_TRACE(stochastic::text(c->net));
        checkEstimates(c->net, c->queries, c->exact, 0, round, checked, c->expectations);
    }
    EXPECT_GT(checked, soak::cases(12, 300) * 2);
}

// Not a test of its own: with KALMUR_SMC_EXPORT=DIR it writes cases of the test above for the MPI
// program to answer (tests/mpi/statistical_oracle.sh), as NAME.xta or NAME.xml, NAME.q and NAME.expect,
// whose lines say, for each query in order, "estimate EXACT", the status a test must end with, or
// "expected EXACT TOLERANCE".
// KALMUR_SMC_EXPORT_COUNT sets how many (4).
TEST(StatisticalDifferential, exportsMarkovChainsForTheMpiProgram) {
    const char *folder = std::getenv("KALMUR_SMC_EXPORT");
    if (folder == nullptr) {
        GTEST_SKIP() << "KALMUR_SMC_EXPORT names no folder";
    }
    const char *count = std::getenv("KALMUR_SMC_EXPORT_COUNT");
    const int wanted = count != nullptr ? std::atoi(count) : 4;
    std::mt19937 random(soak::seed(20261220));
    for (int written = 0; written < wanted;) {
        const std::optional<MarkovCase> c = randomMarkovCase(random);
        if (!c) {
            continue;
        }
        const std::string name = std::string(folder) + "/net-" + std::to_string(written++);
        std::ofstream(name + (c->net.xml ? ".xml" : ".xta")) << stochastic::text(c->net);
        std::ofstream queries(name + ".q");
        std::ofstream expect(name + ".expect");
        for (size_t i = 0; i < c->queries.size(); ++i) {
            queries << c->queries[i] << "\n";
            expect << "estimate " << std::setprecision(17) << c->exact[i] << "\n";
        }
        for (const Hypothesis &h : hypothesesOf(c->queries, c->exact)) {
            queries << h.text << "\n";
            expect << (h.status == JOB_SATISFIED ? "satisfied" : "not-satisfied") << "\n";
        }
        for (const Expectation &e : c->expectations) {
            queries << e.query << "\n";
            expect << "expected " << e.value << " " << e.tolerance << "\n";
        }
        ASSERT_TRUE(queries && expect) << name;
    }
}

/// Runs a comparison with its bounds cut into BUCKETS buckets, which give a verdict for every point x
/// of the axis (its time, or its number of transitions), from the same runs, on both probabilities
/// within x. A bucket whose reference probabilities (reference(x)) lie margin or more apart must be
/// decided on their side (1: the first is not the smaller, 0: it is).
void checkBuckets(const Network &net, const std::string &query, int bound, double margin,
                  const std::function<std::pair<double, double>(double)> &reference, int round,
                  int &checked) {
    constexpr int BUCKETS = 8;
    CheckerFixture f;
    Options options = statisticalOptions();
    options.parametricComparison = true;
    options.histogramBars = BUCKETS;
    ASSERT_EQ(checkSeeded(f, net, options, round, query + "\n").size(), 1u);
    const ComparisonValues &values = f.jobs[0]->comparisonValues;
    ASSERT_EQ(values.count, size_t(BUCKETS)) << query << ": " << f.jobs[0]->feedback();
    for (size_t j = 0; j < values.count; ++j) {
        const double x = double(j + 1) * bound / BUCKETS;
        const auto [p, q] = reference(x);
        if (std::abs(p - q) >= margin) {
            EXPECT_EQ((*values.values)[j], p > q ? 1 : 0)
                << "round " << round << ", x = " << x << ": " << query;
            ++checked;
        }
    }
}

// The comparison along its bounds on Markov chains, against the exact probabilities, whatever the
// path of each side.
TEST(StatisticalDifferential, parametricComparisonsHoldTheExactProbabilitiesInEveryBucket) {
    std::mt19937 random(soak::seed(20261219));
    int checked = 0;
    for (int round = 0; round < soak::cases(12, 300); ++round) {
        const Network net = stochastic::randomNetwork(random, {});
        const Chain chain(net);
        const Goal first = stochastic::randomGoal(net, random);
        const Goal second = stochastic::randomGoal(net, random);
        const bool always = random() % 2 == 0;
        const bool steps = random() % 2 == 0;
        const int time = 1 + int(random() % 4);
        if (chain.mayFail()) {
            continue;
        }
        SCOPED_TRACE(stochastic::text(net));
        const std::string bound = (steps ? "Pr[#<=" : "Pr[<=") + std::to_string(time) + "]";
        const std::string query = bound + "(<> " + first.text() + ") >= " + bound +
                                  (always ? "([] !(" + second.text() + "))" : "(<> " + second.text() + ")");
        // Within x transitions: within as many as x counts whole.
        const auto within = [&](const Goal &goal, double x) {
            return steps ? chain.withinSteps(goal, int(std::floor(x + 1e-9))) : chain.withinTime(goal, x);
        };
        checkBuckets(
            net, query, time, 0.3,
            [&](double x) {
                return std::pair{within(first, x), always ? 1 - within(second, x) : within(second, x)};
            },
            round, checked);
    }
    EXPECT_GT(checked, soak::cases(12, 300));
}

// With clocks the network is no longer a Markov chain: the reference values are estimates of the
// simulator above, from many more runs, and the model checker's estimates must agree with them. So
// must its expected extremes of an expression within a time or a number of transitions, and of a clock
// within a time, and its comparison along the time axis.
TEST(StatisticalDifferential, estimatesWithClocksAgreeWithAnIndependentSimulator) {
    std::mt19937 random(soak::seed(20261216));
    // Fewer runs in the suite, where the sanitizers slow the simulator down: the slack widens with them.
    const int RUNS = soak::enabled() ? 20000 : 8000;
    const double slack = estimationEpsilon(ALPHA, RUNS);
    int checked = 0;
    for (int round = 0; round < soak::cases(12, 300); ++round) {
        const Network net = stochastic::randomNetwork(random, {.clocks = true});
        const std::vector<Goal> goals{stochastic::randomGoal(net, random),
                                      stochastic::randomGoal(net, random)};
        const int time = 2 + int(random() % 5);
        const int steps = 1 + int(random() % 6);
        SCOPED_TRACE(stochastic::text(net));
        Simulator simulator(net, uint32_t(round) + 7);
        std::vector<int> hits(4, 0);
        std::vector<double> highest;
        std::vector<double> lowest;
        std::vector<double> longest;
        std::vector<double> reached;
        std::vector<double> broken;
        bool error = false;
        for (int k = 0; k < RUNS && !error; ++k) {
            const Simulator::Run run = simulator.run(goals, time, steps);
            error = run.error;
            highest.push_back(run.highest);
            lowest.push_back(run.lowest);
            longest.push_back(run.longest);
            reached.push_back(run.time[0]);
            broken.push_back(run.time[1]);
            hits[0] += run.time[0] <= time + 1e-9;
            hits[2] += run.time[0] != std::numeric_limits<double>::infinity() && run.steps[0] <= steps;
            hits[3] += run.time[1] > time + 1e-9;
        }
        if (error) {
            continue; // a time-lock or a Zeno run: the model checker reports it, the estimates are moot
        }
        hits[1] = hits[0];
        std::vector<double> reference;
        for (const int h : hits) {
            reference.push_back(double(h) / RUNS);
        }
        constexpr int EXPECTATION_RUNS = 2000;
        const std::string runs = "; " + std::to_string(EXPECTATION_RUNS) + "](";
        // The time bound as a bound on a clock that is the time.
        std::vector<std::string> queries = estimateQueries(goals[0], goals[1], time, steps);
        queries.push_back("Pr[P1.z<=" + std::to_string(time) + "](<> " + goals[0].text() + ")");
        reference.push_back(reference[0]);
        checkEstimates(net, queries, reference, slack, round, checked,
                       {expectation("E[<=" + std::to_string(time) + runs + "max: P0.c + P1.c)", highest, 4,
                                    EXPECTATION_RUNS),
                        expectation("E[#<=" + std::to_string(steps) + runs + "min: P0.c - P1.c)", lowest, 4,
                                    EXPECTATION_RUNS),
                        expectation("E[<=" + std::to_string(time) + runs +
                                        "max: " + (net.globalClock ? "x" : "P0.x") + ")",
                                    longest, time, EXPECTATION_RUNS)});
        // The same comparison along the time axis: a goal met, or the other broken, at a bucket's
        // bound is so in that bucket.
        const std::string bound = "Pr[<=" + std::to_string(time) + "]";
        checkBuckets(
            net, bound + "(<> " + goals[0].text() + ") >= " + bound + "([] !(" + goals[1].text() + "))", time,
            0.3 + 2 * slack,
            [&](double x) {
                const auto share = [x](const std::vector<double> &times, bool met) {
                    return double(std::count_if(times.begin(), times.end(),
                                                [&](double t) { return (t <= x + 1e-9) == met; })) /
                           double(times.size());
                };
                return std::pair{share(reached, true), share(broken, false)};
            },
            round, checked);
    }
    EXPECT_GT(checked, soak::cases(12, 300) * 2);
}

/// Whether goal holds in a state (negated: whether it does not).
Predicate holding(const Network &net, const Goal &goal, bool negated) {
    return [&net, goal, negated](const State &s) { return goal.holds(net, s) != negated; };
}

/// Checks Pr (!(left) U[from;to] right) and the same with R on the network against their reference
/// values, and further MITL queries against theirs: each estimate within 1.25 times its half-width plus
/// slack.
void checkMitl(const Network &net, const Goal &left, const Goal &right, int from, int to,
               const std::array<double, 2> &reference, double slack, int round, int &checked,
               const std::vector<std::pair<std::string, double>> &more = {}) {
    const std::string window = "[" + std::to_string(from) + ";" + std::to_string(to) + "] ";
    std::vector<std::pair<std::string, double>> queries{
        {"Pr (!(" + left.text() + ") U" + window + right.text() + ")", reference[0]},
        {"Pr (!(" + left.text() + ") R" + window + right.text() + ")", reference[1]}};
    queries.insert(queries.end(), more.begin(), more.end());
    std::string text;
    for (const auto &query : queries) {
        text += query.first + "\n";
    }
    CheckerFixture f;
    const Options options = statisticalOptions();
    const std::vector<int32_t> status = checkSeeded(f, net, options, round, text);
    ASSERT_EQ(status, std::vector<int32_t>(queries.size(), JOB_SATISFIED));
    for (size_t i = 0; i < queries.size(); ++i) {
        EXPECT_NEAR(f.jobs[i]->resultValue, queries[i].second, 1.25 * (options.epsilon + slack))
            << "round " << round << ": " << queries[i].first;
        ++checked;
    }
}

// MITL formulas, checked by their own progression of each run: on chains without moves at once, the
// probability that a condition holds until another does, the other first holding within [from, to],
// of the dual release, of eventually and always within [from, to] and of the next state, exactly.
TEST(StatisticalDifferential, mitlFormulasHoldTheirExactProbabilities) {
    std::mt19937 random(soak::seed(20261217));
    int checked = 0;
    for (int round = 0; round < soak::cases(12, 300); ++round) {
        const Network net = stochastic::randomNetwork(random, {.immediate = false});
        const Chain chain(net);
        // The left conditions are negated goals, which hold at the start.
        const Goal left = stochastic::randomGoal(net, random);
        const Goal right = stochastic::randomGoal(net, random);
        const int from = int(random() % 2);
        const int to = from + 1 + int(random() % 2);
        ASSERT_FALSE(chain.hasImmediate());
        SCOPED_TRACE(stochastic::text(net));
        // p R q is not (not p U not q); <> q is true U q, [] q is not <> not q.
        const Predicate always = [](const State &) { return true; };
        const std::string window = "[" + std::to_string(from) + ";" + std::to_string(to) + "] ";
        checkMitl(net, left, right, from, to,
                  {chain.until(holding(net, left, true), holding(net, right, false), from, to),
                   1 - chain.until(holding(net, left, false), holding(net, right, true), from, to)},
                  0, round, checked,
                  {{"Pr (<>" + window + right.text() + ")",
                    chain.until(always, holding(net, right, false), from, to)},
                   {"Pr ([]" + window + right.text() + ")",
                    1 - chain.until(always, holding(net, right, true), from, to)},
                   {"Pr (X " + right.text() + ")", chain.next(holding(net, right, false))}});
    }
    EXPECT_EQ(checked, soak::cases(12, 300) * 5);
}

/// A goal, or its negation, on the states of a path and on the clocks as they run.
struct Condition {
    const Goal &goal;
    bool negated;

    /// Whether it holds wait after the entry of state s with clocks: clocks within rounding of a whole
    /// value have it, as the model checker rounds them.
    bool at(const Network &net, const State &s, const stochastic::Clocks &clocks, double wait) const {
        bool result = goal.conjunction;
        for (const Goal::Atom &atom : goal.atoms) {
            bool holds;
            if (atom.kind == Goal::Atom::Kind::clock) {
                double x = clocks[atom.process] + stochastic::clockRate(net, s, atom.process) * wait;
                if (std::fabs(x - std::round(x)) < 1e-9) {
                    x = std::round(x);
                }
                holds = atom.upper ? (atom.strict ? x < atom.value : x <= atom.value)
                                   : (atom.strict ? x > atom.value : x >= atom.value);
            } else {
                holds = atom.holdsAfter(net, s, &clocks, 0);
            }
            result = goal.conjunction ? result && holds : result || holds;
        }
        return result != negated;
    }

    /// The waits in (0, duration) after the entry of s at which a clock bound of the goal changes.
    void changes(const Network &net, const State &s, const stochastic::Clocks &clocks, double duration,
                 std::vector<double> &waits) const {
        for (const Goal::Atom &atom : goal.atoms) {
            const double rate = stochastic::clockRate(net, s, atom.process);
            if (atom.kind == Goal::Atom::Kind::clock && rate > 0) {
                const double wait = (atom.value - clocks[atom.process]) / rate;
                if (wait > 1e-10 && wait < duration - 1e-10) {
                    waits.push_back(wait);
                }
            }
        }
    }
};

/// Whether hold holds until reach along a run's path (each state entered at its time and kept until the
/// next is, its clocks running), reach first holding at a time t in [from, to] and hold at every moment
/// before t. Each state's stay splits where a clock bound changes into moments and the open spans
/// between them, its last moment the one at which the next state is entered: the run meets that moment
/// in this state first. A moment counts when it lies in the interval, and a span when it meets the
/// interval and hold holds in it too, or when it starts in the interval.
bool untilAlong(const Network &net, const Simulator::Run &run, const Condition &hold, const Condition &reach,
                double from, double to) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < run.path.size(); ++i) {
        const auto &[entered, s] = run.path[i];
        const stochastic::Clocks &clocks = run.pathClocks[i];
        const double duration = (i + 1 < run.path.size() ? run.path[i + 1].first : INF) - entered;
        std::vector<double> waits{0};
        hold.changes(net, s, clocks, duration, waits);
        reach.changes(net, s, clocks, duration, waits);
        std::sort(waits.begin(), waits.end());
        waits.push_back(duration);
        for (size_t k = 0; k < waits.size() && waits[k] != INF; ++k) {
            // Moments within rounding of each other are one.
            const double moment = entered + waits[k];
            if (moment > to + 1e-10) {
                return false;
            }
            if (reach.at(net, s, clocks, waits[k]) && moment >= from - 1e-10) {
                return true;
            }
            if (!hold.at(net, s, clocks, waits[k])) {
                return false;
            }
            if (k + 1 == waits.size() || waits[k + 1] - waits[k] <= 1e-10) {
                continue;
            }
            const double end = entered + waits[k + 1];
            const double middle = waits[k + 1] == INF ? waits[k] + 1 : (waits[k] + waits[k + 1]) / 2;
            const bool holding = hold.at(net, s, clocks, middle);
            // Reach that comes to hold just after a moment in the interval (a strict bound passed) is
            // met then, whatever hold does after the moment: the model checker looks at the run just
            // past the bound.
            if (reach.at(net, s, clocks, middle) && moment < to - 1e-10 &&
                (moment >= from - 1e-10 || (holding && end > from + 1e-10))) {
                return true;
            }
            if (!holding) {
                return false;
            }
        }
    }
    return false;
}

// MITL formulas on networks with clocks, against the simulator's runs, with goals on clocks too. The
// processes keep their drawn times, so the steps at which a formula's interval starts or ends, or a
// clock bound comes to hold, do not change the runs.
TEST(StatisticalDifferential, mitlFormulasWithClocksAgreeWithTheSimulator) {
    std::mt19937 random(soak::seed(20261218));
    constexpr int RUNS = 20000;
    const double slack = estimationEpsilon(ALPHA, RUNS);
    int checked = 0;
    for (int round = 0; round < soak::cases(12, 300); ++round) {
        const Network net =
            stochastic::randomNetwork(random, {.clocks = true, .immediate = false, .shared = false});
        const Goal left = stochastic::randomGoal(net, random);
        const Goal right = stochastic::randomGoal(net, random);
        const int from = int(random() % 3);
        const int to = from + 1 + int(random() % 3);
        SCOPED_TRACE(stochastic::text(net));
        Simulator simulator(net, uint32_t(round) + 11);
        simulator.keepPath = true;
        // p R q is not (not p U not q).
        const Condition hold{left, true};
        const Condition reach{right, false};
        const Condition releasing{left, false};
        const Condition failing{right, true};
        int untils = 0;
        int releases = 0;
        bool error = false;
        for (int k = 0; k < RUNS && !error; ++k) {
            const Simulator::Run run = simulator.run({}, to, 0);
            error = run.error;
            untils += untilAlong(net, run, hold, reach, from, to);
            releases += !untilAlong(net, run, releasing, failing, from, to);
        }
        if (error) {
            continue;
        }
        checkMitl(net, left, right, from, to, {double(untils) / RUNS, double(releases) / RUNS}, slack, round,
                  checked);
    }
    EXPECT_GT(checked, soak::cases(12, 300) / 2);
}

} // namespace
