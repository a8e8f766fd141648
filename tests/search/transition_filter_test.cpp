// Transition enumeration: item order, committed locations, broadcast combinations, the closing call
// and the guards against region overflow and combinatorial explosion.
#include "base/exceptions.h"
#include "pipeline/propertykeys.h"
#include "search/transitionfilter.h"
#include "search_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace searchtest;

namespace {

// Each test builds a small system of processes and channels, puts its initial state through the
// filter and compares the edge lists that reach a recording sink. The lists are compared in exact
// order, so the order in which a test adds processes and edges is part of its input. All edges
// have to be there before expand(), which analyses the system, sets up the filter and puts the
// state in one go. Tests that need a changed filter or an exception go through the same steps by
// hand.
class TransitionFilterTest : public SearchTest {
protected:
    /// Analyses the system, prepares the filter and expands the initial state.
    bool expand(bool answer = true) {
        // The order matters: the analysis needs the finished system, and prepare() needs the
        // system property, without which it throws.
        system->analyseProcesses();
        filter.setProperty(pipeline::key::SYSTEM, system.get());
        filter.setSink(&sink);
        filter.prepare();
        sink.answer = answer;
        source = initial();
        return filter.tryPut(source);
    }
    /// The edges of every item but the closing call.
    std::vector<std::vector<const Edge *>> transitions() const {
        std::vector<std::vector<const Edge *>> out;
        // Writing k + 1 on the left keeps an empty record list from wrapping size() - 1 around.
        // The last record is dropped unseen, so a test that cares about it also calls
        // expectClosingCall().
        for (size_t k = 0; k + 1 < sink.records.size(); ++k) {
            out.push_back(sink.records[k].edges);
        }
        return out;
    }
    // A failed ASSERT leaves only this helper; the calling test carries on.
    void expectClosingCall() {
        ASSERT_FALSE(sink.records.empty());
        EXPECT_EQ(sink.records.back().state, source);
        EXPECT_TRUE(sink.records.back().edges.empty());
        for (const Record &r : sink.records) {
            EXPECT_EQ(r.state, source) << "items carry the source state itself";
        }
    }
    void TearDown() override {
        if (source != nullptr) {
            source->release();
        }
        SearchTest::TearDown();
    }

