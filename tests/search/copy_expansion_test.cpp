// Lazy copying, the query, canonisation and successor-to-state filters, the expansion filter's
// members, property forwarding and wiring, and the registration of the search filters.
#include "base/exceptions.h"
#include "pipeline/filterconfiguration.h"
#include "pipeline/propertykeys.h"
#include "search/copyfilters.h"
#include "search/delayfilter.h"
#include "search/expansionfilter.h"
#include "search/extrapolationfilter.h"
#include "search/filters.h"
#include "search/localextrapolation.h"
#include "search/successorfilter.h"
#include "search/transitionfilter.h"
#include "search_support.h"
#include "storage/passedwaitinglist.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using namespace searchtest;

namespace {

// Three parallel edges lead from location 0 to 1 of a single process, so one source state can have
// up to three successors that differ only in their edge. The sink records what the filter sends,
// and TearDown gives the recorded states back.
class CopyFilterTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        p = addProcess("P", {"a", "b"});
        for (int k = 0; k < 3; ++k) {
            edges.push_back(addEdge(p, 0, 1));
        }
        system->analyseProcesses();
        filter.setSink(&sink);
        source = initial();
    }
    // Plays the transition stage for one expansion: each call carries the same source state with
    // one edge, and a null edge gives the closing call with the empty array.
    void put(const Edge *edge) {
        const Edge *array[] = {edge, nullptr};
        Successor item(source, edge != nullptr ? array : emptyEdgeArray);
        EXPECT_TRUE(filter.tryPut(&item));
    }
    void TearDown() override {
        // The recorded states belong to the fixture. A test must not release one itself, and a
        // sink that does not record has to release what it receives.
        for (const Record &r : sink.records) {
            if (r.state != nullptr) {
                r.state->release();
            }
        }
        SearchTest::TearDown();
    }

    base::Pointer<Process> p;
    std::vector<Edge *> edges;
    LazyCopyFilter filter;
    RecordingSink sink;
    SymbolicState *source = nullptr;
};

// The filter runs one call behind, because only the next call tells whether another transition
// follows. Here the closing call follows at once, so the held edge gets the source state itself.
// The unchanged pool size shows that no copy was made, and a mark ends the expansion.
TEST_F(CopyFilterTest, OneTransitionTakesTheSourceItselfWithoutACopy) {
    put(edges[0]);
    EXPECT_TRUE(sink.records.empty()) << "held until the closing call";
    const size_t pool = poolSize();
    put(nullptr);
    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(sink.records[0].state, source);
    EXPECT_EQ(sink.records[0].edges, (std::vector<const Edge *>{edges[0]}));
    EXPECT_TRUE(sink.records[1].mark);
    EXPECT_EQ(poolSize(), pool);
}

// With nothing held, the closing call has no successor to give the source to. The state goes back
// to the pool, which grows by one, and not even a mark is sent.
TEST_F(CopyFilterTest, NoTransitionReturnsTheStateAndSendsNothing) {
    const size_t pool = poolSize();
    put(nullptr);
    EXPECT_TRUE(sink.records.empty());
    EXPECT_EQ(poolSize(), pool + 1);
}

// The first call holds edge 0, the second sends a copy with edge 0, the third a copy with edge 1.
// The closing call sends edge 2 with the source and then the mark, which makes four records. The
// source has to go last, because the copies are taken from it and later stages may change a state
// they are given.
TEST_F(CopyFilterTest, ThreeTransitionsGiveTwoCopiesThenTheSourceEachOneCallLate) {
    put(edges[0]);
    put(edges[1]);
    ASSERT_EQ(sink.records.size(), 1u);
    put(edges[2]);
    put(nullptr);
    ASSERT_EQ(sink.records.size(), 4u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(sink.records[k].edges, (std::vector<const Edge *>{edges[k]}));
        // True only for the last of the three, so this checks both that the first two are copies
        // and that the third is not.
        EXPECT_EQ(sink.records[k].state == source, k == 2);
        EXPECT_TRUE(sink.records[k].state->equalDiscrete(*source));
    }
    EXPECT_TRUE(sink.records[3].mark);
}

