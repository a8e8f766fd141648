/*
 * Searches depth-first for a maximal run that stays inside a formula and reports it as a
 * WitnessPair of trace indexes. A successor is cut to the formula, delayed within it and
 * extrapolated; Branch then offers it to the passed list, the two detectors and the expansion, in
 * that order. The passed list feeds DFSStack, which owns the current path and looks for cycles on
 * it, while the expansion queues transitions on the waiting stack. LivenessChecker::tryPut takes
 * these back one at a time, first popping the path down to the transition's source. The formula
 * must arrive through setProperty before prepare, which links the stages.
 */
#include "checker/liveness.h"

#include "base/exceptions.h"
#include "base/hash.h"
#include "base/interrupt.h"
#include "model/ownedstate.h"
#include "pipeline/propertykeys.h"
#include "search/copyfilters.h"
#include "search/deadlock.h"
#include "search/livenesstransitionfilter.h"
#include "smc/jobprogressfilter.h"
#include "storage/passedlist.h"

#include <algorithm>
#include <functional>

// The hash of the location pointers seeds the hash of the integer variables. Zones take no part,
// so states differing only in their clocks share a hash; unequal discrete parts may collide, which
// is why a match still needs equalDiscrete.
uint32_t discreteHash(const SymbolicState *state) {
    const uint32_t seed = static_cast<uint32_t>(
        base_hash64(state->getLocations(), state->getProcessCount() * sizeof(Location *), 0));
    const IntArray &values = state->getIntArray();
    return static_cast<uint32_t>(base_hash64(values.values, uint64_t{values.count} * sizeof(int32_t), seed));
}

// Scratch is filled only when the system has stopwatches, so callers may read it only after a true
// result. Its size is twice the words needed for one bit per clock, and at least one word: 40
// clocks give (40 + 31) / 32 = 2, hence 4 words.
bool stoppedClocks(SymbolicState *state, std::vector<uint32_t> &scratch) {
    System *system = state->getSystem();
    if (!system->getHasStopwatches()) {
        return false;
    }
    scratch.assign(std::max<size_t>(2 * ((system->getClockCount() + 31) / 32), 1), 0);
    return system->getStoppedClocks(state, scratch.data());
}

namespace {

void futureIn(SymbolicState *state, dbm::fed_t &zone, std::vector<uint32_t> &scratch) {
    if (!delayAllowed(state)) {
        return;
    }
    if (stoppedClocks(state, scratch)) {
        zone.upStop(scratch.data());
    } else {
        zone.up();
    }
}

/// The valuations that waiting (wait: future or past) from a valuation of from reaches without meeting
/// bad on the way, end points included. Per convex part b of bad: either the run never meets b, or it
/// starts outside b at a point that waiting from b reaches; b being convex, it then lies wholly behind
/// the run. A run that avoids every part singly avoids them all: the shortest of those runs does.
template <class Wait> dbm::fed_t avoiding(const dbm::fed_t &from, const dbm::fed_t &bad, const Wait &wait) {
    dbm::fed_t reach = from;
    wait(reach);
    dbm::fed_t result = reach;
    for (const dbm::fdbm_t *node = bad.head(); node != dbm::fdbm_t::listEnd && !result.isEmpty();
         node = node->next) {
        const dbm::fed_t part(node->zone);
        dbm::fed_t behind = part;
        wait(behind);
        // Example with one clock, waiting forward, from = [0,5] and part = [2,3]: reach is x >= 0
        // and behind is x >= 2, so clear starts as [0,2). Beyond is [2,5] without [2,3], that is
        // (3,5], which waits on to x > 3. The result is [0,2) together with x > 3.
        dbm::fed_t clear = reach;
        clear -= behind;
        dbm::fed_t beyond = from;
        beyond &= behind;
        beyond -= part;
        wait(beyond);
        clear |= beyond;
        result &= clear;
    }
    return result;
}

/// Returns a state to the pool when the scope ends.
struct Released {
    SymbolicState *state;
    ~Released() { state->release(); }
};

} // namespace

