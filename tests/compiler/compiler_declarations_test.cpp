// Declarations, channel priorities, gantt charts, progress measures, scalarsets and debug output.

#include "compiler/compiler.h"
#include "compiler/scalarinfo.h"
#include "model/concretestate.h"
#include "model/variable.h"
#include "support/compiledmodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using support::CompiledModel;

namespace {

// Completes a source made of declarations only with a process and a system line. It starts with a
// line break, so it can be appended straight after the last declaration.
const char *const tail = "\nprocess Q() { state S; init S; } system Q;\n";

} // namespace

TEST(CompilerDeclarations, VariablesAndInitialValues) {
    CompiledModel m;
    ASSERT_TRUE(
        m.compile(std::string("int[2,5] p; int[-5,-2] q; int[-3,3] r; bool b = 7; const bool cb = 0;\n"
                              "bool flags[4] = {1, 0, 1, 0}; meta bool mf[2]; chan c[3]; urgent chan u;\n"
                              "struct { int[0,9] a; bool b; } s[2] = {{1, true}, {2, false}};") +
                  tail));
    System &system = *m.system;
    // Without an initialiser a variable starts at 0 if its range contains 0, and otherwise at the
    // lower bound. So int[-5,-2] starts at -5, although -2 is nearer to 0.
    EXPECT_EQ(system.findVariable("p")->getInitialValue(), 2);
    EXPECT_EQ(system.findVariable("q")->getInitialValue(), -5);
    EXPECT_EQ(system.findVariable("r")->getInitialValue(), 0);
    // The initialiser 7 is reduced to 1, just as an assignment to a bool would be.
    EXPECT_EQ(system.findVariable("b")->getInitialValue(), 1);
    for (int k = 0; k < 4; ++k) {
        Variable *flag = system.findVariable("flags[" + std::to_string(k) + "]");
        // The casts check the class chosen for a bool: one kind of bit variable for ordinary bools
        // and another for meta ones, also when they are cells of an array.
        ASSERT_NE(dynamic_cast<StateBitVariable *>(flag), nullptr) << k;
        EXPECT_EQ(flag->getInitialValue(), k % 2 == 0 ? 1 : 0);
    }
    EXPECT_NE(dynamic_cast<MetaBitVariable *>(system.findVariable("mf[1]")), nullptr);
    EXPECT_EQ(system.findVariable("s[0].a")->getInitialValue(), 1);
    EXPECT_EQ(system.findVariable("s[0].b")->getInitialValue(), 1);
    EXPECT_EQ(system.findVariable("s[1].a")->getInitialValue(), 2);
    EXPECT_EQ(system.findVariable("s[1].b")->getInitialValue(), 0);
    const std::vector<ChannelInfo> &channels = system.getChannelTable().getChannels();
    // The array c counts as three channels, one for each element, and u is the fourth.
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(channels[0].name, "c[0]");
    EXPECT_EQ(channels[2].name, "c[2]");
    // Channel ids start at 1, one above the position in the table.
    EXPECT_EQ(channels[2].id, 3);
    EXPECT_TRUE(channels[3].urgent);
    EXPECT_TRUE(system.getHasGlobalClocks());
}

TEST(CompilerDeclarations, DoublesStartAtTheValuesOfTheirInitialisers) {
    // Initialisers other than a bare literal: signs, arithmetic, library functions, constants, bools.
    CompiledModel m;
    ASSERT_TRUE(
        m.compile("const double K = -1.5; const int N = 3;\n"
                  "double neg = -1.0, prod = K * 2.0, lib = fabs(-2.5) + N, fromInt = -N, flag = 1 < 2;\n"
                  "double pair[2] = {-0.5, K / 2}; meta double m = -(K);\n"
                  "process Q() { double own = K + 1; state S; init S; } system Q;\n"));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    // K is -1.5 and N is 3, so prod is -3.0, lib is 2.5 + 3 = 5.5 and pair[1] is -0.75. The int -N
    // and the comparison 1 < 2 are converted to doubles. The local variable of the process is
    // found under the name of the process, a dot and its own name.
    support::expectDoubles(*m.system, state.get(),
                           {{"neg", -1.0},
                            {"prod", -3.0},
                            {"lib", 5.5},
                            {"fromInt", -3.0},
                            {"flag", 1.0},
                            {"pair[0]", -0.5},
                            {"pair[1]", -0.75},
                            {"m", 1.5},
                            {"Q.own", -0.5}});
}

TEST(CompilerDeclarations, AggregatesHoldingDoublesStartAsTheConstantsTheyAreGiven) {
    // A whole constant array, an element of an array of records, and template parameters by value.
    CompiledModel m;
    ASSERT_TRUE(m.compile("typedef struct { int[0,3] k; double d; } S;\n"
                          "const double A[2] = {1.0, 2.5}; const S R[2] = {{1, 0.5}, {2, 1.5}};\n"
                          "double copy[2] = A; S picked = R[1];\n"
                          "process Q(S s, const double a[2]) { state L; init L; }\n"
                          "Q1 = Q(R[0], A); system Q1;\n"));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    // R[0] is {1, 0.5} and R[1] is {2, 1.5}. The parameter s is passed by value, so it is a
    // variable of the process Q1 with fields of its own, found as Q1.s.
    support::expectDoubles(*m.system, state.get(),
                           {{"copy[0]", 1.0}, {"copy[1]", 2.5}, {"picked.d", 1.5}, {"Q1.s.d", 0.5}});
    // The int fields are checked too, since a record mixes both kinds and each must get its own
    // part of the constant.
    EXPECT_EQ(m.system->findVariable("picked.k")->getValue(state.get()), 2);
    EXPECT_EQ(m.system->findVariable("Q1.s.k")->getValue(state.get()), 1);
}

