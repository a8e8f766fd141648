// The trace store, the traces it builds and the filter that records a search's transitions.

#include "base/exceptions.h"
#include "checker/trace.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Distinct steps; the store never looks inside them.
const Edge *const stepA[] = {nullptr};
const Edge *const stepB[] = {nullptr};
const Edge *const stepC[] = {nullptr};

// Rewinding first means a trace that was already walked gives its steps from the start again. The
// three step arrays have the same content, so a comparison of walks tells steps apart only by
// address.
std::vector<ConstEdgeArray> walk(const base::Pointer<Trace> &trace) {
    std::vector<ConstEdgeArray> steps;
    for (trace->rewind(); !trace->atEnd(); trace->advance()) {
        steps.push_back(trace->current());
    }
    return steps;
}

/// Entries 0 = {null, -1}, 1 = {a, 0}, 2 = {b, 1}, 3 = {c, 1}.
class StoreTest : public ::testing::Test {
protected:
    // Runs anew before each test, so a test's own pushes start at index 4. The asserts pin the
    // index that each push returns, because the tests name entries by number.
    void SetUp() override {
        store = new MemoryTraceStore();
        ASSERT_EQ(0, store->push(nullptr, -1));
        ASSERT_EQ(1, store->push(stepA, 0));
        ASSERT_EQ(2, store->push(stepB, 1));
        // Entries 2 and 3 share predecessor 1, so the links form a tree with two branches and
        // neither of these entries lies on the other's path.
        ASSERT_EQ(3, store->push(stepC, 1));
    }
    base::Pointer<MemoryTraceStore> store;
};

TEST_F(StoreTest, tracesFollowPredecessorLinks) {
    using Steps = std::vector<ConstEdgeArray>;
    // Following the links from 2 meets b, then a, then the root; the trace delivers them in
    // forward order and leaves out the root's null step.
    EXPECT_EQ((Steps{stepA, stepB}), walk(store->createTrace(2)));
    EXPECT_EQ((Steps{stepA, stepC}), walk(store->createTrace(3)));
    // The start index is exclusive: step a led into entry 1, so the trace from 1 to 3 holds c
    // alone.
    EXPECT_EQ((Steps{stepC}), walk(store->createTrace(1, 3)));
    EXPECT_EQ((Steps{stepA, stepB}), walk(store->createTrace(0, 2)));
    // The root alone is a trace of no steps, at its end after rewind.
    base::Pointer<Trace> root = store->createTrace(0);
    EXPECT_EQ(0, root->length());
    root->rewind();
    EXPECT_TRUE(root->atEnd());
}

TEST_F(StoreTest, emptyAndNullTraces) {
    const struct {
        int32_t from;
        int32_t to;
    } cases[] = {{2, 2}, {1, -1}, {1, 4}, {4, 1}};
    // The store ends at index 3, so 4 is one past the last entry. With two arguments that index
    // gives a null trace, while createTrace(4) with one argument throws a Bug, as the next test
    // expects.
    for (const auto &c : cases) {
        base::Pointer<Trace> trace = store->createTrace(c.from, c.to);
        EXPECT_NE(nullptr, dynamic_cast<NullTrace *>(trace.get())) << c.from << " " << c.to;
    }
    base::Pointer<Trace> none = store->createTrace(-1);
    ASSERT_NE(nullptr, dynamic_cast<NullTrace *>(none.get()));
    EXPECT_EQ(0, none->length());
    EXPECT_TRUE(none->atEnd());
    EXPECT_EQ(emptyEdgeArray, none->current());
}

TEST_F(StoreTest, invalidArgumentsAreBugs) {
    const char *message = "Invalid arguments in call to MemoryTraceStore::createTrace";
    // The unary plus turns each captureless lambda into a plain function pointer, giving the
    // braced list one element type to deduce. The pair (2, 3) is invalid because the links from 3
    // run through 1 and 0 and never meet 2.
    for (auto call :
         {+[](MemoryTraceStore &s) { s.createTrace(2, 3); },
          +[](MemoryTraceStore &s) { s.createTrace(-1, 3); }, +[](MemoryTraceStore &s) { s.createTrace(5); },
          +[](MemoryTraceStore &s) { s.createTrace(4); }, +[](MemoryTraceStore &s) { s.createTrace(-2); }}) {
        // Caught by hand instead of with EXPECT_THROW so that the message can be compared too.
        try {
            call(*store);
            ADD_FAILURE() << "no Bug";
        } catch (const Bug &e) {
            EXPECT_STREQ(message, e.what());
        }
    }
}

