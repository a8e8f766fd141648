/*
 * Keeps distinct zones in encoded form behind counted handles and answers relation, merge and hull
 * questions about the stored copies. A store searches a bucket chain by hash, takes a reference on
 * an equal record or links a new one; release counts down and unlinks at the last reference.
 * Questions look first in a direct-mapped cache of decoded matrices, then turn to the encoding,
 * and a matrix that had to be decoded usually goes into the cache. Cache and scratch matrix are
 * shared by the methods, so a matrix pointer into either lasts only until a later call refills it.
 * The minimal-graph variant changes only how a store searches and encodes.
 */
#include "storage/zonestorage.h"

#include "base/assert.h"
#include "base/intutils.h"
#include "base/propertykeys.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "dbm/mingraph.h"
#include "dbm/zonestorage.h"
#include "storage/hashbuckets.h"

#include <cstring>
#include <vector>

namespace storage {

namespace {

// Upper half of the info word; the lower half is the reference count, so comparisons mask it away.
// Hash 0x12345678 with one reference gives info 0x12340001.
constexpr uint32_t HASH_BITS = 0xffff0000;
constexpr uint32_t INITIAL_SCRATCH = 13;

// Turns the answer for (b, a) into the answer for (a, b); EQUAL and DIFFERENT read the same both
// ways.
relation_t turnedRound(relation_t r) {
    switch (r) {
    case SUPERSET:
        return SUBSET;
    case SUBSET:
        return SUPERSET;
    default:
        return r;
    }
}

} // namespace

// ---- AbstractZoneStorage ---------------------------------------------------------------------------

AbstractZoneStorage::AbstractZoneStorage(base::DataAllocator *allocator, uint32_t shift)
    : allocator(allocator), entryCount(0), mask(chains::INITIAL_MASK), shift(shift & 0xff), growable(true),
      buckets(new Record *[size_t{chains::INITIAL_MASK} + 1]()) {}

// Frees the bucket array alone; the record blocks came from the allocator and are not walked here.
AbstractZoneStorage::~AbstractZoneStorage() {
    delete[] buckets;
}

// Does not look for an equal record: callers must have searched the chain first, or a zone would
// be stored twice.
uintptr_t AbstractZoneStorage::link(int32_t *block, uint32_t hash) {
    Record *r = reinterpret_cast<Record *>(block);
    r->info = (hash & HASH_BITS) | 1;
    Record **slot = &buckets[chains::index(hash, mask)];
    r->next = *slot;
    // Points at whichever pointer leads here, the bucket or a predecessor's next, so unlink needs
    // neither the hash nor a walk along the chain.
    r->backLink = slot;
    if (*slot != nullptr) {
        (*slot)->backLink = &r->next;
    }
    *slot = r;
    ++entryCount;
    // With mask 1023 and shift 1 the limit is 511, so the 512th record makes the table grow.
    if (growable && entryCount > (mask >> shift)) {
        chains::grow<Record, &Record::info>(buckets, mask);
        // At the largest mask the table stays as it is and further records only lengthen the
        // chains.
        growable = mask < chains::MAX_MASK;
    }
    return handleOf(r);
}

void AbstractZoneStorage::unlink(Record *record) {
    *record->backLink = record->next;
    if (record->next != nullptr) {
        record->next->backLink = record->backLink;
    }
    --entryCount;
    // The block's size is not recorded, so it is worked out from the encoding, which has to happen
    // before the block is given back.
    const size_t words = dbm::dbm_encodedSize(encodingOf(handleOf(record))) + OFFSET;
    allocator->deallocate(record, words);
}

// ---- DBMStorage ------------------------------------------------------------------------------------

DBMStorage::DBMStorage(base::DataAllocator *allocator, uint32_t shift, bool int16)
    : AbstractZoneStorage(allocator, shift), int16(int16), exactRelation(true),
      scratchCapacity(INITIAL_SCRATCH), scratch(new raw_t[INITIAL_SCRATCH * INITIAL_SCRATCH]), cache() {}

DBMStorage::~DBMStorage() {
    delete[] scratch;
    for (CacheSlot &slot : cache) {
        delete[] slot.matrix;
    }
}

void DBMStorage::setProperty(const int *key, const void *value) {
    if (key == base::key::EXACT_RELATION && value != nullptr) {
        exactRelation = *static_cast<const bool *>(value);
    }
}

// Growing discards the old contents and invalidates earlier scratch pointers. The two spare rows
// save reallocations: dimension 14 gets room for 16 * 16 cells.
raw_t *DBMStorage::scratchFor(uint32_t dim) {
    if (dim > scratchCapacity) {
        delete[] scratch;
        scratchCapacity = dim + 2;
        scratch = new raw_t[size_t{scratchCapacity} * scratchCapacity];
    }
    return scratch;
}

// Evicts whatever zone held the slot, since two handles equal modulo the slot count cannot be
// cached together. The buffer is reallocated only when the dimension changes.
const raw_t *DBMStorage::putCache(uintptr_t handle, const raw_t *matrix, uint32_t dim) {
    CacheSlot &slot = cache[handle % CACHE_SLOTS];
    if (slot.matrix != nullptr && slot.dim != dim) {
        delete[] slot.matrix;
        slot.matrix = nullptr;
    }
    if (slot.matrix == nullptr) {
        slot.matrix = new raw_t[size_t{dim} * dim];
    }
    slot.handle = handle;
    slot.dim = dim;
    dbm::dbm_copyCells(slot.matrix, matrix, size_t{dim} * dim);
    return slot.matrix;
}

// Decodes straight into the slot's buffer, which saves the copy that putCache would make from a
// scratch matrix.
const raw_t *DBMStorage::decodeToCache(uintptr_t handle) {
    const uint32_t dim = dbm::dbm_encodedDimension(encodingOf(handle));
    CacheSlot &slot = cache[handle % CACHE_SLOTS];
    if (slot.matrix != nullptr && slot.dim != dim) {
        delete[] slot.matrix;
        slot.matrix = nullptr;
    }
    if (slot.matrix == nullptr) {
        slot.matrix = new raw_t[size_t{dim} * dim];
    }
    slot.handle = handle;
    slot.dim = dim;
    dbm::dbm_decode(slot.matrix, encodingOf(handle));
    return slot.matrix;
}

// The 16 hash bits kept in the record are a cheap filter; the full comparison decides, so a hash
// collision costs time but never joins two different zones.
uintptr_t DBMStorage::find(const raw_t *matrix, uint32_t dim, uint32_t hash) {
    for (Record *r = buckets[chains::index(hash, mask)]; r != nullptr; r = r->next) {
        if (((r->info ^ hash) & HASH_BITS) == 0 &&
            dbm::dbm_equalsEncoded(matrix, dim, encodingOf(handleOf(r)))) {
            addReference(r);
            return handleOf(r);
        }
    }
    return 0;
}

uintptr_t DBMStorage::store(const dbm::dbm_t &zone, uint32_t hash) {
    const uint32_t dim = zone.getDimension();
    if (dim == 1) {
        return 0;
    }
    KALMUR_ASSERT(!zone.isEmpty());
    const raw_t *matrix = zone.const_dbm();
    // A hit has already gained its reference in find and a new record starts with count 1, so
    // either way the caller owes one release.
    uintptr_t handle = find(matrix, dim, hash);
    if (handle == 0) {
        handle = link(dbm::dbm_encode(matrix, dim, false, int16, OFFSET, allocatorCallbacks()), hash);
    }
    // The table's next question is usually about the zone it has just stored.
    putCache(handle, matrix, dim);
    return handle;
}

void DBMStorage::release(uintptr_t handle) {
    if (handle == 0) {
        return;
    }
    Record *r = recordOf(handle);
    const uint32_t count = r->info & 0xffff;
    // A saturated count no longer tells how many holders there are, so the record can never be
    // released.
    if (count == PERMANENT) {
        return;
    }
    if (count > 1) {
        // The count is at least 2 here, so the decrement cannot borrow from the hash bits above
        // it.
        --r->info;
        return;
    }
    CacheSlot &slot = cache[handle % CACHE_SLOTS];
    // A later record may be allocated at this address; a stale slot would then pass off the old
    // matrix as the new zone's. The buffer stays for reuse.
    if (slot.handle == handle) {
        slot.handle = 0;
    }
    unlink(r);
}

// Drops all records at once without unlinking them, so handles given out before become invalid.
// The bucket array keeps its grown size, and the cache is emptied because addresses may be used
// again.
void DBMStorage::clear() {
    entryCount = 0;
    std::memset(buckets, 0, (size_t{mask} + 1) * sizeof(Record *));
    for (CacheSlot &slot : cache) {
        slot.handle = 0;
    }
}

uint32_t DBMStorage::decode(dbm::dbm_t &zone, uintptr_t handle) {
    if (handle == 0) {
        zone.setEmpty(1);
        zone.setInit();
        return 1;
    }
    const raw_t *matrix = cached(handle);
    if (matrix == nullptr) {
        matrix = decodeToCache(handle);
    }
    // Valid on both paths: a cache hit and a fresh decode each leave this handle in its slot.
    const uint32_t dim = cache[handle % CACHE_SLOTS].dim;
    // Copies into a body that zone alone owns: a shared body is left to its other holders.
    zone.setMatrix(matrix, dim);
    return dim;
}

bool DBMStorage::hasZero(uintptr_t handle) {
    if (handle == 0) {
        return true;
    }
    const raw_t *matrix = cached(handle);
    if (matrix != nullptr) {
        return dbm::dbm_containsOrigin(matrix, cache[handle % CACHE_SLOTS].dim);
    }
    // Answered on the encoding itself, so a miss neither decodes the zone nor evicts another one.
    return dbm::dbm_encodedContainsOrigin(encodingOf(handle));
}

// Without the exact flag only one direction is tested: a zone that strictly contains the stored
// one is answered DIFFERENT, not SUPERSET.
relation_t DBMStorage::compareMatrices(const raw_t *a, const raw_t *b, uint32_t dim) const {
    if (exactRelation) {
        return dbm::dbm_compare(a, b, dim);
    }
    return dbm::dbm_isIncludedIn(a, b, dim) ? SUBSET : DIFFERENT;
}

// Both zones must have dimension dim; the cached path does not check it. A cached matrix is
// compared exactly as the flag says, whatever covering asks.
relation_t DBMStorage::relationTo(const raw_t *matrix, uint32_t dim, uintptr_t handle, bool covering) {
    const raw_t *stored = cached(handle);
    if (stored != nullptr) {
        return compareMatrices(matrix, stored, dim);
    }
    if (!exactRelation) {
        // No buffer is passed, so nothing decoded comes back and the cache stays unchanged.
        return dbm::dbm_relationToEncoded(matrix, dim, encodingOf(handle), nullptr);
    }
    raw_t *buffer = scratchFor(dim);
    // A decoded zone has "<=0" (1) in its first cell; 0 tells that nothing was decoded.
    buffer[0] = 0;
    const relation_t r = covering ? dbm::dbm_quickRelationToEncoded(matrix, dim, encodingOf(handle), buffer)
                                  : dbm::dbm_relationToEncoded(matrix, dim, encodingOf(handle), buffer);
    if (buffer[0] == RAW_LE_ZERO) {
        putCache(handle, buffer, dim);
    }
    return r;
}

relation_t DBMStorage::relation(const dbm::dbm_t &zone, uintptr_t handle) {
    if (handle == 0) {
        return exactRelation ? EQUAL : SUBSET;
    }
    return relationTo(zone.const_dbm(), zone.getDimension(), handle);
}

relation_t DBMStorage::coveringRelation(const dbm::dbm_t &zone, uintptr_t handle) {
    if (handle == 0) {
        return relation(zone, handle);
    }
    return relationTo(zone.const_dbm(), zone.getDimension(), handle, true);
}

relation_t DBMStorage::relationStored(uintptr_t a, uintptr_t b) {
    if (a == 0) {
        return b == 0 && exactRelation ? EQUAL : SUBSET;
    }
    if (b == 0) {
        return exactRelation ? SUPERSET : DIFFERENT;
    }
    const uint32_t dim = dbm::dbm_encodedDimension(encodingOf(a));
    const raw_t *ca = cached(a);
    const raw_t *cb = cached(b);
    if (ca != nullptr && cb != nullptr) {
        return compareMatrices(ca, cb, dim);
    }
    if (ca != nullptr) {
        // Safe even when b shares a's slot: relationTo caches b only after the comparison has
        // finished reading ca.
        return relationTo(ca, dim, b);
    }
    raw_t *buffer = scratchFor(dim);
    if (cb != nullptr) {
        relation_t r;
        if (exactRelation) {
            buffer[0] = 0;
            // The library compares a matrix with an encoding, so the question is asked from b's
            // side and turned round: b SUPERSET of a becomes a SUBSET of b.
            r = turnedRound(dbm::dbm_relationToEncoded(cb, dim, encodingOf(a), buffer));
            if (buffer[0] != RAW_LE_ZERO) {
                return r;
            }
        } else {
            // Knowing whether b lies in a would not tell whether a lies in b, so a is decoded and
            // tested in the wanted direction.
            dbm::dbm_decode(buffer, encodingOf(a));
            r = dbm::dbm_isIncludedIn(buffer, cb, dim) ? SUBSET : DIFFERENT;
        }
        // Cached last: a may share b's slot.
        putCache(a, buffer, dim);
        return r;
    }
    // Two matrices are needed at once and there is one scratch buffer, hence the local vector. If
    // both handles share a slot, b stays cached.
    std::vector<raw_t> first(size_t{dim} * dim);
    dbm::dbm_decode(first.data(), encodingOf(a));
    dbm::dbm_decode(buffer, encodingOf(b));
    const relation_t r = compareMatrices(first.data(), buffer, dim);
    putCache(a, first.data(), dim);
    putCache(b, buffer, dim);
    return r;
}

// Cheap tests on pairs of bounds come before the costly zone subtraction. The zone is changed only
// on success, because the hull is built in a copy.
bool DBMStorage::tryMerge(dbm::dbm_t &zone, uintptr_t handle) {
    if (handle == 0) {
        return false;
    }
    const uint32_t dim = zone.getDimension();
    const raw_t *stored = cached(handle);
    if (stored == nullptr) {
        stored = decodeToCache(handle);
    }
    const raw_t *z = zone.const_dbm();
    // A gap between the zones along any pair of clocks rules a convex union out; touching is fine.
    bool sharedEdge = dim < 3;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t k = i + 1; k < dim; ++k) {
            const raw_t f = stored[i * dim + k];
            const raw_t g = z[k * dim + i];
            const raw_t h = stored[k * dim + i];
            const raw_t l = z[i * dim + k];
            // Opposite bounds are paired: a stored lower bound x >= 5 against an upper bound x <=
            // 3 leaves a gap, while x <= 5 touches and passes.
            if (dbm_separates(f, g) || dbm_separates(l, h)) {
                return false;
            }
            if (g == h && f == l) {
                // From dimension 3 on, some pair must have the same bounds in both zones. With one
                // clock this is waived: [0,3] and [2,5] share no bound, yet their union is [0,5].
                sharedEdge = true;
            }
        }
    }
    if (!sharedEdge) {
        return false;
    }
    dbm::dbm_t hull(zone);
    hull += stored;
    // The hull is the union exactly when what it adds to zone lies inside the stored zone.
    dbm::fed_t rest(hull);
    rest -= z;
    if (!rest.isIncludedIn(stored, dim)) {
        return false;
    }
    zone = hull;
    return true;
}

