/*
 * Filters successors against the states already added: by exact zones, by one convex hull per
 * discrete part, or by hashed bits. A tryPut that finds its state covered releases it and answers
 * false; otherwise the successor, perhaps trimmed or widened, goes to the sink. Storing is left to
 * add, so a forwarded state covers nothing until the owner adds it. The first two lists keep their
 * entries in a shared table under their own colour.
 */
#include "storage/passedlist.h"

#include "base/exceptions.h"
#include "pipeline/propertykeys.h"

#include <string>

// ---- CSSPassedList ---------------------------------------------------------------------------------

CSSPassedList::CSSPassedList() : colour(0) {}

// Other users may keep the shared table alive, so the list's entries are removed before its
// reference is dropped.
CSSPassedList::~CSSPassedList() {
    clear();
    table.release();
}

void CSSPassedList::checkTable(const char *operation) const {
    if (!table) {
        throw Bug(std::string("Passed list: ") + operation + " without a state table");
    }
}

void CSSPassedList::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::COLOR_STATE_SET) {
        // The old entries must go while table and colours still name them. A null table is
        // accepted here and makes the next tryPut or add throw.
        clear();
        table = pipeline::key::COLOR_STATE_SET.read(value);
        colour = table ? table->newColor() : 0;
        colours.clear();
        if (table) {
            colours.insert(colour);
        }
    }
}

void CSSPassedList::insert(const CSS::Key &key, const dbm::dbm_t &zone) {
    CSS::Entry *entry = table->allocateEntry(0);
    table->insert(key, zone, colour, entry);
    // No order ever holds these entries: removal frees them at once.
    entry->color &= ~CSS::IN_ORDER;
}

bool CSSPassedList::tryPut(Successor *successor) {
    checkTable("tryPut");
    SymbolicState *state = successor->state;
    if (table->isCovered(CSS::keyOf(state), &state->getZone(), noDeletion, colours)) {
        state->release();
        return false;
    }
    sink->tryPut(successor);
    return true;
}

void CSSPassedList::add(SymbolicState *state) {
    checkTable("add");
    const CSS::Key key = CSS::keyOf(state);
    dbm::fed_t &fed = state->getZone();
    // Unlike tryPut, which passes the empty set, this lets the call delete dominated entries. Only
    // uncovered zones stay in fed: of zones A and B with A covered, B alone gets an entry.
    if (table->isCovered(key, &fed, colours, colours)) {
        return;
    }
    for (const dbm::fdbm_t *node = fed.head(); node != dbm::fdbm_t::listEnd; node = node->next) {
        insert(key, node->zone);
    }
}

void CSSPassedList::clear() {
    if (table) {
        table->recolor(colours, 0);
    }
}

// ---- CHPassedList ----------------------------------------------------------------------------------

bool CHPassedList::tryPut(Successor *successor) {
    checkTable("tryPut");
    SymbolicState *state = successor->state;
    // add() stores the hull of a state's zones: the search must have explored all of it, or a later
    // state in a gap between the zones would be dropped unexplored.
    dbm::fed_t &fed = state->getZone();
    fed.convexHull();
    CSS::Entry *stored = table->find(CSS::keyOf(state), colours).current;
    if (stored != nullptr) {
        switch (table->relateAndEliminate(&fed, state->getMeasure(), stored)) {
        case 2:
            state->release();
            return false;
        case 0:
            // Widening here matches what add will store: with a stored hull of x in [0,2] and a
            // successor of [1,5], the sink receives [0,5], the hull add would build.
            table->hull(&fed, stored->payload());
            break;
        default:
            break;
        }
    }
    sink->tryPut(successor);
    return true;
}

void CHPassedList::add(SymbolicState *state) {
    checkTable("add");
    const CSS::Key key = CSS::keyOf(state);
    CSS::Entry *stored = table->find(key, colours).current;
    dbm::fed_t &fed = state->getZone();
    fed.convexHull();
    // An empty federation has no head zone to insert; leaving now also keeps the stored entry.
    if (fed.isEmpty()) {
        return;
    }
    if (stored != nullptr) {
        switch (table->relateAndEliminate(&fed, state->getMeasure(), stored)) {
        case 2:
            return;
        case 0:
            // The merge reads the stored payload, so it must precede the change to colour 0, which
            // frees the entry.
            table->hull(&fed, stored->payload());
            table->setColor(stored, 0);
            break;
        default:
            table->setColor(stored, 0);
            break;
        }
    }
    insert(key, fed.head()->zone);
}

// ---- BitStatePassedList ----------------------------------------------------------------------------

void BitStatePassedList::checkPrepared(const char *operation) const {
    if (!bitTable.isAllocated()) {
        throw Bug(std::string("BitStatePassedList::") + operation + " before prepare");
    }
}

void BitStatePassedList::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::PASSEDSIZE) {
        bitTable.setBits(*pipeline::key::PASSEDSIZE.read(value));
    }
}

void BitStatePassedList::prepare() {
    bitTable.allocate();
}

bool BitStatePassedList::tryPut(Successor *successor) {
    checkPrepared("tryPut");
    SymbolicState *state = successor->state;
    const uint32_t seed = storage::bitStateSeed(CSS::keyOf(state));
    const uint32_t bits = bitTable.getBits();
    dbm::fed_t &fed = state->getZone();
    fed.setMutable();
    dbm::ifed_t *body = fed.ifed();
    dbm::fdbm_t **link = &body->head;
    // link addresses the pointer that leads to the current node. After a removal it already leads
    // to the next one, so it advances only past zones that are kept.
    while (*link != dbm::fdbm_t::listEnd) {
        if (bitTable.test(storage::bitStateIndex(seed, (*link)->zone, bits))) {
            dbm::fdbm_t::removeAt(link, body->size);
        } else {
            link = &(*link)->next;
        }
    }
    if (body->size == 0) {
        state->release();
        return false;
    }
    sink->tryPut(successor);
    return true;
}

void BitStatePassedList::add(SymbolicState *state) {
    checkPrepared("add");
    const uint32_t seed = storage::bitStateSeed(CSS::keyOf(state));
    const uint32_t bits = bitTable.getBits();
    // Seed, zone and table size must enter the index exactly as in tryPut, or added zones would
    // not be recognised.
    for (const dbm::fdbm_t *node = state->getZone().head(); node != dbm::fdbm_t::listEnd; node = node->next) {
        bitTable.set(storage::bitStateIndex(seed, node->zone, bits));
    }
}

void BitStatePassedList::clear() {
    bitTable.zero();
}
