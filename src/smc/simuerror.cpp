/*
 * Turns a model error met during a run into a flag and a readable text instead of an exception.
 * The public methods each pick a message and hand over to report, which does the rest. The flag
 * and text belong to others and are reached through pointers, so the simulation loop has to look
 * at the flag to stop.
 */
#include "smc/simuerror.h"

#include "model/extrapolation.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

#include <iomanip>
#include <sstream>

void SimuError::reportTimeLock(ConcreteState *state, int process) {
    report(state, process, "\nis time-locked.\n", nullptr);
}

void SimuError::reportHybridGuard(ConcreteState *state, int process) {
    report(state, process, "\nhas a general hybrid guard enabled without urgent channel.", nullptr);
}

void SimuError::reportStepless(ConcreteState *state) {
    report(state, -1,
           "\ncan take no further transition and its clocks can only be followed in small steps for ever: "
           "a run bounded by steps cannot end.\n",
           nullptr);
}

void SimuError::reportNondeterminism(ConcreteState *state, int process) {
    report(state, process, "\nviolates input determinism.", nullptr);
}

void SimuError::reportSanityViolation(ConcreteState *state, ConstEdgeArray transition, int process) {
    report(state, process, "\nviolates model sanity with transition\n", transition);
}

void SimuError::report(ConcreteState *state, int process, const char *message, ConstEdgeArray transition) {
    // The flag is raised before feedback is looked at, so an error counts even when nobody wants
    // the text.
    if (errorFlag != nullptr) {
        *errorFlag = true;
    }
    if (feedback == nullptr) {
        return;
    }
    System *owner = system != nullptr ? system : state->getSystem();
    std::ostringstream text;
    // A negative process, as reportStepless passes, describes the locations of the whole state.
    if (process >= 0) {
        text << "Location " << owner->getProcesses()[process]->getName() << '.'
             << state->getLocation(static_cast<unsigned>(process))->getName();
    } else {
        text << "State\n";
        owner->printLocations(state, text);
    }
    text << "\n[ ";
    const ClockValues &clocks = state->getClocks();
    SystemClockAccessor names(owner, state);
    // High precision shows clocks that differ by rounding alone, and stays set for what is printed
    // after them.
    text << std::setprecision(32);
    for (size_t clock = 1; clock < clocks.count; ++clock) {
        text << names.getClockName(static_cast<uint32_t>(clock)) << '=' << clocks[clock] << ' ';
    }
    text << "]\n";
    owner->printValues(state, text);
    text << message;
    if (transition != nullptr) {
        printEdgeArray(text, transition);
    }
    *feedback = text.str();
}
