// The distance heuristic: the static analysis, its Graphviz map, and the filter that writes "#dist"
// and never drops a successor the analysis deems hopeless.
#include "explorer.h"
#include "model/variable.h"
#include "search/csptransitionfilter.h"
#include "search/distancefilter.h"
#include "search_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace searchtest;

namespace {

// The calculator's marker for a place from which it finds no way to the target. The tests expect
// it on a location that no edge leaves, and in "#dist" after a step into such a location.
constexpr int32_t INF = DistanceCalculator::unreachable;

/// "P.l" names the test of process P being in location l; other names are variables.
Variable *find(System *system, const std::string &name) {
    // The name is split at its first dot, so "P.l3" asks for process "P" and location "l3". A
    // location test carries a process index rather than a name, hence the detour through the
    // system's process list. A name that matches nothing gives nullptr, which target() turns into
    // a test failure.
    const size_t dot = name.find('.');
    if (dot == std::string::npos) {
        return system->findVariable(name);
    }
    for (const base::Pointer<Variable> &variable : system->getVariables()) {
        const auto *test = dynamic_cast<const LocationVariable *>(variable.get());
        if (test != nullptr && test->getLocation()->getName() == name.substr(dot + 1) &&
            system->getProcesses()[test->getProcessIndex()]->getName() == name.substr(0, dot)) {
            return variable.get();
        }
    }
    return nullptr;
}

/// A target formula reading the named variables.
base::Pointer<Expression> target(System *system, std::initializer_list<const char *> names) {
    // The body returns a constant because the tests need the formula only for its reads: the
    // variables recorded with addRead are what the analysis counts back from. An unknown name
    // fails the test and is left out, so the null pointer is not followed.
    base::Pointer<Expression> formula = code([](PublicState *) { return 0; });
    for (const char *name : names) {
        Variable *variable = find(system, name);
        EXPECT_NE(variable, nullptr) << name;
        if (variable != nullptr) {
            formula->addRead(unsigned(variable->getIndex()));
        }
    }
    return formula;
}

// Both indices go unchecked. The process index follows the system line (in SHARED, Q is 0, W is 1
// and C is 2), and k follows the order of that process's trans list.
const Edge *edge(System *system, size_t process, size_t k) {
    return system->getProcesses()[process]->getEdges()[k].get();
}

// The edge into l3 has distance 1 and each edge further back adds 3, which gives 4 and then 7. A
// location takes the distance of the edge that leaves it: 7 for l0 and 1 for l2. The target l3
// itself has no edge out, so it is unreachable rather than 0.
TEST(DistanceCalculator, LocationTargetCountsBackAlongTheProcess) {
    Model model;
    ASSERT_TRUE(model.compile(R"(
process P() { state l0, l1, l2, l3; init l0; trans l0 -> l1 { }, l1 -> l2 { }, l2 -> l3 { }; }
system P;
)"));
    System *system = model.system.get();
    DistanceCalculator calculator(system);
    // setTarget leaves its results on the edges and locations of the system itself, which is why
    // the checks below read them from there and not from the calculator.
    EXPECT_TRUE(calculator.setTarget(target(system, {"P.l3"}).get()));
    const Process &p = *system->getProcesses()[0];
    EXPECT_EQ(edge(system, 0, 0)->getDistance(), 7);
    EXPECT_EQ(edge(system, 0, 1)->getDistance(), 4);
    EXPECT_EQ(edge(system, 0, 2)->getDistance(), 1);
    EXPECT_EQ(p.getLocation(0)->getDistance(), 7);
    EXPECT_EQ(p.getLocation(2)->getDistance(), 1);
    EXPECT_EQ(p.getLocation(3)->getDistance(), INF);
}

// Q writes v when w is set and C takes c; W writes w; four processes do nothing.
const char *const SHARED = R"(
int v, w;
chan c;
process Q() { state q0, q1; init q0; trans q0 -> q1 { guard w == 1; sync c!; assign v = 1; }; }
process W() { state a0, a1; init a0; trans a0 -> a1 { assign w = 1; }; }
process C() { state c0, c1; init c0; trans c0 -> c1 { sync c?; }; }
process I1() { state i; init i; }
process I2() { state i; init i; }
process I3() { state i; init i; }
process I4() { state i; init i; }
system Q, W, C, I1, I2, I3, I4;
)";

// Q's edge writes the target variable v and gets 1. C's edge is needed as the other half of the
// synchronisation on c and gets 2. W's edge writes w, which Q's guard reads, and gets 3. The idle
// processes contribute nothing and appear in the map only as irrelevant.
TEST(DistanceCalculator, VariableTargetReachesWritersOfGuardsAndPartners) {
    Model model;
    ASSERT_TRUE(model.compile(SHARED));
    System *system = model.system.get();
    DistanceCalculator calculator(system);
    EXPECT_TRUE(calculator.setTarget(target(system, {"v"}).get()));
    EXPECT_EQ(edge(system, 0, 0)->getDistance(), 1);
    EXPECT_EQ(edge(system, 1, 0)->getDistance(), 3) << "writer of the guard's w";
    EXPECT_EQ(edge(system, 2, 0)->getDistance(), 2) << "partner on c";

    std::ostringstream map;
    calculator.writeMap(map);
    // Variable numbers are looked up instead of written out, so the expected text does not depend
    // on where w ends up in the system's variable list.
    const auto index = [system](const char *name) {
        return std::to_string(system->findVariable(name)->getIndex());
    };
    const std::string w = index("w"); // v is Q's alone: private, not drawn
    // The whole text is compared, so any change to spacing or order in writeMap shows up here. The
    // bracketed pairs repeat the distances above: 1 for Q, 3 for W, 2 for C. The two edge style
    // lines are printed for each drawn process even when no arrow follows, as happens for W and C.
    // The irrelevant names wrap after three, which is why the model has four idle processes.
    EXPECT_EQ(map.str(), "digraph distances {\n"
                         "  params[shape=box,label=\"Edge distance       = 3\\nProcess distance   = 1"
                         "\\nProcess L distance = 0\\nProcess E distance = 0\\nAnalysing clocks   : 0"
                         "\\nIrrelevant processes:\\nI1, I2, I3,\\nI4.\"];\n"
                         "  subgraph cluste_procs {\n"
                         "    node [shape=ellipse,style=filled];\n"
                         "    proc0[label=\"Q\\n(L=2,E=1)\\n[1:1]\"];\n"
                         "    proc1[label=\"W\\n(L=2,E=1)\\n[3:3]\"];\n"
                         "    proc2[label=\"C\\n(L=2,E=1)\\n[2:2]\"];\n"
                         "  }\n"
                         "  subgraph cluste_vars {\n"
                         "    node [shape=rectangle,color=blue];\n"
                         "    var" +
                             w +
                             "[label=\"w\"];\n"
                             "  }\n"
                             "  subgraph cluste_chans {\n"
                             "    node [shape=diamond,color=red];\n"
                             "    chan1[label=\"c\"];\n"
                             "  }\n"
                             "  edge[style=bold,color=blue,weight=100];\n"
                             "    proc0 -> chan1;\n"
                             "  edge [style=solid,color=darkgreen,weight=1];\n"
                             "    var" +
                             w +
                             " -> proc0;\n"
                             "  edge[style=bold,color=blue,weight=100];\n"
                             "    proc1 -> var" +
                             w +
                             ";\n"
                             "  edge [style=solid,color=darkgreen,weight=1];\n"
                             "  edge[style=bold,color=blue,weight=100];\n"
                             "  edge [style=solid,color=darkgreen,weight=1];\n"
                             "    chan1 -> proc2;\n"
                             "}\n");
}

/// A DistanceFilter on a compiled model with "#dist", in the target order.
struct Guided {
    // Declared first and therefore destroyed last: the filter and the recorded states both refer
    // to the system that the model owns.
    Model model;
    DistanceFilter filter;
    RecordingSink sink;
    Variable *dist = nullptr;

