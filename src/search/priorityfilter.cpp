/*
 * Collects the transitions of one expansion and passes on those that no higher-priority transition
 * blocks. tryPut stores edge arrays until an item without edges closes the expansion; then flush
 * emits the survivors from that item's state. With clocks, a transition may be blocked in just
 * part of the zone, so its item carries a condition built by notEnabled. If the channel order is
 * partial, transitions are compared pair by pair; if it is total, they are sorted into levels.
 */
#include "search/priorityfilter.h"

#include "base/exceptions.h"
#include "model/channel.h"
#include "model/clockexpr.h"
#include "model/location.h"
#include "model/ownedstate.h"
#include "model/process.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"

#include <cstdlib>

namespace {

// An edge without synchronisation yields 0, which above uses as an index of its own next to the
// channels.
int32_t syncValue(SymbolicState *state, const Edge *edge) {
    return edge->getSync() ? edge->getSync()->evaluate(state) : 0;
}

bool isBroadcast(SymbolicState *state, int32_t value) {
    return state->getSystem()->getChannelTable().isBroadcast(value);
}

/// The sender decides for a broadcast; otherwise the highest participant.
uint32_t processPriority(SymbolicState *state, ConstEdgeArray edges) {
    if (isBroadcast(state, syncValue(state, edges[0]))) {
        return uint32_t(edges[0]->getProcess()->getPriority());
    }
    // Participants with priorities 2 and 5 give 5, so one high process lifts the whole
    // synchronisation.
    uint32_t most = 0;
    for (ConstEdgeArray e = edges; *e != nullptr; ++e) {
        most = std::max(most, uint32_t((*e)->getProcess()->getPriority()));
    }
    return most;
}

} // namespace

pipeline::Connectable *PriorityFilter::newInstance(const FilterConfiguration *) {
    return new PriorityFilter();
}

void PriorityFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SYSTEM && value != nullptr) {
        // A null system leaves the mode as it was.
        partialOrder = !pipeline::key::SYSTEM.read(value)->getTotalChannelOrder();
    }
}

// Tells whether b takes precedence over a. Channel priorities decide first, and process priorities
// count just when neither channel is above the other. The relation is strict: equal priorities
// give false both ways, so such transitions never block each other.
bool PriorityFilter::above(SymbolicState *state, ConstEdgeArray b, ConstEdgeArray a) {
    if (edgeArrayEqual(a, b)) {
        return false;
    }
    // Widened to 64 bits before abs, because the smallest 32-bit value has no positive counterpart
    // in that type. The check below admits indices from 0 to the table size, 0 being the case
    // without a channel.
    const size_t x = size_t(std::abs(int64_t(syncValue(state, b[0]))));
    const size_t y = size_t(std::abs(int64_t(syncValue(state, a[0]))));
    const ChannelPriorities &priorities = state->getSystem()->getChannelPriorities();
    const size_t side = state->getSystem()->getChannelTable().size() + 1;
    if (x >= side || y >= side) {
        throw Bug("PriorityFilter: channel outside the channel table");
    }
    if (priorities.above(x, y)) {
        return true;
    }
    if (priorities.above(y, x)) {
        return false;
    }
    return processPriority(state, b) > processPriority(state, a);
}

// Builds the condition under which b cannot be taken. A joint transition needs all its guards, so
// the negations are joined by "or": guards x >= 2 and y < 5 give x < 2 or y >= 5. For a broadcast
// the first edge alone counts, as receivers that cannot take part do not stop the sender.
base::Pointer<Expression> PriorityFilter::notEnabled(SymbolicState *state, ConstEdgeArray b) {
    // Without a clock part an edge is enabled everywhere: its negation is false.
    auto negation = [](const Edge *edge) {
        const base::Pointer<Expression> &guard = edge->getConstraintGuard();
        return guard ? guard->negate() : base::Pointer<Expression>(new Constant(0));
    };
    const bool broadcast = isBroadcast(state, syncValue(state, b[0]));
    base::Pointer<Expression> result;
    for (ConstEdgeArray e = b; *e != nullptr; ++e) {
        result = result ? base::Pointer<Expression>(new OrExpr(result, negation(*e))) : negation(*e);
        if (broadcast) {
            break;
        }
    }
    if (broadcast && state->isCommitted(-1) && !b[0]->getSource()->isCommitted()) {
        // In a committed state a broadcast from outside the committed locations needs a receiver that
        // leaves one: where none of theirs can receive, it cannot be taken and blocks nothing.
        base::Pointer<Expression> noneReceives;
        // All such receivers must fail together, hence "and" here: receivers with guards x >= 3
        // and y >= 1 add x < 3 and y < 1 as another way for b to be impossible.
        for (ConstEdgeArray e = b + 1; *e != nullptr; ++e) {
            if ((*e)->getSource()->isCommitted()) {
                noneReceives = noneReceives ? AndExpr::conjoin(noneReceives, negation(*e)) : negation(*e);
            }
        }
        if (noneReceives) {
            result = new OrExpr(result, noneReceives);
        }
    }
    return result;
}

