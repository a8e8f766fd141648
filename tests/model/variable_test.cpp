// Model variables.
#include "model_fixture.h"

#include "base/exceptions.h"
#include "model/concretestate.h"
#include "model/decorators.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

using namespace modeltest;

namespace {

// Pins down how each kind of model variable reads, writes, refuses, increments and prints its
// value. Tests that need a symbolic state register their variables on the fixture's system first
// and then call state(), which hands out one state per test. Values go in through setValue() or
// increment(), whose false result means refused, and are checked both through the variable and in
// the state's raw arrays or zone. Static variables and constants are read without a state, and
// clocks are also written on a concrete state.
std::string printed(const Variable &variable) {
    std::ostringstream os;
    os << variable;
    return os.str();
}

// Holds at most one symbolic state per test and gives it back at the end, so test bodies release
// only the extra states they allocate themselves.
class Variables : public ModelTest {
protected:
    SymbolicState *state() {
        // Allocation waits for the first call so that a test can register its variables
        // beforehand; later calls return the same state.
        if (current == nullptr) {
            current = system->allocateState();
        }
        return current;
    }
    void TearDown() override {
        // Still null in tests that never asked for a state.
        if (current != nullptr) {
            current->release();
        }
        // Runs last, so the state is released before the base fixture tears anything down.
        ModelTest::TearDown();
    }

private:
    SymbolicState *current = nullptr;
};

TEST_F(Variables, StateVariableRangeIsInclusiveAndRefusalsWriteNothing) {
    // The arguments are lower bound, upper bound and initial value.
    Variable *v = system->addStateVariable("v", 0, 5, 2);
    SymbolicState *s = state();
    EXPECT_TRUE(v->setValue(s, 5));
    EXPECT_EQ(v->evaluate(s), 5);
    EXPECT_FALSE(v->setValue(s, 6));
    EXPECT_EQ(v->getValue(s), 5);
    EXPECT_FALSE(v->setValue(s, -1));
    EXPECT_EQ(v->getValue(s), 5);
    EXPECT_TRUE(v->setValue(s, 0));
    // v is the first state variable, so it occupies slot 0 of the raw array.
    EXPECT_EQ(s->getVariables()[0], 0);
}

TEST_F(Variables, IncrementLeavingTheRangeChangesNothing) {
    Variable *v = system->addStateVariable("v", 0, 5, 0);
    SymbolicState *s = state();
    EXPECT_TRUE(v->setValue(s, 4));
    EXPECT_TRUE(v->increment(s, 1));
    EXPECT_EQ(v->getValue(s), 5);
    EXPECT_FALSE(v->increment(s, 1));
    EXPECT_EQ(v->getValue(s), 5);
    // A negative step counts down: 5 - 5 = 0 lands exactly on the lower bound and is accepted.
    EXPECT_TRUE(v->increment(s, -5));
    EXPECT_EQ(v->getValue(s), 0);
}

TEST_F(Variables, IncrementWrapsAtTheInt32BoundsAsPlusDoes) {
    // With the full int32 range every wrapped sum is in range, so 2147483647 + 1 is stored as
    // -2147483648 instead of being refused.
    Variable *v = system->addMetaVariable("m", INT32_MIN, INT32_MAX, 0);
    Variable *w = system->addMetaVariable("w", 0, INT32_MAX, 0);
    SymbolicState *s = state();
    EXPECT_TRUE(v->setValue(s, INT32_MAX));
    EXPECT_TRUE(v->increment(s, 1));
    EXPECT_EQ(v->getValue(s), INT32_MIN);
    EXPECT_TRUE(v->increment(s, -1));
    EXPECT_EQ(v->getValue(s), INT32_MAX);
    // A wrapped sum outside a narrower range is refused and writes nothing.
    EXPECT_TRUE(w->setValue(s, INT32_MAX));
    // The sum wraps to -2147483648, which lies below w's lower bound 0.
    EXPECT_FALSE(w->increment(s, 1));
    EXPECT_EQ(w->getValue(s), INT32_MAX);
}

TEST_F(Variables, MetaVariableLivesInTheMetaArray) {
    // Gives the state array a slot 0 as well, so a meta write landing in the wrong array would
    // show up below.
    system->addStateVariable("v", 0, 9, 0);
    Variable *m = system->addMetaVariable("m", -3, 3, 1);
    SymbolicState *s = state();
    EXPECT_TRUE(m->setValue(s, -3));
    EXPECT_EQ(s->getMetaVariables()[0], -3);
    EXPECT_EQ(s->getVariables()[0], 0);
    EXPECT_FALSE(m->setValue(s, 4));
    EXPECT_EQ(m->getValue(s), -3);
}

TEST_F(Variables, BitVariablesPackIntoWordsAndNeverFail) {
    std::vector<Variable *> bits = system->addStateBitVariables("b", 0, {false, true, false});
    ASSERT_EQ(bits.size(), 3u);
    SymbolicState *s = state();
    // Any nonzero value sets the bit, so 7 reads back as 1 where a ranged variable would refuse
    // it.
    EXPECT_TRUE(bits[0]->setValue(s, 7));
    EXPECT_EQ(bits[0]->getValue(s), 1);
    EXPECT_TRUE(bits[2]->setValue(s, -1));
    // Bits 0 and 2 were set. Bit 1 is still 0 although it was declared with true: allocateState()
    // alone does not put initial values into the state.
    EXPECT_EQ(s->getVariables()[0], 0b101);
    EXPECT_TRUE(bits[0]->setValue(s, 0));
    EXPECT_EQ(bits[0]->getValue(s), 0);
    // Clearing bit 0 must leave its neighbours in the word alone: 0b101 becomes 0b100.
    EXPECT_EQ(s->getVariables()[0], 0b100);

    std::vector<Variable *> meta = system->addMetaBitVariables("mb", 0, {false, false});
    // A second state, allocated after the meta bits were registered; the fixture does not know it,
    // so the test releases it itself.
    SymbolicState *t = system->allocateState();
    EXPECT_TRUE(meta[1]->setValue(t, 5));
    EXPECT_EQ(meta[1]->getValue(t), 1);
    EXPECT_EQ(meta[0]->getValue(t), 0);
    EXPECT_EQ(t->getMetaVariables()[0], 0b10);
    t->release();
}

TEST_F(Variables, StaticVariableKeepsItsValueOutsideStates) {
    StaticVariable *v = static_cast<StaticVariable *>(system->addStaticVariable("s", 2, 4));
    // No initial value is passed; the variable starts at its lower bound.
    EXPECT_EQ(v->getStoredValue(), 2);
    // The value is kept in the variable itself, so a null state is enough for reading and writing.
    EXPECT_EQ(v->getValue(nullptr), 2);
    EXPECT_TRUE(v->setValue(nullptr, 4));
    EXPECT_EQ(v->evaluate(nullptr), 4);
    EXPECT_FALSE(v->setValue(nullptr, 5));
    EXPECT_FALSE(v->setValue(nullptr, 1));
    EXPECT_EQ(v->getStoredValue(), 4);
}

TEST_F(Variables, ClockVariableEvaluatesToItsNumberAndResetsTheZone) {
    ClockVariable *x = clock("x");
    // The result is the clock's number, not its time; number 0 belongs to the reference clock
    // t(0), so the first added clock gets 1.
    EXPECT_EQ(x->evaluate(nullptr), 1);
    EXPECT_TRUE(x->isConstant());

    SymbolicState *s = state();
    s->getZone().setInit(); // every valuation
    EXPECT_TRUE(x->setValue(s, 0));
    // Two dimensions: the reference clock and x. Constrained to x == 0, this is what resetting x
    // must leave of the unrestricted zone.
    dbm::fed_t expected(2);
    expected.setInit();
    expected.constrain(1u, 0);
    EXPECT_EQ(s->getZone().relation(expected), EQUAL);

    EXPECT_FALSE(x->setValue(s, -1));
    EXPECT_EQ(s->getZone().relation(expected), EQUAL);
}

TEST_F(Variables, ClockVariableOnAConcreteStateWritesTheValuation) {
    ClockVariable *x = clock("x");
    ConcreteState c(system.get());
    c.getClocks()[1] = 2.5;
    EXPECT_TRUE(x->setValue(&c, 7));
    EXPECT_DOUBLE_EQ(c.getClocks()[1], 7.0);
    EXPECT_FALSE(x->setValue(&c, -1));
    EXPECT_DOUBLE_EQ(c.getClocks()[1], 7.0);
}

// Fault 6: 2v+1 overflowed for values beyond the largest bound a zone holds.
TEST_F(Variables, ClockVariableRefusesValuesAboveTheLargestZoneBound) {
    ClockVariable *x = clock("x");
    ConcreteState c(system.get());
    // The largest accepted value, one below the 0x3fffffff that a clock reports as its upper
    // bound; that bound itself is refused.
    EXPECT_TRUE(x->setValue(&c, 1073741822));
    EXPECT_DOUBLE_EQ(c.getClocks()[1], 1073741822.0);
    EXPECT_FALSE(x->setValue(&c, 1073741823));
    EXPECT_FALSE(x->setValue(&c, INT32_MAX));
    EXPECT_DOUBLE_EQ(c.getClocks()[1], 1073741822.0);
}

TEST_F(Variables, ConstantAndClockAreConstantOthersAreNot) {
    Variable *k = system->addConstant(42);
    EXPECT_TRUE(k->isConstant());
    EXPECT_EQ(k->evaluate(nullptr), 42);
    EXPECT_EQ(k->getName(), "");
    EXPECT_TRUE(system->getVariables()[0]->isConstant()); // t(0)
    EXPECT_FALSE(system->addStateVariable("v", 0, 1, 0)->isConstant());
    EXPECT_FALSE(system->addStaticVariable("s", 0, 1)->isConstant());
    EXPECT_TRUE(k->isTrivial());
    EXPECT_TRUE(k->isConvex());
    EXPECT_FALSE(k->isHybrid());
}

TEST_F(Variables, UnassignableKindsRaiseBug) {
    base::Pointer<Process> p = addProcess("P", {"a", "b"});
    Variable *k = system->addConstant(1);
    Variable *at = system->addLocationVariable(0, p->getLocation(1));
    SymbolicState *s = state();
    // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
    try {
        k->setValue(s, 1);
        FAIL() << "no Bug";
    } catch (const Bug &bug) {
        EXPECT_STREQ(bug.what(), "Variable::setValue() should never be called.");
    }
    // Unlike an out-of-range value, which yields false, writing to a kind that cannot be assigned
    // raises an exception.
    EXPECT_THROW(at->setValue(s, 1), Bug);
    EXPECT_THROW(at->increment(s, 1), Bug);
}

TEST_F(Variables, LocationVariableTestsTheCurrentLocation) {
    base::Pointer<Process> p = addProcess("P", {"a", "b"});
    // Refers to process 0 and its second location; it evaluates to 1 while that process is there
    // and to 0 otherwise.
    Variable *atB = system->addLocationVariable(0, p->getLocation(1));
    EXPECT_EQ(atB->getName(), "b");
    SymbolicState *s = state();
    s->setLocation(0, p->getLocation(0));
    EXPECT_EQ(atB->evaluate(s), 0);
    s->setLocation(0, p->getLocation(1));
    EXPECT_EQ(atB->evaluate(s), 1);
}

TEST_F(Variables, PrintFormatsOfEveryKind) {
    base::Pointer<Process> p = addProcess("P", {"a", "u", "c"}); // constant 1 holds the process index
    p->getLocation(1)->setUrgent(true);
    p->getLocation(2)->setCommitted(true);
    // Numbering starts at 2 because t(0) and the process index constant come first.
    Variable *v = system->addStateVariable("v", -2, 7, 3);                           // 2
    Variable *m = system->addMetaVariable("m", 0, 9, 1);                             // 3
    // The 4 is the first subscript used in the names, giving b[4] and b[5]; it does not choose the
    // variable's index.
    std::vector<Variable *> b = system->addStateBitVariables("b", 4, {false, true}); // 4, 5
    std::vector<Variable *> mb = system->addMetaBitVariables("f", 0, {true});        // 6
    Variable *s = system->addStaticVariable("s", 1, 3);                              // 7
    Variable *x = system->addClock("x");                                             // 8
    Variable *la = system->addLocationVariable(0, p->getLocation(0));                // 9
    Variable *lu = system->addLocationVariable(0, p->getLocation(1));                // 10
    Variable *lc = system->addLocationVariable(0, p->getLocation(2));                // 11
    Variable *k = system->addConstant(-5);                                           // 12

    // The fields are index, kind, lower bound, upper bound, initial value, position in the array
    // and name.
    EXPECT_EQ(printed(*v), "2:var:-2:7:3:0:v");
    EXPECT_EQ(printed(*m), "3:meta:0:9:1:0:m");
    EXPECT_EQ(printed(*b[0]), "4:var:0:1:0:1:b[4]");
    // Both bits print position 1: they share the word after v's.
    EXPECT_EQ(printed(*b[1]), "5:var:0:1:1:1:b[5]");
    EXPECT_EQ(printed(*mb[0]), "6:meta:0:1:1:1:f[0]");
    EXPECT_EQ(printed(*s), "7:static:1:3:s");
    EXPECT_EQ(printed(*x), "8:clock:1:x");
    // The field between the colons stays empty for a location that is neither urgent nor
    // committed.
    EXPECT_EQ(printed(*la), "9:location::a");
    EXPECT_EQ(printed(*lu), "10:location:urgent:u");
    EXPECT_EQ(printed(*lc), "11:location:committed:c");
    EXPECT_EQ(printed(*k), "12:const:-5");
}

TEST_F(Variables, RegistrationPutsTheIndexIntoTheReadSet) {
    Variable *v = system->addStateVariable("v", 0, 1, 0);
    // Index 0 is already taken by t(0).
    EXPECT_EQ(v->getIndex(), 1u);
    EXPECT_EQ(v->getReads(), std::set<unsigned>({1u}));
    EXPECT_TRUE(v->getWrites().empty());
}

// Under a ModestState a StateVariable reads the value from before the transition while its write goes
// to the buffer; a StateBitVariable reads through the writable form and sees the new bit.
TEST_F(Variables, ModestReadsAreSnapshotsExceptForBits) {
    Variable *v = system->addStateVariable("v", 0, 9, 0);
    std::vector<Variable *> b = system->addStateBitVariables("b", 0, {false});
    SymbolicState *s = state();
    EXPECT_TRUE(v->setValue(s, 1));
    // One entry for each word of the state array: v's and the one holding the bit.
    int32_t buffer[2];
    ModestState modest(s, buffer, 2);
    EXPECT_TRUE(v->setValue(&modest, 2));
    // The written 2 waits in the buffer, so the read still gives the 1 stored before.
    EXPECT_EQ(v->getValue(&modest), 1);
    EXPECT_TRUE(b[0]->setValue(&modest, 1));
    EXPECT_EQ(b[0]->getValue(&modest), 1);
    // Moves the buffered writes into s, where both become visible.
    modest.commit();
    EXPECT_EQ(v->getValue(s), 2);
    EXPECT_EQ(b[0]->getValue(s), 1);
}

TEST_F(Variables, IncrementVariableAddsOneAndGivesZero) {
    Variable *m = system->addMetaVariable("m", 0, 2, 0);
    base::Pointer<Expression> inc = new IncrementVariable(m);
    // The expression reports neither a read nor a write of m, although evaluating it changes m.
    EXPECT_TRUE(inc->getReads().empty());
    EXPECT_TRUE(inc->getWrites().empty());
    SymbolicState *s = state();
    // The result is 0 rather than the new value; two evaluations take m from 0 to its upper bound
    // 2.
    EXPECT_EQ(inc->evaluate(s), 0);
    EXPECT_EQ(inc->evaluate(s), 0);
    EXPECT_EQ(m->getValue(s), 2);
    EXPECT_EQ(inc->evaluate(s), 0); // at the bound: refused, no error
    EXPECT_EQ(m->getValue(s), 2);
}

TEST_F(Variables, DefaultVariableHooks) {
    // The base class's defaults, seen through a kind that keeps them.
    Variable *k = system->addConstant(3);
    // A constant gives its own value as initial value and as both bounds.
    EXPECT_EQ(k->getInitialValue(), 3);
    EXPECT_EQ(k->getLowerBound(), 3);
    EXPECT_EQ(k->getUpperBound(), 3);
    ClockVariable *x = clock("x");
    EXPECT_EQ(x->getLowerBound(), 0);
    EXPECT_EQ(x->getUpperBound(), 0x3fffffff);
}

} // namespace