// The state only tells whether time may pass and which clocks stand still; the zone that changes
// is the one passed in. Without delay the zone stays as it is, since no earlier valuation could
// have waited into it.
void pastIn(SymbolicState *state, dbm::fed_t &zone, std::vector<uint32_t> &scratch) {
    if (!delayAllowed(state)) {
        return;
    }
    if (stoppedClocks(state, scratch)) {
        zone.downStop(scratch.data());
    } else {
        zone.down();
    }
}

// ---- WaitInside -----------------------------------------------------------------------------------------

void WaitInside::setFormula(Expression *value) {
    formula = value;
    // The negation is kept only for a formula that is not convex, so a null negation is what
    // future and past take as the sign for the simple convex case.
    negation = value != nullptr && !value->isConvex() ? value->negate() : nullptr;
}

// Evaluation narrows the zone of the state it is given, so it runs on a discrete copy and the
// caller's state keeps its own zone. A result of 0 becomes an empty federation of the same
// dimension.
dbm::fed_t WaitInside::where(Expression *expression, SymbolicState *state, const dbm::fed_t &zone) {
    Released probe{state->cloneDiscrete()};
    probe.state->setZone(zone);
    if (expression->evaluate(probe.state) == 0) {
        return dbm::fed_t(zone.getDimension());
    }
    return probe.state->getZone();
}

void WaitInside::future(SymbolicState *state) {
    if (!delayAllowed(state)) {
        return;
    }
    if (!negation) {
        // A convex formula holds between any two of its valuations.
        state->delay();
        formula->evaluate(state);
        return;
    }
    // The zone before the delay must be kept: avoiding needs the starting points, not just what
    // they reach. For x <= 2 or x >= 5 started at x = 0, the bad part is (2,5) and the result is
    // [0,2]; x >= 5 satisfies the formula but is reached only through the bad part.
    const dbm::fed_t from = state->getZone();
    state->delay();
    const dbm::fed_t bad = where(negation.get(), state, state->getZone());
    if (!bad.isEmpty()) {
        state->setZone(avoiding(from, bad, [&](dbm::fed_t &zone) { futureIn(state, zone, scratch); }));
    }
}

// Replaces zone by the valuations that can wait into it without leaving the formula, the mirror
// image of future. The given zone should already lie inside the formula, as the convex case checks
// only where the wait begins.
void WaitInside::past(SymbolicState *state, dbm::fed_t &zone) {
    if (!negation) {
        pastIn(state, zone, scratch);
        zone = where(formula.get(), state, zone);
        return;
    }
    dbm::fed_t reach = zone;
    pastIn(state, reach, scratch);
    const dbm::fed_t bad = where(negation.get(), state, reach);
    zone = bad.isEmpty() ? reach : avoiding(zone, bad, [&](dbm::fed_t &z) { pastIn(state, z, scratch); });
}

// ---- Expansion hand-over --------------------------------------------------------------------------------

bool ExpansionHandOver::tryPut(Successor *successor) {
    *source = successor->state;
    return sink->tryPut(successor->state->clone());
}

bool ExpansionRestore::tryPut(Successor *successor) {
    if (successor->edges[0] == nullptr) {
        successor->state->release();
    }
    // The waiting entry must carry the very state object on the path, because
    // LivenessChecker::tryPut finds a transition's source by comparing pointers.
    successor->state = source;
    return sink->tryPut(successor);
}

// ---- DFSStack -------------------------------------------------------------------------------------------

DFSStack::~DFSStack() {
    // This comes before the loop because removeAll moves the path's nodes to the spare list, where
    // they are then deleted.
    removeAll();
    forgetClosing();
    for (Node *node : spare) {
        delete node;
    }
}

void DFSStack::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
    } else if (key == pipeline::key::EXPRESSION) {
        inside.setFormula(pipeline::key::EXPRESSION.read(value));
    }
}

