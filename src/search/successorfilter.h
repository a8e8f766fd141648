#pragma once
// Implemented in search/successorfilter.cpp.

#include "model/symbolicstate.h"
#include "pipeline/connectable.h"

#include <cstdint>

class FilterConfiguration;

/// Turns a transition item {state, edges} into the successor state, in place: the clock guards
/// restrict the zone, the processes move to the targets, the updates run, and the keep flag is set
/// from the space-optimisation level ("verifier:SPACEOPT", 1 by default). Time is left to the delay
/// filter.
///
/// Callers guarantee: a copy stage in front gives every item a state of its own and ends each
/// expansion with a null item; a closing call of a transition filter must never reach this filter.
class SuccessorFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    SuccessorFilter() : recordSource(nullptr), spaceOptimisation(1) {}

    void setProperty(const int *key, const void *value) override;
    /// True for the null end-of-expansion mark; false (state back to the pool) when a guard empties
    /// the zone; otherwise the sink's answer. Raises Bug for an item without edges.
    bool tryPut(Successor *successor) override;
    /// Everything after the guards: locations, updates, keep flag, then downstream.
    bool computeSuccessor(Successor *successor);

    int32_t getSpaceOptimisation() const { return spaceOptimisation; }

private:
    SymbolicState *recordSource; ///< not owned; receives a copy of every source when set
    int32_t spaceOptimisation;
};
