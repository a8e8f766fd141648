// The executable system and the channel priorities.
#include "model_fixture.h"

#include "base/exceptions.h"
#include "model/decorators.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace modeltest;

namespace {

// ---------------------------------------------------------------------------------------------------
// Construction, registration and layout

using Systems = ModelTest;

// Builds its own System because the fixture's one already holds t(0) in its variable table at
// index 0. A time clock number of -1 means that there is none, since 0 is a valid clock number.
TEST_F(Systems, FreshSystemIsEmpty) {
    base::Pointer<System> s = new System();
    EXPECT_TRUE(s->getVariables().empty());
    EXPECT_TRUE(s->getProcesses().empty());
    EXPECT_EQ(s->getClockCount(), 0u);
    EXPECT_EQ(s->getTimeClock(), -1);
    EXPECT_EQ(s->getStateWords(), 0u);
    EXPECT_EQ(s->getMetaWords(), 0u);
    EXPECT_EQ(s->getSyncStyle(), 0);
    EXPECT_FALSE(s->getModestUpdates());
    EXPECT_FALSE(s->getHasPriorities());
    EXPECT_FALSE(s->getHasGlobalClocks());
    EXPECT_FALSE(s->getHasStopwatches());
    EXPECT_FALSE(s->getUrgentClockGuards());
    EXPECT_FALSE(s->getBroadcastClockGuards());
    EXPECT_FALSE(s->getStrictInvariants());
    EXPECT_FALSE(s->getStrictControllableLowerBounds());
    EXPECT_FALSE(s->getStoppedClockSeen());
    EXPECT_FALSE(s->getTotalChannelOrder());
    EXPECT_FALSE(s->getFloatClockConstraints());
    EXPECT_FALSE(s->getUsesFloatingPoint());
    EXPECT_FALSE(s->getNonLinear());
    EXPECT_FALSE(s->getClockCopies());
    EXPECT_FALSE(s->getFloatObservation());
    EXPECT_FALSE(s->getChannelPriorities().sized());
    EXPECT_FALSE(s->getBeforeUpdate());
    EXPECT_FALSE(s->getAfterUpdate());
    EXPECT_FALSE(s->getInitialExpression());
    EXPECT_TRUE(s->getProgressMeasures().empty());
    EXPECT_TRUE(s->getGanttCharts().empty());
    EXPECT_EQ(s->getLocations().size(), 0u);
}

TEST_F(Systems, FlagSetters) {
    system->setHasPriorities(true);
    system->setHasGlobalClocks(true);
    // The sync style is the one setting here that is not a flag, so it gets the value 2, which a
    // conversion to bool would turn into 1.
    system->setSyncStyle(2);
    system->setHasStopwatches(true);
    system->setUrgentClockGuards(true);
    system->setBroadcastClockGuards(true);
    system->setStrictInvariants(true);
    system->setStrictControllableLowerBounds(true);
    system->setStoppedClockSeen(true);
    system->setTotalChannelOrder(true);
    system->setFloatClockConstraints(true);
    system->setUsesFloatingPoint(true);
    system->setNonLinear(true);
    system->setClockCopies(true);
    system->setFloatObservation(true);
    system->setModestUpdates(true);
    EXPECT_TRUE(system->getHasPriorities() && system->getHasGlobalClocks() && system->getHasStopwatches() &&
                system->getUrgentClockGuards() && system->getBroadcastClockGuards() &&
                system->getStrictInvariants() && system->getStrictControllableLowerBounds() &&
                system->getStoppedClockSeen() && system->getTotalChannelOrder() &&
                system->getFloatClockConstraints() && system->getUsesFloatingPoint() &&
                system->getNonLinear() && system->getClockCopies() && system->getFloatObservation() &&
                system->getModestUpdates());
    EXPECT_EQ(system->getSyncStyle(), 2);
}

TEST_F(Systems, ProgressMeasuresAndGanttChartsAreKept) {
    // The braces fill the guard first and the measure second, so this entry has no guard. The push
    // goes through the getter, which works only as long as the getter returns a reference to the
    // system's own list rather than a copy.
    system->getProgressMeasures().push_back(System::ProgressMeasure{nullptr, new Constant(1)});
    System::GanttDef gantt;
    gantt.name = "G";
    gantt.index = 3;
    gantt.entries.emplace_back(new Constant(1), new Constant(2));
    system->getGanttCharts().push_back(gantt);
    ASSERT_EQ(system->getGanttCharts().size(), 1u);
    EXPECT_EQ(system->getGanttCharts().front().name, "G");
    EXPECT_EQ(system->getGanttCharts().front().index, 3);
    // Constants ignore the state, which is why a null state is enough to evaluate them here and in
    // other tests.
    EXPECT_EQ(system->getGanttCharts().front().entries.front().second->evaluate(nullptr), 2);
    EXPECT_FALSE(system->getProgressMeasures().front().guard);
}

TEST_F(Systems, RegisterVariableGivesTheTableIndex) {
    Variable *k = system->registerVariable(new ConstantVariable(9));
    // Index 0 belongs to t(0), so the first variable a test registers gets 1. The index is also
    // what getReads reports: a variable reads at least itself, under its table index.
    EXPECT_EQ(k->getIndex(), 1u);
    EXPECT_EQ(system->getVariables()[1].get(), k);
    EXPECT_EQ(k->getReads(), std::set<unsigned>{1u});
}

TEST_F(Systems, TwoStateVariablesAndThirtyThreeBits) {
    system->addStateVariable("u", 0, 1, 0);
    system->addStateVariable("v", 0, 1, 0);
    // The size of 33 is one more than a state word has bits, so the vector must spill into a
    // second word. The single set bit sits in that second word and shows that initial values
    // follow their bit across the boundary.
    std::vector<bool> bits(33, false);
    bits[32] = true;
    std::vector<Variable *> b = system->addStateBitVariables("b", 0, bits);
    ASSERT_EQ(b.size(), 33u);
    // u and v take words 0 and 1, b[0] to b[31] fill word 2, and b[32] opens word 3 alone: four
    // words in all.
    EXPECT_EQ(system->getStateWords(), 4u);
    StateBitVariable *last = dynamic_cast<StateBitVariable *>(system->findVariable("b[32]"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last, b[32]);
    EXPECT_EQ(last->getWordIndex(), 3u);
    // The mask is counted within the word: b[32] is bit 32 - 32 = 0 of its word, hence 1, while
    // b[31] is the top bit of the word before it, hence 0x80000000.
    EXPECT_EQ(last->getMask(), 1u);
    EXPECT_EQ(last->getInitialValue(), 1);
    StateBitVariable *first = static_cast<StateBitVariable *>(b[0]);
    EXPECT_EQ(first->getName(), "b[0]");
    EXPECT_EQ(first->getWordIndex(), 2u);
    EXPECT_EQ(static_cast<StateBitVariable *>(b[31])->getMask(), 0x80000000u);
    EXPECT_EQ(static_cast<StateBitVariable *>(b[31])->getWordIndex(), 2u);
    // The index lists count variables, not words: 2 integers plus 33 bits give 35 entries although
    // the state has only 4 words.
    EXPECT_EQ(system->getStateVariables().size(), 35u);
    EXPECT_EQ(system->getInitialisedVariables().size(), 35u);
    EXPECT_TRUE(system->getMetaVariables().empty());
}

TEST_F(Systems, BitNamesStartAtTheGivenIndex) {
    // The start index shifts only the names. With 33 entries from 5 the last is 5 + 32 = 37, while
    // the storage still begins at bit 0 of a fresh word and needs two words, both in the meta
    // part.
    std::vector<Variable *> b = system->addMetaBitVariables("f", 5, std::vector<bool>(33, false));
    EXPECT_EQ(b.front()->getName(), "f[5]");
    EXPECT_EQ(b.back()->getName(), "f[37]");
    EXPECT_EQ(system->getMetaWords(), 2u);
    EXPECT_EQ(system->getStateWords(), 0u);
    EXPECT_EQ(system->getMetaVariables().size(), 33u);
    // An empty vector must not claim a word, or the state would grow without a variable that uses
    // it.
    EXPECT_TRUE(system->addStateBitVariables("none", 0, {}).empty());
    EXPECT_EQ(system->getStateWords(), 0u);
}

// Registers one variable of each kind so that each list can be checked for what it leaves out. The
// table order is t(0), v, m, x, s, so x has table index 3 but clock number 1; the lists hold table
// indices.
TEST_F(Systems, IndexListsFollowRegistration) {
    Variable *v = system->addStateVariable("v", 0, 3, 1);
    Variable *m = system->addMetaVariable("m", 0, 3, 2);
    Variable *x = system->addClock("x");
    Variable *s = system->addStaticVariable("s", 0, 1);
    EXPECT_EQ(system->getStateVariables(), std::vector<size_t>{v->getIndex()});
    EXPECT_EQ(system->getMetaVariables(), std::vector<size_t>{m->getIndex()});
    EXPECT_EQ(system->getInitialisedVariables(), (std::vector<size_t>{v->getIndex(), m->getIndex()}));
    // The reference clock t(0) counts as a clock and comes first.
    EXPECT_EQ(system->getClocks(), (std::vector<size_t>{0, x->getIndex()}));
    EXPECT_EQ(static_cast<ClockVariable *>(x)->getClockNumber(), 1);
    EXPECT_EQ(system->getStateWords(), 1u);
    EXPECT_EQ(system->getMetaWords(), 1u);
    // clocksOf takes table indices and gives clock numbers: x becomes 1 and t(0) becomes 0. v and
    // s are dropped because they are no clocks, and 999 is ignored because it lies beyond the
    // table.
    EXPECT_EQ(
        system->clocksOf({unsigned(x->getIndex()), unsigned(v->getIndex()), unsigned(s->getIndex()), 0, 999}),
        (std::set<unsigned>{0, 1}));
    EXPECT_EQ(system->declareCost(), 0);
}

TEST_F(Systems, AddProcessRegistersItsIndexAsAConstant) {
    // Both processes are constructed with index 0; addProcess overwrites this with the position in
    // the system, so Q ends up with 1. The variable it returns is a constant with that same
    // number, which lets expressions refer to a process by index.
    base::Pointer<Process> p = new Process(0, "P");
    base::Pointer<Process> q = new Process(0, "Q");
    Variable *first = system->addProcess(p);
    Variable *second = system->addProcess(q);
    EXPECT_EQ(p->getIndex(), 0);
    EXPECT_EQ(q->getIndex(), 1);
    EXPECT_EQ(first->evaluate(nullptr), 0);
    EXPECT_EQ(second->evaluate(nullptr), 1);
    EXPECT_TRUE(second->isConstant());
    EXPECT_EQ(system->findProcess("Q"), q.get());
    EXPECT_EQ(system->findProcess("R"), nullptr);
}

TEST_F(Systems, FindVariableTakesTheFirstMatch) {
    // Names need not be unique in the table. The search runs in registration order, so the state
    // variable hides the later static one of the same name.
    Variable *a = system->addStateVariable("a", 0, 1, 0);
    system->addStaticVariable("a", 0, 1);
    EXPECT_EQ(system->findVariable("a"), a);
    EXPECT_EQ(system->findVariable("t(0)"), system->getVariables()[0].get());
    EXPECT_EQ(system->findVariable("nothing"), nullptr);
}

TEST_F(Systems, EraseVariablesDropsTemporaries) {
    system->addStateVariable("v", 0, 1, 0);
    // The mark is the table size before the temporaries, here 2 for t(0) and v. Erasing cuts the
    // table back to that size, so whatever was registered after the mark goes.
    const size_t mark = system->getVariables().size();
    system->addConstant(1);
    system->addConstant(2);
    system->eraseVariables(mark);
    EXPECT_EQ(system->getVariables().size(), mark);
    system->eraseVariables(mark + 10); // beyond the end: nothing
    EXPECT_EQ(system->getVariables().size(), mark);
    // Cutting back to size 1 would remove v while its word remains in the state layout. The call
    // throws before it changes anything, as the unchanged size afterwards shows.
    EXPECT_THROW(system->eraseVariables(1), Bug); // v is part of the layout
    EXPECT_EQ(system->getVariables().size(), mark);
}

TEST_F(Systems, TimeClockComesAndGoes) {
    clock("x");
    Variable *time = system->addTimeClock();
    // Clock numbers are dense: t(0) is 0, x is 1, so the time clock gets 2. Removing it takes back
    // both the clock number and the table entry.
    EXPECT_EQ(system->getTimeClock(), 2);
    EXPECT_EQ(time->getName(), "#time");
    EXPECT_EQ(system->getClockCount(), 3u);
    const size_t variables = system->getVariables().size();
    system->removeTimeClock();
    EXPECT_EQ(system->getTimeClock(), -1);
    EXPECT_EQ(system->getClockCount(), 2u);
    EXPECT_EQ(system->getVariables().size(), variables - 1);
    // With the time clock at -1 the call has to do nothing; otherwise it would take x, now the
    // last clock, out of the system.
    system->removeTimeClock(); // without a preceding addTimeClock: nothing
    EXPECT_EQ(system->getClockCount(), 2u);
    EXPECT_EQ(system->getVariables().size(), variables - 1);
}

TEST_F(Systems, DistVariableIsAddedOnce) {
    system->addDistVariable();
    // The second call must find the existing variable. A duplicate would add another meta word,
    // which the word count at the end rules out.
    system->addDistVariable();
    MetaVariable *dist = dynamic_cast<MetaVariable *>(system->findVariable("#dist"));
    ASSERT_NE(dist, nullptr);
    // The bounds span the full int32_t range, so no value that fits the word is refused as out of
    // range.
    EXPECT_EQ(dist->getLowerBound(), INT32_MIN);
    EXPECT_EQ(dist->getUpperBound(), INT32_MAX);
    EXPECT_EQ(system->getMetaWords(), 1u);
}

TEST_F(Systems, DepthVariableCountsTransitionsUpToItsBound) {
    addProcess("P", {"a"});
    system->addDepthVariable();
    system->addDepthVariable();
    EXPECT_EQ(system->getMetaWords(), 1u);
    size_t named = 0;
    // Counts the entries by walking the table, because findVariable stops at the first match and
    // would not reveal a duplicate.
    for (const base::Pointer<Variable> &v : system->getVariables()) {
        named += v->getName() == "#depth";
    }
    EXPECT_EQ(named, 1u);
    Variable *depth = system->findVariable("#depth");
    EXPECT_EQ(depth->getLowerBound(), 0);
    EXPECT_EQ(depth->getUpperBound(), INT32_MAX);

    SymbolicState *s = system->getInitialState();
    // The edge array has no edges, so the counter can only come from applyUpdates itself: it adds
    // one per call, not one per edge.
    system->applyUpdates(s, emptyEdgeArray);
    system->applyUpdates(s, emptyEdgeArray);
    EXPECT_EQ(depth->getValue(s), 2); // one increment per transition
    // At the upper bound the counter stays where it is. One more increment would overflow int32_t
    // and leave the variable's range, so a very long run must saturate rather than throw.
    depth->setValue(s, INT32_MAX);
    EXPECT_NO_THROW(system->applyUpdates(s, emptyEdgeArray));
    EXPECT_EQ(depth->getValue(s), INT32_MAX);
    s->release();
}

TEST_F(Systems, UpdatesRunBeforeEdgesAfterInOrder) {
    std::string trace;
    // Makes an update that appends its own text to the shared trace. It returns 0, and the full
    // trace shows that a zero result from one update does not stop those after it.
    auto log = [&trace](const std::string &text) {
        return code([&trace, text](PublicState *) {
            trace += text;
            return 0;
        });
    };
    base::Pointer<Process> p = addProcess("P", {"a"});
    base::Pointer<Process> q = addProcess("Q", {"b"});
    base::Pointer<Edge> e = addEdge(p, 0, 0);
    e->setUpdate(log("P;"), "");
    base::Pointer<Edge> f = addEdge(q, 0, 0);
    f->setUpdate(log("Q;"), "");
    system->addBeforeUpdate(log("b1;"));
    system->addBeforeUpdate(log("b2;"));
    system->addAfterUpdate(log("e1;"));
    system->addAfterUpdate(log("e2;"));
    // Edge arrays end with a null pointer. Q's edge is put first on purpose: the trace then shows
    // that the updates follow the array and not the order of the processes.
    const Edge *edges[] = {f.get(), e.get(), nullptr};
    SymbolicState *s = system->getInitialState();
    system->applyUpdates(s, edges);
    EXPECT_EQ(trace, "b1;b2;Q;P;e1;e2;");
    s->release();
}

TEST_F(Systems, SnapshotUpdatesReadTheValuesFromBefore) {
    // The two edges swap v and w, with v = 1 and w = 2 at the start. One after the other they give
    // v = 2 and then w = 2; on a snapshot they give v = 2 and w = 1, a true swap.
    Variable *v = system->addStateVariable("v", 0, 9, 1);
    Variable *w = system->addStateVariable("w", 0, 9, 2);
    base::Pointer<Process> p = addProcess("P", {"a"});
    base::Pointer<Process> q = addProcess("Q", {"b"});
    base::Pointer<Edge> e = addEdge(p, 0, 0);
    e->setUpdate(copyValue(v, w), "v = w");
    base::Pointer<Edge> f = addEdge(q, 0, 0);
    f->setUpdate(copyValue(w, v), "w = v");
    const Edge *edges[] = {e.get(), f.get(), nullptr};

    SymbolicState *s = system->getInitialState();
    system->applyUpdates(s, edges);
    EXPECT_EQ(v->getValue(s), 2);
    EXPECT_EQ(w->getValue(s), 2); // the second edge saw the first one's write
    s->release();

    // From here on, each edge reads the values from before the transition while its writes go to
    // the new state.
    system->setModestUpdates(true);
    SymbolicState *t = system->getInitialState();
    system->applyUpdates(t, edges);
    EXPECT_EQ(v->getValue(t), 2);
    EXPECT_EQ(w->getValue(t), 1); // both read the values from before the transition
    // The buffer is reused by later transitions.
    system->applyUpdates(t, edges);
    // The second transition swaps back, 2 and 1 to 1 and 2. With a stale snapshot still holding 1
    // and 2, it would have left v at 2 and w at 1.
    EXPECT_EQ(v->getValue(t), 1);
    EXPECT_EQ(w->getValue(t), 2);
    t->release();
}

// The snapshot buffer is sized for the layout in force when it is first used. Here the layout
// grows from 1 to 41 state words between two transitions, so the buffer must be sized again, or
// the copy would run past its end.
TEST_F(Systems, SnapshotBufferFollowsTheLayout) {
    Variable *v = system->addStateVariable("v", 0, 9, 1);
    base::Pointer<Process> p = addProcess("P", {"a"});
    system->setModestUpdates(true);
    SymbolicState *s = system->getInitialState();
    system->applyUpdates(s, emptyEdgeArray); // allocates the buffer with one word
    s->release();
    std::vector<Variable *> more;
    for (int k = 0; k < 40; ++k) {
        more.push_back(system->addStateVariable("w" + std::to_string(k), 0, 100, k));
    }
    base::Pointer<Edge> e = addEdge(p, 0, 0);
    // Reads v from the snapshot and writes the last new variable, so both ends of the enlarged
    // layout are used: 1 + 50 = 51. Its neighbour keeps its initial 38, which shows that the other
    // words come through intact.
    e->setUpdate(
        code([&more, v](PublicState *state) { return more[39]->setValue(state, v->getValue(state) + 50); }),
        "");
    const Edge *edges[] = {e.get(), nullptr};
    SymbolicState *t = system->getInitialState();
    system->applyUpdates(t, edges);
    EXPECT_EQ(more[39]->getValue(t), 51);
    EXPECT_EQ(more[38]->getValue(t), 38);
    t->release();
}

// ---------------------------------------------------------------------------------------------------
// The state pool across layout changes: no state of an old layout is ever handed out again

using Layout = ModelTest;

// Released states go into a pool for reuse, and a pooled state has arrays and a zone of a fixed
// size. Each step below changes one part of the layout and then checks that the pool was emptied
// or that the next state has the new size. The steps build on one another, so their order fixes
// the expected counts.
TEST_F(Layout, NoStateOfAnOldLayoutIsHandedOut) {
    SymbolicState *s = system->allocateState();
    s->release();
    EXPECT_EQ(system->getStatePool().size(), 1u);

    clock("x");
    EXPECT_TRUE(system->getStatePool().empty());
    SymbolicState *t = system->allocateState();
    // The dimension counts the reference clock as well: t(0) and x make 2.
    EXPECT_EQ(t->getZone().getDimension(), 2u);
    t->release();

    // A state in use during the change is not in the pool, so emptying the pool cannot reach it.
    // Its release has to compare the state with the current layout and drop it when they differ.
    SymbolicState *held = system->allocateState();
    system->addStateVariable("v", 0, 1, 0);
    held->release(); // no longer fits: deleted, not pooled
    EXPECT_TRUE(system->getStatePool().empty());
    SymbolicState *u = system->allocateState();
    EXPECT_EQ(u->getIntArray().count, 1u);
    u->release();

    system->addMetaVariable("m", 0, 1, 0);
    EXPECT_TRUE(system->getStatePool().empty());
    SymbolicState *w = system->allocateState();
    EXPECT_EQ(w->getMetaArray().count, 1u);
    w->release();

    system->addStateBitVariables("b", 0, {true});
    SymbolicState *bits = system->allocateState();
    // v has word 0 and the single bit takes a whole new word, which makes 2.
    EXPECT_EQ(bits->getIntArray().count, 2u);
    bits->release();

    addProcess("P", {"a"});
    EXPECT_TRUE(system->getStatePool().empty());
    SymbolicState *withProcess = system->allocateState();
    EXPECT_EQ(withProcess->getProcessCount(), 1u);
    withProcess->release();

    // Adding and removing the time clock both change the dimension, 2 to 3 and back to 2, so the
    // pool must be emptied in both directions.
    system->addTimeClock();
    SymbolicState *timed = system->allocateState();
    EXPECT_EQ(timed->getZone().getDimension(), 3u);
    timed->release();
    system->removeTimeClock();
    EXPECT_TRUE(system->getStatePool().empty());
    SymbolicState *untimed = system->allocateState();
    EXPECT_EQ(untimed->getZone().getDimension(), 2u);
    untimed->release();

    system->addDistVariable();
    system->addDepthVariable();
    SymbolicState *meta = system->allocateState();
    // Three meta words: m, the dist variable and the depth variable.
    EXPECT_EQ(meta->getMetaArray().count, 3u);
    meta->release();
}

TEST_F(Layout, VariablesOutsideTheStateKeepThePool) {
    // Constants and static variables take no word of the state, so the pooled state still fits and
    // may stay.
    system->allocateState()->release();
    system->addConstant(1);
    system->addStaticVariable("s", 0, 1);
    EXPECT_EQ(system->getStatePool().size(), 1u);
}

// ---------------------------------------------------------------------------------------------------
// Initial state and invariants

using Initial = ModelTest;

TEST_F(Initial, LocationsValuesAndZone) {
    ClockVariable *x = clock("x");
    Variable *v = system->addStateVariable("v", 0, 9, 3);
    Variable *m = system->addMetaVariable("m", 0, 9, 2);
    std::vector<Variable *> b = system->addStateBitVariables("b", 0, {true, false});
    base::Pointer<Process> p = addProcess("P", {"a", "b"});
    // The start location is the second one, so a system that simply took location 0 would fail.
    p->setInitial(p->getLocation(1));
    p->getLocation(1)->setInvariant(clockLe(*system, unsigned(x->getClockNumber()), 4), "x <= 4");

    // A pool state with stale contents must come out clean.
    SymbolicState *stale = system->allocateState();
    // Dirties the integer words and widens the zone before the state goes back to the pool.
    // getInitialState may then draw this very state, and has to overwrite both instead of counting
    // on fresh memory.
    std::memset(stale->getIntArray().values, 0x55, stale->getIntArray().count * sizeof(int32_t));
    stale->getZone().setInit();
    stale->release();

    SymbolicState *s = system->getInitialState();
    EXPECT_EQ(s->getLocation(0), p->getLocation(1));
    EXPECT_EQ(v->getValue(s), 3);
    EXPECT_EQ(m->getValue(s), 2);
    EXPECT_EQ(b[0]->getValue(s), 1);
    EXPECT_EQ(b[1]->getValue(s), 0);
    EXPECT_EQ(s->getTraceIndex(), -1);
    // The expected zone is the single point where all clocks are 0. The invariant x <= 4 holds
    // there and cuts nothing off, and no delay has been applied yet, or the zone would reach up to
    // 4.
    dbm::fed_t zero(2);
    zero.setZero();
    EXPECT_EQ(s->getZone().relation(zero), EQUAL);
    s->release();
}

TEST_F(Initial, InitialExpressionRunsAfterTheInitialValues) {
    Variable *v = system->addStateVariable("v", 0, 9, 3);
    addProcess("P", {"a"});
    // The expression overwrites v, whose initial value is 3. Seeing 7 means that it ran second; in
    // the other order the initial value would have replaced it.
    system->setInitialExpression(copyValue(v, system->addConstant(7)));
    SymbolicState *s = system->getInitialState();
    EXPECT_EQ(v->getValue(s), 7);
    s->release();
}

TEST_F(Initial, FailingInvariantReturnsTheStateToThePool) {
    base::Pointer<Process> p = addProcess("P", {"a"});
    base::Pointer<Process> q = addProcess("Q", {"b"});
    q->getLocation(0)->setInvariant(new Constant(0), "false");
    // The state is already allocated when the invariant of Q turns out false. It must be released
    // on the way out, and the pool size of 1 shows that it was.
    EXPECT_THROW(system->getInitialState(), InitialStateUndefinedException);
    EXPECT_EQ(system->getStatePool().size(), 1u);
    // The mask has one entry per process index, and 0 leaves out that process's invariant. Q still
    // gets its location; only the check is skipped, so the call succeeds.
    const char onlyP[] = {1, 0};
    SymbolicState *s = system->getInitialState(onlyP);
    EXPECT_EQ(s->getLocation(1), q->getLocation(0));
    s->release();
}

TEST_F(Initial, EvaluationErrorsPassAndReturnTheState) {
    base::Pointer<Process> p = addProcess("P", {"a"});
    // An error raised inside the invariant is different from a false one: it reaches the caller as
    // its own type, not as InitialStateUndefinedException, and the state still goes back to the
    // pool.
    p->getLocation(0)->setInvariant(code([](PublicState *) -> int32_t {
                                        throw CannotEvaluateExpression("division by zero",
                                                                       base::position_t());
                                    }),
                                    "1/0");
    EXPECT_THROW(system->getInitialState(), CannotEvaluateExpression);
    EXPECT_EQ(system->getStatePool().size(), 1u);
}

TEST_F(Initial, SystemWithoutProcesses) {
    SymbolicState *s = system->getInitialState();
    EXPECT_EQ(s->getProcessCount(), 0u);
    // Recognisable values show that the call leaves the array untouched when there is no process.
    // The caller must therefore go by the false result and not read the bits.
    uint32_t bits[2] = {0xdead, 0xbeef};
    EXPECT_FALSE(system->getStoppedClocks(s, bits));
    EXPECT_EQ(bits[0], 0xdeadu);
    EXPECT_EQ(bits[1], 0xbeefu);
    std::ostringstream os;
    system->printLocations(s, os);
    EXPECT_EQ(os.str(), "( )");
    s->release();
}

TEST_F(Initial, CheckInvariantsRestrictsTheZoneAndHonoursTheMask) {
    ClockVariable *x = clock("x");
    base::Pointer<Process> p = addProcess("P", {"a"});
    base::Pointer<Process> q = addProcess("Q", {"b"});
    p->getLocation(0)->setInvariant(clockLe(*system, unsigned(x->getClockNumber()), 4), "x <= 4");
    q->getLocation(0)->setInvariant(clockGe(*system, unsigned(x->getClockNumber()), 5), "x >= 5");
    // The state is filled by hand because getInitialState would start from the zero point, where x
    // <= 4 cuts nothing off and the restriction could not be seen.
    SymbolicState *s = system->allocateState();
    s->setLocation(0, p->getLocation(0));
    s->setLocation(1, q->getLocation(0));
    s->getZone().setInit();
    const char onlyP[] = {1, 0};
    EXPECT_TRUE(system->checkInvariants(s, onlyP));
    dbm::fed_t expected(2);
    expected.setInit();
    // constrain(i, j, c) bounds the difference of clock i and clock j, and clock 0 is always 0, so
    // this is x - 0 <= 4.
    expected.constrain(1, 0, dbm_LE(4));
    EXPECT_EQ(s->getZone().relation(expected), EQUAL);
    // The second call works on the zone the first one left. Without a mask Q's x >= 5 meets x <=
    // 4, the zone becomes empty and the result is false.
    EXPECT_FALSE(system->checkInvariants(s));
    s->release();
}

// ---------------------------------------------------------------------------------------------------
// Stopped clocks

class StoppedClocks : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        x = clock("x");
        p = addProcess("P", {"l0"});
        q = addProcess("Q", {"l0"});
    }
    // Gives x a rate in the process's only location. Calling it for both P and Q is how the tests
    // make two locations agree or disagree about the same clock.
    void rate(const base::Pointer<Process> &process, double value) {
        process->getLocation(0)->addRate(new Constant(x->getClockNumber()), doubleValue(value), true);
    }
    // Returns the text of the error that getStoppedClocks raises for the initial state, or an
    // empty string if there is none. The exception is caught here so that the state is released in
    // either case.
    std::string message() {
        SymbolicState *s = system->getInitialState();
        uint32_t bits[2];
        std::string text;
        try {
            system->getStoppedClocks(s, bits);
        } catch (const RuntimeException &e) {
            text = e.what();
        }
        s->release();
        return text;
    }

