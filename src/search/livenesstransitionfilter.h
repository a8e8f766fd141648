#pragma once
// Implemented in search/livenesstransitionfilter.cpp.
//
// The transition stage of the liveness searches for models whose enabled transitions depend on the
// zone: priorities and broadcast receivers with clock guards.

#include "model/symbolicstate.h"
#include "pipeline/compound.h"

class FilterConfiguration;

/// Remembers the source state and hands a clone of it downstream.
class CopySource : public pipeline::AbstractFilter<SymbolicState, SymbolicState> {
public:
    bool tryPut(SymbolicState *state) override;
    SymbolicState *getSource() const { return source; }

private:
    SymbolicState *source = nullptr; ///< not owned
};

/// Puts the source remembered by a CopySource back into every item (its own state goes back to the
/// pool); the end-of-expansion mark is answered true and not handed on.
class RestoreSource : public pipeline::AbstractFilter<Successor, Successor> {
public:
    explicit RestoreSource(const CopySource *copy) : copy(copy) {}
    bool tryPut(Successor *successor) override;

private:
    const CopySource *copy;
};

/// Emits, for a source state S, one item {S, edges, condition} per transition that may really be taken
/// (after priorities and the split of guarded broadcasts), the condition saying where. Works on a clone
/// of S, so S stays the caller's also when a member throws. No closing call is emitted.
///
/// Callers guarantee: the registry creates "transition-filter"; the sink is set before prepare.
class SpecialLivenessTransitionFilter : public pipeline::CompoundFilter<SymbolicState, Successor> {
public:
    static pipeline::Connectable *newBroadcastInstance(const FilterConfiguration *configuration);
    static pipeline::Connectable *newPriorityInstance(const FilterConfiguration *configuration);
    static pipeline::Connectable *newPriorityBroadcastInstance(const FilterConfiguration *configuration);

    SpecialLivenessTransitionFilter(const FilterConfiguration *configuration, bool priorities,
                                    bool broadcast);
    SpecialLivenessTransitionFilter(const SpecialLivenessTransitionFilter &) = delete;
    SpecialLivenessTransitionFilter &operator=(const SpecialLivenessTransitionFilter &) = delete;

    void prepare() override;
    bool tryPut(SymbolicState *state) override;

private:
    CopySource *copySource;
    pipeline::Filter<SymbolicState, Successor> *transition;
    pipeline::Filter<Successor, Successor> *lazyCopy;
    pipeline::Filter<Successor, Successor> *priority;
    pipeline::Filter<Successor, Successor> *broadcast;
    RestoreSource *restore;
};
