#pragma once
// Implemented in search/expansionfilter.cpp.

#include "base/pointer.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/compound.h"
#include "pipeline/connectable.h"

#include <cstdint>
#include <memory>

class FilterConfiguration;
class PassedWaitingList;

/// Re-expands a stored state through a private chain (transition, copy, successor, optional trace
/// store, delay, canonisation, symmetry, extrapolation, a private passed/waiting list) to regenerate
/// the successors that the space optimisation left out of the passed list. The stages after the delay
/// are the search's own, so the states re-derived are the ones the search met and a region of unkept
/// states ends where the search's did; every state the private store accepts goes downstream,
/// then the state itself (with the empty edge array). With "verifier:SPACEOPT" 0 (the level starts
/// at 1) the state is passed on at once. "verifier:STATISTICS" is not forwarded to the members; every
/// other key is.
///
/// Callers guarantee: the registry has "transition-filter", "successor-filter" and
/// "passed-waiting-list" (prepare raises Bug otherwise); "verifier:SYSTEM" and the store's keys are set
/// before prepare.
class ExpansionFilter : public pipeline::CompoundFilter<SymbolicState, Successor> {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    explicit ExpansionFilter(const FilterConfiguration *configuration);
    ExpansionFilter(const ExpansionFilter &) = delete;
    ExpansionFilter &operator=(const ExpansionFilter &) = delete;
    ~ExpansionFilter() override;

    /// Prepares the members, then wires the private chain.
    void prepare() override;
    void setProperty(const int *key, const void *value) override;
    bool tryPut(SymbolicState *state) override;

    /// The bridge out of the successor stage: lets through only the successors that it marked as not
    /// kept, those the space optimisation left out of the passed list; the others go back to the
    /// pool (false). False for the end-of-expansion mark.
    bool selectSuccessor(Successor *successor);

private:
    PassedWaitingList *passedWaiting;
    base::Pointer<System> system;
    int32_t spaceOptimisation;
    bool hasTraceStore;
    pipeline::Filter<SymbolicState, Successor> *transition;
    pipeline::Filter<Successor, Successor> *successor;
    pipeline::Filter<Successor, Successor> *delay;
    pipeline::Filter<Successor, Successor> *copy;
    pipeline::Filter<Successor, Successor> *traceStore;
    pipeline::Filter<Successor, Successor> *canonize;
    pipeline::Filter<Successor, Successor> *symmetry;
    pipeline::Filter<Successor, Successor> *extrapolation;
    /// The sink over selectSuccessor, made anew by each prepare.
    std::unique_ptr<pipeline::Sink<Successor>> adapter;
    /// The first stage after the selection (the first present of the stages, else the private store).
    pipeline::Sink<Successor> *selected = nullptr;
};
