#include "smc/concretedelay.h"

#include "base/exceptions.h"
#include "model/channel.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"
#include "smc/concretetrace.h"
#include "smc/csdecorator.h"
#include "smc/holdingdelays.h"
#include "smc/rounding.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
/// Exponential rates at or below this count as 0: the process never acts by itself.
constexpr double MIN_RATE = 2.220446049250313e-16;

bool urgentChannel(const ChannelTable &table, int32_t sync) {
    const std::vector<ChannelInfo> &channels = table.getChannels();
    const size_t index = static_cast<size_t>(std::abs(static_cast<int64_t>(sync))) - 1;
    return index < channels.size() && channels[index].urgent;
}

int32_t syncValue(const Edge *edge, PublicState *state) {
    return edge->getSync() ? edge->getSync()->evaluate(state) : 0;
}

bool holds(const base::Pointer<Expression> &condition, PublicState *state) {
    return !condition || condition->evaluate(state) != 0;
}

/// A clock's value after a delay at a rate; a value within rounding of an integer is that integer.
double movedClock(double value, double rate, double delay) {
    // A stopped clock stays as it is, also under an infinite delay (0 * inf would be NaN).
    if (rate == 0) {
        return value;
    }
    const double moved = value + rate * delay;
    const double nearest = std::round(moved);
    return std::fabs(moved - nearest) < 1e-10 ? nearest : moved;
}

/// The longest delay for which the bound search looks for the end of an invariant.
constexpr double LONGEST_SEARCH = 4611686018427387904.0; // 2^62

/// Whether some edge of branch group branch among edges can be taken: its data guard holds and its
/// weight is positive. A branch point whose weights are all 0 offers no branch at all.
template <typename Edges> bool anyBranchWeighs(const Edges &edges, int32_t branch, PublicState *state) {
    for (const base::Pointer<Edge> &edge : edges) {
        if (edge->getBranch() == branch && edge->evaluateGuard(state) &&
            branchWeight(edge.get(), state) > 0) {
            return true;
        }
    }
    return false;
}

/// Whether edge, one of outgoing, can be taken now: its guard holds and, when it leads into a branch
/// point, some branch weighs. The transition stage drops a weightless branch point, so a process
/// drawn to take one at once would be reported time-locked.
template <typename Edges> bool takeable(const Edge &edge, const Edges &outgoing, PublicState *state) {
    return edge.evaluateGuard(state) &&
           (edge.getBranch() == 0 || anyBranchWeighs(outgoing, edge.getBranch(), state));
}

template <typename Edges> bool anyGuardHolds(const Edges &edges, PublicState *state) {
    for (const base::Pointer<Edge> &edge : edges) {
        if (edge->evaluateGuard(state)) {
            return true;
        }
    }
    return false;
}

} // namespace

int32_t branchWeight(const Edge *edge, PublicState *state) {
    return edge->getProbability() ? std::max<int32_t>(edge->getProbability()->evaluate(state), 0) : 1;
}

ConcreteDelay::ConcreteDelay(bool watch) : watch(watch) {}

ConcreteDelay::~ConcreteDelay() = default;

void ConcreteDelay::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
        const size_t n = system != nullptr ? system->getProcesses().size() : 0;
        cacheValid.assign(n, 0);
        atFloatBound.assign(n, 0);
        cacheTime.assign(n, 0.0);
        upperBounds.assign(n, INF);
        zeroCandidates.reserve(n);
        soonest.reserve(n);
    } else if (key == pipeline::key::FEEDBACK) {
        feedback = pipeline::key::FEEDBACK.read(value);
    } else if (key == pipeline::key::EXPRESSION) {
        watched = pipeline::key::EXPRESSION.read(value);
        watch = true;
    } else if (key == pipeline::key::SMCCOVER) {
        coverage = value != nullptr && *pipeline::key::SMCCOVER.read(value);
    } else if (key == pipeline::key::SMCSTOPCONDITION) {
        stopCondition = pipeline::key::SMCSTOPCONDITION.read(value);
        hasStopCondition = true;
    } else if (key == pipeline::key::SMCDELAYVARIABLE) {
        delayVariable = pipeline::key::SMCDELAYVARIABLE.read(value);
    } else if (key == pipeline::key::DELTATIME) {
        if (value != nullptr) {
            deltaTime = *pipeline::key::DELTATIME.read(value);
        }
    }
}

