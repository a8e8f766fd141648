/*
 * Exercises the passed/waiting store on the small model of the fixture. A successor put in is
 * dropped, or its uncovered zones are stored as waiting entries and sent on to the sink; taking an
 * entry out then turns it into a passed one or discards it. Further stores that tests configure
 * share the fixture's table. States are borrowed from the system's pool, so pool sizes are
 * compared to notice one that went astray. A store needs its table and a state order before it
 * takes or hands out states.
 */
#include "storage/passedwaitinglist.h"

#include "base/exceptions.h"
#include "base/statistics.h"
#include "model_support.h"
#include "pipeline/propertykeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

using storagetest::box;

namespace {

// The cost of a state is its meta variable.
int costCalls = 0;
// The count shows when a pruning pass asks for costs beyond the one test per put. It keeps its
// value between tests, so a reader resets it first.
int32_t costFromMeta(SymbolicState *state) {
    ++costCalls;
    return state->getMetaVariables()[0];
}

int32_t priorityFromInteger(SymbolicState *state) {
    return state->getVariables()[0];
}

// Records the zone counts of the successors it receives.
class RecordingSink : public pipeline::Sink<Successor> {
public:
    // Takes over the state and returns it to the pool, so put does not release forwarded states.
    // The answer false does not become the store's: tryPut still returns true for a stored
    // successor.
    bool tryPut(Successor *successor) override {
        zoneCounts.push_back(successor->state->getZone().size());
        successor->state->release();
        return false;
    }
    std::vector<size_t> zoneCounts;
};

class StoreTest : public storagetest::ModelFixture {
protected:
    StoreTest() : table(new CSS(system.get(), true)), store(CSSPassedWaitingList::newInstance()) {
        configure(*store, 0);
        store->setSink(&sink);
        store->prepare();
    }
    ~StoreTest() override {
        store.reset();
        table.release();
    }

    // Order 0 is first in, first out, 1 is last in, first out, and 2 goes by priority and also
    // needs PRIORITYFUNCTION. The address passed for the order is that of a parameter, valid
    // during this call and no longer.
    void configure(CSSPassedWaitingList &s, int order) {
        s.setProperty(pipeline::key::COLOR_STATE_SET, table.get());
        s.setProperty(pipeline::key::STATE_ORDER, &order);
        s.setProperty(pipeline::key::SYSTEM, system.get());
    }

    /// Offers a state; whether dropped by the store or released by the sink, it must be back in the
    /// pool, and nothing else may be missing from it.
    bool put(SymbolicState *s) {
        // The state has already left the pool when this count is taken, so exactly one more
        // afterwards means it came back.
        const size_t before = poolSize();
        Successor successor(s, emptyEdgeArray);
        const bool stored = store->tryPut(&successor);
        EXPECT_EQ(poolSize(), before + 1);
        return stored;
    }

    /// Takes the next waiting state, reads it and releases it; null when none is left.
    SymbolicState *next(bool discard = false) {
        SymbolicStateReference *ref = nullptr;
        if (!store->tryGet(ref)) {
            return nullptr;
        }
        // The store hands out itself as the reference, not an object per entry, so the entry is
        // copied into a pool state before release settles whether it stays as passed or is
        // discarded.
        EXPECT_EQ(ref, static_cast<SymbolicStateReference *>(store.get()));
        SymbolicState *s = system->allocateState();
        ref->read(s);
        ref->release(discard);
        return s;
    }

    base::Pointer<CSS> table;
    std::unique_ptr<CSSPassedWaitingList> store;
    RecordingSink sink;
};

} // namespace

TEST_F(StoreTest, coveredSuccessorsAreDroppedAndUncoveredZonesStored) {
    EXPECT_TRUE(put(state(0, 0, 1, 2, 3, {box(0, 10)})));
    EXPECT_EQ(sink.zoneCounts, std::vector<size_t>{1});

    // Wholly covered by a waiting entry: dropped, state back to the pool.
    EXPECT_FALSE(put(state(0, 0, 1, 2, 3, {box(2, 5)})));
    EXPECT_EQ(store->getTotalSize(), 1u);

    // Two zones, one covered: only the other is stored and forwarded.
    EXPECT_TRUE(put(state(0, 0, 1, 2, 3, {box(1, 2), box(20, 30)})));
    EXPECT_EQ(sink.zoneCounts, (std::vector<size_t>{1, 1}));
    EXPECT_EQ(store->getTotalSize(), 2u);
    EXPECT_EQ(store->size(), 2u);

    // Passed entries cover as well.
    SymbolicState *first = next();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->getZone().head()->zone == box(0, 10));
    EXPECT_EQ(first->getKeep(), 1);
    first->release();
    EXPECT_EQ(store->size(), 1u);
    EXPECT_FALSE(put(state(0, 0, 1, 2, 3, {box(3, 4)})));
}

