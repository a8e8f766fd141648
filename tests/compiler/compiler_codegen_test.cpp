// Shapes of the generated code, with the optimiser off, and code run on states.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "model/concretestate.h"
#include "model/variable.h"
#include "support/compiledmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using support::CompiledModel;

namespace {

/// The instructions from the address to the end, as "name operands" joined by "; ".
std::string code(const Program &program, unsigned from) {
    // Each instruction is one opcode cell followed by its operand cells, so the walk has to start
    // on an opcode. The text is empty when from equals the program size.
    std::ostringstream out;
    for (unsigned address = from; address < program.size();) {
        const op_t op = program.getOpcode(address);
        out << (address == from ? "" : "; ") << opName(op);
        const unsigned count = Program::operandCount(op);
        for (unsigned k = 1; k <= count; ++k) {
            out << " " << program.getOperand(address + k);
        }
        // Stepping over the operands as well lands on the next opcode. "array 4 1" takes three
        // cells, and a step of one would read its operand 4 as an opcode.
        address += 1 + count;
    }
    return out.str();
}

// The optimiser switch is static on Program, so it holds for whatever is compiled while this
// object lives. It is off before build() runs, and the destructor turns the optimiser back on for
// the tests that follow, also when an ASSERT leaves the test early.
struct Unoptimised : CompiledModel {
    Unoptimised() { Program::setOptimiserDisabled(true); }
    ~Unoptimised() { Program::setOptimiserDisabled(false); }

    ::testing::AssertionResult build(const std::string &declarations,
                                     const std::vector<std::string> &guards) {
        std::string edges;
        // Each guard gets its own self-loop, in the order given, so the position of a guard in the
        // list is also the position of its edge. guardCode() relies on this.
        for (const std::string &g : guards) {
            edges += (edges.empty() ? "" : ", ") + std::string("S -> S { guard ") + g + "; }";
        }
        return compile(declarations + "\nprocess P() { state S; init S; trans " + edges + "; } system P;");
    }
    /// Compiles the k-th guard again and gives its code.
    std::string guardCode(size_t k) {
        // The guard comes from the parsed process, not from the compiled system, because
        // compileExpression() needs the expression tree.
        auto it = parsed->getProcesses().front().instantiated->edges.begin();
        std::advance(it, k);
        base::Pointer<Program> program = compiler->getProgram();
        // The start is noted before compiling, since new code is appended behind everything the
        // model already holds. Printing from here to the end of the program shows this one
        // expression, up to its closing halt.
        const unsigned start = program->label();
        compiler->compileExpression(it->guard);
        return code(*program, start);
    }
    int32_t index(const char *name) { return int32_t(system->findVariable(name)->getIndex()); }
};

} // namespace

