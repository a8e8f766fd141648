/*
 * Fires a transition on the state it arrives with: tryPut applies the guard of each edge, then
 * computeSuccessor moves the processes, runs the updates and sets the keep flag before calling the
 * sink. The edge array ends with a null pointer. Each of the two methods holds the state in an
 * OwnedState until handOn, so an early exit does not lose it.
 */
#include "search/successorfilter.h"

#include "base/exceptions.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/ownedstate.h"
#include "model/process.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"

pipeline::Connectable *SuccessorFilter::newInstance(const FilterConfiguration *) {
    return new SuccessorFilter();
}

void SuccessorFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SPACEOPT) {
        spaceOptimisation = *pipeline::key::SPACEOPT.read(value);
    } else if (key == pipeline::key::RECORD_SOURCE) {
        recordSource = pipeline::key::RECORD_SOURCE.read(value);
    }
}

bool SuccessorFilter::tryPut(Successor *successor) {
    if (successor == nullptr) {
        return true; // end of an expansion below a copy stage
    }
    SymbolicState *state = successor->state;
    // A closing call carries the source state: updating it and passing it on as its own successor
    // would corrupt the search.
    if (successor->edges == nullptr || successor->edges[0] == nullptr) {
        throw Bug("SuccessorFilter received a transition without edges (a closing call needs a copy stage)");
    }
    OwnedState owned(state);
    for (ConstEdgeArray e = successor->edges; *e != nullptr; ++e) {
        if (!(*e)->applyGuard(state)) {
            return false;
        }
    }
    owned.handOn();
    return computeSuccessor(successor);
}

bool SuccessorFilter::computeSuccessor(Successor *successor) {
    SymbolicState *state = successor->state;
    const ConstEdgeArray edges = successor->edges;
    OwnedState owned(state);
    // Copied before locations and variables change; when called from tryPut, the zone is already
    // narrowed by the guards.
    if (recordSource != nullptr) {
        state->copyDiscreteTo(*recordSource);
        recordSource->setZone(state->getZone());
    }
    for (ConstEdgeArray e = edges; *e != nullptr; ++e) {
        state->setLocation(static_cast<unsigned>((*e)->getProcess()->getIndex()), (*e)->getTarget());
    }
    state->getSystem()->applyUpdates(state, edges);
    int32_t keep;
    // Level 0 keeps every state and level 3 keeps none. Level 1 clears the flag only for a
    // committed state for which noLoopEntry holds; the remaining levels ask noLoopEntry alone.
    // Committedness is judged on the target locations set above.
    switch (spaceOptimisation) {
    case 0:
        keep = 1;
        break;
    case 1:
        keep = !state->isCommitted(-1) || !state->noLoopEntry(edges) ? 1 : 0;
        break;
    case 3:
        keep = 0;
        break;
    default:
        keep = state->noLoopEntry(edges) ? 0 : 1;
        break;
    }
    state->setKeep(keep);
    owned.handOn();
    return sink->tryPut(successor);
}
