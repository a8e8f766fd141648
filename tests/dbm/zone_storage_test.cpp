// Zone bodies: hash-consing, table growth, free lists, copy on write and the shared one-clock zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "dbm/fed.h"
#include "dbm/fed_support.h"
#include "dbm/zonestorage.h"

using namespace dbm;
using fedtest::zone;

namespace {

// Built during static initialisation and destroyed at exit: the library must still be alive then.
fed_t staticFed(zone(3, {constraint_t(1, 0, dbm_LE(4))}));

TEST(ZoneStorage, internSharesEqualBodiesAndFreesTheSecond) {
    dbm_t a = zone(3, {constraint_t(1, 0, dbm_LE(7)), constraint_t(2, 1, dbm_LT(2))});
    dbm_t b = zone(3, {constraint_t(1, 0, dbm_LE(7)), constraint_t(2, 1, dbm_LT(2))});
    ASSERT_FALSE(a.sameAs(b));
    const uint64_t before = dbm_zoneTable().count;
    idbm_t *second = b.body();
    a.intern();
    EXPECT_EQ(dbm_zoneTable().count, before + 1);
    b.intern();
    EXPECT_TRUE(a.sameAs(b));
    EXPECT_EQ(a.body()->refcount, 2u);
    EXPECT_EQ(dbm_zoneTable().count, before + 1);
    // The second body went to the free list of its dimension: it is handed out next.
    idbm_t *reused = idbm_t::allocate(3);
    EXPECT_EQ(reused, second);
    reused->info = 3;
    idbm_t::deallocate(reused);
    // Interning again changes nothing.
    a.intern();
    EXPECT_EQ(a.body()->refcount, 2u);
    EXPECT_EQ(dbm_zoneTable().count, before + 1);
    a.setEmpty();
    b.setEmpty();
    EXPECT_EQ(dbm_zoneTable().count, before);
}

TEST(ZoneStorage, tableDoublesWhenCountPassesMaskAndKeepsEveryBody) {
    dbmtable_t &table = dbm_zoneTable();
    ASSERT_EQ(table.mask, 0x7fffu) << "an earlier test grew the table";
    std::vector<dbm_t> zones;
    const uint64_t start = table.count;
    for (int32_t k = 0; table.count < 0x8000; ++k) {
        zones.push_back(zone(3, {constraint_t(1, 0, dbm_LE(k)), constraint_t(2, 0, dbm_LE(k % 7))}));
        zones.back().intern();
        if (table.count < 0x8000) {
            EXPECT_EQ(table.mask, 0x7fffu);
        }
    }
    EXPECT_EQ(table.count, 0x8000u);
    EXPECT_EQ(table.mask, 0xffffu);
    EXPECT_TRUE(table.canGrow);
    // Every body is found again after the move.
    for (int32_t k = 0; k < int32_t(zones.size()); k += 997) {
        dbm_t again = zone(3, {constraint_t(1, 0, dbm_LE(k)), constraint_t(2, 0, dbm_LE(k % 7))});
        again.intern();
        EXPECT_TRUE(again.sameAs(zones[size_t(k)]));
    }
    zones.clear();
    EXPECT_EQ(table.count, start);
}

TEST(ZoneStorage, freeListArrayGrowsForLargeDimensionsAndKeepsSmallLists) {
    idbm_t *small = idbm_t::allocate(5);
    small->info = 5;
    idbm_t::deallocate(small);
    idbm_t *large = idbm_t::allocate(40);
    large->info = 40;
    idbm_t::deallocate(large);
    EXPECT_EQ(idbm_t::allocate(40), large);
    EXPECT_EQ(idbm_t::allocate(5), small);
    large->info = 40;
    small->info = 5;
    idbm_t::deallocate(large);
    idbm_t::deallocate(small);
}

TEST(ZoneStorage, changingASharedZoneCopiesAndAnInternedUnsharedOneLeavesTheTable) {
    dbm_t a = zone(2, {constraint_t(1, 0, dbm_LE(5))});
    dbm_t b = a;
    b.constrain(1, 0, dbm_LE(3));
    EXPECT_FALSE(a.sameAs(b));
    EXPECT_EQ(a(1, 0), dbm_LE(5));
    EXPECT_EQ(b(1, 0), dbm_LE(3));

    a.intern();
    ASSERT_TRUE(a.body()->isInTable());
    const uint64_t before = dbm_zoneTable().count;
    idbm_t *body = a.body();
    a.constrain(1, 0, dbm_LE(4));
    EXPECT_EQ(a.body(), body);
    EXPECT_FALSE(body->isInTable());
    EXPECT_EQ(dbm_zoneTable().count, before - 1);
}

TEST(ZoneStorage, oneClockZonesShareOneBody) {
    dbm_t a(1), b(1), c(3);
    a.setInit();
    b.setZero();
    EXPECT_TRUE(a.sameAs(b));
    const uint32_t shared = a.body()->refcount;
    c.setInit();
    c.resize(nullptr, 1);
    EXPECT_TRUE(c.sameAs(a));
    EXPECT_EQ(a.body()->refcount, shared + 1);
}

TEST(ZoneStorage, staticObjectsHoldingZonesOutliveNothingTheyNeed) {
    // The child runs the whole exit sequence; staticFed is destroyed there after the test TU's
    // objects, and the sanitizer turns any use of freed library memory into a failure.
    EXPECT_EXIT(
        {
            staticFed |= zone(3, {constraint_t(2, 0, dbm_LE(1))});
            std::exit(staticFed.size() == 2 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

TEST(ZoneStorage, federationPoolsGrowByWholeBlocksOnlyWhenEmpty) {
    for (recordpool_t *pool : {&dbm_fedPool(), &dbm_nodePool()}) {
        std::vector<void *> taken;
        const size_t blocks = pool->blockCount();
        while (pool->blockCount() == blocks)
            taken.push_back(pool->take()); // drains the free list, then opens a new block
        for (size_t k = 1; k < pool->perBlock; ++k)
            taken.push_back(pool->take());
        EXPECT_EQ(pool->blockCount(), blocks + 1);
        taken.push_back(pool->take());
        EXPECT_EQ(pool->blockCount(), blocks + 2);
        for (void *r : taken)
            pool->give(r);
    }
    EXPECT_EQ(dbm_fedPool().perBlock, 200u);
    EXPECT_EQ(dbm_nodePool().perBlock, 600u);
}

} // namespace