TEST(CompilerDeclarations, ConstantsAndChannelsAloneAreNoGlobalState) {
    CompiledModel m;
    ASSERT_TRUE(m.compile(std::string("const int N = 3; chan c;") + tail));
    EXPECT_FALSE(m.system->getHasGlobalClocks());
    EXPECT_FALSE(m.system->getHasPriorities());
    // Without a chan priority declaration the table of priorities stays unsized, so callers must
    // ask sized() before they compare channels.
    EXPECT_FALSE(m.system->getChannelPriorities().sized());
}

TEST(CompilerDeclarations, ChannelPriorityLevels) {
    CompiledModel m;
    ASSERT_TRUE(m.compile(std::string("chan a, b, c, d; chan priority a, b < c < default;") + tail));
    const ChannelPriorities &priorities = m.system->getChannelPriorities();
    ASSERT_TRUE(priorities.sized());
    // The arguments are channel ids counted from 1 in the order of declaration: a is 1, b is 2, c
    // is 3 and d is 4.
    auto above = [&](size_t high, size_t low) { return priorities.above(high, low); };
    EXPECT_TRUE(m.system->getHasPriorities());
    EXPECT_TRUE(above(3, 1));
    EXPECT_TRUE(above(3, 2));
    // a and b share one level, so neither is above the other.
    EXPECT_FALSE(above(1, 2));
    EXPECT_FALSE(above(2, 1));
    EXPECT_TRUE(above(4, 3)); // d is not named: it stands where the default entry stands
    EXPECT_FALSE(above(3, 4));
}

TEST(CompilerDeclarations, GanttChartsAndProgressMeasures) {
    CompiledModel m;
    ASSERT_TRUE(
        m.compile("int[0,9] v;\nprocess Q() { state S; init S; } system Q;\n"
                  "progress { v; v > 0 : v; }\n"
                  "gantt { G: v == 0 -> 1; C(k : int[0,2]): v == k -> 1, for (j : int[1,3]) v == j -> j; "
                  "E(k : int[3,2]): v == k -> 1; }\n"));
    const auto &charts = m.system->getGanttCharts();
    std::vector<std::string> names;
    std::vector<size_t> sizes;
    for (const System::GanttDef &chart : charts) {
        // The index must equal the position in the list. The names collected so far give that
        // position, as this one is added only afterwards.
        EXPECT_EQ(chart.index, int32_t(names.size()));
        names.push_back(chart.name);
        sizes.push_back(chart.entries.size());
    }
    // C has one chart for each k from 0 to 2. E has an empty range and so gives no chart at all.
    EXPECT_EQ(names, (std::vector<std::string>{"G", "C(0)", "C(1)", "C(2)"}));
    // Each C chart has four entries: the first one, and one for each j from 1 to 3.
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 4, 4, 4}));
    const auto &measures = m.system->getProgressMeasures();
    ASSERT_EQ(measures.size(), 2u);
    // The first measure is written without a guard, so its guard pointer is null, and code that
    // uses a guard has to test for that.
    EXPECT_FALSE(measures.front().guard);
    EXPECT_TRUE(measures.back().guard);
}

TEST(CompilerDeclarations, ScalarsetsAreRecorded) {
    CompiledModel m;
    // The parameter id is left open in the system line, so there is one process P for each of the
    // three scalars, named P(0), P(1) and P(2).
    ASSERT_TRUE(m.compile("typedef scalar[3] S; S sv; int[0,1] arr[S];\n"
                          "process P(const S id) { int[0,1] own; state A; init A; } system P;"));
    ASSERT_TRUE(m.compiler->hasScalarsets());
    const std::list<Scalarset> &sets = m.compiler->getScalarInfo()->getScalarsets();
    ASSERT_EQ(sets.size(), 1u);
    const Scalarset &set = sets.front();
    EXPECT_EQ(set.size, 3u);
    // data lists the variables whose value is a scalar of the set, here sv. The variables that
    // belong to one particular scalar are listed under the elements instead.
    ASSERT_EQ(set.data.size(), 1u);
    EXPECT_EQ(set.data[0]->getName(), "sv");
    ASSERT_EQ(set.elements.size(), 3u);
    // Element 1 owns what exists once for each scalar: the process P(1), the array cell arr[1] and
    // the local variable of P(1).
    const ScalarsetElement &second = set.elements[1];
    EXPECT_EQ(second.processes, std::vector<int32_t>{1});
    ASSERT_EQ(second.variables.size(), 2u);
    EXPECT_EQ(second.variables[0]->getName(), "arr[1]");
    EXPECT_EQ(second.variables[1]->getName(), "P(1).own");
}

TEST(CompilerDeclarations, DebugOutputStartsWithScopeTree) {
    CompiledModel m;
    ASSERT_TRUE(m.compile(std::string("int[0,3] x;") + tail));
    std::ostringstream out;
    m.compiler->printDebug(out);
    const std::string text = out.str();
    // With the start position 0, rfind can match only at the very beginning, so this checks that
    // the text starts with the unnamed outer scope.
    EXPECT_EQ(text.rfind("name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: ", 0), 0u) << text;
    // The four spaces after the line break show that x is printed one level below the outer scope.
    EXPECT_NE(text.find("\n    name: 'x', array: 0 to 0, size: 1, offset: 1, ref: 0, type: "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("1:var:0:3:0:0:x\n"), std::string::npos) << text;
}
