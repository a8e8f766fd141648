/*
 * Stores symbolic states in frontiers, one per progress vector, and explores them from low
 * progress to high, forgetting the states of a frontier once the sweep has passed it. Each
 * frontier has its own search order and two colours in the shared table: transient entries are
 * dropped when the sweep moves on, while persistent ones, put behind the sweep, stay and are
 * explored by a later sweep. tryPut finds or makes the frontier and stores the zones there;
 * tryGet, read and release then hand out one entry at a time from the current frontier. The table,
 * the system and the search order must be set before prepare, which makes the first frontier.
 */
#include "storage/sweeplinepassedwaitinglist.h"

#include "base/exceptions.h"
#include "model/ownedstate.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"

#include <string>

namespace {

constexpr int32_t NO_COST_BOUND = 0x3fffffff;

/// Frees an entry the table dropped while a pointer to it was held outside, or takes back the mark.
void letGo(CSS *table, CSSSweepLinePassedWaitingList::key_t *payload) {
    // Colour 0 means the table has already dropped the entry, so the holder of the last pointer
    // frees it. With another colour the entry is still stored and only loses its mark.
    CSS::Entry *entry = CSS::Entry::of(payload);
    if (entry->getColor() == 0) {
        table->freeEntry(entry);
    } else {
        entry->color &= ~CSS::IN_ORDER;
    }
}

} // namespace

// The order is drained before the recolouring: an entry dropped while still marked would be left
// for a holder to free, and after the drain there is none.
void CSSSweepLinePassedWaitingList::Frontier::erase(CSS *table) {
    key_t *payload;
    while (order->remove(payload)) {
        letGo(table, payload);
    }
    table->recolor(colours, 0);
    delete order;
    order = nullptr;
}

CSSSweepLinePassedWaitingList::CSSSweepLinePassedWaitingList()
    : current(frontiers.end()), handedOut(nullptr), prototype(nullptr), prototypeWantsStates(false),
      costBound(NO_COST_BOUND), costFunction(nullptr) {}

// The entries must leave the table before the reference to it is given up. Without a table there
// are no frontiers, so eraseAll has nothing to do then.
CSSSweepLinePassedWaitingList::~CSSSweepLinePassedWaitingList() {
    eraseAll();
    delete prototype;
    measures.clear();
    table.release();
}

void CSSSweepLinePassedWaitingList::eraseAll() {
    // The entry handed out is no longer in an order, so draining the frontiers would not reach it.
    if (handedOut != nullptr) {
        letGo(table.get(), handedOut);
        handedOut = nullptr;
    }
    for (Frontier &frontier : frontiers) {
        frontier.erase(table.get());
    }
    frontiers.clear();
    current = frontiers.end();
}

// Inserts an empty frontier in front of before, with two new colours and its own clone of the
// prototype order. The clone belongs to the frontier until erase deletes it. Iterators to other
// frontiers, current among them, stay valid because the frontiers are in a list.
std::list<CSSSweepLinePassedWaitingList::Frontier>::iterator
CSSSweepLinePassedWaitingList::makeFrontier(std::list<Frontier>::iterator before, const progress_t &value) {
    if (prototype == nullptr) {
        throw Bug("CSSSweepLinePassedWaitingList: no search order");
    }
    Frontier frontier;
    frontier.value = value;
    frontier.persistent = table->newColor();
    frontier.transient = table->newColor();
    frontier.colours = {frontier.persistent, frontier.transient};
    frontier.orderWantsStates = prototypeWantsStates;
    frontier.order = prototype->clone();
    return frontiers.insert(before, std::move(frontier));
}

// Leaves exactly one frontier, with every component undefined, and makes it current. Its vector
// has the length of the present measures, so after a change of the system this must run before the
// next put, or the comparisons throw. The cost bound is reset too, so a bound set before prepare
// does not last.
void CSSSweepLinePassedWaitingList::clear() {
    if (!table) {
        throw Bug("CSSSweepLinePassedWaitingList::clear without a state table");
    }
    if (prototype == nullptr) {
        throw Bug("CSSSweepLinePassedWaitingList::clear without a search order");
    }
    eraseAll();
    current = makeFrontier(frontiers.end(), makeUndefinedProgress(measures.size()));
    costBound = NO_COST_BOUND;
}

