#include "checker/path.h"

#include "base/exceptions.h"
#include "checker/liveness.h"
#include "model/ownedstate.h"
#include "pipeline/compound.h"
#include "pipeline/connectablecollection.h"
#include "pipeline/filterconfiguration.h"
#include "pipeline/propertykeys.h"
#include "search/broadcastfilter.h"
#include "search/deadlock.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>

Path::Path(const base::Pointer<Path> &predecessor, ConstEdgeArray edges, SymbolicState *state,
           const base::Pointer<Expression> &condition)
    : predecessor(predecessor), successor(nullptr), edges(edges), state(state), condition(condition),
      delay(0) {}

Path::~Path() {
    state->release();
    // Unwind the steps only this one holds iteratively: a long trace would otherwise recurse once per
    // step.
    base::Pointer<Path> next = predecessor;
    predecessor.release();
    while (next && next->getRefCount() == 1) {
        base::Pointer<Path> after = next->predecessor;
        next->predecessor.release();
        next = after;
    }
}

Path *Path::linkForward(Path *last) {
    Path *step = last;
    while (step->predecessor) {
        step->predecessor->successor = step;
        step = step->predecessor.get();
    }
    return step;
}

void Path::refineZones(Path *last) {
    std::vector<uint32_t> scratch;
    for (Path *step = last; step->predecessor; step = step->predecessor.get()) {
        SymbolicState *source = step->predecessor->state;
        System *system = source->getSystem();
        dbm::fed_t zone = step->state->getZone();
        system->computePredecessor(source, step->edges, &zone, step->condition.get());
        pastIn(source, zone, scratch);
        source->getZone() &= zone;
    }
}

namespace {

bool isStopped(const std::vector<uint32_t> &bits, size_t clock) {
    return (bits[clock / 32] >> (clock % 32) & 1) != 0;
}

/// Per clock of system, whether it runs in state: the reference clock does not, nor does a clock that
/// the invariants stop (x' == 0).
std::vector<bool> runningClocks(System *system, SymbolicState *state) {
    const size_t clocks = system->getClockCount();
    std::vector<bool> running(clocks, true);
    if (clocks > 0) {
        running[0] = false;
    }
    std::vector<uint32_t> bits;
    if (stoppedClocks(state, bits)) {
        for (size_t j = 1; j < clocks; ++j) {
            running[j] = !isStopped(bits, j);
        }
    }
    return running;
}

/// Adds delay to the values of the clocks that run.
void moveRunning(const std::vector<bool> &running, std::vector<double> &valuation, double delay) {
    for (size_t j = 1; j < running.size() && j < valuation.size(); ++j) {
        if (running[j]) {
            valuation[j] += delay;
        }
    }
}

} // namespace

void letTimePass(SymbolicState *state, std::vector<double> &valuation, double delay) {
    moveRunning(runningClocks(state->getSystem(), state), valuation, delay);
}

