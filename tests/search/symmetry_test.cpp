// Scalarset records of the compiler and the symmetry filter's canonical renaming.
#include "explorer.h"
#include "model/scalarset.h"
#include "model/variable.h"
#include "search/symmetryfilter.h"
#include "search_support.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

using namespace searchtest;

namespace {

std::vector<ScalarsetRecord> records(Model &model) {
    const std::list<Scalarset> &sets = model.compiler->getScalarInfo()->getScalarsets();
    return std::vector<ScalarsetRecord>(sets.begin(), sets.end());
}

std::vector<std::string> names(const std::vector<Variable *> &variables) {
    std::vector<std::string> out;
    for (const Variable *v : variables) {
        out.push_back(v->getName());
    }
    return out;
}

TEST(ScalarInfo, AnArrayIndexedByAScalarsetInnerGivesEachElementItsColumn) {
    Model model;
    ASSERT_TRUE(model.compile(R"(
typedef scalar[2] S;
typedef scalar[2] T;
int b[3][S];
T t;
process P() { state a; init a; }
system P;
)"));
    const std::vector<ScalarsetRecord> sets = records(model);
    ASSERT_EQ(sets.size(), 2u) << "equal sizes, different names: two scalarsets";
    const ScalarsetRecord &s = sets[0];
    ASSERT_EQ(s.size, 2u);
    ASSERT_EQ(s.elements.size(), 2u);
    for (uint32_t e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(s.elements[e].id, e);
        const std::string k = std::to_string(e);
        EXPECT_EQ(names(s.elements[e].variables),
                  (std::vector<std::string>{"b[0][" + k + "]", "b[1][" + k + "]", "b[2][" + k + "]"}));
    }
    EXPECT_TRUE(s.data.empty());
    EXPECT_EQ(names(sets[1].data), std::vector<std::string>{"t"});
}

/// Two processes P(0), P(1) over a scalarset of size 2, a filter over the model's scalarsets.
class SymmetryTest : public ::testing::Test {
protected:
    void compile(const char *text) {
        ASSERT_TRUE(model.compile(text));
        sets = records(model);
        ASSERT_EQ(sets.size(), 1u);
        ASSERT_EQ(sets[0].elements.size(), 2u);
        ASSERT_EQ(sets[0].elements[0].processes.size(), 1u);
        ASSERT_EQ(sets[0].elements[0].clocks.size(), 1u);
        filter.setProperty(pipeline::key::SCALARSET_INFO, &sets);
        filter.setProperty(pipeline::key::SYSTEM, model.system.get());
        filter.prepare();
        filter.setSink(&sink);
        ASSERT_EQ(filter.getScalarsets().size(), 1u);
    }
    void TearDown() override {
        for (const Record &record : sink.records) {
            record.state->release();
        }
    }
    const ScalarsetElement &element(size_t e) const { return sets[0].elements[e]; }
    unsigned process(size_t e) const { return unsigned(element(e).processes[0]); }
    uint32_t clock(size_t e) const { return element(e).clocks[0]; }
    void place(SymbolicState *state, size_t e, size_t location) {
        const System &system = *model.system;
        state->setLocation(process(e), system.getProcesses()[process(e)]->getLocation(location));
    }
    size_t locationOf(SymbolicState *state, size_t e) const {
        return size_t(state->getLocation(process(e))->getLocalIndex());
    }
    /// The point zone with both clocks at the given values.
    dbm::fed_t point(SymbolicState *state, int32_t x0, int32_t x1) const {
        dbm::fed_t zone = state->getZone();
        zone.updateValue(clock(0), x0);
        zone.updateValue(clock(1), x1);
        return zone;
    }
    int32_t valueOf(SymbolicState *state, size_t e) const {
        return -dbm_raw2bound(state->getZone().head()->zone(0, clock(e)));
    }
    bool identity() const {
        for (const std::vector<uint64_t> &p : filter.getPermutations()) {
            std::vector<uint64_t> id(p.size());
            std::iota(id.begin(), id.end(), 0);
            if (p != id) {
                return false;
            }
        }
        return true;
    }

    Model model;
    std::vector<ScalarsetRecord> sets;
    SymmetryFilter filter;
    RecordingSink sink;
};

const char *const SWAP = R"(
typedef scalar[2] S;
S g;
process P(const S id) { clock x; int v; state l0, l1; init l0; trans l0 -> l1 { }; }
system P;
)";

TEST_F(SymmetryTest, TwoProcessesSwapLocationsLocalsClocksAndValues) {
    compile(SWAP);
    SymbolicState *state = model.system->getInitialState();
    Variable *g = model.system->findVariable("g");
    ASSERT_NE(g, nullptr);
    place(state, 0, 1);
    element(0).variables[0]->setValue(state, 5);
    element(1).variables[0]->setValue(state, 7);
    g->setValue(state, 0);
    state->setZone(point(state, 2, 0));
    Successor item(state, emptyEdgeArray);
    filter.tryPut(&item);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(locationOf(state, 0), 0u);
    EXPECT_EQ(locationOf(state, 1), 1u);
    EXPECT_EQ(element(0).variables[0]->getValue(state), 7);
    EXPECT_EQ(element(1).variables[0]->getValue(state), 5);
    EXPECT_EQ(g->getValue(state), 1);
    EXPECT_EQ(valueOf(state, 0), 0);
    EXPECT_EQ(valueOf(state, 1), 2);
    EXPECT_TRUE(identity());
}

TEST_F(SymmetryTest, InTheSameLocationTheElementReferredToFirstBecomesZero) {
    compile(SWAP);
    SymbolicState *state = model.system->getInitialState();
    Variable *g = model.system->findVariable("g");
    g->setValue(state, 1);
    element(1).variables[0]->setValue(state, 3);
    Successor item(state, emptyEdgeArray);
    filter.tryPut(&item);
    EXPECT_EQ(g->getValue(state), 0);
    EXPECT_EQ(element(0).variables[0]->getValue(state), 3);
    EXPECT_TRUE(identity());
}

TEST_F(SymmetryTest, EachZoneOfASuccessorIsCanonisedOnItsOwnExtraZonesFirst) {
    compile(R"(
typedef scalar[2] S;
process P(const S id) { clock x; state l0, l1; init l0; trans l0 -> l1 { }; }
system P;
)");
    SymbolicState *state = model.system->getInitialState();
    dbm::fed_t zones = point(state, 1, 0);
    zones |= point(state, 0, 1);
    zones |= point(state, 4, 0);
    ASSERT_EQ(zones.size(), 3u);
    state->setZone(zones);
    Successor item(state, emptyEdgeArray);
    filter.tryPut(&item);
    ASSERT_EQ(sink.records.size(), 3u);
    EXPECT_NE(sink.records[0].state, state);
    EXPECT_NE(sink.records[1].state, state);
    EXPECT_EQ(sink.records[2].state, state) << "the item itself comes last";
    std::multiset<std::pair<int32_t, int32_t>> seen;
    for (const Record &record : sink.records) {
        ASSERT_EQ(record.state->getZone().size(), 1u);
        seen.insert({valueOf(record.state, 0), valueOf(record.state, 1)});
    }
    EXPECT_EQ(seen, (std::multiset<std::pair<int32_t, int32_t>>{{0, 1}, {0, 1}, {0, 4}}));
    EXPECT_TRUE(identity());
}

TEST(SymmetryFilterSets, ElementsThatCannotBePairedAreLeftOut) {
    ScalarsetRecord uneven;
    uneven.size = 2;
    uneven.elements.resize(2);
    uneven.elements[1].id = 1;
    uneven.elements[0].processes = {0};
    const std::vector<ScalarsetRecord> sets{uneven};
    SymmetryFilter filter;
    filter.setProperty(pipeline::key::SCALARSET_INFO, &sets);
    filter.prepare();
    EXPECT_TRUE(filter.getScalarsets().empty());
}

} // namespace