    ClockVariable *x = nullptr;
    base::Pointer<Process> p, q;
};

TEST_F(StoppedClocks, RateZeroStopsTheClock) {
    rate(p, 0.0);
    rate(q, 0.0); // the same rate twice is accepted
    SymbolicState *s = system->getInitialState();
    // The array is two bit sets, one word each at this dimension: first the stopped clocks, then
    // the clocks that have a rate at all. It is filled with ones so that bits left uncleared would
    // show.
    uint32_t bits[2] = {0xffff, 0xffff};
    EXPECT_TRUE(system->getStoppedClocks(s, bits));
    // Bit n stands for clock n; x is clock 1, hence 0b10. P and Q both set the bit, which is no
    // conflict because the rates are equal.
    EXPECT_EQ(bits[0], 0b10u);
    EXPECT_EQ(bits[1], 0b10u);
    s->release();
}

TEST_F(StoppedClocks, RateOneStopsNothing) {
    rate(p, 1.0);
    rate(q, 1.0);
    SymbolicState *s = system->getInitialState();
    uint32_t bits[2] = {0xffff, 0xffff};
    // The result says whether some clock is stopped. A rate of 1 is recorded in the second word,
    // where a later location can conflict with it, but leaves the first word empty.
    EXPECT_FALSE(system->getStoppedClocks(s, bits));
    EXPECT_EQ(bits[0], 0u);
    EXPECT_EQ(bits[1], 0b10u);
    s->release();
}

