#include "storage/passedlist.h"

#include "base/exceptions.h"
#include "model_support.h"
#include "pipeline/propertykeys.h"
#include "store_support.h"
#include "zone_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <vector>

using storagetest::box;
using storagetest::DIM;

namespace {

class PassedListTest : public storagetest::ModelFixture {
protected:
    PassedListTest() : table(new CSS(system.get(), true)) {}
    ~PassedListTest() override {
        list.reset();
        table.release();
    }

    void use(PassedList *made, int32_t bits = 27) {
        list.reset(made);
        list->setProperty(pipeline::key::COLOR_STATE_SET, table.get());
        list->setProperty(pipeline::key::PASSEDSIZE, &bits);
        list->setSink(&sink);
        list->prepare();
    }

    /// Offers a state; dropped or passed on, it must end in the pool.
    bool put(SymbolicState *s) {
        const size_t before = poolSize();
        Successor successor(s, emptyEdgeArray);
        const bool forwarded = list->tryPut(&successor);
        EXPECT_EQ(poolSize(), before + 1);
        return forwarded;
    }

    /// Adds a state; the list must leave it to the caller.
    void add(SymbolicState *s) {
        const size_t before = poolSize();
        list->add(s);
        EXPECT_EQ(poolSize(), before);
        s->release();
    }

    base::Pointer<CSS> table;
    storagetest::RecordingSink sink;
    std::unique_ptr<PassedList> list;
};

} // namespace

TEST_F(PassedListTest, cssListDropsCoveredSuccessorsAndOnlyAddDeletesDominatedEntries) {
    use(CSSPassedList::newInstance());
    add(state(0, 0, 1, 1, 0, {box(2, 4)}));
    EXPECT_FALSE(put(state(0, 0, 1, 1, 0, {box(3, 4)})));
    // Another discrete part is not covered.
    EXPECT_TRUE(put(state(0, 0, 1, 2, 0, {box(3, 4)})));
    // A strictly larger successor is forwarded; the stored entry stays.
    EXPECT_TRUE(put(state(0, 0, 1, 1, 0, {box(0, 10)})));
    EXPECT_EQ(table->size(), 1u);
    // Only the uncovered zone is forwarded.
    EXPECT_TRUE(put(state(0, 0, 1, 1, 0, {box(2, 3), box(20, 30)})));
    ASSERT_EQ(sink.received.back().size(), 1u);
    EXPECT_TRUE(sink.received.back().head()->zone == box(20, 30));

    // Adding a covered state stores nothing; adding a larger one replaces the smaller.
    add(state(0, 0, 1, 1, 0, {box(2, 3)}));
    EXPECT_EQ(table->size(), 1u);
    add(state(0, 0, 1, 1, 0, {box(0, 10)}));
    EXPECT_EQ(table->size(), 1u);
    EXPECT_FALSE(put(state(0, 0, 1, 1, 0, {box(0, 1)})));

    list->clear();
    EXPECT_EQ(table->size(), 0u);
    EXPECT_TRUE(put(state(0, 0, 1, 1, 0, {box(0, 1)})));
}

TEST_F(PassedListTest, chListKeepsOneHullPerDiscretePart) {
    use(CHPassedList::newInstance());
    add(state(1, 1, 0, 0, 0, {box(0, 1)}));
    add(state(1, 1, 0, 0, 0, {box(4, 5)}));
    EXPECT_EQ(table->size(), 1u);
    // Inside the hull, in neither zone.
    EXPECT_FALSE(put(state(1, 1, 0, 0, 0, {box(2, 3)})));
    // Overlapping: forwarded widened to the hull of both.
    EXPECT_TRUE(put(state(1, 1, 0, 0, 0, {box(3, 8)})));
    ASSERT_EQ(sink.received.back().size(), 1u);
    EXPECT_TRUE(sink.received.back().head()->zone == box(0, 8));
    EXPECT_EQ(table->size(), 1u);
    // Explored as the hull of its zones, which is what add keeps of it.
    EXPECT_TRUE(put(state(0, 1, 0, 0, 0, {box(0, 1), box(4, 5)})));
    ASSERT_EQ(sink.received.back().size(), 1u);
    EXPECT_TRUE(sink.received.back().head()->zone == box(0, 5));
}

TEST_F(PassedListTest, bitStateListDropsSuccessorsWhoseBitsAreAllSet) {
    use(BitStatePassedList::newInstance());
    add(state(2, 0, 5, 5, 1, {box(0, 1), box(3, 4)}));
    // Same locations, integers and zone: dropped, whatever the metas.
    EXPECT_FALSE(put(state(2, 0, 5, 5, 9, {box(3, 4)})));
    EXPECT_TRUE(put(state(2, 0, 5, 5, 1, {box(0, 1), box(7, 8)})));
    ASSERT_EQ(sink.received.back().size(), 1u);
    EXPECT_TRUE(sink.received.back().head()->zone == box(7, 8));
    // tryPut sets no bit.
    EXPECT_TRUE(put(state(2, 0, 5, 5, 1, {box(7, 8)})));
    list->clear();
    EXPECT_TRUE(put(state(2, 0, 5, 5, 1, {box(3, 4)})));

    std::unique_ptr<BitStatePassedList> unprepared(BitStatePassedList::newInstance());
    SymbolicState *s = state(0, 0, 0, 0, 0, {box(0, 1)});
    EXPECT_THROW(unprepared->add(s), Bug);
    s->release();
}

