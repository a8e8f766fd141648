// Symbolic states: the pool, zone sharing between copies, the state relation, urgency queries, delay
// with stopped clocks, and the zone and trace-file texts.
#include "base/exceptions.h"
#include "dbm/fed.h"
#include "model/channel.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/ownedstate.h"
#include "model/process.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "model/variable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Stands in for compiled byte code.
class Fn : public TrivialExpression {
public:
    // The function gets the state being evaluated, so it can also write to it, as the rate
    // expressions further down do with setDoubleResult.
    explicit Fn(std::function<int32_t(PublicState *)> f) : f(std::move(f)) {}
    void accept(ExpressionVisitor &) override {}
    int32_t evaluate(PublicState *state) override { return f(state); }

private:
    std::function<int32_t(PublicState *)> f;
};

// A constant: the state is ignored. The raw pointer becomes a counted one on return.
base::Pointer<Expression> value(int32_t v) {
    return new Fn([v](PublicState *) { return v; });
}

// The "i j v" lines of a trace record.
std::vector<std::string> constraintLines(const std::string &record) {
    std::vector<std::string> lines;
    std::istringstream in(record);
    // A constraint line has exactly two spaces and does not end in one. "0 1 -2" passes; the
    // location line "0 2 " also has two spaces but ends in one, and "." and "7 " have too few.
    for (std::string line; std::getline(in, line);)
        if (std::count(line.begin(), line.end(), ' ') == 2 && line.back() != ' ')
            lines.push_back(line);
    return lines;
}

// Starts with all clocks free to take any value from 0 up and cuts that down by each constraint. A
// constraint (i, j, bound) limits clock i minus clock j, and clock 0 is always 0: (0, 1, <= -3)
// says 0 - x <= -3, that is x >= 3.
dbm::fed_t zone(uint32_t dim, std::initializer_list<constraint_t> constraints) {
    dbm::dbm_t z(dim);
    z.setInit();
    for (const constraint_t &c : constraints)
        z.constrain(c.i, c.j, c.value);
    return dbm::fed_t(z);
}

// Two processes P (locations p0, p1) and Q (q0, q1, q2); clocks t(0), x, y; integer v = 7 and meta m.
class SymbolicStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order fixes the numbers the tests use: clock 0 is the reference, x is 1 and y is 2.
        // The first state variable is integer word 0 and the first meta variable is meta word 0.
        system->addClock("t(0)");
        system->addClock("x");
        system->addClock("y");
        v = system->addStateVariable("v", -100, 100, 7);
        m = system->addMetaVariable("m", -100, 100, 0);
        // Two locations for P and three for Q.
        system->reserveLocations(5);
        P = addProcess("P", 2);
        Q = addProcess("Q", 3);
    }

    Process *addProcess(const std::string &name, size_t count) {
        base::Pointer<Process> process(new Process(count, name));
        // The size before addProcess is the index this process is about to get.
        const int32_t index = static_cast<int32_t>(system->getProcesses().size());
        for (size_t l = 0; l < count; ++l) {
            Location *location = system->getLocations().add(
                index, static_cast<int32_t>(l), name.substr(0, 1) + std::to_string(l), false, false);
            process->setLocation(l, location);
        }
        process->setInitial(process->getLocation(0));
        system->addProcess(process);
        // The raw pointer outlives the local counted one because the system holds the process from
        // addProcess on.
        return process.get();
    }

    // A state in use with P and Q in the given locations, v = 7 and zone x = y = 0.
    SymbolicState *make(size_t p = 0, size_t q = 0) {
        // The state may come from the pool with old contents, so locations, variables and zone are
        // all written here. The keep value and the trace index are not: a test that depends on
        // them must set them itself.
        SymbolicState *s = system->allocateState();
        s->setLocation(0, P->getLocation(p));
        s->setLocation(1, Q->getLocation(q));
        s->getVariables()[0] = 7;
        s->getMetaVariables()[0] = 0;
        s->getZone().setZero();
        return s;
    }

    base::Pointer<System> system{new System()};
    Variable *v = nullptr;
    Variable *m = nullptr;
    // Borrowed from the system, which keeps the processes alive as long as the fixture.
    Process *P = nullptr;
    Process *Q = nullptr;
};

