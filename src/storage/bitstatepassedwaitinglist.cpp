/*
 * Keeps waiting zones as entries of a shared table and remembers explored ones only as bits.
 * tryPut drops what waiting entries cover and queues an element for each zone left; tryGet hands
 * out the next element whose bit is clear, read copies it into a state, and release removes the
 * entry and sets the bit. One element at most is out at a time. Table and order share each entry's
 * block, and the in-order mark decides which of them frees it.
 */
#include "storage/bitstatepassedwaitinglist.h"

#include "base/exceptions.h"
#include "model/ownedstate.h"
#include "pipeline/propertykeys.h"

#include <string>

namespace {

constexpr int32_t NO_COST_BOUND = 0x3fffffff;

} // namespace

CSSBitStateHashingPassedWaitingList::CSSBitStateHashingPassedWaitingList()
    : order(nullptr), orderWantsStates(false), current{0, 0, -1, nullptr}, costBound(NO_COST_BOUND),
      costFunction(nullptr), waitingColour(0) {}

CSSBitStateHashingPassedWaitingList::~CSSBitStateHashingPassedWaitingList() {
    // The elements point into blocks that the table owns, so they are let go while the table is
    // still held.
    clear();
    table.release();
}

void CSSBitStateHashingPassedWaitingList::checkReady(const char *operation) const {
    if (!table) {
        throw Bug(std::string("CSSBitStateHashingPassedWaitingList::") + operation +
                  " without a state table");
    }
    if (order == nullptr) {
        throw Bug(std::string("CSSBitStateHashingPassedWaitingList::") + operation +
                  " without a search order");
    }
}

void CSSBitStateHashingPassedWaitingList::setProperty(const int *key, const void *value) {
    CompoundPassedWaitingList::setProperty(key, value);
    if (key == pipeline::key::COLOR_STATE_SET) {
        // Queued elements belong to the old table, so they go before it is replaced. clear also
        // resets the cost bound, so a bound has to be set after the table and the order.
        if (table && order != nullptr) {
            clear();
        }
        table = pipeline::key::COLOR_STATE_SET.read(value);
        colours.clear();
        waitingColour = 0;
        if (table) {
            waitingColour = table->newColor();
            colours = {waitingColour};
        }
    } else if (key == pipeline::key::STATE_ORDER) {
        // The old order is drained first; otherwise its entries would keep their in-order mark
        // with nobody left to free their blocks.
        if (table && order != nullptr) {
            clear();
        }
        order = nullptr;
        orderWantsStates = false;
        // A null or unknown value leaves no order, and checkReady then throws at the next prepare,
        // tryPut or tryGet.
        switch (value == nullptr ? -1 : *pipeline::key::STATE_ORDER.read(value)) {
        case 0:
            order = new QueueOrder<Element>();
            break;
        case 1:
            order = new StackOrder<Element>();
            break;
        case 2:
            order = new PriorityOrder<Element>();
            orderWantsStates = true;
            break;
        default:
            break;
        }
        // An order set earlier stays in the collection, unused, until the store goes.
        members.add(order);
    } else if (key == pipeline::key::PASSEDSIZE) {
        bitTable.setBits(*pipeline::key::PASSEDSIZE.read(value));
    } else if (key == pipeline::key::STATISTICS) {
        setCollector(pipeline::key::STATISTICS.read(value));
        if (collector) {
            collector->add(StatisticsEntry(1, this, "Passed/Waiting set", "Load", "states", false, true, 1));
        }
    } else if (key == pipeline::key::MINCOST) {
        costBound = *pipeline::key::MINCOST.read(value);
    } else if (key == pipeline::key::PRUNING) {
        costFunction = pipeline::key::PRUNING.read(value);
    }
}

void CSSBitStateHashingPassedWaitingList::prepare() {
    checkReady("prepare");
    CompoundPassedWaitingList::prepare();
    bitTable.allocate();
}