TEST_F(StoreTest, aDominatingSuccessorRemovesAWaitingEntryWhichTheOrderThenSkips) {
    EXPECT_TRUE(put(state(1, 1, 0, 0, 0, {box(2, 3)})));
    EXPECT_TRUE(put(state(1, 1, 0, 0, 0, {box(0, 10)})));
    EXPECT_EQ(store->getTotalSize(), 1u);
    // The removed [2, 3] entered the queue first, so this call has to pass over its place before
    // it reaches [0, 10].
    SymbolicState *s = next();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->getZone().head()->zone == box(0, 10));
    s->release();
    EXPECT_EQ(next(), nullptr);
    EXPECT_EQ(store->getTotalSize(), 1u);
}

TEST_F(StoreTest, aLevelHandsOutWhatWaitedWhenItStartedAndClearingEndsTheLevels) {
    ASSERT_NE(store->levels(), nullptr);
    put(state(1, 1, 0, 0, 0, {box(2, 3)}));
    put(state(0, 1, 0, 0, 0, {box(0, 1)}));
    EXPECT_EQ(store->levels()->startLevel(), 2u);
    // A state of the next level removes a waiting one of this level, whose place still ends the level.
    put(state(1, 1, 0, 0, 0, {box(0, 10)}));
    SymbolicState *s = next();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->getZone().head()->zone == box(0, 1));
    s->release();
    EXPECT_EQ(next(), nullptr);
    EXPECT_EQ(store->size(), 1u);

    // The level now holds [0, 10] alone. The state put next arrives after the start, so it is
    // still waiting when the level runs out.
    EXPECT_EQ(store->levels()->startLevel(), 1u);
    put(state(0, 2, 0, 0, 0, {box(0, 1)}));
    s = next();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->getZone().head()->zone == box(0, 10));
    s->release();
    EXPECT_EQ(next(), nullptr);

    store->clear();
    EXPECT_EQ(store->getTotalSize(), 0u);
    put(state(0, 3, 0, 0, 0, {box(0, 1)}));
    s = next();
    ASSERT_NE(s, nullptr);
    s->release();
}

TEST_F(StoreTest, releaseDiscardsOrKeepsTheHandedOutEntry) {
    put(state(0, 1, 0, 0, 4, {box(0, 1)}));
    put(state(0, 2, 0, 0, 4, {box(0, 1)}));
    // Discarding lowers the total as well, from 2 to 1. The plain release further down leaves the
    // total at 1 and brings the waiting count to 0.
    SymbolicState *s = next(true);
    EXPECT_EQ(store->getTotalSize(), 1u);
    EXPECT_EQ(store->size(), 1u);
    s->release();
    s = next(false);
    EXPECT_EQ(s->getMetaVariables()[0], 4);
    s->release();
    EXPECT_EQ(store->getTotalSize(), 1u);
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(table->getCount(store->getPassedColor()), 1u);

    // Statistics agree with the sizes.
    base::Pointer<DefaultStatisticsCollector> collector = new DefaultStatisticsCollector();
    store->setProperty(pipeline::key::STATISTICS, collector.get());
    ASSERT_EQ(collector->size(), 2u);
    const StatisticsEntry *size = collector->find("Size");
    const StatisticsEntry *load = collector->find("Load");
    ASSERT_NE(size, nullptr);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(size->group, "Passed/Waiting set");
    EXPECT_EQ(size->unit, "states");
    EXPECT_EQ(size->getValue(), store->getTotalSize());
    EXPECT_EQ(load->getValue(), store->size());
    try {
        store->getStatistic(3);
        FAIL();
    } catch (const Bug &bug) {
        EXPECT_STREQ(bug.what(), "Unknown statistics ID");
    }
}