// Takes over the successor's state and either reports a cycle that it closes or pushes it as the
// new top of the path. The result is true in both cases.
bool DFSStack::tryPut(Successor *successor) {
    SymbolicState *state = successor->state;
    OwnedState owned(state);
    const uint32_t hash = discreteHash(state);
    Node *closed = nullptr;
    for (Node *node = table.getBucket(hash); node != nullptr; node = node->next) {
        // The tests run from cheap to costly: hash, discrete part, overlap of the zones, and only
        // then the walk round the cycle.
        if (node->hash == hash && node->state->equalDiscrete(*state) &&
            node->state->getZone().intersects(state->getZone()) && cycle(successor, node)) {
            closed = node;
            break;
        }
    }
    if (closed != nullptr) {
        forgetClosing();
        // The closing state never joins the path, yet Branch may still hand the same successor to
        // later sinks, so it is held here until forgetClosing instead of being released on return.
        closing = owned.handOn();
        WitnessPair witness(closed->state->getTraceIndex(), state->getTraceIndex());
        sink->tryPut(&witness);
        return true;
    }
    Node *node;
    if (spare.empty()) {
        node = new Node();
    } else {
        node = spare.back();
        spare.pop_back();
        node->next = nullptr;
    }
    node->hash = hash;
    node->state = owned.handOn();
    node->edges = successor->edges;
    node->condition = successor->condition;
    // Below links the path from the top down to the first state, whereas next links the nodes of
    // one hash bucket; the two orders are independent.
    node->below = top;
    table.insert(node);
    top = node;
    return true;
}

// Decides whether the path from candidate up to the top, closed by successor, can be repeated
// without end. Candidate must lie on the path, or the walk down from the top would run off its
// end.
bool DFSStack::cycle(Successor *successor, Node *candidate) {
    if (candidate->state->getZone() <= successor->state->getZone()) {
        return true;
    }
    struct Clear {
        std::vector<Entry> &path;
        ~Clear() { path.clear(); } // no zone outlives the test
    } clear{path};
    path.clear();
    dbm::fed_t start = successor->state->getZone();
    start &= candidate->state->getZone();
    if (start.isEmpty()) {
        return false;
    }
    // Each entry holds a state and the edges that lead into it. With path C, A, B, candidate C and
    // successor S, the entries become S, B, A; the edges of A lead back to C, for which S stands
    // in.
    path.push_back({successor->state, successor->edges, successor->condition.get(), start});
    for (Node *node = top; node != candidate; node = node->below) {
        dbm::fed_t zone = path.back().zone;
        stepBack(path.back(), node->state, zone);
        zone &= node->state->getZone();
        path.push_back({node->state, node->edges, node->condition.get(), zone});
    }
    // Backwards round the cycle until one zone is stable. The first entry stands for the candidate:
    // both have the same discrete part.
    const size_t n = path.size();
    size_t target = n - 1;
    size_t source = 0;
    // Each entry's zone lies within the predecessor of its target's zone, except perhaps for the
    // pair tested next. If that pair passes too, the zones support each other all round and the
    // cycle repeats. Otherwise the source zone shrinks, which puts the next pair in doubt. With n
    // = 3 the pairs (target, source) run (2,0), (0,1), (1,2), (2,0) and so on.
    for (;;) {
        Entry &to = path[target];
        Entry &from = path[source];
        dbm::fed_t zone = to.zone;
        stepBack(to, from.state, zone);
        if (from.zone <= zone) {
            return true;
        }
        from.zone &= zone;
        // An empty zone means that no valuation gets round often enough. An interrupt also gives
        // false, which then proves nothing about the cycle; the main loop stops on the same
        // request.
        if (from.zone.isEmpty() || interruptRequested()) {
            return false;
        }
        target = source;
        source = (source + 1) % n;
    }
}

