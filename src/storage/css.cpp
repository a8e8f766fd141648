/*
 * Stores symbolic states as small hash table entries whose discrete parts and zones are handles
 * into two storages. A caller makes a key with keyOf, takes a block from allocateEntry and lets
 * insert fill it; find and next then walk the entries of one discrete part, first and advance the
 * whole table, and isCovered weighs a state's zones against stored ones. Colours tell the users of
 * the table apart, 0 meaning removed, and a counter per colour follows each change. A block marked
 * in-order outlives its removal until its holder calls freeEntry.
 */
#include "storage/css.h"

#include "base/assert.h"
#include "base/dataallocator.h"
#include "base/exceptions.h"
#include "base/hash.h"
#include "model/location.h"
#include "model/symbolicstate.h"
#include "model/system.h"

#include <cstdlib>
#include <new>

const CSS::ColorSet CSS::allColours;

// Stores lay their payload right behind the header and find the header from the payload.
static_assert(sizeof(CSS::Entry) == 56, "entry header layout");

namespace {

// Hashes of arrays of up to this many processes are taken from the stack.
constexpr size_t STACK_PROCESSES = 64;

uint32_t hashBlock(const void *data, size_t bytes) {
    return static_cast<uint32_t>(base_hash64(data, bytes, 0));
}

} // namespace

// Colour 0 means removed, so counters starts with a slot for it and the first newColor call
// returns 1, whose counter is at index 1.
CSS::CSS(System *system, bool compact)
    : nextColour(1), intCount(static_cast<uint32_t>(system->getStateWords())),
      metaCount(static_cast<uint32_t>(system->getMetaWords())), entries(), counters{0xffffffffu},
      locations(&system->getLocations()), chunks(nullptr), chunkCount(0) {
    // Both storages draw from one allocator; the table keeps no reference of its own.
    base::DataAllocator *allocator = new base::DataAllocator();
    discrete = storage::createDiscreteStorage(allocator, 0, compact ? 1 : 0);
    zones = storage::createZoneStorage(allocator, 0, compact ? 3 : 1);
}

CSS::~CSS() {
    base::HashTable<Entry>::Iterator it(entries);
    Entry *entry;
    // Handles are given back while both storages exist, and the table is emptied before the chunks
    // go, because its links run through blocks inside them. Entries removed earlier gave up their
    // handles then and are not met here.
    while (it.next(entry)) {
        releaseHandles(entry);
    }
    entries.clear();
    discrete.release();
    zones.release();
    while (chunks != nullptr) {
        Chunk *older = chunks->older;
        std::free(chunks);
        chunks = older;
    }
}

// ---- Entry blocks ----------------------------------------------------------------------------------

CSS::Entry *CSS::allocateEntry(size_t payloadBytes) {
    // Rounds up to units of 8 bytes: the 56-byte header alone takes 7, and with a payload of 4
    // bytes 67 / 8 gives 8. Each unit count has its own free list and chunks.
    const size_t units = (sizeof(Entry) + payloadBytes + 7) / 8;
    if (units * 8 > CHUNK_BYTES - CHUNK_HEADER) {
        throw Bug("CSS::allocateEntry: payload too large");
    }
    if (sizeClasses.size() <= units) {
        sizeClasses.resize(units + 1);
    }
    SizeClass &sc = sizeClasses[units];
    void *block;
    // A free block holds the link to the next one in its first bytes. It is handed out uncleared,
    // so the caller must fill the payload.
    if (sc.free != nullptr) {
        block = sc.free;
        sc.free = *static_cast<void **>(block);
    } else {
        if (sc.bump == nullptr || sc.bump + units * 8 > sc.end) {
            // Aligned to its own size, so that freeEntry can find the chunk header from any
            // block's address. The header records the unit count, which the block itself does not.
            void *memory = std::aligned_alloc(CHUNK_BYTES, CHUNK_BYTES);
            if (memory == nullptr) {
                throw std::bad_alloc();
            }
            Chunk *chunk = static_cast<Chunk *>(memory);
            chunk->older = chunks;
            chunk->units = units;
            chunks = chunk;
            ++chunkCount;
            sc.bump = static_cast<char *>(memory) + CHUNK_HEADER;
            sc.end = static_cast<char *>(memory) + CHUNK_BYTES;
        }
        block = sc.bump;
        sc.bump += units * 8;
    }
    return static_cast<Entry *>(block);
}

