/*
 * Hands out blocks of 32-bit words from large pools and recycles freed blocks through one free
 * list per size. A request is served from the list of its exact size, then from the unused end of
 * the newest pool, and last from a new pool. Blocks carry no size, so the caller has to give
 * deallocate the word count it allocated. Freed blocks stay with the allocator: pools go back to
 * the system only in reset, which keeps the newest, and in the destructor. Nothing here locks, so
 * threads sharing an allocator must synchronise their calls.
 */
#include "base/dataallocator.h"

#include "base/assert.h"
#include "base/console.h"
#include "base/filestreambuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace base {

namespace {
constexpr size_t INITIAL_TABLE_SIZE = 145;
// Block sizes are counted in units of eight bytes, or two words. Even the smallest block can
// therefore hold the link that pushFree writes into it.
constexpr size_t UNIT = 8;

// Rounds up to whole units: 1 or 2 words take one unit, 3 words take two.
inline size_t unitsOf(size_t words) {
    return (words + 1) / 2;
}
} // namespace

// The first pool is made at once, because reset and isInUse use the newest pool without a null
// check. The parentheses after the array set every list to empty.
DataAllocator::DataAllocator()
    : freeLists(new FreeBlock *[INITIAL_TABLE_SIZE]()), tableSize(INITIAL_TABLE_SIZE), pools(nullptr),
      current(nullptr), end(nullptr) {
    newPool();
}

DataAllocator::~DataAllocator() {
    while (pools != nullptr) {
        Pool *older = pools->older;
        free(pools);
        pools = older;
    }
}

// Nothing is changed until malloc has succeeded, so a failure leaves the allocator as it was.
// Moving current and end gives up the old pool's tail; allocate saves it beforehand.
void DataAllocator::newPool() {
    void *memory = malloc(sizeof(Pool) + POOL_BYTES);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    Pool *pool = static_cast<Pool *>(memory);
    pool->older = pools;
    pools = pool;
    current = pool->begin();
    end = pool->end();
}

void DataAllocator::pushFree(char *block, size_t units) {
    // The table is indexed by unit count and grows with some slack: a block of 200 units gives it
    // 208 entries, the new ones empty.
    if (units >= tableSize) {
        const size_t newSize = units + 8;
        std::unique_ptr<FreeBlock *[]> grown(new FreeBlock *[newSize]());
        memcpy(grown.get(), freeLists.get(), tableSize * sizeof(FreeBlock *));
        freeLists = std::move(grown);
        tableSize = newSize;
    }
    // The link overwrites the start of the freed block. The newest block comes first, so it is the
    // first to be reused.
    FreeBlock *free = reinterpret_cast<FreeBlock *>(block);
    free->next = freeLists[units];
    freeLists[units] = free;
}

// The memory is not cleared, and a recycled block still holds old data. A request for zero words
// returns null, which deallocate accepts with n = 0.
uint32_t *DataAllocator::allocate(size_t n) {
    if (n == 0) {
        return nullptr;
    }
    const size_t u = unitsOf(n);
    if (u > POOL_UNITS) {
        // A block must fit in one pool; anything larger would overrun it.
        throw std::bad_alloc();
    }
    // Only the exact size is looked up; larger free blocks are not split. A size beyond the table
    // has no list yet.
    if (u < tableSize && freeLists[u] != nullptr) {
        FreeBlock *block = freeLists[u];
        freeLists[u] = block->next;
        return reinterpret_cast<uint32_t *>(block);
    }
    const size_t bytes = u * UNIT;
    if (bytes <= static_cast<size_t>(end - current)) {
        char *block = current;
        current += bytes;
        return reinterpret_cast<uint32_t *>(block);
    }
    // The newest pool is exhausted: keep its tail for requests of about half
    // its size, then start a new pool.
    const size_t rest = static_cast<size_t>(end - current) / UNIT;
    char *tail = current;
    newPool();
    if (rest > 0) {
        // A tail of 9 units is filed under 5, which never exceeds its real size. An empty tail is
        // skipped, as list 0 serves no request.
        pushFree(tail, (rest + 1) / 2);
    }
    char *block = current;
    current += bytes;
    return reinterpret_cast<uint32_t *>(block);
}

