#pragma once
// Hash-consing storages for the zones of stored states. Every distinct zone is kept once, in the
// zone library's compact encoding, with a reference count; the state table refers to it by a
// handle of one pointer-sized word and asks the storage the questions it has about stored zones.

#include "base/dataallocator.h"
#include "base/object.h"
#include "base/pointer.h"
#include "dbm/constraints.h"
#include "dbm/mingraph.h"
#include "dbm/zone.h"

#include <cstddef>
#include <cstdint>

namespace storage {

/// Keeps one encoded copy of every distinct zone. The caller supplies a 32-bit hash with every
/// store and passes zones of real bodies (never the empty-zone tag). The null handle is the zone of
/// dimension 1. A handle is valid from store until its count drops to zero or the storage is
/// cleared; calls must not interleave (a decode cache and a scratch matrix are shared).
class ZoneStorage : public base::Object {
public:
    ~ZoneStorage() override = default;

    /// "base:EXACT_RELATION" with a non-null value (pointer to bool) sets the exact-relation flag.
    virtual void setProperty(const int *key, const void *value) {
        (void)key;
        (void)value;
    }
    /// zone becomes a private copy of the stored zone; returns its dimension.
    virtual uint32_t decode(dbm::dbm_t &zone, uintptr_t handle) = 0;
    /// Whether the stored zone contains the valuation where every clock is 0.
    virtual bool hasZero(uintptr_t handle) = 0;
    /// Handle of the stored copy, with one more reference.
    virtual uintptr_t store(const dbm::dbm_t &zone, uint32_t hash) = 0;
    /// One reference less; the record goes at zero.
    virtual void release(uintptr_t handle) = 0;
    virtual void clear() = 0;
    /// Relation of zone to the stored zone (exact, or only SUBSET and DIFFERENT without the flag).
    virtual relation_t relation(const dbm::dbm_t &zone, uintptr_t handle) = 0;
    /// As relation, but a zone inside the stored zone may answer SUBSET though the two are equal: for
    /// a caller that treats both alike, which spares decoding the stored zone to tell them apart.
    virtual relation_t coveringRelation(const dbm::dbm_t &zone, uintptr_t handle) = 0;
    /// Relation of stored zone a to stored zone b, both of one dimension.
    virtual relation_t relationStored(uintptr_t a, uintptr_t b) = 0;
    /// True when zone united with the stored zone is convex; zone has then become that union.
    virtual bool tryMerge(dbm::dbm_t &zone, uintptr_t handle) = 0;
    virtual bool isExactRelation() = 0;
    /// zone becomes the entry-wise maximum of itself and the stored zone.
    virtual void convexUnion(dbm::dbm_t &zone, uintptr_t handle) = 0;
    virtual uint32_t getDimension(uintptr_t handle) = 0;
};

/// The hash-consing table shared by the zone storages. Records, allocated from the DataAllocator:
/// link (two words), back-link (two words), info word (bits 0-15 reference count, 0xffff meaning
/// permanent; bits 16-31 the hash's bits 16-31), then the encoded zone, whose address is the handle.
class AbstractZoneStorage : public ZoneStorage {
public:
    /// The low 8 bits of shift slow the growth: the buckets double when the record count exceeds
    /// mask >> shift.
    AbstractZoneStorage(base::DataAllocator *allocator, uint32_t shift);
    ~AbstractZoneStorage() override;

    uint64_t getEntryCount() const { return entryCount; }
    uint32_t getMask() const { return mask; }
    /// Reference count of a stored zone (0xffff: permanent).
    static uint32_t getReferenceCount(uintptr_t handle) { return recordOf(handle)->info & 0xffff; }

protected:
    /// Words in front of the encoding: link, back-link and info word.
    static constexpr uint32_t OFFSET = 5;
    static constexpr uint32_t PERMANENT = 0xffff;

    struct Record {
        Record *next;
        Record **backLink;
        uint32_t info;
    };
    static Record *recordOf(uintptr_t handle) {
        return reinterpret_cast<Record *>(handle - OFFSET * sizeof(uint32_t));
    }
    static uintptr_t handleOf(void *record) {
        return reinterpret_cast<uintptr_t>(record) + OFFSET * sizeof(uint32_t);
    }
    static dbm::mingraph_t encodingOf(uintptr_t handle) { return reinterpret_cast<dbm::mingraph_t>(handle); }