TEST_F(SymbolicStateTest, PoolHandsBackTheLastReleasedStateUnchanged) {
    // The pool is still empty, so this state is new: it has an empty zone, keep 0 and trace index
    // -1. A caller must give it a zone before using it.
    SymbolicState *fresh = system->allocateState();
    EXPECT_TRUE(fresh->getZone().isEmpty());
    EXPECT_EQ(fresh->getZone().getDimension(), 3u);
    EXPECT_EQ(fresh->getKeep(), 0);
    EXPECT_EQ(fresh->getTraceIndex(), -1);
    EXPECT_EQ(fresh->getProcessCount(), 2u);
    fresh->release();

    SymbolicState *a = make(1, 2), *b = make();
    a->setKeep(4);
    a->setTraceIndex(11);
    a->getVariables()[0] = 42;
    // The pool works as a stack. With b released first and a second, the next allocation gives a
    // and the one after it gives b.
    b->release();
    a->release();
    EXPECT_EQ(system->allocateState(), a);
    // Nothing is cleared on release or on allocation, so whoever takes a state from the pool must
    // overwrite what it relies on.
    EXPECT_EQ(a->getLocation(0), P->getLocation(1));
    EXPECT_EQ(a->getVariables()[0], 42);
    EXPECT_EQ(a->getKeep(), 4);
    EXPECT_EQ(a->getTraceIndex(), 11);
    EXPECT_FALSE(a->getZone().isEmpty());
    EXPECT_EQ(system->allocateState(), b);
    a->release();
    b->release();
}

TEST_F(SymbolicStateTest, ReleasingAPooledStateAgainIsABug) {
    SymbolicState *s = make();
    s->release();
    // Caught by hand, not with EXPECT_THROW, so that the message can be compared too.
    try {
        s->release();
        FAIL() << "no Bug";
    } catch (const Bug &bug) {
        EXPECT_STREQ(bug.what(), "State released twice");
    }
    // The refused release must not add a second entry, or two later allocations would get the same
    // state.
    EXPECT_EQ(system->getStatePool().size(), 1u);
    EXPECT_EQ(system->allocateState(), s);
    s->release(); // allowed again once handed out
}

// The guard returns its state to the pool on a return and on an exception, and never after handOn.
TEST_F(SymbolicStateTest, OwnedStateReleasesUnlessHandedOn) {
    SymbolicState *kept = nullptr;
    {
        OwnedState owned(make());
        // handOn gives the state to the caller and leaves the guard with null, so the end of the
        // block releases nothing and the pool stays empty.
        kept = owned.handOn();
        EXPECT_EQ(owned.get(), nullptr);
    }
    EXPECT_TRUE(system->getStatePool().empty());
    { const OwnedState owned(kept); }
    // The second guard took over the state that was handed on and released it at the end of its
    // block.
    EXPECT_EQ(system->getStatePool().size(), 1u);
    try {
        // make takes the one pooled state, so the pool is empty until the throw. Unwinding
        // destroys the guard before the handler runs, which brings the size back to 1.
        const OwnedState owned(make());
        EXPECT_TRUE(system->getStatePool().empty());
        throw std::runtime_error("model error");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(system->getStatePool().size(), 1u);
    { const OwnedState nothing(nullptr); }
}

// After any layout change the pool never hands out a state of the old size: pooled states go, and a
// state released after the change is deleted instead of pooled (the sanitiser sees any leak).
TEST_F(SymbolicStateTest, LayoutChangesNeverHandOutStatesOfTheOldSize) {
    // The changes add up on one system, so each round starts from the layout the previous one
    // left. The time clock has to be added before the entry that removes it.
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"clock", [&] { system->addClock("z"); }},
        {"state word", [&] { system->addStateVariable("w", 0, 1, 0); }},
        {"meta word", [&] { system->addMetaVariable("#dist", 0, 1, 0); }},
        {"process", [&] { system->addProcess(new Process(0, "R")); }},
        {"time clock", [&] { system->addTimeClock(); }},
        {"time clock removed", [&] { system->removeTimeClock(); }},
    };
    for (const auto &[what, change] : changes) {
        SCOPED_TRACE(what);
        // Two ways for an old state to survive a change: one waits in the pool while the layout
        // changes, the other is in use and released afterwards.
        SymbolicState *pooled = make(), *held = make();
        pooled->release();
        change();
        held->release();
        SymbolicState *s = system->allocateState();
        // All four sizes are compared in every round, whichever one changed, since a state must
        // match the whole layout.
        EXPECT_EQ(s->getZone().getDimension(), system->getClockCount());
        EXPECT_EQ(s->getIntArray().count, system->getStateWords());
        EXPECT_EQ(s->getMetaArray().count, system->getMetaWords());
        EXPECT_EQ(s->getProcessCount(), system->getProcesses().size());
        // Process R has no locations, so null is the only value its slot can take. Writing every
        // slot also touches the full length of the location array.
        for (size_t p = 0; p < s->getProcessCount(); ++p)
            s->setLocation(static_cast<unsigned>(p), nullptr);
        s->getZone().setZero();
        s->release();
    }
}

