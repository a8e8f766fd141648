/*
 * Exercises the bit-state waiting list through its whole life: configured in make, fed through
 * put, drained through next and emptied by clear. The CSS table holds entries while they wait;
 * once an explored state is kept, one bit picked by the hash of its locations, integers and zone
 * is what remains of it. Coverage is therefore decided at tryPut from the table, while repeated
 * exploration is stopped later at tryGet from the bits.
 */
#include "storage/bitstatepassedwaitinglist.h"

#include "base/exceptions.h"
#include "base/hash.h"
#include "base/statistics.h"
#include "model_support.h"
#include "pipeline/propertykeys.h"
#include "store_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using storagetest::box;
using storagetest::DIM;

namespace {

int costCalls = 0;
int32_t costFromMeta(SymbolicState *state) {
    ++costCalls;
    return state->getMetaVariables()[0];
}

// Lower values come out first under order 2: integers offered as 2, 1, 3 leave as 1, 2, 3.
int32_t priorityFromInteger(SymbolicState *state) {
    return state->getVariables()[0];
}

class BitStateStoreTest : public storagetest::ModelFixture {
protected:
    BitStateStoreTest() : table(new CSS(system.get(), true)) { store.reset(make(0, 27)); }
    ~BitStateStoreTest() override {
        store.reset();
        table.release();
    }

    // The table and the order must be set before prepare, which throws Bug without them. The int
    // properties are passed as addresses of this call's own parameters, so those pointers are good
    // only until make returns.
    CSSBitStateHashingPassedWaitingList *make(int order, int32_t bits) {
        CSSBitStateHashingPassedWaitingList *s = CSSBitStateHashingPassedWaitingList::newInstance();
        s->setProperty(pipeline::key::COLOR_STATE_SET, table.get());
        s->setProperty(pipeline::key::STATE_ORDER, &order);
        s->setProperty(pipeline::key::PASSEDSIZE, &bits);
        s->set(pipeline::key::PRIORITYFUNCTION, &priorityFromInteger);
        s->setSink(&sink);
        s->prepare();
        return s;
    }

    /// Offers a state; dropped or passed on, it must end in the pool.
    bool put(SymbolicState *s) {
        // The state has already left the pool here, so a count one higher afterwards shows that
        // tryPut gave it back on either outcome. A priority order may allocate copies of its own,
        // so put is not used with it.
        const size_t before = poolSize();
        Successor successor(s, emptyEdgeArray);
        const bool stored = store->tryPut(&successor);
        EXPECT_EQ(poolSize(), before + 1);
        return stored;
    }

    SymbolicState *next(bool discard = false) { return storagetest::takeNext(system.get(), *store, discard); }

    uint32_t bitOf(SymbolicState *s, const dbm::dbm_t &zone, uint32_t bits) {
        return storage::bitStateIndex(storage::bitStateSeed(CSS::keyOf(s)), zone, bits);
    }

    base::Pointer<CSS> table;
    storagetest::RecordingSink sink;
    std::unique_ptr<CSSBitStateHashingPassedWaitingList> store;
};

} // namespace

TEST_F(BitStateStoreTest, theBitIndexHashesLocationsThenIntegersThenTheZoneAndIgnoresMetas) {
    SymbolicState *s = state(1, 2, 7, -3, 10, {box(0, 1)});
    SymbolicState *t = state(1, 2, 7, -3, 99, {box(0, 1)});
    const dbm::dbm_t zone = box(0, 1);
    const uint64_t locations[] = {1, 5};
    const int32_t ints[] = {7, -3};
    // Each hash seeds the next one, so the sequence locations, integers, zone matters; each is cut
    // to 32 bits before it serves as a seed.
    const uint32_t h1 = static_cast<uint32_t>(base_hash64(locations, sizeof locations, 0));
    const uint32_t h2 = static_cast<uint32_t>(base_hash64(ints, sizeof ints, h1));
    const uint32_t h3 = static_cast<uint32_t>(base_hash64(zone.const_dbm(), DIM * DIM * sizeof(raw_t), h2));
    EXPECT_EQ(storage::bitStateSeed(CSS::keyOf(s)), h2);
    EXPECT_EQ(bitOf(s, zone, 32), h3);
    // A table of 2^bits takes the top bits of the hash, a shift by 32 - bits: 27 shifts by 5, and
    // 5 shifts by 27.
    EXPECT_EQ(bitOf(s, zone, 27), h3 >> 5);
    EXPECT_EQ(bitOf(s, zone, 5), h3 >> 27);
    EXPECT_EQ(bitOf(t, zone, 32), h3);
    // The empty zone's tag word, not hashed.
    EXPECT_EQ(bitOf(s, dbm::dbm_t(DIM), 32), (DIM << 1) | 1);
    s->release();
    t->release();
}