// Random adds and successors over a few discrete parts against what each list promises:
// CSS: dropped exactly when each zone lies in one added zone of its discrete part;
// CH: when each lies in the hull of the zones added for its part;
// bit state: when every zone's bit was set by an add.
TEST_F(PassedListTest, randomisedAgainstBruteForce) {
    enum Kind { Exact, Hull, Bits };
    const struct {
        Kind kind;
        int32_t bits;
    } configurations[] = {{Exact, 27}, {Hull, 27}, {Bits, 27}, {Bits, 5}};
    for (const auto &config : configurations) {
        SCOPED_TRACE(testing::Message() << "kind " << config.kind << " bits " << config.bits);
        use(config.kind == Exact  ? static_cast<PassedList *>(CSSPassedList::newInstance())
            : config.kind == Hull ? static_cast<PassedList *>(CHPassedList::newInstance())
                                  : static_cast<PassedList *>(BitStatePassedList::newInstance()),
            config.bits);
        std::mt19937 random(1234);
        typedef std::tuple<int, int, int32_t> Part;
        std::map<Part, std::vector<dbm::dbm_t>> added;
        std::set<uint32_t> bits;
        int dropped = 0, forwarded = 0;
        for (int step = 0; step < 1500; ++step) {
            const Part part{static_cast<int>(random() % 3), static_cast<int>(random() % 2),
                            static_cast<int32_t>(random() % 3)};
            std::vector<dbm::dbm_t> zones;
            const int count = 1 + static_cast<int>(random() % 2);
            for (int z = 0; z < count; ++z) {
                const storagetest::Matrix m = storagetest::randomZone(random, DIM, 8, 5);
                zones.emplace_back(m.data(), DIM);
            }
            SymbolicState *s = state(std::get<0>(part), std::get<1>(part), std::get<2>(part), 0,
                                     static_cast<int32_t>(random() % 4), zones);
            // What the federation made of the zones.
            zones.clear();
            for (const dbm::fdbm_t *n = s->getZone().head(); n != nullptr; n = n->next) {
                zones.push_back(n->zone);
            }
            const uint32_t seed = storage::bitStateSeed(CSS::keyOf(s));
            if (random() % 3 == 0) {
                for (const dbm::dbm_t &z : zones) {
                    added[part].push_back(z);
                    bits.insert(storage::bitStateIndex(seed, z, config.bits));
                }
                add(s);
                continue;
            }
            dbm::fed_t hull(DIM);
            for (const dbm::dbm_t &z : added[part]) {
                hull |= z;
            }
            hull.convexHull();
            std::vector<bool> covered;
            for (const dbm::dbm_t &z : zones) {
                bool c = false;
                switch (config.kind) {
                case Exact:
                    for (const dbm::dbm_t &a : added[part]) {
                        c = c || z <= a;
                    }
                    break;
                case Hull:
                    c = !hull.isEmpty() && z <= hull.head()->zone;
                    break;
                case Bits:
                    c = bits.count(storage::bitStateIndex(seed, z, config.bits)) != 0;
                    break;
                }
                covered.push_back(c);
            }
            const bool expectDrop = std::all_of(covered.begin(), covered.end(), [](bool c) { return c; });
            const size_t received = sink.received.size();
            ASSERT_EQ(put(s), !expectDrop) << "step " << step;
            if (expectDrop) {
                ++dropped;
                continue;
            }
            ++forwarded;
            ASSERT_EQ(sink.received.size(), received + 1);
            if (config.kind == Hull) {
                continue; // forwarded widened
            }
            // Every uncovered zone goes on, and only zones of the successor.
            const dbm::fed_t &out = sink.received.back();
            for (size_t k = 0; k < zones.size(); ++k) {
                bool present = false;
                for (const dbm::fdbm_t *n = out.head(); n != nullptr; n = n->next) {
                    present = present || n->zone == zones[k];
                }
                if (!covered[k]) {
                    EXPECT_TRUE(present) << "step " << step;
                }
            }
            for (const dbm::fdbm_t *n = out.head(); n != nullptr; n = n->next) {
                EXPECT_TRUE(std::any_of(zones.begin(), zones.end(),
                                        [&](const dbm::dbm_t &z) { return z == n->zone; }));
            }
        }
        // Both answers must have been tried.
        EXPECT_GT(dropped, 10);
        EXPECT_GT(forwarded, 10);
        list.reset();
        EXPECT_EQ(table->size(), 0u);
    }
}
