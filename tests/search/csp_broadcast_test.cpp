// Multi-way enumeration, the broadcast split of guarded receivers, the blocking filter and the
// filter that follows one transition.
#include "base/exceptions.h"
#include "dbm/constraints.h"
#include "pipeline/propertykeys.h"
#include "search/broadcastfilter.h"
#include "search/csptransitionfilter.h"
#include "search_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace searchtest;

namespace {

using Edges = std::vector<const Edge *>;

// A test builds its processes and edges, then calls expand() once. The filter sends one item for
// each transition and finishes with a closing call, so the last record is never a transition.
class CspTest : public SearchTest {
protected:
    // Call it after the last edge is added, since the processes are analysed here and the filter
    // is prepared on the result. The source is kept in the fixture because the filter does not
    // give it back to the pool on a normal return.
    bool expand() {
        system->analyseProcesses();
        filter.setProperty(pipeline::key::SYSTEM, system.get());
        filter.setSink(&sink);
        filter.prepare();
        source = initial();
        return filter.tryPut(source);
    }
    std::vector<Edges> transitions() const {
        std::vector<Edges> out;
        // Leaves out the last record, the closing call. Writing k + 1 on the left keeps an empty
        // sink from wrapping size() - 1 around to a huge number.
        for (size_t k = 0; k + 1 < sink.records.size(); ++k) {
            out.push_back(sink.records[k].edges);
        }
        return out;
    }
    // The closing call carries the source state itself together with an empty edge array.
    void expectClosingCall() const {
        ASSERT_FALSE(sink.records.empty());
        EXPECT_EQ(sink.records.back().state, source);
        EXPECT_TRUE(sink.records.back().edges.empty());
    }
    void TearDown() override {
        // Null when a test never called expand(), as when the filter throws and has returned a
        // local state by itself.
        if (source != nullptr) {
            source->release();
        }
        SearchTest::TearDown();
    }

