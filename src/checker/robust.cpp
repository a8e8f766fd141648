#include "checker/robust.h"

#include "base/exceptions.h"
#include "base/interrupt.h"
#include "model/ownedstate.h"
#include "pipeline/propertykeys.h"
#include "search/extrapolationfilter.h"
#include "smc/jobprogressfilter.h"
#include "storage/passedlist.h"

#include <algorithm>

namespace {

const bool TRUE_VALUE = true;

} // namespace

// ---- RWaitingStack --------------------------------------------------------------------------------------

bool RWaitingStack::tryPut(Successor *successor) {
    if (successor->edges[0] != nullptr) {
        RSuccessor element;
        element.state = successor->state;
        element.edges = successor->state->getSystem()->internEdgeArray(successor->edges);
        element.budget = budget;
        batch.push_back(element);
        return true;
    }
    const int64_t siblings = static_cast<int64_t>(batch.size());
    for (RSuccessor &element : batch) {
        element.siblings = siblings;
        element.revisit = flag;
        stack.push_back(element);
    }
    batch.clear();
    budget = 1;
    flag = false;
    return true;
}

bool RWaitingStack::tryGet(RSuccessor &out) {
    if (stack.empty()) {
        return false;
    }
    out = stack.back();
    stack.pop_back();
    return true;
}

void RWaitingStack::clear(bool release) {
    if (release) {
        for (RSuccessor &element : stack) {
            element.state->release();
        }
    }
    stack.clear();
    batch.clear();
    budget = 1;
    flag = false;
}

// ---- Small stages ---------------------------------------------------------------------------------------

bool StepRecorder::tighten(const constraint_t *constraints, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        if (constraints[k].j == 0 && constraints[k].i != 0 && constraints[k].i < read.size()) {
            read[constraints[k].i] = true;
        }
    }
    return true;
}

void StepRecorder::reset(unsigned clock, int32_t) {
    if (clock < resetSet.size()) {
        resetSet[clock] = true;
    }
}

void StepRecorder::assignClock(unsigned i, unsigned) {
    reset(i, 0);
}

void StepClocks::record(System *system, SymbolicState *source, ConstEdgeArray edges) {
    const size_t clocks = system->getClockCount();
    std::vector<bool> readBits(clocks, false);
    std::vector<bool> resetBits(clocks, false);
    const IntArray &values = source->getIntArray();
    const IntArray &meta = source->getMetaArray();
    std::vector<int32_t> variables(values.values, values.values + values.count);
    std::vector<int32_t> metaValues(meta.values, meta.values + meta.count);
    variables.push_back(0);
    metaValues.push_back(0);
    StepRecorder recorder(source, variables.data(), metaValues.data(), readBits, resetBits);
    system->checkInvariants(&recorder);
    for (ConstEdgeArray e = edges; *e != nullptr; ++e) {
        (*e)->applyGuard(&recorder);
    }
    system->applyUpdates(&recorder, edges);
    read.assign((clocks + 63) / 64, 0);
    reset.assign(read.size(), 0);
    for (size_t c = 0; c < clocks; ++c) {
        read[c / 64] |= uint64_t{readBits[c]} << (c % 64);
        reset[c / 64] |= uint64_t{resetBits[c]} << (c % 64);
    }
    delay = delayAllowed(source);
    known = true;
}

void StepClocks::add(const StepClocks &other) {
    for (size_t w = 0; w < read.size(); ++w) {
        read[w] |= other.read[w];
        reset[w] |= other.reset[w];
    }
    delay = delay || other.delay;
}

bool StepClocks::readWithoutReset() const {
    for (size_t w = 0; w < read.size(); ++w) {
        // The reference clock 0 is never read.
        if ((read[w] & ~reset[w] & (w == 0 ? ~uint64_t{1} : ~uint64_t{0})) != 0) {
            return true;
        }
    }
    return false;
}

bool StateDuplicator::tryPut(Successor *successor) {
    Successor copy(successor->state->clone(), successor->edges, successor->condition);
    return sink->tryPut(&copy);
}

// ---- RobustDFSStack -------------------------------------------------------------------------------------