TEST_F(StoppedClocks, ZeroThenOneConflicts) {
    rate(p, 0.0);
    rate(q, 1.0);
    // Locations are looked at in process order, so P's rate is recorded and Q's is the one that
    // disagrees. The message names the later location and the rate found there, which is why
    // swapping the rates in the next test changes only the final digit.
    EXPECT_EQ(message(), "[Q.l0] Conflicting x'==1");
}

TEST_F(StoppedClocks, OneThenZeroConflicts) {
    rate(p, 1.0);
    rate(q, 0.0);
    EXPECT_EQ(message(), "[Q.l0] Conflicting x'==0");
}

// Fault 2: the rate is printed with %g.
TEST_F(StoppedClocks, OtherRatesAreRefused) {
    rate(p, 0.5);
    // This message also names the clock after the location. The value is refused on its own,
    // without a second location to compare it with.
    EXPECT_EQ(message(), "[P.l0:x] Clock rate(0.5) must be 0 or 1.");
}

TEST_F(StoppedClocks, RateTwoIsRefused) {
    // P has no rate here, so the error must come from Q, the second process. The value prints as
    // 2, without a decimal part.
    rate(q, 2.0);
    EXPECT_EQ(message(), "[Q.l0:x] Clock rate(2) must be 0 or 1.");
}

