#pragma once

#include "base/object.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>

namespace base {

/// Pooled allocator for many small, long-lived blocks of 32-bit words (the
/// encoded states of a store). Blocks are carved from 32 MiB pools with a bump
/// pointer; given-back blocks go to free lists by size in 8-byte units. There
/// is no per-block header: callers give back each block once, with the size
/// they allocated it with. Blocks are never destroyed one by one; all memory
/// goes with reset() or the allocator. A request must fit in one pool.
class DataAllocator : public Object {
public:
    /// Bytes of blocks in one pool, and the same in 8-byte units.
    static constexpr size_t POOL_BYTES = 0x2000000;
    static constexpr size_t POOL_UNITS = POOL_BYTES / 8;

    DataAllocator();
    DataAllocator(const DataAllocator &) = delete;
    DataAllocator &operator=(const DataAllocator &) = delete;
    ~DataAllocator() override;

    /// Room for n words, 8-byte aligned; null for n = 0. Throws std::bad_alloc
    /// for a request larger than one pool.
    uint32_t *allocate(size_t n);
    /// Gives back a block of n words (n as allocated); n = 0 does nothing.
    void deallocate(void *block, size_t n);

    /// Plain callbacks for the zone encoders; allocator is a DataAllocator*.
    static uint32_t *allocateFunction(size_t n, void *allocator);
    static void deallocateFunction(void *block, size_t n, void *allocator);

    /// Frees every pool but the newest, rewinds it and empties the free lists.
    /// Every block handed out before becomes invalid.
    void reset();

    /// Consistency check: block lies in handed-out memory and is not on the
    /// free list of index (indexes beyond the table count as empty lists).
    bool isInUse(const void *block, size_t index) const;

    void printStats(std::ostream &os) const;
    void printStats(FILE *file) const;

    size_t getNumberOfPools() const;
    size_t getFreeListTableSize() const { return tableSize; }

private:
    struct FreeBlock {
        FreeBlock *next;
    };
    struct Pool {
        Pool *older;
        // POOL_BYTES of blocks follow the link.
        char *begin() { return reinterpret_cast<char *>(this) + sizeof(Pool); }
        char *end() { return begin() + POOL_BYTES; }
    };

    void pushFree(char *block, size_t units);
    void newPool();
    size_t freeBytes() const;

    std::unique_ptr<FreeBlock *[]> freeLists; ///< by size in units; grows to the largest freed
    size_t tableSize;
    Pool *pools;
    char *current;
    char *end;
};

} // namespace base