    // The sink keeps the states it was handed so that tests can inspect them. They are released in
    // the destructor body, which runs before any member is destroyed, while the system still
    // exists.
    ~Guided() {
        for (const Record &record : sink.records) {
            record.state->release();
        }
    }

    ::testing::AssertionResult prepare(const char *text, std::initializer_list<const char *> goal) {
        ::testing::AssertionResult compiled = model.compile(text);
        // On a compile error the filter stays unprepared and dist stays null, so callers must
        // assert the result before they use either.
        if (!compiled) {
            return compiled;
        }
        // The variable has to be added before it can be looked up, and before a test asks for the
        // initial state in which it reads or sets "#dist".
        model.system->addDistVariable();
        dist = model.system->findVariable("#dist");
        formula = target(model.system.get(), goal);
        // All properties and the sink are in place before prepare() runs, since preparing is the
        // step that puts them to use.
        filter.setProperty(pipeline::key::SYSTEM, model.system.get());
        filter.setProperty(pipeline::key::EXPRESSION, formula.get());
        filter.setProperty(pipeline::key::TARGET_ORDER, nullptr);
        filter.setSink(&sink);
        filter.prepare();
        return ::testing::AssertionSuccess();
    }
    // Kept as a member so that the expression outlives prepare(). The map test also reads it again
    // to compute the text it expects.
    base::Pointer<Expression> formula;
};

TEST(DistanceFilter, HopelessSuccessorsGoOnLastAndDistancesAccumulate) {
    Guided guided;
    ASSERT_TRUE(guided.prepare(SHARED, {"v"}));
    ASSERT_TRUE(guided.filter.isActive());
    System *system = guided.model.system.get();
    // Each state here is built by hand and wrapped with a null-terminated edge array, as a
    // transition filter would deliver it. The test keeps its own pointer and reads "#dist" through
    // it after tryPut, which works because the recording sink has not released the state.
    SymbolicState *state = system->getInitialState();
    const Edge *viaW[] = {edge(system, 1, 0), nullptr};
    Successor first(state, viaW);
    EXPECT_TRUE(guided.filter.tryPut(&first));
    // W's edge leads to a1, which no edge leaves: the step is hopeless by the analysis, yet kept.
    ASSERT_EQ(guided.sink.records.size(), 1u);
    EXPECT_EQ(guided.dist->getValue(state), INF);

    state = system->getInitialState();
    const Edge *viaQ[] = {edge(system, 0, 0), nullptr};
    guided.dist->setValue(state, 0);
    Successor second(state, viaQ);
    guided.filter.tryPut(&second);
    // Q's target q1 has no outgoing edge either; e is 2147483647 and the value stays there.
    EXPECT_EQ(guided.dist->getValue(state), INF);

    state = system->getInitialState();
    // A successor without edges is refused. The pool is measured after the initial state was taken
    // from it, so growth by exactly one shows that the filter gave this state back. The record
    // count stays at the two earlier successors.
    const size_t pool = system->getStatePool().size();
    Successor closing(state, emptyEdgeArray);
    EXPECT_FALSE(guided.filter.tryPut(&closing));
    EXPECT_EQ(system->getStatePool().size(), pool + 1);
    EXPECT_EQ(guided.sink.records.size(), 2u);
}

// The step enters l1, whose way to l3 costs 4, as for the edge l1 -> l2 in the calculator's test.
// Starting from 0 the result is 8 and not 4, because the first step adds that amount twice.
TEST(DistanceFilter, DefaultCostsAddTheTargetDistanceOfEachStep) {
    Guided guided;
    ASSERT_TRUE(guided.prepare(R"(
process P() { state l0, l1, l2, l3; init l0; trans l0 -> l1 { }, l1 -> l2 { }, l2 -> l3 { }; }
system P;
)",
                               {"P.l3"}));
    System *system = guided.model.system.get();
    SymbolicState *state = system->getInitialState();
    const Edge *step[] = {edge(system, 0, 0), nullptr};
    Successor first(state, step);
    guided.filter.tryPut(&first);
    EXPECT_EQ(guided.dist->getValue(state), 4 + 4) << "from 0 the first step counts its target twice";
}