TEST(CompilerCodegen, ShapesWithoutOptimiser) {
    Unoptimised m;
    ASSERT_TRUE(
        m.build("clock x, y; int[0,3] i; int a[int[2,5]]; bool b;",
                {"x < 5", "x >= y + 2", "i > 0 || b", "a[i] == 1", "forall (k : int[0,2]) a[k + 2] > 0",
                 "forall (k : int[3,2]) a[k] > 0", "exists (k : int[3,2]) a[k] > 0", "(b ? a[i] : 3) == 1"}));
    // The expected texts are put together from the indices the system really gave, so they check
    // the shape of the code without fixing where the variables are placed.
    const std::string x = std::to_string(m.index("x"));
    const std::string y = std::to_string(m.index("y"));
    const std::string i = std::to_string(m.index("i"));
    // The array is indexed by int[2,5], so its first cell is named a[2], and the index of that
    // cell is the base that the generated code pushes.
    const std::string a = std::to_string(m.index("a[2]"));
    const std::string b = std::to_string(m.index("b"));
    // A clock constraint has the form "first clock minus second clock against a bound". x < 5
    // becomes x - 0 < 5, with the constant 0 as the reference clock, and the operand 1 of cexpr
    // marks the strict comparison.
    EXPECT_EQ(m.guardCode(0), "push " + x + "; loadN 1; push 0; push 5; cexpr 1; halt");
    // x >= y + 2 is turned round to y - x <= -2. That is why y is pushed before x, why the 2 is
    // negated, and why cexpr has the operand 0 for a comparison that is not strict.
    EXPECT_EQ(m.guardCode(1),
              "push " + y + "; loadN 1; push " + x + "; loadN 1; push 2; uminus; cexpr 0; halt");
    // The jump target is an absolute address, and each call of guardCode() lengthens the program,
    // so the size must be read before another guard is compiled. Size - 2 is the final not, just
    // before the halt. With i = 2 the le gives 0, the two nots leave 0, the jump is taken and the
    // final not makes it 1, without looking at b.
    const std::string orCode = m.guardCode(2);
    // i > 0 is !(i <= 0); the disjunction negates, short-circuits and negates back.
    EXPECT_EQ(orCode.substr(orCode.find("; le")), "; le; not; not; copy; jmpz " +
                                                      std::to_string(m.compiler->getProgram()->size() - 2) +
                                                      "; push " + b + "; loadN 1; not; and; not; halt");
    // The lower bound of the index type is taken off before the array instruction: i = 3 gives 3 -
    // 2 = 1, the second of the four cells. The first operand of array is that number of cells.
    EXPECT_EQ(m.guardCode(3),
              "push " + a + "; push " + i + "; loadN 1; push -2; plus; array 4 1; loadN 1; push 1; eq; halt");
    // The body uses a[k + 2], so k from 0 to 2 reaches the cells a[2] to a[4].
    const std::string forall = m.guardCode(4);
    // Counting the letter j counts the jumps, provided that no other instruction name in this code
    // contains it.
    EXPECT_EQ(std::count(forall.begin(), forall.end(), 'j'), 3) << forall; // two jmpz and one jmp
    EXPECT_NE(forall.find("push 0; halt"), std::string::npos) << forall;
    // The range int[3,2] is empty, so the quantifier is decided while compiling: forall holds,
    // exists does not, and no loop or array access is generated.
    EXPECT_EQ(m.guardCode(5), "push 1; halt");
    EXPECT_EQ(m.guardCode(6), "push 0; halt");
    const std::string conditional = m.guardCode(7);
    // The element is loaded inside its own branch, before the jump over the other one. The other
    // branch pushes the plain value 3, so a load placed after the two branches meet would take 3
    // for an address.
    EXPECT_NE(conditional.find("array 4 1; load; jmp"), std::string::npos) << conditional;
}

TEST(CompilerCodegen, ValuesOnStates) {
    CompiledModel m;
    ASSERT_TRUE(
        m.compile("int[0,10] i = 5; int[0,255] u; bool b; clock x, y; meta int[0,9] mm;\n"
                  "int[0,9] r[3]; struct { int[0,9] f; bool g; } s[2] = { {1, true}, {2, false} };\n"
                  "process P() { state S; init S; trans S -> S { assign b = 7, u = i++, r[1] = s[1].f, "
                  "x = y, mm = (i > 5 ? 3 : 4); }, S -> S { assign u += 300; }; } system P;"));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    // Clock 0 is the reference clock and the declared clocks follow in order, so 2 is y here and 1
    // is x further down.
    state->setClock(2, 4.5);
    m.system->getProcesses()[0]->getEdges()[0]->getUpdate()->evaluate(state.get());
    auto value = [&](const char *name) { return m.system->findVariable(name)->getValue(state.get()); };
    // Any value other than zero is stored in a bool as 1, so the 7 does not survive.
    EXPECT_EQ(value("b"), 1);
    // The postfix form yields the value from before the step, so u gets 5 while i becomes 6. The
    // assignments of one update run from left to right, which is why mm, assigned last, already
    // sees i > 5 and gets 3.
    EXPECT_EQ(value("u"), 5);
    EXPECT_EQ(value("i"), 6);
    EXPECT_EQ(value("r[1]"), 2);
    EXPECT_EQ(value("s[0].g"), 1);
    EXPECT_EQ(value("mm"), 3);
    double x = 0;
    state->getClock(1, x);
    EXPECT_EQ(x, 4.5);
    // The assignment x = y copies one clock to another, and the system keeps a mark of that.
    EXPECT_TRUE(m.system->getClockCopies());
    // u holds 5 from the first edge, so u += 300 would give 305, above its upper bound of 255. The
    // try block is needed because the message is checked as well as the type of the exception.
    try {
        m.system->getProcesses()[0]->getEdges()[1]->getUpdate()->evaluate(state.get());
        FAIL() << "no error";
    } catch (const CannotEvaluateExpression &e) {
        EXPECT_STREQ(e.what(), "Assignment is out of range");
    }
}