// The pool itself refuses a stale state, whoever put it there.
TEST_F(SymbolicStateTest, AllocateDeletesAStaleStateFoundInThePool) {
    // Built directly and pushed into the pool by hand, so release never sees it and only
    // allocateState can notice the old size.
    SymbolicState *stale = new SymbolicState(system.get());
    system->addClock("z");
    system->getStatePool().push_back(stale);
    // The allocator may hand the stale state's memory back, so the new state is told apart by its layout.
    SymbolicState *s = system->allocateState();
    EXPECT_EQ(s->getZone().getDimension(), 4u);
    // The stale state was taken out and not put back, and the new one is in use.
    EXPECT_TRUE(system->getStatePool().empty());
    s->release();
}

TEST_F(SymbolicStateTest, CopiesShareTheZoneUntilOneOfThemChangesIt) {
    SymbolicState *source = make(1, 2);
    source->setKeep(3);
    source->setTraceIndex(9);
    // equalDiscrete skips meta variables, so the 5 is checked separately in each copy.
    source->getMetaVariables()[0] = 5;
    using Copy = std::function<SymbolicState *(SymbolicState *)>;
    const std::vector<std::pair<const char *, Copy>> copies = {
        {"clone", [](SymbolicState *s) { return s->clone(); }},
        {"lazyClone", [](SymbolicState *s) { return s->lazyClone(); }},
    };
    for (const auto &[what, copy] : copies) {
        SCOPED_TRACE(what);
        SymbolicState *c = copy(source);
        // The same inner pointer means the zone was shared and not duplicated.
        EXPECT_EQ(c->getZone().ifed(), source->getZone().ifed());
        EXPECT_TRUE(c->equalDiscrete(*source));
        EXPECT_EQ(c->getMetaVariables()[0], 5);
        EXPECT_EQ(c->getKeep(), 3);
        EXPECT_EQ(c->getTraceIndex(), 9);
        EXPECT_EQ(c->relation(*source), EQUAL);

        // The first change to a shared zone must split it. The copy now has x = y >= 0 while the
        // source stays at x = y = 0.
        c->delay();
        // satisfies tells whether some point of the zone meets the constraint. Here 0 - x < 0,
        // that is x > 0, must be impossible.
        EXPECT_FALSE(source->satisfies(0, 1, dbm_LT(0))); // the source still has x = 0
        source->getZone().up();
        // Now the source changes: x - 0 <= 2 caps it at 2, and the copy must still reach beyond 5.
        constraint_t xAtMost2(1, 0, dbm_LE(2));
        source->tighten(&xAtMost2, 1);
        EXPECT_TRUE(c->satisfies(0, 1, dbm_LT(-5))); // x > 5 still possible in the copy
        // Puts the zone back to x = y = 0, as the next kind of copy expects to start from it.
        source->getZone().setZero();
        c->release();
    }
    source->release();
}

