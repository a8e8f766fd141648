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

#include <algorithm>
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

} // namespace

ConcreteDelay::ConcreteDelay(bool watch) : watch(watch) {}

ConcreteDelay::~ConcreteDelay() = default;

void ConcreteDelay::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
        const size_t n = system != nullptr ? system->getProcesses().size() : 0;
        cacheValid.assign(n, 0);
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
        coverage = value != nullptr && *static_cast<const bool *>(value);
    } else if (key == pipeline::key::SMCSTOPCONDITION) {
        stopCondition = pipeline::key::SMCSTOPCONDITION.read(value);
        hasStopCondition = true;
    } else if (key == pipeline::key::SMCDELAYVARIABLE) {
        delayVariable = pipeline::key::SMCDELAYVARIABLE.read(value);
    } else if (key == pipeline::key::DELTATIME) {
        if (value != nullptr) {
            deltaTime = *static_cast<const double *>(value);
        }
    }
}

void ConcreteDelay::reset() {
    std::fill(cacheValid.begin(), cacheValid.end(), 0);
}

bool ConcreteDelay::tryPut(ConcreteState *state) {
    const size_t n = state->getProcessCount();
    const size_t clockCount = state->getClocks().count;
    rates.assign(clockCount, 1.0);
    zeroCandidates.clear();
    soonest.clear();
    const bool committed = state->isCommitted();

    bool hybrid = system->getFloatClockConstraints() || system->getFloatObservation();
    for (size_t i = 0; i < n; ++i) {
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

    const bool shared = system->getHasGlobalClocks();
    double delay = INF;
    if (hybrid) {
        if (!shared) {
            reset();
        }
        delay = deltaTime;
    }

    bool zeroDelay = false;
    for (size_t i = 0; i < n; ++i) {
        Location *location = state->getLocation(static_cast<unsigned>(i));
        const Process *process = system->getProcesses()[i].get();
        if (location->isUrgent()) {
            zeroDelay = true;
        }
        if (committed) {
            if (location->isCommitted()) {
                for (const base::Pointer<Edge> &edge :
                     process->getOutgoing(size_t(location->getLocalIndex()))) {
                    if (edge->evaluateGuard(state)) {
                        zeroCandidates.push_back(static_cast<int32_t>(i));
                        break;
                    }
                }
            }
            zeroDelay = true;
            continue;
        }
        if (location->isUrgent()) {
            zeroCandidates.push_back(static_cast<int32_t>(i));
        } else {
            bool urgentSend = false;
            for (const base::Pointer<Edge> &edge : location->getUrgentBroadcastEdges()) {
                if (edge->evaluateGuard(state)) {
                    urgentSend = true;
                    break;
                }
            }
            if (urgentSend) {
                zeroCandidates.push_back(static_cast<int32_t>(i));
                zeroDelay = true;
            } else {
                CSDecorator invariant(state, rates.data());
                if (!holds(location->getInvariant(), &invariant)) {
                    throw Bug("State does not satisfy invariant");
                }
                if (invariant.boundary) {
                    zeroCandidates.push_back(static_cast<int32_t>(i));
                    zeroDelay = true;
                }
                upperBounds[i] = invariant.upper;
            }
        }
        if (!zeroCandidates.empty() || zeroDelay) {
            continue;
        }
        double bound;
        if (!shared && cacheValid[i] != 0) {
            bound = cacheTime[i];
        } else {
            if (!processBound(state, i, upperBounds[i], hybrid, bound)) {
                return false;
            }
            cacheTime[i] = bound;
            if (!hybrid) {
                cacheValid[i] = 1;
            }
        }
        // A process without a bound (NaN) compares neither less nor equal: it takes no part.
        if (bound < delay) {
            delay = bound;
            soonest.clear();
            soonest.push_back(static_cast<int32_t>(i));
        } else if (bound == delay) {
            soonest.push_back(static_cast<int32_t>(i));
        }
    }

    if (zeroDelay) {
        if (zeroCandidates.empty()) {
            reportTimeLock(state, -1);
            return false;
        }
        const int32_t k = random.uniformInt(static_cast<int32_t>(zeroCandidates.size()) - 1);
        ConcreteSuccessor successor{state, zeroCandidates[static_cast<size_t>(k)], true, nullptr};
        return sink->tryPut(&successor);
    }

    ClockValues &clocks = state->getClocks();
    if (timeBound > 0 && delay == INF) {
        const size_t clock = boundClock ? static_cast<size_t>(boundClock->evaluate(state)) : clockCount - 1;
        const double rate = rates[clock];
        if (std::fabs(rate) > 1e-12) {
            delay = (timeBound + 0.1 - clocks[clock]) / rate;
            if (delay < 0) {
                delay = 1.0;
            }
        }
    }

    // A delay ends early, without a transition, where a watched condition starts to hold, an atom
    // changes its value, an interval of a formula opens or closes, or the run reaches its horizon.
    bool watchedStop = false;
    auto cutAt = [&](double at) {
        if (at > 0 && at <= delay) {
            delay = at;
            return true;
        }
        return false;
    };
    if (horizon >= 0) {
        const size_t clock = boundClock ? static_cast<size_t>(boundClock->evaluate(state)) : clockCount - 1;
        if (rates[clock] > 0 && clocks[clock] < horizon) {
            watchedStop = cutAt((horizon - clocks[clock]) / rates[clock]) || watchedStop;
        }
    }
    if (deadline != nullptr) {
        watchedStop = cutAt(*deadline) || watchedStop;
    }
    for (const base::Pointer<Expression> &atom : changing) {
        watchedStop = cutAt(firstChange(*atom, state, rates.data())) || watchedStop;
    }
    if (watch && watched) {
        watchedStop = cutAt(firstHolding(*watched, state, rates.data())) || watchedStop;
    }
    if (hasStopCondition && stopCondition) {
        bool reached = cutAt(firstHolding(*stopCondition, state, rates.data()));
        if (!reached) {
            reached = stopCondition->evaluate(state) != 0;
        }
        if (stopConditionFlag != nullptr) {
            *stopConditionFlag = reached;
        }
        watchedStop = watchedStop || reached;
    }

    // A delay past an invariant's bound would leave the state outside the invariant: the process whose
    // invariant expires first (an edge enabled only later cannot save it) is time-locked.
    for (size_t i = 0; i < n; ++i) {
        if (delay > upperBounds[i]) {
            reportTimeLock(state, static_cast<int>(i));
            return false;
        }
    }

    applyDelay(state, delay);
    for (size_t i = 0; i < n; ++i) {
        if (!holds(state->getLocation(static_cast<unsigned>(i))->getInvariant(), state)) {
            throw Bug("Successor state does not satisfy invariant");
        }
    }

    if (watchedStop) {
        return query != nullptr ? query->tryPut(state) : true;
    }
    if (delay == INF && endOfRun != nullptr) {
        *endOfRun = true;
    }
    int64_t acting = -1;
    if (!soonest.empty()) {
        acting = soonest[static_cast<size_t>(random.uniformInt(static_cast<int32_t>(soonest.size()) - 1))];
    }
    ConcreteSuccessor successor{state, acting, false, nullptr};
    return sink->tryPut(&successor);
}

bool ConcreteDelay::processBound(ConcreteState *state, size_t i, double upper, bool hybrid, double &bound) {
    Location *location = state->getLocation(static_cast<unsigned>(i));
    const Process *process = system->getProcesses()[i].get();
    bool unbounded = upper == INF;
    double earliest = INF;
    for (const base::Pointer<Edge> &edge : process->getOutgoing(size_t(location->getLocalIndex()))) {
        const base::Pointer<Expression> &guard = edge->getConstraintGuard();
        if (guard && guard->isHybrid()) {
            if (edge->applyGuard(state)) {
                const int32_t sync = syncValue(edge.get(), state);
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
            continue;
        }
        const bool enabled = edge->applyGuard(&decorator);
        const double lower = decorator.lower;
        const bool urgent = sync > 0 && urgentChannel(system->getChannelTable(), sync);
        if (enabled && lower <= 0) {
            earliest = 0;
            if (urgent) {
                upper = std::min(upper, 0.0);
                unbounded = false;
            }
        } else if (lower > 0 && !decorator.boundary) {
            earliest = std::min(earliest, lower);
            if (urgent) {
                if (unbounded) {
                    upper = lower;
                    unbounded = false;
                } else {
                    upper = std::min(upper, earliest);
                }
            }
        }
    }

    if (earliest == INF) {
        if (!hybrid && upper != INF) {
            reportTimeLock(state, static_cast<int>(i));
            return false;
        }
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

void ConcreteDelay::applyDelay(ConcreteState *state, double delay) {
    ClockValues &clocks = state->getClocks();
    for (size_t k = 1; k < clocks.count; ++k) {
        // A stopped clock stays as it is, also under an infinite delay (0 * inf would be NaN).
        if (rates[k] == 0) {
            continue;
        }
        double value = clocks[k] + rates[k] * delay;
        const double nearest = std::round(value);
        if (std::fabs(value - nearest) < 1e-10) {
            value = nearest;
        }
        clocks[k] = value;
    }
    for (double &remaining : cacheTime) {
        remaining -= delay;
    }
    if (coverage) {
        const size_t n = state->getProcessCount();
        for (size_t i = 0; i < n; ++i) {
            Location *location = state->getLocation(static_cast<unsigned>(i));
            location->setTimeSpent(location->getTimeSpent() + delay);
        }
    }
    if (delayVariable != nullptr) {
        *delayVariable = delay;
    }
    if (trace != nullptr) {
        trace->addDelay(delay);
    }
}