TEST_F(CopyFilterTest, AConditionIsNotPassedOn) {
    const Edge *array[] = {edges[0], nullptr};
    Successor item(source, array, new Constant(1));
    filter.tryPut(&item);
    // Null items are let through without a look, since they carry no state. The states are
    // released here because this sink records nothing for TearDown to find.
    struct ConditionSink : pipeline::Sink<Successor> {
        bool tryPut(Successor *s) override {
            if (s != nullptr) {
                sawCondition = sawCondition || s->condition;
                s->state->release();
            }
            return true;
        }
        bool sawCondition = false;
    } conditions;
    // The sink can still be exchanged at this point: the filter holds the item and forwards it
    // only on the closing call below.
    filter.setSink(&conditions);
    put(nullptr);
    EXPECT_FALSE(conditions.sawCondition);
}

// A constant formula decides the outcome: 0 refuses and 1 passes. Evaluating without a formula
// raises Bug and leaves the state usable, as the same item is put again afterwards.
TEST_F(CopyFilterTest, QueryFilterPassesOnlySatisfyingStates) {
    QueryFilter query;
    query.setSink(&sink);
    Successor item(source, emptyEdgeArray);
    EXPECT_THROW(query.tryPut(&item), Bug) << "no formula set";
    query.setProperty(pipeline::key::EXPRESSION, new Constant(0));
    const size_t pool = poolSize();
    EXPECT_FALSE(query.tryPut(&item));
    EXPECT_EQ(poolSize(), pool + 1);
    // The refused state has gone back to the pool, so the second half needs a new one. That one is
    // recorded and released by TearDown.
    source = initial();
    query.setProperty(pipeline::key::EXPRESSION, new Constant(1));
    Successor again(source, emptyEdgeArray);
    EXPECT_TRUE(query.tryPut(&again));
    EXPECT_EQ(sink.records.size(), 1u);
}

// Both filters hand on the very state they receive, without a copy. The second one also returns
// its sink's answer: StateSink refuses, so the result is false.
TEST_F(CopyFilterTest, CanonizeAndSuccessorToStatePassItemsOn) {
    CanonizeZoneFilter canonize;
    canonize.setSink(&sink);
    Successor item(source, emptyEdgeArray);
    EXPECT_TRUE(canonize.tryPut(&item));
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].state, source);

    // Does not release the state, which the recording sink already holds for TearDown.
    struct StateSink : pipeline::Sink<SymbolicState> {
        bool tryPut(SymbolicState *s) override {
            last = s;
            return false;
        }
        SymbolicState *last = nullptr;
    } states;
    SuccessorToSymbolicStateFilter turn;
    turn.setSink(&states);
    EXPECT_FALSE(turn.tryPut(&item));
    EXPECT_EQ(states.last, source);
}

// ---- Expansion filter with probe members ------------------------------------------------------------

/// A member that records the keys it receives and the sink it was given.
template <class S, class T> class Probe : public pipeline::AbstractFilter<S, T> {
public:
    void setProperty(const int *key, const void *) override { keys.push_back(key); }
    bool tryPut(S *) override { return true; }
    std::vector<const int *> keys;
};

// Reports an empty store and accepts every item, so that only its wiring and the keys it receives
// matter. getSink() opens the inherited sink to the tests.
class ProbeStore : public PassedWaitingList {
public:
    void setProperty(const int *key, const void *) override { keys.push_back(key); }
    bool tryPut(Successor *) override { return true; }
    bool tryGet(SymbolicStateReference *&) override { return false; }
    size_t size() const override { return 0; }
    void clear() override {}
    pipeline::Sink<Successor> *getSink() const { return sink; }
    std::vector<const int *> keys;
};

// One pointer for each role, set by the factory that created the probe last. The pointers do not
// own anything and are overwritten as soon as another expansion filter creates its members.
struct Probes {
    Probe<SymbolicState, Successor> *transition = nullptr;
    Probe<Successor, Successor> *copy = nullptr, *successor = nullptr, *delay = nullptr, *trace = nullptr,
                                *canonize = nullptr, *symmetry = nullptr, *extrapolation = nullptr;
    ProbeStore *store = nullptr;
};
// Shared at namespace scope because a factory receives nothing but the configuration and has no
// other way to report the probe it made. SetUp resets it for each test.
Probes probes;

// The member pointer is a template argument, so each role gets its own plain function. The new
// probe is stored under that role and the same pointer is returned to the creator.
template <class P, P *Probes::*field> pipeline::Connectable *makeProbe(const FilterConfiguration *) {
    return probes.*field = new P();
}