    TransitionFilter filter;
    RecordingSink sink;
    // Released in TearDown. Tests in which tryPut throws keep their state in a local variable
    // instead, because the filter has already given it back and a second release would be wrong.
    SymbolicState *source = nullptr;
};

TEST_F(TransitionFilterTest, NoEnabledEdgeGivesOnlyTheClosingCall) {
    auto p = addProcess("P", {"a", "b"});
    Edge *e = addEdge(p, 0, 1);
    // A constant 0 never holds, so the only edge is disabled.
    e->setGuard(new Constant(0), nullptr, "false");
    EXPECT_TRUE(expand());
    ASSERT_EQ(sink.records.size(), 1u);
    expectClosingCall();
}

TEST_F(TransitionFilterTest, InternalEdgesComeFirstInProcessOrder) {
    // The returned id doubles as the synchronisation value: c on an edge sends, -c receives. The
    // second flag makes a channel broadcast.
    const int32_t c = system->getChannelTable().add(false, false, "c");
    auto p0 = addProcess("P0", {"a", "b"});
    auto p1 = addProcess("P1", {"a", "b"});
    auto p2 = addProcess("P2", {"a", "b"});
    Edge *send = addEdge(p0, 0, 1, c);
    Edge *tau1 = addEdge(p1, 0, 1);
    Edge *receive = addEdge(p2, 0, 1, -c);
    // Added after the receive edge and in the same process, yet expected before the pair: internal
    // edges of all processes precede any synchronisation.
    Edge *tau2 = addEdge(p2, 0, 0);
    expand();
    expectClosingCall();
    using V = std::vector<const Edge *>;
    EXPECT_EQ(transitions(), (std::vector<V>{{tau1}, {tau2}, {send, receive}}));
}

TEST_F(TransitionFilterTest, BinaryPairsInRegionOrderNeverWithinOneProcess) {
    const int32_t c = system->getChannelTable().add(false, false, "c");
    auto p0 = addProcess("P0", {"a", "b"});
    auto p1 = addProcess("P1", {"a", "b"});
    auto p2 = addProcess("P2", {"a", "b"});
    Edge *s0 = addEdge(p0, 0, 1, c);
    Edge *s1 = addEdge(p1, 0, 1, c);
    Edge *r1 = addEdge(p1, 0, 1, -c);
    Edge *r2 = addEdge(p2, 0, 1, -c);
    expand();
    using V = std::vector<const Edge *>;
    // Two senders and two receivers give four pairs; s1 with r1 drops out because both belong to
    // P1, which leaves three.
    EXPECT_EQ(transitions(), (std::vector<V>{{s0, r1}, {s0, r2}, {s1, r2}}));
}

TEST_F(TransitionFilterTest, SendersWithoutReceiversAndLoneReceiversGiveNothing) {
    const int32_t c = system->getChannelTable().add(false, false, "c");
    const int32_t b = system->getChannelTable().add(false, true, "b");
    auto p0 = addProcess("P0", {"a", "b"});
    auto p1 = addProcess("P1", {"a", "b"});
    addEdge(p0, 0, 1, c);
    addEdge(p1, 0, 1, -b);
    expand();
    EXPECT_TRUE(transitions().empty());
    expectClosingCall();
}

TEST_F(TransitionFilterTest, BroadcastCombinationsVaryTheLowestReceiverFastest) {
    const int32_t b = system->getChannelTable().add(false, true, "b");
    auto p0 = addProcess("P0", {"a", "b"});
    auto p1 = addProcess("P1", {"a", "b"});
    auto p2 = addProcess("P2", {"a", "b"});
    auto p3 = addProcess("P3", {"a", "b"});
    Edge *s = addEdge(p0, 0, 1, b);
    Edge *a = addEdge(p1, 0, 1, -b);
    Edge *bb = addEdge(p1, 0, 0, -b);
    // A process whose receiving edges are all disabled is skipped; it does not block the
    // broadcast.
    addEdge(p2, 0, 1, -b)->setGuard(new Constant(0), nullptr, "false");
    Edge *c = addEdge(p3, 0, 1, -b);
    Edge *d = addEdge(p3, 0, 0, -b);
    expand();
    using V = std::vector<const Edge *>;
    // P1 and P3 have two choices each, so 2 * 2 = 4 items. P1's edge changes with every item, P3's
    // only after both of P1's have been used.
    EXPECT_EQ(transitions(), (std::vector<V>{{s, a, c}, {s, bb, c}, {s, a, d}, {s, bb, d}}));
}

TEST_F(TransitionFilterTest, BroadcastWithoutReceiverSendsAlone) {
    const int32_t b = system->getChannelTable().add(false, true, "b");
    auto p0 = addProcess("P0", {"a", "b"});
    auto p1 = addProcess("P1", {"a", "b"});
    Edge *s = addEdge(p0, 0, 1, b);
    addEdge(p0, 0, 1, -b); // the sender's own process never receives
    addEdge(p1, 1, 0, -b); // not the current location
    expand();
    using V = std::vector<const Edge *>;
    EXPECT_EQ(transitions(), (std::vector<V>{{s}}));
}

TEST_F(TransitionFilterTest, CommittedStateOnlyLetsCommittedProcessesTakePart) {
    const int32_t c = system->getChannelTable().add(false, false, "c");
    const int32_t b = system->getChannelTable().add(false, true, "b");
    auto p0 = addProcess("P0", {"a", "b"});
    auto p1 = addProcess("P1", {"a", "b"});
    auto p2 = addProcess("P2", {"a", "b"});
    p2->getLocation(0)->setCommitted(true);
    addEdge(p0, 0, 1); // internal, not committed: left out
    Edge *s = addEdge(p0, 0, 1, c);
    addEdge(p1, 0, 1, -c); // pair 0-1: neither committed, left out
    Edge *r = addEdge(p2, 0, 1, -c);
    Edge *tau = addEdge(p2, 0, 0);   // internal of the committed process
    Edge *bs = addEdge(p0, 0, 1, b); // reaches the committed P2
    Edge *br = addEdge(p2, 0, 1, -b);
    const int32_t b2 = system->getChannelTable().add(false, true, "b2");
    addEdge(p0, 0, 1, b2); // no committed participant: left out
    addEdge(p1, 0, 1, -b2);
    expand();
    using V = std::vector<const Edge *>;
    // The kinds follow each other as internal, binary, broadcast. One committed participant is
    // enough, be it the receiver, as in {s, r} and {bs, br}.
    EXPECT_EQ(transitions(), (std::vector<V>{{tau}, {s, r}, {bs, br}}));
}

TEST_F(TransitionFilterTest, RefusedItemsDoNotStopTheEnumeration) {
    auto p0 = addProcess("P0", {"a", "b"});
    auto p1 = addProcess("P1", {"a", "b"});
    addEdge(p0, 0, 1);
    addEdge(p1, 0, 1);
    EXPECT_FALSE(expand(false)); // the closing call's answer
    // Two internal edges and the closing call, although the sink refused each of them.
    EXPECT_EQ(sink.records.size(), 3u);
}

TEST_F(TransitionFilterTest, AcceptSyncLeavesRefusedValuesOut) {
    struct SendsOnly : TransitionFilter {
        // Lets c through and refuses -c, so the sender finds no partner and only the closing call
        // is recorded.
        bool acceptSync(int32_t value) override { return value >= 0; }
    };
    const int32_t c = system->getChannelTable().add(false, false, "c");
    auto p0 = addProcess("P0", {"a", "b"});
    auto p1 = addProcess("P1", {"a", "b"});
    addEdge(p0, 0, 1, c);
    addEdge(p1, 0, 1, -c);
    system->analyseProcesses();
    SendsOnly only;
    only.setProperty(pipeline::key::SYSTEM, system.get());
    only.setSink(&sink);
    only.prepare();
    // Storing the state in the fixture's field leaves its release to TearDown.
    only.tryPut(source = initial());
    EXPECT_EQ(sink.records.size(), 1u);
}

// A synchronisation value outside the channel table, or more edges on a channel than the possible
// ids declared, would write past the regions: Bug, and the source goes back to its pool.
TEST_F(TransitionFilterTest, SyncValuesBeyondTheRegionsAreBugs) {
    const int32_t c = system->getChannelTable().add(false, false, "c");
    auto p0 = addProcess("P0", {"a", "b"});
    Edge *wrong = addEdge(p0, 0, 1, c);
    system->analyseProcesses();
    filter.setProperty(pipeline::key::SYSTEM, system.get());
    filter.setSink(&sink);
    filter.prepare();
    // The values are set after prepare(), when the regions are already sized for one send on c. As
    // c is the last channel added, c + 1 and its negative lie outside the table; -c lies inside
    // it, but no receiving edge was counted there.
    for (int32_t value : {c + 1, -(c + 1), -c}) {
        SCOPED_TRACE(value);
        wrong->setSync(new Constant(value), {c}, "wrong");
        SymbolicState *state = initial();
        // Taken once the state is in use, so that its return shows as exactly one more.
        const size_t pool = poolSize();
        EXPECT_THROW(filter.tryPut(state), Bug);
        EXPECT_EQ(poolSize(), pool + 1);
    }
    EXPECT_TRUE(sink.records.empty());
}

TEST_F(TransitionFilterTest, BroadcastProductOverflowIsASuccessorException) {
    const int32_t b = system->getChannelTable().add(false, true, "b");
    auto sender = addProcess("S", {"a", "b"});
    addEdge(sender, 0, 1, b);
    // Two enabled loops per receiver double the product each time: 63 receivers would still fit 64
    // unsigned bits, the 64th goes one past the largest value.
    for (int k = 0; k < 64; ++k) { // 2^64 combinations do not fit
        auto q = addProcess("R" + std::to_string(k), {"a"});
        addEdge(q, 0, 0, -b);
        addEdge(q, 0, 0, -b);
    }
    system->analyseProcesses();
    filter.setProperty(pipeline::key::SYSTEM, system.get());
    filter.setSink(&sink);
    filter.prepare();
    SymbolicState *state = initial();
    const size_t pool = poolSize();
    try {
        filter.tryPut(state);
        FAIL() << "no exception";
    } catch (const SuccessorException &e) {
        EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
    }
    EXPECT_EQ(poolSize(), pool + 1);
    // The overflow is found before the first combination is passed on, and the closing call is not
    // made either.
    EXPECT_TRUE(sink.records.empty());
}

TEST_F(TransitionFilterTest, PrepareWithoutSystemIsABug) {
    EXPECT_THROW(filter.prepare(), Bug);
}

} // namespace