bool CSSBitStateHashingPassedWaitingList::tryPut(Successor *successor) {
    checkReady("tryPut");
    SymbolicState *state = successor->state;
    // The initial bound switches the test off. A cost equal to the bound is already too much: with
    // bound 10, a state of cost 10 is dropped.
    if (costFunction != nullptr && costBound <= 0x3ffffffe && costFunction(state) >= costBound) {
        state->release();
        return false;
    }
    const CSS::Key key = CSS::keyOf(state);
    dbm::fed_t &fed = state->getZone();
    // Only waiting entries are in the table: explored states are not consulted here.
    if (table->isCovered(key, &fed, colours, colours)) {
        state->release();
        return false;
    }
    // isCovered has already taken out the zones that lie in waiting entries, so the loop stores
    // just the remaining ones, each as an entry of its own.
    fed.setMutable();
    const uint32_t seed = storage::bitStateSeed(key);
    const uint32_t bits = bitTable.getBits();
    for (const dbm::fdbm_t *node = fed.head(); node != dbm::fdbm_t::listEnd; node = node->next) {
        CSS::Entry *entry = table->allocateEntry(0);
        table->insert(key, node->zone, waitingColour, entry);
        // The index is computed while the plain zone is at hand, so tryGet and release need not
        // decode it. It fits only the table size of this moment.
        const Element element{storage::bitStateIndex(seed, node->zone, bits), state->getKeep(),
                              state->getTraceIndex(), entry->payload()};
        if (orderWantsStates) {
            // The priority is computed on the stored zone alone.
            const OwnedState single(state->cloneDiscrete());
            single->getZone() = node->zone;
            order->add(single.get(), element);
        } else {
            order->add(state, element);
        }
    }
    // isCovered compares nothing when no waiting entry has this key, so an empty federation can
    // get this far; it has stored nothing.
    if (fed.isEmpty()) {
        state->release();
        return false;
    }
    if (sink != nullptr) {
        sink->tryPut(successor);
    }
    return true;
}

bool CSSBitStateHashingPassedWaitingList::tryGet(SymbolicStateReference *&out) {
    checkReady("tryGet");
    if (!bitTable.isAllocated()) {
        throw Bug("CSSBitStateHashingPassedWaitingList::tryGet before prepare");
    }
    // An element that was never released leaves its bit clear, so its zone does not count as
    // explored.
    if (current.payload != nullptr) {
        // Not released: it stays in the table rather than holding its block forever.
        letGo(current.payload);
        current.payload = nullptr;
    }
    Element element;
    while (order->remove(element)) {
        const uint32_t colour = CSS::Entry::of(element.payload)->getColor();
        // Colour 0 means the table dropped the entry while it waited, for instance for a successor
        // with a larger zone. The bit is tested this late because a zone with the same index may
        // have been explored since the entry was queued.
        if (colour == waitingColour && !bitTable.test(element.bit)) {
            current = element;
            out = this;
            return true;
        }
        // A skipped entry stays in the table, still covering successors, but is never handed out.
        letGo(element.payload);
    }
    return false;
}

void CSSBitStateHashingPassedWaitingList::read(SymbolicState *state) {
    if (current.payload == nullptr) {
        throw Bug("CSSBitStateHashingPassedWaitingList::read without a state handed out");
    }
    table->read(current.payload, state);
    state->setKeep(current.keep);
    state->setTraceIndex(current.traceIndex);
}

void CSSBitStateHashingPassedWaitingList::release(bool discard) {
    if (current.payload == nullptr) {
        throw Bug("CSSBitStateHashingPassedWaitingList::release without a state handed out");
    }
    CSS::Entry *entry = CSS::Entry::of(current.payload);
    current.payload = nullptr;
    // A discarded zone leaves its bit clear, so it can be stored and handed out again.
    if (!discard) {
        bitTable.set(current.bit);
    }
    // The in-order mark keeps the block through the removal; it is ours to free.
    if (entry->getColor() != 0) {
        table->setColor(entry, 0);
    }
    table->freeEntry(entry);
}

void CSSBitStateHashingPassedWaitingList::letGo(void *payload) {
    CSS::Entry *entry = CSS::Entry::of(payload);
    // With colour 0 the table has let the entry go and its block is freed here. Otherwise the
    // entry is still linked in the table, so only the mark goes and a later removal frees the
    // block.
    if (entry->getColor() == 0) {
        table->freeEntry(entry);
    } else {
        entry->color &= ~CSS::IN_ORDER;
    }
}

void CSSBitStateHashingPassedWaitingList::clear() {
    if (order != nullptr) {
        if (OrderLevels *levelled = levels()) {
            levelled->endLevels();
        }
        Element element;
        while (order->remove(element)) {
            letGo(element.payload);
        }
    }
    if (current.payload != nullptr) {
        letGo(current.payload);
        current.payload = nullptr;
    }
    // This follows the draining because removal frees only unmarked blocks; a marked one would
    // wait for a holder that no longer exists.
    if (table) {
        table->recolor(colours, 0);
    }
    bitTable.zero();
    costBound = NO_COST_BOUND;
}

size_t CSSBitStateHashingPassedWaitingList::size() const {
    return table ? table->getCount(waitingColour) : 0;
}

uint32_t CSSBitStateHashingPassedWaitingList::getStatistic(int32_t id) {
    if (id != 1) {
        throw Bug("Unknown statistics ID");
    }
    return static_cast<uint32_t>(size());
}