void ConcreteDelay::reset() {
    std::fill(cacheValid.begin(), cacheValid.end(), 0);
    std::fill(atFloatBound.begin(), atFloatBound.end(), 0);
    decision = DelayDecision();
    advance = 0;
}

bool ConcreteDelay::tryPut(ConcreteState *state) {
    decision = DelayDecision();
    decision = decide(state);
    if (decision.kind == DelayDecision::Kind::Failed) {
        return false;
    }
    if (decision.kind == DelayDecision::Kind::Stopped || decision.kind == DelayDecision::Kind::AtBound) {
        return true; // the run ends here, before anyone acts
    }
    if (decision.kind == DelayDecision::Kind::Timed) {
        // Small steps find no moment at which a condition on clock values starts to hold: one that
        // holds only in a step's last stretch, where a transition ends the step, is seen at its end.
        const bool watchEnd = hybridStep && !decision.cut && decision.process >= 0 && decision.delay > 0 &&
                              decision.delay != INF && watchesClockValues();
        if (watchEnd) {
            noteBeforeStep(state);
        }
        applyDelay(state, decision.delay);
        for (size_t i = 0; i < state->getProcessCount(); ++i) {
            if (!holds(state->getLocation(static_cast<unsigned>(i))->getInvariant(), state)) {
                throw Bug("Successor state does not satisfy invariant");
            }
        }
        if (watchEnd && endsWatched(state, decision.stopReached)) {
            decision.cut = true;
            decision.process = -1;
        }
        if (decision.cut) {
            return query != nullptr ? query->tryPut(state) : true;
        }
    }
    ConcreteSuccessor successor{state, decision.process, decision.kind == DelayDecision::Kind::Immediate,
                                decision.admissible, !coverage || withinCoverage(state)};
    const bool answer = sink->tryPut(&successor);
    if (decision.kind == DelayDecision::Kind::Timed && decision.process == -1 && decision.delay != INF &&
        query != nullptr) {
        // A step of hybrid dynamics in which no process acts ends at a moment like any other: the query
        // sees it, as it sees the states that transitions and cut delays reach.
        return query->tryPut(state);
    }
    return answer;
}

DelayDecision ConcreteDelay::decide(ConcreteState *state) {
    zeroCandidates.clear();
    joinableSends.clear();
    joiningCandidates.clear();
    soonest.clear();
    DelayDecision result;
    if (hasStopCondition && stopCondition && stopCondition->evaluate(state) != 0) {
        // The state was offered to the query first: p U q fails at a state where neither holds, also
        // one that time may not leave.
        result.kind = DelayDecision::Kind::Stopped;
        result.stopReached = true;
        return result;
    }
    const bool hybrid = readRates(state);
    hybridStep = hybrid;
    result.delay = INF;
    if (hybrid) {
        // Drawn times do not survive a step whose rates may change continuously.
        if (!system->getHasGlobalClocks()) {
            std::fill(cacheValid.begin(), cacheValid.end(), 0);
        }
        result.delay = deltaTime;
    }

    result.kind = drawDelays(state, hybrid, result.delay);
    if (result.kind == DelayDecision::Kind::Timed && floatBound < result.delay) {
        // The step ends where an invariant in floating point does: no process acts there.
        result.delay = floatBound;
        soonest.clear();
    }
    if (result.kind == DelayDecision::Kind::Timed && hybrid && stepsOnly() && idleForever(state)) {
        // Small steps of integration would go on for ever without a transition to count. With rates
        // that stay as they are, the rest of the run is one delay, as without hybrid dynamics, unless
        // the property observes clock values that only the small steps follow.
        if (ratesVary(state) || system->getFloatObservation()) {
            reportStepless(state);
            return DelayDecision();
        }
        result.delay = INF;
    }
    switch (result.kind) {
    case DelayDecision::Kind::Failed:
    case DelayDecision::Kind::Stopped:
    case DelayDecision::Kind::AtBound:
        return result;
    case DelayDecision::Kind::Immediate:
        if (!joinableSends.empty()) {
            collectJoining(state);
        }
        if (!pickImmediate(result)) {
            if (boundComesFirst(state, 0)) {
                // Time stops where the run ends anyway: no part of the run is lost.
                result.kind = DelayDecision::Kind::AtBound;
                return result;
            }
            reportTimeLock(state, -1);
            return DelayDecision();
        }
        result.delay = 0;
        return result;
    case DelayDecision::Kind::Timed:
        break;
    }

    result.delay = toTimeBound(state, result.delay);
    cutDelay(state, result);
    const int expiring = expiringProcess(state, result);
    if (expiring >= 0) {
        reportTimeLock(state, expiring);
        result.kind = DelayDecision::Kind::Failed;
        return result;
    }
    if (!result.cut && !soonest.empty()) {
        result.process = pick(soonest);
    }
    return result;
}