bool PriorityFilter::tryPut(Successor *successor) {
    if (successor->edges[0] != nullptr) {
        // The array is interned because pending keeps the pointer after this call has returned.
        pending.push_back(successor->state->getSystem()->internEdgeArray(successor->edges));
        return true;
    }
    try {
        flush(successor->state);
    } catch (...) {
        // Without this, edges left from a failed expansion would be mixed into the next one.
        pending.clear();
        throw;
    }
    pending.clear();
    // Null tells the next stage that the expansion is finished. It is sent after a flush that
    // emitted nothing, too, but not when flush throws.
    sink->tryPut(nullptr);
    return true;
}

// The item lives on the stack for the length of the call, so the sink cannot keep a pointer to it.
// The state in it is passed along.
void PriorityFilter::emit(SymbolicState *state, ConstEdgeArray edges,
                          const base::Pointer<Expression> &condition) {
    Successor item(state, edges, condition);
    sink->tryPut(&item);
}

void PriorityFilter::flush(SymbolicState *source) {
    // Dimension 1 means clock 0 alone. A transition is then enabled in the whole state or not at
    // all, and no conditions are needed.
    const bool clocks = source->getZone().getDimension() > 1;
    if (partialOrder) {
        flushPartial(source, clocks);
    } else {
        flushTotal(source, clocks);
    }
}

void PriorityFilter::flushPartial(SymbolicState *source, bool clocks) {
    OwnedState owned(source);
    if (!clocks) {
        std::vector<ConstEdgeArray> maximal;
        for (ConstEdgeArray a : pending) {
            bool blocked = false;
            for (ConstEdgeArray b : pending) {
                if (above(source, b, a)) {
                    blocked = true;
                    break;
                }
            }
            if (!blocked) {
                maximal.push_back(a);
            }
        }
        if (maximal.empty()) {
            return;
        }
        // The source itself goes out with the last item, which saves one clone. It has to be last
        // because the earlier items are still cloned from it.
        for (size_t k = 0; k + 1 < maximal.size(); ++k) {
            emit(source->clone(), maximal[k], nullptr);
        }
        emit(owned.handOn(), maximal.back(), nullptr);
        return;
    }
    for (ConstEdgeArray a : pending) {
        // The condition is evaluated on this copy, so whatever evaluation does to a state does not
        // reach source, which the next transitions are cloned from.
        OwnedState copy(source->clone());
        base::Pointer<Expression> condition;
        for (ConstEdgeArray b : pending) {
            if (above(source, b, a)) {
                condition =
                    condition ? AndExpr::conjoin(condition, notEnabled(source, b)) : notEnabled(source, b);
            }
        }
        // No condition means nothing stands above this transition, so it passes unrestricted. A
        // result of 0 means the blockers leave it no room, and it is dropped.
        if (!condition || condition->evaluate(copy.get()) != 0) {
            emit(copy.handOn(), a, condition);
        }
    }
}

void PriorityFilter::flushTotal(SymbolicState *source, bool clocks) {
    const OwnedState owned(source);
    // Highest first; insertion keeps equal priorities in arrival order.
    std::vector<ConstEdgeArray> order(pending.begin(), pending.end());
    for (size_t i = 1; i < order.size(); ++i) {
        for (size_t j = i; j > 0 && above(source, order[j], order[j - 1]); --j) {
            std::swap(order[j], order[j - 1]);
        }
    }
    base::Pointer<Expression> blocked;
    size_t previous = 0;
    for (size_t start = 0; start < order.size();) {
        size_t end = start + 1;
        // Comparing with the first entry of the level is enough because the list is sorted and the
        // order is total. Priorities 5, 5, 3 give the levels [0, 2) and [2, 3).
        while (end < order.size() && !above(source, order[start], order[end])) {
            ++end;
        }
        if (start != 0) {
            // Without clocks the highest level blocks all lower ones outright, so one level is
            // emitted.
            if (!clocks) {
                break;
            }
            base::Pointer<Expression> levelNot;
            for (size_t k = previous; k < start; ++k) {
                levelNot = levelNot ? AndExpr::conjoin(levelNot, notEnabled(source, order[k]))
                                    : notEnabled(source, order[k]);
            }
            // levelNot covers just the level before this one, while blocked grows from level to
            // level: the third level requires that nothing in the first and nothing in the second
            // is enabled.
            blocked = blocked ? AndExpr::conjoin(blocked, levelNot) : levelNot;
            if (levelNot->evaluate(source) == 0) {
                break; // the higher levels are enabled everywhere left
            }
        }
        for (size_t k = start; k < end; ++k) {
            // Each item gets a clone here, the last included, because source is still needed for
            // the levels that follow.
            emit(source->clone(), order[k], blocked);
        }
        previous = start;
        start = end;
    }
}