void CSS::freeEntry(Entry *entry) {
    // Clearing the low address bits gives the start of the chunk. This works only for blocks that
    // came from allocateEntry.
    const Chunk *chunk =
        reinterpret_cast<const Chunk *>(reinterpret_cast<uintptr_t>(entry) & ~(CHUNK_BYTES - 1));
    KALMUR_ASSERT(chunk->units < sizeClasses.size());
    SizeClass &sc = sizeClasses[chunk->units];
    KALMUR_ASSERT(sc.free != entry);
    *reinterpret_cast<void **>(entry) = sc.free;
    sc.free = entry;
}

size_t CSS::getPoolBytes() const {
    // Chunks are kept until the destructor, so this figure does not fall when entries are freed.
    return chunkCount * CHUNK_BYTES;
}

// ---- Keys ------------------------------------------------------------------------------------------

CSS::Key CSS::keyOf(const SymbolicState *state) {
    // The key borrows the state: find, insert and isCovered read through it, so it must not
    // outlive the state. Its hashes hold only while the locations and integers stay unchanged.
    Key key;
    key.state = const_cast<SymbolicState *>(state);
    const size_t n = state->getProcessCount();
    // The global indexes, not the addresses, so that table order repeats from run to run.
    uint64_t small[STACK_PROCESSES];
    std::vector<uint64_t> large;
    uint64_t *indexes = small;
    if (n > STACK_PROCESSES) {
        large.resize(n);
        indexes = large.data();
    }
    if (n > 0) {
        const Location *first = &state->getSystem()->getLocations().at(0);
        Location *const *current = state->getLocations();
        for (size_t p = 0; p < n; ++p) {
            indexes[p] = static_cast<uint64_t>(current[p] - first);
        }
    }
    key.locationsHash = hashBlock(indexes, n * sizeof(uint64_t));
    const IntArray &ints = state->getIntArray();
    key.integersHash = hashBlock(ints.values, ints.count * sizeof(int32_t));
    return key;
}

uint32_t CSS::tableHash(const Key &key) {
    // Three rounds of mixing let both hashes affect the bucket choice. Zone and metas take no
    // part, so all entries of one discrete part share a chain, on which next relies.
    uint32_t a = key.locationsHash;
    uint32_t b = key.integersHash;
    uint32_t c = 0;
    a -= b;
    a -= c;
    a ^= c >> 13;
    b -= c;
    b -= a;
    b ^= a << 8;
    c -= a;
    c -= b;
    c ^= b >> 13;
    a -= b;
    a -= c;
    a ^= c >> 12;
    b -= c;
    b -= a;
    b ^= a << 16;
    c -= a;
    c -= b;
    c ^= b >> 5;
    a -= b;
    a -= c;
    a ^= c >> 3;
    b -= c;
    b -= a;
    b ^= a << 10;
    c -= a;
    c -= b;
    c ^= b >> 15;
    return c;
}

// ---- Entries ---------------------------------------------------------------------------------------

uint32_t CSS::newColor() {
    // Both grow together, so a colour is also the index of its counter.
    counters.push_back(0);
    return nextColour++;
}

Location *CSS::firstLocation() const {
    return locations->size() == 0 ? nullptr : &locations->at(0);
}

void CSS::insert(const Key &key, const dbm::dbm_t &zone, uint32_t colour, Entry *entry) {
    SymbolicState *state = key.state;
    KALMUR_ASSERT(colour != 0 && colour < counters.size());
    KALMUR_ASSERT(&state->getSystem()->getLocations() == locations);
    uint32_t zoneHash;
    // The hash of an empty zone comes from its dimension alone: dimension 3 gives 7.
    if (zone.isEmpty()) {
        zoneHash = static_cast<uint32_t>((uintptr_t{zone.getDimension()} << 1) | 1);
    } else {
        const size_t dim = zone.getDimension();
        zoneHash = hashBlock(zone.const_dbm(), dim * dim * sizeof(raw_t));
    }
    const IntArray &metas = state->getMetaArray();
    const uint32_t metaHash = hashBlock(metas.values, size_t{metaCount} * sizeof(int32_t));

    // Each handle taken here is given back by releaseHandles. The metas need a hash of their own
    // because the key leaves them out.
    entry->integers = discrete->storeInts(state->getIntArray().values, intCount, key.integersHash);
    entry->metas = discrete->storeInts(metas.values, metaCount, metaHash);
    entry->locations = discrete->storeLocations(state->getLocations(), state->getProcessCount(),
                                                key.locationsHash, firstLocation());
    entry->zone = zones->store(zone, zoneHash);
    entry->measure = state->getMeasure();
    // The entry starts out marked, so the caller holds the block from here on: it must clear the
    // mark when it lets go, or free the block if the colour has become 0 by then.
    entry->color = (colour & COLOR_MASK) | IN_ORDER;
    entry->hash = tableHash(key);
    entries.insert(entry);
    ++counters[colour];
}

