/*
 * Stages that sit between transition enumeration and the rest of a search chain. The two lazy copy
 * stages work one item behind: they keep a transition in held and send it on when the next item
 * for the same source arrives, so the source state itself can serve the last successor. The
 * remaining stages carry nothing over from one item to the next.
 */
#include "search/copyfilters.h"

#include "base/exceptions.h"
#include "model/ownedstate.h"
#include "pipeline/propertykeys.h"

// ---- LazyCopyFilter ---------------------------------------------------------------------------------

pipeline::Connectable *LazyCopyFilter::newInstance(const FilterConfiguration *) {
    return new LazyCopyFilter();
}

// held is updated before anything goes downstream, so that an exception there cannot leave a stale
// transition to be emitted with the next source state.
bool LazyCopyFilter::tryPut(Successor *successor) {
    SymbolicState *state = successor->state;
    const ConstEdgeArray previous = held;
    if (successor->edges[0] != nullptr) {
        // Interning lets the array outlive this call, since a producer may reuse its edge buffer
        // for the next transition.
        held = state->getSystem()->internEdgeArray(successor->edges);
        if (previous[0] != nullptr) {
            // Transitions t1, t2 and the closing call give a clone with t1, then the source with
            // t2: one clone for two successors.
            Successor copy(state->clone(), previous);
            sink->tryPut(&copy);
        }
        return true;
    }
    if (previous[0] == nullptr) {
        state->release();
        return true;
    }
    held = emptyEdgeArray;
    Successor last(state, previous);
    sink->tryPut(&last);
    sink->tryPut(nullptr);
    return true;
}

bool ReducingLazyCopyFilter::tryPut(Successor *successor) {
    SymbolicState *state = successor->state;
    const ConstEdgeArray previous = held;
    if (successor->edges[0] != nullptr) {
        held = state->getSystem()->internEdgeArray(successor->edges);
        if (previous[0] != nullptr) {
            Successor copy(state->lazyClone(), previous);
            sink->tryPut(&copy);
        }
        // The mark follows the first arrival too, when no successor has gone out yet: t1, t2 and
        // the closing call give mark, t1, mark, t2, mark.
        sink->tryPut(nullptr);
        return true;
    }
    if (previous[0] == nullptr) {
        state->release();
        return true;
    }
    held = emptyEdgeArray;
    state->canonize(previous);
    Successor last(state, previous);
    sink->tryPut(&last);
    sink->tryPut(nullptr);
    return true;
}

// ---- QueryFilter ------------------------------------------------------------------------------------

pipeline::Connectable *QueryFilter::newInstance(const FilterConfiguration *) {
    return new QueryFilter();
}

void QueryFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::EXPRESSION) {
        expression = pipeline::key::EXPRESSION.read(value);
    }
}

bool QueryFilter::tryPut(Successor *successor) {
    if (!expression) {
        throw Bug("QueryFilter::tryPut without \"verifier:EXPRESSION\"");
    }
    // The guard releases the state when the formula is false or throws; handOn comes before the
    // put because the next stage then takes charge of the state.
    OwnedState state(successor->state);
    if (expression->evaluate(state.get()) == 0) {
        return false;
    }
    state.handOn();
    return sink->tryPut(successor);
}

// ---- CanonizeZoneFilter, SuccessorToSymbolicStateFilter ---------------------------------------------

pipeline::Connectable *CanonizeZoneFilter::newInstance(const FilterConfiguration *) {
    return new CanonizeZoneFilter();
}

bool CanonizeZoneFilter::tryPut(Successor *successor) {
    successor->state->canonize(emptyEdgeArray);
    return sink->tryPut(successor);
}

pipeline::Connectable *SuccessorToSymbolicStateFilter::newInstance(const FilterConfiguration *) {
    return new SuccessorToSymbolicStateFilter();
}

bool SuccessorToSymbolicStateFilter::tryPut(Successor *successor) {
    return sink->tryPut(successor->state);
}
