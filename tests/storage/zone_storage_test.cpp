/*
 * Checks a store of clock zones that keeps an encoded record for a zone, hands out an integer
 * handle and counts the references to it. A zone is stored together with a hash; an equal zone
 * under the same hash gives the same handle, and release gives one reference back. Handles then
 * serve decoding, comparing, merging and hulls, which may go through a cache of decoded zones
 * indexed by handle. Expected results come from the zone library working on plain matrices, so
 * both must agree whatever the encoding kind or the state of the cache.
 */
#include "storage/zonestorage.h"

#include "base/propertykeys.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "dbm/mingraph.h"
#include "zone_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <random>
#include <vector>

using storage::AbstractZoneStorage;
using storage::DBMStorage;
using storagetest::Matrix;

namespace {

// The cast is unchecked, so a kind passed here must be one for which createZoneStorage builds a
// DBMStorage.
base::Pointer<DBMStorage> makeStorage(base::DataAllocator *allocator, int kind) {
    return static_cast<DBMStorage *>(storage::createZoneStorage(allocator, 0, kind));
}

// The matrix must hold dim * dim entries; its size is not compared with dim.
dbm::dbm_t zoneOf(const Matrix &m, uint32_t dim) {
    return dbm::dbm_t(m.data(), dim);
}

// 0 <= x <= 2, 1 <= y <= 3 (dimension 3).
Matrix smallZone() {
    Matrix m = storagetest::unconstrained(3);
    dbm::dbm_tighten(m.data(), 3, 1, 0, dbm_LE(2));
    dbm::dbm_tighten(m.data(), 3, 2, 0, dbm_LE(3));
    dbm::dbm_tighten(m.data(), 3, 0, 2, dbm_LE(-1));
    return m;
}

// A lower bound x >= low is written as 0 - x <= -low, hence the negated constant. For example
// interval(true, 1, false, 2) is 1 < x <= 2.
Matrix interval(bool lowStrict, int32_t low, bool highStrict, int32_t high) {
    Matrix m = storagetest::unconstrained(2);
    dbm::dbm_tighten(m.data(), 2, 0, 1, dbm_bound2raw(-low, lowStrict));
    dbm::dbm_tighten(m.data(), 2, 1, 0, dbm_bound2raw(high, highStrict));
    return m;
}

class ZoneStorageTest : public ::testing::Test {
protected:
    // As a member of the fixture the allocator outlives the storages, which are local to the test
    // bodies.
    base::Pointer<base::DataAllocator> allocator = new base::DataAllocator();
};

} // namespace

TEST_F(ZoneStorageTest, kindsChooseTheirEncodingAndNames) {
    struct Case {
        int kind;
        const char *name;
        uint32_t smallForm; // with every bound in 16 bits
        uint32_t largeForm; // with a bound of 40000
    };
    const Case cases[] = {
        {0, "DBM copy without diagonal", 1, 1},          {1, "DBM copy on int16 without diagonal", 4, 1},
        {2, "DBM minimal graph reduction", 2, 2},        {3, "DBM minimal graph reduction on int16", 5, 2},
        {7, "DBM copy on int16 without diagonal", 4, 1},
    };
    // Six clocks with two bounds: the minimal graph is far smaller than the full matrix.
    const uint32_t dim = 6;
    Matrix small = storagetest::unconstrained(dim);
    dbm::dbm_tighten(small.data(), dim, 1, 0, dbm_LE(2));
    dbm::dbm_tighten(small.data(), dim, 0, 2, dbm_LE(-1));
    // 40000 does not fit into a signed 16-bit value, whose largest is 32767. One such bound is
    // enough to make the int16 kinds 1 and 3 fall back to the wide forms of kinds 0 and 2 for that
    // zone; the other zones of the storage are not affected.
    Matrix large = small;
    dbm::dbm_tighten(large.data(), dim, 3, 0, dbm_LE(40000));
    for (const Case &c : cases) {
        EXPECT_STREQ(storage::getZoneStorageName(c.kind), c.name);
        auto s = makeStorage(allocator.get(), c.kind);
        const uintptr_t smallHandle = s->store(zoneOf(small, dim), 1);
        // A nonzero handle is the address of the encoded zone itself, so the library can read the
        // form straight from it.
        const uint32_t form = dbm::dbm_encodedForm(reinterpret_cast<dbm::mingraph_t>(smallHandle));
        const uintptr_t big = s->store(zoneOf(large, dim), 2);
        const uint32_t bigForm = dbm::dbm_encodedForm(reinterpret_cast<dbm::mingraph_t>(big));
        if (c.kind == 2 || c.kind == 3) {
            // Bit matrix or index pairs, whichever is smaller.
            EXPECT_TRUE(form == c.smallForm || form == c.smallForm + 1) << c.kind << " " << form;
            EXPECT_TRUE(bigForm == 2 || bigForm == 3) << c.kind << " " << bigForm;
        } else {
            EXPECT_EQ(form, c.smallForm) << c.kind;
            EXPECT_EQ(bigForm, c.largeForm) << c.kind;
        }
    }
    EXPECT_EQ(storage::zoneKindOfLevel(0), 0);
    EXPECT_EQ(storage::zoneKindOfLevel(1), 1);
    EXPECT_EQ(storage::zoneKindOfLevel(2), 3);
}