    CSPTransitionFilter filter;
    RecordingSink sink;
    SymbolicState *source = nullptr;
};

// Three processes declare c, with 2, 1 and 3 enabled edges, which gives 2 * 1 * 3 = 6
// combinations. P1's edge changes at each step and P3's only after every second one. Each
// combination lists its edges in process order, and the edge on d, which has a single participant,
// comes first.
TEST_F(CspTest, EveryDeclaringProcessTakesPartLowestIndexFastest) {
    const int32_t c = system->getChannelTable().add(false, false, "c");
    const int32_t d = system->getChannelTable().add(false, false, "d");
    auto p1 = addProcess("P1", {"a", "b"});
    auto p2 = addProcess("P2", {"a", "b"});
    auto p3 = addProcess("P3", {"a", "b"});
    auto p4 = addProcess("P4", {"a", "b"});
    for (auto &p : {p1, p2, p3}) {
        // Both channels are already in the table, so the size passed along covers the ids of c and
        // d.
        p->addCSPChannel(uint32_t(c), system->getChannelTable().size());
    }
    p4->addCSPChannel(uint32_t(d), system->getChannelTable().size());
    Edge *a1 = addEdge(p1, 0, 1, c);
    Edge *a2 = addEdge(p1, 0, 0, c);
    Edge *b = addEdge(p2, 0, 1, c);
    Edge *c1 = addEdge(p3, 0, 1, c);
    Edge *c2 = addEdge(p3, 0, 0, c);
    Edge *c3 = addEdge(p3, 0, 1, c);
    Edge *alone = addEdge(p4, 0, 1, d); // only P4 declares d: taken like an internal edge
    expand();
    expectClosingCall();
    EXPECT_EQ(transitions(),
              (std::vector<Edges>{
                  {alone}, {a1, b, c1}, {a2, b, c1}, {a1, b, c2}, {a2, b, c2}, {a1, b, c3}, {a2, b, c3}}));
}

// P2's only edge has a guard that is constantly 0, so there is no full combination, and P1 and P3
// must not move without P2. An expansion without transitions still returns true and ends with the
// closing call.
TEST_F(CspTest, ADeclaringProcessWithoutAnEnabledEdgeBlocksTheChannel) {
    const int32_t c = system->getChannelTable().add(false, false, "c");
    auto p1 = addProcess("P1", {"a", "b"});
    auto p2 = addProcess("P2", {"a", "b"});
    auto p3 = addProcess("P3", {"a", "b"});
    for (auto &p : {p1, p2, p3}) {
        p->addCSPChannel(uint32_t(c), system->getChannelTable().size());
    }
    addEdge(p1, 0, 1, c);
    addEdge(p2, 0, 1, c)->setGuard(new Constant(0), nullptr, "false");
    addEdge(p3, 0, 1, c);
    EXPECT_TRUE(expand());
    EXPECT_TRUE(transitions().empty());
    expectClosingCall();
}

// P1 and P2 could synchronise on c, and P1 also has an internal loop, but neither process is in a
// committed location. As K is in one, only K's own edge may be taken.
TEST_F(CspTest, InACommittedStateOnlyCommittedParticipantsMove) {
    const int32_t c = system->getChannelTable().add(false, false, "c");
    system->reserveLocations(256);
    base::Pointer<Process> k = new Process(2, "K");
    k->setLocation(0, system->getLocations().add(0, 0, "K.k0", true, false));
    k->setLocation(1, system->getLocations().add(0, 1, "K.k1", false, false));
    k->setInitial(k->getLocation(0));
    system->addProcess(k);
    auto p1 = addProcess("P1", {"a", "b"});
    auto p2 = addProcess("P2", {"a", "b"});
    p1->addCSPChannel(uint32_t(c), system->getChannelTable().size());
    p2->addCSPChannel(uint32_t(c), system->getChannelTable().size());
    Edge *internal = addEdge(k, 0, 1);
    addEdge(p1, 0, 1, c);
    addEdge(p2, 0, 1, c);
    addEdge(p1, 0, 0); // internal, outside the committed location
    expand();
    EXPECT_EQ(transitions(), (std::vector<Edges>{{internal}}));
}

// The edge declares channel c but evaluates to c + 40, which lies beyond the single channel added
// here. The filter must raise Bug instead of using the value as a channel.
TEST_F(CspTest, ASynchronisationValueAboveTheChannelCountIsABug) {
    const int32_t c = system->getChannelTable().add(false, false, "c");
    auto p1 = addProcess("P1", {"a", "b"});
    auto p2 = addProcess("P2", {"a", "b"});
    p1->addCSPChannel(uint32_t(c), system->getChannelTable().size());
    p2->addCSPChannel(uint32_t(c), system->getChannelTable().size());
    Edge *wild = addEdge(p1, 0, 1, c);
    wild->setSync(new Constant(c + 40), {c}, "c[41]"); // the declared ids do not cover the value
    addEdge(p2, 0, 1, c);
    system->analyseProcesses();
    filter.setProperty(pipeline::key::SYSTEM, system.get());
    filter.setSink(&sink);
    filter.prepare();
    // Kept in a local variable and not in source: the filter releases it before throwing, and
    // TearDown would release it a second time.
    SymbolicState *state = initial();
    const size_t pool = poolSize();
    EXPECT_THROW(filter.tryPut(state), Bug);
    EXPECT_EQ(poolSize(), pool + 1) << "the source state goes back to its pool";
}

/// Records items with their conditions.
struct ConditionSink : RecordingSink {
    explicit ConditionSink(bool owns = false) : RecordingSink(owns) {}
    bool tryPut(Successor *item) override {
        // Taken before the base class handles the item. A null item adds a null condition, so
        // conditions[k] belongs to records[k].
        conditions.push_back(item != nullptr ? item->condition : nullptr);
        return RecordingSink::tryPut(item);
    }
    std::vector<base::Pointer<Expression>> conditions;
};

/// S sends on broadcast b from s0; R's receiving edges come from r0. States start in 0 <= x <= 10.
class BroadcastTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        b = system->getChannelTable().add(false, true, "b");
        x = clock("x");
        s = addProcess("S", {"s0", "s1"});
        r = addProcess("R", {"r0", "r1", "r2"});
        // The sender's edge carries b and a receiver's edge -b; the sign tells the two sides
        // apart.
        send = addEdge(s, 0, 1, b);
        filter.setSink(&sink);
    }
    void TearDown() override {
        // The filter's results belong to the fixture, so a test releases only the states it made
        // itself and still holds.
        for (const Record &record : sink.records) {
            if (record.state != nullptr) {
                record.state->release();
            }
        }
        SearchTest::TearDown();
    }
    Edge *receive(size_t target, base::Pointer<Expression> guard) {
        Edge *e = addEdge(r, 0, target, -b);
        // The first part of the guard is constantly true, so that only the clock part decides
        // where the receiver can take part.
        e->setGuard(new Constant(1), guard, "guard");
        return e;
    }
    // Call it after the last edge is added, for the analysis covers the edges present at this
    // moment.
    void prepare() {
        system->analyseProcesses();
        filter.setProperty(pipeline::key::SYSTEM, system.get());
        filter.prepare();
    }
    SymbolicState *wide() {
        SymbolicState *state = initial();
        // The initial zone is x == 0. Letting time pass removes the upper bound, and the
        // constraint then puts it back at 10.
        state->getZone().up();
        state->getZone().constrain(number(x), 0, dbm_LE(10));
        return state;
    }
    // Takes the edges by value, so adding the terminating null leaves the caller's list alone.
    // Every item gets a state of its own, which passes to the filter.
    void put(Edges edges, const base::Pointer<Expression> &condition = nullptr) {
        edges.push_back(nullptr);
        Successor item(wide(), edges.data(), condition);
        filter.tryPut(&item);
    }
    // Ends the expansion, which makes the filter work out the broadcasts it has deferred. The
    // closing state stays with the caller, so it is released here.
    void close() {
        SymbolicState *state = wide();
        Successor closing(state, emptyEdgeArray);
        EXPECT_FALSE(filter.tryPut(&closing));
        state->release();
    }
    /// [infimum, supremum] of x in a record's zone, as raw bounds.
    std::pair<raw_t, raw_t> range(size_t k) const {
        const dbm::fed_t &zone = sink.records[k].state->getZone();
        // The infimum is the negated lower bound: x > 3 reads dbm_LT(-3), and x >= 3 reads
        // dbm_LE(-3).
        return {zone.getInfimum(number(x)), zone.getSupremum(number(x))};
    }

    int32_t b = 0;
    ClockVariable *x = nullptr;
    base::Pointer<Process> s, r;
    Edge *send = nullptr;
    SuccessorFilterBroadcast filter;
    ConditionSink sink;
};