RobustDFSStack::RobustDFSStack(const FilterConfiguration *configuration, PassedList *passed,
                               RWaitingStack *pending, RWaitingStack *enlarged)
    : passed(passed), pending(pending), enlarged(enlarged) {
    configuration->createObject(successor, "successor-filter");
    configuration->createObject(delay, "delay-filter");
    configuration->createObject(extrapolation, "extrapolation-filter");
    if (extrapolation == nullptr) {
        extrapolation = new DriftFilter();
    }
    dummy = new DummySink();
    members.add(successor);
    members.add(delay);
    members.add(extrapolation);
    members.add(dummy);
}

RobustDFSStack::~RobustDFSStack() {
    removeAll();
}

void RobustDFSStack::setProperty(const int *key, const void *value) {
    CompoundFilter::setProperty(key, value);
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
    }
}

void RobustDFSStack::prepare() {
    pipeline::Generator<Successor> *last = nullptr;
    pipeline::Filter<Successor, Successor> *stages[] = {successor, delay, extrapolation};
    for (pipeline::Filter<Successor, Successor> *stage : stages) {
        if (stage != nullptr) {
            if (last != nullptr) {
                last->setSink(stage);
            }
            last = stage;
        }
    }
    if (last == nullptr || successor == nullptr) {
        throw Bug("The robust cycle analysis needs a successor filter");
    }
    last->setSink(dummy);
    if (extrapolation != nullptr) {
        extrapolation->set(pipeline::key::VELNO_DRIFT, &TRUE_VALUE);
    }
    // The analyses extrapolate against this property's constants.
    zones.clear();
    CompoundFilter::prepare();
}

bool RobustDFSStack::tryPut(Successor *item) {
    if (item == nullptr || item != static_cast<const Successor *>(expected)) {
        throw Bug("The robust search received an element it did not put in");
    }
    RSuccessor *element = static_cast<RSuccessor *>(item);
    SymbolicState *state = element->state;
    headKnown = false;
    elementSteps.clear();
    OwnedState owned(state);
    forgetElapsedTime(state->getZone());
    const uint32_t hash = discreteHash(state);
    bool cycleFound = false;
    int64_t sameTransition = 0;
    StepClocks closing;
    for (Entry *entry = table.getBucket(hash); entry != nullptr; entry = entry->next) {
        if (entry->hash != hash || !state->equalDiscrete(*entry->state) ||
            !(state->getZone() <= entry->state->getZone())) {
            continue;
        }
        if (!closing.known) {
            closing.record(system.get(), top->state, element->edges);
        }
        bool widened = false;
        if (checkCycle(entry, element, closing, widened) && widened) {
            RSuccessor again;
            again.state = state;
            again.edges = emptyEdgeArray;
            enlarged->pushTop(again);
            owned.handOn();
            return true;
        }
        if (element->edges == entry->edges && ++sameTransition >= element->budget) {
            // The path state includes it: nothing new is reached from it.
            return true;
        }
        cycleFound = true;
    }
    if (!cycleFound && !element->revisit) {
        // A budget that grows along the path unrolls every cycle below again and again, each unrolled
        // copy analysed against all the others: the path and the work grow with the budget. A budget
        // of one is too little: a cycle through several loops of a state may then go unanalysed.
        element->budget = analysis == CycleAnalysis::Fast ? std::max(element->budget, element->siblings)
                                                          : element->budget + element->siblings - 1;
    }
    Entry *entry = new Entry();
    entry->hash = hash;
    entry->state = owned.handOn();
    entry->edges = element->edges;
    entry->condition = element->condition;
    entry->below = top;
    entry->depth = top != nullptr ? top->depth + 1 : 0;
    table.insert(entry);
    top = entry;
    if (path.size() <= entry->depth) {
        path.resize(entry->depth + 1);
        trail.resize(entry->depth + 1);
    }
    path[entry->depth] = {entry->edges, entry->condition.get(), entry->state, dbm::fed_t(), &entry->steps};
    // The steps into the state that held this depth before are no steps of this path.
    trail[entry->depth] = Trail();
    pending->setBudget(element->budget);
    pending->setFlag(cycleFound);
    return sink->tryPut(element);
}

