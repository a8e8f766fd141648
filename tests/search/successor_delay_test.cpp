// Successor computation and the delay filter: guards, moves before updates, the keep flag of each
// space-optimisation level, urgency, invariants and the pool discipline of dropped states.
#include "base/exceptions.h"
#include "dbm/fed.h"
#include "pipeline/propertykeys.h"
#include "search/delayfilter.h"
#include "search/successorfilter.h"
#include "search_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace searchtest;

namespace {

// Tests finish their edges and guards, call analyseProcesses and then put items. States that reach
// the sink are released in TearDown; a state the filter drops must already be back in the pool,
// which tests check through the pool size.
class SuccessorFilterTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        x = clock("x");
        p = addProcess("P", {"a", "b"});
        q = addProcess("Q", {"a", "b"});
        filter.setSink(&sink);
    }
    /// Runs one transition on a fresh initial state (owned by the item).
    bool run(std::vector<const Edge *> edges) {
        // The filter walks the edges up to a null, so the list needs one; it is added to the
        // by-value copy.
        edges.push_back(nullptr);
        Successor item(initial(), edges.data());
        return filter.tryPut(&item);
    }
    void TearDown() override {
        for (const Record &r : sink.records) {
            if (r.state != nullptr) {
                r.state->release();
            }
        }
        SearchTest::TearDown();
    }

    ClockVariable *x = nullptr;
    base::Pointer<Process> p, q;
    SuccessorFilter filter;
    RecordingSink sink;
};

TEST_F(SuccessorFilterTest, AGuardFalseOnTheZoneDropsTheItem) {
    Edge *e = addEdge(p, 0, 1);
    e->setGuard(new Constant(1), clockGe(*system, number(x), 1), "x >= 1"); // x is 0
    system->analyseProcesses();
    SymbolicState *state = initial();
    // Counted while the state is out of the pool, so an increase of exactly one proves that the
    // refused state was released.
    const size_t pool = poolSize();
    const Edge *edges[] = {e, nullptr};
    Successor item(state, edges);
    EXPECT_FALSE(filter.tryPut(&item));
    EXPECT_EQ(poolSize(), pool + 1);
    EXPECT_TRUE(sink.records.empty());
}

TEST_F(SuccessorFilterTest, BothProcessesMoveBeforeTheSenderUpdatesThenTheReceiver) {
    const int32_t c = system->getChannelTable().add(false, false, "c");
    Variable *v = system->addStateVariable("v", 0, 100, 0);
    Edge *send = addEdge(p, 0, 1, c);
    Edge *receive = addEdge(q, 0, 1, -c);
    std::string seen;
    auto note = [&seen, v](const char *who) {
        return code([&seen, v, who](PublicState *s) {
            seen += who;
            // A plus sign says that both processes already stand in their target location when
            // this update runs, a minus that at least one does not.
            seen += s->getLocation(0)->getLocalIndex() == 1 && s->getLocation(1)->getLocalIndex() == 1 ? "+"
                                                                                                       : "-";
            // Each update appends a digit to v, 1 for the sender and 2 for the receiver: 0 becomes
            // 1 and then 12. The reverse order would give 21.
            return v->setValue(s, v->getValue(s) * 10 + (who[0] == 's' ? 1 : 2)) ? 1 : 0;
        });
    };
    send->setUpdate(note("s"), "s");
    receive->setUpdate(note("r"), "r");
    system->analyseProcesses();
    EXPECT_TRUE(run({send, receive}));
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(seen, "s+r+");
    EXPECT_EQ(v->getValue(sink.records[0].state), 12);
}

