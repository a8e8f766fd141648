/*
 * Keeps zone matrices in reference-counted bodies and lets equal ones share a single body. A body
 * comes from allocate, which prefers the free list of its dimension; intern enters it in a hash
 * table or swaps it for an equal body found there; once its last reference goes, it is unlinked
 * and returns to its free list. The table, the lists, the one-clock body and the record pools are
 * process-wide state, set up by the first LibraryInit and torn down by the last.
 */
#include "dbm/zonestorage.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/hash.h"
#include "base/intutils.h"
#include "dbm/fed.h"

namespace dbm {

namespace {

// Covers the 15 low hash bits that info does not keep. Rehashing takes the next bucket bit from
// info, so a smaller mask would make it read dimension bits instead.
constexpr uint32_t INITIAL_MASK = 0x7fff;
// The last doubling, from 2^25 buckets, tests bit 25, which is still among the hash bits kept in
// info.
constexpr uint32_t MAX_MASK = 0x3ffffff;
constexpr uint32_t INITIAL_FREE_LISTS = 16;

// Constant-initialised so that LibraryInit may run before any dynamic initialiser.
constinit dbmtable_t table{0, INITIAL_MASK, 0, true, nullptr};
constinit idbm_t **freeLists = nullptr;
constinit uint32_t freeListLength = 0;
constinit idbm_t *oneClockBody = nullptr;
constinit recordpool_t fedPool{200, sizeof(ifed_t), nullptr, nullptr};
constinit recordpool_t nodePool{600, sizeof(fdbm_t), nullptr, nullptr};
constinit int initCount = 0;

void startUp() {
    table.count = 0;
    table.mask = INITIAL_MASK;
    table.shift = 0;
    table.canGrow = true;
    table.buckets = new idbm_t *[size_t(INITIAL_MASK) + 1]();

    freeLists = new idbm_t *[INITIAL_FREE_LISTS]();
    freeListLength = INITIAL_FREE_LISTS;
    // The library's own reference keeps this body alive until shutDown, however many handles come
    // and go.
    idbm_t *one = idbm_t::allocate(1);
    one->info = 1;
    one->refcount = 1;
    one->matrix()[0] = RAW_LE_ZERO;
    oneClockBody = idbm_t::intern(one);

    fedPool = recordpool_t{200, sizeof(ifed_t), nullptr, nullptr};
    nodePool = recordpool_t{600, sizeof(fdbm_t), nullptr, nullptr};
}

void shutDown() {
    nodePool.freeAll();
    fedPool.freeAll();
    // Dropping the last reference unlinks the body and puts it on a free list, so this must
    // precede both the walk over the lists and the deletion of the buckets.
    idbm_t::release(oneClockBody);
    oneClockBody = nullptr;
    // Free bodies are returned to the system as well, so that nothing unreachable is left behind.
    for (uint32_t d = 0; d < freeListLength; ++d) {
        for (idbm_t *b = freeLists[d]; b != nullptr;) {
            idbm_t *next = b->next;
            ::operator delete(b);
            b = next;
        }
    }
    delete[] freeLists;
    freeLists = nullptr;
    freeListLength = 0;
    delete[] table.buckets;
    table.buckets = nullptr;
    table.count = 0;
}

} // namespace

// Dimension 13 has 169 cells and takes the integer copy; dimension 14 has 196 and takes memcpy.
void dbm_copyCells(raw_t *dst, const raw_t *src, size_t n) {
    if (n < 180)
        base_copyInts(dst, src, n);
    else
        std::memcpy(dst, src, n * sizeof(raw_t));
}

idbm_t *idbm_t::allocate(uint32_t dim) {
    if (dim < freeListLength && freeLists[dim] != nullptr) {
        idbm_t *b = freeLists[dim];
        freeLists[dim] = b->next;
        return b;
    }
    return static_cast<idbm_t *>(::operator new(sizeof(idbm_t) + sizeof(raw_t) * size_t(dim) * dim));
}

void idbm_t::deallocate(idbm_t *body) {
    const uint32_t dim = body->dim();
    if (dim >= freeListLength) {
        body->next = nullptr;
        // With 16 lists, a body of dimension 16 extends the array to 24, leaving room for
        // dimensions up to 23.
        const uint32_t length = dim + 8;
        idbm_t **grown = new idbm_t *[length];
        for (uint32_t i = 0; i < freeListLength; ++i)
            grown[i] = freeLists[i];
        for (uint32_t i = freeListLength; i < length; ++i)
            grown[i] = nullptr;
        delete[] freeLists;
        freeLists = grown;
        freeListLength = length;
    }
    body->next = freeLists[dim];
    freeLists[dim] = body;
}

// The back link addresses either a bucket or the previous body's next field, so the chain head
// needs no special case.
void idbm_t::unlink() {
    *backLink = next;
    if (next != nullptr)
        next->backLink = backLink;
    --table.count;
    info &= ~IN_TABLE;
}

void idbm_t::remove(idbm_t *body) {
    if (body->isInTable())
        body->unlink();
    deallocate(body);
}

idbm_t *idbm_t::copyOf(const raw_t *matrix, uint32_t dim) {
    idbm_t *b = allocate(dim);
    b->info = dim;
    b->refcount = 1;
    dbm_copyCells(b->matrix(), matrix, size_t(dim) * dim);
    return b;
}

idbm_t *idbm_t::prepareForChange(idbm_t *body) {
    if (body->refcount < 2) {
        // Changing the cells in place would leave the body filed under a hash that no longer
        // matches.
        if (body->isInTable())
            body->unlink();
        return body;
    }
    // Another holder remains, so the body stays valid while it is copied.
    --body->refcount;
    return copyOf(body->matrix(), body->dim());
}

idbm_t *idbm_t::oneClock() {
    ++oneClockBody->refcount;
    return oneClockBody;
}

idbm_t *idbm_t::intern(idbm_t *b) {
    if (b->isInTable())
        return b;
    const uint32_t dim = b->dim();
    const size_t cells = size_t(dim) * dim;
    const uint32_t h = uint32_t(base_hash64(b->matrix(), cells * sizeof(raw_t), 0));
    // Set before the search so that one comparison of info covers dimension and hash bits; the
    // cell comparison then runs over matrices of equal size.
    b->info = (b->info & (DIM_MASK | IN_TABLE)) | IN_TABLE | (h & HASH_MASK);
    idbm_t **slot = &table.buckets[h & table.mask];
    for (idbm_t *n = *slot; n != nullptr; n = n->next) {
        if (n->info == b->info && base_areIntsEqual(n->matrix(), b->matrix(), cells)) {
            ++n->refcount;
            // This body was never linked, and other holders may remain; with the bit left on, a
            // later remove would unlink it through meaningless pointers.
            b->info &= ~IN_TABLE;
            if (--b->refcount == 0)
                deallocate(b);
            return n;
        }
    }
    b->backLink = slot;
    b->next = *slot;
    if (*slot != nullptr)
        (*slot)->backLink = &b->next;
    *slot = b;
    ++table.count;
    // With shift 0, the 32768th body exceeds mask 32767 and doubles the buckets to 65536.
    if (table.count > (table.mask >> table.shift) && table.canGrow) {
        dbmtable_t::rehash(&table.buckets, &table.mask);
        table.canGrow = table.mask < MAX_MASK;
    }
    return b;
}

dbmtable_t &dbm_zoneTable() {
    return table;
}

void recordpool_t::grow() {
    // The leading pointer chains the blocks for freeAll; the records follow it.
    char *block = static_cast<char *>(::operator new(perBlock *recordSize + sizeof(void *)));
    *reinterpret_cast<void **>(block) = blocks;
    blocks = block;
    char *first = block + sizeof(void *);
    for (size_t k = 0; k + 1 < perBlock; ++k)
        *reinterpret_cast<void **>(first + k * recordSize) = first + (k + 1) * recordSize;
    *reinterpret_cast<void **>(first + (perBlock - 1) * recordSize) = freeList;
    freeList = first;
}

// Frees whole blocks, so records still taken from the pool become invalid too.
void recordpool_t::freeAll() {
    void *block = blocks;
    blocks = nullptr;
    freeList = nullptr;
    while (block != nullptr) {
        void *next = *static_cast<void **>(block);
        ::operator delete(block);
        block = next;
    }
}

size_t recordpool_t::blockCount() const {
    size_t n = 0;
    for (void *b = blocks; b != nullptr; b = *static_cast<void **>(b))
        ++n;
    return n;
}

recordpool_t &dbm_fedPool() {
    return fedPool;
}
recordpool_t &dbm_nodePool() {
    return nodePool;
}

LibraryInit::LibraryInit() {
    if (initCount++ == 0)
        startUp();
}

LibraryInit::~LibraryInit() {
    if (--initCount == 0)
        shutDown();
}

} // namespace dbm
