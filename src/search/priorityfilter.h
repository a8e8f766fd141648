#pragma once
// Implemented in search/priorityfilter.cpp.

#include "base/pointer.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/symbolicstate.h"
#include "pipeline/connectable.h"

#include <deque>
#include <vector>

class FilterConfiguration;
class System;

/// Applies channel and process priorities to the transitions of one source state. It collects the
/// transitions until the closing call, then emits only what priorities allow, each with its own
/// copy of the source state, followed by the end-of-expansion mark (a null item): without clocks the
/// transitions no enabled higher one blocks; with clocks each transition restricted to where no
/// higher one is enabled, that restriction being the successor's condition. It thus also serves as
/// the copy stage of a chain. Always answers true.
///
/// Callers guarantee: it stands right behind a transition filter, receives no null item, and
/// "verifier:SYSTEM" is set before the first closing call.
class PriorityFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    void setProperty(const int *key, const void *value) override;
    bool tryPut(Successor *successor) override;

    /// Whether transition b takes priority over transition a, both enabled in state.
    static bool above(SymbolicState *state, ConstEdgeArray b, ConstEdgeArray a);
    /// Where transition b cannot fire for its clock guards: the disjunction of their negations, over
    /// the sender only for a broadcast (receivers do not block it), except that in a committed state a
    /// broadcast whose sender is not committed also cannot fire where no committed receiver can.
    static base::Pointer<Expression> notEnabled(SymbolicState *state, ConstEdgeArray b);

private:
    void flush(SymbolicState *source);
    void flushPartial(SymbolicState *source, bool clocks);
    void flushTotal(SymbolicState *source, bool clocks);
    void emit(SymbolicState *state, ConstEdgeArray edges, const base::Pointer<Expression> &condition);

    std::deque<ConstEdgeArray> pending; ///< interned, in arrival order
    bool partialOrder = false;
};