// Decodes into the state's own arrays, so the state must belong to the system the entry was stored
// for. zoneChanged comes last, once the new zone is in place.
void CSS::read(const void *payload, SymbolicState *state) {
    const Entry *entry = Entry::of(payload);
    // The state's own location array, written in place.
    Location **current = const_cast<Location **>(state->getLocations());
    discrete->decodeLocations(current, entry->locations, firstLocation());
    discrete->decodeInts(state->getVariables(), entry->integers);
    discrete->decodeInts(state->getMetaVariables(), entry->metas);
    dbm::dbm_t zone;
    zones->decode(zone, entry->zone);
    state->getZone() = zone;
    state->zoneChanged();
}

CSS::Cursor CSS::find(const Key &key, const ColorSet &colours) {
    const uint32_t hash = tableHash(key);
    SymbolicState *state = key.state;
    Location *first = firstLocation();
    for (Entry *e = entries.getBucket(hash); e != nullptr; e = e->next) {
        // The stored hash rules out most entries cheaply; equal hashes still need the full
        // comparison, since different discrete parts can share one. Metas are not compared.
        if (e->hash == hash && matches(colours, e) &&
            discrete->compareLocations(state->getLocations(), state->getProcessCount(), first,
                                       e->locations) &&
            discrete->compareInts(state->getIntArray().values, intCount, e->integers)) {
            return Cursor{&colours, e};
        }
    }
    return Cursor{&colours, nullptr};
}

void CSS::next(Cursor &cursor) {
    // Compares handles rather than contents, which relies on equal contents having equal handles.
    // The current entry must be non-null and not yet removed, since its link and handles are read.
    const Entry *e = cursor.current;
    Entry *n = e->next;
    while (n != nullptr &&
           !(n->locations == e->locations && n->integers == e->integers && matches(*cursor.colours, n))) {
        n = n->next;
    }
    cursor.current = n;
}

CSS::Cursor CSS::first(const ColorSet &colours) {
    // The cursor keeps the address of the colour set, so the set must outlive it.
    Cursor cursor{&colours, nullptr};
    for (size_t i = 0; i < entries.getNumberOfBuckets(); ++i) {
        for (Entry *e = entries.getBucketAt(i); e != nullptr; e = e->next) {
            if (matches(colours, e)) {
                cursor.current = e;
                return cursor;
            }
        }
    }
    return cursor;
}

void CSS::advance(Cursor &cursor) {
    const ColorSet &colours = *cursor.colours;
    // Finishes the current chain before turning to the later buckets. The current entry must still
    // be linked, as its link and hash give the position.
    for (Entry *e = cursor.current->next; e != nullptr; e = e->next) {
        if (matches(colours, e)) {
            cursor.current = e;
            return;
        }
    }
    for (size_t i = entries.bucketOf(cursor.current->hash) + 1; i < entries.getNumberOfBuckets(); ++i) {
        for (Entry *e = entries.getBucketAt(i); e != nullptr; e = e->next) {
            if (matches(colours, e)) {
                cursor.current = e;
                return;
            }
        }
    }
    cursor.current = nullptr;
}

void CSS::setColor(Entry *entry, uint32_t colour) {
    // Afterwards an entry without the in-order mark has been freed and must not be touched.
    if (colour == 0) {
        remove(entry);
        return;
    }
    const uint32_t old = entry->getColor();
    if (old == colour) {
        return;
    }
    --counters[old];
    // Only the colour bits change, so an entry waiting in an order keeps its mark.
    entry->color = (entry->color & ~COLOR_MASK) | (colour & COLOR_MASK);
    ++counters[colour];
}

