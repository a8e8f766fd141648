// Processes, selects, branchpoints, IO declarations, functions and clock-reset analysis.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/symbol.h"
#include "model/concretestate.h"
#include "model/edge.h"
#include "model/variable.h"
#include "support/compiledmodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using support::CompiledModel;

namespace {

// Checks how templates become processes and edges: free parameters and selects expand into one
// copy per combination of values, edges through a branchpoint are joined, and IO declarations are
// attached to expanded processes. Functions, references and clock resets are checked by running
// updates on a ConcreteState or by asking the compiler. Most tests compile a text in one step; the
// IO test calls load(), alters the parsed model and only then compiles it. The helpers turn a
// system into plain lists in the order of its processes or edges, so that one comparison covers
// both the values and the order of expansion.
std::vector<std::string> processNames(const System &system) {
    std::vector<std::string> names;
    for (const base::Pointer<Process> &p : system.getProcesses()) {
        names.push_back(p->getName());
    }
    return names;
}

/// Applies every edge's update of process 0 to a fresh initial state and reads variable word 0.
std::vector<int32_t> updateResults(System &system) {
    std::vector<int32_t> results;
    for (const base::Pointer<Edge> &edge : system.getProcesses()[0]->getEdges()) {
        // A new state for each edge makes every result depend on that edge alone. Guards and
        // synchronisation are not consulted.
        std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(&system));
        edge->getUpdate()->evaluate(state.get());
        // Word 0 belongs to the variable declared first, so models used with this helper must
        // declare v before any other variable.
        results.push_back(state->getVariables()[0]);
    }
    return results;
}

} // namespace

TEST(CompilerProcess, FreeParametersExpandInLexicographicOrder) {
    CompiledModel m;
    ASSERT_TRUE(m.compile("process P(const int[0,1] i, const int[0,2] j) { int[0,9] v = i * 3 + j; state S; "
                          "init S; } system P;"));
    // The last parameter runs fastest, the reverse of the order used for selects.
    EXPECT_EQ(processNames(*m.system),
              (std::vector<std::string>{"P(0,0)", "P(0,1)", "P(0,2)", "P(1,0)", "P(1,1)", "P(1,2)"}));
    const base::Pointer<Process> &p = m.system->getProcesses()[5];
    ASSERT_EQ(p->getValueTexts().size(), 2u);
    EXPECT_EQ(p->getValueTexts()[0], std::make_pair(std::string("i"), std::string("1")));
    EXPECT_EQ(p->getValueTexts()[1], std::make_pair(std::string("j"), std::string("2")));
    Variable *v = m.system->findVariable("P(1,2).v");
    ASSERT_NE(v, nullptr);
    // The initialiser is computed for each process with its own parameters: 1 * 3 + 2 = 5.
    EXPECT_EQ(v->getInitialValue(), 5);
}

TEST(CompilerProcess, SelectsBindEveryValueFirstVariableFastest) {
    CompiledModel m;
    ASSERT_TRUE(m.compile("int[0,99] v; process P() { state S; init S; trans S -> S { select i : int[0,1], "
                          "j : int[0,2]; assign v = i + 10 * j; }; } system P;"));
    // Here i runs fastest: (0,0) gives 0, (1,0) gives 1, (0,1) gives 10, and so on up to (1,2)
    // with 21.
    EXPECT_EQ(updateResults(*m.system), (std::vector<int32_t>{0, 1, 10, 11, 20, 21}));
    for (const base::Pointer<Edge> &edge : m.system->getProcesses()[0]->getEdges()) {
        // All six copies come from the single edge in the text and keep its number 0.
        EXPECT_EQ(*edge->getNumbers().begin(), 0);
    }
}

// The checker accepts an empty select range; such an edge stands for no edge at all.
TEST(CompilerProcess, EmptySelectRangeGivesNoEdge) {
    CompiledModel m;
    ASSERT_TRUE(m.compile("int[0,9] v; process P() { state S; init S; trans S -> S { select i : int[3,2]; "
                          "assign v = i; }, S -> S { assign v = 1; }; } system P;"));
    // The range int[3,2] holds no value, so the first edge yields no copies and only the second,
    // which assigns 1, is left.
    EXPECT_EQ(updateResults(*m.system), (std::vector<int32_t>{1}));
}