void CSSSweepLinePassedWaitingList::setProperty(const int *key, const void *value) {
    // The prototype gets the property as well, so that frontiers cloned later have the same
    // settings as those that exist now.
    if (prototype != nullptr) {
        prototype->setProperty(key, value);
    }
    for (Frontier &frontier : frontiers) {
        frontier.order->setProperty(key, value);
    }
    if (key == pipeline::key::SYSTEM) {
        measures.clear();
        if (value != nullptr) {
            const System *system = pipeline::key::SYSTEM.read(value);
            for (const System::ProgressMeasure &measure : system->getProgressMeasures()) {
                measures.push_back(makeProgressExpression(measure.guard, measure.measure));
            }
        }
    } else if (key == pipeline::key::COLOR_STATE_SET) {
        // Frontiers name colours of the old table: they leave it before it is replaced.
        if (table) {
            eraseAll();
        }
        table = pipeline::key::COLOR_STATE_SET.read(value);
    } else if (key == pipeline::key::STATE_ORDER) {
        // The new prototype has seen none of the earlier properties: a priority function must be
        // set after the order is chosen. Existing frontiers keep their orders until clear makes a
        // new one from this prototype.
        delete prototype;
        prototype = nullptr;
        prototypeWantsStates = false;
        switch (value == nullptr ? -1 : *pipeline::key::STATE_ORDER.read(value)) {
        case 0:
            prototype = new QueueOrder<key_t *>();
            break;
        case 1:
            prototype = new StackOrder<key_t *>();
            break;
        case 2:
            prototype = new PriorityOrder<key_t *>();
            prototypeWantsStates = true;
            break;
        default:
            break;
        }
    } else if (key == pipeline::key::STATISTICS) {
        setCollector(pipeline::key::STATISTICS.read(value));
        if (collector) {
            collector->add(StatisticsEntry(1, this, "Passed/Waiting set", "Size", "states", false, true, 1));
            collector->add(StatisticsEntry(2, this, "Passed/Waiting set", "Load", "states", false, true, 1));
        }
    } else if (key == pipeline::key::MINCOST) {
        costBound = *pipeline::key::MINCOST.read(value);
    } else if (key == pipeline::key::PRUNING) {
        costFunction = pipeline::key::PRUNING.read(value);
    }
}

void CSSSweepLinePassedWaitingList::prepare() {
    clear();
    for (Frontier &frontier : frontiers) {
        frontier.order->prepare();
    }
}

void CSSSweepLinePassedWaitingList::unprepare() {
    clear();
    for (Frontier &frontier : frontiers) {
        frontier.order->unprepare();
    }
}

// There is no current frontier before the first clear, after the table is replaced, or once tryGet
// has answered false.
void CSSSweepLinePassedWaitingList::checkCurrent(const char *operation) const {
    if (current == frontiers.end()) {
        throw Bug(std::string("CSSSweepLinePassedWaitingList::") + operation + " without a current frontier");
    }
}

// A cost equal to the bound is pruned too: with bound 10, a state of cost 10 is dropped and one of
// cost 9 is kept. At NO_COST_BOUND the cost function is not even called.
bool CSSSweepLinePassedWaitingList::costPrunes(SymbolicState *state) {
    return costFunction != nullptr && costBound < NO_COST_BOUND && costFunction(state) >= costBound;
}

// Returns the frontier of the state's progress vector, making it if needed, and sets behind when
// that frontier lies before the current one and so will not be reached in this sweep. Needs a
// valid current frontier. The vector is left in scratch.
std::list<CSSSweepLinePassedWaitingList::Frontier>::iterator
CSSSweepLinePassedWaitingList::findFrontier(SymbolicState *state, bool &behind) {
    {
        // The state is ours to store; a measure that fails on it (3 / i at i == 0) ends the search,
        // and the state goes back to its pool instead of being lost.
        OwnedState owned(state);
        evaluateProgress(measures, state, scratch);
        owned.handOn();
    }
    // Ahead of the sweep only from the current frontier on, behind it only before it.
    std::list<Frontier>::iterator from = frontiers.begin();
    std::list<Frontier>::iterator end = current;
    // With current at (3), a state at (2) is behind and one at (3) or (5) is not.
    behind = !progressDominates(scratch, current->value);
    if (!behind) {
        from = current;
        end = frontiers.end();
    }
    std::list<Frontier>::iterator it = from;
    // Stops at the first frontier that is at least as far, which is also the place for a new one:
    // among (1) and (4), a vector (3) passes (1) and goes in before (4).
    while (it != end && !progressDominates(it->value, scratch)) {
        ++it;
    }
    if (it != end && !progressDiffers(it->value, scratch)) {
        return it;
    }
    // Vectors that are not ordered leave the list unsorted, so the search above may pass the
    // frontier of an equal vector. A second frontier of it would not see the states of the first, and
    // a cycle through them would be stored and explored again on every sweep, without end.
    behind = true;
    for (std::list<Frontier>::iterator same = frontiers.begin(); same != frontiers.end(); ++same) {
        // Position decides here, not the comparison. With frontiers (2 2), (1 3) and current at (2
        // 2), a state at (1 3) does not dominate current, yet its frontier is still to come in
        // this sweep, so it is not behind.
        if (same == current) {
            behind = false;
        }
        if (!progressDiffers(same->value, scratch)) {
            return same;
        }
    }
    // The loop above has overwritten behind. The end of the searched range tells the two cases
    // apart, since current is not the end of the list here.
    behind = end == current;
    std::list<Frontier>::iterator made = makeFrontier(it, scratch);
    // The store's own prepare reached only the frontier that existed then, so one made during the
    // search is prepared here.
    made->order->prepare();
    return made;
}