TEST_F(StoreTest, remoteLinksAreReadBackAndEndLocalTraces) {
    // Entry 4 continues entry 7 of process 2's store; a local trace cannot follow it.
    ASSERT_EQ(4, store->pushRemote(stepA, 2, 7));
    ASSERT_EQ(5, store->push(stepB, 4));
    const TraceLink remote = store->link(4);
    EXPECT_EQ(stepA, remote.step);
    EXPECT_EQ(2, remote.process);
    EXPECT_EQ(7, remote.predecessor);
    const TraceLink local = store->link(2);
    EXPECT_EQ(stepB, local.step);
    EXPECT_EQ(TraceLink::LOCAL, local.process);
    EXPECT_EQ(1, local.predecessor);
    // Both calls would have to go back through entry 4, whose predecessor lies in another store.
    // The trace from 4 to 5 stops at entry 4 before needing that link, so it succeeds with the
    // single step b.
    EXPECT_THROW(store->createTrace(5), Bug);
    EXPECT_THROW(store->createTrace(0, 5), Bug);
    EXPECT_EQ(1, walk(store->createTrace(4, 5)).size());
}

TEST(MemoryTraceStore, popFreesTheLastIndex) {
    base::Pointer<MemoryTraceStore> store = new MemoryTraceStore();
    EXPECT_EQ(0, store->push(nullptr, -1));
    EXPECT_EQ(1, store->push(stepA, 0));
    store->pop();
    // The popped index 1 is handed out again, and the size of 2 counts the root as well.
    EXPECT_EQ(1, store->push(stepB, 0));
    EXPECT_EQ(2u, store->size());
}

TEST(ConcatTrace, walksFirstThenSecond) {
    base::Pointer<MemoryTraceStore> store = new MemoryTraceStore();
    store->push(nullptr, -1);
    store->push(stepA, 0);
    store->push(stepB, 1);
    store->push(stepC, 2);
    store->push(stepA, 3);
    store->push(stepB, 4);
    // The entries form one chain from 0 to 5. The first trace ends at entry 2 and the second
    // starts after it, so joined they neither repeat nor skip a step: 2 + 3 = 5.
    base::Pointer<Trace> first = store->createTrace(2);     // a, b
    base::Pointer<Trace> second = store->createTrace(2, 5); // c, a, b
    base::Pointer<Trace> both = ConcatTrace::create(first, second);
    EXPECT_EQ(5, both->length());
    EXPECT_EQ((std::vector<ConstEdgeArray>{stepA, stepB, stepC, stepA, stepB}), walk(both));
    // Past the end it stays there.
    both->advance();
    both->advance();
    EXPECT_TRUE(both->atEnd());
    // A second walk gives the same steps.
    EXPECT_EQ(5u, walk(both).size());

    base::Pointer<Trace> empty = new NullTrace();
    // With one side empty, create returns the other trace itself rather than a wrapper, hence the
    // comparison of pointers.
    EXPECT_EQ(second.get(), ConcatTrace::create(empty, second).get());
    EXPECT_EQ(first.get(), ConcatTrace::create(first, empty).get());
}

TEST(OneStepTrace, hasOneStep) {
    base::Pointer<Trace> trace = new OneStepTrace(stepC);
    EXPECT_EQ((std::vector<ConstEdgeArray>{stepC}), walk(trace));
    EXPECT_EQ(1, trace->length());
}

/// Answers a fixed verdict and returns every state to the pool.
class AnsweringSink : public pipeline::Sink<Successor> {
public:
    bool answer = true;
    int calls = 0;
    bool tryPut(Successor *successor) override {
        // Counted before the null test, so the end mark adds to the calls as well.
        ++calls;
        if (successor != nullptr) {
            successor->state->release();
        }
        return answer;
    }
};

TEST(TraceStoreFilter, recordsAcceptedSuccessorsOnly) {
    base::Pointer<System> system = new System();
    base::Pointer<MemoryTraceStore> store = new MemoryTraceStore();
    store->push(nullptr, -1);
    TraceStoreFilter filter;
    AnsweringSink sink;
    filter.setSink(&sink);
    filter.setProperty(pipeline::key::TRACESTORE, store.get());

    SymbolicState *state = system->allocateState();
    // The state enters with the index of the root, 0, and leaves with 1, the index of the entry
    // pushed for it.
    state->setTraceIndex(0);
    Successor accepted(state, stepA);
    EXPECT_TRUE(filter.tryPut(&accepted));
    EXPECT_EQ(1, state->getTraceIndex());
    EXPECT_EQ(2u, store->size());

    // A refused successor leaves no entry; its state keeps the popped index.
    sink.answer = false;
    SymbolicState *refused = system->allocateState();
    refused->setTraceIndex(1);
    Successor dropped(refused, stepB);
    // The index 2 left in the state shows that the entry is pushed before the sink is asked; the
    // size going back to 2 shows that it is popped after the refusal.
    EXPECT_FALSE(filter.tryPut(&dropped));
    EXPECT_EQ(2, refused->getTraceIndex());
    EXPECT_EQ(2u, store->size());

    // The end-of-expansion mark passes through unrecorded.
    sink.answer = true;
    EXPECT_TRUE(filter.tryPut(nullptr));
    EXPECT_EQ(3, sink.calls);
    EXPECT_EQ(2u, store->size());
}

} // namespace