TEST_F(SymbolicStateTest, CloneDiscreteAndCopyDiscreteToLeaveTheTargetZone) {
    SymbolicState *source = make(1, 2);
    source->setKeep(1);
    source->setTraceIndex(5);
    source->getVariables()[0] = -3;

    SymbolicState *target = make();
    // Makes the target's zone differ from the source's x = y = 0, so a zone copied by mistake
    // would show in the pointer check.
    target->getZone().up();
    const dbm::ifed_t *before = target->getZone().ifed();
    source->copyDiscreteTo(*target);
    EXPECT_TRUE(target->equalDiscrete(*source));
    EXPECT_EQ(target->getKeep(), 1);
    EXPECT_EQ(target->getTraceIndex(), 5);
    EXPECT_EQ(target->getZone().ifed(), before);
    target->release();

    SymbolicState *c = source->cloneDiscrete(); // the pooled target: its zone stays
    // target was released last, so the pool returns it. The caller of cloneDiscrete gets whatever
    // zone the pooled state had and must set its own.
    EXPECT_EQ(c, target);
    EXPECT_TRUE(c->equalDiscrete(*source));
    EXPECT_EQ(c->getZone().ifed(), before);
    c->release();
    source->release();
}

TEST_F(SymbolicStateTest, SelfAssignmentKeepsTheZone) {
    SymbolicState *s = make(1, 1);
    s->getZone().up();
    const dbm::fed_t copy = s->getZone();
    // An assignment that cleared its target before reading the source would lose the zone, the
    // locations and the integers here.
    SymbolicState &alias = *s;
    *s = alias;
    EXPECT_EQ(s->getZone().relation(copy), EQUAL);
    EXPECT_EQ(s->getLocation(0), P->getLocation(1));
    EXPECT_EQ(s->getVariables()[0], 7);
    s->release();
}

TEST_F(SymbolicStateTest, RelationComparesIntegersAndLocationsButNotMetaVariables) {
    SymbolicState *a = make(), *b = make();
    b->getMetaVariables()[0] = 99;
    // b now has x = y >= 0, which contains the single point x = y = 0 of a. The different meta
    // variable does not matter.
    b->getZone().up();
    EXPECT_EQ(a->relation(*b), SUBSET);
    EXPECT_EQ(b->relation(*a), SUPERSET);
    // The zones are still nested, but with 8 against 7 the states cannot be compared: the discrete
    // part has to match before the zones count.
    b->getVariables()[0] = 8;
    EXPECT_EQ(a->relation(*b), DIFFERENT);
    b->getVariables()[0] = 7;
    b->setLocation(1, Q->getLocation(1));
    EXPECT_EQ(a->relation(*b), DIFFERENT);
    a->release();
    b->release();
}

TEST_F(SymbolicStateTest, MeasureDecidesBetweenRelatedStates) {
    // The trace index stands in for the measure.
    system->setMeasure([](SymbolicState *s) { return s->getTraceIndex(); });
    // A smaller measure counts as the larger state. With equal zones, 3 against 5 gives SUPERSET.
    // A bigger zone with the larger measure, 5 against 3, wins on one side and loses on the other,
    // so the result is DIFFERENT.
    struct Case {
        bool bigger; // first zone delayed (a superset of the second)
        int32_t m1, m2;
        relation_t expected;
    };
    const Case cases[] = {
        {false, 3, 5, SUPERSET}, {false, 5, 3, SUBSET},   {false, 4, 4, EQUAL},
        {true, 3, 5, SUPERSET},  {true, 5, 3, DIFFERENT}, {true, 4, 4, SUPERSET},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bigger << ' ' << c.m1 << ' ' << c.m2);
        SymbolicState *a = make(), *b = make();
        if (c.bigger)
            a->getZone().up();
        a->setTraceIndex(c.m1);
        b->setTraceIndex(c.m2);
        EXPECT_EQ(a->relation(*b), c.expected);
        EXPECT_EQ(a->getMeasure(), c.m1);
        a->release();
        b->release();
    }
    // Another model's states know nothing of this measure.
    base::Pointer<System> other(new System());
    // The measure belongs to one system. A state of another system reports 0 even though its trace
    // index is 12.
    other->addClock("t(0)");
    SymbolicState *foreign = other->allocateState();
    foreign->setTraceIndex(12);
    EXPECT_EQ(foreign->getMeasure(), 0);
    foreign->release();
    // A null function switches the measure off, and getMeasure falls back to 0.
    system->setMeasure(nullptr);
    SymbolicState *a = make();
    a->setTraceIndex(12);
    EXPECT_EQ(a->getMeasure(), 0);
    a->release();
}