TEST_F(StoppedClocks, NotANumberIsRefused) {
    rate(p, std::numeric_limits<double>::quiet_NaN());
    // NaN compares unequal to 0 and to 1, so it falls under the refused rates. Only the 19
    // characters before the value are compared, because the printed form of NaN differs between
    // platforms.
    EXPECT_EQ(message().substr(0, 19), "[P.l0:x] Clock rate");
}

// ---------------------------------------------------------------------------------------------------
// Predecessors

class Predecessors : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        x = clock("x");
        y = clock("y");
        p = addProcess("P", {"l0", "l1"});
        edge = addEdge(p, 0, 1);
        // Taken last, when clocks and processes are in place, so that it fits the layout. A test
        // that changes the layout afterwards has to release it and take a new one.
        source = system->getInitialState();
    }
    void TearDown() override {
        // Released before the base class tears down, since releasing a state involves the system
        // it came from.
        source->release();
        ModelTest::TearDown();
    }
    unsigned cx() const { return unsigned(x->getClockNumber()); }
    unsigned cy() const { return unsigned(y->getClockNumber()); }
    // The zone of all clock values from 0 upwards, in dimension 3 for t(0), x and y. Tests cut it
    // down to describe a target zone or the expected predecessor.
    dbm::fed_t all() const {
        dbm::fed_t f(3);
        f.setInit();
        return f;
    }

    ClockVariable *x = nullptr;
    ClockVariable *y = nullptr;
    base::Pointer<Process> p;
    base::Pointer<Edge> edge;
    SymbolicState *source = nullptr;
};