TEST_F(SuccessorFilterTest, KeepFlagFollowsTheSpaceOptimisation) {
    Edge *toCommitted = addEdge(p, 0, 1);
    p->getLocation(1)->setCommitted(true);
    Edge *plain = addEdge(q, 0, 1);
    system->analyseProcesses();
    struct Case {
        int level;
        bool loopEntry;
        const Edge *edge;
        int32_t keep;
    };
    // Level 0 keeps both targets. Level 1 gives up the committed one unless it is a loop entry,
    // and level 2 the plain one as well under the same exception. At level 3 even a loop entry is
    // not kept, while at level 7 it is.
    const Case cases[] = {
        {0, false, toCommitted, 1}, {0, false, plain, 1},      {1, false, plain, 1},
        {1, false, toCommitted, 0}, {1, true, toCommitted, 1}, {2, false, plain, 0},
        {2, true, plain, 1},        {3, true, plain, 0},       {7, true, plain, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE("level " + std::to_string(k.level) + (k.loopEntry ? " loop entry" : ""));
        k.edge->getTarget()->setLoopEntry(k.loopEntry);
        // The property is passed as an address into cases, so the array has to stay alive while
        // the filter runs.
        filter.setProperty(pipeline::key::SPACEOPT, &k.level);
        sink.records.clear();
        ASSERT_TRUE(run({k.edge}));
        ASSERT_EQ(sink.records.size(), 1u);
        EXPECT_EQ(sink.records[0].state->getKeep(), k.keep);
        // Released here and then removed from the records, or TearDown would release the last
        // state a second time.
        sink.records[0].state->release();
        sink.records.clear();
        k.edge->getTarget()->setLoopEntry(false);
    }
}

TEST_F(SuccessorFilterTest, NullMarkIsAcceptedAndNotForwarded) {
    EXPECT_TRUE(filter.tryPut(nullptr));
    EXPECT_TRUE(sink.records.empty());
}

// A closing call carries the source state; computing it as a successor would corrupt the search.
TEST_F(SuccessorFilterTest, AClosingCallIsABug) {
    system->analyseProcesses();
    SymbolicState *state = initial();
    Successor closing(state, emptyEdgeArray);
    // The refused closing call leaves the state with the caller, hence the release below. That
    // differs from a failing update, where the filter itself releases it.
    EXPECT_THROW(filter.tryPut(&closing), Bug);
    EXPECT_TRUE(sink.records.empty());
    state->release();
}

TEST_F(SuccessorFilterTest, RecordSourceGetsTheDiscretePartAndTheGuardedZone) {
    Variable *v = system->addStateVariable("v", 0, 9, 0);
    Edge *e = addEdge(p, 0, 1);
    e->setGuard(new Constant(1), clockLe(*system, number(x), 0), "x <= 0");
    e->setUpdate(code([v](PublicState *s) { return v->setValue(s, 5) ? 1 : 0; }), "v = 5");
    system->analyseProcesses();
    // The test owns this state and the filter merely fills it in, so it is released here and not
    // through the sink.
    SymbolicState *record = system->allocateState();
    filter.setProperty(pipeline::key::RECORD_SOURCE, record);
    ASSERT_TRUE(run({e}));
    // The record shows the source before the move and the update, location 0 and v == 0, while the
    // successor already holds v == 5.
    EXPECT_EQ(record->getLocation(0), p->getLocation(0));
    EXPECT_EQ(v->getValue(record), 0);
    EXPECT_EQ(v->getValue(sink.records[0].state), 5);
    record->release();
}

TEST_F(SuccessorFilterTest, AnUpdateThatThrowsReleasesTheState) {
    Edge *e = addEdge(p, 0, 1);
    // The return type is spelled out because a body that just throws would be deduced as void.
    e->setUpdate(code([](PublicState *) -> int32_t {
                     throw CannotEvaluateExpression("boom", {0, 1});
                 }),
                 "boom");
    system->analyseProcesses();
    SymbolicState *state = initial();
    const size_t pool = poolSize();
    const Edge *edges[] = {e, nullptr};
    Successor item(state, edges);
    EXPECT_THROW(filter.tryPut(&item), CannotEvaluateExpression);
    // The caller gets the exception but not the state: the filter has put it back, so releasing it
    // here would be a second release.
    EXPECT_EQ(poolSize(), pool + 1);
}

class DelayFilterTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        x = clock("x");
        p = addProcess("P", {"a", "b"});
        q = addProcess("Q", {"a", "b"});
        filter.setSink(&sink);
    }
    /// Delays a state whose zone is x == value.
    bool delayAt(int32_t value) {
        // Invariants, urgency and channels are set up by the test before this call, since the
        // analysis has to see them.
        system->analyseProcesses();
        state = initial();
        state->getZone().updateValue(number(x), value);
        Successor item(state, emptyEdgeArray);
        return filter.tryPut(&item);
    }
    void TearDown() override {
        // A record means the state was passed on and is still out. Without one the filter has
        // dropped and released it, or no state was taken.
        if (!sink.records.empty()) {
            state->release();
        }
        SearchTest::TearDown();
    }
    raw_t upper() const { return state->getZone().getSupremum(number(x)); }
    // The lower bound is stored as a bound on 0 - x, so x >= 3 reads as <= -3.
    raw_t lower() const { return state->getZone().getInfimum(number(x)); }

    ClockVariable *x = nullptr;
    base::Pointer<Process> p, q;
    DelayFilter filter;
    RecordingSink sink;
    SymbolicState *state = nullptr;
};