TEST_F(SymbolicStateTest, ClockOperationsActOnTheZone) {
    SymbolicState *s = make();
    // From x = y = 0 both clocks grow together without bound, so x <= 10 is one of many
    // possibilities.
    s->delay();
    EXPECT_TRUE(s->satisfies(1, 0, dbm_LE(10)));
    s->reset(1, 0);
    EXPECT_FALSE(s->satisfies(0, 1, dbm_LT(0))); // x > 0 impossible after x := 0
    // 0 - y < -3 means y > 3. Only x was reset, so y can still be that large and the zone stays
    // non-empty.
    constraint_t yAbove3(0, 2, dbm_LT(-3));
    EXPECT_TRUE(s->tighten(&yAbove3, 1));
    // x := y carries the bound over: x > 3 now, so x <= 3 has no solution.
    s->assignClock(1, 2);
    EXPECT_FALSE(s->satisfies(1, 0, dbm_LE(3)));
    constraint_t xBelow2(1, 0, dbm_LT(2));
    // x < 2 contradicts x > 3. tighten then returns false and leaves the zone empty.
    EXPECT_FALSE(s->tighten(&xBelow2, 1));
    EXPECT_TRUE(s->getZone().isEmpty());
    EXPECT_EQ(s->getSymbolicState(), s);
    EXPECT_EQ(s->getConcreteState(), nullptr);

    double d = 0;
    // The inner handler checks the message and throws again, so EXPECT_THROW still sees the type.
    // A symbolic state holds a set of clock values, so there is no single double to write or read.
    EXPECT_THROW(
        try { s->setClock(1, 1.0); } catch (const Bug &bug) {
            EXPECT_STREQ(bug.what(), "SymbolicState: clock <- double");
            throw;
        },
        Bug);
    EXPECT_THROW(
        try { s->getClock(1, d); } catch (const Bug &bug) {
            EXPECT_STREQ(bug.what(), "SymbolicState: clock -> double");
            throw;
        },
        Bug);
    s->release();
}

// A location rate y' == 0 keeps y while x grows; the system notes that a clock was stopped.
TEST_F(SymbolicStateTest, DelayKeepsStoppedClocks) {
    system->setHasStopwatches(true);
    // The rate 0.0 is stored in the state as a double result, besides the returned integer 0.
    base::Pointer<Expression> stopped = new Fn([](PublicState *s) {
        s->setDoubleResult(0.0);
        return 0;
    });
    // The rate applies to clock 2, which is y, and only while P is in its location 1.
    P->getLocation(1)->addRate(value(2), stopped, true);
    SymbolicState *s = make(1, 0);
    s->delay();
    EXPECT_TRUE(system->getStoppedClockSeen());
    EXPECT_FALSE(s->satisfies(0, 2, dbm_LT(0))); // y > 0 impossible
    EXPECT_TRUE(s->satisfies(0, 1, dbm_LT(-100)));

    // The flag is cleared by hand first, so that only the second delay could set it again.
    system->setStoppedClockSeen(false);
    s->setLocation(0, P->getLocation(0)); // no rates: an ordinary delay
    s->getZone().setZero();
    s->delay();
    EXPECT_FALSE(system->getStoppedClockSeen());
    EXPECT_TRUE(s->satisfies(0, 2, dbm_LT(-100)));
    s->release();
}

// Hundreds of clocks: the stopped-clock bits no longer fit the stack buffer.
TEST(SymbolicStateLarge, DelayWithManyClocksStopsTheRightOne) {
    base::Pointer<System> system(new System());
    system->addClock("t(0)");
    // With t(0) there are 300 clocks, numbered 0 to 299, so one bit for each takes ten 32-bit
    // words.
    for (int c = 1; c < 300; ++c)
        system->addClock("c" + std::to_string(c));
    system->setHasStopwatches(true);
    system->reserveLocations(1);
    base::Pointer<Process> process(new Process(1, "P"));
    Location *l0 = system->getLocations().add(0, 0, "l0", false, false);
    process->setLocation(0, l0);
    system->addProcess(process);
    // Stops the last clock, whose bit lies at the far end of the buffer.
    l0->addRate(value(299), new Fn([](PublicState *s) {
                    s->setDoubleResult(0.0);
                    return 0;
                }),
                true);
    SymbolicState *s = system->allocateState();
    s->setLocation(0, l0);
    // A new state has an empty zone, and delaying that would leave it empty: the check on clock
    // 298 could then never hold.
    s->getZone().setZero();
    s->delay();
    EXPECT_FALSE(s->satisfies(0, 299, dbm_LT(0)));
    // The neighbour must still run, so a bit set one place off would be noticed.
    EXPECT_TRUE(s->satisfies(0, 298, dbm_LT(-1)));
    s->release();
}