TEST_F(Predecessors, ResetUndoneAndGuardApplied) {
    edge->setGuard(new Constant(1), clockGe(*system, cx(), 2), "x >= 2");
    edge->setUpdate(assign(x, 0), "x := 0");
    const Edge *edges[] = {edge.get(), nullptr};
    dbm::fed_t zone = all();
    // The target has x <= 3, but x is 0 right after the reset, so the bound says nothing about x
    // before the edge. Undoing the reset frees x, and the guard then leaves x >= 2.
    zone.constrain(cx(), 0, dbm_LE(3));
    system->computePredecessor(source, edges, &zone, nullptr);
    dbm::fed_t expected = all();
    // A lower bound is written with the clocks swapped: 0 - x <= -2 is x >= 2.
    expected.constrain(0, cx(), dbm_LE(-2));
    EXPECT_EQ(zone.relation(expected), EQUAL);
}

// Fault 1: the interpreter copies clocks through assignClock, which must be recorded.
TEST_F(Predecessors, ClockCopyIsUndone) {
    edge->setUpdate(copyClock(x, y), "x := y");
    const Edge *edges[] = {edge.get(), nullptr};
    dbm::fed_t zone = all();
    zone.constrain(cx(), 0, dbm_LE(3));
    system->computePredecessor(source, edges, &zone, nullptr);
    dbm::fed_t expected = all();
    // After x := y the target's x is the source's y, so x <= 3 turns into y <= 3 and the old x is
    // free. If the copy were not recorded, the bound would stay on x.
    expected.constrain(cy(), 0, dbm_LE(3));
    EXPECT_EQ(zone.relation(expected), EQUAL);
}

