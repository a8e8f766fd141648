/*
 * Keeps the states of a search in one table under two colours, waiting and passed, while a
 * separate order picks the next waiting one. tryPut turns each uncovered zone into a waiting
 * entry; tryGet takes an entry from the order, read copies it out, and release makes it passed or
 * deletes it. The order holds pointers into the entries, so an entry removed meanwhile keeps its
 * block at colour 0, marked IN_ORDER, until whoever takes it out frees it. A table and an order
 * must both be set first.
 */
#include "storage/passedwaitinglist.h"

#include "base/exceptions.h"
#include "model/ownedstate.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"

namespace {

// Stands for no bound: setProperty arms a pruning pass only for values below it.
constexpr int32_t NO_COST_BOUND = 0x3fffffff;
// Negative, so the countdown test in tryGet fails and the counter stays put.
constexpr int32_t NO_PASS_PENDING = -1;

} // namespace

CSSPassedWaitingList::CSSPassedWaitingList()
    : order(nullptr), orderWantsStates(false), current(nullptr), passedColour(0), waitingColour(0),
      system(nullptr), costFunction(nullptr), pruneCountdown(NO_PASS_PENDING), costBound(NO_COST_BOUND),
      countdownReload(1000) {}

CSSPassedWaitingList::~CSSPassedWaitingList() {
    clear();
    table.release();
}

void CSSPassedWaitingList::checkReady(const char *operation) const {
    if (!table) {
        throw Bug(std::string("CSSPassedWaitingList::") + operation + " without a state table");
    }
    if (order == nullptr) {
        throw Bug(std::string("CSSPassedWaitingList::") + operation + " without a search order");
    }
}

void CSSPassedWaitingList::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::COLOR_STATE_SET) {
        // Without both a table and an order tryPut throws, so there is nothing to clear. When both
        // are set, clear also resets the cost bound, so a MINCOST given before a change of table
        // or order is lost.
        if (table && order != nullptr) {
            clear();
        }
        table = pipeline::key::COLOR_STATE_SET.read(value);
        colours.clear();
        passedColour = waitingColour = 0;
        if (table) {
            passedColour = table->newColor();
            waitingColour = table->newColor();
            colours = {passedColour, waitingColour};
        }
    } else if (key == pipeline::key::STATE_ORDER) {
        if (table && order != nullptr) {
            clear();
        }
        order = nullptr;
        orderWantsStates = false;
        switch (value == nullptr ? -1 : *pipeline::key::STATE_ORDER.read(value)) {
        case 0:
            order = new QueueOrder<key_t *>();
            break;
        case 1:
            order = new StackOrder<key_t *>();
            break;
        case 2:
            order = new PriorityOrder<key_t *>();
            orderWantsStates = true;
            break;
        default:
            break;
        }
        // An order set earlier stays in the collection, unused, until the store goes.
        members.add(order);
    } else if (key == pipeline::key::MINCOST) {
        costBound = *pipeline::key::MINCOST.read(value);
        if (costBound <= 0x3ffffffe) {
            // A new bound may rule out entries already stored. They are not removed here but by a
            // later tryGet, and another bound arriving first restarts the wait.
            pruneCountdown = countdownReload;
        }
    } else if (key == pipeline::key::PRUNING) {
        costFunction = pipeline::key::PRUNING.read(value);
    } else if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
    } else if (key == pipeline::key::STATISTICS) {
        setCollector(pipeline::key::STATISTICS.read(value));
        if (collector) {
            collector->add(StatisticsEntry(1, this, "Passed/Waiting set", "Size", "states", false, true, 1));
            collector->add(StatisticsEntry(2, this, "Passed/Waiting set", "Load", "states", false, true, 1));
        }
    }
    // The base class receives every key, including those handled above.
    CompoundPassedWaitingList::setProperty(key, value);
}

void CSSPassedWaitingList::prepare() {
    checkReady("prepare");
    CompoundPassedWaitingList::prepare();
}