TEST(CompilerProcess, BranchpointEdgesMerge) {
    CompiledModel m;
    ASSERT_TRUE(m.compile("int[0,99] v; chan c;\n"
                          "process P() { state A, B, C; branch X; init A;\n"
                          "  trans A -> X { sync c!; assign v = 1; }, X -> B { assign v = v * 10; },\n"
                          "        X -> C [3]; }\n"
                          "process Q() { state S; init S; trans S -> S { sync c?; }; } system P, Q;"));
    const auto &edges = m.system->getProcesses()[0]->getEdges();
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0]->getTarget()->getName(), "B");
    EXPECT_EQ(edges[1]->getTarget()->getName(), "C");
    // The update of the incoming edge runs first: v = 1, then v * 10, gives 10. In the other order
    // 0 * 10 would be overwritten by 1. The edge to C adds no assignment, so v stays 1.
    EXPECT_EQ(updateResults(*m.system), (std::vector<int32_t>{10, 1}));
    for (const base::Pointer<Edge> &edge : edges) {
        // The two joined edges share the branch number 1 and take their channel and source from A
        // -> X.
        EXPECT_EQ(edge->getBranch(), 1);
        EXPECT_EQ(edge->getChannels(), std::set<int32_t>{1});
        EXPECT_EQ(edge->getSource()->getName(), "A");
    }
    // The number of the outgoing edge comes first, then that of the incoming one. In the order of
    // the text A -> X is 0, X -> B is 1 and X -> C is 2.
    EXPECT_EQ(std::vector<int32_t>(edges[0]->getNumbers().begin(), edges[0]->getNumbers().end()),
              (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(std::vector<int32_t>(edges[1]->getNumbers().begin(), edges[1]->getNumbers().end()),
              (std::vector<int32_t>{2, 0}));
    // The weight written on X -> C is carried over to the joined edge as text.
    EXPECT_EQ(edges[1]->getProbabilityText(), "3");
}

TEST(CompilerProcess, IODeclarationMatchesExpandedName) {
    CompiledModel m;
    // Only loaded here, because the declarations must be added to the parsed model before the
    // compiler runs.
    ASSERT_TRUE(
        m.load("chan a, b; process P(const int[0,1] i, const int[0,1] j) { state S; init S; } system P;"));
    ZEDA::iodecl_t io;
    io.instanceName = "P";
    // The arguments 1 and 0 select the process P(1,0) out of the four that the two free parameters
    // produce.
    io.arguments = {ZEDA::expression_t::createConstant(1), ZEDA::expression_t::createConstant(0)};
    io.inputs.push_back(ZEDA::expression_t::createConstant(2));
    m.parsed->getGlobals().ioDeclarations.push_back(io);
    // A declaration whose name fits no process must be passed over without an error; its output
    // channel must not turn up anywhere.
    ZEDA::iodecl_t unknown;
    unknown.instanceName = "Nobody";
    unknown.outputs.push_back(ZEDA::expression_t::createConstant(1));
    m.parsed->getGlobals().ioDeclarations.push_back(unknown);
    m.system = m.compiler->compile();
    for (const base::Pointer<Process> &p : m.system->getProcesses()) {
        const bool marked = p->getInputChannels() == std::vector<uint32_t>{2};
        // Comparing two truth values checks both directions: P(1,0) has the input, and the other
        // three processes do not.
        EXPECT_EQ(marked, p->getName() == "P(1,0)") << p->getName();
        EXPECT_TRUE(p->getOutputChannels().empty());
    }
}

TEST(CompilerProcess, ConstantFromUserFunctionLeavesNoReturnVariable) {
    CompiledModel m;
    // Q is computed while compiling: f(2) sets w to 2 and returns 3, which then becomes the
    // initial value of r.
    ASSERT_TRUE(m.compile("int f(int v) { int w = v; return w + 1; }\nconst int Q = f(2);\nint[0,9] r = Q;\n"
                          "process P() { state S; init S; } system P;"));
    Variable *r = m.system->findVariable("r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getInitialValue(), 3);
    for (const base::Pointer<Variable> &variable : m.system->getVariables()) {
        // With start position 0, rfind can match only at the very beginning, so this tests for the
        // prefix. The space in it matters, because the variable named just "return" has to exist,
        // as checked after the loop.
        EXPECT_NE(variable->getName().rfind("return ", 0), 0u) << variable->getName();
    }
    EXPECT_NE(m.system->findVariable("return"), nullptr);
}

TEST(CompilerProcess, FunctionsRunOnStates) {
    CompiledModel m;
    ASSERT_TRUE(m.compile("int[0,100] v; bool flags[3];\n"
                          "int total(int n) { int s = 0; for (i : int[1,4]) { s += i; } while (n > 0) { s = "
                          "s + n; n--; } return s; }\n"
                          "void mark(int k) { if (k > 1) flags[k - 1] = true; else flags[0] = 7; }\n"
                          "process P() { state S; init S; trans S -> S { assign v = total(3), mark(3), "
                          "mark(0); }; } system P;"));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    m.system->getProcesses()[0]->getEdges()[0]->getUpdate()->evaluate(state.get());
    // The for loop adds 1 + 2 + 3 + 4 = 10 and the while loop 3 + 2 + 1 = 6, together 16.
    EXPECT_EQ(m.system->findVariable("v")->getValue(state.get()), 16);
    // The call mark(0) takes the else branch and stores 7 in a bool, which reads back as 1. The
    // call mark(3) sets flags[2], and flags[1] is left alone.
    EXPECT_EQ(m.system->findVariable("flags[0]")->getValue(state.get()), 1);
    EXPECT_EQ(m.system->findVariable("flags[1]")->getValue(state.get()), 0);
    EXPECT_EQ(m.system->findVariable("flags[2]")->getValue(state.get()), 1);
}

TEST(CompilerProcess, NonZeroClockResets) {
    struct Case {
        const char *update;
        // The answer rests on the range of the assigned value and not on its current one: n and
        // a[id] start at 0 but can reach 3, so they count. Copying another clock does not.
        bool expected;
    } cases[] = {{"x = 0", false}, {"x = 5", true}, {"x = y", false}, {"x = a[id]", true}, {"x = n", true}};
    for (const Case &c : cases) {
        CompiledModel m;
        ASSERT_TRUE(
            m.compile(std::string("int[0,3] n; process P(const int[0,1] id) { clock x, y; int[0,3] a[2]; "
                                  "state S; init S; trans S -> S { assign ") +
                      c.update + "; }; } system P;"));
        EXPECT_EQ(m.compiler->hasNonZeroClockResets(), c.expected) << c.update;
    }
}

TEST(CompilerProcess, ReferenceParametersAndArguments) {
    CompiledModel m;
    ASSERT_TRUE(
        m.compile("int g = 4; int out;\n"
                  "void add(int &t, int v) { t += v; }\n"
                  "process P(const int &r) { state S; init S; trans S -> S { assign out = r, add(out, 10); "
                  "}; }\n"
                  "process W(int &r) { state S; init S; trans S -> S { assign add(r, r + 1); }; }\n"
                  "Q = P(3); V = W(g); system Q, V;"));
    const std::vector<base::Pointer<Variable>> &table = m.system->getVariables();
    // Each process: its index constant, then the reference cell holding an address; a constant argument
    // gets a constant of its own just before the cell.
    auto offset = [&](const ZEDA::instance_t &instance) {
        return size_t(m.compiler->getRootScope()->resolve(instance.symbol)->getAbsoluteOffset());
    };
    // Both are table rows where a process begins: q for Q, the first in the system line, and v for
    // V, the last.
    const size_t q = offset(m.parsed->getProcesses().front());
    const size_t v = offset(m.parsed->getProcesses().back());
    // These rows can be evaluated with a null state because their values are fixed at compile
    // time. For Q the constant 3 is in row q + 1 and the reference cell in q + 2 holds that row's
    // index.
    EXPECT_EQ(table[q]->evaluate(nullptr), 0);
    EXPECT_EQ(table[q + 2]->evaluate(nullptr), int32_t(q + 1));
    EXPECT_EQ(table[q + 1]->evaluate(nullptr), 3);
    // W is bound to the variable g, so no extra constant is made and the cell directly after the
    // index constant holds g's own row.
    EXPECT_EQ(size_t(table[v + 1]->evaluate(nullptr)), m.system->findVariable("g")->getIndex());

    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    m.system->getProcesses()[1]->getEdges()[0]->getUpdate()->evaluate(state.get());
    // The argument r + 1 is 5 and is added through two references, r and t, to g itself: 4 + 5 =
    // 9.
    EXPECT_EQ(m.system->findVariable("g")->getValue(state.get()), 9);
    m.system->getProcesses()[0]->getEdges()[0]->getUpdate()->evaluate(state.get());
    // First out becomes 3, read through the constant reference, then add(out, 10) makes it 13.
    EXPECT_EQ(m.system->findVariable("out")->getValue(state.get()), 13);
}

// Names of an expanded template do not resolve from the process's outer Symbol: ranges then come
// from the expression's type instead of a missing Symbol.
TEST(CompilerProcess, ClockResetAnalysisFromOuterProcessScope) {
    CompiledModel m;
    ASSERT_TRUE(
        m.compile("process P(const int[0,1] id) { clock x; int[0,3] a[2]; struct { int[0,2] f; } s; "
                  "state S; init S; trans S -> S { assign x = a[id]; }, S -> S { assign x = s.f; }; } "
                  "system P;"));
    const ZEDA::instance_t &instance = m.parsed->getProcesses().front();
    // The edges are taken from the parsed model and analysed directly, so the scope has to be set
    // by hand.
    m.compiler->setScope(m.compiler->getRootScope()->resolve(instance.symbol));
    for (const ZEDA::edge_t &edge : instance.instantiated->edges) {
        // The type ranges 0 to 3 for a[id] and 0 to 2 for s.f both reach above zero, so each reset
        // counts as non-zero.
        EXPECT_TRUE(m.compiler->isNonZeroClockReset(edge.assignment)) << edge.assignment.toString(false);
    }
    // The scope is state of the compiler, so it is put back to the root where it belongs outside
    // the analysis.
    m.compiler->setScope(m.compiler->getRootScope());
}