TEST_F(BitStateStoreTest, passedSizeFixesTheTableSize) {
    // Sizes below 5 are raised to 5, because 2^5 bits fill one 32-bit word. From there the word
    // count is 2^(bits - 5), so 16 gives 2048 words.
    const struct {
        int32_t value;
        uint32_t bits;
    } cases[] = {{0, 5}, {4, 5}, {5, 5}, {16, 16}, {27, 27}, {32, 32}};
    for (const auto &c : cases) {
        storage::BitTable bitTable;
        bitTable.setBits(c.value);
        EXPECT_EQ(bitTable.getBits(), c.bits) << c.value;
        EXPECT_EQ(bitTable.getWordCount(), size_t{1} << (c.bits - 5)) << c.value;
    }
    storage::BitTable bitTable;
    EXPECT_THROW(bitTable.setBits(33), Bug);

    // A new size drops the table and its bits; the next prepare makes a clear one.
    EXPECT_TRUE(store->getBitTable().isAllocated());
    int32_t bits = 10;
    store->setProperty(pipeline::key::PASSEDSIZE, &bits);
    EXPECT_FALSE(store->getBitTable().isAllocated());
    store->prepare();
    EXPECT_EQ(store->getBitTable().getWordCount(), 32u);
}

TEST_F(BitStateStoreTest, anExploredStateHidesEveryWaitingStateOfItsBit) {
    store.reset(make(0, 5));
    // Any 33 distinct states share some bit of 32; find two that do.
    std::map<uint32_t, int> byBit;
    int first = -1, second = -1;
    for (int i = 0; i < 33 && second < 0; ++i) {
        SymbolicState *s = state(0, 0, i, 0, 0, {box(0, 1)});
        auto [it, fresh] = byBit.emplace(bitOf(s, box(0, 1), 5), i);
        if (!fresh) {
            first = it->second;
            second = i;
        }
        s->release();
    }
    ASSERT_GE(second, 0);
    // Both are accepted because tryPut looks for coverage in the table, where their integers
    // differ; the shared bit matters only when a state is taken out.
    EXPECT_TRUE(put(state(0, 0, first, 0, 0, {box(0, 1)})));
    EXPECT_TRUE(put(state(0, 0, second, 0, 0, {box(0, 1)})));
    SymbolicState *s = next(false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getVariables()[0], first);
    s->release();
    EXPECT_EQ(next(), nullptr);
    // The skipped entry still waits in the table: it counts and it covers.
    EXPECT_EQ(store->size(), 1u);
    EXPECT_EQ(store->getTotalSize(), 0u);
    EXPECT_FALSE(put(state(0, 0, second, 0, 0, {box(0, 1)})));

    // Whatever the collisions, no more states are explored than there are bits.
    int explored = 0;
    for (int i = 100; i < 200; ++i) {
        put(state(1, 1, i, 0, 0, {box(0, 1)}));
    }
    while (SymbolicState *x = next(false)) {
        ++explored;
        x->release();
    }
    // One of the 32 bits was already set by the first state, which leaves at most 31 for these
    // hundred.
    EXPECT_LE(explored, 31);
    EXPECT_GT(explored, 0);
}