bool ConcreteDelay::readRates(ConcreteState *state) {
    const size_t clockCount = state->getClocks().count;
    rates.assign(clockCount, 1.0);
    bool hybrid = system->getFloatClockConstraints() || system->getFloatObservation();
    for (size_t i = 0; i < state->getProcessCount(); ++i) {
        const Location *location = state->getLocation(static_cast<unsigned>(i));
        hybrid = hybrid || location->isHybridEdge();
        for (const ExpressionPair &entry : location->getRates()) {
            const int32_t clock = entry.clock->evaluate(state);
            entry.rate->evaluate(state);
            if (clock >= 0 && static_cast<size_t>(clock) < clockCount) {
                rates[static_cast<size_t>(clock)] = state->getDoubleResult();
            }
            hybrid = hybrid || entry.isDouble != 0;
        }
    }
    return hybrid;
}

bool ConcreteDelay::stepsOnly() const {
    return !bounded && timeBound <= 0 && horizon < 0 && deadline == nullptr;
}

bool ConcreteDelay::idleForever(ConcreteState *state) const {
    if (someoneActs) {
        return false;
    }
    for (size_t i = 0; i < state->getProcessCount(); ++i) {
        // A general hybrid guard may come to hold, and an invariant that expires is a time-lock.
        if (state->getLocation(static_cast<unsigned>(i))->isHybridEdge() || upperBounds[i] != INF) {
            return false;
        }
    }
    return true;
}

bool ConcreteDelay::ratesVary(ConcreteState *state) {
    for (size_t i = 0; i < state->getProcessCount(); ++i) {
        for (const ExpressionPair &entry : state->getLocation(static_cast<unsigned>(i))->getRates()) {
            if (entry.varies) {
                return true;
            }
        }
    }
    return false;
}

DelayDecision::Kind ConcreteDelay::drawDelays(ConcreteState *state, bool hybrid, double &delay) {
    const bool committed = state->isCommitted();
    bool zeroDelay = false;
    someoneActs = false;
    floatBound = INF;
    for (size_t i = 0; i < state->getProcessCount(); ++i) {
        // Every process is still visited after time stopped: each one that may act at once is a
        // candidate, and each invariant must hold.
        if (stopsTime(state, i, committed)) {
            zeroDelay = true;
        }
        if (zeroDelay) {
            continue;
        }
        double bound;
        if (!cachedBound(state, i, hybrid, bound)) {
            return DelayDecision::Kind::Failed;
        }
        someoneActs = someoneActs || std::isfinite(bound);
        // A process without a bound (NaN) compares neither less nor equal: it takes no part.
        if (bound < delay) {
            delay = bound;
            soonest.clear();
            soonest.push_back(static_cast<int32_t>(i));
        } else if (bound == delay) {
            soonest.push_back(static_cast<int32_t>(i));
        }
    }
    return zeroDelay ? DelayDecision::Kind::Immediate : DelayDecision::Kind::Timed;
}