void RobustDFSStack::forgetElapsedTime(dbm::fed_t &zone) const {
    // The fastest trace's "#tau" is never set and never read, but its lower bound rises on every turn
    // of a cycle: no state would include the next turn's and the forward passes of an analysis would
    // never settle. Verdicts do not depend on it, and traces are rebuilt from their edges.
    if (const int32_t tau = system->getTauClock(); tau > 0) {
        zone.freeClock(static_cast<uint32_t>(tau));
    }
}

bool RobustDFSStack::checkCycle(Entry *entry, RSuccessor *element, bool &widened) {
    StepClocks closing;
    closing.record(system.get(), top->state, element->edges);
    headKnown = false;
    elementSteps.clear();
    return checkCycle(entry, element, closing, widened);
}

bool RobustDFSStack::checkCycle(Entry *entry, RSuccessor *element, const StepClocks &closing, bool &widened) {
    widened = false;
    const StepClocks clocks = cycleClocks(entry, closing);
    if (!clocks.delay || clocks.readWithoutReset()) {
        // Time cannot pass on the cycle, or the cycle bounds a clock it never resets: no drift adds up.
        return true;
    }
    return analyseCycle(entry, element, clocks.reset, widened);
}

StepClocks RobustDFSStack::cycleClocks(Entry *entry, const StepClocks &closing) {
    // Steps of the cycle as (source, edges): the top state to the element, then each path state above
    // the entry from the one below it; the marks of the top entry tell which of those lie above the
    // entry, without walking the cycle.
    mark(top);
    StepClocks all = closing;
    const uint32_t above = static_cast<uint32_t>(entry->depth) + 1;
    for (size_t c = 1; c < top->readAt.size(); ++c) {
        all.read[c / 64] |= uint64_t{top->readAt[c] > above} << (c % 64);
        all.reset[c / 64] |= uint64_t{top->resetAt[c] > above} << (c % 64);
    }
    all.delay = all.delay || top->delayAt > above;
    return all;
}

void RobustDFSStack::mark(Entry *entry) {
    std::vector<Entry *> unmarked;
    for (Entry *step = entry; step != nullptr && step->readAt.empty(); step = step->below) {
        unmarked.push_back(step);
    }
    const size_t clocks = system->getClockCount();
    for (auto step = unmarked.rbegin(); step != unmarked.rend(); ++step) {
        Entry *marked = *step;
        const Entry *below = marked->below;
        if (below == nullptr) {
            marked->readAt.assign(clocks, 0);
            marked->resetAt.assign(clocks, 0);
            marked->delayAt = 0;
            continue;
        }
        if (!marked->step.known) {
            marked->step.record(system.get(), below->state, marked->edges);
        }
        const uint32_t here = static_cast<uint32_t>(marked->depth) + 1;
        marked->readAt = below->readAt;
        marked->resetAt = below->resetAt;
        for (size_t c = 1; c < clocks; ++c) {
            if (StepClocks::has(marked->step.read, c)) {
                marked->readAt[c] = here;
            }
            if (StepClocks::has(marked->step.reset, c)) {
                marked->resetAt[c] = here;
            }
        }
        marked->delayAt = marked->step.delay ? here : below->delayAt;
    }
}

bool RobustDFSStack::analyseCycle(Entry *entry, RSuccessor *element, const std::vector<uint64_t> &resets,
                                  bool &widened) {
    widened = false;
    const bool shortcuts = analysis == CycleAnalysis::Fast;
    zones.trim();
    if (!buildCycle(entry, element, resets)) {
        return false;
    }
    const size_t n = length;
    if (!backwardFixpoint()) {
        return false;
    }

    // Forwards, with drift, in time order from the first node. The passes only narrow the first node's
    // zone, so once it lies inside the element's zone or misses it, the outcome is known: already
    // before the first pass when it lies inside.
    const dbm::fed_t &own = element->state->getZone();
    if (shortcuts && head.zone <= own) {
        return true;
    }
    for (bool first = true;; first = false) {
        if (interruptRequested()) {
            return false;
        }
        bool stable = false;
        if (first && shortcuts) {
            if (!firstPass()) {
                return false;
            }
        } else {
            settleSkipped();
            for (size_t step = 0; step < n && !stable; ++step) {
                const size_t k = step == 0 ? 0 : n - step;
                if (!forwardStep(k, first, stable)) {
                    return false;
                }
            }
        }
        const bool last = !first && stable;
        if (shortcuts || last) {
            if (head.zone.isEmpty()) {
                // A later pass would fail on it; the backward fixpoint should make this impossible.
                return false;
            }
            if (head.zone <= own) {
                return true;
            }
            if (!head.zone.intersects(own)) {
                return false;
            }
        }
        if (last) {
            break;
        }
    }

    element->state->getZone() |= head.zone;
    widened = true;
    return true;
}

