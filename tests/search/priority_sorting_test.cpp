// The priority filter's choices and zone restrictions, and the order in which the sorting filters
// pass an explored state's successors on.
#include "dbm/constraints.h"
#include "pipeline/propertykeys.h"
#include "search/priorityfilter.h"
#include "search/sortingfilter.h"
#include "search_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <vector>

using namespace searchtest;

namespace {

using Edges = std::vector<const Edge *>;

/// S sends on a or b to R; T has an internal edge.
class PriorityTest : public SearchTest {
protected:
    // The sign of the sync gives the direction: S sends with a and b, R receives with -a and -b.
    // S's two edges lead to different locations, R's are loops.
    void SetUp() override {
        SearchTest::SetUp();
        a = system->getChannelTable().add(false, false, "a");
        b = system->getChannelTable().add(false, false, "b");
        s = addProcess("S", {"s0", "sa", "sb"});
        r = addProcess("R", {"r0"});
        sa = addEdge(s, 0, 1, a);
        sb = addEdge(s, 0, 2, b);
        ra = addEdge(r, 0, 0, -a);
        rb = addEdge(r, 0, 0, -b);
        filter.setSink(&sink);
    }
    // The sink does not own its states here, so they go back to the pool while the system that
    // holds the pool still exists.
    void TearDown() override {
        releaseRecords();
        SearchTest::TearDown();
    }
    void releaseRecords() {
        for (const Record &record : sink.records) {
            // The end-of-expansion mark is recorded with a null state, which has nothing to
            // release.
            if (record.state != nullptr) {
                record.state->release();
            }
        }
        // Emptying the list lets a test release halfway and expand again without TearDown
        // releasing the same states twice.
        sink.records.clear();
    }
    /// Channel `high` above channel `low` (0 stands for internal edges), as a total order.
    void above(int32_t high, int32_t low) {
        // The table is sized from the channels known at this moment, so a test adds its channels
        // first, as the broadcast test does with c.
        ChannelPriorities &priorities = system->getChannelPriorities();
        priorities.reset(system->getChannelTable().getChannels().size());
        priorities.add({high}, {low});
        std::string message;
        bool total = false;
        ASSERT_TRUE(priorities.close(message, total));
        system->setTotalChannelOrder(true);
    }
    /// Feeds the transitions and the closing call for one source state.
    void expand(SymbolicState *source, const std::vector<Edges> &transitions) {
        // The analysis waits until here because tests still add processes, edges and guards after
        // SetUp.
        system->analyseProcesses();
        filter.setProperty(pipeline::key::SYSTEM, system.get());
        for (Edges edges : transitions) {
            // The edges are taken by value, so the terminating null goes into a copy and the
            // caller's list stays as it was.
            edges.push_back(nullptr);
            Successor item(source, edges.data());
            EXPECT_TRUE(filter.tryPut(&item));
        }
        // A lower transition can be judged only once the higher ones are known, and these may
        // arrive later. The closing item, with the same source and no edges, tells the filter that
        // the set is complete.
        Successor closing(source, emptyEdgeArray);
        EXPECT_TRUE(filter.tryPut(&closing));
        // Calling back() on an empty vector is undefined, so an empty sink has to end the helper
        // first.
        ASSERT_FALSE(sink.records.empty());
        EXPECT_TRUE(sink.records.back().mark) << "the end-of-expansion mark comes last";
    }
    std::vector<Edges> emitted() const {
        std::vector<Edges> out;
        for (const Record &record : sink.records) {
            if (!record.mark) {
                out.push_back(record.edges);
            }
        }
        return out;
    }