TEST_F(BitStateStoreTest, onlyAKeptStateLeavesItsBit) {
    const dbm::dbm_t zone = box(0, 1);
    SymbolicState *probe = state(0, 1, 3, 4, 0, {zone});
    const uint32_t bit = bitOf(probe, zone, 27);
    probe->release();

    EXPECT_TRUE(put(state(0, 1, 3, 4, 0, {zone})));
    // Taken with discard set, the entry leaves the table and its bit stays clear.
    next(true)->release();
    EXPECT_FALSE(store->getBitTable().test(bit));
    EXPECT_EQ(table->size(), 0u);
    // Discarded: an equal state is stored and explored again.
    EXPECT_TRUE(put(state(0, 1, 3, 4, 0, {zone})));
    SymbolicState *again = next(false);
    ASSERT_NE(again, nullptr);
    again->release();
    EXPECT_TRUE(store->getBitTable().test(bit));
    // Keeping a state does not keep its entry: the set bit is all that remains, which is why the
    // next equal state finds nothing to cover it.
    EXPECT_EQ(table->size(), 0u);
    // Kept: an equal state still enters the waiting list (tryPut ignores the bits), but is skipped.
    EXPECT_TRUE(put(state(0, 1, 3, 4, 77, {zone})));
    EXPECT_EQ(next(), nullptr);

    // clear forgets bits and entries.
    store->clear();
    EXPECT_FALSE(store->getBitTable().test(bit));
    EXPECT_EQ(table->size(), 0u);
    EXPECT_EQ(store->size(), 0u);
}

TEST_F(BitStateStoreTest, readRestoresTheKeepFlagAndTraceIndexOfTheStoredState) {
    SymbolicState *s = state(2, 0, 1, 1, 5, {box(0, 1), box(5, 6)});
    s->setTraceIndex(7);
    s->setKeep(0);
    EXPECT_TRUE(put(s));
    ASSERT_EQ(sink.received.size(), 1u);
    EXPECT_EQ(sink.received[0].size(), 2u);
    // The two zones of the one state wait as two entries, and each must bring back the trace
    // index, keep flag and metas.
    for (int k = 0; k < 2; ++k) {
        SymbolicStateReference *ref;
        ASSERT_TRUE(store->tryGet(ref));
        // Pool states come back with what they held last.
        SymbolicState *pooled = system->allocateState();
        pooled->setTraceIndex(99);
        pooled->setKeep(1);
        ref->read(pooled);
        ref->release(false);
        EXPECT_EQ(pooled->getTraceIndex(), 7);
        EXPECT_EQ(pooled->getKeep(), 0);
        EXPECT_EQ(pooled->getMetaVariables()[0], 5);
        pooled->release();
    }
}

TEST_F(BitStateStoreTest, coveredOrCostlySuccessorsAreDropped) {
    EXPECT_TRUE(put(state(0, 0, 0, 0, 0, {box(0, 10)})));
    EXPECT_FALSE(put(state(0, 0, 0, 0, 3, {box(2, 3)})));
    // A dominating successor replaces the waiting entry, which the order then skips.
    EXPECT_TRUE(put(state(0, 0, 0, 0, 0, {box(0, 20)})));
    EXPECT_EQ(store->size(), 1u);
    SymbolicState *s = next();
    EXPECT_TRUE(s->getZone().head()->zone == box(0, 20));
    s->release();
    EXPECT_EQ(next(), nullptr);

    store->set(pipeline::key::PRUNING, &costFromMeta);
    costCalls = 0;
    EXPECT_TRUE(put(state(1, 0, 0, 0, 50, {box(0, 1)}))); // no bound yet: no cost computed
    EXPECT_EQ(costCalls, 0);
    int bound = 5;
    store->setProperty(pipeline::key::MINCOST, &bound);
    // A cost equal to the bound is already too high: with 5, cost 5 is dropped and cost 4 stored.
    // The cost function runs once per offer, hence two calls.
    EXPECT_FALSE(put(state(1, 1, 0, 0, 5, {box(0, 1)})));
    EXPECT_TRUE(put(state(1, 1, 0, 0, 4, {box(0, 1)})));
    EXPECT_EQ(costCalls, 2);
}