bool RobustDFSStack::buildCycle(Entry *entry, RSuccessor *element, const std::vector<uint64_t> &resets) {
    const bool shortcuts = analysis == CycleAnalysis::Fast;
    restoreChain();
    length = top->depth - entry->depth + 1;
    if (!shortcuts || !headKnown || headResets != resets) {
        headKnown = true;
        headResets = resets;
        dbm::fed_t zone = element->state->getZone();
        for (size_t c = 1; c < system->getClockCount(); ++c) {
            if (StepClocks::has(resets, c)) {
                zone.freeClock(static_cast<uint32_t>(c));
            }
        }
        head = {element->edges, element->condition.get(), element->state, hold(zone), &elementSteps};
        headChain = head.zone;
        headChained = false;
        if (!shortcuts) {
            chainLow = chainHigh = NO_CHAIN; // every analysis from scratch
        }
    }
    if (length == 1) {
        return true; // the new state's node alone
    }
    if (!headChained) {
        headChained = true;
        return chainFromHead(entry->depth + 1) && extendChain(entry->depth + 1);
    }
    return extendChain(entry->depth + 1);
}

bool RobustDFSStack::chainFromHead(size_t lowest) {
    const bool shortcuts = analysis == CycleAnalysis::Fast;
    // The chain of an earlier new state over the same path holds, below a state where both chains
    // have the same zone body, the zones this one would work out: the steps are those of the path.
    // They mostly meet a few steps below the top, so the walk goes on past lowest while the earlier
    // chain is there to meet.
    const size_t earlierLow = shortcuts && chainHigh != NO_CHAIN ? chainLow : NO_CHAIN;
    const size_t earlierHigh = chainHigh;
    const Node *above = &head;
    for (size_t depth = top->depth;; --depth) {
        dbm::fed_t before = predecessor(path[depth].state, *above);
        if (earlierLow != NO_CHAIN && depth >= earlierLow && depth <= earlierHigh &&
            chainZones[depth].ifed() == before.ifed()) {
            chainLow = earlierLow;
            chainHigh = top->depth;
            return true;
        }
        setChain(depth, before);
        chainHigh = top->depth;
        chainLow = depth;
        if (shortcuts && before.isEmpty()) {
            return depth < lowest; // the backward passes would empty this node too
        }
        if (depth <= lowest && (earlierLow == NO_CHAIN || depth <= earlierLow)) {
            return true;
        }
        above = &path[depth];
    }
}

bool RobustDFSStack::extendChain(size_t lowest) {
    const bool shortcuts = analysis == CycleAnalysis::Fast;
    // The chain stops at its first empty node.
    if (shortcuts && chainZones[chainLow].isEmpty()) {
        return chainLow < lowest;
    }
    while (chainLow > lowest) {
        const size_t depth = chainLow - 1;
        dbm::fed_t before = predecessor(path[depth].state, path[chainLow]);
        setChain(depth, before);
        chainLow = depth;
        if (shortcuts && before.isEmpty()) {
            return false;
        }
    }
    return true;
}

void RobustDFSStack::setChain(size_t depth, const dbm::fed_t &zone) {
    if (chainZones.size() <= depth) {
        chainZones.resize(depth + 1);
    }
    chainZones[depth] = zone;
    path[depth].zone = zone;
}

void RobustDFSStack::restoreChain() {
    // The nodes the last analysis narrowed go back to the chain's zones; the others still hold them.
    for (const size_t depth : changed) {
        if (depth == HEAD) {
            head.zone = headChain;
        } else if (chainLow != NO_CHAIN && depth >= chainLow && depth <= chainHigh) {
            path[depth].zone = chainZones[depth];
        }
    }
    changed.clear();
}

void RobustDFSStack::noteChanged(size_t k) {
    changed.push_back(k == 0 ? HEAD : depthOf(k));
}