bool ConcreteDelay::stopsTime(ConcreteState *state, size_t i, bool committed) {
    const Location *location = state->getLocation(static_cast<unsigned>(i));
    if (committed) {
        // Only a transition that a committed process takes part in may happen.
        if (location->isCommitted()) {
            joinAtOnce(state, i, location);
        }
        return true;
    }
    if (location->isUrgent()) {
        joinAtOnce(state, i, location);
        return true;
    }
    if (anyGuardHolds(location->getUrgentBroadcastEdges(), state)) {
        // The send stops time even when its branch point weighs nothing now: the process then moves at
        // once along another edge or, with only receiving ones, with a sender, as in an urgent location.
        joinAtOnce(state, i, location);
        return true;
    }
    CSDecorator invariant(state, rates.data());
    if (!holds(location->getInvariant(), &invariant)) {
        throw Bug("State does not satisfy invariant");
    }
    upperBounds[i] = invariant.upper;
    if (invariant.boundary) {
        joinAtOnce(state, i, location);
        return true;
    }
    if (location->hasFloatInvariant()) {
        // Small steps of integration would step past a bound such as x <= 1.5: the step ends on it.
        const double bound = floatInvariantBound(state, *location->getInvariant(), upperBounds[i]);
        // A step within rounding of the bound may be what reaches it (1.4999999999999998 to 1.5); a
        // second one in a row moves only clocks that the invariant does not stop (x < 1.5 at
        // 1.4999999999999998): the invariant is at its end.
        const bool again = atFloatBound[i] != 0;
        atFloatBound[i] = bound <= SAME_MOMENT;
        if (bound == 0 || (again && bound <= SAME_MOMENT)) {
            zeroCandidates.push_back(static_cast<int32_t>(i));
            return true;
        }
        upperBounds[i] = bound;
        floatBound = std::min(floatBound, bound);
    }
    return false;
}

double ConcreteDelay::floatInvariantBound(ConcreteState *state, Expression &invariant, double limit) {
    ClockValues &clocks = state->getClocks();
    savedClocks.assign(clocks.values, clocks.values + clocks.count);
    auto holdsAfter = [&](double delay) {
        for (size_t k = 1; k < clocks.count; ++k) {
            clocks[k] = movedClock(savedClocks[k], rates[k], delay);
        }
        return invariant.evaluate(state) != 0;
    };
    double low = 0;
    double high = limit;
    if (limit != INF) {
        if (holdsAfter(limit)) {
            low = limit;
        }
    } else {
        for (high = deltaTime > 0 ? deltaTime : 1.0; holdsAfter(high); high *= 2) {
            low = high;
            if (high >= LONGEST_SEARCH) {
                low = INF;
                break;
            }
        }
    }
    if (low != limit && low != INF) {
        // A bound beyond the next steps only spreads the drawn delays, which a relative error of 1e-9
        // does not change; one that a step may reach is searched down to adjacent doubles, so that the
        // step ends exactly where the invariant still holds.
        for (double middle = low + (high - low) / 2; middle > low && middle < high;
             middle = low + (high - low) / 2) {
            if (low > 2 * deltaTime && high - low <= 1e-9 * low) {
                break;
            }
            (holdsAfter(middle) ? low : high) = middle;
        }
    }
    std::copy(savedClocks.begin(), savedClocks.end(), clocks.values);
    if (low == INF || low == limit) {
        return low;
    }
    for (size_t k = 1; k < clocks.count; ++k) {
        if (movedClock(savedClocks[k], rates[k], low) != savedClocks[k]) {
            return low;
        }
    }
    return 0;
}

bool ConcreteDelay::cachedBound(ConcreteState *state, size_t i, bool hybrid, double &bound) {
    if (!system->getHasGlobalClocks() && cacheValid[i] != 0) {
        bound = cacheTime[i];
        return true;
    }
    if (!processBound(state, i, upperBounds[i], bound)) {
        return false;
    }
    cacheTime[i] = bound;
    if (!hybrid) {
        cacheValid[i] = 1;
    }
    return true;
}

size_t ConcreteDelay::boundClockIndex(ConcreteState *state) const {
    return boundClock ? static_cast<size_t>(boundClock->evaluate(state)) : state->getClocks().count - 1;
}

double ConcreteDelay::toTimeBound(ConcreteState *state, double delay) const {
    if (timeBound <= 0 || delay != INF) {
        return delay;
    }
    const size_t clock = boundClockIndex(state);
    const double rate = rates[clock];
    if (std::fabs(rate) > 1e-12) {
        delay = (timeBound + 0.1 - state->getClocks()[clock]) / rate;
        if (delay < 0) {
            delay = 1.0;
        }
    }
    return delay;
}