TEST_F(SymbolicStateTest, UrgencyQueriesSelectByMaskAndGroup) {
    Q->getLocation(1)->setUrgent(true);
    Q->getLocation(2)->setCommitted(true);
    SymbolicState *s = make(0, 0);
    // The queries take either a mask with one char per process, where null selects all, or a group
    // number, where -1 selects all.
    EXPECT_FALSE(s->isUrgent(nullptr));
    EXPECT_FALSE(s->isUrgent(-1));
    s->setLocation(1, Q->getLocation(1));
    EXPECT_TRUE(s->isUrgent(nullptr));
    EXPECT_TRUE(s->isUrgent(-1));
    EXPECT_FALSE(s->isCommitted(-1));
    // Q sits in the urgent location but is masked out, so the answer is false.
    const char onlyP[] = {1, 0};
    EXPECT_FALSE(s->isUrgent(onlyP));
    // The literal 0 is an int and picks the group overload, not the mask one with a null pointer.
    EXPECT_FALSE(s->isUrgent(0)); // group 0 selects nobody here (every group is -1)
    s->setLocation(1, Q->getLocation(2));
    // A committed location counts as urgent too, though setUrgent was not called on it. The
    // reverse does not hold: the urgent location above was not committed.
    EXPECT_TRUE(s->isUrgent(nullptr));
    EXPECT_TRUE(s->isCommitted(-1));
    s->release();
}

TEST_F(SymbolicStateTest, UrgentSynchronisationNeedsMatchingEnabledEdges) {
    // The receiver's expressions capture these two by reference, so the test can change its guard
    // and channel after the edge is built.
    bool guard2 = true;
    int32_t channel2 = -1;
    auto edge = [](base::Pointer<Expression> sync, base::Pointer<Expression> guard) {
        base::Pointer<Edge> e(new Edge());
        e->setGuard(guard, guard, "");
        e->setSync(sync, {}, "");
        return e;
    };
    Location *send = P->getLocation(1), *receive = Q->getLocation(1);
    send->getUrgentSendChannels() = {1};
    receive->getUrgentReceiveChannels() = {1};
    send->getUrgentEdges().push_back(edge(value(1), value(1)));
    receive->getUrgentEdges().push_back(edge(new Fn([&](PublicState *) { return channel2; }),
                                             new Fn([&](PublicState *) { return guard2 ? 1 : 0; })));
    SymbolicState *s = make(1, 1);

    // Both edges are enabled and match, yet without an urgent channel in the system's table the
    // answer is false.
    EXPECT_FALSE(s->hasUrgentSync(-1, nullptr)); // no urgent channel registered
    system->getChannelTable().add(true, false, "c");
    // The sender's sync gives 1 and the receiver's -1: opposite signs of the same number make a
    // pair.
    EXPECT_TRUE(s->hasUrgentSync(-1, nullptr));
    const char onlyP[] = {1, 0};
    // With Q masked out the sender has no partner.
    EXPECT_FALSE(s->hasUrgentSync(-1, onlyP));
    guard2 = false;
    EXPECT_FALSE(s->hasUrgentSync(-1, nullptr));
    guard2 = true;
    // The guard holds again, but 1 and -2 name different channels.
    channel2 = -2;
    EXPECT_FALSE(s->hasUrgentSync(-1, nullptr));

    // An enabled urgent broadcast edge suffices on its own.
    P->getLocation(0)->getUrgentBroadcastEdges().push_back(edge(value(1), value(1)));
    s->setLocation(0, P->getLocation(0));
    // The mask leaves only P, so no receiver is needed for the broadcast.
    EXPECT_TRUE(s->hasUrgentSync(-1, onlyP));
    s->release();
}

