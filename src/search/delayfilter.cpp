/*
 * Lets time pass in each successor's state unless an urgent location or synchronisation forbids
 * it, then passes the successor on if its invariants can hold.
 */
#include "search/delayfilter.h"

#include "model/ownedstate.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"

pipeline::Connectable *DelayFilter::newInstance(const FilterConfiguration *) {
    return new DelayFilter();
}

void DelayFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::ACTIVEPROC) {
        activeProcesses = pipeline::key::ACTIVEPROC.read(value);
    }
}

bool DelayFilter::tryPut(Successor *successor) {
    SymbolicState *state = successor->state;
    OwnedState owned(state);
    // The cheap location test first: the urgent-sync test evaluates guards.
    if (!state->isUrgent(activeProcesses) && !state->hasUrgentSync(-1, activeProcesses)) {
        state->delay();
    }
    // The check comes after the delay because waiting can carry the zone past an invariant; on
    // false, owned releases the state.
    if (!state->getSystem()->checkInvariants(state, activeProcesses)) {
        return false;
    }
    owned.handOn();
    return sink->tryPut(successor);
}