bool RobustDFSStack::backwardFixpoint() {
    if (analysis == CycleAnalysis::Reference) {
        return referenceBackwardFixpoint();
    }
    // Every node but the first was built as what leads into its time successor's zone, and stays so
    // until that zone narrows: only the node after one that narrowed can narrow, so the passes run
    // from the first node until one stays as it is, around the cycle as often as it takes.
    const size_t n = length;
    for (size_t k = 0;;) {
        if (k == 0 && interruptRequested()) {
            return false;
        }
        Node &here = node(k);
        const dbm::fed_t before = predecessor(here.state, node(timeSuccessor(k)));
        const bool kept = included(here, here.zone, before);
        intersect(k, before);
        if (here.zone.isEmpty()) {
            return false;
        }
        if (kept) {
            return true;
        }
        k = (k + 1) % n;
    }
}

bool RobustDFSStack::referenceBackwardFixpoint() {
    const size_t n = length;
    // Backwards until a pass meets a stable node.
    for (bool stable = false; !stable;) {
        if (interruptRequested()) {
            return false;
        }
        for (size_t k = 0; k < n; ++k) {
            Node &here = node(k);
            const dbm::fed_t before = predecessor(here.state, node(timeSuccessor(k)));
            if (!stable && included(here, here.zone, before)) {
                stable = true;
            }
            intersect(k, before);
            if (here.zone.isEmpty()) {
                return false;
            }
        }
    }
    return true;
}

dbm::fed_t RobustDFSStack::predecessor(SymbolicState *source, const Node &target) {
    if (cached()) {
        if (const StepCache::Record *known =
                target.steps->find(StepCache::Operation::Backward, target.zone)) {
            return known->result;
        }
    }
    dbm::fed_t before = target.zone;
    pastIn(target.state, before, scratch);
    system->computePredecessor(source, target.edges, &before, target.condition);
    if (cached()) {
        return target.steps
            ->store({StepCache::Operation::Backward, target.zone, dbm::fed_t(), zones.hold(before), false})
            .result;
    }
    return before;
}

bool RobustDFSStack::firstPass() {
    skipped.clear();
    bool kept = false;
    for (size_t k = 0;;) {
        if (!forwardStep(k, true, kept)) {
            return false;
        }
        if (k == 1 || length == 1) {
            return true;
        }
        k = skipKnownSteps(k == 0 ? length - 1 : k - 1);
    }
}

size_t RobustDFSStack::skipKnownSteps(size_t k) {
    // Each trail record names its step by the bodies it went from and to, and the records keep those
    // bodies alive: an equal address is the same zone, so the step would give the recorded result.
    const dbm::fed_t *source = &node(k).zone;
    size_t i = k;
    for (; i > 1; --i) {
        const Trail &known = trail[depthOf(i - 1)];
        if (!known.valid || known.source.ifed() != source->ifed() ||
            known.target.ifed() != node(i - 1).zone.ifed()) {
            break;
        }
        source = &known.result;
    }
    if (i == k) {
        return k;
    }
    // The next step starts from node i; the nodes between keep the chain's zones until a later pass
    // needs the ones the first pass gave them.
    if (i + 1 < k) {
        skipped.push_back({i + 1, k - 1});
    }
    node(i).zone = *source;
    noteChanged(i);
    return i;
}

void RobustDFSStack::settleSkipped() {
    for (const auto &[low, high] : skipped) {
        for (size_t i = low; i <= high; ++i) {
            node(i).zone = trail[depthOf(i)].result;
            noteChanged(i);
        }
    }
    skipped.clear();
}