TEST_F(SymbolicStateTest, NoLoopEntry) {
    base::Pointer<Edge> e(new Edge());
    e->setProcess(Q);
    // The array of edges ends with a null pointer.
    const Edge *edges[] = {e.get(), nullptr};
    SymbolicState *s = make(0, 1);
    // With no edges, given as null or as an empty array, the answer is false and not true.
    EXPECT_FALSE(s->noLoopEntry(nullptr));
    EXPECT_FALSE(s->noLoopEntry(emptyEdgeArray));
    // The edge belongs to Q, whose current location is not yet marked as a loop entry. Marking it
    // turns the answer round.
    EXPECT_TRUE(s->noLoopEntry(edges));
    Q->getLocation(1)->setLoopEntry(true);
    EXPECT_FALSE(s->noLoopEntry(edges));
    s->release();
}

TEST_F(SymbolicStateTest, PrintZone) {
    // One-clock zones (clock 1 is x).
    const dbm::fed_t low = zone(2, {{0, 1, dbm_LE(-3)}, {1, 0, dbm_LE(5)}});
    const dbm::fed_t positive = zone(2, {{0, 1, dbm_LT(0)}});
    dbm::fed_t both = low;
    dbm::fed_t second = positive;
    both.appendEnd(second); // appended, not united: the second contains the first
    // A single zone is printed bare; several are put in brackets and joined with "or". The plain x
    // >= 0 of each clock is left out, and a federation without zones gives an empty text.
    const struct {
        dbm::fed_t fed;
        const char *text;
    } cases[] = {
        {low, "x>=3, x<=5"},
        {positive, "x>0"},
        {both, "(x>=3, x<=5) or (x>0)"},
        {zone(3, {{1, 2, dbm_LT(2)}}), "x-y<2"},
        {dbm::fed_t(2), ""},
    };
    SymbolicState *s = make();
    for (const auto &c : cases) {
        // Most of these zones have two clocks although the system has three, so the printing has
        // to go by the zone's own dimension.
        s->setZone(c.fed);
        std::ostringstream os;
        s->printZone(os);
        EXPECT_EQ(os.str(), c.text);
    }
    s->release();
}

TEST_F(SymbolicStateTest, PrintJoinsLocationsZoneAndValues) {
    SymbolicState *s = make(1, 2);
    std::ostringstream locations, values, zoneText, all;
    s->printLocations(locations);
    s->printValues(values);
    s->printZone(zoneText);
    s->print(all);
    // Compared with the separate printers and not with fixed text, so this test pins only the
    // order and the separators.
    EXPECT_EQ(all.str(), "\n" + locations.str() + "\n" + zoneText.str() + " " + values.str() + "\n");
    s->release();
}

// Two processes in locations 0 and 2, clock x with 1 <= x <= 4, v = 7 and "#depth" = 3 (not written).
class TraceRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        system->addClock("t(0)");
        system->addClock("x");
        system->addStateVariable("v", 0, 10, 7);
        system->addDepthVariable();
        system->reserveLocations(4);
        // Each pair is a name and a number of locations: one for P and three for Q, which makes
        // the four reserved above.
        for (const auto &[name, count] : {std::pair<const char *, int>{"P", 1}, {"Q", 3}}) {
            base::Pointer<Process> process(new Process(count, name));
            const int32_t index = static_cast<int32_t>(system->getProcesses().size());
            for (int l = 0; l < count; ++l)
                process->setLocation(
                    l, system->getLocations().add(index, l, "l" + std::to_string(l), false, false));
            system->addProcess(process);
        }
    }
    SymbolicState *make(const dbm::fed_t &fed) {
        SymbolicState *s = system->allocateState();
        s->setLocation(0, system->getProcesses()[0]->getLocation(0));
        s->setLocation(1, system->getProcesses()[1]->getLocation(2));
        s->getVariables()[0] = 7;
        s->getMetaVariables()[0] = 3;
        // Replaces whatever zone a new or pooled state had. The zone passed in must have as many
        // clocks as the system.
        s->setZone(fed);
        return s;
    }

    std::string record(SymbolicState *s, bool minimal) {
        std::ostringstream os;
        s->writeXtr(os, minimal);
        return os.str();
    }

    base::Pointer<System> system{new System()};
};