TEST(CompilerCodegen, DoublesAssignedThroughReferences) {
    // Reference parameters of functions and of templates, bound to variables, array elements, whole
    // arrays of doubles, a choice between variables and an assignment.
    CompiledModel m;
    ASSERT_TRUE(m.compile("double h = 1.0, g[2], a[2] = {1.0, 2.0}, b[2] = {5.0, 6.0}, p, q, r;\n"
                          "void set(double &o) { o = 2.5; o += 1.0; }\n"
                          "void copy(double &x[2], double y[2]) { x = y; x[1] *= 3; }\n"
                          "process P(double &v, const double k) { state S; init S;\n"
                          "  trans S -> S { assign v = k, v -= 0.25; }, S -> S { assign set(h), set(g[0]), "
                          "copy(a, b), set(h > 100.0 ? p : q), set(r = 1.0); }; }\n"
                          "P1 = P(g[1], -3.0); system P1;"));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    // Both edges work on the same state, one after the other, so the values checked below are the
    // sum of their effects.
    for (const base::Pointer<Edge> &edge : m.system->getProcesses()[0]->getEdges()) {
        edge->getUpdate()->evaluate(state.get());
    }
    // The first edge sets g[1] through v to -3.0 and then takes off 0.25. Each call of set()
    // leaves 2.5 + 1.0 = 3.5 in its argument. After set(h), h is 3.5 and not above 100, so the
    // choice binds o to q and p stays 0. In copy() a becomes {5, 6} and its last cell 6 * 3 = 18,
    // while b keeps its 6.
    support::expectDoubles(*m.system, state.get(),
                           {{"h", 3.5},
                            {"g[0]", 3.5},
                            {"g[1]", -3.25},
                            {"a[0]", 5.0},
                            {"a[1]", 18.0},
                            {"b[1]", 6.0},
                            {"p", 0.0},
                            {"q", 3.5},
                            {"r", 3.5}});
}

TEST(CompilerCodegen, ClocksTakeStoredDoublesAndChosenClocks) {
    // A clock set from a double variable, element or call, or from a choice between clocks: the
    // value reached the clock through the int stack and the double stack was read below its start.
    // A choice between clocks compared with a double compared the clock's number.
    CompiledModel m;
    ASSERT_TRUE(m.compile("clock x, y, z; double d = 2.5, e[2] = {0.5, 1.25}; bool c = true, n, far;\n"
                          "double half() { return 0.5; }\n"
                          "process P() { state S; init S; trans S -> S { assign x = d, y = e[1], z = half(), "
                          "far = (c ? x : z) > 2.0; },\n"
                          "  S -> S { assign x = c ? z : y, y = n ? x : z + 1, z = n ? y : c ? x : z; }; }\n"
                          "system P;"));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    // The lambda reads the clocks anew at each call, so it can be used after each edge. The
    // numbers 1 to 3 are x, y and z in the order of their declaration.
    auto clocks = [&] {
        std::vector<double> values;
        for (unsigned k = 1; k <= 3; ++k) {
            double v = 0;
            state->getClock(k, v);
            values.push_back(v);
        }
        return values;
    };
    const auto &edges = m.system->getProcesses()[0]->getEdges();
    edges[0]->getUpdate()->evaluate(state.get());
    EXPECT_EQ(clocks(), (std::vector<double>{2.5, 1.25, 0.5}));
    // c is true, so the choice is x, which was set to 2.5 earlier in the same update, and 2.5 >
    // 2.0 holds.
    EXPECT_EQ(m.system->findVariable("far")->getValue(state.get()), 1);
    edges[1]->getUpdate()->evaluate(state.get());
    // The assignments take effect one by one. x takes z = 0.5, y takes z + 1 = 1.5 because n is
    // false, and z then takes the new x, 0.5. Had z read the x from before this update, it would
    // be 2.5.
    EXPECT_EQ(clocks(), (std::vector<double>{0.5, 1.5, 0.5}));
    EXPECT_TRUE(m.system->getClockCopies());
}

