#pragma once

// The forward exploration of the symbolic state space that decides E<> and A[] properties and computes
// the values of sup and inf properties.

#include "base/pointer.h"
#include "checker/job.h"
#include "checker/stateexchange.h"
#include "checker/trace.h"
#include "model/expression.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/compound.h"
#include "pipeline/connectable.h"
#include "pipeline/filterconfiguration.h"

#include <cstdint>
#include <memory>

class PassedWaitingList;

/// The running value of one bounded expression of a sup or inf property; clock values are raw bounds.
/// For sup, first is the running supremum and second the greatest value possible; for inf, second is the
/// running infimum and first the least value possible.
struct SupFeedback {
    int32_t first;
    int32_t second;
    uint8_t seen;
    /// The expression is a clock: its values are raw bounds, ordered by constant and then strictness.
    bool clock = false;
};

/// The goal stage of a sup property: records the values of the job's bounded expressions (entries 1 to
/// n-1) in the feedback records ("verifier:SUP_FEEDBACK") on every state that satisfies the condition
/// (entry 0), and forwards a state only when every expression has reached its greatest value. States it
/// does not forward go back to the pool, also when an evaluation fails.
class ReachabilitySup : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void setProperty(const int *key, const void *value) override;
    bool tryPut(Successor *successor) override;

protected:
    /// Records the value of entry i (1-based among the bounded ones) in its record.
    virtual void record(SupFeedback &feedback, int32_t value);
    bool test(Successor *successor);

    AbstractJob *job = nullptr;
    SupFeedback *feedback = nullptr;
};

/// The goal stage of an inf property: as ReachabilitySup, keeping the running infimum.
class ReachabilityInf : public ReachabilitySup {
protected:
    void record(SupFeedback &feedback, int32_t value) override;
};

/// One complete search as a compound element ("reachability-filter"): successor generation, the
/// passed/waiting store and a goal stage, all made from the registry it is built from. The check routine
/// connects a stop sink, sets the job and the goal expression, prepares it and puts the initial
/// successor in; the search runs inside that tryPut. Sup and inf mode, silent, target order and the
/// trace store must be set before prepare, which wires the chain. Requires "transition-filter" and
/// "passed-waiting-list" in the registry (Bug otherwise).
///
/// With an exchange (distribute, before prepare) the element holds one process's slice of a search
/// that the whole process group runs: the store keeps the successors this process owns, the others go
/// to the exchange, and the exchange drives the exploration.
class ReachabilityFilter : public pipeline::CompoundFilter<Successor, Successor>, private SearchSlice {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    explicit ReachabilityFilter(const FilterConfiguration *configuration);
    ~ReachabilityFilter() override;
    ReachabilityFilter(const ReachabilityFilter &) = delete;
    ReachabilityFilter &operator=(const ReachabilityFilter &) = delete;

    void prepare() override;
    void setProperty(const int *key, const void *value) override;
    /// Runs the search from the initial successor, whose state passes to the element; true.
    bool tryPut(Successor *initial) override;
    /// The last search ended on a hit of the over-approximation whose trace no exact run follows: it
    /// decided nothing, and neither a goal nor its absence may be reported from it.
    bool hitRefuted() const { return refuted; }
    /// Shares the next searches with the exchange's process group (null: searches of its own). The
    /// exchange outlives the searches; the outcome of the last one is kept.
    void distribute(StateExchange *exchange);
    const ExchangeOutcome &getOutcome() const { return outcome; }
    PassedWaitingList *getStore() const { return store; }

private:
    void start() override;
    bool exploreOne() final;
    void receive(SymbolicState *state, const TraceLink *from) override;
    bool goalReached() const override { return stop; }
    bool goalKept() const override { return minCost != nullptr && *minCost < costAtStart; }
    bool hasLevels() override;
    uint64_t startLevel() override;
    bool sharesStates() const override;
    SymbolicState *handOut() override;
    void exploreHandedIn(SymbolicState *state) override;
    void endLevels() override;
    uint64_t storedStates() override;
    bool boundsCost() const override { return minCost != nullptr; }
    int32_t costBound() const override { return *minCost; }
    void shareCostBound(int32_t bound) override;

    /// Ends the search after the current state: a stop request, or the user's interrupt.
    bool stopping() const;
    /// A hit found under an over-approximation that the exact replay of its trace refutes is dropped
    /// and ends the search as refuted.
    void recheckTrace();
    void dumpReachedState(SymbolicState *state);
    /// Whether this process dumps the states it reaches (KALMUR_DUMP_STATE).
    bool dumps() const;

    base::Pointer<System> system;
    base::Pointer<Expression> goal;
    AbstractJob *job;
    TraceStore *traceStore;
    bool traceStoreGiven;
    SymbolicState *reached;
    const FilterConfiguration *configuration;
    bool silent;
    bool supMode;
    bool infMode;
    bool targetOrder;
    bool recheck;
    bool stop;
    bool refuted;

    pipeline::Filter<Successor, Successor> *canonize;
    pipeline::Filter<Successor, Successor> *extrapolation;
    pipeline::Filter<SymbolicState, Successor> *expansion;
    pipeline::Filter<Successor, Successor> *delay;
    pipeline::Filter<Successor, Successor> *query;
    pipeline::Filter<Successor, Successor> *successor;
    pipeline::Filter<SymbolicState, Successor> *transition;
    pipeline::Filter<SymbolicState, SymbolicState> *progress;
    pipeline::Filter<Successor, Successor> *traceStoreFilter;
    pipeline::Filter<Successor, Successor> *sorting;
    pipeline::ObservableFilter<SymbolicState>::Observer *sortingObserver;
    pipeline::Filter<Successor, Successor> *copy;
    pipeline::Filter<Successor, Successor> *symmetry;
    PassedWaitingList *store;
    pipeline::Filter<Successor, Successor> *distance;
    ReachabilitySup *sup;
    ReachabilityInf *inf;
    pipeline::ObservableFilter<SymbolicState> *observable;

    pipeline::Sink<SymbolicState> *head;
    pipeline::Sink<Successor> *goalStage;
    pipeline::Sink<Successor> *entry; ///< where the initial successor goes in

    StateExchange *exchange;
    /// The initial successor, while a shared search on the process that starts it has not put it in.
    Successor *pendingStart = nullptr;
    ExchangeOutcome outcome;
    /// The cheapest goal's cost as the cost-keeping sink updates it; null when it keeps none.
    const int32_t *minCost = nullptr;
    /// The group's cheapest goal's cost, which the store prunes by until a cheaper one is found here.
    int32_t sharedCost = 0;
    /// The cheapest goal's cost when the search started, before the initial state went in.
    int32_t costAtStart = 0;
    /// Before the store when distributed: keeps the owned successors, forwards the others.
    std::unique_ptr<pipeline::Filter<Successor, Successor>> ownership;
};