// In the zone 0 <= x <= 10 the guard x > 3 holds only in part. The broadcast therefore gives two
// successors: the sender alone on 0 <= x <= 3, then sender and receiver on 3 < x <= 10. The parts
// do not overlap, as a receiver that can take part must do so.
TEST_F(BroadcastTest, APartialReceiverGuardSplitsTheZoneWithoutTheReceiverFirst) {
    Edge *r1 = receive(1, clockConstraint(*system, 0, number(x), -3, true)); // x > 3
    Edge *tau = addEdge(r, 0, 2);
    prepare();
    put({send, r1});
    put({tau}); // computed at once, ahead of the deferred broadcast
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].edges, (Edges{tau}));
    close();
    ASSERT_EQ(sink.records.size(), 3u);
    EXPECT_EQ(sink.records[1].edges, (Edges{send}));
    EXPECT_EQ(range(1), std::make_pair(raw_t(dbm_LE(0)), raw_t(dbm_LE(3))));
    EXPECT_EQ(sink.records[2].edges, (Edges{send, r1}));
    EXPECT_EQ(range(2), std::make_pair(raw_t(dbm_LT(-3)), raw_t(dbm_LE(10))));
    EXPECT_FALSE(sink.conditions[2]);
    // The first part's condition is the negated receiver guard: x <= 3.
    ASSERT_TRUE(sink.conditions[1]);
    SymbolicState *probe = wide();
    // Evaluating a clock condition also narrows the zone of the state it is given. That is why a
    // separate state is used here and its upper bound is then read as 3.
    EXPECT_NE(sink.conditions[1]->evaluate(probe), 0);
    EXPECT_EQ(probe->getZone().getSupremum(number(x)), dbm_LE(3));
    probe->release();
}

// The guard x <= 20 covers all of 0 <= x <= 10, so its negation leaves an empty part and no
// successor with the sender alone. Nothing was cut off, and so no condition is attached.
TEST_F(BroadcastTest, AGuardHoldingOnTheWholeZoneAddsTheReceiverWithoutSplitting) {
    Edge *r1 = receive(1, clockLe(*system, number(x), 20));
    prepare();
    put({send, r1});
    close();
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].edges, (Edges{send, r1}));
    EXPECT_EQ(range(0), std::make_pair(raw_t(dbm_LE(0)), raw_t(dbm_LE(10))));
    EXPECT_FALSE(sink.conditions[0]);
}