void ConcreteDelay::cutDelay(ConcreteState *state, DelayDecision &step) {
    // A moment within rounding of the delay's end is that end: a condition that comes to hold as the
    // soonest process acts is seen before it acts.
    auto cutAt = [&step](double at) {
        if (at > 0 && at <= step.delay + SAME_MOMENT) {
            step.delay = std::min(step.delay, at);
            return true;
        }
        return false;
    };
    if (horizon >= 0) {
        const size_t clock = boundClockIndex(state);
        const double now = state->getClocks()[clock];
        if (rates[clock] > 0 && now < horizon) {
            step.cut = cutAt((horizon - now) / rates[clock]) || step.cut;
        }
    }
    if (clockBound >= 0) {
        // The run ends where a delay carries the bound clock past its bound, whatever transition would
        // follow (it might reset the clock): such a delay stops at the bound, and from there on it ends
        // the run without a transition. A delay ending at the bound, within rounding, keeps its
        // transition; an endless one ends the run anyway.
        const size_t clock = boundClockIndex(state);
        const double now = state->getClocks()[clock];
        const double rate = rates[clock];
        if (rate > 0 && step.delay != INF && now + step.delay * rate > clockBound + SAME_MOMENT) {
            step.cut = cutAt(now < clockBound ? (clockBound - now) / rate : step.delay) || step.cut;
        }
    }
    if (hybridStep && clockBound < 0 && runBound >= 0 && watchesClockValues()) {
        // A small step that would carry the run past its time bound ends on it: a condition on clock
        // values that holds only in the stretch before the bound is seen there.
        const size_t clock = boundClockIndex(state);
        const double now = state->getClocks()[clock];
        const double rate = rates[clock];
        if (rate > 0 && now < runBound && step.delay != INF &&
            now + step.delay * rate > runBound + SAME_MOMENT) {
            step.cut = cutAt((runBound - now) / rate) || step.cut;
        }
    }
    if (deadline != nullptr) {
        step.cut = cutAt(*deadline) || step.cut;
    }
    for (const base::Pointer<Expression> &atom : changing) {
        step.cut = cutAt(firstChange(*atom, state, rates.data())) || step.cut;
    }
    if (watch && watched) {
        step.cut = cutAt(firstHolding(*watched, state, rates.data())) || step.cut;
    }
    if (hasStopCondition && stopCondition) {
        // It does not hold now (decide ended the run otherwise).
        step.stopReached = cutAt(firstHolding(*stopCondition, state, rates.data()));
        step.cut = step.cut || step.stopReached;
    }
}

bool ConcreteDelay::watchesClockValues() const {
    return (watch && watched) || (hasStopCondition && stopCondition) || !observed.empty();
}

void ConcreteDelay::noteBeforeStep(ConcreteState *state) {
    valuesBefore.clear();
    valuesBefore.push_back(watch && watched && watched->evaluate(state) != 0);
    valuesBefore.push_back(hasStopCondition && stopCondition && stopCondition->evaluate(state) != 0);
    for (const base::Pointer<Expression> &atom : observed) {
        valuesBefore.push_back(atom->evaluate(state) != 0);
    }
}

bool ConcreteDelay::endsWatched(ConcreteState *state, bool &stopReached) {
    assert(valuesBefore.size() == observed.size() + 2);
    bool ends = valuesBefore[0] == 0 && watch && watched && watched->evaluate(state) != 0;
    if (valuesBefore[1] == 0 && hasStopCondition && stopCondition && stopCondition->evaluate(state) != 0) {
        stopReached = true;
        ends = true;
    }
    for (size_t k = 0; k < observed.size() && !ends; ++k) {
        ends = valuesBefore[k + 2] != (observed[k]->evaluate(state) != 0 ? 1 : 0);
    }
    return ends;
}