TEST_F(StoreTest, theCostBoundDropsSuccessorsAndSchedulesOnePruningPass) {
    store->set(pipeline::key::PRUNING, &costFromMeta);
    int bound = 5;
    store->setProperty(pipeline::key::MINCOST, &bound);
    // Reaching the bound is enough to be dropped: cost 5 goes at bound 5, cost 4 stays.
    EXPECT_FALSE(put(state(0, 0, 0, 0, 5, {box(0, 1)})));
    EXPECT_TRUE(put(state(0, 0, 1, 0, 4, {box(0, 1)})));

    // A tighter bound prunes the stored state on the 1001st tryGet, once.
    bound = 4;
    store->setProperty(pipeline::key::MINCOST, &bound);
    SymbolicStateReference *ref;
    costCalls = 0;
    for (int i = 0; i < 1000; ++i) {
        // Hand the state out and put it back unexplored, so the store is never empty.
        ASSERT_TRUE(store->tryGet(ref)) << i;
        ref->release(true);
        // The release above discarded the entry, so the same state is not covered here. Its cost
        // is 3 because 4, the cost of the state stored before the loop, would now be refused.
        ASSERT_TRUE(put(state(0, 0, 1, 0, 3, {box(0, 1)})));
    }
    const int before = costCalls;
    EXPECT_EQ(before, 1000); // one test per put, no pass yet
    // The pass asks for the cost of the one stored state; 3 is below the bound of 4, so the state
    // stays and can still be handed out.
    EXPECT_TRUE(store->tryGet(ref));
    EXPECT_EQ(costCalls, before + 1);
    ref->release(true);
    const size_t pool = poolSize();
    for (int i = 0; i < 3000; ++i) {
        store->tryGet(ref);
    }
    EXPECT_EQ(costCalls, before + 1);
    EXPECT_EQ(poolSize(), pool);

    // The disabling bound switches both off.
    bound = 0x3fffffff;
    store->setProperty(pipeline::key::MINCOST, &bound);
    EXPECT_TRUE(put(state(0, 0, 0, 0, 100, {box(0, 1)})));
}

TEST_F(StoreTest, pruningRemovesStoredStatesWhoseCostReachesTheBound) {
    store->set(pipeline::key::PRUNING, &costFromMeta);
    put(state(0, 0, 0, 0, 1, {box(0, 1)}));
    put(state(0, 1, 0, 0, 7, {box(0, 1)}));
    put(state(0, 2, 0, 0, 9, {box(0, 1)}));
    // The bound is set after the puts, since they would otherwise have dropped costs 7 and 9
    // themselves. The explicit prune removes both, 7 because it equals the bound, and leaves cost
    // 1.
    int bound = 7;
    store->setProperty(pipeline::key::MINCOST, &bound);
    const size_t pool = poolSize();
    EXPECT_EQ(store->prune(), 2u);
    EXPECT_EQ(poolSize(), pool);
    EXPECT_EQ(store->getTotalSize(), 1u);
    SymbolicState *s = next();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getMetaVariables()[0], 1);
    s->release();
    EXPECT_EQ(next(), nullptr);
}