TEST_F(BitStateStoreTest, statisticsHaveOnlyTheLoad) {
    put(state(0, 0, 0, 0, 0, {box(0, 1)}));
    put(state(0, 1, 0, 0, 0, {box(0, 1)}));
    base::Pointer<DefaultStatisticsCollector> collector = new DefaultStatisticsCollector();
    store->setProperty(pipeline::key::STATISTICS, collector.get());
    ASSERT_EQ(collector->size(), 1u);
    const StatisticsEntry *load = collector->find("Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->group, "Passed/Waiting set");
    EXPECT_EQ(load->getValue(), 2u);
    try {
        store->getStatistic(2);
        FAIL();
    } catch (const Bug &bug) {
        EXPECT_STREQ(bug.what(), "Unknown statistics ID");
    }
}

TEST_F(BitStateStoreTest, ordersDecideWhichWaitingStateComesOut) {
    // Indexed by order: 0 is first in, first out, 1 is last in, first out, and 2 is lowest
    // priority value first. Every integer shows twice because the two zones of a state wait as
    // separate entries.
    const std::vector<int32_t> expected[] = {{2, 2, 1, 1, 3, 3}, {3, 3, 1, 1, 2, 2}, {1, 1, 2, 2, 3, 3}};
    for (int kind : {0, 1, 2}) {
        // The new store is built before the old one is destroyed, so both share the table for a
        // moment. Its bits start clear, so the same states can be explored again.
        store.reset(make(kind, 27));
        for (int32_t i : {2, 1, 3}) {
            // A priority order's private copies may grow the pool: no pool count here.
            Successor successor(state(0, 0, i, 0, 0, {box(0, 1), box(5, 6)}), emptyEdgeArray);
            EXPECT_TRUE(store->tryPut(&successor));
        }
        std::vector<int32_t> out;
        while (SymbolicState *x = next()) {
            out.push_back(x->getVariables()[0]);
            x->release();
        }
        EXPECT_EQ(out, expected[kind]) << kind;
    }
}

TEST_F(BitStateStoreTest, aStoreWithoutTableOrOrderRefusesToWork) {
    std::unique_ptr<CSSBitStateHashingPassedWaitingList> bare(
        CSSBitStateHashingPassedWaitingList::newInstance());
    EXPECT_THROW(bare->prepare(), Bug);
    bare->setProperty(pipeline::key::COLOR_STATE_SET, table.get());
    EXPECT_THROW(bare->prepare(), Bug);
    SymbolicStateReference *ref;
    EXPECT_THROW(bare->tryGet(ref), Bug);
    EXPECT_THROW(bare->read(nullptr), Bug);
}

TEST_F(BitStateStoreTest, clearingDuringALevelEmptiesTheWholeOrder) {
    ASSERT_NE(store->levels(), nullptr);
    put(state(0, 0, 0, 0, 0, {box(0, 1)}));
    // startLevel returns how many entries the level holds, here one. What arrives during the level
    // is held back, so the second next returns null although a state is still waiting.
    EXPECT_EQ(store->levels()->startLevel(), 1u);
    put(state(0, 1, 0, 0, 0, {box(0, 1)}));
    SymbolicState *s = next();
    ASSERT_NE(s, nullptr);
    s->release();
    EXPECT_EQ(next(), nullptr);
    // Both the running level and the entries held back for the next must go, or the state at
    // location 1 would come out again after the new one.
    store->clear();
    EXPECT_EQ(store->size(), 0u);
    put(state(0, 2, 0, 0, 0, {box(0, 1)}));
    s = next();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getLocation(1)->getGlobalIndex(), 5);
    s->release();
    EXPECT_EQ(next(), nullptr);
}