bool CSSPassedWaitingList::tryPut(Successor *successor) {
    checkReady("tryPut");
    SymbolicState *state = successor->state;
    // The bound itself is excluded: with a bound of 100, a state of cost 100 is dropped and one of
    // 99 goes on.
    if (pruningEnabled() && costFunction(state) >= costBound) {
        state->release();
        return false;
    }
    const CSS::Key key = CSS::keyOf(state);
    dbm::fed_t &fed = state->getZone();
    // Passed and waiting entries both cover; dominated ones of this store go, waiting or not.
    if (table->isCovered(key, &fed, colours, colours)) {
        state->release();
        return false;
    }
    fed.setMutable();
    // One entry per zone lets the order hand zones out separately: a state with three uncovered
    // zones leads to up to three later tryGet results, all with the same trace index and keep
    // value.
    for (const dbm::fdbm_t *node = fed.head(); node != dbm::fdbm_t::listEnd; node = node->next) {
        CSS::Entry *entry = table->allocateEntry(sizeof(key_t));
        table->insert(key, node->zone, waitingColour, entry);
        key_t *payload = static_cast<key_t *>(entry->payload());
        payload->traceIndex = state->getTraceIndex();
        payload->keep = state->getKeep();
        if (orderWantsStates) {
            // The priority is computed on the stored zone alone.
            const OwnedState single(state->cloneDiscrete());
            single->getZone() = node->zone;
            order->add(single.get(), payload);
        } else {
            order->add(state, payload);
        }
    }
    if (fed.isEmpty()) {
        state->release();
        return false;
    }
    if (sink != nullptr) {
        sink->tryPut(successor);
    }
    return true;
}

bool CSSPassedWaitingList::tryGet(SymbolicStateReference *&out) {
    checkReady("tryGet");
    // The countdown runs only while a pass is pending, so it cannot wrap.
    if (pruneCountdown >= 0 && pruneCountdown-- == 0) {
        prune();
    }
    key_t *payload;
    while (order->remove(payload)) {
        CSS::Entry *entry = CSS::Entry::of(payload);
        const uint32_t colour = entry->getColor();
        if (colour == waitingColour) {
            // The entry has left the order but keeps its IN_ORDER mark while handed out. If a
            // tryPut removes it before release, its block therefore survives and current stays
            // valid.
            current = payload;
            out = this;
            return true;
        }
        if (colour == 0) {
            // Removed from the table while it waited in the order.
            table->freeEntry(entry);
        } else {
            // The entry is still stored under another colour, so it stays; with the mark gone, a
            // later removal can free its block at once.
            entry->color &= ~CSS::IN_ORDER;
        }
    }
    return false;
}

void CSSPassedWaitingList::read(SymbolicState *state) {
    if (current == nullptr) {
        throw Bug("CSSPassedWaitingList::read without a state handed out");
    }
    table->read(current, state);
    // These two values live in the payload that tryPut filled, so they are restored separately
    // from the table's own read.
    state->setKeep(current->keep);
    state->setTraceIndex(current->traceIndex);
}

void CSSPassedWaitingList::release(bool discard) {
    if (current == nullptr) {
        throw Bug("CSSPassedWaitingList::release without a state handed out");
    }
    CSS::Entry *entry = CSS::Entry::of(current);
    current = nullptr;
    // Colour 0 means the entry was removed while it was handed out. The table no longer holds it,
    // and this is the last place that can free it.
    if (entry->getColor() == 0) {
        table->freeEntry(entry);
    } else if (discard) {
        // The in-order mark keeps the block through the removal; it is ours to free.
        table->setColor(entry, 0);
        table->freeEntry(entry);
    } else {
        // A kept entry goes on covering successors under the passed colour. Clearing the mark ends
        // this store's claim on the block, so a later removal frees it directly.
        table->dropMetas(entry->payload());
        table->setColor(entry, passedColour);
        entry->color &= ~CSS::IN_ORDER;
    }
}

pipeline::Source<SymbolicStateReference *> *CSSPassedWaitingList::enumerate() {
    if (!table) {
        throw Bug("CSSPassedWaitingList::enumerate without a state table");
    }
    return new Enum(table.get(), colours);
}

