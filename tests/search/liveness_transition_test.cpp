// The liveness transition chain: transitions after priorities and the split of guarded broadcasts,
// each with the very source state and the condition under which it may be taken.
#include "explorer.h"
#include "pipeline/filterconfiguration.h"
#include "pipeline/propertykeys.h"
#include "search/filters.h"
#include "search/livenesstransitionfilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace searchtest;

namespace {

// Sends a single source state through a liveness transition chain and records the transitions that
// come out, each with its state, its edges and its condition. expand builds the chain from one of
// three factories, feeds it the initial state and hands back the items together with that state,
// which the test must release. The tests compare edges and state identity, and evaluate a
// condition on a clone to see which part of the zone it leaves.
struct Item {
    SymbolicState *state;
    std::vector<std::string> edges; ///< "process.source->target"
    base::Pointer<Expression> condition;
};

// Collects what the chain emits and reports a null successor or an empty edge list as a failure,
// since neither may reach the consumer.
class ItemSink : public pipeline::Sink<Successor> {
public:
    bool tryPut(Successor *successor) override {
        EXPECT_NE(nullptr, successor) << "no end-of-expansion mark leaves the chain";
        if (successor == nullptr) {
            return true;
        }
        EXPECT_NE(nullptr, successor->edges[0]) << "no closing call leaves the chain";
        // The condition is held by a counted pointer and outlives the successor; the state is a
        // plain pointer that the item does not own.
        Item item{successor->state, {}, successor->condition};
        // The edge array ends with a null pointer.
        for (ConstEdgeArray e = successor->edges; *e != nullptr; ++e) {
            item.edges.push_back((*e)->getSource()->getName() + "->" + (*e)->getTarget()->getName());
        }
        items.push_back(item);
        return true;
    }
    std::vector<Item> items;
};

/// The items the chain emits for the initial state, after time passed when delay is set.
std::vector<Item> expand(Model &model, pipeline::Connectable *(*factory)(const FilterConfiguration *),
                         bool delay, SymbolicState **source) {
    // Must come before the factory call, which builds its stages from the configuration.
    registerSearchFilters();
    FilterConfiguration configuration;
    std::unique_ptr<pipeline::Connectable> element(factory(&configuration));
    auto *chain = dynamic_cast<SpecialLivenessTransitionFilter *>(element.get());
    EXPECT_NE(nullptr, chain);
    ItemSink sink;
    chain->setSink(&sink);
    chain->setProperty(pipeline::key::SYSTEM, model.system.get());
    chain->prepare();
    SymbolicState *state = model.system->getInitialState();
    if (delay) {
        state->delay();
    }
    // A copy of the zone to compare with after the chain has run.
    const dbm::fed_t before = state->getZone();
    chain->tryPut(state);
    // Inclusion both ways compares the sets of points, so a different split into zones would not
    // matter.
    EXPECT_TRUE(state->getZone() <= before && before <= state->getZone()) << "the source is not changed";
    chain->unprepare();
    *source = state;
    return sink.items;
}

TEST(LivenessTransitionChain, priorityKeepsOnlyTheHigherChannel) {
    Model model;
    ASSERT_TRUE(model.compile(R"(chan a, b;
chan priority a < b;
process S() { state s0, sa, sb; init s0; trans s0 -> sa { sync a!; }, s0 -> sb { sync b!; }; }
process R() { state r0; init r0; trans r0 -> r0 { sync a?; }, r0 -> r0 { sync b?; }; }
system S, R;
)"));
    SymbolicState *source;
    const std::vector<Item> items =
        expand(model, SpecialLivenessTransitionFilter::newPriorityInstance, false, &source);
    ASSERT_EQ(1u, items.size());
    // The item must carry the very state that was put in, not a clone.
    EXPECT_EQ(source, items[0].state);
    EXPECT_EQ((std::vector<std::string>{"s0->sb", "r0->r0"}), items[0].edges);
    source->release();
}

// The channel declaration is left out so that each test can put its own in front.
const char *const GUARDED_BROADCAST = R"(clock x;
process S() { state s0, s1; init s0; trans s0 -> s1 { sync b!; }; }
process R() { state r0, r1; init r0; trans r0 -> r1 { guard x < 3; sync b?; }; }
system S, R;
)";

// Expects x < 3 to yield the pair and x >= 3 the sender alone. The source must have been delayed:
// at x = 0 R could always receive. A failing ASSERT leaves only this function, so the caller still
// releases the source.
void expectSplit(const std::vector<Item> &items, SymbolicState *source) {
    ASSERT_EQ(2u, items.size());
    int alone = 0;
    for (const Item &item : items) {
        EXPECT_EQ(source, item.state);
        if (item.edges.size() == 1) {
            ++alone;
            ASSERT_TRUE(item.condition) << "the sender alone only where R cannot receive";
            // Evaluating the condition narrows the zone of the state it gets, so it runs on a
            // clone.
            SymbolicState *copy = source->clone();
            EXPECT_NE(0, item.condition->evaluate(copy));
            // The points list clock 0 and then x: x = 2 must be cut off while x = 3, the first
            // value where R's guard fails, must remain.
            EXPECT_FALSE(copy->getZone().contains(std::vector<int32_t>{0, 2}.data(), 2));
            EXPECT_TRUE(copy->getZone().contains(std::vector<int32_t>{0, 3}.data(), 2));
            copy->release();
        } else {
            EXPECT_EQ((std::vector<std::string>{"s0->s1", "r0->r1"}), item.edges);
        }
    }
    EXPECT_EQ(1, alone);
}

TEST(LivenessTransitionChain, aGuardedReceiverSplitsTheZone) {
    Model model;
    ASSERT_TRUE(model.compile(std::string("broadcast chan b;\n") + GUARDED_BROADCAST));
    SymbolicState *source;
    const std::vector<Item> items =
        expand(model, SpecialLivenessTransitionFilter::newBroadcastInstance, true, &source);
    expectSplit(items, source);
    source->release();
}

TEST(LivenessTransitionChain, prioritiesAndGuardedReceiversTogether) {
    Model model;
    // No process uses c, so the priority blocks nothing and the split must be the same as without
    // it.
    ASSERT_TRUE(
        model.compile(std::string("broadcast chan b;\nchan c;\nchan priority c < b;\n") + GUARDED_BROADCAST));
    SymbolicState *source;
    const std::vector<Item> items =
        expand(model, SpecialLivenessTransitionFilter::newPriorityBroadcastInstance, true, &source);
    expectSplit(items, source);
    source->release();
}

TEST(LivenessTransitionChain, aStateWithoutTransitionsYieldsNothing) {
    Model model;
    // S sends on a, but no process receives, so the handshake has no partner and all three chains
    // must stay silent.
    ASSERT_TRUE(model.compile("chan a;\nchan priority a;\nprocess S() { state s0; init s0; "
                              "trans s0 -> s0 { sync a!; }; }\nsystem S;\n"));
    for (auto *factory : {SpecialLivenessTransitionFilter::newPriorityInstance,
                          SpecialLivenessTransitionFilter::newBroadcastInstance,
                          SpecialLivenessTransitionFilter::newPriorityBroadcastInstance}) {
        SymbolicState *source;
        EXPECT_TRUE(expand(model, factory, false, &source).empty());
        source->release();
    }
}

} // namespace
