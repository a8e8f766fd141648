/*
 * Computes successors of broadcast and rendezvous transitions whose participants depend on which
 * guards hold in which part of the zone. tryPut passes plain transitions straight to
 * computeSuccessor and gives the others to defer, which splits the source zone into one helper per
 * combination of edges. The lists combinations, states, channels and items share one index per
 * deferred item and wait for the closing call. flush then compares the items with each other, cuts
 * or drops parts, and emits what remains. Two smaller filters at the end refuse items by condition
 * or by edge array.
 */
#include "search/broadcastfilter.h"

#include "base/exceptions.h"
#include "model/channel.h"
#include "model/clockexpr.h"
#include "model/location.h"
#include "model/ownedstate.h"
#include "model/process.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"

#include <algorithm>

namespace {

int32_t syncValue(SymbolicState *state, const Edge *edge) {
    return edge->getSync() ? edge->getSync()->evaluate(state) : 0;
}

base::Pointer<Expression> conjoin(const base::Pointer<Expression> &a, const base::Pointer<Expression> &b) {
    return a ? AndExpr::conjoin(a, b) : b;
}

base::Pointer<Expression> negatedGuard(const Edge *edge) {
    const base::Pointer<Expression> &guard = edge->getConstraintGuard();
    // An edge without a constraint guard is never refused by one, so its negation is the constant
    // 0, a condition that fails wherever it is evaluated.
    return guard ? guard->negate() : base::Pointer<Expression>(new Constant(0));
}

// Joins the pieces a subtraction leaves, without changing the set they cover. setMutable comes
// first because the merge works in place on data that copies of the fed_t may share.
void mergeReduce(dbm::fed_t &zone) {
    zone.setMutable();
    zone.ifed()->mergeReduce(zone.getDimension());
}

bool sameEdges(const BroadcastHelper &a, const BroadcastHelper &b) {
    return a.count == b.count && std::equal(a.edges.get(), a.edges.get() + a.count, b.edges.get());
}

} // namespace

bool SuccessorFilterBroadcast::optional(SymbolicState *state, const Edge *edge, int32_t channel) const {
    // A broadcast needs no receiver; a rendezvous needs the processes that declare its channel and
    // takes the others where their guards hold.
    return multiWay ? !edge->getProcess()->hasCSPChannel(uint32_t(channel)) : syncValue(state, edge) < 1;
}

pipeline::Connectable *SuccessorFilterBroadcast::newInstance(const FilterConfiguration *) {
    return new SuccessorFilterBroadcast();
}

SuccessorFilterBroadcast::~SuccessorFilterBroadcast() = default;

void SuccessorFilterBroadcast::setProperty(const int *key, const void *value) {
    SuccessorFilter::setProperty(key, value);
    if (key == pipeline::key::SYSTEM && value != nullptr) {
        const System *system = pipeline::key::SYSTEM.read(value);
        // One slot for an edge of each process and one for the closing null: 4 processes give 5
        // slots. The sum is never 0, so defer can read 0 as no system set.
        helperCapacity = system->getProcesses().size() + 1;
        multiWay = system->getSyncStyle() == 2;
    }
}

bool SuccessorFilterBroadcast::tryPut(Successor *successor) {
    if (successor == nullptr || successor->edges[0] == nullptr) {
        try {
            flush();
        } catch (...) {
            // A throw while the items are still being compared leaves the lists filled; without
            // this the next expansion would emit them along with its own.
            clear();
            throw;
        }
        return false;
    }
    SymbolicState *state = successor->state;
    // From here until handOn, every early return and every exception gives the state back through
    // this guard.
    OwnedState owned(state);
    const int32_t value = syncValue(state, successor->edges[0]);
    // In a rendezvous every edge is the sender's peer: the first applies no guard of its own here.
    const bool rendezvous = multiWay && successor->edges[1] != nullptr;
    if (rendezvous || state->getSystem()->getChannelTable().isBroadcast(value)) {
        if ((!rendezvous && !successor->edges[0]->applyGuard(state)) ||
            (successor->condition && successor->condition->evaluate(state) == 0)) {
            return false;
        }
    } else {
        for (ConstEdgeArray e = successor->edges; *e != nullptr; ++e) {
            if (!(*e)->applyGuard(state)) {
                return false;
            }
        }
    }
    if (!rendezvous &&
        (!state->getSystem()->getChannelTable().isBroadcast(value) || successor->edges[1] == nullptr)) {
        owned.handOn();
        return computeSuccessor(successor);
    }
    try {
        defer(successor, value);
    } catch (...) {
        // The item's zone may sit in a helper by now; the state itself is ours to return, which the
        // guard does.
        if (states.size() < combinations.size()) {
            combinations.pop_back();
            channels.pop_back();
            items.pop_back();
        }
        throw;
    }
    owned.handOn();
    return true;
}