// A free function, since the store is given its address as the priority function and nothing can
// be captured. It therefore finds "#dist" by name through the state's own system on each call.
int32_t distanceOf(SymbolicState *state) {
    return state->getSystem()->findVariable("#dist")->getValue(state);
}

/// What a search guided by the distance filter met on its way to the goal.
struct GuidedSearch {
    bool reached = false;
    bool hopeless = false; ///< some state it took from the store had "#dist" 2147483647
};

/// Searches the model for a state in location goal of process P, in the chain transition -> copy ->
/// successor -> distance -> delay -> canonize -> extrapolation -> a store ordered by "#dist".
GuidedSearch searchGuided(const char *text) {
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // GuidedSearch, so failures here are only recorded.
    Model model;
    EXPECT_TRUE(model.compile(text));
    System *system = model.system.get();
    system->addDistVariable();
    base::Pointer<Expression> goal = target(system, {"P.goal"});

    registerSearchFilters();
    FilterConfiguration configuration;
    // The replacement is registered under the usual name, so the code that builds the chain stays
    // the same for both kinds of synchronisation. It must happen before the first make().
    if (system->getSyncStyle() == 2) { // multi-way rendezvous
        configuration.set("transition-filter", &CSPTransitionFilter::newInstance);
    }
    std::unique_ptr<pipeline::Filter<SymbolicState, Successor>> transition;
    std::unique_ptr<pipeline::Filter<Successor, Successor>> copy, successor, distance, delay, canonize,
        extrapolation;
    // The holder arrives as a reference, which has to be stripped before its pointer type can be
    // named. That type makes createObject produce a filter with the right input and output. A
    // failed assertion leaves only this lambda.
    auto make = [&configuration](auto &holder, const char *name) {
        typename std::remove_reference_t<decltype(holder)>::pointer raw = nullptr;
        configuration.createObject(raw, name);
        holder.reset(raw);
        ASSERT_NE(raw, nullptr) << name;
    };
    make(transition, "transition-filter");
    make(copy, "copy-filter");
    make(successor, "successor-filter");
    make(distance, "distance-filter");
    make(delay, "delay-filter");
    make(canonize, "canonize-filter");
    make(extrapolation, "extrapolation-filter");
    std::unique_ptr<PassedWaitingList> store(CSSPassedWaitingList::newInstance());
    // The end of the chain: nothing after it takes the state, so whatever the store passes on is
    // released here.
    struct Release : pipeline::Sink<Successor> {
        bool tryPut(Successor *item) override {
            item->state->release();
            return true;
        }
    } release;
    store->setSink(&release);
    transition->setSink(copy.get());
    copy->setSink(successor.get());
    successor->setSink(distance.get());
    distance->setSink(delay.get());
    delay->setSink(canonize.get());
    canonize->setSink(extrapolation.get());
    extrapolation->setSink(store.get());

    base::Pointer<CSS> table = new CSS(system, true);
    const int byPriority = 2, zero = 0;
    const std::vector<pipeline::Connectable *> elements{transition.get(),    copy.get(),  successor.get(),
                                                        distance.get(),      delay.get(), canonize.get(),
                                                        extrapolation.get(), store.get()};
    // Every element gets the same four properties, then the store and the distance filter get
    // their own, and only then is anything prepared. The integers are passed by address, so they
    // are named locals and not literals.
    for (pipeline::Connectable *element : elements) {
        element->setProperty(pipeline::key::SYSTEM, system);
        element->setProperty(pipeline::key::SPACEOPT, &zero);
        element->setProperty(pipeline::key::COLOR_STATE_SET, table.get());
        element->setProperty(pipeline::key::STATE_ORDER, &byPriority);
    }
    store->set(pipeline::key::PRIORITYFUNCTION, &distanceOf);
    distance->setProperty(pipeline::key::EXPRESSION, goal.get());
    distance->setProperty(pipeline::key::TARGET_ORDER, nullptr);
    for (pipeline::Connectable *element : elements) {
        element->prepare();
    }
    EXPECT_TRUE(static_cast<DistanceFilter *>(distance.get())->isActive());

    GuidedSearch search;
    // The initial state enters at the delay filter. No edge led to it, and the distance filter
    // refuses a successor without edges, so it has to join the chain behind that filter.
    SymbolicState *initial = system->getInitialState();
    initial->setKeep(1);
    Successor first(initial, emptyEdgeArray);
    delay->tryPut(&first);
    SymbolicStateReference *reference = nullptr;
    EXPECT_EQ(system->getProcesses()[0]->getName(), "P");
    while (!search.reached && store->tryGet(reference)) {
        // The reference is read into a fresh state before it is released, because the keep flag
        // that release() depends on comes from that state. Location and "#dist" are inspected
        // before tryPut hands the state on. The goal state is handed on as well, and the loop ends
        // only afterwards.
        SymbolicState *state = system->allocateState();
        reference->read(state);
        reference->release(state->getKeep() == 0);
        search.reached = state->getLocation(0)->getName() == "goal";
        search.hopeless = search.hopeless || distanceOf(state) == INF;
        transition->tryPut(state);
    }
    for (pipeline::Connectable *element : elements) {
        element->unprepare();
    }
    // The store is emptied while the table and the system its states belong to still exist.
    store->clear();
    return search;
}