int ConcreteDelay::expiringProcess(ConcreteState *state, DelayDecision &step) {
    for (size_t i = 0; i < upperBounds.size(); ++i) {
        if (step.delay <= upperBounds[i]) {
            continue;
        }
        // A drawn time is counted down step by step while the invariant's bound is computed anew from
        // the clocks, so the two part by rounding: a process that leaves as its invariant expires
        // would otherwise seem to wait past it.
        if (step.delay - upperBounds[i] <= SAME_MOMENT) {
            step.delay = upperBounds[i];
            continue;
        }
        if (boundComesFirst(state, upperBounds[i])) {
            // The run reaches its bound no later than time has to stop: the delay goes as far as the
            // invariant lets it, onto or past the bound, where the run ends; nothing drawn for later
            // happens.
            step.delay = upperBounds[i];
            step.cut = false;
            step.stopReached = false;
            soonest.clear();
            continue;
        }
        // An edge enabled only later cannot save a process whose invariant expires first.
        return static_cast<int>(i);
    }
    return -1;
}

bool ConcreteDelay::boundComesFirst(ConcreteState *state, double lock) const {
    if (runBound < 0) {
        return false;
    }
    const size_t clock = boundClockIndex(state);
    const double now = state->getClocks()[clock];
    if (now >= runBound) {
        return true;
    }
    const double rate = rates[clock];
    return rate > 0 && (runBound - now) / rate <= lock + SAME_MOMENT;
}

void ConcreteDelay::joinAtOnce(ConcreteState *state, size_t i, const Location *location) {
    // A process that can only receive moves with a sender; drawn itself, it could take no edge.
    const size_t before = joinableSends.size();
    const Process *process = system->getProcesses()[i].get();
    const auto &outgoing = process->getOutgoing(size_t(location->getLocalIndex()));
    for (const base::Pointer<Edge> &edge : outgoing) {
        if (!takeable(*edge, outgoing, state)) {
            continue;
        }
        const int32_t sync = syncValue(edge.get(), state);
        if (sync >= 0) {
            joinableSends.resize(before);
            zeroCandidates.push_back(static_cast<int32_t>(i));
            return;
        }
        if (std::find(joinableSends.begin(), joinableSends.end(), -sync) == joinableSends.end()) {
            joinableSends.push_back(-sync);
        }
    }
}

void ConcreteDelay::collectJoining(ConcreteState *state) {
    const std::vector<base::Pointer<Process>> &processes = system->getProcesses();
    for (size_t q = 0; q < state->getProcessCount(); ++q) {
        if (std::find(zeroCandidates.begin(), zeroCandidates.end(), static_cast<int32_t>(q)) !=
            zeroCandidates.end()) {
            continue; // it acts along any edge of its own anyway
        }
        const Location *location = state->getLocation(static_cast<unsigned>(q));
        const auto &outgoing = processes[q]->getOutgoing(size_t(location->getLocalIndex()));
        for (const base::Pointer<Edge> &edge : outgoing) {
            if (takeable(*edge, outgoing, state) &&
                std::find(joinableSends.begin(), joinableSends.end(), syncValue(edge.get(), state)) !=
                    joinableSends.end()) {
                joiningCandidates.push_back(static_cast<int32_t>(q));
                break;
            }
        }
    }
}

bool ConcreteDelay::pickImmediate(DelayDecision &decision) {
    // Without joining senders this is the draw pick makes.
    const size_t count = zeroCandidates.size() + joiningCandidates.size();
    if (count == 0) {
        return false;
    }
    const size_t k = size_t(random.uniformInt(static_cast<int32_t>(count) - 1));
    if (k < zeroCandidates.size()) {
        decision.process = zeroCandidates[k];
    } else {
        decision.process = joiningCandidates[k - zeroCandidates.size()];
        decision.admissible = &joinableSends;
    }
    return true;
}

int64_t ConcreteDelay::pick(const std::vector<int32_t> &candidates) {
    return candidates[static_cast<size_t>(random.uniformInt(static_cast<int32_t>(candidates.size()) - 1))];
}