    int32_t a = 0, b = 0;
    base::Pointer<Process> s, r;
    Edge *sa = nullptr, *sb = nullptr, *ra = nullptr, *rb = nullptr;
    PriorityFilter filter;
    RecordingSink sink;
};

// The lower transition arrives first, so passing it on at once would fail the test. Without
// clocks, a higher transition that is enabled blocks the lower one entirely rather than on part of
// a zone.
TEST_F(PriorityTest, WithoutClocksOnlyTheHighestChannelFires) {
    above(a, b);
    SymbolicState *source = initial();
    expand(source, {{sb, rb}, {sa, ra}});
    EXPECT_EQ(emitted(), (std::vector<Edges>{{sa, ra}}));
    EXPECT_NE(sink.records[0].state, source) << "each emitted transition has its own copy";
}

TEST_F(PriorityTest, AStateWithoutTransitionsSendsOnlyTheMark) {
    above(a, b);
    SymbolicState *source = initial();
    // The size is read after the source has been taken from the pool, so one more afterwards means
    // that the filter gave the source back although it emitted no successor.
    const size_t pool = poolSize();
    expand(source, {});
    EXPECT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(poolSize(), pool + 1);
}

TEST_F(PriorityTest, EqualPrioritiesKeepTheirArrivalOrderAndProcessPriorityDecides) {
    auto t = addProcess("T", {"t0", "t1"});
    auto u = addProcess("U", {"u0", "u1"});
    Edge *t1 = addEdge(t, 0, 1);
    Edge *t2 = addEdge(t, 0, 0);
    Edge *u1 = addEdge(u, 0, 1);
    system->setTotalChannelOrder(true); // no channel priorities at all
    expand(initial(), {{t2}, {sb, rb}, {t1}, {sa, ra}});
    EXPECT_EQ(emitted(), (std::vector<Edges>{{t2}, {sb, rb}, {t1}, {sa, ra}}));

    releaseRecords();
    // With no channel priorities set, U's priority of 2 alone decides: T's internal edge and the
    // synchronisation of S and R on a are both dropped.
    u->setPriority(2);
    expand(initial(), {{t1}, {u1}, {sa, ra}});
    EXPECT_EQ(emitted(), (std::vector<Edges>{{u1}}));
}

/// With a clock x and the source zone lo <= x <= 10.
class ClockedPriorityTest : public PriorityTest {
protected:
    void SetUp() override {
        x = clock("x");
        PriorityTest::SetUp();
        // Sending on a is now possible on part of the zone only, which is what lets the lower
        // channel b keep the remainder.
        sa->setGuard(new Constant(1), clockGe(*system, number(x), 5), "x >= 5");
    }
    SymbolicState *zone(int32_t lo) {
        SymbolicState *state = initial();
        // Delay first turns x == 0 into x >= 0; without it the bounds would cut a single point.
        // The second constraint reads 0 - x <= -lo, so lo = 5 gives x >= 5.
        state->getZone().up();
        state->getZone().constrain(number(x), 0, dbm_LE(10));
        state->getZone().constrain(0, number(x), dbm_LE(-lo));
        return state;
    }
    ClockVariable *x = nullptr;
};

TEST_F(ClockedPriorityTest, ALowerTransitionFiresOnlyWhereTheHigherOneCannot) {
    // From 0 <= x <= 10 the a transition takes x >= 5 and leaves b the rest, x < 5, hence the
    // strict bound. From 5 <= x <= 10 nothing is left, so b is not emitted at all.
    above(a, b);
    expand(zone(0), {{sb, rb}, {sa, ra}});
    ASSERT_EQ(emitted(), (std::vector<Edges>{{sa, ra}, {sb, rb}}));
    EXPECT_EQ(sink.records[0].state->getZone().getSupremum(number(x)), dbm_LE(10));
    EXPECT_EQ(sink.records[1].state->getZone().getSupremum(number(x)), dbm_LT(5));

    releaseRecords();
    expand(zone(5), {{sb, rb}, {sa, ra}});
    EXPECT_EQ(emitted(), (std::vector<Edges>{{sa, ra}}));
}

// A sink owns the state it is given, also when it throws: the filter must neither release that copy
// again (which would replace the sink's error by "State released twice") nor keep the source.
TEST_F(ClockedPriorityTest, ASinkThatThrowsGetsItsCopyAndTheSourceGoesBack) {
    struct ThrowingSink : pipeline::Sink<Successor> {
        bool tryPut(Successor *item) override {
            if (item != nullptr) {
                // The sink releases the copy before it throws, as an owner must; a second release
                // by the filter would hide the "downstream" error.
                item->state->release();
                throw std::runtime_error("downstream");
            }
            return true;
        }
    } throwing;
    above(a, b);
    // This must follow above(), which declares the order total.
    system->setTotalChannelOrder(false); // the partial order's path
    system->analyseProcesses();
    filter.setProperty(pipeline::key::SYSTEM, system.get());
    filter.setSink(&throwing);
    SymbolicState *source = zone(0);
    // Both transitions are accepted without reaching the sink. The exception comes from the
    // closing call, when the filter starts to emit.
    for (Edges edges : std::vector<Edges>{{sb, rb}, {sa, ra}}) {
        edges.push_back(nullptr);
        Successor item(source, edges.data());
        EXPECT_TRUE(filter.tryPut(&item));
    }
    Successor closing(source, emptyEdgeArray);
    EXPECT_THROW(filter.tryPut(&closing), std::runtime_error);
    const auto &pool = system->getStatePool();
    // A count of 0 would mean the source was kept, and 2 that it was released twice.
    EXPECT_EQ(std::count(pool.begin(), pool.end(), source), 1);
}

TEST_F(ClockedPriorityTest, ABroadcastBlocksByItsSenderAlone) {
    const int32_t c = system->getChannelTable().add(false, true, "c");
    auto v = addProcess("V", {"v0", "v1"});
    Edge *send = addEdge(s, 0, 0, c);
    Edge *receive = addEdge(v, 0, 1, -c);
    // The receiver's guard cannot hold for x up to 10. If it counted towards blocking, c would
    // block nothing and {sb, rb} would be emitted too; the sender has no guard, so b is blocked on
    // the whole zone.
    receive->setGuard(new Constant(1), clockGe(*system, number(x), 50), "x >= 50");
    above(c, b);
    expand(zone(0), {{sb, rb}, {send, receive}});
    EXPECT_EQ(emitted(), (std::vector<Edges>{{send, receive}}));
}

// Sorting filters --------------------------------------------------------------------------------

std::map<const SymbolicState *, int32_t> costs;
// The filter takes the address of a plain function, which cannot capture a fixture, so the costs
// sit at namespace scope. A state without an entry makes at() throw.
int32_t costOf(SymbolicState *state) {
    return costs.at(state);
}

class SortingTest : public SearchTest {
protected:
    // The states are released from the fixture's own list, not from the records, so a test may
    // clear the sink. The map outlives the system and must not keep addresses of its states.
    void TearDown() override {
        for (SymbolicState *state : states) {
            state->release();
        }
        costs.clear();
        SearchTest::TearDown();
    }
    void put(pipeline::Sink<Successor> &filter, const std::vector<int32_t> &stateCosts) {
        for (int32_t cost : stateCosts) {
            SymbolicState *state = initial();
            states.push_back(state);
            costs[state] = cost;
            // The item ends with each turn of the loop while the order is settled later in
            // notifyAfter, so the filter cannot rely on the item's address.
            Successor item(state, emptyEdgeArray);
            EXPECT_TRUE(filter.tryPut(&item));
        }
    }
    /// Indices into states of what the sink received, in order.
    std::vector<size_t> passed() const {
        std::vector<size_t> out;
        for (const Record &record : sink.records) {
            // A state that put() did not create yields states.size(), an index no expected list
            // contains, so it shows up as a mismatch.
            out.push_back(size_t(std::find(states.begin(), states.end(), record.state) - states.begin()));
        }
        return out;
    }