// Binds every member name to a probe before a test builds its ExpansionFilter. The transition
// probe turns states into successors, the other stages take and give successors, and a test may
// rebind or remove a name before construction.
class ExpansionFilterTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        probes = Probes();
        using SS = Probe<SymbolicState, Successor>;
        using SU = Probe<Successor, Successor>;
        configuration.set("transition-filter", &makeProbe<SS, &Probes::transition>);
        configuration.set("copy-filter", &makeProbe<SU, &Probes::copy>);
        configuration.set("successor-filter", &makeProbe<SU, &Probes::successor>);
        configuration.set("delay-filter", &makeProbe<SU, &Probes::delay>);
        configuration.set("tracestore-filter", &makeProbe<SU, &Probes::trace>);
        configuration.set("canonize-filter", &makeProbe<SU, &Probes::canonize>);
        configuration.set("symmetry-filter", &makeProbe<SU, &Probes::symmetry>);
        configuration.set("extrapolation-filter", &makeProbe<SU, &Probes::extrapolation>);
        configuration.set("passed-waiting-list", &makeProbe<ProbeStore, &Probes::store>);
    }
    FilterConfiguration configuration;
};

// The probes record keys in the order of arrival, so each list must be SPACEOPT, then STATE_ORDER,
// with STATISTICS absent. The values do not matter, which is why one variable serves all three
// calls. The members must exist before prepare(), since none is called here.
TEST_F(ExpansionFilterTest, StatisticsStayOutsideEveryOtherKeyReachesAllMembers) {
    ExpansionFilter expansion(&configuration);
    int level = 2;
    expansion.setProperty(pipeline::key::STATISTICS, &level);
    expansion.setProperty(pipeline::key::SPACEOPT, &level);
    expansion.setProperty(pipeline::key::STATE_ORDER, &level);
    const std::vector<const int *> expected{pipeline::key::SPACEOPT, pipeline::key::STATE_ORDER};
    for (const std::vector<const int *> *keys :
         {&probes.transition->keys, &probes.copy->keys, &probes.successor->keys, &probes.delay->keys,
          &probes.trace->keys, &probes.canonize->keys, &probes.symmetry->keys, &probes.extrapolation->keys,
          &probes.store->keys}) {
        EXPECT_EQ(*keys, expected);
    }
}

// Runs once with a null trace store and once with a set one. Each round builds a new filter, which
// refills the probes, and sets the key before prepare(), after which the links are inspected. The
// trace probe's own link is only checked in the second round.
TEST_F(ExpansionFilterTest, TheTraceStoreStageNeedsTheTraceStoreKey) {
    int marker = 0;
    for (const void *traceStore : {static_cast<const void *>(nullptr), static_cast<const void *>(&marker)}) {
        ExpansionFilter expansion(&configuration);
        RecordingSink downstream;
        expansion.setSink(&downstream);
        expansion.setProperty(pipeline::key::TRACESTORE, traceStore);
        expansion.prepare();
        EXPECT_EQ(probes.transition->getSink(), probes.copy);
        // The successor stage sees the end of each expansion; its selection of the unkept follows it.
        EXPECT_EQ(probes.copy->getSink(), probes.successor);
        // The element behind the successor stage is not a probe, so only its presence can be
        // tested.
        EXPECT_NE(probes.successor->getSink(), nullptr);
        if (traceStore != nullptr) {
            EXPECT_EQ(probes.trace->getSink(), probes.delay);
        }
        // The re-derived states are canonised, reduced and extrapolated as the search's were.
        EXPECT_EQ(probes.delay->getSink(), probes.canonize);
        EXPECT_EQ(probes.canonize->getSink(), probes.symmetry);
        EXPECT_EQ(probes.symmetry->getSink(), probes.extrapolation);
        EXPECT_EQ(probes.extrapolation->getSink(), probes.store);
        EXPECT_EQ(probes.store->getSink(), &downstream);
    }
}