bool ConcreteDelay::processBound(ConcreteState *state, size_t i, double upper, double &bound) {
    Location *location = state->getLocation(static_cast<unsigned>(i));
    const Process *process = system->getProcesses()[i].get();
    bool unbounded = upper == INF;
    double earliest = INF;
    const auto &outgoing = process->getOutgoing(size_t(location->getLocalIndex()));
    for (const base::Pointer<Edge> &edge : outgoing) {
        const base::Pointer<Expression> &guard = edge->getConstraintGuard();
        if (guard && guard->isHybrid()) {
            if (edge->applyGuard(state)) {
                const int32_t sync = syncValue(edge.get(), state);
                if (sync < 0) {
                    // A receiver moves when a sender does: its guard says nothing of when.
                    continue;
                }
                if (sync != 0 && urgentChannel(system->getChannelTable(), sync)) {
                    bound = 0;
                    return true;
                }
                reportHybridGuard(state, static_cast<int>(i));
                return false;
            }
            continue;
        }
        CSDecorator decorator(state, rates.data());
        if (!edge->evaluateGuard(&decorator)) {
            continue;
        }
        const int32_t sync = syncValue(edge.get(), state);
        if (sync < 0) {
            continue; // a receiver waits for its sender
        }
        // The transition stage drops a weightless branch point every time: a process that waited for
        // it would win races without ever moving, and a run bounded by steps would never end. An urgent
        // send into one still stops time once enabled, as one with weight does (stopsTime): it still
        // ends the delay, else the time it stops at would depend on whether a step happens to end there.
        const bool weighs =
            edge->getBranch() == 0 || anyBranchWeighs(outgoing, edge->getBranch(), &decorator);
        const bool urgent = sync > 0 && urgentChannel(system->getChannelTable(), sync);
        if (!weighs && !urgent) {
            continue;
        }
        const bool enabled = edge->applyGuard(&decorator);
        const double lower = decorator.lower;
        if (enabled && lower <= 0) {
            earliest = weighs ? 0 : earliest;
            if (urgent) {
                upper = std::min(upper, 0.0);
                unbounded = false;
            }
        } else if (lower > 0 && !decorator.boundary) {
            earliest = weighs ? std::min(earliest, lower) : earliest;
            if (urgent) {
                // The delay ends by the time this edge is enabled, whichever edges come before it.
                upper = std::min(upper, lower);
                unbounded = false;
            }
        }
    }

    if (earliest == INF) {
        // The process waits: for a sender, or for another process to enable a guard. If its invariant
        // expires before anyone acts, the delay that passes it reports the time-lock.
        bound = INF;
    } else if (unbounded) {
        const base::Pointer<Expression> &rate = location->getExponentialRate();
        if (!rate) {
            throw SystemException("Location %s.%s has unbounded delay but no positive rate.",
                                  process->getName().c_str(), location->getName().c_str());
        }
        rate->evaluate(state);
        const double lambda = state->getDoubleResult();
        bound = lambda <= MIN_RATE ? std::numeric_limits<double>::quiet_NaN()
                                   : earliest + random.exponential(lambda);
    } else if (upper == earliest) {
        bound = earliest;
    } else if (upper > earliest) {
        bound = random.uniform(earliest, upper);
    } else {
        bound = INF;
    }
    return true;
}

double ConcreteDelay::countedPart(ConcreteState *state, double delay) const {
    if (coverageLimit == INF) {
        return delay == INF ? 0.0 : delay;
    }
    const size_t clock = boundClockIndex(state);
    const double now = state->getClocks()[clock];
    if (now >= coverageLimit) {
        return 0.0;
    }
    return rates[clock] > 0 ? std::min(delay, (coverageLimit - now) / rates[clock]) : delay;
}

bool ConcreteDelay::withinCoverage(ConcreteState *state) const {
    return coverageLimit == INF || state->getClocks()[boundClockIndex(state)] <= coverageLimit + BOUND_SLACK;
}

void ConcreteDelay::applyDelay(ConcreteState *state, double delay) {
    // Read before the clocks move.
    const double counted = coverage ? countedPart(state, delay) : 0.0;
    if (delay != INF) {
        advance += rates[boundClockIndex(state)] * delay;
    }
    ClockValues &clocks = state->getClocks();
    for (size_t k = 1; k < clocks.count; ++k) {
        clocks[k] = movedClock(clocks[k], rates[k], delay);
    }
    for (double &remaining : cacheTime) {
        remaining -= delay;
    }
    if (coverage) {
        const size_t n = state->getProcessCount();
        for (size_t i = 0; i < n; ++i) {
            Location *location = state->getLocation(static_cast<unsigned>(i));
            location->setTimeSpent(location->getTimeSpent() + counted);
        }
    }
    if (delayVariable != nullptr) {
        *delayVariable = delay;
    }
    if (trace != nullptr) {
        trace->addDelay(delay);
    }
}