// Drains the order and the handed-out entry before recolouring. Blocks already at colour 0 are
// freed here, and the others lose their mark; otherwise the removal by recolor would leave them
// allocated with nobody left to free them.
void CSSPassedWaitingList::clear() {
    if (order != nullptr) {
        if (OrderLevels *levelled = levels()) {
            levelled->endLevels();
        }
        key_t *payload;
        while (order->remove(payload)) {
            CSS::Entry *entry = CSS::Entry::of(payload);
            if (entry->getColor() == 0) {
                table->freeEntry(entry);
            } else {
                entry->color &= ~CSS::IN_ORDER;
            }
        }
    }
    if (current != nullptr) {
        CSS::Entry *entry = CSS::Entry::of(current);
        current = nullptr;
        if (entry->getColor() == 0) {
            table->freeEntry(entry);
        } else {
            entry->color &= ~CSS::IN_ORDER;
        }
    }
    if (table) {
        table->recolor(colours, 0);
    }
    costBound = NO_COST_BOUND;
    pruneCountdown = NO_PASS_PENDING;
}

size_t CSSPassedWaitingList::getTotalSize() {
    // The first count is widened to size_t so that the sum is not formed in 32 bits.
    return table ? size_t{table->getCount(passedColour)} + table->getCount(waitingColour) : 0;
}

size_t CSSPassedWaitingList::size() const {
    return table ? table->getCount(waitingColour) : 0;
}

uint32_t CSSPassedWaitingList::getStatistic(int32_t id) {
    switch (id) {
    case 1:
        return static_cast<uint32_t>(getTotalSize());
    case 2:
        return static_cast<uint32_t>(size());
    default:
        throw Bug("Unknown statistics ID");
    }
}

// Reads every entry of the table, whatever its colour, into one reused state and removes those
// whose cost reaches the bound. Returns the number removed. Waiting entries stay in the order at
// colour 0, and tryGet frees them when they come up.
size_t CSSPassedWaitingList::prune() {
    if (!table) {
        throw Bug("CSSPassedWaitingList::prune without a state table");
    }
    if (system == nullptr) {
        throw Bug("CSSPassedWaitingList::prune without a System");
    }
    SymbolicState *state = system->allocateState();
    size_t count = 0;
    CSS::Cursor cursor = table->first(CSS::allColours);
    while (cursor.current != nullptr) {
        CSS::Entry *entry = cursor.current;
        // The cursor must move on first, because setColor may free the entry it stands on.
        table->advance(cursor);
        table->read(entry->payload(), state);
        if (pruningEnabled() && costFunction(state) >= costBound) {
            table->setColor(entry, 0);
            ++count;
        }
    }
    state->release();
    return count;
}

// ---- Enumerator ------------------------------------------------------------------------------------

CSSPassedWaitingList::Enum::Enum(CSS *table, const CSS::ColorSet &colours)
    : table(table), cursor(table->first(colours)), current(nullptr), holding(true) {
    // The cursor keeps a position in the table, so growth is held off until the enumeration ends.
    table->holdGrowth();
}

CSSPassedWaitingList::Enum::~Enum() {
    if (holding) {
        table->releaseGrowth();
    }
}

bool CSSPassedWaitingList::Enum::tryGet(SymbolicStateReference *&out) {
    if (cursor.current == nullptr) {
        // Growth is released as soon as the entries run out. Clearing holding keeps further calls
        // and the destructor from releasing it a second time.
        if (holding) {
            holding = false;
            table->releaseGrowth();
        }
        return false;
    }
    // The cursor moves past the entry before it is handed out. Each call overwrites current and
    // returns the same reference, so a state must be read before the next tryGet.
    current = static_cast<key_t *>(cursor.current->payload());
    table->advance(cursor);
    out = this;
    return true;
}

void CSSPassedWaitingList::Enum::read(SymbolicState *state) {
    table->read(current, state);
    state->setKeep(current->keep);
    state->setTraceIndex(current->traceIndex);
}
