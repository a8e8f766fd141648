/*
 * Records a run as merged steps and replays it from the initial state to write it out. addDelay
 * and addTransition append to the step list or raise the repeat count of its last entry. print
 * walks that list on a copy of the initial state, recomputes each delay and transition, and hands
 * the results to a serializer. Where the model draws random values, the states stored by
 * addTransition take the place of the recomputed updates.
 */
#include "smc/concretetrace.h"

#include "model/extrapolation.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace {

// Room taken up front so that runs up to this length never reallocate the step list; longer ones
// still grow it.
constexpr size_t RESERVED_STEPS = 65536;

/// The delay as the delay stage applies it: clock rates of the current locations, then values within
/// 1e-10 of an integer snap to it.
void replayDelay(ConcreteState &state, double delay, std::vector<double> &rates) {
    ClockValues &clocks = state.getClocks();
    // A clock that no current location gives a rate runs at 1. If two processes set the same
    // clock, the one with the higher index wins.
    rates.assign(clocks.count, 1.0);
    for (size_t p = 0; p < state.getProcessCount(); ++p) {
        for (const ExpressionPair &entry : state.getLocation(static_cast<unsigned>(p))->getRates()) {
            const int32_t clock = entry.clock->evaluate(&state);
            // The rate's value comes back through the state, not as a return value, so it is read
            // with getDoubleResult before another expression is evaluated.
            entry.rate->evaluate(&state);
            if (clock >= 0 && static_cast<size_t>(clock) < clocks.count) {
                rates[static_cast<size_t>(clock)] = state.getDoubleResult();
            }
        }
    }
    for (size_t i = 1; i < clocks.count; ++i) {
        // A stopped clock is left exactly as it is, without snapping.
        if (rates[i] == 0) {
            continue;
        }
        // With rate 2 and delay 0.25 a clock at 2.5 gets 3; a result of 2.99999999995 is 5e-11
        // from 3 and becomes 3 too.
        double value = clocks[i] + delay * rates[i];
        const double nearest = static_cast<double>(std::lrint(value));
        if (std::fabs(value - nearest) < 1e-10) {
            value = nearest;
        }
        clocks[i] = value;
    }
}

} // namespace

ConcreteTrace::ConcreteTrace(ConcreteState *initial) : initial(initial) {
    steps.reserve(RESERVED_STEPS);
}

ConcreteTrace::~ConcreteTrace() {
    delete finalState;
}

void ConcreteTrace::addDelay(double delay) {
    if (!steps.empty()) {
        ConcreteTransition &last = steps.back();
        // Only exactly equal delays merge, so the replay loses nothing: 2.5, 2.5, 1 become two
        // steps. The limit keeps the increment from carrying into the delay bit.
        if (last.isDelay() && last.delay == delay && last.repeats() < ConcreteTransition::MAX_REPEAT) {
            ++last.word;
            return;
        }
    }
    steps.push_back({ConcreteTransition::DELAY_BIT | 1, delay, nullptr});
}

void ConcreteTrace::addTransition(ConstEdgeArray edges, const ConcreteState *after) {
    // The interned array lets equal transitions be found by comparing pointers, and it stays valid
    // when the caller refills its own buffer.
    ConstEdgeArray canonical = initial->getSystem()->internEdgeArray(edges);
    ++transitionCount;
    if (after != nullptr && initial->getSystem()->getRandomDraws()) {
        outcomes.push_back(std::make_unique<ConcreteState>(*after));
        steps.push_back({1, 0.0, canonical});
        return;
    }
    if (!steps.empty()) {
        ConcreteTransition &last = steps.back();
        if (!last.isDelay() && last.edges == canonical && last.repeats() < ConcreteTransition::MAX_REPEAT) {
            ++last.word;
            return;
        }
    }
    steps.push_back({1, 0.0, canonical});
}

void ConcreteTrace::setFinalState(const ConcreteState &state) {
    // Copied before the old one is deleted, so that state may be the stored final state itself.
    ConcreteState *copy = new ConcreteState(state);
    delete finalState;
    finalState = copy;
}

void ConcreteTrace::print(std::ostream &os, ConcreteTraceSerializer &serializer) const {
    auto state = std::make_unique<ConcreteState>(*initial);
    System *system = state->getSystem();
    std::vector<double> rates;
    // Outcomes are used up in order, one per transition, so in a model that draws, addTransition
    // must be given after for each transition or for none.
    auto outcome = outcomes.begin();
    serializer.showState(os, state.get());
    for (const ConcreteTransition &step : steps) {
        // Repeats are replayed one by one because snapping applies after each delay; the state is
        // shown once after the last repeat, not between them.
        for (uint64_t r = 0; r < step.repeats(); ++r) {
            if (step.isDelay()) {
                serializer.showDelay(os, step.delay);
                replayDelay(*state, step.delay, rates);
            } else if (outcome != outcomes.end()) {
                serializer.showTransition(os, step.edges);
                state = std::make_unique<ConcreteState>(**outcome++);
            } else {
                serializer.showTransition(os, step.edges);
                // The locations move first and the updates run after, in the same order as in the
                // simulation.
                for (ConstEdgeArray edge = step.edges; *edge != nullptr; ++edge) {
                    state->setLocation(static_cast<unsigned>((*edge)->getProcess()->getIndex()),
                                       (*edge)->getTarget());
                }
                system->applyUpdates(state.get(), step.edges);
            }
        }
        serializer.showState(os, state.get());
    }
}

void ConsoleSerializer::showState(std::ostream &os, ConcreteState *state) {
    System *system = state->getSystem();
    os << "state\n";
    system->printState(state, os);
    // The clocks go through a stream of their own, so the high precision does not stay set on the
    // caller's.
    std::ostringstream valuation;
    valuation << std::setprecision(32) << "[ ";
    SystemClockAccessor names(system, state);
    const ClockValues &clocks = state->getClocks();
    for (size_t i = 1; i < clocks.count; ++i) {
        valuation << names.getClockName(static_cast<uint32_t>(i)) << '=' << clocks[i] << ' ';
    }
    valuation << ']';
    os << valuation.str() << "\n\n";
}

void ConsoleSerializer::showDelay(std::ostream &os, double delay) {
    // The stream is the caller's (often std::cout): its precision must not leak into later output.
    const std::streamsize precision = os.precision(32);
    os << "delay " << delay << "\n\n";
    os.precision(precision);
}

void ConsoleSerializer::showTransition(std::ostream &os, ConstEdgeArray edges) {
    os << "transition\n";
    printEdgeArray(os, edges);
    os << '\n';
}