// Unlike tryMerge, the result may hold valuations of neither zone: [0,1] and [4,5] become [0,5].
void DBMStorage::convexUnion(dbm::dbm_t &zone, uintptr_t handle) {
    if (handle == 0) {
        return;
    }
    const uint32_t dim = zone.getDimension();
    raw_t *matrix = zone.getDBM();
    const raw_t *stored = cached(handle);
    if (stored != nullptr) {
        dbm::dbm_hullWith(matrix, stored, dim);
    } else {
        dbm::dbm_convexUnionEncoded(matrix, dim, encodingOf(handle), scratchFor(dim));
    }
}

uint32_t DBMStorage::getDimension(uintptr_t handle) {
    return handle == 0 ? 1 : dbm::dbm_encodedDimension(encodingOf(handle));
}

// ---- MinDBMStorage ---------------------------------------------------------------------------------

MinDBMStorage::MinDBMStorage(base::DataAllocator *allocator, uint32_t shift, bool int16)
    : DBMStorage(allocator, shift, int16) {}

// Same contract as the base version, but chain search and encoding both work from the zone's
// minimal graph; reading stored zones is inherited.
uintptr_t MinDBMStorage::store(const dbm::dbm_t &zone, uint32_t hash) {
    const uint32_t dim = zone.getDimension();
    if (dim == 1) {
        return 0;
    }
    KALMUR_ASSERT(!zone.isEmpty());
    const raw_t *matrix = zone.const_dbm();
    constexpr size_t SMALL = 64;
    uint32_t small[SMALL];
    std::vector<uint32_t> large;
    const size_t words = dbm::dbm_graphWords(dim);
    uint32_t *graph = small;
    // Small graphs stay on the stack, so the usual store needs no heap allocation for them.
    if (words > SMALL) {
        large.resize(words);
        graph = large.data();
    }
    // Graph and count pass through every comparison of the chain and then into the encoder, so
    // they must stay together until the record is made.
    size_t count = dbm::dbm_findMinimalGraph(matrix, dim, graph);
    uintptr_t handle = 0;
    for (Record *r = buckets[chains::index(hash, mask)]; r != nullptr; r = r->next) {
        if (((r->info ^ hash) & HASH_BITS) == 0 &&
            dbm::dbm_equalsEncodedWithGraph(matrix, dim, graph, &count, encodingOf(handleOf(r)))) {
            addReference(r);
            handle = handleOf(r);
            break;
        }
    }
    if (handle == 0) {
        handle = link(dbm::dbm_encodeAnalysed(matrix, dim, graph, count, int16, OFFSET, allocatorCallbacks()),
                      hash);
    }
    putCache(handle, matrix, dim);
    return handle;
}

// ---- Factory ---------------------------------------------------------------------------------------

ZoneStorage *createZoneStorage(base::DataAllocator *allocator, uint32_t shift, int kind) {
    switch (kind) {
    case 0:
        return new DBMStorage(allocator, shift, false);
    case 2:
        return new MinDBMStorage(allocator, shift, false);
    case 3:
        return new MinDBMStorage(allocator, shift, true);
    default:
        return new DBMStorage(allocator, shift, true);
    }
}

// The cases must match those of createZoneStorage, including the default, or the name would
// describe another storage.
const char *getZoneStorageName(int kind) {
    switch (kind) {
    case 0:
        return "DBM copy without diagonal";
    case 2:
        return "DBM minimal graph reduction";
    case 3:
        return "DBM minimal graph reduction on int16";
    default:
        return "DBM copy on int16 without diagonal";
    }
}

// A level outside 1 and 2 falls back to kind 0, while an unknown kind falls back to kind 1. No
// level selects kind 2.
int zoneKindOfLevel(int level) {
    return level == 2 ? 3 : level == 1 ? 1 : 0;
}

} // namespace storage
