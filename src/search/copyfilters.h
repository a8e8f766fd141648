#pragma once
// Implemented in search/copyfilters.cpp.
//
// Small stages of the search chains: lazy copying, the property's state formula, the canonisation
// hook and the turn from successors to states.

#include "base/pointer.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/symbolicstate.h"
#include "pipeline/connectable.h"

class FilterConfiguration;

/// Gives every transition of one expansion its own state: each transition is held back until the
/// next one (or the closing call) arrives, then goes downstream with a clone of the source state; the
/// last one takes the source state itself, followed by the end-of-expansion mark (a null item). A
/// state without transitions goes back to its pool and nothing goes downstream. Conditions are not
/// passed on. Always answers true.
///
/// Callers guarantee: the transitions of one source state arrive in a row and end with its closing
/// call (an item with an empty edge array).
class LazyCopyFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    /// Forgets a transition left held by an expansion that an exception broke off.
    void prepare() override { held = emptyEdgeArray; }
    bool tryPut(Successor *successor) override;

protected:
    ConstEdgeArray held = emptyEdgeArray; ///< interned; the empty array when nothing is held
};

/// A lazy copy that ends an expansion after every transition: copies share the zone (lazyClone), an
/// end-of-expansion mark follows every transition, and the last successor's state is canonised
/// before it goes downstream.
class ReducingLazyCopyFilter : public LazyCopyFilter {
public:
    bool tryPut(Successor *successor) override;
};

/// Passes on the successors whose state satisfies the property's state formula ("verifier:EXPRESSION",
/// counted); a formula over clocks narrows the state's zone to where it holds. Other states go back
/// to their pool (answer false). Raises Bug when no formula was set.
class QueryFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    void setProperty(const int *key, const void *value) override;
    bool tryPut(Successor *successor) override;

private:
    base::Pointer<Expression> expression;
};

/// Calls the state's canonisation hook, then passes the successor on.
class CanonizeZoneFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    bool tryPut(Successor *successor) override;
};

/// Passes on the state of each successor; edges and condition are dropped.
class SuccessorToSymbolicStateFilter : public pipeline::AbstractFilter<Successor, SymbolicState> {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    bool tryPut(Successor *successor) override;
};