// The guards x < 3 and x >= 3 together cover the zone, so no valuation is left in which R cannot
// receive. Seen alone, the first item would suggest the sender moving by itself for x >= 3. Only
// after both items are known can that be ruled out, which is why the results wait for the closing
// call.
TEST_F(BroadcastTest, TwoEdgesOfOneReceiverNeverLeaveTheSenderAlone) {
    Edge *below = receive(1, clockLt(*system, number(x), 3));
    Edge *above = receive(2, clockGe(*system, number(x), 3));
    prepare();
    put({send, below});
    put({send, above});
    close();
    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records[0].edges, (Edges{send, below}));
    EXPECT_EQ(range(0), std::make_pair(raw_t(dbm_LE(0)), raw_t(dbm_LT(3))));
    EXPECT_EQ(sink.records[1].edges, (Edges{send, above}));
    EXPECT_EQ(range(1), std::make_pair(raw_t(dbm_LE(-3)), raw_t(dbm_LE(10))));
}

// Neither x >= 20 nor x >= 30 can hold in a zone that ends at 10. Both items thus shrink to the
// sender alone on the whole zone, and the second result has to be dropped as a duplicate.
TEST_F(BroadcastTest, EqualCombinationsOfTwoItemsGiveOneSuccessor) {
    Edge *never1 = receive(1, clockGe(*system, number(x), 20));
    Edge *never2 = receive(2, clockGe(*system, number(x), 30));
    prepare();
    const size_t pool = poolSize();
    put({send, never1});
    put({send, never2});
    close();
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].edges, (Edges{send}));
    EXPECT_EQ(range(0), std::make_pair(raw_t(dbm_LE(0)), raw_t(dbm_LE(10))));
    // The closing call's state and the dropped item's.
    EXPECT_EQ(poolSize(), pool + 2) << "the dropped item's state is back in the pool";
}

// The condition x >= 20 is false on x <= 10, so the item is refused and its state stays with the
// caller, who has to release it. The condition x <= 3 holds in part: the same state object is
// forwarded, with its zone cut at 3 and R moved to r1.
TEST_F(BroadcastTest, BlockingFilterRefusesAFalseConditionAndKeepsTheStateOut) {
    BlockingSuccessorFilter blocking;
    ConditionSink out;
    blocking.setSink(&out);
    Edge *tau = addEdge(r, 0, 1);
    system->analyseProcesses();
    const Edge *edges[] = {tau, nullptr};
    SymbolicState *state = wide();
    const size_t pool = poolSize();
    Successor refused(state, edges, clockGe(*system, number(x), 20));
    EXPECT_FALSE(blocking.tryPut(&refused));
    EXPECT_TRUE(out.records.empty());
    EXPECT_EQ(poolSize(), pool) << "neither forwarded nor returned to the pool";
    state->release();
    state = wide();
    Successor passed(state, edges, clockLe(*system, number(x), 3));
    EXPECT_TRUE(blocking.tryPut(&passed));
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.records[0].state, state);
    EXPECT_EQ(state->getZone().getSupremum(number(x)), dbm_LE(3));
    EXPECT_EQ(state->getLocation(1)->getName(), "R.r1");
    state->release();
}

// No transition is set, so the filter follows the empty one. An item with an edge is refused and
// its state released by the filter, as the pool count shows, so the caller must not release it
// again. The state that passes stays with the test.
TEST_F(BroadcastTest, FollowingTheEmptyTransitionLetsOnlyEmptyArraysThrough) {
    FilterSuccessorByTransition follow;
    RecordingSink out;
    follow.setSink(&out);
    const Edge *edges[] = {send, nullptr};
    SymbolicState *state = initial();
    const size_t pool = poolSize();
    Successor other(state, edges);
    EXPECT_FALSE(follow.tryPut(&other));
    EXPECT_EQ(poolSize(), pool + 1);
    state = initial();
    Successor empty(state, emptyEdgeArray);
    EXPECT_TRUE(follow.tryPut(&empty));
    ASSERT_EQ(out.records.size(), 1u);
    state->release();
}

} // namespace