// A zone of dimension 1 has only the reference clock and carries no information, so it gets handle
// 0 without a record. The other calls must accept 0 without following it as an address.
TEST_F(ZoneStorageTest, theOneClockZoneIsTheNullHandle) {
    auto s = makeStorage(allocator.get(), 3);
    dbm::dbm_t one(1);
    one.setInit();
    EXPECT_EQ(s->store(one, 77), 0u);
    EXPECT_EQ(s->getEntryCount(), 0u);
    dbm::dbm_t decoded(3);
    // The target starts with dimension 3 and is resized: decode sets the dimension of the stored
    // zone and returns it.
    EXPECT_EQ(s->decode(decoded, 0), 1u);
    ASSERT_FALSE(decoded.isEmpty());
    EXPECT_EQ(decoded.getDimension(), 1u);
    EXPECT_EQ(decoded(0, 0), RAW_LE_ZERO);
    // For handle 0 the zone passed in is not looked at: even one of dimension 3 gives EQUAL. With
    // exact relations switched off the answer becomes SUBSET, the strongest one that mode gives.
    EXPECT_EQ(s->relation(zoneOf(smallZone(), 3), 0), EQUAL);
    EXPECT_EQ(s->getDimension(0), 1u);
    EXPECT_TRUE(s->hasZero(0));
    EXPECT_FALSE(s->tryMerge(decoded, 0));
    bool exact = false;
    s->setProperty(base::key::EXACT_RELATION, &exact);
    EXPECT_FALSE(s->isExactRelation());
    EXPECT_EQ(s->relation(zoneOf(smallZone(), 3), 0), SUBSET);
    // A null value does not bring back the exact mode the storage started with.
    s->setProperty(base::key::EXACT_RELATION, nullptr);
    EXPECT_FALSE(s->isExactRelation());
}

TEST_F(ZoneStorageTest, referencesAreCountedAndTheLastReleaseFreesTheRecord) {
    for (int kind : {1, 3}) {
        auto s = makeStorage(allocator.get(), kind);
        const dbm::dbm_t z = zoneOf(smallZone(), 3);
        const uintptr_t a = s->store(z, 0x4711);
        // Equal zone and equal hash find the existing record: the handle is the same, the count
        // goes to 2 and the number of entries stays at 1.
        EXPECT_EQ(s->store(z, 0x4711), a);
        EXPECT_EQ(AbstractZoneStorage::getReferenceCount(a), 2u);
        EXPECT_EQ(s->getEntryCount(), 1u);
        EXPECT_EQ(s->getDimension(a), 3u);
        EXPECT_FALSE(s->hasZero(a)); // y >= 1
        dbm::dbm_t back(3);
        EXPECT_EQ(s->decode(back, a), 3u);
        EXPECT_TRUE(back == z);
        s->release(a);
        EXPECT_EQ(AbstractZoneStorage::getReferenceCount(a), 1u);
        s->release(a);
        EXPECT_EQ(s->getEntryCount(), 0u);
        // The freed block may come back for the same zone; it must not be answered from a stale cache.
        const dbm::dbm_t other = zoneOf(interval(false, 0, false, 5), 2);
        // The hash is the same as before on purpose, with a zone of another dimension. Both a
        // record left in the bucket and a decoded copy left in the cache would show up as a wrong
        // result here.
        const uintptr_t b = s->store(other, 0x4711);
        dbm::dbm_t decoded(2);
        EXPECT_EQ(s->decode(decoded, b), 2u);
        EXPECT_TRUE(decoded == other);
    }
}

TEST_F(ZoneStorageTest, aRecordStored65535TimesBecomesPermanent) {
    auto s = makeStorage(allocator.get(), 3);
    const dbm::dbm_t z = zoneOf(smallZone(), 3);
    uintptr_t h = 0;
    // The counter has 16 bits and stops at 0xffff. From then on the true number of references is
    // unknown, so neither a further store nor 70000 releases may change it; counting down could
    // free a record that is still in use.
    for (int i = 0; i < 65535; ++i) {
        h = s->store(z, 9);
    }
    EXPECT_EQ(AbstractZoneStorage::getReferenceCount(h), 0xffffu);
    EXPECT_EQ(s->store(z, 9), h);
    for (int i = 0; i < 70000; ++i) {
        s->release(h);
    }
    EXPECT_EQ(AbstractZoneStorage::getReferenceCount(h), 0xffffu);
    EXPECT_EQ(s->getEntryCount(), 1u);
    dbm::dbm_t back(3);
    s->decode(back, h);
    EXPECT_TRUE(back == z);
}