// The analysis sees no way to P.goal on these runs: it ignores clocks, knows only the variables an
// update surely writes (not those written in a function, through a reference or at a computed index),
// pairs no multi-way rendezvous, and gives up on a step into a location its process never leaves.
// Each goal is reached all the same, after a state the analysis calls hopeless.
TEST(DistanceFilter, GoalsTheAnalysisMissesAreReachedThroughHopelessStates) {
    // In the first model P's guard needs x >= 10, but Q's invariant holds time at y <= 5. Q must
    // take its loop once at x == 5; y then restarts from 0 and both bounds meet at x == 10, y ==
    // 5. In the array model only the choice i == 1 opens P's guard. The goal always belongs to P,
    // listed first, because searchGuided looks at process 0.
    const struct {
        const char *why;
        const char *model;
    } cases[] = {
        {"a clock bound, waited for through a loop of another process",
         R"(clock x, y;
process P() { state p0, goal; init p0; trans p0 -> goal { guard x >= 10; }; }
process Q() { state q0 { y <= 5 }; init q0; trans q0 -> q0 { guard y == 5; assign y = 0; }; }
system P, Q;)"},
        {"a variable that a function writes through a reference",
         R"(int w;
void set(int &r) { r = 1; }
process P() { state p0, goal; init p0; trans p0 -> goal { guard w == 1; }; }
process Q() { state q0, q1; init q0; trans q0 -> q1 { assign set(w); }; }
system P, Q;)"},
        {"an array element written at an index chosen by a select",
         R"(int a[2];
process P() { state p0, goal; init p0; trans p0 -> goal { guard a[1] == 1; }; }
process Q() { state q0, q1; init q0; trans q0 -> q1 { select i : int[0,1]; assign a[i] = 1; }; }
system P, Q;)"},
        {"a multi-way rendezvous",
         R"(chan c;
process P() { state p0, goal; init p0; trans p0 -> goal { sync c; }; }
process Q() { state q0, q1; init q0; trans q0 -> q1 { sync c; }, q1 -> q0 { }; }
system P, Q;
IO P { c }
IO Q { c })"},
        {"a write that leads its process into a location it never leaves",
         R"(int w;
process P() { state p0, goal; init p0; trans p0 -> goal { guard w == 1; }; }
process Q() { state q0, q1; init q0; trans q0 -> q1 { assign w = 1; }; }
system P, Q;)"},
    };
    // Both flags are needed: reached alone would also hold for a model whose path the analysis
    // understands, and such a case would prove nothing about hopeless successors being kept.
    for (const auto &c : cases) {
        const GuidedSearch search = searchGuided(c.model);
        EXPECT_TRUE(search.hopeless) << c.why;
        EXPECT_TRUE(search.reached) << c.why;
    }
}