void CSS::recolor(const ColorSet &colours, uint32_t colour) {
    if (colours.empty()) {
        return;
    }
    // The iterator steps past an entry before handing it out, so the entry may go.
    base::HashTable<Entry>::Iterator it(entries);
    Entry *entry;
    while (it.next(entry)) {
        if (colours.count(entry->getColor()) != 0) {
            setColor(entry, colour);
        }
    }
}

void CSS::releaseHandles(Entry *entry) {
    discrete->release(entry->integers);
    discrete->release(entry->metas);
    discrete->release(entry->locations);
    zones->release(entry->zone);
}

void CSS::remove(Entry *entry) {
    // Counted down while the entry still has its colour, which must not be 0 already. Unlinking
    // then precedes freeEntry, which overwrites the start of the block with the free list's link.
    --counters[entry->getColor()];
    entries.remove(entry);
    releaseHandles(entry);
    if (entry->isInOrder()) {
        // Its holder frees the block when it finds colour 0.
        entry->color &= ~COLOR_MASK;
    } else {
        freeEntry(entry);
    }
}

void CSS::dropMetas(void *payload) {
    Entry *entry = Entry::of(payload);
    discrete->release(entry->metas);
    // releaseHandles runs again when the entry is removed; with 0 here it does not give the same
    // metas back twice.
    entry->metas = 0;
}

void CSS::hull(dbm::fed_t *fed, const void *payload) {
    const Entry *entry = Entry::of(payload);
    fed->convexHull();
    // There is no head zone to widen, so the union is the stored zone itself.
    if (fed->isEmpty()) {
        dbm::dbm_t zone;
        zones->decode(zone, entry->zone);
        *fed = zone;
        return;
    }
    fed->setMutable();
    zones->convexUnion(fed->ifed()->head->zone, entry->zone);
}

// Returns 2 when no zone is left, 1 when a zone makes the entry superfluous, and 0 otherwise. The
// lower measure wins: a zone inside the entry goes at bound 5 against measure 3, but stays against
// measure 7.
int CSS::relateAndEliminate(dbm::fed_t *fed, int32_t bound, Entry *entry) {
    fed->setMutable();
    dbm::ifed_t *body = fed->ifed();
    dbm::fdbm_t **link = &body->head;
    while (*link != dbm::fdbm_t::listEnd) {
        bool eliminate = false;
        // Unless the entry's measure exceeds the bound, an equal zone goes as an included one does: the
        // storage need not tell them apart, which may take decoding the stored zone.
        const relation_t relation = bound >= entry->measure
                                        ? zones->coveringRelation((*link)->zone, entry->zone)
                                        : zones->relation((*link)->zone, entry->zone);
        switch (relation) {
        case SUPERSET:
            // An entry with a lower measure than the state's is kept even though its zone is the
            // smaller one. On a return of 1 the remaining zones are not examined.
            if (entry->measure >= bound) {
                return 1;
            }
            break;
        case SUBSET:
            eliminate = bound >= entry->measure;
            break;
        case EQUAL:
            if (bound < entry->measure) {
                return 1;
            }
            eliminate = true;
            break;
        case DIFFERENT:
            break;
        default:
            throw Bug("Invalid relation in CSS::relateAndEliminate");
        }
        // Removal puts the next zone at the link, so the link moves on only when the zone stays.
        if (eliminate) {
            dbm::fdbm_t::removeAt(link, body->size);
        } else {
            link = &(*link)->next;
        }
    }
    return body->size == 0 ? 2 : 0;
}

bool CSS::isCovered(const Key &key, dbm::fed_t *fed, const ColorSet &deletion, const ColorSet &search) {
    const int32_t bound = key.state->getMeasure();
    // Zones removed against one entry stay removed for the next, so entries can cover a state
    // together: one holding its first zone and another its second give true. On false, fed holds
    // the zones that are left.
    Cursor cursor = find(key, search);
    while (cursor.current != nullptr) {
        Entry *entry = cursor.current;
        // Step on first: the entry may be removed below.
        next(cursor);
        switch (relateAndEliminate(fed, bound, entry)) {
        case 2:
            return true;
        case 1:
            // A superfluous entry whose colour is outside deletion stays in the table.
            if (deletion.count(entry->getColor()) != 0) {
                remove(entry);
            }
            break;
        default:
            break;
        }
    }
    return false;
}
