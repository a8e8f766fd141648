#pragma once
// Storage of zone bodies: the reference-counted record that carries a raw matrix, the free lists
// by dimension, the global hash-consing table, the shared one-clock zone and the record pools of the
// federations. Everything here is process-wide and single-threaded.

#include <cstddef>
#include <cstdint>

#include "dbm/constraints.h"

namespace dbm {

/// Zone body: one heap block holding this head followed by the dim*dim cells of a closed, non-empty
/// raw matrix. A body that is in the hash-consing table must never be changed in place.
struct idbm_t {
    idbm_t *next;      ///< next in the bucket chain (in the table) or in the free list (free)
    idbm_t **backLink; ///< in the table: address of the pointer that points to this body
    uint32_t info;     ///< bits 0-14 dimension, 15-30 hash bits, 31 in the table
    uint32_t refcount; ///< handles and lists pointing to the body

    static constexpr uint32_t DIM_MASK = 0x7fff;
    static constexpr uint32_t HASH_MASK = 0x7fff8000;
    static constexpr uint32_t IN_TABLE = 0x80000000;

    raw_t *matrix() { return reinterpret_cast<raw_t *>(this + 1); }
    const raw_t *matrix() const { return reinterpret_cast<const raw_t *>(this + 1); }
    uint32_t dim() const { return info & DIM_MASK; }
    bool isInTable() const { return (info & IN_TABLE) != 0; }

    /// Uninitialised body of dimension dim (from its free list when possible); the caller sets
    /// info and refcount.
    static idbm_t *allocate(uint32_t dim);
    /// Puts a body that is not in the table on the free list of its dimension.
    static void deallocate(idbm_t *body);
    /// For a body whose refcount reached 0: leaves the table if in it, then goes to its free list.
    static void remove(idbm_t *body);
    /// Drops one reference.
    static void release(idbm_t *body) {
        if (--body->refcount == 0)
            remove(body);
    }
    /// Takes the body out of the hash-consing table (it must be in it) and clears bit 31.
    void unlink();
    /// A new unshared body (refcount 1, not in the table) holding a copy of the matrix.
    static idbm_t *copyOf(const raw_t *matrix, uint32_t dim);
    /// Copy-on-write: returns a body that the caller alone owns and may change. An unshared body
    /// leaves the table and is returned itself; a shared one loses a reference and is copied.
    static idbm_t *prepareForChange(idbm_t *body);
    /// The shared body of dimension 1 with one more reference.
    static idbm_t *oneClock();
    /// Hash-consing: enters the body in the table, or returns an equal body already there (with one
    /// more reference, the given body losing one). Returns the body to use.
    static idbm_t *intern(idbm_t *body);
};

/// Copies n matrix cells (block copy from 180 cells on, else the unrolled integer copy).
void dbm_copyCells(raw_t *dst, const raw_t *src, size_t n);

/// The hash-consing table of zone bodies. The growth (rehash) is generic over records whose head is
/// a next pointer, a back-link pointer and a 32-bit word holding hash bits above the old mask.
struct dbmtable_t {
    uint64_t count;
    uint32_t mask;
    uint32_t shift;
    bool canGrow;
    idbm_t **buckets;

    template <class T> static void rehash(T ***bucketsField, uint32_t *maskField) {
        const uint32_t n = *maskField + 1;
        T **old = *bucketsField;
        T **table = new T *[2 * size_t(n)];
        for (uint32_t i = 0; i < n; ++i)
            table[n + i] = nullptr;
        for (uint32_t i = 0; i < n; ++i) {
            table[i] = nullptr;
            for (T *r = old[i]; r != nullptr;) {
                T *following = r->next;
                T **slot = &table[i + (r->info & n)];
                r->backLink = slot;
                r->next = *slot;
                if (*slot != nullptr)
                    (*slot)->backLink = &r->next;
                *slot = r;
                r = following;
            }
        }
        *maskField = 2 * n - 1;
        *bucketsField = table;
        delete[] old;
    }
};

/// The global zone table (exposed for inspection by tests and statistics).
dbmtable_t &dbm_zoneTable();

/// Pool of fixed-size records threaded into a free list through their first word. Blocks are kept
/// until the library shuts down.
struct recordpool_t {
    size_t perBlock;
    size_t recordSize;
    void *blocks;
    void *freeList;

    void *take() {
        if (freeList == nullptr)
            grow();
        void *r = freeList;
        freeList = *static_cast<void **>(r);
        return r;
    }
    void give(void *r) {
        *static_cast<void **>(r) = freeList;
        freeList = r;
    }
    void grow();
    void freeAll();
    /// Number of blocks allocated so far.
    size_t blockCount() const;
};

recordpool_t &dbm_fedPool();
recordpool_t &dbm_nodePool();

/// Start-up and shut-down of the zone library. Every translation unit that uses zones holds one
/// instance (from this header), so the library is set up before any static object holding zones
/// is built and taken down only after the last such object is destroyed.
class LibraryInit {
public:
    LibraryInit();
    ~LibraryInit();
    LibraryInit(const LibraryInit &) = delete;
    LibraryInit &operator=(const LibraryInit &) = delete;
};
static LibraryInit libraryInit_;

} // namespace dbm
