// The sinks that collect a search's verdict and the filter that reports progress.

#include "checker/stopsinks.h"
#include "checker_support.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"
#include "smc/jobprogressfilter.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

using checkertest::RecordingJob;

/// Records the keys it receives and the cost bound of every "verifier:MINCOST".
class Upstream : public pipeline::Connectable {
public:
    void setProperty(const int *key, const void *value) override {
        keys.push_back(key);
        // Keys are told apart by address, so the pointer itself identifies the property and
        // nothing behind it is read.
        if (key == pipeline::key::MINCOST) {
            // The bound is copied during the call, so the record does not depend on how long the
            // sender's variable lives.
            costs.push_back(*static_cast<const int32_t *>(value));
        } else if (key == pipeline::key::REACHEDSTATE) {
            // Only the pointer is kept. The recorder owns no state, so it may point to one that
            // has since gone back to the pool.
            reached = static_cast<const SymbolicState *>(value);
        }
    }
    std::vector<const int *> keys;
    std::vector<int32_t> costs;
    const SymbolicState *reached = nullptr;
};

// The sinks take the cost function as costOf, which has no access to the fixture, so the costs
// live at file level. A state that state() did not register makes at() throw.
std::map<const SymbolicState *, int32_t> costs;
int32_t costOf(SymbolicState *state) {
    return costs.at(state);
}

class SinkTest : public ::testing::Test {
protected:
    // The keys are addresses of states of this test's system, which mean nothing to the next test.
    void TearDown() override { costs.clear(); }
    // Counts the states handed back and not in use. A fresh system starts at 0, so every increase
    // below is a state that a sink released.
    size_t pooled() { return system->getStatePool().size(); }
    SymbolicState *state(int32_t cost) {
        SymbolicState *s = system->allocateState();
        costs[s] = cost;
        return s;
    }
    base::Pointer<System> system = new System();
};

TEST_F(SinkTest, stopSinkKeepsTheLastStateAndStopsUpstream) {
    Upstream upstream;
    {
        // The inner scope ends the sink's life before the last count, which checks what its
        // destructor releases.
        StopSink sink(&upstream, costOf);
        SymbolicState *first = state(4);
        SymbolicState *second = state(6);
        ASSERT_EQ(0u, pooled());
        Successor a(first, emptyEdgeArray);
        Successor b(second, emptyEdgeArray);
        EXPECT_TRUE(sink.tryPut(&a));
        EXPECT_TRUE(sink.tryPut(&b));
        EXPECT_EQ(second, sink.getState());
        EXPECT_EQ(6, sink.getCost());
        EXPECT_EQ(second, upstream.reached);
        // Each accepted state sends STOP first and then REACHEDSTATE, also when the sink already
        // held one.
        EXPECT_EQ((std::vector<const int *>{pipeline::key::STOP, pipeline::key::REACHEDSTATE,
                                            pipeline::key::STOP, pipeline::key::REACHEDSTATE}),
                  upstream.keys);
        EXPECT_EQ(1u, pooled()); // the first went back
        // A null item clears the kept state and answers false, which brings the pool from 1 to 2.
        EXPECT_FALSE(sink.tryPut(nullptr));
        EXPECT_EQ(nullptr, sink.getState());
        EXPECT_EQ(2u, pooled());
        // This allocation takes one of the two pooled states, and the sink then keeps it, so the
        // count stays at 1 until destruction.
        Successor c(state(1), emptyEdgeArray);
        sink.tryPut(&c);
        EXPECT_EQ(1u, pooled());
    }
    // Destruction returns the kept state.
    EXPECT_EQ(2u, pooled());
}

