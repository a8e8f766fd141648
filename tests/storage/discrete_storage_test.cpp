/*
 * Exercises two ways of keeping vectors of integers and locations behind a single handle, one that
 * copies the values and one that compresses them. Storing returns the handle, decode and compare
 * take it back, and storing an equal vector with the same hash yields the same handle. In the
 * compressed form a short vector can live in the handle itself; otherwise the handle points to a
 * record, and 0 stands for the empty vector. Several tests read record headers directly, so they
 * depend on the bit layout too.
 */
#include "storage/discretestorage.h"

#include "model/location.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using storage::CompressIntStorage;
using storage::CopyIntStorage;

namespace {

constexpr uint32_t HASH = 0x12345678;

// Location records laid out like a system's location table.
class LocationRow {
public:
    // The table never grows after this, so the addresses given out by first and pointers stay
    // valid as long as the row.
    explicit LocationRow(size_t n) {
        table.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            table.emplace_back(int32_t(i), 0, int32_t(i), "l" + std::to_string(i), false, false);
        }
    }
    Location *first() { return table.data(); }
    std::vector<Location *> pointers(const std::vector<uint32_t> &indexes) {
        std::vector<Location *> out;
        for (uint32_t i : indexes) {
            out.push_back(&table[i]);
        }
        return out;
    }

private:
    std::vector<Location> table;
};

class DiscreteStorageTest : public ::testing::Test {
protected:
    base::Pointer<base::DataAllocator> allocator = new base::DataAllocator();
    base::Pointer<CompressIntStorage> compress = new CompressIntStorage(allocator.get(), 0);
    base::Pointer<CopyIntStorage> copy = new CopyIntStorage(allocator.get(), 0);

    std::vector<int32_t> decodeInts(storage::DiscreteStorage &s, uintptr_t handle) {
        std::vector<int32_t> out(s.getLength(handle));
        EXPECT_EQ(s.decodeInts(out.data(), handle), out.size());
        return out;
    }
};

// Only for handles that point to a record; a handle with the values packed inside it is no
// address.
uint32_t headerOf(uintptr_t handle) {
    return *reinterpret_cast<const uint32_t *>(handle);
}

} // namespace

TEST_F(DiscreteStorageTest, compressedIntegerHandlesHaveTheDocumentedForms) {
    struct Case {
        std::vector<int32_t> values;
        uintptr_t handle;
    };
    // The nonzero handles all have something in their low two bits (5 & 3 = 1, 334 & 3 = 2), which
    // tells them from record pointers. The -2 case goes through intptr_t so that its sign fills
    // the upper bits.
    const std::vector<Case> cases = {
        {{}, 0},
        {{0}, 5},
        {{-1}, 0x80000005},
        {{5}, 334},
        {{0, 0, 0}, 13},
        {{1, -1}, 3366},
        {{1, 0, 1}, 4406},
        {{0, -1, 0, -1}, 5186},
        {{3, -4}, 25002},
        {{100, -100, 7}, 31922494},
        {{-2}, static_cast<uintptr_t>(intptr_t{-114})},
    };
    for (const Case &c : cases) {
        const uintptr_t h = compress->storeInts(c.values.data(), c.values.size(), HASH);
        EXPECT_EQ(h, c.handle) << c.values.size();
        EXPECT_EQ(decodeInts(*compress, h), c.values);
        EXPECT_TRUE(compress->compareInts(c.values.data(), c.values.size(), h));
    }
    EXPECT_EQ(compress->getEntryCount(), 0u);

    const int32_t big = 1 << 25;
    const uintptr_t h = compress->storeInts(&big, 1, HASH);
    EXPECT_EQ(h & 3, 0u);
    EXPECT_NE(h, 0u);
    // The low three bits hold the field width as a power of two: 2^5 = 32.
    EXPECT_EQ(headerOf(h) & 7, 5u); // one 32-bit field
    EXPECT_EQ(decodeInts(*compress, h), std::vector<int32_t>{big});
    EXPECT_EQ(compress->getEntryCount(), 1u);
}

