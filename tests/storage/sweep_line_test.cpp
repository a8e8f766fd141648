/*
 * Drives the plain sweep-line store and its hull variant with small hand-built states and checks
 * which ones they keep, drop, delete or hand out again. A test first calls use, which installs the
 * progress measures and builds and prepares a store; put then offers states and takeNext draws the
 * waiting ones. The frontier of the state taken last is the current one, and later vectors are
 * judged against it as ahead or as a regress. Table and sink belong to the fixture, so several
 * stores built in one test share them. The first tests check the vector comparisons and the
 * guarded measure expressions without a store.
 */
#include "storage/sweeplinepassedwaitinglist.h"

#include "base/exceptions.h"
#include "base/statistics.h"
#include "model/variable.h"
#include "model_support.h"
#include "pipeline/propertykeys.h"
#include "store_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

using storagetest::box;

namespace {

TEST(ProgressVector, comparisonsAndPrinting) {
    EXPECT_EQ(UNDEFINED_PROGRESS, static_cast<int32_t>(0xc0000001));
    EXPECT_EQ(makeUndefinedProgress(2), (progress_t{UNDEFINED_PROGRESS, UNDEFINED_PROGRESS}));
    // Dominates means greater or equal in each component, exceeds means strictly greater in each.
    // So {2, 2} dominates {1, 2} but does not exceed it, because the second components are equal.
    // Two empty vectors satisfy both, as there is no component to fail.
    const struct {
        progress_t a, b;
        bool dominates, differs, exceeds;
    } cases[] = {
        {{}, {}, true, false, true},
        {{1, 2}, {1, 2}, true, false, false},
        {{2, 3}, {1, 2}, true, true, true},
        {{2, 2}, {1, 2}, true, true, false},
        {{0, 5}, {1, 2}, false, true, false},
        {{1, 2}, {2, 3}, false, true, false},
        {{0}, {UNDEFINED_PROGRESS}, true, true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(progressDominates(c.a, c.b), c.dominates);
        // Below is the plain negation of dominates, not a strict order: {0, 5} counts as below {1,
        // 2} although the two are incomparable. Code that places frontiers must not read it as
        // "smaller in each component".
        EXPECT_EQ(progressBelow(c.a, c.b), !c.dominates);
        EXPECT_EQ(progressDiffers(c.a, c.b), c.differs);
        EXPECT_EQ(progressExceeds(c.a, c.b), c.exceeds);
    }
    // Vectors of different lengths have no order; comparing them is a programming error and throws
    // instead of returning false.
    EXPECT_THROW(progressDominates({1}, {1, 2}), Bug);
    progress_t v{1, 2};
    progressIncrement(v);
    EXPECT_EQ(v, (progress_t{2, 3}));

    std::ostringstream os;
    printProgress(os, {1, 2});
    printProgress(os, {});
    printProgress(os, {-3});
    EXPECT_EQ(os.str(), "(1 2)()(-3)");
}

class Recorder : public ExpressionVisitor {
public:
    void visitConstant(Constant *c) override { seen.push_back(c->getValue()); }
    std::vector<int32_t> seen;
};

// Without a guard the measure is the value expression itself, the same object and not a wrapper.
// With a guard, a zero result replaces the value by UNDEFINED_PROGRESS.
TEST(ProgressExpression, theGuardDecidesBetweenTheValueAndUndefined) {
    base::Pointer<Expression> value = new Constant(7);
    EXPECT_EQ(makeProgressExpression(nullptr, value).get(), value.get());
    base::Pointer<Expression> holds = makeProgressExpression(new Constant(1), value);
    base::Pointer<Expression> fails = makeProgressExpression(new Constant(0), value);
    EXPECT_EQ(holds->evaluate(nullptr), 7);
    EXPECT_EQ(fails->evaluate(nullptr), UNDEFINED_PROGRESS);
    EXPECT_TRUE(holds->isTrivial());
    Recorder recorder;
    fails->accept(recorder);
    // A visitor reaches the guard first and then the value, even though this guard fails: visiting
    // does not depend on evaluation.
    EXPECT_EQ(recorder.seen, (std::vector<int32_t>{0, 7}));
}

int32_t priorityFromJ(SymbolicState *state) {
    return state->getVariables()[1];
}

// Counts the calls of costFromMeta so that a test can tell whether the store asked for a cost at
// all. It is global because the store takes a plain function pointer; a test has to reset it
// before relying on it.
int costCalls = 0;
int32_t costFromMeta(SymbolicState *state) {
    ++costCalls;
    return state->getMetaVariables()[0];
}

/// A measure's guard that fails when evaluated, as 3 / i does at i == 0.
class Failing : public TrivialExpression {
public:
    void accept(ExpressionVisitor &) override {}
    int32_t evaluate(PublicState *) override { throw RuntimeError("Division by zero"); }
};

/// States (n, q): the counter n in integer i, the toggler q in the second process's location.
class SweepLineTest : public storagetest::ModelFixture {
protected:
    SweepLineTest() : table(new CSS(system.get(), true)) {}
    ~SweepLineTest() override {
        // The store was handed plain pointers to the table and the system, so it is destroyed
        // first, while both still exist.
        store.reset();
        system->getProgressMeasures().clear();
        table.release();
    }

    /// Measures: (guard, variable name) pairs.
    void use(bool hull, std::vector<std::pair<base::Pointer<Expression>, const char *>> measures,
             int order = 0) {
        // Tests call use repeatedly, once per store variant, so the measures of the previous round
        // must go or the vectors would grow by one round's components each time.
        system->getProgressMeasures().clear();
        for (auto &m : measures) {
            system->getProgressMeasures().push_back({m.first, system->findVariable(m.second)});
        }
        store.reset(hull ? CHSweepLinePassedWaitingList::newInstance()
                         : CSSSweepLinePassedWaitingList::newInstance());
        store->setProperty(pipeline::key::SYSTEM, system.get());
        store->setProperty(pipeline::key::COLOR_STATE_SET, table.get());
        store->setProperty(pipeline::key::STATE_ORDER, &order);
        store->setSink(&sink);
        store->prepare();
    }

    // Passes q as the second process's location, n as i and j as j, with meta variable 0 and a
    // fixed zone. Two calls with equal arguments therefore give states that cover each other.
    SymbolicState *counter(int32_t n, int q, int32_t j = 0) { return state(0, q, n, j, 0, {box(0, 1)}); }

    // The state changes hands here: after a normal return, true or false, the caller must not use
    // or release it. When the store throws Bug for misuse the state stays with the caller, as
    // statisticsAndMisuse relies on.
    bool put(SymbolicState *s) {
        Successor successor(s, emptyEdgeArray);
        return store->tryPut(&successor);
    }

    /// The exploring filter's loop over the counter model; largest "Size" seen.
    struct Run {
        int explored = 0;
        uint32_t largest = 0;
        bool shrank = false;
    };
    // Starts at (0, 0) and gives a state (n, q) two successors: one steps n, or wraps it to 0 at
    // top when wrap is set, the other flips q. That reaches 2 * (top + 1) different states. States
    // are released without discarding, so a drop in size comes from the store deleting a frontier.
    Run explore(int32_t top, bool wrap) {
        Run run;
        put(counter(0, 0));
        uint32_t last = 0;
        while (SymbolicState *s = storagetest::takeNext(system.get(), *store, false)) {
            ++run.explored;
            const int32_t n = s->getVariables()[0];
            const int q = s->getLocation(1)->getLocalIndex();
            if (n < top) {
                put(counter(n + 1, q));
            } else if (wrap) {
                put(counter(0, q));
            }
            put(counter(n, 1 - q));
            s->release();
            // The size is read after the successors are stored, so the largest value includes the
            // frontier being left and the one being filled.
            const uint32_t size = store->getStatistic(1);
            run.largest = std::max(run.largest, size);
            run.shrank = run.shrank || size < last;
            last = size;
        }
        return run;
    }

    base::Pointer<CSS> table;
    storagetest::RecordingSink sink;
    std::unique_ptr<CSSSweepLinePassedWaitingList> store;
};

} // namespace

TEST_F(SweepLineTest, anIncreasingMeasureDeletesEachFrontierTheSweepLeaves) {
    for (bool hull : {false, true}) {
        use(hull, {{nullptr, "i"}});
        const Run run = explore(10, false);
        // n runs from 0 to 10 with two values of q, which makes 11 * 2 = 22 states, each explored
        // once.
        EXPECT_EQ(run.explored, 22) << hull;
        // Only frontiers n and n + 1 can hold states at the same time, with two values of q each,
        // hence at most four.
        EXPECT_LE(run.largest, 4u) << hull;
        EXPECT_EQ(store->getStatistic(1), 0u) << hull;
        // Only the initial frontier stays.
        EXPECT_EQ(store->getFrontiers().size(), 1u) << hull;
        EXPECT_EQ(table->size(), 0u) << hull;
    }
}

TEST_F(SweepLineTest, aRegressStepIsStoredPersistentAndSweptAgain) {
    for (bool hull : {false, true}) {
        use(hull, {{nullptr, "i"}});
        // The first sweep explores 4 * 2 = 8 states. Its last frontier leads back to n = 0, whose
        // states were already deleted, so they are stored again and eight more are explored. The
        // second wrap finds them still there, because persistent states outlive the sweep, and the
        // search ends at 16.
        const Run run = explore(3, true);
        // The second sweep starts at the two persistent states with n = 0.
        EXPECT_EQ(run.explored, 16) << hull;
        EXPECT_EQ(store->getStatistic(1), 2u) << hull;
        ASSERT_EQ(store->getFrontiers().size(), 2u) << hull;
        const CSSSweepLinePassedWaitingList::Frontier &kept = store->getFrontiers().back();
        EXPECT_EQ(kept.value, progress_t{0});
        EXPECT_EQ(table->getCount(kept.persistent), 2u);
    }
}

TEST_F(SweepLineTest, aMeasureThatFailsGivesTheStateBackToItsPool) {
    for (bool hull : {false, true}) {
        use(hull, {{new Failing(), "i"}});
        SymbolicState *s = counter(0, 0);
        // The measure is evaluated while the store already owns the state, so the exception must
        // not lose it: the state has to be in the pool again and nothing may be left in the table.
        EXPECT_THROW(put(s), RuntimeError) << hull;
        const std::deque<SymbolicState *> &pool = system->getStatePool();
        EXPECT_TRUE(std::find(pool.begin(), pool.end(), s) != pool.end()) << hull;
        EXPECT_EQ(table->size(), 0u) << hull;
    }
}

TEST_F(SweepLineTest, measuresWhoseGuardsNeverHoldKeepEveryStateInTheInitialFrontier) {
    // A guard of 0 makes the vector undefined for each state, so no frontier is ever left behind
    // and nothing is deleted. All 22 states stay to the end, unlike in the increasing case with
    // its bound of four.
    use(false, {{new Constant(0), "i"}});
    const Run run = explore(10, false);
    EXPECT_EQ(run.explored, 22);
    EXPECT_FALSE(run.shrank);
    EXPECT_EQ(run.largest, 22u);
    EXPECT_EQ(store->getFrontiers().size(), 1u);
}

TEST_F(SweepLineTest, incomparableVectorsAreStoredPersistentBeforeTheCurrentFrontier) {
    use(false, {{nullptr, "i"}, {nullptr, "j"}});
    EXPECT_TRUE(put(counter(1, 0, 2)));
    // Taking the state is what makes (1, 2) the current frontier; before that the next put would
    // be judged against another one.
    SymbolicState *s = storagetest::takeNext(system.get(), *store);
    s->release();
    ASSERT_NE(store->getCurrentFrontier(), nullptr);
    EXPECT_EQ(store->getCurrentFrontier()->value, (progress_t{1, 2}));

    EXPECT_TRUE(put(counter(2, 0, 1)));
    const std::list<CSSSweepLinePassedWaitingList::Frontier> &frontiers = store->getFrontiers();
    ASSERT_EQ(frontiers.size(), 3u);
    // The list now reads initial, (2, 1), (1, 2). The vector (2, 1) does not dominate (1, 2), so
    // its frontier goes before the current one and its state is persistent, to be explored by a
    // later sweep.
    const CSSSweepLinePassedWaitingList::Frontier &made = *std::next(frontiers.begin());
    EXPECT_EQ(made.value, (progress_t{2, 1}));
    EXPECT_EQ(table->getCount(made.persistent), 1u);
    // Ahead of the sweep: transient, after the current frontier.
    EXPECT_TRUE(put(counter(3, 0, 3)));
    EXPECT_EQ(frontiers.back().value, (progress_t{3, 3}));
    EXPECT_EQ(table->getCount(frontiers.back().transient), 1u);
}

// A cycle whose vectors (i, j) are not ordered: q = 1 leads to (q = 0, i, j) and (q = 0, 1, 1 - j),
// q = 0 to (q = 1, 2, 1 - j). The search for a frontier that dominates a vector may pass the frontier
// of an equal one; a second frontier of that vector never saw the states of the first, and every sweep
// stored and explored the cycle again.
TEST_F(SweepLineTest, aVectorHasOneFrontierAndAnUnorderedCycleEnds) {
    for (bool hull : {false, true}) {
        use(hull, {{nullptr, "i"}, {nullptr, "j"}});
        put(counter(0, 1, 0));
        int explored = 0;
        while (SymbolicState *s = storagetest::takeNext(system.get(), *store)) {
            const int32_t i = s->getVariables()[0], j = s->getVariables()[1];
            if (s->getLocation(1)->getLocalIndex() == 1) {
                put(counter(i, 0, j));
                put(counter(1, 0, 1 - j));
            } else {
                put(counter(2, 1, 1 - j));
            }
            s->release();
            // With i in 0 to 2, j in 0 to 1 and two values of q there are at most 12 different
            // states. A limit of 100 leaves room for repeated sweeps and still stops a search that
            // would never end.
            if (++explored == 100) {
                break;
            }
        }
        EXPECT_LT(explored, 100) << hull;
        std::set<progress_t> values;
        for (const CSSSweepLinePassedWaitingList::Frontier &frontier : store->getFrontiers()) {
            EXPECT_TRUE(values.insert(frontier.value).second) << "two frontiers of one vector, " << hull;
        }
    }
}

TEST_F(SweepLineTest, coveredSuccessorsAreDroppedAndOnlyTransientStatesAreDiscarded) {
    use(false, {{nullptr, "i"}});
    // Stored and forwarded: true although the sink refuses.
    EXPECT_TRUE(put(state(0, 0, 1, 0, 0, {box(0, 5)})));
    SymbolicState *covered = state(0, 0, 1, 0, 0, {box(1, 2)});
    // Measured after the state is allocated, so the one extra entry afterwards is the covered
    // state coming back. Its box from 1 to 2 lies inside the stored box from 0 to 5.
    const size_t pool = poolSize();
    EXPECT_FALSE(put(covered));
    EXPECT_EQ(poolSize(), pool + 1);
    EXPECT_EQ(sink.received.size(), 1u);

    // Discarded transient state: gone, so an equal one is stored again.
    SymbolicState *s = storagetest::takeNext(system.get(), *store, true);
    s->release();
    EXPECT_EQ(store->getStatistic(1), 0u);
    EXPECT_TRUE(put(state(0, 0, 1, 0, 0, {box(0, 5)})));

    // A persistent state survives a discarding release.
    storagetest::takeNext(system.get(), *store, false)->release();
    EXPECT_TRUE(put(state(0, 0, 0, 0, 0, {box(0, 5)}))); // regress from frontier (1)
    // The count includes states already explored: the transient one with n = 1 and the new
    // persistent one. Only the latter is still waiting, which is why size() gives 1.
    EXPECT_EQ(store->getStatistic(1), 2u);
    EXPECT_EQ(store->size(), 1u);
    s = storagetest::takeNext(system.get(), *store, true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getVariables()[0], 0);
    s->release();
    // Moving on to n = 0 deletes the transient state of the frontier left behind, while the
    // persistent one remains despite the discard.
    EXPECT_EQ(store->getStatistic(1), 1u);
    EXPECT_EQ(store->getStatistic(2), 0u);
}

TEST_F(SweepLineTest, readGivesTheStoredKeepFlagAndTraceIndex) {
    use(true, {{nullptr, "i"}});
    SymbolicState *s = counter(4, 1);
    s->setTraceIndex(42);
    s->setKeep(0);
    put(s);
    SymbolicStateReference *ref;
    ASSERT_TRUE(store->tryGet(ref));
    SymbolicState *out = system->allocateState();
    out->setTraceIndex(5);
    ref->read(out);
    // The keep flag read back is 0, so this release discards the transient state; afterwards the
    // reference must refuse to be read.
    ref->release(!out->getKeep());
    EXPECT_EQ(out->getTraceIndex(), 42);
    EXPECT_EQ(out->getKeep(), 0);
    out->release();
    EXPECT_THROW(ref->read(out), Bug);
}

TEST_F(SweepLineTest, theCostBoundDropsStatesOnlyWhenSet) {
    use(false, {{nullptr, "i"}});
    store->set(pipeline::key::PRUNING, &costFromMeta);
    costCalls = 0;
    EXPECT_TRUE(put(state(0, 0, 0, 0, 50, {box(0, 1)})));
    // With this value the bound counts as not set: the state is stored and the cost function is
    // not even called.
    int bound = 0x3fffffff;
    store->setProperty(pipeline::key::MINCOST, &bound);
    EXPECT_TRUE(put(state(0, 1, 0, 0, 50, {box(0, 1)})));
    EXPECT_EQ(costCalls, 0);
    bound = 5;
    store->setProperty(pipeline::key::MINCOST, &bound);
    // A cost equal to the bound is dropped, 5 against 5, while 4 is kept. The states differ in
    // their locations, so neither can be dropped as covered by an earlier one.
    EXPECT_FALSE(put(state(1, 0, 0, 0, 5, {box(0, 1)})));
    EXPECT_TRUE(put(state(1, 1, 0, 0, 4, {box(0, 1)})));
    EXPECT_EQ(costCalls, 2);
    // prepare lifts the bound.
    store->prepare();
    EXPECT_TRUE(put(state(1, 0, 0, 0, 5, {box(0, 1)})));
}

TEST_F(SweepLineTest, frontiersMadeDuringTheSearchOrderLikeThePrototype) {
    use(false, {{nullptr, "i"}}, 2);
    store->set(pipeline::key::PRIORITYFUNCTION, &priorityFromJ);
    store->setProperty(pipeline::key::RANDOMISE, nullptr);
    // The priority function arrives after use has already prepared the store, so prepare has to
    // run again before the first put.
    store->prepare();
    // The three states share i = 7 and so land in one frontier created during the search. Coming
    // out as 1, 2, 3 shows that this frontier orders by priority, smallest first, and not by
    // arrival.
    for (int32_t j : {3, 1, 2}) {
        put(counter(7, 0, j));
    }
    const CSSSweepLinePassedWaitingList::Frontier &made = store->getFrontiers().back();
    EXPECT_EQ(made.value, progress_t{7});
    EXPECT_NE(dynamic_cast<PriorityOrder<CSSSweepLinePassedWaitingList::key_t *> *>(made.order), nullptr);
    std::vector<int32_t> out;
    while (SymbolicState *s = storagetest::takeNext(system.get(), *store)) {
        out.push_back(s->getVariables()[1]);
        s->release();
    }
    EXPECT_EQ(out, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(SweepLineTest, statisticsAndMisuse) {
    use(false, {{nullptr, "i"}});
    put(counter(1, 0));
    put(counter(2, 0));
    base::Pointer<DefaultStatisticsCollector> collector = new DefaultStatisticsCollector();
    store->setProperty(pipeline::key::STATISTICS, collector.get());
    ASSERT_EQ(collector->size(), 2u);
    EXPECT_EQ(collector->find("Size")->getValue(), 2u);
    EXPECT_EQ(collector->find("Load")->getValue(), 2u);
    try {
        store->getStatistic(3);
        FAIL();
    } catch (const Bug &bug) {
        EXPECT_STREQ(bug.what(), "Unknown statistics ID");
    }
    EXPECT_EQ(store->enumerate(), nullptr);
    EXPECT_EQ(store->getTotalSize(), 0u);

    // A sweep that ran dry leaves no current frontier to compare with.
    while (SymbolicState *s = storagetest::takeNext(system.get(), *store)) {
        s->release();
    }
    SymbolicState *late = counter(0, 0);
    EXPECT_THROW(put(late), Bug);

    // Only the table is set here, so prepare throws, and it throws again with the unknown state
    // order 7. A store that was never prepared refuses states as well, and the caller keeps them:
    // late goes through three failed puts and is released once at the end.
    std::unique_ptr<CSSSweepLinePassedWaitingList> bare(CSSSweepLinePassedWaitingList::newInstance());
    bare->setProperty(pipeline::key::COLOR_STATE_SET, table.get());
    EXPECT_THROW(bare->prepare(), Bug);
    EXPECT_THROW(put(late), Bug);
    int none = 7;
    bare->setProperty(pipeline::key::STATE_ORDER, &none);
    EXPECT_THROW(bare->prepare(), Bug);
    Successor successor(late, emptyEdgeArray);
    EXPECT_THROW(bare->tryPut(&successor), Bug);
    late->release();
}
