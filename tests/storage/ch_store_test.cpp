/*
 * Exercises a store that keeps the convex hull of the zones reached for a discrete part, merging
 * new zones into it rather than listing them. A successor inside the hull is dropped by tryPut;
 * one that reaches outside replaces the entry by a larger, waiting hull. remove and reinsert work
 * on that entry afterwards, and reinsert can put a state's separate zones in its place. The tests
 * watch both size, the waiting entries, and getTotalSize, which also counts passed ones.
 */
#include "storage/chpassedwaitinglist.h"

#include "model_support.h"
#include "pipeline/propertykeys.h"
#include "store_support.h"

#include <gtest/gtest.h>

#include <memory>

using storagetest::box;

namespace {

class CHStoreTest : public storagetest::ModelFixture {
protected:
    CHStoreTest() : table(new CSS(system.get(), true)), store(CHPassedWaitingList::newInstance()) {
        int queue = 0;
        store->setProperty(pipeline::key::COLOR_STATE_SET, table.get());
        store->setProperty(pipeline::key::STATE_ORDER, &queue);
        store->setSink(&sink);
        store->prepare();
    }
    ~CHStoreTest() override {
        store.reset();
        table.release();
    }

    bool put(SymbolicState *s) {
        const size_t before = poolSize();
        Successor successor(s, emptyEdgeArray);
        const bool stored = store->tryPut(&successor);
        EXPECT_EQ(poolSize(), before + 1);
        return stored;
    }
    SymbolicState *next(bool discard = false) { return storagetest::takeNext(system.get(), *store, discard); }
    /// The zone of the one entry of the store.
    dbm::dbm_t storedZone(int a, int b) {
        SymbolicState *probe = state(a, b, 0, 0, 0, {});
        CSS::Cursor c = table->find(CSS::keyOf(probe), CSS::allColours);
        EXPECT_NE(c.current, nullptr);
        SymbolicState *s = system->allocateState();
        table->read(c.current->payload(), s);
        // Copied out because the state goes back to the pool before the zone is returned.
        dbm::dbm_t zone = s->getZone().head()->zone;
        s->release();
        probe->release();
        return zone;
    }

    base::Pointer<CSS> table;
    storagetest::RecordingSink sink;
    std::unique_ptr<CHPassedWaitingList> store;
};

} // namespace

TEST_F(CHStoreTest, aSuccessorInsideTheHullIsDroppedEvenWhereNoReachedZoneHoldsIt) {
    EXPECT_TRUE(put(state(0, 0, 0, 0, 0, {box(0, 1)})));
    EXPECT_TRUE(put(state(0, 0, 0, 0, 0, {box(4, 5)})));
    EXPECT_EQ(store->getTotalSize(), 1u);
    // 0 to 1 and 4 to 5 merge into 0 to 5, which also takes in 2 to 3, a zone that was never
    // reached.
    EXPECT_TRUE(storedZone(0, 0) == box(0, 5));
    EXPECT_FALSE(put(state(0, 0, 0, 0, 0, {box(2, 3)})));
    // A federation enters as its hull, in one entry.
    EXPECT_TRUE(put(state(1, 0, 0, 0, 0, {box(0, 1), box(7, 8)})));
    EXPECT_TRUE(storedZone(1, 0) == box(0, 8));
    EXPECT_EQ(sink.received.back().size(), 1u);
    EXPECT_EQ(store->getTotalSize(), 2u);
}

TEST_F(CHStoreTest, anOverlappingSuccessorReplacesAPassedHullByAWaitingOne) {
    put(state(0, 0, 0, 0, 0, {box(0, 2)}));
    next(false)->release();
    EXPECT_EQ(store->size(), 0u);
    SymbolicState *s = state(0, 0, 0, 0, 0, {box(1, 4)});
    s->setTraceIndex(12);
    EXPECT_TRUE(put(s));
    // The hull of 0 to 2 and 1 to 4 is 0 to 4. It takes the place of the passed entry, so the
    // total stays 1 while the waiting count goes from 0 to 1; the trace index is the newcomer's.
    EXPECT_EQ(store->getTotalSize(), 1u);
    EXPECT_EQ(store->size(), 1u);
    SymbolicState *out = next();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->getZone().head()->zone == box(0, 4));
    EXPECT_EQ(out->getTraceIndex(), 12);
    out->release();
}

TEST_F(CHStoreTest, removeAndReinsertRepairTheHullOfADiscretePart) {
    put(state(0, 0, 0, 0, 0, {box(0, 1), box(4, 5)}));
    // Nothing stored for this discrete part: nothing changes.
    SymbolicState *other = state(2, 2, 0, 0, 0, {box(0, 1)});
    store->remove(other);
    store->reinsert(other);
    EXPECT_EQ(store->getTotalSize(), 1u);

    // Reinserted while waiting: the state's own zones wait instead of the hull.
    SymbolicState *reached = state(0, 0, 0, 0, 0, {box(0, 1), box(4, 5)});
    reached->setTraceIndex(3);
    reached->setKeep(0);
    // reinsert leaves the state with its caller, who uses it again and releases it at the end.
    store->reinsert(reached);
    EXPECT_EQ(store->getTotalSize(), 2u);
    EXPECT_EQ(store->size(), 2u);
    SymbolicState *a = next(false);
    ASSERT_NE(a, nullptr);
    const dbm::dbm_t first = a->getZone().head()->zone;
    EXPECT_TRUE(first == box(0, 1) || first == box(4, 5));
    EXPECT_EQ(a->getTraceIndex(), 3);
    // The trace index travels with the reinserted zones, the zero keep flag does not.
    EXPECT_EQ(a->getKeep(), 1);
    a->release();

    next(false)->release();
    EXPECT_EQ(next(), nullptr);

    // Reinserted while passed: the zones stay passed, and the order skips them.
    SymbolicState *passed = state(0, 0, 0, 0, 0, {box(0, 1), box(2, 3)});
    store->reinsert(passed);
    EXPECT_EQ(store->size(), 0u);
    // Two zones go in and the total grows by just one, from 2 to 3; none waits, since both earlier
    // entries had been explored.
    EXPECT_EQ(store->getTotalSize(), 3u);
    EXPECT_EQ(next(), nullptr);
    EXPECT_EQ(store->getTotalSize(), 3u);

    store->remove(reached);
    // One call takes away one entry, from 3 to 2, although three share this discrete part.
    EXPECT_EQ(store->getTotalSize(), 2u);
    other->release();
    reached->release();
    passed->release();
}