TEST_F(DiscreteStorageTest, comparisonsTellEqualFromDifferentVectors) {
    const int32_t minusTwo = -2;
    const int32_t two = 2;
    const uintptr_t h = compress->storeInts(&minusTwo, 1, HASH);
    EXPECT_TRUE(compress->compareInts(&minusTwo, 1, h));
    EXPECT_FALSE(compress->compareInts(&two, 1, h));

    for (storage::DiscreteStorage *s : {static_cast<storage::DiscreteStorage *>(compress.get()),
                                        static_cast<storage::DiscreteStorage *>(copy.get())}) {
        EXPECT_EQ(s->storeInts(nullptr, 0, HASH), 0u);
        EXPECT_EQ(s->decodeInts(nullptr, 0), 0u);
        EXPECT_TRUE(s->compareInts(nullptr, 0, 0));
        EXPECT_FALSE(s->compareInts(&two, 1, 0));
        const std::vector<int32_t> v = {1000, 2000, 3000};
        const std::vector<int32_t> w = {1000, 2000, 3001};
        const uintptr_t hv = s->storeInts(v.data(), v.size(), HASH);
        EXPECT_TRUE(s->compareInts(v.data(), v.size(), hv));
        EXPECT_FALSE(s->compareInts(w.data(), w.size(), hv));
        EXPECT_FALSE(s->compareInts(v.data(), 2, hv));
    }
}

TEST_F(DiscreteStorageTest, theHashIsPartOfARecordsIdentity) {
    // Thirty values of 1000 need 11 bits each with sign, far more than a handle holds, so both
    // storages must make records.
    const std::vector<int32_t> v(30, 1000);
    for (CopyIntStorage *s : {static_cast<CopyIntStorage *>(compress.get()), copy.get()}) {
        const uintptr_t a = s->storeInts(v.data(), v.size(), 0x00010000);
        EXPECT_EQ(s->storeInts(v.data(), v.size(), 0x00010000), a);
        EXPECT_EQ(s->getEntryCount(), 1u);
        // Same bucket, other upper hash bits: a second record.
        const uintptr_t b = s->storeInts(v.data(), v.size(), 0x00020000);
        EXPECT_NE(a, b);
        EXPECT_EQ(s->getEntryCount(), 2u);
        s->clear();
        EXPECT_EQ(s->getEntryCount(), 0u);
        // Handles from before clear are void: the same vector now gets another one.
        EXPECT_NE(s->storeInts(v.data(), v.size(), 0x00010000), a);
    }
}

TEST_F(DiscreteStorageTest, compressedLocationHandlesHaveTheDocumentedForms) {
    LocationRow row(30);
    struct Case {
        std::vector<uint32_t> indexes;
        uintptr_t handle;
    };
    // Falling 3, 2, 1 and rising 3, 4, 5 get different tags in the low two bits, 2 and 3.
    const std::vector<Case> cases = {{{3, 2, 1}, 6966}, {{3, 4, 5}, 5943}, {{7}, 462}};
    for (const Case &c : cases) {
        const auto locations = row.pointers(c.indexes);
        const uintptr_t h = compress->storeLocations(locations.data(), locations.size(), HASH, row.first());
        EXPECT_EQ(h, c.handle);
        std::vector<Location *> out(locations.size());
        EXPECT_EQ(compress->decodeLocations(out.data(), h, row.first()), locations.size());
        EXPECT_EQ(out, locations);
        EXPECT_TRUE(compress->compareLocations(locations.data(), locations.size(), row.first(), h));
    }
    std::vector<uint32_t> ascending;
    for (uint32_t i = 1; i <= 24; ++i) {
        ascending.push_back(i);
    }
    const auto locations = row.pointers(ascending);
    const uintptr_t h = compress->storeLocations(locations.data(), locations.size(), HASH, row.first());
    ASSERT_EQ(h & 3, 0u);
    EXPECT_EQ(headerOf(h) & 0x1f, 0x10u); // width 1, differences
    // 1 to 24 rises by one each time, so one bit per step is enough; the length sits in the 11
    // bits above the low five.
    EXPECT_EQ((headerOf(h) >> 5) & 0x7ff, 24u);
    std::vector<Location *> out(24);
    EXPECT_EQ(compress->decodeLocations(out.data(), h, row.first()), 24u);
    EXPECT_EQ(out, locations);
    auto other = locations;
    // Only the last step changes, from 1 to 0, so the comparison has to reach the end.
    other[23] = other[22];
    EXPECT_FALSE(compress->compareLocations(other.data(), other.size(), row.first(), h));
    EXPECT_TRUE(compress->compareLocations(nullptr, 0, row.first(), 0));
    EXPECT_FALSE(compress->compareLocations(locations.data(), 1, row.first(), 0));
}