// Starts with one helper for the whole zone; each optional edge then splits a helper into a part
// with it and a part without. Take a sender s, receivers a (x <= 5) and b (x >= 3), and a zone 0
// <= x <= 10. Edge a gives {s} on x > 5 and {s, a} on x <= 5. Then b holds in all of the first,
// which becomes {s, b}, and cuts the second into {s, a} on x < 3 and {s, a, b} on 3 <= x <= 5.
void SuccessorFilterBroadcast::defer(Successor *successor, int32_t channel) {
    if (helperCapacity == 0) {
        throw Bug("SuccessorFilterBroadcast: a broadcast before \"verifier:SYSTEM\"");
    }
    SymbolicState *state = successor->state;
    channels.push_back(channel);
    items.push_back(state->getSystem()->internEdgeArray(successor->edges));
    combinations.emplace_back();

    Queue current;
    base::Pointer<BroadcastHelper> first = new BroadcastHelper(helperCapacity);
    first->zone = state->getZone();
    // The zone lives in the helper from here on; the state is only a scratch place on which guards
    // are tried.
    state->setZone(dbm::fed_t(state->getZone().getDimension()));
    first->condition = successor->condition;
    ConstEdgeArray rest = successor->edges;
    if (!multiWay) {
        first->edges[0] = *rest++;
        first->count = 1;
    }
    current.push_back(first);

    for (ConstEdgeArray e = rest; *e != nullptr; ++e) {
        const Edge *r = *e;
        Queue next;
        if (optional(state, r, channel)) {
            for (const base::Pointer<BroadcastHelper> &h : current) {
                state->setZone(h->zone);
                next.push_back(h);
                if (!r->applyGuard(state)) {
                    continue; // r cannot receive anywhere in h
                }
                const dbm::fed_t inside = state->getZone();
                h->zone -= inside;
                // Nothing left outside the guard means r takes part everywhere in h, so h takes it
                // on and no part without r remains.
                if (h->zone.isEmpty()) {
                    h->edges[h->count++] = r;
                    h->zone = inside;
                    continue;
                }
                mergeReduce(h->zone);
                base::Pointer<BroadcastHelper> with = new BroadcastHelper(helperCapacity);
                std::copy(h->edges.get(), h->edges.get() + h->count, with->edges.get());
                with->edges[h->count] = r;
                with->count = h->count + 1;
                // Copied before r's negated guard is added to h below; the other way round, the
                // part with r would demand that r's guard fails.
                with->condition = h->condition;
                with->zone = inside;
                next.push_back(with);
                h->condition = conjoin(h->condition, negatedGuard(r));
            }
        } else {
            // An edge that must take part narrows every combination or ends it.
            for (const base::Pointer<BroadcastHelper> &h : current) {
                state->setZone(h->zone);
                if (r->applyGuard(state)) {
                    h->zone = state->getZone();
                    h->edges[h->count++] = r;
                    next.push_back(h);
                }
            }
        }
        current.swap(next);
    }
    if (state->isCommitted(-1)) {
        // The enumeration let the broadcast through for a receiver in a committed location whose guard
        // may not hold everywhere: where it does not take part, no participant leaves a committed
        // location, and the broadcast may not happen there.
        std::erase_if(current, [](const base::Pointer<BroadcastHelper> &h) {
            return std::none_of(h->edges.get(), h->edges.get() + h->count,
                                [](const Edge *edge) { return edge->getSource()->isCommitted(); });
        });
    }
    state->setZone(dbm::fed_t(state->getZone().getDimension()));
    combinations.back().swap(current);
    // Added last: until then combinations is one longer than states, which is how tryPut
    // recognises an entry that defer left unfinished.
    states.push_back(state);
}

