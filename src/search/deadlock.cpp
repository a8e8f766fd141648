/*
 * Finds the valuations of a symbolic state from which some transition can be taken, and builds the
 * deadlock predicate and its negation on them. The helper first collects all transitions of the
 * state, then sends them one by one through the copy and successor stages and maps each target
 * zone back to the source. Every resulting federation reaches a member of the expression, which
 * subtracts it from the state's zone or unites it with the earlier ones. The callbacks talk to
 * their callers through fields such as source, stop and working, so an object evaluates one state
 * at a time.
 */
#include "search/deadlock.h"

#include "base/exceptions.h"
#include "model/ownedstate.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

namespace {

// F is deduced while T is named by the caller, so a bind_front result can be passed without
// spelling out its type.
template <class T, class F> pipeline::Sink<T> *newSink(F function) {
    return new pipeline::FunctionToSinkAdapter<F, T>(std::move(function));
}

// A missing guard and a trivial one both count as clock-free; one other guard puts the whole
// transition among the clocked ones.
bool clockFreeGuards(ConstEdgeArray edges) {
    for (ConstEdgeArray e = edges; *e != nullptr; ++e) {
        const base::Pointer<Expression> &guard = (*e)->getConstraintGuard();
        if (guard && !guard->isTrivial()) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- DeadlockHelper ---------------------------------------------------------------------------------

DeadlockHelper::DeadlockHelper(const FilterConfiguration *configuration)
    : configuration(configuration), transitions(nullptr), successors(nullptr), copies(nullptr),
      source(nullptr), stop(false), delayable(false), stopped(false) {
    configuration->createObject(transitions, "transition-filter");
    configuration->createObject(successors, "successor-filter");
    configuration->createObject(copies, "copy-filter");
    members.add(transitions);
    members.add(successors);
    members.add(copies);
    if (transitions == nullptr || successors == nullptr || copies == nullptr) {
        throw Bug("DeadlockHelper needs \"transition-filter\", \"successor-filter\" and \"copy-filter\"");
    }
    pipeline::Sink<Successor> *transitionSink =
        newSink<Successor>(std::bind_front(&DeadlockHelper::takeTransition, this));
    members.add(transitionSink);
    pipeline::Sink<Successor> *successorSink =
        newSink<Successor>(std::bind_front(&DeadlockHelper::takeSuccessor, this));
    members.add(successorSink);
    // Two separate chains: the transition filter ends in takeTransition, while copies and
    // successors end in takeSuccessor. This lets tryPut finish the enumeration and order the
    // transitions before it computes a successor.
    transitions->setSink(transitionSink);
    copies->setSink(successors);
    successors->setSink(successorSink);
}

void DeadlockHelper::setProperty(const int *key, const void *value) {
    CompoundFilter::setProperty(key, value);
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
    }
}

void DeadlockHelper::prepare() {
    CompoundFilter::prepare();
    if (!system) {
        throw Bug("DeadlockHelper prepared without \"verifier:SYSTEM\"");
    }
    // Two groups of words with one bit per clock: 40 clocks give 2 * 2 = 4 words. The minimum of 1
    // matters because tryPut takes an empty vector as a sign that prepare has not run.
    stoppedClocks.assign(std::max<size_t>(2 * ((system->getClockCount() + 31) / 32), 1), 0);
}

bool DeadlockHelper::takeTransition(Successor *item) {
    if (item->edges[0] == nullptr) {
        item->state->release(); // our copy of the source, handed over with the closing call
        return true;
    }
    const ConstEdgeArray edges = system->internEdgeArray(item->edges);
    (clockFreeGuards(edges) ? clockFree : clocked).push_back(edges);
    return true;
}

bool DeadlockHelper::takeSuccessor(Successor *item) {
    const OwnedState target(item->state);
    if (system->checkInvariants(target.get())) {
        dbm::fed_t &zone = target->getZone();
        // The target's own zone serves as scratch space: it is turned in place into the source
        // valuations that lead there, then extended back in time where delay is allowed. With
        // stopped clocks, downStop is given their words so that the step back respects them.
        system->computePredecessor(source, item->edges, &zone, item->condition.get());
        if (delayable) {
            if (stopped) {
                zone.downStop(stoppedClocks.data());
            } else {
                zone.down();
            }
        }
        // The refusal is only noted here and true is returned regardless; tryPut reads the flag
        // after the offer comes back.
        if (!sink->tryPut(&zone)) {
            stop = true;
        }
    }
    return true;
}

bool DeadlockHelper::tryPut(SymbolicState *state) {
    if (stoppedClocks.empty()) {
        throw Bug("DeadlockHelper::tryPut before prepare");
    }
    clockFree.clear();
    clocked.clear();
    // The transition filter owns what it is given: on an exception it releases it, and with the
    // closing call it hands it on. The caller still holds state, so the filter gets a copy.
    transitions->tryPut(state->clone());
    stop = false;
    // With no transitions the sink is never called, so deadlock keeps the whole zone and its
    // negation ends up empty.
    if (clockFree.empty() && clocked.empty()) {
        return true;
    }
    source = state;
    try {
        delayable = delayAllowed(state);
        stopped =
            delayable && system->getHasStopwatches() && system->getStoppedClocks(state, stoppedClocks.data());
        auto offer = [this, state](ConstEdgeArray edges) {
            Successor item(state, edges);
            copies->tryPut(&item);
            return !stop;
        };
        bool go = true;
        // The condition tests k and then lowers it, so size 3 visits 2, 1, 0 and size 0 visits
        // nothing. A transition without clock guards may cover the whole zone and end the search
        // early.
        for (size_t k = clockFree.size(); go && k-- > 0;) {
            go = offer(clockFree[k]);
        }
        for (size_t k = 0; go && k < clocked.size(); ++k) {
            go = offer(clocked[k]);
        }
        // The copy stage still holds the last transition offered, and this call flushes it, even
        // after a stop. The closing state is given away, hence a clone: the caller keeps its own
        // state.
        Successor closing(state->clone(), emptyEdgeArray);
        copies->tryPut(&closing);
    } catch (...) {
        source = nullptr;
        copies->prepare(); // forget the transition the copy stage may still hold
        throw;
    }
    source = nullptr;
    return !stop;
}

bool delayAllowed(SymbolicState *state) {
    return !state->isUrgent(-1) && !state->hasUrgentSync(-1, nullptr);
}

SymbolicState *delayedCopy(SymbolicState *state) {
    OwnedState delayed(state->clone());
    if (delayAllowed(delayed.get())) {
        delayed->delay();
        // Called for its effect on the zone, which the delay may have carried beyond the
        // invariants; the answer is not needed here.
        state->getSystem()->checkInvariants(delayed.get());
    }
    return delayed.handOn();
}

// ---- DeadlockPredicate ------------------------------------------------------------------------------

namespace {

struct PredicateSink {
    DeadlockPredicate *self;
    bool (DeadlockPredicate::*function)(dbm::fed_t *);
    bool operator()(dbm::fed_t *fed) const { return (self->*function)(fed); }
};

} // namespace

DeadlockPredicate::DeadlockPredicate(const FilterConfiguration *configuration, System *system,
                                     bool (DeadlockPredicate::*sink)(dbm::fed_t *))
    : Expression(false, false), configuration(*configuration), system(system), helper(nullptr), working(1) {
    // The helper keeps the pointer it is given, so it must get the member copy, not the parameter
    // of the same name, which may not live as long.
    helper = new DeadlockHelper(&this->configuration);
    members.add(helper);
    pipeline::Sink<dbm::fed_t> *adapter = newSink<dbm::fed_t>(PredicateSink{this, sink});
    members.add(adapter);
    helper->setSink(adapter);
    // The system must be set before prepare, since the helper raises Bug without one.
    members.set(pipeline::key::SYSTEM, system);
    members.prepare();
}

DeadlockPredicate::~DeadlockPredicate() {
    members.unprepare();
}

SymbolicState *DeadlockPredicate::symbolic(PublicState *state, const char *name) const {
    SymbolicState *s = state != nullptr ? state->getSymbolicState() : nullptr;
    if (s == nullptr) {
        throw Bug(std::string(name) + " evaluated on a state that is not symbolic");
    }
    return s;
}

void DeadlockPredicate::offerEnabling(SymbolicState *state) {
    // A transition that a delay enables counts too, and the helper finds it only in the zone it is
    // given: the zone after the delay.
    const OwnedState delayed(delayedCopy(state));
    helper->tryPut(delayed.get());
}

bool DeadlockPredicate::subtract(dbm::fed_t *fed) {
    working -= *fed;
    // An empty remainder cannot shrink further, so false ends the enumeration; unite has no such
    // point and always asks for more.
    return !working.isEmpty();
}

bool DeadlockPredicate::unite(dbm::fed_t *fed) {
    working |= *fed;
    return true;
}

// ---- DeadlockExpr -----------------------------------------------------------------------------------

DeadlockExpr::DeadlockExpr(const FilterConfiguration *configuration, System *system)
    : DeadlockPredicate(configuration, system, &DeadlockExpr::subtract) {}

void DeadlockExpr::accept(ExpressionVisitor &visitor) {
    visitor.visitDeadlockExpr(this);
}

base::Pointer<Expression> DeadlockExpr::negate() {
    return new NotDeadlockExpr(&configuration, system.get());
}

int32_t DeadlockExpr::evaluate(PublicState *state) {
    SymbolicState *s = symbolic(state, "DeadlockExpr");
    const dbm::fed_t placeholder(1);
    // Example with delay allowed, no invariants and one edge guarded by 3 <= x <= 5: from a zone 0
    // <= x <= 10 the helper offers 0 <= x <= 5, and 5 < x <= 10 remains, so the answer is 1. The
    // state's zone is replaced only after the enumeration has succeeded.
    working = s->getZone();
    try {
        offerEnabling(s);
    } catch (...) {
        working = placeholder;
        throw;
    }
    s->setZone(working);
    working = placeholder;
    return s->getZone().isEmpty() ? 0 : 1;
}

void DeadlockExpr::normalise() {
    throw Bug("DeadlockExpr::normalise() is not implemented");
}

// ---- NotDeadlockExpr --------------------------------------------------------------------------------

NotDeadlockExpr::NotDeadlockExpr(const FilterConfiguration *configuration, System *system)
    : DeadlockPredicate(configuration, system, &NotDeadlockExpr::unite) {
    working = dbm::fed_t(static_cast<uint32_t>(system->getClockCount()));
}

void NotDeadlockExpr::accept(ExpressionVisitor &visitor) {
    visitor.visitNotDeadlockExpr(this);
}

base::Pointer<Expression> NotDeadlockExpr::negate() {
    return new DeadlockExpr(&configuration, system.get());
}

int32_t NotDeadlockExpr::evaluate(PublicState *state) {
    SymbolicState *s = symbolic(state, "NotDeadlockExpr");
    const uint32_t dim = s->getZone().getDimension();
    // Uniting needs equal dimensions, so an accumulator that does not fit this state is replaced
    // by an empty one.
    if (working.getDimension() != dim) {
        working = dbm::fed_t(dim);
    }
    try {
        offerEnabling(s);
    } catch (...) {
        working = dbm::fed_t(dim);
        throw;
    }
    // The federations were computed from the delayed copy and can reach beyond the state's own
    // zone; the intersection cuts them back to it.
    working &= s->getZone();
    s->setZone(working);
    // Emptied again, as the next evaluation adds to whatever is left here.
    working = dbm::fed_t(dim);
    return s->getZone().isEmpty() ? 0 : 1;
}

void NotDeadlockExpr::normalise() {
    throw Bug("NotDeadlockExpr::normalise() is not implemented");
}