TEST_F(DiscreteStorageTest, longVectorsKeepTheirLengthInAWordOfItsOwn) {
    // Eleven bits count up to 2047, so 2048 is the first length that needs the flag 8 in the
    // header and a separate word.
    const std::vector<int32_t> a(2048, 3);
    const uintptr_t ha = compress->storeInts(a.data(), a.size(), HASH);
    EXPECT_NE(headerOf(ha) & 8, 0u);
    EXPECT_EQ(decodeInts(*compress, ha), a);
    const std::vector<int32_t> b(2047, 3);
    EXPECT_EQ(headerOf(compress->storeInts(b.data(), b.size(), HASH)) & 8, 0u);

    // The copying form has 15 bits for the length: 32767 still fits below the upper half of the
    // hash, giving 0x12347fff, and 32768 sets the flag 0x8000.
    const std::vector<int32_t> c(32768, 3);
    const uintptr_t hc = copy->storeInts(c.data(), c.size(), HASH);
    EXPECT_NE(headerOf(hc) & 0x8000, 0u);
    EXPECT_EQ(decodeInts(*copy, hc), c);
    EXPECT_TRUE(copy->compareInts(c.data(), c.size(), hc));
    const std::vector<int32_t> d(32767, 3);
    EXPECT_EQ(headerOf(copy->storeInts(d.data(), d.size(), HASH)), (HASH & 0xffff0000) | 32767);
}

