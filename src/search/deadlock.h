#pragma once
// Implemented in search/deadlock.cpp.
//
// The query language's deadlock predicate on symbolic states.

#include "base/pointer.h"
#include "dbm/fed.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/compound.h"
#include "pipeline/connectablecollection.h"
#include "pipeline/filterconfiguration.h"

#include <cstdint>
#include <vector>

/// For one symbolic state, hands its sink per enabled transition the federation of the state's
/// valuations from which the transition can be taken, after waiting where the state admits delay.
/// Transitions with clock-free guards come first; a sink that answers false stops the enumeration
/// (one transition late). The state is neither changed nor released.
///
/// Callers guarantee: the configuration registers "transition-filter", "successor-filter" and
/// "copy-filter" (Bug otherwise); "verifier:SYSTEM" is set and the helper prepared before tryPut.
class DeadlockHelper : public pipeline::CompoundFilter<SymbolicState, dbm::fed_t> {
public:
    explicit DeadlockHelper(const FilterConfiguration *configuration);
    DeadlockHelper(const DeadlockHelper &) = delete;
    DeadlockHelper &operator=(const DeadlockHelper &) = delete;

    void prepare() override;
    void setProperty(const int *key, const void *value) override;
    /// False when the sink asked to stop.
    bool tryPut(SymbolicState *state) override;

private:
    bool takeTransition(Successor *item);
    bool takeSuccessor(Successor *item);

    const FilterConfiguration *configuration;
    base::Pointer<System> system;
    pipeline::Filter<SymbolicState, Successor> *transitions;
    pipeline::Filter<Successor, Successor> *successors;
    pipeline::Filter<Successor, Successor> *copies;
    SymbolicState *source;
    std::vector<ConstEdgeArray> clockFree; ///< in arrival order; tried last first
    std::vector<ConstEdgeArray> clocked;   ///< in arrival order, tried after clockFree
    bool stop;
    bool delayable;
    bool stopped;
    std::vector<uint32_t> stoppedClocks; ///< the stopped-clock words of the source, sized in prepare
};

/// Whether time may pass in state: no process is in an urgent or committed location and no urgent
/// synchronisation is enabled.
bool delayAllowed(SymbolicState *state);

/// A copy of state after the delay it allows (none in an urgent or committed state, or with an urgent
/// synchronisation enabled), restricted by the invariants: where a deadlock test finds the transitions
/// that waiting enables. The caller owns the copy.
SymbolicState *delayedCopy(SymbolicState *state);

/// Shared part of the deadlock predicate and its negation: a private DeadlockHelper (with its own copy
/// of the filter registry) feeding a member of the expression.
class DeadlockPredicate : public Expression {
public:
    DeadlockPredicate(const DeadlockPredicate &) = delete;
    DeadlockPredicate &operator=(const DeadlockPredicate &) = delete;
    ~DeadlockPredicate() override;

    bool isConstant() const override { return false; }

protected:
    /// sink answers for every federation the helper produces.
    DeadlockPredicate(const FilterConfiguration *configuration, System *system,
                      bool (DeadlockPredicate::*sink)(dbm::fed_t *));
    /// The symbolic state behind state; Bug for any other kind of state.
    SymbolicState *symbolic(PublicState *state, const char *name) const;
    /// Gives the sink, for each transition of state, the valuations from which it can be taken now or
    /// after a delay. A formula may have narrowed state's zone before: the delay starts from there.
    void offerEnabling(SymbolicState *state);

    bool subtract(dbm::fed_t *fed);
    bool unite(dbm::fed_t *fed);

    FilterConfiguration configuration;
    base::Pointer<System> system;
    pipeline::ConnectableCollection members;
    DeadlockHelper *helper;
    dbm::fed_t working;
};

/// deadlock: restricts a symbolic state to the valuations from which no transition can ever be
/// taken and tells whether any remain. On an exception the state is left as it was.
class DeadlockExpr : public DeadlockPredicate {
public:
    DeadlockExpr(const FilterConfiguration *configuration, System *system);

    void accept(ExpressionVisitor &visitor) override;
    /// A NotDeadlockExpr of the same registry and system.
    base::Pointer<Expression> negate() override;
    int32_t evaluate(PublicState *state) override;
    /// Raises Bug "DeadlockExpr::normalise() is not implemented".
    [[noreturn]] void normalise();
};

/// not deadlock: restricts a symbolic state to the valuations from which some transition can be taken,
/// now or after a delay, and tells whether any remain. On an exception the state is left as it was.
class NotDeadlockExpr : public DeadlockPredicate {
public:
    NotDeadlockExpr(const FilterConfiguration *configuration, System *system);

    void accept(ExpressionVisitor &visitor) override;
    /// A DeadlockExpr of the same registry and system.
    base::Pointer<Expression> negate() override;
    int32_t evaluate(PublicState *state) override;
    /// Raises Bug "NotDeadlockExpr::normalise() is not implemented".
    [[noreturn]] void normalise();
};