TEST_F(Predecessors, ResetsAreUndoneLastFirst) {
    // x := 5; y := x (copies the new x): into the target y == 5 and x == 5; back over it, nothing is
    // left of the target's y and x but the resets' consistency.
    edge->setUpdate(code([this](PublicState *s) {
                        s->reset(cx(), 5);
                        s->assignClock(cy(), cx());
                        return 1;
                    }),
                    "x := 5, y := x");
    const Edge *edges[] = {edge.get(), nullptr};
    dbm::fed_t zone = all();
    // Undoing y := x first turns y <= 4 into x <= 4, and undoing x := 5 then finds 5 <= 4 and
    // empties the zone. In the opposite order x would be freed before the copy is undone, and x <=
    // 4 would wrongly remain as a result.
    zone.constrain(cy(), 0, dbm_LE(4)); // y <= 4 contradicts y == x == 5
    system->computePredecessor(source, edges, &zone, nullptr);
    EXPECT_TRUE(zone.isEmpty());

    dbm::fed_t reachable = all();
    // With y <= 5 the same steps give x <= 5, which x = 5 satisfies. Both clocks are then free, so
    // the predecessor is the whole space.
    reachable.constrain(cy(), 0, dbm_LE(5));
    system->computePredecessor(source, edges, &reachable, nullptr);
    EXPECT_EQ(reachable.relation(all()), EQUAL);
}

TEST_F(Predecessors, SourceInvariantExtraGuardUpdateInThatOrder) {
    std::string trace;
    // These steps return 1 because most of them are conditions; a 0 would count as false and could
    // end the evaluation before the trace is complete.
    auto log = [&trace](const std::string &text) {
        return code([&trace, text](PublicState *) {
            trace += text;
            return 1;
        });
    };
    p->getLocation(0)->setInvariant(log("invariant;"), "");
    p->getLocation(1)->setInvariant(log("target;"), ""); // not the source: not evaluated
    edge->setGuard(new Constant(1), log("guard;"), "");
    edge->setUpdate(log("update;"), "");
    base::Pointer<Expression> extra = log("extra;");
    const Edge *edges[] = {edge.get(), nullptr};
    dbm::fed_t zone = all();
    // The invariant, extra condition and guard restrict the source and are evaluated before the
    // update changes any value. The clock resets are undone later, from what the update recorded.
    system->computePredecessor(source, edges, &zone, extra.get());
    EXPECT_EQ(trace, "invariant;extra;guard;update;");
}

TEST_F(Predecessors, ExtraAndInvariantRestrictTheSource) {
    p->getLocation(0)->setInvariant(clockLe(*system, cx(), 10), "x <= 10");
    // The bound on y can come only from the extra condition and the bound on x only from the
    // invariant, so the expected zone shows that both were applied.
    base::Pointer<Expression> extra = clockLe(*system, cy(), 1);
    const Edge *edges[] = {edge.get(), nullptr};
    dbm::fed_t zone = all();
    system->computePredecessor(source, edges, &zone, extra.get());
    dbm::fed_t expected = all();
    expected.constrain(cx(), 0, dbm_LE(10));
    expected.constrain(cy(), 0, dbm_LE(1));
    EXPECT_EQ(zone.relation(expected), EQUAL);
    // The source state itself is left alone.
    dbm::fed_t zero(3);
    zero.setZero();
    EXPECT_EQ(source->getZone().relation(zero), EQUAL);
}