TEST_F(DelayFilterTest, TimePassesUpToTheInvariant) {
    p->getLocation(0)->setInvariant(clockLe(*system, number(x), 5), "x <= 5");
    EXPECT_TRUE(delayAt(3));
    ASSERT_EQ(sink.records.size(), 1u);
    // Starting at x == 3, delay raises the upper bound to the invariant's 5 and leaves the lower
    // bound at 3.
    EXPECT_EQ(upper(), dbm_bound2raw(5, false));
    EXPECT_EQ(lower(), dbm_bound2raw(-3, false));
}

TEST_F(DelayFilterTest, CommittedAndUrgentLocationsStopTime) {
    for (bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "committed" : "urgent");
        (committed ? q->getLocation(0)->setCommitted(true) : q->getLocation(0)->setUrgent(true));
        sink.records.clear();
        ASSERT_TRUE(delayAt(3));
        EXPECT_EQ(upper(), dbm_bound2raw(3, false));
        // delayAt() replaces the state member on the next turn, so this turn's state has to be
        // released now.
        state->release();
        q->getLocation(0)->setCommitted(false);
        q->getLocation(0)->setUrgent(false);
    }
    // The last state is already released; an empty record list keeps TearDown from doing it again.
    sink.records.clear();
}

TEST_F(DelayFilterTest, AnEnabledUrgentSynchronisationStopsTime) {
    const int32_t u = system->getChannelTable().add(true, false, "u");
    addEdge(p, 0, 1, u);
    addEdge(q, 0, 1, -u);
    // Neither edge has a guard and both processes stand at the source, so u can fire at once and x
    // stays at 2. With no invariant, time would otherwise run on without bound.
    ASSERT_TRUE(delayAt(2));
    EXPECT_EQ(upper(), dbm_bound2raw(2, false));
}

TEST_F(DelayFilterTest, AViolatedInvariantDropsTheState) {
    p->getLocation(0)->setInvariant(clockLe(*system, number(x), 2), "x <= 2");
    system->analyseProcesses();
    state = initial();
    state->getZone().updateValue(number(x), 3);
    // delayAt() is not used because the pool has to be counted between taking the state and
    // putting it. As x == 3 already breaks x <= 2, no delay can help.
    const size_t pool = poolSize();
    Successor item(state, emptyEdgeArray);
    EXPECT_FALSE(filter.tryPut(&item));
    EXPECT_EQ(poolSize(), pool + 1);
    EXPECT_TRUE(sink.records.empty());
}

TEST_F(DelayFilterTest, TheProcessMaskSelectsWhoseUrgencyAndInvariantsCount) {
    q->getLocation(0)->setUrgent(true);
    p->getLocation(0)->setInvariant(clockLe(*system, number(x), 1), "x <= 1");
    // The mask has one entry for each process, and zero leaves that process out. Q's urgency then
    // does not stop time and P's x <= 1 does not reject x == 3, so the upper bound becomes
    // infinite.
    const char mask[] = {0, 0};
    filter.setProperty(pipeline::key::ACTIVEPROC, mask);
    ASSERT_TRUE(delayAt(3));
    EXPECT_EQ(upper(), RAW_INFINITY);
}

} // namespace