TEST(DistanceFilter, AMapFileThatCannotBeWrittenIsNamedOnStandardError) {
    const std::string bad = "/nonexistent-kalmur-dir/distances.dot";
    // The directory does not exist, so the file cannot be opened. The variable is set before
    // prepare(), which is when the filter looks at it.
    ASSERT_EQ(setenv("KALMUR_DIST_MAP", bad.c_str(), 1), 0);
    ::testing::internal::CaptureStderr();
    Guided guided;
    const ::testing::AssertionResult prepared = guided.prepare(SHARED, {"v"});
    // The capture is ended before the first assertion, so standard error is restored even if
    // preparing failed. Exactly one newline means one message and no repeats.
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(guided.filter.isActive()) << "the run goes on";
    EXPECT_NE(errors.find(bad), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;

    // A writable path receives exactly the calculator's map.
    const std::string good = ::testing::TempDir() + "kalmur-distances.dot";
    // Preparing the same filter a second time picks up the new path. The variable is removed
    // straight afterwards so that later tests in this process write no map.
    ASSERT_EQ(setenv("KALMUR_DIST_MAP", good.c_str(), 1), 0);
    guided.filter.prepare();
    unsetenv("KALMUR_DIST_MAP");
    std::ifstream file(good);
    std::stringstream written;
    written << file.rdbuf();
    std::remove(good.c_str());
    std::ostringstream expected;
    // A separate calculator on the same system and formula supplies the expected text, so this
    // check follows changes of the map format without being edited. The file is already deleted by
    // now and does not stay behind if the comparison fails.
    DistanceCalculator calculator(guided.model.system.get());
    calculator.setTarget(guided.formula.get());
    calculator.writeMap(expected);
    EXPECT_EQ(written.str(), expected.str());
}

} // namespace