// Matters for receivers found only in other items, for instance two edges of one process. With a
// (x <= 3) and b (x >= 7) in process P and a zone 0 <= x <= 10, the items {s, a} and {s, b} each
// leave a part {s}: x > 3 in the first, x < 7 in the second. Cutting the other edge's guard brings
// both to 3 < x < 7, where neither edge can be taken.
void SuccessorFilterBroadcast::excludeOtherReceivers() {
    for (size_t i = 0; i < combinations.size(); ++i) {
        SymbolicState *scratch = states[i];
        const Edge *sender = items[i][0];
        // A broadcast's sender is in every item; a rendezvous may start with an optional edge.
        const size_t first = multiWay ? 0 : 1;
        const ConstEdgeArray ownEnd = items[i] + edgeArrayLength(items[i]);
        Queue kept;
        for (const base::Pointer<BroadcastHelper> &h : combinations[i]) {
            for (size_t j = 0; j < combinations.size() && !h->zone.isEmpty(); ++j) {
                // The items of one rendezvous are all its choices of edges, whoever comes first.
                if (j == i || channels[j] != channels[i] || (!multiWay && items[j][0] != sender)) {
                    continue;
                }
                for (ConstEdgeArray e = items[j] + first; *e != nullptr && !h->zone.isEmpty(); ++e) {
                    const Edge *r = *e;
                    // The item's own edges were split in defer already, and a process that takes
                    // part in h cannot take a second edge.
                    const bool own = std::find(items[i] + first, ownEnd, r) != ownEnd;
                    const bool present =
                        std::any_of(h->edges.get(), h->edges.get() + h->count, [r](const Edge *taken) {
                            return taken->getProcess() == r->getProcess();
                        });
                    if (own || present || !optional(scratch, r, channels[i])) {
                        continue;
                    }
                    scratch->setZone(h->zone);
                    if (!r->applyGuard(scratch)) {
                        continue;
                    }
                    h->zone -= scratch->getZone();
                    if (!h->zone.isEmpty()) {
                        mergeReduce(h->zone);
                    }
                    h->condition = conjoin(h->condition, negatedGuard(r));
                }
            }
            if (!h->zone.isEmpty()) {
                kept.push_back(h);
            }
        }
        scratch->setZone(dbm::fed_t(scratch->getZone().getDimension()));
        combinations[i].swap(kept);
    }
}

void SuccessorFilterBroadcast::removeDuplicates() {
    for (size_t i = 0; i < combinations.size(); ++i) {
        Queue kept;
        for (const base::Pointer<BroadcastHelper> &p : combinations[i]) {
            bool covered = false;
            for (size_t j = 0; j < combinations.size() && !covered; ++j) {
                if (j == i || channels[j] != channels[i]) {
                    continue;
                }
                for (const base::Pointer<BroadcastHelper> &q : combinations[j]) {
                    if (sameEdges(*p, *q) && p->zone <= q->zone) {
                        covered = true;
                        break;
                    }
                }
            }
            if (!covered) {
                kept.push_back(p);
            }
        }
        // Stored before the next item is compared, so of two equal helpers the first goes and the
        // second, finding no partner, stays.
        combinations[i].swap(kept);
    }
}

void SuccessorFilterBroadcast::flush() {
    if (combinations.empty()) {
        return;
    }
    excludeOtherReceivers();
    if (combinations.size() >= 2) {
        removeDuplicates();
    }
    // The members are emptied before anything is emitted, so a throw from computeSuccessor leaves
    // no old items for the next expansion.
    std::vector<Queue> pending;
    std::vector<SymbolicState *> owners;
    pending.swap(combinations);
    owners.swap(states);
    channels.clear();
    items.clear();
    for (size_t k = 0; k < pending.size(); ++k) {
        if (pending[k].empty()) {
            owners[k]->release();
            continue;
        }
        for (size_t n = 0; n < pending[k].size(); ++n) {
            const BroadcastHelper &h = *pending[k][n];
            // The last combination takes the original state and the others take clones, so 3
            // combinations need 2 clones. The original comes last because it is given away with
            // its item.
            SymbolicState *state = n + 1 < pending[k].size() ? owners[k]->cloneDiscrete() : owners[k];
            state->setZone(h.zone);
            h.edges[h.count] = nullptr;
            Successor item(state, state->getSystem()->internEdgeArray(h.edges.get()), h.condition);
            computeSuccessor(&item);
        }
    }
}

void SuccessorFilterBroadcast::clear() {
    combinations.clear();
    states.clear();
    channels.clear();
    items.clear();
}

pipeline::Connectable *BlockingSuccessorFilter::newInstance(const FilterConfiguration *) {
    return new BlockingSuccessorFilter();
}

bool BlockingSuccessorFilter::tryPut(Successor *successor) {
    if (successor == nullptr) {
        return true;
    }
    if (successor->condition && successor->condition->evaluate(successor->state) == 0) {
        return false; // the caller keeps the state
    }
    return SuccessorFilter::tryPut(successor);
}

bool FilterSuccessorByTransition::tryPut(Successor *successor) {
    if (successor == nullptr) {
        // A null item is dropped, so the sink gets no end signal through this filter.
        return false;
    }
    if (edgeArrayEqual(successor->edges, transition)) {
        return sink->tryPut(successor);
    }
    successor->state->release();
    return false;
}