TEST(CompilerCodegen, ComputedDoublesAndClockValuesAreDiscardedFromTheDoubleStack) {
    // An update x + 1 popped the int stack below its start; a choice between a double place and a
    // computed double left an int on one branch and a double on the other, and one with a literal
    // double did not compile.
    CompiledModel m;
    // c is false and n is true, so the unused choices take the computed branch as well as the
    // stored one. The value of each such statement must be removed from the stack it lies on, or
    // the statements after it would work on a wrong stack.
    ASSERT_TRUE(m.compile(
        "clock x; int r; bool c, n = true; double d = 1.0, e = 2.0, g;\n"
        "void run() { c ? d : 1.5; c ? d : e + 1.0; n ? d : e + 1.0; c ? x : x + 1; n ? x : x + 1;\n"
        "  (n ? d : e) = 7.5; g = (c ? d : e + 0.5) + (n ? d : e); r = 5; }\n"
        "process P() { state S; init S; trans S -> S { assign x + 1, run(), n ? x : x + 1; }; }\n"
        "system P;"));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    state->setClock(1, 0.5);
    m.system->getProcesses()[0]->getEdges()[0]->getUpdate()->evaluate(state.get());
    EXPECT_EQ(m.system->findVariable("r")->getValue(state.get()), 5);
    // The choice (n ? d : e) is a place that can be assigned, so d becomes 7.5 and e keeps 2.0.
    // Then g is (2.0 + 0.5) + 7.5 = 10.0.
    support::expectDoubles(*m.system, state.get(), {{"d", 7.5}, {"e", 2.0}, {"g", 10.0}});
    double x = 0;
    state->getClock(1, x);
    // x + 1 only computes a value. Neither it nor the unused choices may change the clock.
    EXPECT_EQ(x, 0.5);
}