// Compares the state with the entries of its frontier only, then stores what is left of it. On
// false nothing was stored and the state has been released; on true the successor goes on to the
// sink.
bool CSSSweepLinePassedWaitingList::tryPut(Successor *successor) {
    checkCurrent("tryPut");
    SymbolicState *state = successor->state;
    if (costPrunes(state)) {
        state->release();
        return false;
    }
    bool regress;
    Frontier &frontier = *findFrontier(state, regress);
    const CSS::Key key = CSS::keyOf(state);
    dbm::fed_t &fed = state->getZone();
    const int32_t measure = state->getMeasure();
    CSS::Cursor cursor = table->find(key, frontier.colours);
    while (cursor.current != nullptr) {
        CSS::Entry *entry = cursor.current;
        // Step on first: the entry may be removed below.
        table->next(cursor);
        switch (table->relateAndEliminate(&fed, measure, entry)) {
        case 1:
            // What replaces a persistent state must survive the sweep as well.
            regress = regress || entry->getColor() == frontier.persistent;
            // If the replaced entry still waits, its pointer stays in the order, and
            // getNextWaiting frees it when it comes up.
            table->setColor(entry, 0);
            break;
        case 2:
            state->release();
            return false;
        default:
            break;
        }
    }
    // The comparisons can take parts out of the zone, so several entries together may use it up
    // though no single one answered 2.
    if (fed.isEmpty()) {
        state->release();
        return false;
    }
    fed.setMutable();
    const uint32_t colour = regress ? frontier.persistent : frontier.transient;
    // Each zone becomes an entry of its own: a state with three zones gives three waiting
    // elements, handed out separately, but one successor for the sink.
    for (const dbm::fdbm_t *node = fed.head(); node != dbm::fdbm_t::listEnd; node = node->next) {
        CSS::Entry *entry = table->allocateEntry(sizeof(key_t));
        table->insert(key, node->zone, colour, entry);
        key_t *payload = static_cast<key_t *>(entry->payload());
        payload->traceIndex = static_cast<uint32_t>(state->getTraceIndex());
        payload->keep = static_cast<uint32_t>(state->getKeep());
        if (frontier.orderWantsStates) {
            // A priority must belong to the one zone stored, not to the whole federation, so the
            // order is shown a copy with just that zone. The copy need not outlive the call, as
            // the priority is computed at add.
            const OwnedState single(state->cloneDiscrete());
            single->getZone() = node->zone;
            frontier.order->add(single.get(), payload);
        } else {
            frontier.order->add(state, payload);
        }
    }
    if (sink != nullptr) {
        sink->tryPut(successor);
    }
    return true;
}

// Sets handedOut to the next live entry from the current frontier on and moves current along as
// orders run empty. On false current is at the end of the list.
bool CSSSweepLinePassedWaitingList::getNextWaiting() {
    while (current != frontiers.end()) {
        key_t *payload;
        if (current->order->remove(payload)) {
            // Colour 0 marks an entry replaced while it waited. What replaced it has its own
            // element, so this one is freed and skipped.
            if (CSS::Entry::of(payload)->getColor() != 0) {
                handedOut = payload;
                return true;
            }
            table->freeEntry(CSS::Entry::of(payload));
            continue;
        }
        // Nothing waits here any more, so the transient states can be forgotten. A state that
        // comes back to this vector later is behind the sweep and is stored as persistent.
        table->recolor({current->transient}, 0);
        // The first frontier stays even when empty, so that a new sweep has a place to start.
        // Others stay only for the persistent entries that later puts are compared with.
        if (current == frontiers.begin() || table->getCount(current->persistent) != 0) {
            ++current;
        } else {
            current->erase(table.get());
            current = frontiers.erase(current);
        }
    }
    return false;
}