    std::vector<SymbolicState *> states;
    RecordingSink sink{false, false}; // refuses everything: every successor is passed on all the same
};

TEST_F(SortingTest, CostFilterPassesTheCheapestLast) {
    CostSortingFilter filter;
    filter.setSink(&sink);
    filter.set(pipeline::key::PRUNING, &costOf);
    // Indices 0, 1 and 2 cost 4, 1 and 3; descending cost gives 4, 3, 1 and thus the indices 0, 2,
    // 1.
    put(filter, {4, 1, 3});
    EXPECT_FALSE(filter.notifyAfter(false));
    EXPECT_EQ(passed(), (std::vector<size_t>{0, 2, 1}));
    // The first call emptied the filter, so this one passes nothing on and the record count stays
    // at 3.
    EXPECT_TRUE(filter.notifyAfter(true)) << "an empty exploration answers the chain's answer";
    EXPECT_EQ(sink.records.size(), 3u);
}

TEST_F(SortingTest, EqualCostsFollowTheRandomKeys) {
    CostSortingFilter filter;
    filter.setSink(&sink);
    filter.set(pipeline::key::PRUNING, &costOf);
    // Seeding twice with the same value lets the test draw the keys the filter will draw. This
    // relies on one lrand48 call for each successor, in arrival order, with no other draw between.
    srand48(5);
    std::vector<std::pair<uint32_t, size_t>> keys;
    for (size_t k = 0; k < 4; ++k) {
        keys.emplace_back(uint32_t(lrand48()), k);
    }
    std::sort(keys.rbegin(), keys.rend()); // highest key first
    srand48(5);
    put(filter, {7, 7, 7, 7});
    filter.notifyAfter(true);
    std::vector<size_t> expected;
    for (const auto &key : keys) {
        expected.push_back(key.second);
    }
    EXPECT_EQ(passed(), expected);
}

TEST_F(SortingTest, RandomFilterShufflesByLrand48) {
    RandomSortingFilter filter;
    filter.setSink(&sink);
    // The expected order depends on this seed and on the number and order of the filter's draws; a
    // change in either alters it even if the shuffle is still fair.
    srand48(1);
    put(filter, {0, 0, 0, 0});
    EXPECT_TRUE(filter.notifyAfter(false)) << "answers true whatever the chain said";
    EXPECT_EQ(passed(), (std::vector<size_t>{1, 3, 0, 2}));

    // A single successor draws nothing.
    sink.records.clear();
    // The first number after seeding is noted and the generator rewound. If the filter drew even
    // once for its single successor, the next draw would no longer equal that number.
    srand48(9);
    const long first = lrand48();
    srand48(9);
    put(filter, {0});
    filter.notifyAfter(true);
    EXPECT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(lrand48(), first);
}

} // namespace
