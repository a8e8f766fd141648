// Scalarset records of the compiler and the symmetry filter's canonical renaming.
#include "explorer.h"
#include "model/scalarset.h"
#include "model/variable.h"
#include "search/symmetryfilter.h"
#include "search_support.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace searchtest;

namespace {

// The compiler keeps a list, while the filter's property is a vector, so the records are copied.
// The caller must keep the vector alive, as the filter is given its address.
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
        // The scalarset is the inner index, so one element owns a whole column across the three
        // rows: element 1 has b[0][1], b[1][1] and b[2][1].
        EXPECT_EQ(names(s.elements[e].variables),
                  (std::vector<std::string>{"b[0][" + k + "]", "b[1][" + k + "]", "b[2][" + k + "]"}));
    }
    // No variable holds a value of type S, so the first set has no data. The value of t is a
    // member of T and would need renaming, which puts it in the second set's data.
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
        // The helpers below index elements 0 and 1 and take the first process and clock of each,
        // so these checks have to pass before a test uses them.
        ASSERT_EQ(sets[0].elements.size(), 2u);
        ASSERT_EQ(sets[0].elements[0].processes.size(), 1u);
        ASSERT_EQ(sets[0].elements[0].clocks.size(), 1u);
        filter.setProperty(pipeline::key::SCALARSET_INFO, &sets);
        filter.setProperty(pipeline::key::SYSTEM, model.system.get());
        // Both properties are set before prepare(), which derives the sets that the filter will
        // work with.
        filter.prepare();
        filter.setSink(&sink);
        ASSERT_EQ(filter.getScalarsets().size(), 1u);
    }
    // The filter passes the item's own state on too, so the records cover it and tests do not
    // release the states they put.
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
        // Works on a copy of the zone; the state changes only when the caller hands the result to
        // setZone.
        dbm::fed_t zone = state->getZone();
        zone.updateValue(clock(0), x0);
        zone.updateValue(clock(1), x1);
        return zone;
    }
    int32_t valueOf(SymbolicState *state, size_t e) const {
        // The entry bounds 0 - x, so x == 4 is stored as -4 and negated here. It reads the first
        // zone alone and gives the clock's value only if that zone is a point.
        return -dbm_raw2bound(state->getZone().head()->zone(0, clock(e)));
    }
    bool identity() const {
        // Each permutation is compared with 0, 1, 2 and so on. The tests expect this after a put,
        // so a renaming must not remain in the filter for the next state.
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
    // Element 0 goes to l1 while element 1 stays in l0, so sorting by location has to exchange
    // them. Locals 5 and 7 and clocks 2 and 0 change places, and g must turn from 0 to 1 to name
    // the same process as before.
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
    // Both processes are in l0, so the location does not decide. As g names element 1, that
    // element becomes 0 and takes its local value 3 along.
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
    // As pairs of clock values the zones are (1,0), (0,1) and (4,0). The first and last need an
    // exchange and the middle one does not, so a single renaming for the whole state could not be
    // right.
    dbm::fed_t zones = point(state, 1, 0);
    zones |= point(state, 0, 1);
    zones |= point(state, 4, 0);
    ASSERT_EQ(zones.size(), 3u);
    state->setZone(zones);
    Successor item(state, emptyEdgeArray);
    filter.tryPut(&item);
    ASSERT_EQ(sink.records.size(), 3u);
    // One state can carry one renaming, so the extra zones travel in states of their own and the
    // item keeps the last.
    EXPECT_NE(sink.records[0].state, state);
    EXPECT_NE(sink.records[1].state, state);
    EXPECT_EQ(sink.records[2].state, state) << "the item itself comes last";
    // A multiset, because two zones become the same pair (0,1) and both must arrive; the order in
    // which the zones are handled is left open.
    std::multiset<std::pair<int32_t, int32_t>> seen;
    for (const Record &record : sink.records) {
        ASSERT_EQ(record.state->getZone().size(), 1u);
        seen.insert({valueOf(record.state, 0), valueOf(record.state, 1)});
    }
    EXPECT_EQ(seen, (std::multiset<std::pair<int32_t, int32_t>>{{0, 1}, {0, 1}, {0, 4}}));
    EXPECT_TRUE(identity());
}