TEST(CompilerCodegen, ArraysOfClocksCompareTheirValues) {
    // Compared cell by cell as ints, two arrays of clocks compared their clock numbers: never equal
    // unless the same array. Zones hold no clock values, so the model is marked as reading them.
    CompiledModel m;
    ASSERT_TRUE(m.compile("clock xs[2], ys[2]; int r, s, t;\n"
                          "process P() { state S; init S; trans S -> S { assign r = xs == ys, s = xs != ys, "
                          "t = xs[0] == ys[0]; }; }\nsystem P;"));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    // The four values go to xs[0], xs[1], ys[0] and ys[1], in that order. As each call sets all
    // four clocks, the state can be used again without traces of the call before.
    auto compare = [&](std::vector<double> clocks) {
        for (unsigned k = 0; k < clocks.size(); ++k) {
            // The shift by one leaves out clock 0, the reference clock.
            state->setClock(k + 1, clocks[k]);
        }
        m.system->getProcesses()[0]->getEdges()[0]->getUpdate()->evaluate(state.get());
        auto value = [&](const char *name) { return m.system->findVariable(name)->getValue(state.get()); };
        return std::vector<int32_t>{value("r"), value("s"), value("t")};
    };
    EXPECT_EQ(compare({1.5, 2.0, 1.5, 2.0}), (std::vector<int32_t>{1, 0, 1}));
    // The last cells, 2.0 and 2.5, differ only after the decimal point, so a comparison cut down
    // to whole numbers would call the arrays equal. The first cells still agree, hence t = 1.
    EXPECT_EQ(compare({1.5, 2.0, 1.5, 2.5}), (std::vector<int32_t>{0, 1, 1}));
    // Both arrays hold the same values in a different order. Equality goes cell by cell, so they
    // differ.
    EXPECT_EQ(compare({1.0, 2.0, 2.0, 1.0}), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_TRUE(m.system->getUsesFloatingPoint());
}

TEST(CompilerCodegen, SumsOfDoublesLoadTheirTerms) {
    // Terms that are double variables, expressions and conditionals; the summed array stays as it was.
    CompiledModel m;
    ASSERT_TRUE(
        m.compile("double d[3] = {0.5, -1.5, 2.0}, q, r, s;\n"
                  "process P() { state S; init S; trans S -> S { assign q = sum (i : int[0,2]) d[i], "
                  "r = sum (i : int[0,2]) d[i] * i, s = sum (i : int[0,2]) (i == 1 ? d[i] : 10); }; }\n"
                  "system P;"));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    m.system->getProcesses()[0]->getEdges()[0]->getUpdate()->evaluate(state.get());
    // q is 0.5 - 1.5 + 2.0 = 1.0. r weighs the cells by their index: 0 - 1.5 + 4.0 = 2.5. s takes
    // the int 10 for the indices 0 and 2 and the double d[1] between them: 10 - 1.5 + 10 = 18.5.
    support::expectDoubles(
        *m.system, state.get(),
        {{"q", 1.0}, {"r", 2.5}, {"s", 18.5}, {"d[0]", 0.5}, {"d[1]", -1.5}, {"d[2]", 2.0}});
}

TEST(CompilerCodegen, CompileTimeEvaluationLeavesNoTrace) {
    CompiledModel m;
    ASSERT_TRUE(
        m.compile("const int N = 10; int f(int v) { return v * 2; }\n"
                  "process P() { state S; init S; trans S -> S { guard N - 1 == 9 && f(N) == 20; }; } "
                  "system P;"));
    // The guard is a conjunction of two equalities, so guard[0][0] is N - 1 and guard[1][0] is the
    // call f(N).
    const ZEDA::expression_t guard = m.parsed->getProcesses().front().instantiated->edges.front().guard;
    // The sizes are taken before the evaluations. Finding them unchanged afterwards shows that
    // evaluating a constant, even one that calls a function, leaves neither code nor variables
    // behind.
    const size_t code = m.compiler->getProgram()->size();
    const size_t variables = m.system->getVariables().size();
    EXPECT_EQ(m.compiler->evaluateConstant(guard[0][0]), 9);
    EXPECT_EQ(m.compiler->evaluateConstant(guard[1][0]), 20);
    EXPECT_EQ(m.compiler->evaluateConstant(guard), 1);
    EXPECT_EQ(m.compiler->getProgram()->size(), code);
    EXPECT_EQ(m.system->getVariables().size(), variables);
    std::vector<int32_t> values{7};
    EXPECT_FALSE(m.compiler->evaluateInto(guard[0][0], values, false));
    // The new value 9 goes in front of the values already there, it does not replace them or
    // follow them.
    EXPECT_EQ(values, (std::vector<int32_t>{9, 7}));
}

TEST(CompilerCodegen, CompoundAssignmentsAgreeWithTheirLongFormsAtTheInt32Bounds) {
    // Each pair starts equal and takes the compound and the long form of one step: sums wrap alike.
    struct Case {
        const char *initial, *compound, *longForm;
    };
    // The operand -2147483647 - 1 is the smallest int32, whose negation does not fit in an int32.
    // Starting from that same value, the subtraction itself gives 0, so a compound form that
    // negates its operand and adds has to arrive at 0 too.
    const Case cases[] = {{"2147483647", "v += 1", "w = w + 1"},
                          {"-2147483648", "v -= 1", "w = w - 1"},
                          {"2147483647", "v -= -1", "w = w - -1"},
                          {"-2147483648", "v += -1", "w = w + -1"},
                          {"-2147483648", "v -= -2147483647 - 1", "w = w - (-2147483647 - 1)"},
                          {"2147483647", "v++", "w = w + 1"},
                          {"-2147483648", "--v", "w = w - 1"}};
    for (const Case &c : cases) {
        CompiledModel m;
        // Both variables have the full int32 range, so a wrapped result is still in range. With a
        // smaller range the assignment would end in an exception before there was anything to
        // compare.
        ASSERT_TRUE(m.compile(std::string("int[-2147483648,2147483647] v = ") + c.initial + ", w = " +
                              c.initial + ";\nprocess P() { state S; init S; trans S -> S { assign " +
                              c.compound + ", " + c.longForm + "; }; } system P;"));
        std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
        m.system->getProcesses()[0]->getEdges()[0]->getUpdate()->evaluate(state.get());
        // The two variables are compared with each other and not with a written number, so the
        // test demands agreement and leaves the result itself open.
        EXPECT_EQ(m.system->findVariable("v")->getValue(state.get()),
                  m.system->findVariable("w")->getValue(state.get()))
            << c.compound;
    }
}

TEST(CompilerCodegen, ArraysAndRecordsOfDoublesCompareByValue) {
    // 2.5 and 2.75 read as the same int: the comparison must look at the doubles.
    CompiledModel m;
    // C and D are constants, so the value of same is worked out while compiling. The other
    // comparisons run on the state. The update checks w == u right after the copy, then changes
    // only the double of w, so that the int fields stay equal and the double alone decides. The
    // arrays are treated in the same way.
    ASSERT_TRUE(m.compile("typedef struct { int k; double d; } S;\n"
                          "S u = {1, 2.5}, w; double a[2] = {1.0, 2.5}, b[2]; const double C[1] = {2.5};\n"
                          "const double D[1] = {2.75}; const bool same = C == D;\n"
                          "bool eqS, neS, eqA, neA, copied, constant;\n"
                          "process P() { state S0; init S0; trans S0 -> S0 { assign w = u, copied = w == u, "
                          "w.d = 2.75, eqS = w == u, neS = w != u, b = a, b[1] = 2.75, eqA = a == b, "
                          "neA = a != b, constant = same; }; } system P;"));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    m.system->getProcesses()[0]->getEdges()[0]->getUpdate()->evaluate(state.get());
    auto value = [&](const char *name) { return m.system->findVariable(name)->getValue(state.get()); };
    EXPECT_EQ(value("copied"), 1);
    EXPECT_EQ(value("eqS"), 0);
    EXPECT_EQ(value("neS"), 1);
    EXPECT_EQ(value("eqA"), 0);
    EXPECT_EQ(value("neA"), 1);
    EXPECT_EQ(value("constant"), 0);
}

TEST(CompilerCodegen, ComparisonsWithNaNAreFalse) {
    // a >= b and a > b were the negations of a < b and a <= b, which made them true for a NaN operand.
    const double nan = std::nan("");
    // These are the values that v[0] to v[2] hold once run() has set v[0], so the same indices can
    // be used on both sides.
    const double values[] = {nan, 1.0, 2.0};
    for (const bool optimise : {true, false}) {
        // The switch must be set before the model is compiled, as it governs how the code is
        // generated.
        Program::setOptimiserDisabled(!optimise);
        CompiledModel m;
        // v[3] is 0, and fmod with a zero divisor gives NaN, which is how v[0] gets it at run
        // time. Each comparison has its own power of two, so one int per pair holds all the
        // answers and a wrong one can be read off from the difference.
        const ::testing::AssertionResult compiled = m.compile(
            "double v[4] = {0.0, 1.0, 2.0, 0.0}; int r[3][3], s[3]; int w = 1;\n"
            "void run() {\n"
            "  v[0] = fmod(1.0, v[3]);\n"
            "  for (i : int[0,2]) {\n"
            "    for (j : int[0,2]) r[i][j] = (v[i] >= v[j]) + 2 * (v[i] > v[j]) + 4 * (v[i] <= v[j]) +\n"
            "      8 * (v[i] < v[j]) + 16 * (v[i] == v[j]) + 32 * (v[i] != v[j]) + 64 * !(v[i] >= v[j]);\n"
            "    s[i] = (w >= v[i]) + 2 * (w > v[i]) + 4 * (v[i] >= w) + 8 * (v[i] > w);\n"
            "  }\n"
            "}\n"
            "process P() { state S; init S; trans S -> S { assign run(); }; } system P;");
        // The switch is put back before the ASSERT, which returns from the test on failure and
        // would otherwise leave the optimiser off for later tests.
        Program::setOptimiserDisabled(false);
        ASSERT_TRUE(compiled);
        std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
        m.system->getProcesses()[0]->getEdges()[0]->getUpdate()->evaluate(state.get());
        for (int i = 0; i < 3; ++i) {
            const double a = values[i];
            for (int j = 0; j < 3; ++j) {
                const double b = values[j];
                // The C++ comparisons of the same doubles give the expected mask. With a NaN on
                // either side only != and the negated >= hold: 32 + 64 = 96. For 1.0 and 1.0 the
                // mask is 1 + 4 + 16 = 21.
                const int want = (a >= b) + 2 * (a > b) + 4 * (a <= b) + 8 * (a < b) + 16 * (a == b) +
                                 32 * (a != b) + 64 * !(a >= b);
                const std::string cell = "r[" + std::to_string(i) + "][" + std::to_string(j) + "]";
                EXPECT_EQ(m.system->findVariable(cell.c_str())->getValue(state.get()), want)
                    << cell << (optimise ? "" : " without the optimiser");
            }
            // Here the int w = 1 is compared with a double, on the left and on the right. NaN
            // gives 0, 1.0 gives 1 + 4 = 5 and 2.0 gives 4 + 8 = 12.
            const int want = (1 >= a) + 2 * (1 > a) + 4 * (a >= 1) + 8 * (a > 1);
            const std::string cell = "s[" + std::to_string(i) + "]";
            EXPECT_EQ(m.system->findVariable(cell.c_str())->getValue(state.get()), want)
                << cell << (optimise ? "" : " without the optimiser");
        }
    }
}