// Undoes one step in reverse order: first the wait in the entry's state, then the edges that led
// into it. On return zone holds valuations of source instead of entry.state.
void DFSStack::stepBack(const Entry &entry, SymbolicState *source, dbm::fed_t &zone) {
    inside.past(entry.state, zone);
    system->computePredecessor(source, entry.edges, &zone, entry.condition);
}

// Takes the top off both the table and the path. The node is kept for reuse with its state and
// condition cleared, so that a spare node holds on to neither.
void DFSStack::unlinkTop(bool store) {
    Node *node = top;
    top = node->below;
    table.remove(node);
    OwnedState state(node->state);
    node->state = nullptr;
    node->condition = nullptr;
    spare.push_back(node);
    if (store) {
        passed->add(state.get());
    }
}

// For a state whose transitions have all been dealt with: it is recorded as passed, so that later
// searches need not explore it again.
void DFSStack::pop() {
    unlinkTop(true);
}

// Abandons the path without recording it. These states are not fully explored, and storing them as
// passed would make a later search skip the rest of their runs.
void DFSStack::removeAll() {
    while (top != nullptr) {
        unlinkTop(false);
    }
}

void DFSStack::forgetClosing() {
    if (closing != nullptr) {
        closing->release();
        closing = nullptr;
    }
}

// ---- Detectors ------------------------------------------------------------------------------------------

DeadlockDetector::DeadlockDetector(const FilterConfiguration *configuration) : candidate(1) {
    helper = new DeadlockHelper(configuration);
    members.add(helper);
    // The helper delivers its results to a sink, so the adapter turns each federation into a call
    // of subtract, which takes it out of candidate.
    auto *adapter = new pipeline::FunctionToSinkAdapter<std::function<bool(dbm::fed_t *)>, dbm::fed_t>(
        [this](dbm::fed_t *fed) { return subtract(fed); });
    members.add(adapter);
    helper->setSink(adapter);
}

void DeadlockDetector::setProperty(const int *key, const void *value) {
    CompoundFilter::setProperty(key, value);
}

bool DeadlockDetector::subtract(dbm::fed_t *fed) {
    candidate -= *fed;
    return !candidate.isEmpty();
}

// Starts from the successor's whole zone and takes away what the helper reports for the delayed
// copy, then what can still wait out of the zone. Anything left is stuck, so the run ends there,
// and the pair names the same state twice. The state is only borrowed.
bool DeadlockDetector::tryPut(Successor *successor) {
    SymbolicState *state = successor->state;
    bool witness = false;
    {
        const OwnedState delayed(delayedCopy(state));
        // The guard empties candidate on the way out, even by an exception, so no zones are kept
        // between calls.
        struct ClearCandidate {
            dbm::fed_t &candidate;
            ~ClearCandidate() { candidate = dbm::fed_t(1); }
        } clear{candidate};
        candidate = state->getZone();
        helper->tryPut(delayed.get());
        if (!candidate.isEmpty()) {
            // Valuations that can wait out of the successor's zone are not stuck in it.
            dbm::fed_t away = delayed->getZone();
            away -= state->getZone();
            pastIn(delayed.get(), away, scratch);
            candidate -= away;
            witness = !candidate.isEmpty();
        }
    }
    if (witness) {
        WitnessPair pair(state->getTraceIndex(), state->getTraceIndex());
        sink->tryPut(&pair);
    }
    return true;
}

// A zone without an upper limit, here already confined to the formula, lets the run wait in this
// state forever, so this state alone is the witness.
bool UnboundednessDetector::tryPut(Successor *successor) {
    SymbolicState *state = successor->state;
    // A clock the state stops keeps its value as time passes: only the running ones must be unbounded.
    if (delayAllowed(state) &&
        state->getZone().isUnbounded(stoppedClocks(state, scratch) ? scratch.data() : nullptr)) {
        WitnessPair pair(state->getTraceIndex(), state->getTraceIndex());
        sink->tryPut(&pair);
    }
    return true;
}

// ---- Delay filter ---------------------------------------------------------------------------------------

void DelayInsideFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::EXPRESSION) {
        inside.setFormula(pipeline::key::EXPRESSION.read(value));
    }
}

bool DelayInsideFilter::tryPut(Successor *successor) {
    SymbolicState *state = successor->state;
    OwnedState owned(state);
    // Restricting comes first because future takes the current zone as its starting points, which
    // must satisfy the formula.
    if (!inside.restrict(state)) {
        return false;
    }
    inside.future(state);
    // Waiting may have carried the zone past an invariant, so the invariants are applied after the
    // delay. On either refusal the owner still holds the state and lets go of it.
    if (!state->getSystem()->checkInvariants(state)) {
        return false;
    }
    owned.handOn();
    return sink->tryPut(successor);
}

// ---- LivenessChecker ------------------------------------------------------------------------------------

/// Offers each successor to its sinks in order; stops at the first refusal or once a witness was found.
class LivenessChecker::Branch : public pipeline::Sink<Successor> {
public:
    explicit Branch(const bool *stop) : stop(stop) {}
    void clear() { sinks.clear(); }
    void add(pipeline::Sink<Successor> *sink) { sinks.push_back(sink); }
    bool tryPut(Successor *successor) override {
        for (pipeline::Sink<Successor> *sink : sinks) {
            if (!sink->tryPut(successor)) {
                return false;
            }
            // The flag can turn true during the call just made, since the checker sets it when it
            // receives the STOP key.
            if (*stop) {
                break;
            }
        }
        return true;
    }

private:
    const bool *stop;
    std::vector<pipeline::Sink<Successor> *> sinks;
};

LivenessChecker *LivenessChecker::newInstance(const FilterConfiguration *configuration) {
    return new LivenessChecker(configuration);
}

LivenessChecker::LivenessChecker(const FilterConfiguration *configuration) : swap(nullptr) {
    pipeline::Connectable *store = configuration->create("passed-list");
    passed = dynamic_cast<PassedList *>(store);
    if (passed == nullptr) {
        // The cast failed, so members will not own the created object and it has to be deleted
        // here.
        delete store;
    }
    members.add(passed);
    configuration->createObject(successor, "successor-filter-liveness");
    members.add(successor);
    configuration->createObject(traceStore, "tracestore-filter");
    members.add(traceStore);
    configuration->createObject(extrapolation, "extrapolation-filter");
    members.add(extrapolation);
    configuration->createObject(transition, "transition-filter-liveness");
    members.add(transition);
    // The trace store and the extrapolation are not demanded, because prepare leaves out a stage
    // that is null.
    if (passed == nullptr || successor == nullptr || transition == nullptr) {
        throw Bug("The liveness search needs a passed list, a successor and a transition filter");
    }
    if (dynamic_cast<SpecialLivenessTransitionFilter *>(transition) != nullptr) {
        // It works on a copy itself and hands back the very source state.
        expansion = dynamic_cast<pipeline::Filter<Successor, SymbolicState> *>(
            SuccessorToSymbolicStateFilter::newInstance(configuration));
    } else {
        // The restore stage is made first because the hand-over writes through a pointer to its
        // source field. In the other case swap stays null, which prepare reads as a sign to link
        // the transition filter straight to the waiting stack.
        swap = new ExpansionRestore();
        expansion = new ExpansionHandOver(&swap->source);
        members.add(swap);
    }
    members.add(expansion);
    waiting = new WaitingStack();
    members.add(waiting);
    dfs = new DFSStack(passed);
    members.add(dfs);
    deadlock = new DeadlockDetector(configuration);
    members.add(deadlock);
    unbounded = new UnboundednessDetector();
    members.add(unbounded);
    delay = new DelayInsideFilter();
    members.add(delay);
    progress = new JobProgressFilter<Successor>();
    members.add(progress);
    branch = new Branch(&stop);
    members.add(branch);
}