// Random states of a scalarset whose values sit in globals, in an array over the set and in each
// process: canonising must give the state the element-by-element sort gives, renamed as a whole.
TEST(SymmetryCanonisation, GivesTheSortedOrderRenamedAsAWhole) {
    Model model;
    ASSERT_TRUE(model.compile(R"(
typedef scalar[6] S;
S last, next;
S owner[S];
int[0,2] count[S];
process P(const S id) { S mine; int[0,1] c; state l0, l1, l2; init l0; }
system P;
)"));
    const std::vector<ScalarsetRecord> sets = records(model);
    ASSERT_EQ(sets.size(), 1u);
    const ScalarsetRecord &set = sets[0];
    const size_t n = set.elements.size();
    SymmetryFilter filter;
    RecordingSink sink;
    filter.setProperty(pipeline::key::SCALARSET_INFO, &sets);
    filter.setProperty(pipeline::key::SYSTEM, model.system.get());
    filter.prepare();
    filter.setSink(&sink);
    // Variables whose value is itself a member of the scalarset. Their values must be renamed,
    // while other variables keep theirs and merely move with their element.
    const std::set<const Variable *> data(set.data.begin(), set.data.end());
    const std::vector<base::Pointer<Process>> &processes = model.system->getProcesses();
    std::mt19937 random(soak::seed(20261217));
    auto pick = [&](int high) { return std::uniform_int_distribution<int>(0, high)(random); };
    for (int round = 0; round < soak::cases(400, 40000); ++round) {
        SymbolicState *state = model.system->getInitialState();
        // Few distinct values, so that ties go on to later variables.
        const int spread = round % 3;
        for (const ScalarsetElement &e : set.elements) {
            const unsigned p = unsigned(e.processes[0]);
            state->setLocation(p, processes[p]->getLocation(size_t(pick(spread))));
            for (Variable *v : e.variables) {
                v->setValue(state, pick(data.count(v) != 0 ? int(n) - 1 : 1));
            }
        }
        // Variables that belong to an element and also hold a member are drawn a second time here,
        // from the same range.
        for (Variable *v : set.data) {
            v->setValue(state, pick(int(n) - 1));
        }
        // The expected order: neighbours that stand the wrong way exchanged, forward then backward
        // over a shrinking range (the comparison need not be transitive, so the passes matter).
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        // Compares the old elements now at positions k - 1 and k. Only the index list changes; the
        // state stays untouched until the filter gets it.
        auto exchange = [&](size_t k) {
            const bool wrong = filter.compareElements(state, filter.getScalarsets()[0],
                                                      set.elements[order[k - 1]], set.elements[order[k]]);
            if (wrong) {
                std::swap(order[k - 1], order[k]);
            }
            return wrong;
        };
        // For n = 6 the forward pass takes k = 1 to 5 and the backward pass 4 to 1, then 2 to 4
        // and 3 to 2. A full sort could end in another order when the comparison is not
        // transitive.
        for (size_t low = 1, high = n; low < high; ++low, --high) {
            bool swapped = false;
            for (size_t k = low; k < high; ++k) {
                // The call stands left of the || so that it runs for each k; the other way round,
                // the first exchange would suppress the rest of the pass.
                swapped = exchange(k) || swapped;
            }
            if (!swapped) {
                break;
            }
            // The unsigned k cannot wrap, because low is at least 1 and the loop ends at 0 at the
            // latest.
            for (size_t k = high - 2; k >= low; --k) {
                exchange(k);
            }
        }
        std::vector<int32_t> renamed(n);
        for (size_t k = 0; k < n; ++k) {
            // The inverse of order: if old element 2 is sorted to position 0, order[0] is 2 and
            // renamed[2] is 0, so a variable holding 2 must afterwards hold 0.
            renamed[order[k]] = int32_t(k);
        }
        auto expected = [&](const Variable *v, int32_t value) {
            return data.count(v) != 0 ? renamed[size_t(value)] : value;
        };
        // Taken before the filter changes the state. Values are already renamed but still filed
        // under the old element, which is why the checks look them up through order[k].
        std::vector<std::vector<int32_t>> before(n);
        std::vector<int32_t> locations(n);
        for (size_t e = 0; e < n; ++e) {
            locations[e] = state->getLocation(unsigned(set.elements[e].processes[0]))->getLocalIndex();
            for (Variable *v : set.elements[e].variables) {
                before[e].push_back(expected(v, v->getValue(state)));
            }
        }
        // An element's variable can be in the data list as well. It moves with its element, so
        // comparing it in place would be wrong; it is checked with the elements instead.
        std::set<const Variable *> owned;
        for (const ScalarsetElement &e : set.elements) {
            owned.insert(e.variables.begin(), e.variables.end());
        }
        std::vector<int32_t> globals;
        for (Variable *v : set.data) {
            globals.push_back(expected(v, v->getValue(state)));
        }

        Successor item(state, emptyEdgeArray);
        filter.tryPut(&item);
        for (size_t k = 0; k < n; ++k) {
            const ScalarsetElement &e = set.elements[k];
            // New element k must look like old element order[k], in its location and in each of
            // its variables.
            ASSERT_EQ(state->getLocation(unsigned(e.processes[0]))->getLocalIndex(), locations[order[k]]);
            for (size_t q = 0; q < e.variables.size(); ++q) {
                ASSERT_EQ(e.variables[q]->getValue(state), before[order[k]][q]) << e.variables[q]->getName();
            }
        }
        for (size_t d = 0; d < set.data.size(); ++d) {
            if (owned.count(set.data[d]) == 0) {
                ASSERT_EQ(set.data[d]->getValue(state), globals[d]) << set.data[d]->getName();
            }
        }
        state->release();
        // The sink does not own the state, so it is released once above and the record of it is
        // dropped before the next round.
        sink.records.clear();
    }
}

TEST(SymmetryFilterSets, ElementsThatCannotBePairedAreLeftOut) {
    ScalarsetRecord uneven;
    uneven.size = 2;
    uneven.elements.resize(2);
    uneven.elements[1].id = 1;
    // Element 0 has a process and element 1 has none, so there is nothing to exchange it with. The
    // whole set is left out, and prepare() has to manage this without a SYSTEM property.
    uneven.elements[0].processes = {0};
    const std::vector<ScalarsetRecord> sets{uneven};
    SymmetryFilter filter;
    filter.setProperty(pipeline::key::SCALARSET_INFO, &sets);
    filter.prepare();
    EXPECT_TRUE(filter.getScalarsets().empty());
}

} // namespace