TEST_F(StoreTest, enumerationCoversTheStoreAndSettingTheOrderEmptiesIt) {
    std::unique_ptr<pipeline::Source<SymbolicStateReference *>> empty(store->enumerate());
    SymbolicStateReference *ref;
    EXPECT_FALSE(empty->tryGet(ref));

    put(state(0, 0, 0, 0, 0, {box(0, 1)}));
    put(state(1, 0, 0, 0, 0, {box(0, 1)}));
    next()->release(); // one passed, one waiting
    std::unique_ptr<pipeline::Source<SymbolicStateReference *>> all(store->enumerate());
    std::vector<int32_t> seen;
    while (all->tryGet(ref)) {
        SymbolicState *s = system->allocateState();
        ref->read(s);
        ref->release(false);
        seen.push_back(s->getLocation(0)->getGlobalIndex());
        s->release();
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(store->getTotalSize(), 2u);

    int stack = 1;
    // Setting the order on a store in use drops passed and waiting entries alike and takes them
    // out of the shared table.
    store->setProperty(pipeline::key::STATE_ORDER, &stack);
    EXPECT_EQ(store->getTotalSize(), 0u);
    EXPECT_EQ(table->size(), 0u);
}

// The states an enumeration hands out are expanded into another store of the table. An insert that
// doubled the table reordered its chains under the enumeration, which then missed stored states.
TEST_F(StoreTest, enumerationSeesEveryEntryWhileAnotherStoreGrowsTheTable) {
    const int32_t count = 8192; // the table's first threshold
    // The integer j differs in each state, so no entry covers another and all 8192 are stored. The
    // fixture gives j a range wide enough for this, unlike i, which ends at 100.
    for (int32_t k = 0; k < count; ++k) {
        put(state(0, 0, 0, k, 0, {box(0, 1)}));
    }
    while (SymbolicState *s = next()) {
        s->release();
    }
    std::unique_ptr<CSSPassedWaitingList> other(CSSPassedWaitingList::newInstance());
    configure(*other, 0);
    other->setSink(&sink);
    other->prepare();

    std::unique_ptr<pipeline::Source<SymbolicStateReference *>> all(store->enumerate());
    SymbolicStateReference *ref;
    std::set<int32_t> seen;
    while (all->tryGet(ref)) {
        SymbolicState *s = system->allocateState();
        ref->read(s);
        seen.insert(s->getVariables()[1]);
        s->release();
        // Happens well inside the enumeration. The four states are at locations (1, 1), apart from
        // the entries at (0, 0), so they are new to the shared table and push it past its
        // threshold.
        if (seen.size() == 100) {
            for (int32_t k = 0; k < 4; ++k) {
                Successor successor(state(1, 1, 0, k, 0, {box(0, 1)}), emptyEdgeArray);
                other->tryPut(&successor);
            }
        }
    }
    EXPECT_EQ(seen.size(), size_t(count));
    EXPECT_EQ(table->size(), size_t(count) + 4);
    all.reset();
    other.reset();
}

TEST_F(StoreTest, ordersDecideWhichWaitingStateComesOut) {
    for (int kind : {0, 1, 2}) {
        // A new store each round, on the same table: the same states must be accepted again, so
        // entries of the round before may not cover them.
        std::unique_ptr<CSSPassedWaitingList> s(CSSPassedWaitingList::newInstance());
        configure(*s, kind);
        s->set(pipeline::key::PRIORITYFUNCTION, &priorityFromInteger);
        // Only first in, first out has levels.
        EXPECT_EQ(s->levels() != nullptr, kind == 0) << kind;
        for (int32_t i : {2, 1, 3}) {
            // The two separate zones of a state become two entries, hence each number twice in the
            // expected lists and a total of 6.
            Successor successor(state(0, 0, i, 0, 0, {box(0, 1), box(5, 6)}), emptyEdgeArray);
            EXPECT_TRUE(s->tryPut(&successor));
            // This store was given no sink to release the state, so the caller still owns it after
            // tryPut.
            successor.state->release();
        }
        std::vector<int32_t> out;
        SymbolicStateReference *ref;
        while (s->tryGet(ref)) {
            SymbolicState *x = system->allocateState();
            ref->read(x);
            ref->release(false);
            out.push_back(x->getVariables()[0]);
            x->release();
        }
        // Indexed by kind. The states go in as 2, 1, 3: the queue keeps that order, the stack
        // reverses it, and the priority order starts with the lowest.
        const std::vector<int32_t> expected[] = {{2, 2, 1, 1, 3, 3}, {3, 3, 1, 1, 2, 2}, {1, 1, 2, 2, 3, 3}};
        EXPECT_EQ(out, expected[kind]) << kind;
        EXPECT_EQ(s->getTotalSize(), 6u);
    }
}

TEST_F(StoreTest, aStoreWithoutTableOrOrderRefusesToWork) {
    std::unique_ptr<CSSPassedWaitingList> bare(CSSPassedWaitingList::newInstance());
    SymbolicStateReference *ref;
    EXPECT_THROW(bare->prepare(), Bug);
    EXPECT_THROW(bare->tryGet(ref), Bug);
    SymbolicState *s = state(0, 0, 0, 0, 0, {box(0, 1)});
    // One successor serves all the refusals below: a tryPut that throws leaves the state with the
    // caller, which releases it once at the end.
    Successor successor(s, emptyEdgeArray);
    EXPECT_THROW(bare->tryPut(&successor), Bug);

    std::unique_ptr<CSSPassedWaitingList> unordered(CSSPassedWaitingList::newInstance());
    // Setting order 5, which names no order, does not throw by itself; the refusal comes with the
    // first use, and nothing gets stored.
    configure(*unordered, 5);
    EXPECT_THROW(unordered->tryGet(ref), Bug);
    EXPECT_THROW(unordered->tryPut(&successor), Bug);
    EXPECT_EQ(unordered->getTotalSize(), 0u);

    // A priority order without its function.
    std::unique_ptr<CSSPassedWaitingList> priority(CSSPassedWaitingList::newInstance());
    configure(*priority, 2);
    EXPECT_THROW(priority->tryPut(&successor), Bug);
    s->release();
}