bool RobustDFSStack::forwardStep(size_t k, bool first, bool &kept) {
    const Node &source = node(k);
    Node &next = node(timeSuccessor(k));
    noteChanged(timeSuccessor(k));
    const bool shortcuts = cached();
    if (shortcuts) {
        if (const StepCache::Record *known =
                next.steps->find(StepCache::Operation::Forward, source.zone, &next.zone)) {
            kept = !first && known->inside;
            if (first && !known->flag) {
                remember(k, known->result);
            }
            if (!known->flag && !kept) {
                next.zone = known->result;
            }
            return !known->flag;
        }
    }
    SymbolicState *state = source.state->cloneDiscrete();
    state->setZone(source.zone);
    Successor item(state, next.edges);
    if (!successor->tryPut(&item)) {
        // The chain let the empty successor go.
        if (shortcuts) {
            next.steps->store({StepCache::Operation::Forward, source.zone, next.zone, dbm::fed_t(), true});
        }
        return false;
    }
    OwnedState owned(state);
    forgetElapsedTime(state->getZone());
    const dbm::fed_t &reached = state->getZone();
    const bool inside = next.zone <= reached;
    kept = !first && inside;
    if (!shortcuts) {
        next.zone &= reached;
        return true;
    }
    // Intersecting costs a closure per pair of zones; inclusion answers it often.
    dbm::fed_t narrowed = reached;
    if (!(reached <= next.zone)) {
        narrowed = next.zone;
        narrowed &= reached;
    }
    const StepCache::Record &record = next.steps->store(
        {StepCache::Operation::Forward, source.zone, next.zone, zones.hold(narrowed), false, inside});
    if (first) {
        remember(k, record.result);
    }
    if (!kept) {
        next.zone = record.result;
    }
    return true;
}

void RobustDFSStack::remember(size_t k, const dbm::fed_t &result) {
    const size_t target = timeSuccessor(k);
    if (target == 0) {
        return; // the new state is no path state
    }
    Trail &known = trail[depthOf(target)];
    known.source = node(k).zone;
    known.target = node(target).zone;
    known.result = result;
    known.valid = true;
}

void RobustDFSStack::intersect(size_t k, const dbm::fed_t &other) {
    noteChanged(k);
    Node &target = node(k);
    if (!cached()) {
        target.zone &= other;
        return;
    }
    if (const StepCache::Record *known =
            target.steps->find(StepCache::Operation::Intersection, target.zone, &other)) {
        target.zone = known->result;
        return;
    }
    dbm::fed_t result = target.zone;
    result &= other;
    target.zone =
        target.steps->store({StepCache::Operation::Intersection, target.zone, other, hold(result), false})
            .result;
}

bool RobustDFSStack::included(const Node &node, const dbm::fed_t &a, const dbm::fed_t &b) {
    if (!cached()) {
        return a <= b;
    }
    if (const StepCache::Record *known = node.steps->find(StepCache::Operation::Inclusion, a, &b)) {
        return known->flag;
    }
    return node.steps->store({StepCache::Operation::Inclusion, a, b, dbm::fed_t(), a <= b}).flag;
}

void RobustDFSStack::unlinkTop(bool store) {
    Entry *entry = top;
    top = entry->below;
    if (chainHigh != NO_CHAIN && chainHigh >= entry->depth) {
        // The chain's nodes from this depth up were worked out over the steps of this state.
        chainHigh = top != nullptr ? entry->depth - 1 : NO_CHAIN;
        if (chainHigh == NO_CHAIN || chainLow > chainHigh) {
            chainLow = chainHigh = NO_CHAIN;
        }
    }
    table.remove(entry);
    OwnedState state(entry->state);
    delete entry;
    if (store) {
        passed->add(state.get());
    }
}

void RobustDFSStack::pop() {
    unlinkTop(true);
}

void RobustDFSStack::removeAll() {
    while (top != nullptr) {
        unlinkTop(false);
    }
    trail.clear();
    path.clear();
    chainZones.clear();
    changed.clear();
    chainLow = chainHigh = NO_CHAIN;
    headKnown = false;
}

// ---- RobustReachabilityChecker --------------------------------------------------------------------------

RobustReachabilityChecker *RobustReachabilityChecker::newInstance(const FilterConfiguration *configuration) {
    return new RobustReachabilityChecker(configuration);
}