TEST_F(Predecessors, MaskAndGroupChooseTheInvariants) {
    base::Pointer<Process> q = addProcess("Q", {"m"});
    // Adding Q changes the number of processes, so the old source no longer fits the layout and
    // must be replaced before it is used.
    source->release();
    source = system->getInitialState();
    p->getLocation(0)->setInvariant(clockLe(*system, cx(), 10), "x <= 10");
    q->getLocation(0)->setInvariant(clockLe(*system, cy(), 20), "y <= 20");
    const Edge *edges[] = {edge.get(), nullptr};

    const char onlyQ[] = {0, 1};
    dbm::fed_t zone = all();
    // The mask leaves out P's invariant although P is the process that moves, and keeps Q's
    // although Q takes no part. Only y <= 20 is left.
    system->computePredecessor(source, edges, &zone, nullptr, -1, onlyQ);
    dbm::fed_t expected = all();
    expected.constrain(cy(), 0, dbm_LE(20));
    EXPECT_EQ(zone.relation(expected), EQUAL);

    // No process is in group 0 (every group is -1): no invariant applies.
    dbm::fed_t free = all();
    system->computePredecessor(source, edges, &free, nullptr, 0);
    EXPECT_EQ(free.relation(all()), EQUAL);
}

TEST_F(Predecessors, IntegerUpdatesStayPrivate) {
    // Fault 7: the value copies are on the heap beyond the stack buffer; the source keeps its values.
    std::vector<Variable *> words;
    for (int k = 0; k < 300; ++k) {
        // v299 starts with 299 % 50 = 49, the value that the guard and the final check look for.
        words.push_back(system->addStateVariable("v" + std::to_string(k), 0, 100, k % 50));
    }
    for (int k = 0; k < 300; ++k) {
        system->addMetaVariable("m" + std::to_string(k), 0, 100, 1);
    }
    source->release();
    source = system->getInitialState();
    int32_t seen = -1;
    // Writes and reads back through the state it is given: 77 must be visible inside the update,
    // while the source still shows 49 afterwards.
    edge->setUpdate(code([&words, &seen](PublicState *s) {
                        words[299]->setValue(s, 77);
                        seen = words[299]->getValue(s);
                        return 1;
                    }),
                    "v299 = 77");
    // The guard tests a value on the recorder.
    edge->setGuard(new Constant(1),
                   code([&words](PublicState *s) { return words[299]->getValue(s) == 49 ? 1 : 0; }),
                   "v299 == 49");
    const Edge *edges[] = {edge.get(), nullptr};
    dbm::fed_t zone = all();
    system->computePredecessor(source, edges, &zone, nullptr);
    EXPECT_EQ(seen, 77);
    EXPECT_EQ(words[299]->getValue(source), 49);
}

TEST_F(Predecessors, EvaluationErrorsPass) {
    edge->setUpdate(code([](PublicState *) -> int32_t {
                        throw CannotEvaluateExpression("out of range", base::position_t());
                    }),
                    "a[9] = 1");
    const Edge *edges[] = {edge.get(), nullptr};
    dbm::fed_t zone = all();
    // The error passes through computePredecessor unchanged, so a caller can tell it from an empty
    // zone, which is a normal result.
    EXPECT_THROW(system->computePredecessor(source, edges, &zone, nullptr), CannotEvaluateExpression);
}

// ---------------------------------------------------------------------------------------------------
// Printing and counters

class Printing : public ModelTest {
protected:
    // Builds a system with one variable of each printed kind and two processes. The expected
    // strings below depend on this order of registration, which fixes the table indices and the
    // word numbers.
    void SetUp() override {
        ModelTest::SetUp();
        v = system->addStateVariable("v", 0, 9, 3);
        m = system->addMetaVariable("m", 0, 9, 2);
        system->addStateBitVariables("b", 0, {true});
        p = addProcess("P", {"a", "b"});
        q = addProcess("Q", {"c"});
        e = addEdge(p, 0, 1);
        e->setGuard(new Constant(1), nullptr, "g");
        system->analyseProcesses();
        s = system->getInitialState();
    }
    void TearDown() override {
        s->release();
        ModelTest::TearDown();
    }

    Variable *v = nullptr;
    Variable *m = nullptr;
    base::Pointer<Process> p, q;
    base::Pointer<Edge> e;
    SymbolicState *s = nullptr;
};

TEST_F(Printing, LocationsValuesAndState) {
    std::ostringstream locations;
    system->printLocations(s, locations);
    EXPECT_EQ(locations.str(), "( P.a Q.c )");
    std::ostringstream masked;
    const char onlyQ[] = {0, 1};
    system->printLocations(s, masked, onlyQ);
    EXPECT_EQ(masked.str(), "( Q.c )");
    std::ostringstream values;
    system->printValues(s, values);
    // Values come in table order, each followed by a space, and state and meta variables are
    // mixed. t(0) and the two process constants do not appear. printState joins the locations and
    // these values and ends the line.
    EXPECT_EQ(values.str(), "v=3 m=2 b[0]=1 ");
    std::ostringstream state;
    system->printState(s, state);
    EXPECT_EQ(state.str(), "( P.a Q.c ) v=3 m=2 b[0]=1 \n");
}

TEST_F(Printing, Variables) {
    std::ostringstream os;
    system->printVariables(os);
    // Each line starts with the table index and the kind. For variables the bounds, the initial
    // value, the word and the name follow: v has 0 to 9, initial 3, word 0. m has word 0 as well
    // because meta words are counted separately, and b[0] takes state word 1. The last two lines
    // are the process indices of P and Q.
    EXPECT_EQ(os.str(), "0:clock:0:t(0)\n1:var:0:9:3:0:v\n2:meta:0:9:2:0:m\n3:var:0:1:1:1:b[0]\n4:const:0\n"
                        "5:const:1\n");
}

