/*
 * Pins down how the allocator hands out and reuses memory, mostly by comparing returned addresses.
 * Requests are given in 32-bit words and rounded up to units of two words, while isInUse takes its
 * size in units. A freed block either rewinds the current pool, if it was the last one handed out,
 * or goes to a free list for its unit count. Several tests therefore allocate a small block after
 * the one under test, to keep it from being last.
 */
#include "base/dataallocator.h"
#include "base/pointer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <new>
#include <sstream>

namespace {

using base::DataAllocator;

TEST(DataAllocator, ZeroWordsAllocateNothing) {
    DataAllocator alloc;
    EXPECT_EQ(alloc.allocate(0), nullptr);
    uint32_t *a = alloc.allocate(2);
    alloc.deallocate(a, 0); // does nothing
    // The address right behind a shows that neither zero-sized call moved the bump pointer or
    // filed a block.
    EXPECT_EQ(alloc.allocate(2), a + 2);
}

TEST(DataAllocator, LastBlockGivenBackRewindsTheBumpPointer) {
    DataAllocator alloc;
    uint32_t *a = alloc.allocate(3); // 2 units
    uint32_t *b = alloc.allocate(1);
    EXPECT_EQ(reinterpret_cast<char *>(b) - reinterpret_cast<char *>(a), 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    // The order matters: b is last and rewinds the pool, which makes a the last block in turn.
    // Freeing a first would file it on a free list.
    alloc.deallocate(b, 1);
    alloc.deallocate(a, 3);
    EXPECT_FALSE(alloc.isInUse(a, 2)); // rewound, beyond the used part
    EXPECT_EQ(alloc.allocate(4), a);   // 4 words are 2 units too
    EXPECT_TRUE(alloc.isInUse(a, 2));
}

TEST(DataAllocator, FreeListsServeTheSameSizeLastInFirstOut) {
    DataAllocator alloc;
    uint32_t *a = alloc.allocate(6);
    uint32_t *b = alloc.allocate(5);
    // Keeps b away from the end of the used part, so both blocks go to the list instead of
    // rewinding the pool.
    uint32_t *guard = alloc.allocate(1);
    alloc.deallocate(a, 6);
    alloc.deallocate(b, 5); // both 3 units
    EXPECT_FALSE(alloc.isInUse(a, 3));
    EXPECT_TRUE(alloc.isInUse(a, 4)); // not on the list of another size
    EXPECT_EQ(alloc.allocate(6), b);
    EXPECT_EQ(alloc.allocate(5), a);
    // The guard's single word occupies a whole unit, hence the next block starts two words on.
    EXPECT_EQ(alloc.allocate(6), guard + 2); // list empty again: bump
}

TEST(DataAllocator, OversizedBlocksGrowTheTable) {
    DataAllocator alloc;
    EXPECT_EQ(alloc.getFreeListTableSize(), 145u);
    uint32_t *big = alloc.allocate(400); // 200 units
    // Without this block, freeing the big one would rewind the pool and leave the table at its
    // first size.
    alloc.allocate(1);
    // Unit count 200 lies beyond the 145 entries, so the table has to grow before the block can be
    // filed. The request for 399 words rounds up to the same 200 units and finds it.
    alloc.deallocate(big, 400);
    EXPECT_EQ(alloc.getFreeListTableSize(), 208u);
    EXPECT_EQ(alloc.allocate(399), big);
}

TEST(DataAllocator, ExhaustedPoolStartsANewOneAndKeepsItsTail) {
    DataAllocator alloc;
    // Leave 10 units in the first pool.
    const size_t units = DataAllocator::POOL_UNITS - 10;
    uint32_t *first = alloc.allocate(2 * units);
    EXPECT_EQ(alloc.getNumberOfPools(), 1u);
    uint32_t *second = alloc.allocate(40); // 20 units: does not fit
    EXPECT_EQ(alloc.getNumberOfPools(), 2u);
    EXPECT_TRUE(alloc.isInUse(second, 20));
    EXPECT_TRUE(alloc.isInUse(first, units));
    // The 10-unit tail is filed under 5 units.
    uint32_t *tail = alloc.allocate(10);
    EXPECT_EQ(tail, first + 2 * units);
}

TEST(DataAllocator, RequestLargerThanAPoolIsRefused) {
    DataAllocator alloc;
    // One word over a pool rounds up to one unit too many. The refusal must come before a new pool
    // is made, so the count stays at 1.
    EXPECT_THROW(alloc.allocate(2 * DataAllocator::POOL_UNITS + 1), std::bad_alloc);
    EXPECT_EQ(alloc.getNumberOfPools(), 1u);
    // A whole pool is still a valid request.
    EXPECT_NE(alloc.allocate(2 * DataAllocator::POOL_UNITS), nullptr);
}

TEST(DataAllocator, ResetKeepsOnePoolAndForgetsFreeBlocks) {
    DataAllocator alloc;
    // Fills the first pool completely, which places b at the very start of the second.
    uint32_t *a = alloc.allocate(2 * DataAllocator::POOL_UNITS);
    uint32_t *b = alloc.allocate(8);
    alloc.allocate(2);
    alloc.deallocate(b, 8);
    EXPECT_EQ(alloc.getNumberOfPools(), 2u);
    alloc.reset();
    EXPECT_EQ(alloc.getNumberOfPools(), 1u);
    // The first pool is gone after the reset, so a serves as a bare address here and must not be
    // dereferenced.
    EXPECT_FALSE(alloc.isInUse(a, 0));
    EXPECT_EQ(alloc.allocate(8), b); // the list is empty: bump from the start
}

TEST(DataAllocator, CallbacksForwardToTheAllocator) {
    base::Pointer<DataAllocator> alloc(new DataAllocator());
    uint32_t *a = DataAllocator::allocateFunction(4, alloc.get());
    uint32_t *b = alloc->allocate(4);
    // b lies behind a, so a goes to the free list and the next request of equal size gets it back.
    DataAllocator::deallocateFunction(a, 4, alloc.get());
    EXPECT_EQ(alloc->allocate(4), a);
    EXPECT_NE(a, b);
}

TEST(DataAllocator, StatisticsReport) {
    DataAllocator alloc;
    uint32_t *a = alloc.allocate(600); // 300 units, 2400 bytes
    alloc.allocate(1000);
    alloc.deallocate(a, 600);
    std::ostringstream os;
    alloc.printStats(os);
    // The parts add up to the pool: 4000 bytes in use, 2400 freed and 33548032 never handed out
    // make 33554432. The key in brackets is the size in units, 300 * 8 = 2400 bytes.
    EXPECT_EQ(os.str(), "DataAllocator stats: 1 pools allocated\n"
                        "Total memory             : 33554432B\t= 32.0MB\n"
                        "Memory allocated         : 4000B\t= 3.9kB\n"
                        "Available in current pool: 33548032B\t= 32.0MB\n"
                        "Deallocated available    : 2400B\t= 2.3kB\n"
                        "Details of deallocated memory: [300]=2.3kB\n");

    DataAllocator fresh;
    std::ostringstream empty;
    fresh.printStats(empty);
    EXPECT_NE(empty.str().find("Memory allocated         : 0B\n"), std::string::npos);
    EXPECT_NE(empty.str().find("Details of deallocated memory:\n"), std::string::npos);
}

} // namespace