void LivenessChecker::setProperty(const int *key, const void *value) {
    CompoundFilter::setProperty(key, value);
    // STOP takes effect during a running search, whereas the trace store and silent settings are
    // read in prepare and must be set before it.
    if (key == pipeline::key::STOP) {
        stop = true;
    } else if (key == pipeline::key::TRACESTORE) {
        traceStoreGiven = value != nullptr;
    } else if (key == pipeline::key::SILENT) {
        silent = *pipeline::key::SILENT.read(value);
    }
}

void LivenessChecker::prepare() {
    if (!delay->hasFormula()) {
        throw Bug("The liveness search was prepared without a formula");
    }
    head = silent ? static_cast<pipeline::Sink<Successor> *>(successor) : progress;
    progress->setSink(successor);
    pipeline::Filter<Successor, Successor> *stages[] = {traceStoreGiven ? traceStore : nullptr, delay,
                                                        extrapolation};
    pipeline::Generator<Successor> *last = successor;
    for (pipeline::Filter<Successor, Successor> *stage : stages) {
        if (stage != nullptr) {
            last->setSink(stage);
            last = stage;
        }
    }
    last->setSink(branch);
    // Clearing first keeps the sinks from being listed twice when prepare runs again.
    branch->clear();
    // The passed list must come first: its refusal spares a state the other sinks, and through it
    // the DFS stack puts the state on the path before the expansion queues transitions that refer
    // to it.
    branch->add(passed);
    branch->add(deadlock);
    branch->add(unbounded);
    branch->add(expansion);
    passed->setSink(dfs);
    dfs->setSink(sink);
    unbounded->setSink(sink);
    deadlock->setSink(sink);
    expansion->setSink(transition);
    if (swap != nullptr) {
        transition->setSink(swap);
        swap->setSink(waiting);
    } else {
        transition->setSink(waiting);
    }
    CompoundFilter::prepare();
}

void LivenessChecker::unprepare() {
    dfs->removeAll();
    dfs->forgetClosing();
    waiting->clear();
    // The passed list is emptied here and not in tryPut, so several initial states put between
    // prepare and unprepare share what was already explored.
    passed->clear();
}

bool LivenessChecker::stopping() const {
    return stop || interruptRequested();
}

// Runs one complete search from initial and returns true whether or not a witness turned up;
// witnesses go to the sink. If the delay stage refuses the initial state, nothing is waiting and
// the loop ends at once.
bool LivenessChecker::tryPut(Successor *initial) {
    if (!delay->hasFormula()) {
        throw Bug("The liveness search was started without a formula");
    }
    stop = false;
    delay->tryPut(initial);
    bool exhausted = false;
    Successor pending;
    while (!stopping()) {
        if (!waiting->tryGet(pending)) {
            exhausted = true;
            break;
        }
        // The waiting stack returns the newest transitions first, so states above the source have
        // none left. With path A, B, C and a pending transition of A, both C and B are popped and
        // recorded as passed.
        while (dfs->getTop() != nullptr && dfs->getTop()->state != pending.state) {
            dfs->pop();
        }
        if (dfs->getTop() == nullptr) {
            throw Bug("The liveness search lost the source of a waiting transition");
        }
        // The source must stay unchanged on the path for its other transitions, so the condition
        // narrows a clone, which then becomes the successor's state.
        OwnedState copy(pending.state->clone());
        // A transition blocked here by a higher priority must not be taken.
        if (pending.condition && pending.condition->evaluate(copy.get()) == 0) {
            continue;
        }
        Successor item(copy.handOn(), pending.edges, pending.condition);
        head->tryPut(&item);
    }
    // Only a search that ran out of transitions has explored the rest of the path in full and may
    // record it as passed; after a stop or an interrupt the path and the waiting transitions are
    // dropped.
    if (exhausted) {
        while (dfs->getTop() != nullptr) {
            dfs->pop();
        }
    } else {
        dfs->removeAll();
        waiting->clear();
    }
    dfs->forgetClosing();
    return true;
}
