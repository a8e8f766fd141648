/*
 * Holds one concrete point of a run, adding a double per clock to the discrete state, and answers
 * whether constraints hold and whether time may pass. The initial state is built in a fixed order:
 * variables, clocks, locations, the initial expression, then the invariant check. Constraint tests
 * only read the valuation, which changes through the reset, assign and set calls.
 */
#include "model/concretestate.h"

#include "base/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "model/variable.h"

#include <cstring>
#include <memory>

ClockValues::ClockValues(size_t count) : values(new double[count]()), count(count) {}

// Gives each copy its own array, since the destructor deletes it. The size is taken from other
// because values is initialised before the count member.
ClockValues::ClockValues(const ClockValues &other) : values(new double[other.count]), count(other.count) {
    if (count > 0)
        std::memcpy(values, other.values, count * sizeof(double));
}

ClockValues::~ClockValues() {
    delete[] values;
}

ConcreteState::ConcreteState(System *system) : DiscreteState(system), clocks(system->getClockCount()) {}

ConcreteState::ConcreteState(const ConcreteState &other) : DiscreteState(other), clocks(other.clocks) {}

ConcreteState::~ConcreteState() = default;

ConcreteState *ConcreteState::createInitial(System *system) {
    // Owned until it is handed out, so that every exception deletes it.
    std::unique_ptr<ConcreteState> state(new ConcreteState(system));
    const std::vector<base::Pointer<Variable>> &table = system->getVariables();
    for (size_t index : system->getInitialisedVariables())
        table[index]->initialise(state.get());
    const std::vector<double> &clockInitials = system->getClockInitials();
    // Clocks beyond the end of this list keep the 0.0 from construction.
    for (size_t c = 0; c < clockInitials.size(); ++c)
        state->clocks[c] = clockInitials[c];
    const std::vector<base::Pointer<Process>> &processes = system->getProcesses();
    for (size_t p = 0; p < processes.size(); ++p)
        state->setLocation(static_cast<unsigned>(p), processes[p]->getInitial());
    system->applyInitialExpression(state.get());
    // Checked last, once locations and all initial values are in place.
    if (!system->checkInvariants(state.get()))
        throw InitialStateUndefinedException();
    return state.release();
}

bool ConcreteState::tighten(const constraint_t *constraints, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        const constraint_t &c = constraints[k];
        const double d = clocks[c.i] - clocks[c.j];
        const double b = dbm_raw2bound(c.value);
        // For raw 11 (<= 5) a difference of 5 plus a rounding error below 1e-14 still passes; for
        // raw 10 (< 5) exactly 5 fails. No constraints at all count as satisfied.
        if (dbm_rawIsWeak(c.value) ? d > b + TOLERANCE : d >= b)
            return false;
    }
    return true;
}

bool ConcreteState::satisfies(unsigned i, unsigned j, int32_t raw) {
    const double b = dbm_raw2bound(raw);
    // With clocks at 7 and 2, raw 11 (<= 5) holds because 7 <= 5 + 2, while raw 10 (< 5) does not.
    return dbm_rawIsWeak(raw) ? clocks[i] <= (b + clocks[j]) + TOLERANCE : clocks[i] < b + clocks[j];
}

void ConcreteState::reset(unsigned clock, int32_t value) {
    clocks[clock] = value;
}

void ConcreteState::assignClock(unsigned i, unsigned j) {
    clocks[i] = clocks[j];
}

void ConcreteState::setClock(unsigned clock, double value) {
    clocks[clock] = value;
}

void ConcreteState::getClock(unsigned clock, double &value) {
    value = clocks[clock];
}

bool ConcreteState::isCommitted() const {
    return isCommitted(nullptr);
}

bool ConcreteState::isCommitted(const char *mask) const {
    for (size_t p = 0; p < processCount; ++p)
        if ((mask == nullptr || mask[p] != 0) && locations[p]->isCommitted())
            return true;
    return false;
}

bool ConcreteState::isUrgent(const char *mask) const {
    // A committed location blocks delay just as an urgent one does, so it counts here as well.
    for (size_t p = 0; p < processCount; ++p)
        if ((mask == nullptr || mask[p] != 0) && (locations[p]->isUrgent() || locations[p]->isCommitted()))
            return true;
    return false;
}

bool ConcreteState::hasUrgentSync(const char *mask) {
    return urgentSyncEnabled(-1, mask);
}

bool ConcreteState::canDelay(const char *mask) {
    // The location scan comes first, so the synchronisation search is skipped when a selected
    // location already forbids delay.
    return !isUrgent(mask) && !hasUrgentSync(mask);
}

void ConcreteState::countEntries() {
    // Counters live in the location objects, not in this state; a location current in two
    // processes is counted twice.
    for (size_t p = 0; p < processCount; ++p)
        locations[p]->setEntries(locations[p]->getEntries() + 1);
}

void ConcreteState::print(std::ostream &os, const char *mask) {
    system->printState(this, os, mask);
}