void DataAllocator::deallocate(void *block, size_t n) {
    if (n == 0) {
        return;
    }
    // Beyond the table's indexes isInUse only asks whether the block lies in handed-out memory.
    KALMUR_ASSERT(isInUse(block, SIZE_MAX));
    const size_t u = unitsOf(n);
    char *start = static_cast<char *>(block);
    // The block handed out last goes straight back to the pool, so blocks freed in reverse order
    // of allocation leave no list entries.
    if (start + u * UNIT == current) {
        current = start;
        return;
    }
    pushFree(start, u);
}

// Plain function forms for callers that keep a function pointer and an untyped context. The
// context must point to a DataAllocator.
uint32_t *DataAllocator::allocateFunction(size_t n, void *allocator) {
    return static_cast<DataAllocator *>(allocator)->allocate(n);
}

void DataAllocator::deallocateFunction(void *block, size_t n, void *allocator) {
    static_cast<DataAllocator *>(allocator)->deallocate(block, n);
}

// Invalidates every block at once. The lists must be emptied too, since their entries point into
// released pools or into memory about to be handed out again.
void DataAllocator::reset() {
    Pool *older = pools->older;
    while (older != nullptr) {
        Pool *next = older->older;
        free(older);
        older = next;
    }
    pools->older = nullptr;
    current = pools->begin();
    end = pools->end();
    for (size_t i = 0; i < tableSize; ++i) {
        freeLists[i] = nullptr;
    }
}

bool DataAllocator::isInUse(const void *block, size_t index) const {
    const char *p = static_cast<const char *>(block);
    // In the newest pool only the part below current has been handed out; older pools count in
    // full.
    bool inside = p >= pools->begin() && p < current;
    for (Pool *pool = pools->older; !inside && pool != nullptr; pool = pool->older) {
        inside = p >= pool->begin() && p < pool->end();
    }
    if (!inside) {
        return false;
    }
    // The index is a size in units, not words. Only that list is searched, so a block freed under
    // another size still counts as in use.
    if (index < tableSize) {
        for (const FreeBlock *f = freeLists[index]; f != nullptr; f = f->next) {
            if (reinterpret_cast<const char *>(f) == p) {
                return false;
            }
        }
    }
    return true;
}

size_t DataAllocator::getNumberOfPools() const {
    size_t n = 0;
    for (Pool *pool = pools; pool != nullptr; pool = pool->older) {
        ++n;
    }
    return n;
}

size_t DataAllocator::freeBytes() const {
    size_t bytes = 0;
    for (size_t i = 0; i < tableSize; ++i) {
        for (const FreeBlock *f = freeLists[i]; f != nullptr; f = f->next) {
            // Sizes come from the list index, so a saved pool tail counts with the size it is
            // filed under.
            bytes += i * UNIT;
        }
    }
    return bytes;
}

namespace {
void printFigure(std::ostream &os, const char *label, uint64_t bytes) {
    os << label << ": " << bytes << "B";
    if (bytes > 1024) {
        os << "\t= ";
        base_printSize(os, bytes);
    }
    os << "\n";
}
} // namespace

void DataAllocator::printStats(std::ostream &os) const {
    const size_t numPools = getNumberOfPools();
    const uint64_t total = static_cast<uint64_t>(numPools) * POOL_BYTES;
    const uint64_t deallocated = freeBytes();
    const uint64_t available = static_cast<uint64_t>(end - current);
    os << "DataAllocator stats: " << numPools << " pools allocated\n";
    printFigure(os, "Total memory             ", total);
    // Not tracked directly: it is what remains after free blocks and the newest pool's unused end
    // are subtracted.
    printFigure(os, "Memory allocated         ", total - deallocated - available);
    printFigure(os, "Available in current pool", available);
    printFigure(os, "Deallocated available    ", deallocated);
    os << "Details of deallocated memory:";
    for (size_t i = 0; i < tableSize; ++i) {
        uint64_t bytes = 0;
        for (const FreeBlock *f = freeLists[i]; f != nullptr; f = f->next) {
            bytes += i * UNIT;
        }
        if (bytes != 0) {
            // The number in brackets is the block size in units, followed by the total held in
            // that list.
            os << " [" << i << "]=";
            base_printSize(os, bytes);
        }
    }
    os << "\n";
}

void DataAllocator::printStats(FILE *file) const {
    io::FileStreamBuffer buffer(file);
    std::ostream os(&buffer);
    printStats(os);
}

} // namespace base
