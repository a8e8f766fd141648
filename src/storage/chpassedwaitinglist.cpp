/*
 * Merges the zones that arrive for a discrete part into one stored hull. tryPut drops a successor
 * the hull already holds and otherwise replaces the entry by a wider one that waits again, while
 * reinsert and remove correct or forget a stored hull.
 */
#include "storage/chpassedwaitinglist.h"

void CHPassedWaitingList::store(const CSS::Key &key, SymbolicState *state, const dbm::dbm_t &zone,
                                uint32_t colour, int32_t keep) {
    CSS::Entry *entry = table->allocateEntry(sizeof(key_t));
    // insert sets the in-order mark that keeps the block while the order holds the payload.
    table->insert(key, zone, colour, entry);
    key_t *payload = static_cast<key_t *>(entry->payload());
    payload->traceIndex = state->getTraceIndex();
    payload->keep = keep;
    order->add(state, payload);
}

bool CHPassedWaitingList::tryPut(Successor *successor) {
    checkReady("tryPut");
    SymbolicState *state = successor->state;
    const CSS::Key key = CSS::keyOf(state);
    CSS::Entry *stored = table->find(key, colours).current;
    dbm::fed_t &fed = state->getZone();
    // One zone is left from here on, so the comparison below speaks for the whole state and the
    // head zone is all there is to store.
    fed.convexHull();
    if (fed.isEmpty()) {
        state->release();
        return false;
    }
    if (stored != nullptr) {
        switch (table->relateAndEliminate(&fed, state->getMeasure(), stored)) {
        case 2:
            state->release();
            return false;
        case 0:
            // With x in 0 to 2 stored and 5 to 6 arriving, 0 to 6 is stored. The union reads the
            // old entry, so it precedes the removal.
            table->hull(&fed, stored->payload());
            table->setColor(stored, 0);
            break;
        default:
            table->setColor(stored, 0);
            break;
        }
    }
    // Waiting again even when the old hull was passed: the widened part is unexplored.
    store(key, state, fed.head()->zone, waitingColour, state->getKeep());
    if (sink != nullptr) {
        sink->tryPut(successor);
    }
    return true;
}

void CHPassedWaitingList::reinsert(SymbolicState *state) {
    checkReady("reinsert");
    const CSS::Key key = CSS::keyOf(state);
    CSS::Entry *stored = table->find(key, colours).current;
    if (stored == nullptr) {
        return;
    }
    // Read before the removal, which clears the colour or frees the block.
    const uint32_t colour = stored->getColor();
    table->setColor(stored, 0);
    for (const dbm::fdbm_t *node = state->getZone().head(); node != dbm::fdbm_t::listEnd; node = node->next) {
        store(key, state, node->zone, colour, 1);
    }
}

void CHPassedWaitingList::remove(SymbolicState *state) {
    checkReady("remove");
    CSS::Entry *stored = table->find(CSS::keyOf(state), colours).current;
    if (stored != nullptr) {
        table->setColor(stored, 0);
    }
}