    /// Adds one reference to a found record (a count reaching 0xffff stays there).
    static void addReference(Record *record) {
        if ((record->info & 0xffff) != PERMANENT) {
            ++record->info;
        }
    }
    /// Links a freshly encoded block with count 1 at the front of its bucket and grows the table.
    uintptr_t link(int32_t *block, uint32_t hash);
    /// Unlinks a record whose count dropped to zero and gives its block back.
    void unlink(Record *record);
    dbm::allocator_t allocatorCallbacks() const {
        return {allocator.get(), base::DataAllocator::allocateFunction,
                base::DataAllocator::deallocateFunction};
    }

    base::Pointer<base::DataAllocator> allocator;
    uint64_t entryCount;
    uint32_t mask;
    uint32_t shift;
    bool growable;
    Record **buckets;
};

/// Zones as full matrices without diagonal (16-bit values where every bound fits when asked), with
/// a direct-mapped cache of decoded matrices keyed by handle modulo 373.
class DBMStorage : public AbstractZoneStorage {
public:
    DBMStorage(base::DataAllocator *allocator, uint32_t shift, bool int16);
    ~DBMStorage() override;

    void setProperty(const int *key, const void *value) override;
    uint32_t decode(dbm::dbm_t &zone, uintptr_t handle) override;
    bool hasZero(uintptr_t handle) override;
    uintptr_t store(const dbm::dbm_t &zone, uint32_t hash) override;
    void release(uintptr_t handle) override;
    void clear() override;
    relation_t relation(const dbm::dbm_t &zone, uintptr_t handle) override;
    relation_t coveringRelation(const dbm::dbm_t &zone, uintptr_t handle) override;
    relation_t relationStored(uintptr_t a, uintptr_t b) override;
    bool tryMerge(dbm::dbm_t &zone, uintptr_t handle) override;
    bool isExactRelation() override { return exactRelation; }
    void convexUnion(dbm::dbm_t &zone, uintptr_t handle) override;
    uint32_t getDimension(uintptr_t handle) override;

    static constexpr uint32_t CACHE_SLOTS = 373;

protected:
    struct CacheSlot {
        uintptr_t handle; ///< 0 when empty
        uint32_t dim;
        raw_t *matrix; ///< dim * dim bounds, kept while the slot is reused at the same dimension
    };

    /// Looks for an equal record in the chain of hash; found: one more reference.
    uintptr_t find(const raw_t *matrix, uint32_t dim, uint32_t hash);
    /// The cached matrix of handle, or null.
    const raw_t *cached(uintptr_t handle) const {
        const CacheSlot &slot = cache[handle % CACHE_SLOTS];
        return slot.handle == handle ? slot.matrix : nullptr;
    }
    /// Copies matrix into the slot of handle; returns the cached copy.
    const raw_t *putCache(uintptr_t handle, const raw_t *matrix, uint32_t dim);
    /// Decodes into the slot of handle and returns the cached matrix.
    const raw_t *decodeToCache(uintptr_t handle);
    /// The scratch matrix with room for dimension dim.
    raw_t *scratchFor(uint32_t dim);
    /// Relation of a raw zone to a stored one, caching the stored zone when it had to be decoded;
    /// covering: SUBSET may stand for EQUAL (see coveringRelation).
    relation_t relationTo(const raw_t *matrix, uint32_t dim, uintptr_t handle, bool covering = false);
    /// Relation of two matrices by the exactness rule.
    relation_t compareMatrices(const raw_t *a, const raw_t *b, uint32_t dim) const;

    bool int16;
    bool exactRelation;
    uint32_t scratchCapacity;
    raw_t *scratch;
    CacheSlot cache[CACHE_SLOTS];
};

/// Zones as minimal constraint graphs; the graph is computed once per store and serves the
/// comparisons and the new record.
class MinDBMStorage : public DBMStorage {
public:
    MinDBMStorage(base::DataAllocator *allocator, uint32_t shift, bool int16);
    uintptr_t store(const dbm::dbm_t &zone, uint32_t hash) override;
};

/// 0: full matrices, 32 bits; 1 (and any unknown kind): full, 16 bits; 2: minimal graphs, 32 bits;
/// 3: minimal graphs, 16 bits.
ZoneStorage *createZoneStorage(base::DataAllocator *allocator, uint32_t shift, int kind);
const char *getZoneStorageName(int kind);
/// Zone kinds of the storage levels 0, 1, 2: 0, 1, 3.
int zoneKindOfLevel(int level);

} // namespace storage