TEST_F(Printing, StatisticsAndCounters) {
    // P's second location gets no counter, to show that locations with zero are listed too.
    p->getLocation(0)->setEntries(3);
    p->getLocation(0)->setTimeSpent(1.5);
    q->getLocation(0)->setEntries(1);
    e->setVisits(2);
    std::ostringstream os;
    system->printStatistics(os);
    // The edge text has the guard, the synchronisation and the update in that order; an edge
    // without a channel prints tau, and the missing update leaves an empty place after the last
    // comma.
    EXPECT_EQ(os.str(), "\nEntered locations:\nP.a => 3\nP.b => 0\nQ.c => 1\n"
                        "\nTime spent in locations:\nP.a => 1.5\nP.b => 0\nQ.c => 0\n"
                        "\nVisited edges: \nP.a->P.b { g, tau,  } => 2\n");
    system->resetCounters();
    // One reset covers all three counters: entries and time of the locations and visits of the
    // edges.
    EXPECT_EQ(p->getLocation(0)->getEntries(), 0);
    EXPECT_EQ(p->getLocation(0)->getTimeSpent(), 0.0);
    EXPECT_EQ(e->getVisits(), 0);
}

TEST_F(Printing, AcceptVisitsProcessesThenTheSystem) {
    // Records the calls in order. The visitor methods not overridden here keep the behaviour of
    // ModelVisitor.
    struct Order : ModelVisitor {
        std::string trace;
        void visitSystem(System &) override { trace += "S"; }
        void visitProcess(Process &process) override { trace += process.getName(); }
    };
    Order order;
    system->accept(order);
    // The system comes last, so a visitor can rely on having seen the processes when visitSystem
    // is called.
    EXPECT_EQ(order.trace, "PQS");
}

// ---------------------------------------------------------------------------------------------------
// Channel priorities

class Priorities : public ModelTest {
protected:
    // Registers channels and sizes the matrix as the compiler does.
    void channels(int count) {
        // Names the channels a, b, c and so on. In the matrix they have the indices 1 to count,
        // because index 0 stands for the default level; that is why later loops run to count
        // inclusive.
        for (int k = 0; k < count; ++k) {
            system->getChannelTable().add(false, false, std::string(1, char('a' + k)));
        }
        system->setHasPriorities(true);
        system->getChannelPriorities().reset(size_t(count));
    }
    bool at(size_t a, size_t b) const { return system->getChannelPriorities().above(a, b); }
    // lower < higher
    void less(int32_t lower, int32_t higher) { system->addChannelPriorities({higher}, {lower}); }
};

TEST_F(Priorities, InconsistentPairIsReported) {
    channels(2);
    less(1, 2); // a < b
    less(2, 1); // b < a
    std::string message;
    EXPECT_FALSE(system->checkChannelPriorities(message));
    EXPECT_EQ(message, "$Inconsistent_priorities_for_channels 1 $and 1");
    // The check completes the relation by transitivity: 1 above 2 and 2 above 1 give 1 above 1. An
    // entry on the diagonal is how a cycle shows, and the message names that pair.
    EXPECT_TRUE(at(1, 1)); // the completed matrix is kept
    EXPECT_FALSE(system->getTotalChannelOrder());
}

TEST_F(Priorities, SingleGroupIsTotal) {
    channels(3);
    // An empty lower group adds no pair, so the default and the three channels all share one
    // level. An order with a single level counts as total.
    system->addChannelPriorities({1, 2, 3}, {});
    std::string message;
    EXPECT_TRUE(system->checkChannelPriorities(message));
    EXPECT_TRUE(message.empty());
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            EXPECT_FALSE(at(i, j));
        }
    }
    EXPECT_TRUE(system->getTotalChannelOrder());
}

TEST_F(Priorities, ChainWithoutTheDefaultIsNotTotal) {
    channels(3);
    less(1, 2);
    less(2, 3);
    std::string message;
    EXPECT_TRUE(system->checkChannelPriorities(message));
    EXPECT_TRUE(at(3, 1)); // closure: c above a
    EXPECT_FALSE(at(0, 2));
    EXPECT_FALSE(at(2, 0));
    // The default is unrelated to both a and c although c is above a, so it cannot be given one
    // level among them and the order is not total.
    EXPECT_FALSE(system->getTotalChannelOrder());
}

TEST_F(Priorities, ChainFromTheDefaultIsTotal) {
    channels(3);
    less(0, 1);
    // Each channel is one step above the one before, starting from the default, so the levels are
    // 0, 1, 2, 3 and the closure relates the ends of the chain.
    less(1, 2);
    less(2, 3);
    std::string message;
    EXPECT_TRUE(system->checkChannelPriorities(message));
    EXPECT_TRUE(at(3, 0));
    EXPECT_TRUE(system->getTotalChannelOrder());
}

TEST_F(Priorities, IndependentChainsAreNotTotal) {
    channels(4);
    less(1, 2);
    less(3, 4);
    std::string message;
    EXPECT_TRUE(system->checkChannelPriorities(message));
    // a and c are unrelated, and so are b and c, yet b is above a. No numbering by levels can
    // express this, so the order is consistent but not total.
    EXPECT_FALSE(system->getTotalChannelOrder());
}

TEST_F(Priorities, GroupsRelateEveryMemberPair) {
    channels(4);
    system->addChannelPriorities({3, 4}, {1, 2}); // a, b < c, d
    std::string message;
    EXPECT_TRUE(system->checkChannelPriorities(message));
    // Two higher and two lower members give 2 * 2 = 4 pairs. Members of the same group stay
    // unrelated to one another.
    EXPECT_TRUE(at(3, 1) && at(3, 2) && at(4, 1) && at(4, 2));
    EXPECT_FALSE(at(1, 3) || at(3, 4) || at(1, 2));
}

TEST_F(Priorities, UnnamedChannelsTakeTheDefaultLevel) {
    channels(3);
    less(0, 1); // default < a
    // Indexed like the matrix: the default and a are mentioned, b and c are not. Only the
    // unmentioned ones take over the relations of the default.
    std::vector<bool> mentioned = {true, true, false, false};
    system->setDefaultChannelPriority(mentioned);
    std::string message;
    EXPECT_TRUE(system->checkChannelPriorities(message));
    EXPECT_TRUE(at(1, 2)); // b and c lie below a, like the default
    EXPECT_TRUE(at(1, 3));
    EXPECT_FALSE(at(2, 1));
    EXPECT_FALSE(at(3, 1));
    EXPECT_FALSE(at(2, 3));
    EXPECT_TRUE(system->getTotalChannelOrder()); // levels: default, b, c at 0; a at 1
}

TEST_F(Priorities, OutOfRangeIndexIsABug) {
    channels(1);
    // With one channel the valid indices are 0 and 1, so 2 is the first one outside the matrix.
    EXPECT_THROW(system->addChannelPriorities({2}, {0}), Bug);
}

} // namespace