// A level of 0 skips the expansion: the state reaches the downstream sink directly. The edge array
// is compared by address, so it must be the shared emptyEdgeArray and not merely an array without
// edges. The sink's refusal comes back as the result, and the state stays with the caller, who
// releases it.
TEST_F(ExpansionFilterTest, WithoutSpaceOptimisationTheStateGoesOnAtOnceWithTheEmptyArray) {
    addProcess("P", {"a"});
    ExpansionFilter expansion(&configuration);
    RecordingSink downstream;
    expansion.setSink(&downstream);
    const int level = 0;
    expansion.setProperty(pipeline::key::SPACEOPT, &level);
    expansion.prepare();
    SymbolicState *state = initial();
    struct EdgesSink : pipeline::Sink<Successor> {
        bool tryPut(Successor *s) override {
            edges = s->edges;
            return false;
        }
        ConstEdgeArray edges = nullptr;
    } edges;
    // Replaces the recording sink after prepare(), so the filter must use the sink set last.
    expansion.setSink(&edges);
    EXPECT_FALSE(expansion.tryPut(state));
    EXPECT_EQ(edges.edges, emptyEdgeArray);
    state->release();
}

/// A transition stage whose evaluation fails: like the real one, it returns the state it was given.
class FailingTransition : public pipeline::AbstractFilter<SymbolicState, Successor> {
public:
    bool tryPut(SymbolicState *state) override {
        state->release();
        throw std::runtime_error("evaluation failed");
    }
};

pipeline::Connectable *makeFailingTransition(const FilterConfiguration *) {
    return new FailingTransition();
}

// Two states are in play: the copy given to the transition stage, which that stage releases before
// it throws, and the caller's state, which the expansion filter must release before the exception
// leaves. The test therefore releases nothing itself.
TEST_F(ExpansionFilterTest, AFailedExpansionReturnsTheStateToThePool) {
    addProcess("P", {"a"});
    // Rebound before the expansion filter is built, so that the failing stage is created in place
    // of the probe.
    configuration.set("transition-filter", &makeFailingTransition);
    ExpansionFilter expansion(&configuration);
    RecordingSink downstream;
    expansion.setSink(&downstream);
    expansion.prepare();
    SymbolicState *state = initial();
    const size_t before = poolSize();
    EXPECT_THROW(expansion.tryPut(state), std::runtime_error);
    // The expanded copy and the state itself.
    EXPECT_EQ(poolSize(), before + 2);
    EXPECT_TRUE(downstream.records.empty());
}

// Construction succeeds without the store; the gap is reported when prepare() is called.
TEST_F(ExpansionFilterTest, MissingRequiredMembersAreABug) {
    configuration.remove("passed-waiting-list");
    ExpansionFilter expansion(&configuration);
    EXPECT_THROW(expansion.prepare(), Bug);
}

// Several names lead to the same class, such as the three that create an ExtrapolationFilter, so
// this checks the class behind a name but not how the object is set up. The configuration is
// created after the registration.
TEST(SearchFilterRegistration, EveryNameCreatesItsFilter) {
    registerSearchFilters();
    registerSearchFilters(); // idempotent
    FilterConfiguration configuration;
    struct Expect {
        const char *name;
        const std::type_info &type;
    };
    const Expect expected[] = {
        {"extrapolation-filter", typeid(ExtrapolationFilter)},
        {"difference-extrapolation-filter", typeid(ExtrapolationFilter)},
        {"quon-extrapolation-filter", typeid(ExtrapolationFilter)},
        {"local-extrapolation-filter", typeid(LocalExtrapolationFilter)},
        {"lu-local-extrapolation-filter", typeid(LULocalExtrapolationFilter)},
        {"delay-filter", typeid(DelayFilter)},
        {"successor-filter", typeid(SuccessorFilter)},
        {"successor-filter-liveness", typeid(SuccessorFilter)},
        {"transition-filter", typeid(TransitionFilter)},
        {"transition-filter-liveness", typeid(TransitionFilter)},
        {"copy-filter", typeid(LazyCopyFilter)},
        {"query-filter", typeid(QueryFilter)},
        {"expansion-filter", typeid(ExpansionFilter)},
        {"canonize-filter", typeid(CanonizeZoneFilter)},
    };
    for (const Expect &e : expected) {
        std::unique_ptr<pipeline::Connectable> element(configuration.create(e.name));
        // Has to stop the test here, because typeid on a dereferenced null pointer throws
        // std::bad_typeid.
        ASSERT_NE(element, nullptr) << e.name;
        // typeid of the dereferenced element gives its dynamic type, so an object of a derived
        // class would not pass for its base.
        EXPECT_EQ(typeid(*element), e.type) << e.name;
    }
}

} // namespace