bool CSSSweepLinePassedWaitingList::tryGet(SymbolicStateReference *&out) {
    if (handedOut != nullptr) {
        // Not released: it stays as a passed state rather than holding its block forever.
        letGo(table.get(), handedOut);
        handedOut = nullptr;
    }
    if (!getNextWaiting()) {
        // A new sweep from the start explores what regress steps left behind.
        current = frontiers.begin();
        // One more pass is enough: it starts at the first frontier and runs to the end, so failing
        // here means that no order holds a live entry.
        if (!getNextWaiting()) {
            return false;
        }
    }
    out = this;
    return true;
}

// May be called more than once before release. The keep value and trace index come from the
// payload, the rest from the table.
void CSSSweepLinePassedWaitingList::read(SymbolicState *state) {
    if (handedOut == nullptr) {
        throw Bug("CSSSweepLinePassedWaitingList::read without a state handed out");
    }
    table->read(handedOut, state);
    state->setKeep(static_cast<int32_t>(handedOut->keep));
    state->setTraceIndex(static_cast<int32_t>(handedOut->traceIndex));
}

void CSSSweepLinePassedWaitingList::release(bool discard) {
    if (handedOut == nullptr) {
        throw Bug("CSSSweepLinePassedWaitingList::release without a state handed out");
    }
    CSS::Entry *entry = CSS::Entry::of(handedOut);
    // Discard is honoured for transient entries only. A persistent one must stay, since it is what
    // stops a cycle that leads back behind the sweep from being explored again.
    if (discard && current != frontiers.end() && entry->getColor() == current->transient) {
        table->setColor(entry, 0);
    }
    // Frees the entry if it was discarded just now or replaced while handed out; otherwise it
    // stays as a passed state.
    letGo(table.get(), handedOut);
    handedOut = nullptr;
}

// Counts order elements, including those whose entry was replaced while waiting, so it can be
// larger than the number of states still to be handed out.
size_t CSSSweepLinePassedWaitingList::size() const {
    size_t n = 0;
    for (const Frontier &frontier : frontiers) {
        n += frontier.order->getSize();
    }
    return n;
}

// The ids are those registered with the collector in setProperty. Size counts passed and waiting
// entries that still have a colour; load counts order elements.
uint32_t CSSSweepLinePassedWaitingList::getStatistic(int32_t id) {
    switch (id) {
    case 1: {
        size_t n = 0;
        for (const Frontier &frontier : frontiers) {
            n += table->getCount(frontier.transient) + table->getCount(frontier.persistent);
        }
        return static_cast<uint32_t>(n);
    }
    case 2:
        return static_cast<uint32_t>(size());
    default:
        throw Bug("Unknown statistics ID");
    }
}

// ---- Convex hulls ----------------------------------------------------------------------------------

bool CHSweepLinePassedWaitingList::tryPut(Successor *successor) {
    checkCurrent("tryPut");
    SymbolicState *state = successor->state;
    if (costPrunes(state)) {
        state->release();
        return false;
    }
    dbm::fed_t &fed = state->getZone();
    fed.convexHull();
    // Tested before findFrontier, so that an empty state does not leave a new frontier behind.
    if (fed.isEmpty()) {
        state->release();
        return false;
    }
    bool regress;
    Frontier &frontier = *findFrontier(state, regress);
    const CSS::Key key = CSS::keyOf(state);
    const int32_t measure = state->getMeasure();
    CSS::Cursor cursor = table->find(key, frontier.colours);
    while (cursor.current != nullptr) {
        CSS::Entry *entry = cursor.current;
        table->next(cursor);
        switch (table->relateAndEliminate(&fed, measure, entry)) {
        case 2:
            state->release();
            return false;
        case 0:
            // The entry's zone is read before the entry is dropped below, as it may not be there
            // afterwards.
            table->hull(&fed, entry->payload());
            [[fallthrough]];
        default:
            // A replacement of a persistent entry is persistent as well, or the sweep would forget
            // the states it took over.
            regress = regress || entry->getColor() == frontier.persistent;
            table->setColor(entry, 0);
            break;
        }
    }
    CSS::Entry *entry = table->allocateEntry(sizeof(key_t));
    // The first zone is the whole federation here, because the hull left just one. For the same
    // reason the order can be given the state itself, without a copy per zone.
    table->insert(key, fed.head()->zone, regress ? frontier.persistent : frontier.transient, entry);
    key_t *payload = static_cast<key_t *>(entry->payload());
    payload->traceIndex = static_cast<uint32_t>(state->getTraceIndex());
    payload->keep = static_cast<uint32_t>(state->getKeep());
    frontier.order->add(state, payload);
    if (sink != nullptr) {
        // The sink gets the widened state, since fed refers to the state's own zone.
        sink->tryPut(successor);
    }
    return true;
}