TEST_F(DiscreteStorageTest, randomVectorsOfEveryWidthAndFormRoundTrip) {
    std::mt19937 random(7);
    LocationRow row(70000);
    for (int round = 0; round < 3000; ++round) {
        const size_t n = random() % 41;
        const uint32_t width = 1u << (random() % 6); // values fit signed fields of this width
        // Width 4 gives limit 8 and values from -8 to 7; width 1 leaves only -1 and 0. The 64-bit
        // type keeps 2 * limit, 2^32 at width 32, from overflowing.
        const int64_t limit = width == 32 ? INT64_C(0x80000000) : int64_t{1} << (width - 1);
        std::vector<int32_t> values(n);
        for (int32_t &v : values) {
            v = static_cast<int32_t>(static_cast<int64_t>(random() % (2 * limit)) - limit);
        }
        if (round % 10 == 0) {
            // Every tenth round is all 0 or all -1, in turn, to reach the forms for constant
            // vectors.
            std::fill(values.begin(), values.end(), round % 20 == 0 ? 0 : -1);
        }
        const uint32_t hash = random();
        // One word more than n needs, with random bits past n as well: the storage must ignore
        // those, or the selected count would come out too high.
        std::vector<uint32_t> mask((n + 31) / 32 + 1);
        for (uint32_t &word : mask) {
            word = random();
        }
        std::vector<int32_t> expectedMasked(n, 0);
        std::vector<int32_t> selected;
        for (size_t i = 0; i < n; ++i) {
            if ((mask[i / 32] >> (i % 32)) & 1) {
                expectedMasked[i] = values[i];
                selected.push_back(values[i]);
            }
        }
        // Locations: ascending runs, descending steps and spread indexes.
        std::vector<uint32_t> indexes(n);
        const uint32_t spread = 1u << (random() % 18);
        for (size_t i = 0; i < n; ++i) {
            // Powers of two leave 1, 2 or 4 modulo 7, so every third round is a steady rise by one
            // of these, starting from 1. Other rounds draw below spread, capped at the 70000 rows
            // because it can reach 131072.
            indexes[i] =
                round % 3 == 0 ? uint32_t(i * (spread % 7) + 1) % 70000 : random() % std::min(spread, 70000u);
        }
        const auto locations = row.pointers(indexes);

        for (CopyIntStorage *s : {static_cast<CopyIntStorage *>(compress.get()), copy.get()}) {
            const uintptr_t h = s->storeInts(values.data(), n, hash);
            EXPECT_EQ(s->storeInts(values.data(), n, hash), h);
            EXPECT_EQ(decodeInts(*s, h), values);
            EXPECT_TRUE(s->compareInts(values.data(), n, h));
            if (n > 0) {
                auto changed = values;
                changed[random() % n] ^= 1;
                EXPECT_FALSE(s->compareInts(changed.data(), n, h));
            }

            const uintptr_t hm = s->storeIntsMasked(values.data(), n, mask.data(), mask.size(), hash);
            EXPECT_EQ(s->getLength(hm), selected.size());
            // The 99s must all be overwritten: unselected places decode to 0, selected ones to
            // their values.
            std::vector<int32_t> masked(n, 99);
            EXPECT_EQ(s->decodeIntsMasked(masked.data(), n, hm, mask.data()), selected.size());
            EXPECT_EQ(masked, expectedMasked);
            EXPECT_TRUE(s->compareIntsMasked(values.data(), n, hm, mask.data(), mask.size()));
            EXPECT_EQ(decodeInts(*s, hm), selected);

            const uintptr_t hl = s->storeLocations(locations.data(), n, hash, row.first());
            EXPECT_EQ(s->storeLocations(locations.data(), n, hash, row.first()), hl);
            std::vector<Location *> out(n);
            EXPECT_EQ(s->decodeLocations(out.data(), hl, row.first()), n);
            EXPECT_EQ(out, locations);
            EXPECT_TRUE(s->compareLocations(locations.data(), n, row.first(), hl));
            if (n > 0) {
                auto changed = locations;
                const size_t k = random() % n;
                // Wraps at the end of the row, so the pointer stays inside the table.
                changed[k] = row.first() + (indexes[k] + 1) % 70000;
                EXPECT_FALSE(s->compareLocations(changed.data(), n, row.first(), hl));
            }
        }
    }
}

TEST_F(DiscreteStorageTest, bucketsDoubleAtTheLimitAndEveryRecordIsFoundAgain) {
    std::vector<uintptr_t> handles;
    std::vector<int32_t> v(24, 0);
    for (int32_t i = 0; i < 65536; ++i) {
        // The growing first value keeps every vector different and too large to pack into a
        // handle, so each store adds a record.
        v[0] = i + 1000;
        const uint32_t hash = static_cast<uint32_t>(i) * 2654435761u;
        handles.push_back(compress->storeInts(v.data(), v.size(), hash));
        // 1024 buckets at first, doubled whenever the records outnumber them.
        EXPECT_EQ(compress->getMask(), std::max(0x3ffu, std::bit_ceil(uint32_t(i) + 2) - 1));
    }
    for (int32_t i = 0; i < 65536; ++i) {
        v[0] = i + 1000;
        // Storing again must return the old handle and leave the count alone, so doubling may
        // relink records but never move them.
        ASSERT_EQ(compress->storeInts(v.data(), v.size(), static_cast<uint32_t>(i) * 2654435761u),
                  handles[i]);
    }
    EXPECT_EQ(compress->getEntryCount(), 65536u);
}