TEST_F(SinkTest, minCostSinkKeepsTheFirstCheapestState) {
    Upstream upstream;
    MinCostSink sink(&upstream, costOf);
    std::vector<SymbolicState *> states;
    // 7 is kept at first, 5 replaces it, the second 5 only ties and 9 is worse. The repeated 5
    // shows that a goal must be strictly cheaper to replace the kept one.
    for (int32_t cost : {7, 5, 5, 9}) {
        states.push_back(state(cost));
    }
    ASSERT_EQ(0u, pooled());
    for (SymbolicState *s : states) {
        Successor item(s, emptyEdgeArray);
        // A goal that is not kept is still answered with true, so the answer does not tell whether
        // it improved the bound.
        EXPECT_TRUE(sink.tryPut(&item));
    }
    EXPECT_EQ(states[1], sink.getState());
    // The starting bound 1073741823 is announced before the first goal's cost. The tie and the 9
    // announce nothing.
    EXPECT_EQ((std::vector<int32_t>{1073741823, 7, 5}), upstream.costs);
    // Each better goal is announced with its bound, so that a search can check it at the end.
    const int *const cost = pipeline::key::MINCOST;
    const int *const reached = pipeline::key::REACHEDSTATE;
    EXPECT_EQ((std::vector<const int *>{cost, cost, reached, cost, reached}), upstream.keys);
    EXPECT_EQ(states[1], upstream.reached);
    // The 7, the second 5 and the 9 are back, while the first 5 is still held.
    EXPECT_EQ(3u, pooled());
    // A refuted goal is dropped.
    EXPECT_FALSE(sink.tryPut(nullptr));
    EXPECT_EQ(nullptr, sink.getState());
    EXPECT_EQ(4u, pooled());
}

TEST_F(SinkTest, minCostSinkNeverKeepsAnInfiniteCost) {
    Upstream upstream;
    MinCostSink sink(&upstream, costOf);
    // The cost equals the sink's starting bound, so it is not strictly below it and the state is
    // not kept.
    Successor s(state(1073741823), emptyEdgeArray);
    EXPECT_TRUE(sink.tryPut(&s));
    EXPECT_EQ(nullptr, sink.getState());
}

TEST(TraceStopSink, keepsThePairAndStops) {
    Upstream upstream;
    TraceStopSink sink(&upstream);
    // The pair (-1, -1) stands for no result yet.
    EXPECT_EQ(std::make_pair(-1, -1), sink.getResult());
    EXPECT_FALSE(sink.isStopped());
    std::pair<int32_t, int32_t> pair(3, 1);
    EXPECT_TRUE(sink.tryPut(&pair));
    EXPECT_EQ(pair, sink.getResult());
    EXPECT_TRUE(sink.isStopped());
    // Unlike StopSink, this one sends STOP alone, with no REACHEDSTATE after it.
    EXPECT_EQ(std::vector<const int *>{pipeline::key::STOP}, upstream.keys);
}

TEST(SimpleStop, answersTheVerdict) {
    SimpleStop sink;
    bool verdict = false;
    EXPECT_FALSE(sink.tryPut(&verdict));
    verdict = true;
    EXPECT_TRUE(sink.tryPut(&verdict));
    EXPECT_TRUE(sink.getValue());
}

/// Answers true twice, then false.
class CountingSink : public pipeline::Sink<int> {
public:
    int calls = 0;
    // The counter rises before the comparison, so calls 1 and 2 answer true and call 3 false.
    bool tryPut(int *) override { return ++calls < 3; }
};

TEST(JobProgressFilter, countsEveryItemForTheLatestJob) {
    base::Pointer<RecordingJob> first = new RecordingJob(checkertest::property(EF_PROPERTY), nullptr);
    base::Pointer<RecordingJob> second = new RecordingJob(checkertest::property(EF_PROPERTY), nullptr);
    JobProgressFilter<int> filter;
    CountingSink sink;
    filter.setSink(&sink);
    filter.setProperty(pipeline::key::JOB, first.get());
    // The second job replaces the first, which must then see no progress at all.
    filter.setProperty(pipeline::key::JOB, second.get());
    int item = 0;
    EXPECT_TRUE(filter.tryPut(&item));
    EXPECT_TRUE(filter.tryPut(&item));
    EXPECT_FALSE(filter.tryPut(&item));
    EXPECT_EQ(0, first->progressCount);
    // The third item counts although the sink refused it, so counting does not depend on the
    // answer passed back.
    EXPECT_EQ(3, second->progressCount);
}

} // namespace
