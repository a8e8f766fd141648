#pragma once
// Implemented in search/broadcastfilter.cpp.
//
// Variants of the successor filter for conditions on transitions: broadcast receivers with clock
// guards, and conditions set by the priority filter; and the filter that follows one transition.

#include "base/object.h"
#include "base/pointer.h"
#include "dbm/fed.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/symbolicstate.h"
#include "search/successorfilter.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class FilterConfiguration;

/// One partial receiver combination of a deferred broadcast: the part of the source zone in which it
/// applies, the sender followed by the receivers taken so far, and the condition under which it
/// applies (the negated guards of the receivers left out, and the item's own condition).
struct BroadcastHelper : base::Object {
    explicit BroadcastHelper(size_t capacity) : edges(new const Edge *[capacity]()), count(0) {}

    dbm::fed_t zone;
    std::unique_ptr<const Edge *[]> edges; ///< null-terminated
    uint64_t count;
    base::Pointer<Expression> condition;
};

/// A successor filter that splits the zone of a broadcast transition so that, in every part, exactly
/// the receivers whose clock guards hold there take part. Other transitions are computed at once;
/// broadcasts with receivers are deferred until the end of the expansion (a null item or a closing
/// call) and emitted then, one successor per receiver combination and zone part, each carrying the
/// negated guards of the receivers left out as its condition.
///
/// Callers guarantee: a copy stage in front gives every item its own state and ends each expansion
/// with a null item or a closing call; "verifier:SYSTEM" is set before the first broadcast arrives.
class SuccessorFilterBroadcast : public SuccessorFilter {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    ~SuccessorFilterBroadcast() override;
    void setProperty(const int *key, const void *value) override;
    /// True when a broadcast is deferred; false at the end of an expansion (nothing is forwarded).
    bool tryPut(Successor *successor) override;

private:
    /// Whether the edge takes part only where its guard holds (a broadcast receiver, or a process that
    /// does not declare the rendezvous's channel).
    bool optional(SymbolicState *state, const Edge *edge, int32_t channel) const;
    void defer(Successor *successor, int32_t channel);
    /// Receivers of the same sender that a helper leaves out must not be able to receive in its
    /// zone: the split of one item alone does not know the other items' receiving edges.
    void excludeOtherReceivers();
    void removeDuplicates();
    void flush();
    void clear();

    using Queue = std::deque<base::Pointer<BroadcastHelper>>;
    std::vector<Queue> combinations;
    std::vector<SymbolicState *> states;
    std::vector<int32_t> channels;
    std::vector<ConstEdgeArray> items; ///< interned edge arrays of the deferred items
    uint64_t helperCapacity = 0;
    bool multiWay = false; ///< CSP-style synchronisation: items with several edges are rendezvous
};

/// Lets an item through only when its condition holds on its state (narrowing the zone to it), then
/// computes the successor like the successor filter. A refused item's state is left to the caller:
/// it is neither forwarded nor returned to its pool.
class BlockingSuccessorFilter : public SuccessorFilter {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    bool tryPut(Successor *successor) override;
};

/// Lets through only the items whose edge array equals the one set by its owner (initially the empty
/// array); other items' states go back to their pool.
class FilterSuccessorByTransition : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void setTransition(ConstEdgeArray edges) { transition = edges; }
    bool tryPut(Successor *successor) override;

private:
    ConstEdgeArray transition = emptyEdgeArray;
};