RobustReachabilityChecker::RobustReachabilityChecker(const FilterConfiguration *configuration) {
    pipeline::Connectable *store = configuration->create("passed-list");
    // A hull covers valuations that no explored state holds, and cycles are analysed only on explored
    // states: drift reached through a covered gap would be lost. The zones stay exact under -A.
    if (dynamic_cast<CHPassedList *>(store) != nullptr) {
        delete store;
        store = CSSPassedList::newInstance();
    }
    passed = dynamic_cast<PassedList *>(store);
    if (passed == nullptr) {
        delete store;
    }
    members.add(passed);
    configuration->createObject(successor, "successor-filter");
    members.add(successor);
    configuration->createObject(traceStore, "tracestore-filter");
    members.add(traceStore);
    configuration->createObject(transition, "transition-filter");
    members.add(transition);
    configuration->createObject(delay, "delay-filter");
    members.add(delay);
    configuration->createObject(query, "query-filter");
    members.add(query);
    configuration->createObject(extrapolation, "extrapolation-filter");
    if (extrapolation == nullptr) {
        // Extrapolation switched off: drift beyond the largest constants must still be added.
        extrapolation = new DriftFilter();
    }
    members.add(extrapolation);
    progress = new JobProgressFilter<Successor>();
    members.add(progress);
    restore = new ExpansionRestore();
    members.add(restore);
    handOver = new ExpansionHandOver(&restore->source);
    members.add(handOver);
    pending = new RWaitingStack();
    members.add(pending);
    enlarged = new RWaitingStack();
    members.add(enlarged);
    if (passed == nullptr || successor == nullptr || transition == nullptr || query == nullptr) {
        throw Bug("The robust search needs a passed list, successor, transition and query filters");
    }
    dfs = new RobustDFSStack(configuration, passed, pending, enlarged);
    members.add(dfs);
    branch = new pipeline::While<Successor>();
    members.add(branch);
    duplicator = new StateDuplicator();
    members.add(duplicator);
}

void RobustReachabilityChecker::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::STOP) {
        stop = true;
    } else if (key == pipeline::key::TRACESTORE) {
        traceStoreGiven = value != nullptr;
    } else if (key == pipeline::key::SILENT) {
        silent = *pipeline::key::SILENT.read(value);
    }
    CompoundFilter::setProperty(key, value);
}

void RobustReachabilityChecker::prepare() {
    pipeline::Filter<Successor, Successor> *stages[] = {successor, traceStoreGiven ? traceStore : nullptr,
                                                        delay, extrapolation};
    pipeline::Generator<Successor> *last = nullptr;
    for (pipeline::Filter<Successor, Successor> *stage : stages) {
        if (stage != nullptr) {
            if (last != nullptr) {
                last->setSink(stage);
            }
            last = stage;
        }
    }
    last->setSink(passed);
    progress->setSink(successor);
    head = silent ? static_cast<pipeline::Sink<Successor> *>(successor) : progress;
    passed->setSink(dfs);
    dfs->setSink(branch);
    // A While adds a sink with every setSink: connect it once.
    if (!branchWired) {
        branch->setSink(handOver);
        branch->setSink(duplicator);
        branchWired = true;
    }
    handOver->setSink(transition);
    transition->setSink(restore);
    restore->setSink(pending);
    duplicator->setSink(query);
    query->setSink(sink);
    if (extrapolation != nullptr) {
        extrapolation->set(pipeline::key::VELNO_DRIFT, &TRUE_VALUE);
    }
    CompoundFilter::prepare();
}

void RobustReachabilityChecker::unprepare() {
    dfs->removeAll();
    pending->clear(false);
    enlarged->clear(true);
    passed->clear();
}

bool RobustReachabilityChecker::stopping() const {
    return stop || interruptRequested();
}

bool RobustReachabilityChecker::tryPut(Successor *initial) {
    stop = false;
    RSuccessor current;
    current.state = initial->state;
    current.edges = initial->edges;
    dfs->expect(&current);
    pipeline::Sink<Successor> *entry = delay != nullptr           ? delay
                                       : extrapolation != nullptr ? extrapolation
                                                                  : passed;
    entry->tryPut(&current);
    for (;;) {
        if (!stopping() && pending->tryGet(current)) {
            while (dfs->getTop() != nullptr && dfs->getTop()->state != current.state) {
                dfs->pop();
            }
            if (dfs->getTop() == nullptr) {
                throw Bug("The robust search lost the source of a waiting transition");
            }
            current.state = current.state->clone();
            head->tryPut(&current);
            continue;
        }
        while (dfs->getTop() != nullptr) {
            dfs->pop();
        }
        if (stopping() || !enlarged->tryGet(current)) {
            break;
        }
        passed->tryPut(&current);
    }
    pending->clear(false);
    enlarged->clear(true);
    return true;
}