TEST_F(TraceRecordTest, MinimalAndFullRecords) {
    SymbolicState *s = make(zone(2, {{0, 1, dbm_LE(-1)}, {1, 0, dbm_LE(4)}}));
    // First come the location numbers, then the constraints, then the integers. A non-strict bound
    // is written doubled: x >= 1 is 0 - x <= -1 and becomes -2, and x <= 4 becomes 8.
    EXPECT_EQ(record(s, true), "0 2 \n.\n0 1 -2\n.\n1 0 8\n.\n.\n7 \n.\n");
    // The full form writes every cell of the matrix, so the diagonal entries 0 0 and 1 1 appear as
    // well.
    EXPECT_EQ(record(s, false), "0 2 \n.\n0 0 0\n.\n0 1 -2\n.\n1 0 8\n.\n1 1 0\n.\n.\n7 \n.\n");
    s->release();
}

TEST_F(TraceRecordTest, EmptyFederationWritesNoConstraints) {
    SymbolicState *s = make(dbm::fed_t(2));
    // Only the dot that closes the constraint section remains, and both forms agree.
    EXPECT_EQ(record(s, true), "0 2 \n.\n.\n7 \n.\n");
    EXPECT_EQ(record(s, false), "0 2 \n.\n.\n7 \n.\n");
    s->release();
}

TEST_F(TraceRecordTest, TauClockIsLeftOut) {
    system->addClock("#tau");
    // After t(0) and x the new clock has number 2.
    system->setTauClock(2);
    // x in [1, 4] and #tau = x: the tau constraints vanish from the record, not from the state.
    SymbolicState *s =
        make(zone(3, {{0, 1, dbm_LE(-1)}, {1, 0, dbm_LE(4)}, {1, 2, dbm_LE(0)}, {2, 1, dbm_LE(0)}}));
    // With #tau = x the bounds of x could also be expressed through #tau. They must still be
    // written directly between x and clock 0, or leaving out the tau lines would lose them.
    EXPECT_EQ(record(s, true), "0 2 \n.\n0 1 -2\n.\n1 0 8\n.\n.\n7 \n.\n");
    const std::vector<std::string> full = constraintLines(record(s, false));
    EXPECT_EQ(full.size(), 4u); // the four cells of t(0) and x
    for (const std::string &line : full) {
        int i = -1, j = -1;
        std::istringstream(line) >> i >> j;
        EXPECT_TRUE(i != 2 && j != 2) << line;
    }
    // #tau - x < 0 must be impossible, so writing the record has not changed the zone.
    EXPECT_FALSE(s->satisfies(2, 1, dbm_LT(0))); // the state still has #tau = x
    s->release();
}

// A zone too large for the stack's minimal-graph buffer.
TEST(TraceRecordLarge, ManyClocks) {
    base::Pointer<System> system(new System());
    system->addClock("t(0)");
    for (int c = 1; c < 60; ++c)
        system->addClock("c" + std::to_string(c));
    SymbolicState *s = system->allocateState();
    // A new state's zone is empty and would give no constraint lines. After setZero and up, all
    // clocks are equal and unbounded.
    s->getZone().setZero();
    s->getZone().up();
    std::ostringstream os;
    s->writeXtr(os, true);
    // All clocks equal: at least a cycle through the 59 clocks, every bound <= 0 (written as 0).
    const std::vector<std::string> lines = constraintLines(os.str());
    // Keeping 59 clocks equal takes at least one constraint from each to the next and one back to
    // the first.
    EXPECT_GE(lines.size(), 59u);
    // The text from the last space on is the bound with its space, so " 0" matches a bound of
    // exactly 0 and not one that merely ends in 0.
    for (const std::string &line : lines)
        EXPECT_EQ(line.substr(line.rfind(' ')), " 0") << line;
    s->release();
}

TEST(SymbolicStateTau, NoTauClockByDefault) {
    base::Pointer<System> system(new System());
    // -1 cannot be a clock number, so it marks a system without a tau clock.
    EXPECT_EQ(system->getTauClock(), -1);
}

} // namespace