TEST_F(ZoneStorageTest, tryMergeJoinsTouchingIntervalsButNotOnesWithAGap) {
    auto s = makeStorage(allocator.get(), 3);
    const uintptr_t upper = s->store(zoneOf(interval(true, 1, false, 2), 2), 5);
    dbm::dbm_t lower = zoneOf(interval(false, 0, false, 1), 2);
    // The zones 0 <= x <= 1 and 1 < x <= 2 leave no point out, so their union is the interval from
    // 0 to 2, and lower is widened in place.
    ASSERT_TRUE(s->tryMerge(lower, upper));
    EXPECT_TRUE(lower == zoneOf(interval(false, 0, false, 2), 2));

    dbm::dbm_t open = zoneOf(interval(false, 0, true, 1), 2);
    const dbm::dbm_t before = open;
    // Here x = 1 belongs to neither zone, as both bounds are strict. The hull would add that
    // point, so the merge is refused and the zone must be left untouched.
    EXPECT_FALSE(s->tryMerge(open, upper));
    EXPECT_TRUE(open == before);

    // Two large difference bounds sum beyond 32 bits; that must not look like a gap.
    Matrix wide = storagetest::unconstrained(3);
    dbm::dbm_tighten(wide.data(), 3, 1, 2, dbm_LE(1073741000));
    dbm::dbm_tighten(wide.data(), 3, 2, 1, dbm_LE(1073741000));
    const uintptr_t wideHandle = s->store(zoneOf(wide, 3), 6);
    dbm::dbm_t same = zoneOf(wide, 3);
    EXPECT_TRUE(s->tryMerge(same, wideHandle));
    EXPECT_TRUE(same == zoneOf(wide, 3));

    // Two boxes side by side in x with equal y bounds merge; diagonal neighbours do not.
    auto box = [](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        Matrix m = storagetest::unconstrained(3);
        dbm::dbm_tighten(m.data(), 3, 0, 1, dbm_LE(-x0));
        dbm::dbm_tighten(m.data(), 3, 1, 0, dbm_LE(x1));
        dbm::dbm_tighten(m.data(), 3, 0, 2, dbm_LE(-y0));
        dbm::dbm_tighten(m.data(), 3, 2, 0, dbm_LE(y1));
        return m;
    };
    const uintptr_t right = s->store(zoneOf(box(2, 4, 0, 2), 3), 7);
    dbm::dbm_t left = zoneOf(box(0, 2, 0, 2), 3);
    EXPECT_TRUE(s->tryMerge(left, right));
    EXPECT_TRUE(left == zoneOf(box(0, 4, 0, 2), 3));
    // This box, x from 0 to 2 and y from 2 to 4, meets the stored one only at the point (2, 2).
    // Their hull would contain points such as (4, 4) that lie in neither box.
    dbm::dbm_t diagonal = zoneOf(box(0, 2, 2, 4), 3);
    EXPECT_FALSE(s->tryMerge(diagonal, right));
}