double chooseConcreteDelay(SymbolicState *state, System *system, std::vector<double> &valuation,
                           double factor) {
    if (!delayAllowed(state)) {
        return 0;
    }
    const std::vector<bool> running = runningClocks(system, state);
    const dbm::dbm_t &zone = state->getZone().head()->zone;
    constexpr double NONE = std::numeric_limits<double>::infinity();
    double reachable = NONE; // the least distance to a bound that may be reached
    double strict = NONE;    // the least distance to a strict bound
    for (size_t j = 1; j < running.size(); ++j) {
        if (!running[j]) {
            continue;
        }
        // Going back in time lowers x_j and keeps the clocks that do not run (the reference clock and
        // stopped ones): each x_i - x_j <= b with x_i still bounds the way back.
        for (size_t i = 0; i < running.size(); ++i) {
            if (running[i]) {
                continue;
            }
            const raw_t raw = zone(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
            if (raw == RAW_INFINITY) {
                continue;
            }
            const double distance = valuation[j] - valuation[i] + static_cast<double>(raw >> 1);
            double &least = (raw & 1) == 0 ? strict : reachable;
            least = std::min(least, distance);
        }
    }
    if (reachable == NONE && strict == NONE) {
        return 0; // no running clock
    }
    // Back to the nearest lower bound, which is exact where a clock set by the transition into the
    // state (at its value, a bound that may be reached) limits the delay; a strict bound must not be
    // reached: stay a distance away from it.
    const double delay = reachable < strict ? reachable : factor >= strict ? strict / 2 : strict - factor;
    moveRunning(running, valuation, -delay);
    return delay;
}

namespace {

/// Equal up to the rounding of the delays added and subtracted on the way.
bool closeTo(double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

/// Gives the clocks that flags marks values in some zone of the federation, keeping the others; false
/// when no zone has room for them.
bool valuationIn(const dbm::fed_t &zone, std::vector<double> &valuation, uint32_t dim, bool *flags) {
    // getValuation clears the flag of every clock it gives a value, also when it then finds the zone
    // has no room: each zone starts from the caller's flags.
    std::unique_ptr<bool[]> free(new bool[dim]);
    for (const dbm::fdbm_t *node = zone.head(); node != dbm::fdbm_t::listEnd; node = node->next) {
        std::vector<double> candidate = valuation;
        std::copy(flags, flags + dim, free.get());
        try {
            node->zone.getValuation(candidate.data(), dim, free.get());
        } catch (const std::exception &) {
            continue;
        }
        std::copy(free.get(), free.get() + dim, flags);
        valuation = std::move(candidate);
        return true;
    }
    return false;
}

/// Whether the transition's clock updates take the valuation before it to the one after it. Points of an
/// over-approximating zone (stopwatches, differences with non-zero resets) need not be reached by any run,
/// and going back in time from one may stop short of where the transition set a clock.
bool updatesLeadTo(const ResetRecorder &recorder, const std::vector<double> &before,
                   const std::vector<double> &after) {
    const std::vector<int32_t> &origins = recorder.getOrigins();
    for (size_t c = 1; c < origins.size(); ++c) {
        const double value = origins[c] < 0 ? static_cast<double>(recorder.getConstants()[c])
                                            : before[static_cast<size_t>(origins[c])];
        if (!closeTo(value, after[c])) {
            return false;
        }
    }
    return true;
}

/// Whether every clock but the reference one is 0, as at the start of every run.
bool atStart(const std::vector<double> &valuation) {
    return std::all_of(valuation.begin() + 1, valuation.end(),
                       [](double value) { return closeTo(value, 0); });
}

/// A clock copied into another by the transition had, before it, the value the other has after it: that
/// value is kept for it, and it is no longer free to choose, even when the transition set it afterwards.
/// after is the valuation after the transition, which valuation holds on entry.
void carryCopiesBack(const std::vector<int32_t> &origins, const std::vector<double> &after,
                     std::vector<double> &valuation, bool *flags) {
    for (size_t c = 1; c < origins.size(); ++c) {
        const int32_t from = origins[c];
        if (from > 0 && static_cast<size_t>(from) != c) {
            valuation[static_cast<size_t>(from)] = after[c];
            flags[from] = false;
        }
    }
}

} // namespace

void Path::concretize(Path *last, std::vector<double> &valuation) {
    System *system = last->state->getSystem();
    const size_t clocks = system->getClockCount();
    if (clocks <= 1) {
        return;
    }
    const std::vector<double> start = valuation;
    double factor = 0.5;
    std::vector<int32_t> variables(system->getStateWords() + 1);
    std::vector<int32_t> metas(system->getMetaWords() + 1);
    std::unique_ptr<bool[]> flags(new bool[clocks]);
    for (int failures = 0;;) {
        bool found = true;
        last->delay = chooseConcreteDelay(last->state, system, valuation, factor);
        for (Path *step = last; found && step->predecessor; step = step->predecessor.get()) {
            SymbolicState *source = step->predecessor->state;
            std::fill(flags.get(), flags.get() + clocks, false);
            ResetRecorder recorder(source, variables.data(), metas.data(), flags.get(), clocks);
            system->applyUpdates(&recorder, step->edges);
            const std::vector<double> after = valuation;
            carryCopiesBack(recorder.getOrigins(), after, valuation, flags.get());
            // The clocks the transition keeps must lie where the source allows it, which the delay
            // chosen after it need not ensure (a strict upper bound of the source is not one of the
            // target's); those it sets take their values from there.
            dbm::fed_t zone = source->getZone();
            ProxyState proxy(source, &zone);
            for (ConstEdgeArray e = step->edges; *e != nullptr; ++e) {
                (*e)->applyGuard(&proxy);
            }
            if (step->condition) {
                // Evaluating the condition narrows the state's zone to where it holds, which may
                // take several zones.
                const OwnedState scratch(source->cloneDiscrete());
                scratch->setZone(zone);
                step->condition->evaluate(scratch.get());
                zone = scratch->getZone();
            }
            if (!valuationIn(zone, valuation, static_cast<uint32_t>(clocks), flags.get()) ||
                !updatesLeadTo(recorder, valuation, after)) {
                found = false;
                break;
            }
            step->predecessor->delay = chooseConcreteDelay(source, system, valuation, factor);
        }
        if (found && atStart(valuation)) {
            return;
        }
        // A smaller factor keeps the delays further from strict bounds, which may leave room.
        valuation = start;
        factor /= 2;
        if (++failures >= 19) {
            throw std::out_of_range("Failed to generate trace");
        }
    }
}

bool ProxyState::tighten(const constraint_t *constraints, size_t n) {
    return zone->constrain(constraints, n);
}

void ProxyState::reset(unsigned clock, int32_t value) {
    zone->updateValue(clock, value);
}

void ProxyState::assignClock(unsigned i, unsigned j) {
    zone->updateClock(i, j);
}

ResetRecorder::ResetRecorder(PublicState *state, int32_t *variables, int32_t *metaVariables, bool *flags,
                             size_t clocks)
    : SimulatingStateDecorator(state, variables, metaVariables), flags(flags), origins(clocks),
      constants(clocks) {
    std::iota(origins.begin(), origins.end(), 0);
}

void ResetRecorder::reset(unsigned clock, int32_t value) {
    flags[clock] = true;
    origins.at(clock) = -1;
    constants.at(clock) = value;
}

void ResetRecorder::assignClock(unsigned i, unsigned j) {
    flags[i] = true;
    origins.at(i) = origins.at(j);
    constants.at(i) = constants.at(j);
}

namespace {

using Candidates = std::deque<base::Pointer<Path>>;

/// The replay's last stage: one new step per zone of every successor, linked to the step at the front
/// of the candidate list (the one being expanded; none at a marker).
struct Append {
    Candidates *candidates;

    bool operator()(Successor *successor) const {
        if (successor == nullptr) {
            return true;
        }
        base::Pointer<Path> front = candidates->empty() ? base::Pointer<Path>() : candidates->front();
        SymbolicState *state = successor->state;
        const dbm::fed_t &zones = state->getZone();
        if (zones.isEmpty()) {
            state->release();
            return true;
        }
        for (const dbm::fdbm_t *node = zones.head()->next; node != nullptr; node = node->next) {
            SymbolicState *copy = state->cloneDiscrete();
            copy->setZone(dbm::fed_t(node->zone));
            candidates->push_back(new Path(front, successor->edges, copy, successor->condition));
        }
        state->setZone(dbm::fed_t(zones.head()->zone));
        candidates->push_back(new Path(front, successor->edges, state, successor->condition));
        return true;
    }
};

/// The private chain of one replay.
class Replay {
public:
    Replay(const FilterConfiguration &configuration, SymbolicState *initial, Candidates &candidates)
        : collector(new pipeline::FunctionToSinkAdapter<Append, Successor>(Append{&candidates})) {
        System *system = initial->getSystem();
        transitionMode = system->getHasPriorities() || system->getBroadcastClockGuards();
        configuration.createObject(delay, "delay-filter");
        configuration.createObject(successor, "successor-filter");
        if (transitionMode) {
            configuration.createObject(copy, "copy-filter");
            configuration.createObject(transition, "transition-filter");
            selector = new FilterSuccessorByTransition();
        }
        members.add(delay);
        members.add(successor);
        members.add(copy);
        members.add(transition);
        members.add(selector);
        members.add(collector);
        members.set(pipeline::key::SYSTEM, system);
        members.prepare();
        if (transitionMode && transition == nullptr) {
            throw Bug("Cannot generate the trace without a transition filter");
        }

        pipeline::Sink<Successor> *next = collector;
        if (delay != nullptr) {
            delay->setSink(next);
            next = delay;
        }
        if (transitionMode) {
            selector->setSink(next);
            next = selector;
        }
        if (successor != nullptr) {
            successor->setSink(next);
            next = successor;
        }
        if (transitionMode) {
            if (copy != nullptr) {
                copy->setSink(next);
                next = copy;
            }
            transition->setSink(next);
        }
        afterSuccessor = next;
        start = delay != nullptr ? static_cast<pipeline::Sink<Successor> *>(delay) : collector;
    }
    ~Replay() { members.unprepare(); }

    /// The time successors of a copy of the initial state.
    void begin(SymbolicState *initial) {
        Successor item(initial->clone(), emptyEdgeArray);
        start->tryPut(&item);
    }

    /// The successors of a copy of state by the transition edges.
    void step(SymbolicState *state, ConstEdgeArray edges) {
        if (transitionMode) {
            selector->setTransition(edges);
            // The transition filter leaves the state with us; the copy stage hands it on or back.
            transition->tryPut(state);
            return;
        }
        Successor item(state, edges);
        afterSuccessor->tryPut(&item);
        afterSuccessor->tryPut(nullptr);
    }

private:
    pipeline::ConnectableCollection members;
    pipeline::Filter<Successor, Successor> *delay = nullptr;
    pipeline::Filter<Successor, Successor> *successor = nullptr;
    pipeline::Filter<Successor, Successor> *copy = nullptr;
    pipeline::Filter<SymbolicState, Successor> *transition = nullptr;
    FilterSuccessorByTransition *selector = nullptr;
    pipeline::Sink<Successor> *collector;
    pipeline::Sink<Successor> *start;
    pipeline::Sink<Successor> *afterSuccessor;
    bool transitionMode;
};

/// Drops every candidate that an earlier or later one contains (equal ones keep the first).
void prune(Candidates &candidates) {
    for (size_t i = 0; i < candidates.size();) {
        bool dropped = false;
        for (size_t j = i + 1; j < candidates.size();) {
            const relation_t relation = candidates[i]->getState()->relation(*candidates[j]->getState());
            if (relation == EQUAL || relation == SUPERSET) {
                candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(j));
            } else if (relation == SUBSET) {
                candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
                dropped = true;
                break;
            } else {
                ++j;
            }
        }
        if (!dropped) {
            ++i;
        }
    }
}

} // namespace

void replayTrace(const FilterConfiguration &configuration, SymbolicState *initial,
                 const base::Pointer<Trace> &trace, Candidates &candidates, PathList *lastGeneration,
                 PathList *relaxed) {
    Replay replay(configuration, initial, candidates);
    candidates.push_back(nullptr);
    replay.begin(initial);
    candidates.pop_front();
    if (relaxed != nullptr) {
        relaxed->clear();
    }
    bool relaxation = false;
    // The successors of the candidates before the marker, linked to them; the marker ends the generation.
    auto expandGeneration = [&](ConstEdgeArray edges, bool record) {
        candidates.push_back(nullptr);
        while (candidates.front()) {
            base::Pointer<Path> front = candidates.front();
            replay.step(front->getState()->clone(), edges);
            if (record) {
                lastGeneration->push_back(front);
            }
            candidates.pop_front();
        }
        candidates.pop_front();
    };

    for (trace->rewind(); !trace->atEnd(); trace->advance()) {
        const bool record = lastGeneration != nullptr && !relaxation;
        if (record) {
            lastGeneration->clear();
        }
        expandGeneration(trace->current(), record);
        prune(candidates);
        if (candidates.empty()) {
            if (lastGeneration == nullptr) {
                std::cout << std::endl;
                throw Bug("Cannot generate the trace");
            }
            if (relaxation) {
                return;
            }
            // Follow the rest of the trace from the discrete parts alone.
            candidates.push_back(nullptr);
            for (const base::Pointer<Path> &step : *lastGeneration) {
                SymbolicState *state = step->getState()->cloneDiscrete();
                state->getZone().setDimension(static_cast<uint32_t>(state->getSystem()->getClockCount()));
                state->getZone().setInit();
                replay.step(state, trace->current());
            }
            candidates.pop_front();
            relaxation = true;
            prune(candidates);
            if (candidates.empty()) {
                return;
            }
        }
    }
    if (relaxation) {
        while (!candidates.empty()) {
            relaxed->push_front(candidates.back());
            candidates.pop_back();
        }
    }
}

base::Pointer<Path> selectPath(const FilterConfiguration &configuration, SymbolicState *initial,
                               const base::Pointer<Trace> &trace, const base::Pointer<Expression> &goal,
                               PathList *lastGeneration, PathList *relaxed,
                               int32_t (*cost)(SymbolicState *)) {
    Candidates candidates;
    replayTrace(configuration, initial, trace, candidates, lastGeneration, relaxed);
    if (candidates.empty()) {
        return nullptr;
    }
    if (!goal) {
        return candidates.front();
    }
    base::Pointer<Path> best;
    int32_t least = 0;
    for (const base::Pointer<Path> &candidate : candidates) {
        const OwnedState copy(candidate->getState()->clone());
        if (goal->evaluate(copy.get()) == 0) {
            continue;
        }
        if (cost == nullptr) {
            return candidate;
        }
        const int32_t value = cost(copy.get());
        if (!best || value < least) {
            best = candidate;
            least = value;
        }
    }
    return best;
}
