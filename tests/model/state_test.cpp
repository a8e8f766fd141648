// The discrete part of states: sizes from the system, zeroed values, copies and the comparison that
// ignores meta variables.
#include "model/location.h"
#include "model/process.h"
#include "model/state.h"
#include "model/system.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The smallest complete state: clocks are of no interest here.
class PlainState : public DiscreteState {
public:
    using DiscreteState::DiscreteState;
    // Clock queries are stubbed to true or do nothing, so a test result here can come only from
    // locations, integers and meta variables.
    bool tighten(const constraint_t *, size_t) override { return true; }
    bool satisfies(unsigned, unsigned, int32_t) override { return true; }
    void reset(unsigned, int32_t) override {}
    void assignClock(unsigned, unsigned) override {}
    void setClock(unsigned, double) override {}
    void getClock(unsigned, double &) override {}
};

// Processes P and Q with two locations each; `words` integer variables and two meta variables.
base::Pointer<System> makeSystem(int words) {
    base::Pointer<System> system(new System());
    system->addClock("t(0)");
    for (int w = 0; w < words; ++w)
        system->addStateVariable("v" + std::to_string(w), -10, 10, 0);
    system->addMetaVariable("m", 0, 10, 0);
    system->addMetaVariable("#depth", 0, 10, 0);
    system->reserveLocations(4);
    for (const char *name : {"P", "Q"}) {
        base::Pointer<Process> process(new Process(2, name));
        // Read before addProcess, so P gets index 0 and Q index 1. Taken after it, each index
        // would be one too high for its locations.
        const int32_t index = static_cast<int32_t>(system->getProcesses().size());
        for (int l = 0; l < 2; ++l)
            process->setLocation(l,
                                 system->getLocations().add(index, l, "l" + std::to_string(l), false, false));
        system->addProcess(process);
    }
    return system;
}

TEST(DiscreteState, FreshStateIsSizedByTheSystemAndZeroed) {
    base::Pointer<System> system = makeSystem(3);
    // 33 bits do not fit one 32-bit word, so they take two: with the three integers the state has
    // 3 + 2 = 5 words. The words are expected to be zero although the vector holds true.
    system->addStateBitVariables("b", 0, std::vector<bool>(33, true));
    PlainState s(system.get());
    EXPECT_EQ(s.getProcessCount(), 2u);
    ASSERT_EQ(s.getIntArray().count, 5u);
    ASSERT_EQ(s.getMetaArray().count, 2u);
    for (uint32_t w = 0; w < 5; ++w)
        EXPECT_EQ(s.getVariables()[w], 0);
    // The bitwise or is zero only if both words are zero.
    EXPECT_EQ(s.getMetaVariables()[0] | s.getMetaVariables()[1], 0);
    EXPECT_EQ(s.getSystem(), system.get());
    // PlainState overrides neither accessor, so both give null: it is not a symbolic state and not
    // a concrete one.
    EXPECT_EQ(s.getSymbolicState(), nullptr);
    EXPECT_EQ(s.getConcreteState(), nullptr);

    Location *l1 = system->getProcesses()[1]->getLocation(1);
    s.setLocation(1, l1);
    EXPECT_EQ(s.getLocations()[1], l1);
    EXPECT_EQ(s.getLocation(1), l1);
}

TEST(DiscreteState, CopyIsIndependent) {
    base::Pointer<System> system = makeSystem(2);
    PlainState s(system.get());
    s.setLocation(0, system->getProcesses()[0]->getLocation(1));
    s.setLocation(1, system->getProcesses()[1]->getLocation(0));
    s.getVariables()[1] = 4;
    s.getMetaVariables()[0] = 6;
    PlainState copy(s);
    // equalDiscrete does not look at meta variables, so the copied 6 needs its own check.
    EXPECT_TRUE(copy.equalDiscrete(s));
    EXPECT_EQ(copy.getMetaVariables()[0], 6);
    // Written through the copy and read back through the original: storage shared by the two would
    // show 5 and the other location.
    copy.getVariables()[1] = 5;
    copy.setLocation(0, system->getProcesses()[0]->getLocation(0));
    EXPECT_EQ(s.getVariables()[1], 4);
    EXPECT_EQ(s.getLocation(0), system->getProcesses()[0]->getLocation(1));
}

TEST(DiscreteState, EqualDiscreteIgnoresMetaVariables) {
    // A row changes one thing in the second state and gives the expected answer. With words = 0
    // there are no integers to compare, so the locations alone must decide.
    struct Case {
        const char *what;
        int words;
        void (*change)(System &, DiscreteState &);
        bool equal;
    };
    const Case cases[] = {
        {"meta variable", 2, [](System &, DiscreteState &s) { s.getMetaVariables()[1] = 9; }, true},
        {"integer variable", 2, [](System &, DiscreteState &s) { s.getVariables()[1] = 9; }, false},
        {"location", 2,
         [](System &sys, DiscreteState &s) { s.setLocation(1, sys.getProcesses()[1]->getLocation(1)); },
         false},
        {"no integers, same locations", 0, [](System &, DiscreteState &s) { s.getMetaVariables()[0] = 1; },
         true},
        {"no integers, other location", 0,
         [](System &sys, DiscreteState &s) { s.setLocation(0, sys.getProcesses()[0]->getLocation(1)); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        base::Pointer<System> system = makeSystem(c.words);
        // The locations are set before b is copied from a, so the pair starts out equal and the
        // row's change is the only difference.
        PlainState a(system.get());
        for (unsigned p = 0; p < 2; ++p)
            a.setLocation(p, system->getProcesses()[p]->getLocation(0));
        PlainState b(a);
        c.change(*system, b);
        EXPECT_EQ(a.equalDiscrete(b), c.equal);
        // Asked in both directions, as the answer must not depend on which state is the left one.
        EXPECT_EQ(b.equalDiscrete(a), c.equal);
    }
}

TEST(IntArray, ComparesAndCopiesItsOwnCount) {
    // The left operand's count sets how many values are compared: none for empty, three for a.
    IntArray empty(0), a(3), b(3);
    for (int32_t k = 0; k < 3; ++k)
        a.values[k] = b.values[k] = k;
    EXPECT_TRUE(empty == a); // an empty array equals anything
    EXPECT_TRUE(a == b);
    b.values[2] = 7;
    EXPECT_FALSE(a == b);
    IntArray copy(b);
    // The copy keeps 7, so it holds its own values and not a pointer to those of b.
    b.values[2] = 8;
    EXPECT_EQ(copy.values[2], 7);
    copy.copyFrom(a);
    EXPECT_TRUE(copy == a);
    // Copying an array onto itself must leave 0, 1, 2 in place.
    copy.copyFrom(copy);
    EXPECT_TRUE(copy == a);
}

} // namespace