TEST_F(ZoneStorageTest, relationsAgreeWithTheZoneLibraryCachedOrNot) {
    // The fixed seed repeats the same zones and rounds on each run, so a failure can be
    // reproduced.
    std::mt19937 random(11);
    for (int kind : {0, 1, 2, 3}) {
        for (bool exact : {true, false}) {
            auto s = makeStorage(allocator.get(), kind);
            s->setProperty(base::key::EXACT_RELATION, &exact);
            const uint32_t dim = 4;
            std::vector<Matrix> zones;
            std::vector<uintptr_t> handles;
            // Few constraints over a small range give many equal and nested zones.
            for (int i = 0; i < 1500; ++i) {
                zones.push_back(storagetest::randomZone(random, dim, 1 + random() % 4, 3));
                // Each fifth zone becomes a copy of one picked from the list so far, so that EQUAL
                // turns up often enough among random pairs.
                if (i % 5 == 4) {
                    zones.back() = zones[random() % zones.size()];
                }
                // The hash is random and not derived from the zone, so equal zones are also stored
                // under different hashes. Comparisons then cannot rely on equal handles alone.
                handles.push_back(s->store(zoneOf(zones.back(), dim), static_cast<uint32_t>(random())));
            }
            // Handles of one cache slot evict each other.
            std::map<uintptr_t, std::vector<size_t>> slots;
            for (size_t i = 0; i < handles.size(); ++i) {
                slots[handles[i] % DBMStorage::CACHE_SLOTS].push_back(i);
            }
            // Decodes a different handle that falls into the same slot, which pushes handle i out
            // of the cache. If the slot has no other handle, nothing happens and the entry may
            // stay.
            auto evict = [&](size_t i) {
                for (size_t j : slots[handles[i] % DBMStorage::CACHE_SLOTS]) {
                    if (handles[j] != handles[i]) {
                        dbm::dbm_t scratch(dim);
                        s->decode(scratch, handles[j]);
                        return;
                    }
                }
            };
            auto load = [&](size_t i) {
                dbm::dbm_t scratch(dim);
                s->decode(scratch, handles[i]);
            };
            // In the inexact mode only inclusion is reported: equal zones give SUBSET, and a zone
            // that strictly contains the other gives DIFFERENT, not SUPERSET.
            auto expected = [&](const Matrix &a, const Matrix &b) {
                if (exact) {
                    return dbm::dbm_compare(a.data(), b.data(), dim);
                }
                return dbm::dbm_isIncludedIn(a.data(), b.data(), dim) ? SUBSET : DIFFERENT;
            };
            for (int round = 0; round < 600; ++round) {
                const size_t a = random() % handles.size();
                const size_t b = random() % handles.size();
                // The two low bits choose whether a and b are cached, so four successive rounds go
                // through the four combinations. The set-up is repeated before each kind of
                // comparison, since a comparison may itself change the cache.
                const int state = round % 4;
                (state & 1) ? load(a) : evict(a);
                (state & 2) ? load(b) : evict(b);
                ASSERT_EQ(s->relation(zoneOf(zones[a], dim), handles[b]), expected(zones[a], zones[b]))
                    << kind << exact << state;
                // The covering relation may only say SUBSET for EQUAL, however the cache stands.
                (state & 1) ? load(a) : evict(a);
                (state & 2) ? load(b) : evict(b);
                const relation_t covering = s->coveringRelation(zoneOf(zones[a], dim), handles[b]);
                const relation_t exactly = expected(zones[a], zones[b]);
                ASSERT_TRUE(covering == exactly || (exactly == EQUAL && covering == SUBSET))
                    << kind << exact << state << ": " << covering << " for " << exactly;
                (state & 1) ? load(a) : evict(a);
                (state & 2) ? load(b) : evict(b);
                ASSERT_EQ(s->relationStored(handles[a], handles[b]), expected(zones[a], zones[b]))
                    << kind << exact << state;
                // Whatever was cached on the way, decoding still gives the stored zone.
                dbm::dbm_t back(dim);
                s->decode(back, handles[b]);
                ASSERT_TRUE(back == zoneOf(zones[b], dim));
                ASSERT_EQ(s->hasZero(handles[a]), dbm::dbm_containsOrigin(zones[a].data(), dim));
                // The union is written into hull, so the test works on a copy and leaves zones[a]
                // usable as the expected value.
                dbm::dbm_t hull = zoneOf(zones[a], dim);
                s->convexUnion(hull, handles[b]);
                Matrix expectedHull = zones[a];
                dbm::dbm_hullWith(expectedHull.data(), zones[b].data(), dim);
                ASSERT_TRUE(hull == zoneOf(expectedHull, dim));
            }
        }
    }
}

TEST_F(ZoneStorageTest, bucketsDoubleAtTheLimitAndEveryZoneIsFoundAgain) {
    auto s = makeStorage(allocator.get(), 3);
    std::vector<uintptr_t> handles;
    for (int32_t i = 0; i < 65536; ++i) {
        const dbm::dbm_t z = zoneOf(interval(false, 0, false, i), 2);
        // The multiplier is odd, so with 32-bit wraparound different values of i give different
        // hashes, also in their low bits, and the records spread evenly over the buckets.
        handles.push_back(s->store(z, static_cast<uint32_t>(i) * 2654435761u));
        // 1024 buckets at first, doubled whenever the records outnumber them.
        ASSERT_EQ(s->getMask(), std::max(0x3ffu, std::bit_ceil(uint32_t(i) + 2) - 1));
    }
    for (int32_t i = 0; i < 65536; ++i) {
        // The same zone and hash must lead to the record made before the table grew, so doubling
        // has to move the old records to their new buckets. A lost one would show as a new handle
        // with a count of 1.
        ASSERT_EQ(s->store(zoneOf(interval(false, 0, false, i), 2), static_cast<uint32_t>(i) * 2654435761u),
                  handles[i]);
        ASSERT_EQ(AbstractZoneStorage::getReferenceCount(handles[i]), 2u);
    }
    EXPECT_EQ(s->getEntryCount(), 65536u);
    // clear drops the records although each still has two references, so the handles must not be
    // used afterwards.
    s->clear();
    EXPECT_EQ(s->getEntryCount(), 0u);
}
