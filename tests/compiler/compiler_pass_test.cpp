// End-to-end compilation of small models.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "model/concretestate.h"
#include "model/edge.h"
#include "model/symbolicstate.h"
#include "support/compiledmodel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

using support::CompiledModel;

namespace {

// Compiles small models given as text and checks what comes out: the printed variable table, a
// dump compared with a stored text, the initial states, edge guards and updates, and the text and
// position of errors. Tests that expect a failure call load() first and then run the compiler
// themselves, so that its exception reaches their catch block. Compiler's switches are static and
// outlive a test, so a test that sets one also sets it back to false. The model below is shared by
// the layout, dump and state tests, so changing it moves table rows, state words and the dump
// together.
const char *const exampleModel = R"(const int N = 2; int[0,3] x = 1; bool b; clock c; chan go;
process P(const int[0,1] id) { clock y; int[0,5] k; state A { y <= 4 }, B; init A;
  trans A -> B { guard x < 3 && y >= 1; sync go!; assign k = id + 1, y = 0; }, B -> A { sync go?; }; }
system P;
)";

// A file that cannot be opened gives an empty string, so a missing golden file shows up as a
// failed comparison and not as an error of its own.
std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The variable names the folder that holds "data", not "data" itself; when it is unset the path
// becomes ./data/ plus the name, relative to the working directory.
std::string dataPath(const char *name) {
    const char *folder = std::getenv("KALMUR_TEST_DATA");
    return std::string(folder == nullptr ? "." : folder) + "/data/" + name;
}

} // namespace

TEST(CompilerPass, ExampleLayout) {
    CompiledModel m;
    ASSERT_TRUE(m.compile(exampleModel));
    std::ostringstream out;
    m.system->printVariables(out);
    // A var row reads index, lower bound, upper bound, initial value, state word and name: x is
    // row 2, spans 0 to 3, starts at 1 and sits in word 0. Constants and locations take rows but
    // no state word, so P(0).k is row 9 yet word 2. Clocks have a count of their own: P(0).y is
    // row 8 but clock 2.
    EXPECT_EQ(out.str(),
              "0:clock:0:t(0)\n1:const:2\n2:var:0:3:1:0:x\n3:var:0:1:0:1:b\n4:clock:1:c\n5:const:1\n"
              "6:const:0\n7:const:0\n8:clock:2:P(0).y\n9:var:0:5:0:2:P(0).k\n10:location::A\n"
              "11:location::B\n12:const:1\n13:const:1\n14:clock:3:P(1).y\n15:var:0:5:0:3:P(1).k\n"
              "16:location::A\n17:location::B\n");
    // The system line names P without an argument, so id stays free and its range int[0,1] gives
    // two processes in value order.
    ASSERT_EQ(m.system->getProcesses().size(), 2u);
    EXPECT_EQ(m.system->getProcesses()[1]->getName(), "P(1)");
    EXPECT_TRUE(m.system->getHasGlobalClocks());
}

// The compile pass returns with the dump collected; printing it is the caller's step.
TEST(CompilerPass, DumpMatchesGolden) {
    // The destructor turns the switch off on every way out of the test, including the early return
    // of ASSERT_TRUE and an exception from compile(). Otherwise later tests in the same run would
    // compile with it on.
    struct CompileOnly {
        CompileOnly() { Compiler::setCompileOnly(true); }
        ~CompileOnly() { Compiler::setCompileOnly(false); }
    } compileOnly;
    CompiledModel m;
    ASSERT_TRUE(m.load(exampleModel));
    m.compiler->compile();
    std::ostringstream out;
    m.compiler->printDump(out);
    const std::string dump = out.str();
    const std::string golden = dataPath("example_dump.txt");
    // In update mode the golden file is rewritten before it is compared. The temporary stream is
    // destroyed at the end of its statement, so the text is flushed and closed by the time
    // readFile opens it.
    if (std::getenv("KALMUR_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden) << dump;
    }
    EXPECT_EQ(dump, readFile(golden));
}

TEST(CompilerPass, ExampleStatesAndEdges) {
    CompiledModel m;
    ASSERT_TRUE(m.compile(exampleModel));
    System *system = m.system.get();

    SymbolicState *initial = system->getInitialState();
    // The array is indexed by state word, the last number before the name in a var row, and not by
    // table row.
    const int32_t *values = initial->getVariables();
    EXPECT_EQ(values[0], 1); // x
    EXPECT_EQ(values[1], 0); // b
    EXPECT_EQ(values[2], 0); // P(0).k
    EXPECT_EQ(values[3], 0); // P(1).k
    EXPECT_EQ(initial->getLocation(0)->getName(), "A");
    EXPECT_EQ(initial->getLocation(1)->getName(), "A");
    // The symbolic state is given back through release(), while the concrete state below is owned
    // by a unique_ptr. The values pointer is not used after this.
    initial->release();

    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(system));
    // Edges keep the order of the trans list: 0 is A -> B with go!, 1 is B -> A with go?.
    const Edge *send = system->getProcesses()[0]->getEdges()[0].get();
    const Edge *receive = system->getProcesses()[0]->getEdges()[1].get();
    Edge *send1 = system->getProcesses()[1]->getEdges()[0].get();
    // Clock 2 is P(0).y. With x still at its initial 1, the part x < 3 holds and y alone decides:
    // 1.0 meets y >= 1 exactly, 0.5 does not.
    state->setClock(2, 1.0);
    EXPECT_TRUE(const_cast<Edge *>(send)->evaluateGuard(state.get()));
    state->setClock(2, 0.5);
    EXPECT_FALSE(const_cast<Edge *>(send)->evaluateGuard(state.get()));
    // Setting y back to 1.0 leaves x = 3 as the only reason for the next guard to fail.
    state->setClock(2, 1.0);
    state->getVariables()[0] = 3;
    EXPECT_FALSE(const_cast<Edge *>(send)->evaluateGuard(state.get()));

    // Updates run here without regard to the guard, which is false while x is 3. The assignment k
    // = id + 1 gives 1 in P(0) and 2 in P(1), stored in words 2 and 3.
    send->getUpdate()->evaluate(state.get());
    send1->getUpdate()->evaluate(state.get());
    EXPECT_EQ(state->getVariables()[2], 1);
    EXPECT_EQ(state->getVariables()[3], 2);
    // Starting from -1 shows that getClock really wrote the value; the update has set the clock
    // from 1.0 to 0.
    double y = -1;
    state->getClock(2, y);
    EXPECT_EQ(y, 0.0);

    // The sign tells the direction: go is channel 1, so sending gives 1 and receiving gives -1.
    EXPECT_EQ(send->getChannels(), std::set<int32_t>{1});
    EXPECT_EQ(receive->getChannels(), std::set<int32_t>{-1});
    EXPECT_EQ(receive->getSyncText(), "go?");
    EXPECT_EQ(send->getSource()->getName(), "A");
    EXPECT_EQ(send->getTarget()->getName(), "B");
}

namespace {

// A model that must load but must not compile. The message is compared with the whole of what(),
// numbers included.
struct ErrorCase {
    const char *model;
    const char *message;
    const char *at; ///< text whose first occurrence starts the error's position; null: the whole file
};

// Completes cases that hold only declarations. It is appended and never put in front, so offsets
// into the case's own text stay valid.
const char *const tail = "\nprocess Q() { state S; init S; } system Q;\n";

} // namespace

TEST(CompilerPass, CompileErrorsHaveTextAndPosition) {
    // Copy counts are products of range sizes: 1024 * 1025 = 1049600, 1024 * 1024 * 2 = 2097152,
    // 65536^3 = 281474976710656. Two nested sums of 1024 reach exactly 1048576 and are still
    // accepted, so the error of the triple sum points at its third.
    const ErrorCase cases[] = {
        {"int[0,3] z = 5;", "$Initial_value_out_of_range", "5;"},
        {"int[3,0] z;", "$Upper_bound_must_be_larger_than_lower_bound", "int[3,0]"},
        {"const int M = 1 / 0;", "Division by zero", "1 / 0"},
        {"int[0,2000000000] n; clock x;\nprocess R() { state S { x <= n }; init S; } system R;",
         "$Out_of_range_clock_constraint", "x <= n"},
        {"int[0,5000] i; clock x;\nprocess R() { state S; init S; trans S -> S { guard x <= i * 1000000; }; "
         "} "
         "system R;",
         "$Out_of_range_clock_constraint", "x <= i * 1000000"},
        {"chan a, b; chan priority a < b; chan priority b < a;",
         "$Inconsistent_priorities_for_channels 1 $and 1", nullptr},
        // Expansions multiply: each fits the limit of 2^20 copies, together they do not, and are refused
        // before they are made (nested, they hung, making 2^30 copies).
        {"clock x;\nprocess R() { state S; init S; trans S -> S { guard forall (i : int[0,1023]) "
         "forall (j : int[0,1024]) x >= i - j; }; } system R;",
         "the expansion would make 1049600 copies; the limit is 1048576", "forall (j"},
        {"int f() { return sum (i : int[0,1023]) sum (j : int[0,1023]) sum (k : int[0,1]) 1; }",
         "the expansion would make 2097152 copies; the limit is 1048576", "sum (k"},
        {"int v;\nprocess R() { state S; init S; trans S -> S { select s : int[0,1023]; "
         "guard exists (i : int[0,1024]) i == s; }; } system R;",
         "the expansion would make 1049600 copies; the limit is 1048576", "exists"},
        {"int v;\nprocess R() { state S; branch X; init S; trans S -> X { select s : int[0,1023]; "
         "assign v = s; }, X -> S { select t : int[0,1024]; assign v = t; }; } system R;",
         "the expansion would make 1049600 copies; the limit is 1048576", "X -> S"},
        // The product of the selects, not where counting stopped.
        {"int v;\nprocess R() { state S; init S; trans S -> S { select i : int[0,65535], j : int[0,65535], "
         "k : int[0,65535]; assign v = 1; }; } system R;",
         "the expansion would make 281474976710656 copies; the limit is 1048576", "S -> S"},
        // A gantt chart's parameters and its entries' selects expand as selects do (10^10 charts were
        // made one by one until memory ran out).
        {"int v;\nprocess R() { state S; init S; } system R;\n"
         "gantt { G(i : int[0,99999], j : int[0,99999]): v == i -> j; }",
         "the expansion would make 10000000000 copies; the limit is 1048576", "int[0,99999]"},
        {"int v;\nprocess R() { state S; init S; } system R;\n"
         "gantt { G(i : int[0,1023]): v == i -> i, for (j : int[0,1024]) v == j -> j; }",
         "the expansion would make 1049600 copies; the limit is 1048576", "int[0,1024]"},
        {"int v;\nprocess R() { state S; init S; } system R;\n"
         "gantt { G(i : int[0,1023]): forall (j : int[0,1024]) v != j -> i; }",
         "the expansion would make 1049600 copies; the limit is 1048576", "forall"},
    };
    for (const ErrorCase &c : cases) {
        std::string text = c.model;
        if (text.find("system") == std::string::npos) {
            text += tail;
        }
        CompiledModel m;
        // Loading must succeed, because these errors belong to compiling. A failure here ends the
        // whole test, whereas a missing error below is only recorded and the loop goes on.
        ASSERT_TRUE(m.load(text)) << text;
        try {
            m.compiler->compile();
            ADD_FAILURE() << "no error for " << text;
        } catch (const CompileError &e) {
            EXPECT_STREQ(e.what(), c.message) << text;
            if (c.at != nullptr) {
                // The fragment must be chosen so that its first occurrence is the right one. A
                // fragment that is not in the text would turn into offset -1.
                EXPECT_EQ(m.offsetOf(e.getPosition()), int32_t(text.find(c.at))) << text;
            } else if (std::string(c.message).find("$Out_of") == std::string::npos) {
                // An error tied to no single place spans the whole file, from 0 to the largest
                // int32_t. The priority cycle a < b, b < a is such a case.
                EXPECT_EQ(e.getPosition().start, 0) << text;
                EXPECT_EQ(e.getPosition().end, 2147483647) << text;
            }
        }
    }
}

TEST(CompilerPass, FreeParameterWithEmptyRange) {
    // The range runs from 2 down to 1 and so holds no value. For a free parameter that is an
    // error, placed at the type.
    const std::string text = "process P(int[2,1] i) { state S; init S; } system P;";
    CompiledModel m;
    ASSERT_TRUE(m.load(text));
    try {
        m.compiler->compile();
        FAIL() << "no error";
    } catch (const CompileError &e) {
        EXPECT_STREQ(e.what(), "$Upper_bound_must_be_larger_than_lower_bound");
        EXPECT_EQ(m.offsetOf(e.getPosition()), int32_t(text.find("int[2,1]")));
    }
}

TEST(CompilerPass, ForcedFullPriorityOrderNeedsOneDeclaration) {
    CompiledModel m;
    // The two declarations do not contradict each other; they are refused only because the forced
    // mode wants the order in one declaration.
    ASSERT_TRUE(m.load(std::string("chan a, b, c; chan priority a < b; chan priority c < b;") + tail));
    Compiler::setForceFullPriorityOrder(true);
    try {
        m.compiler->compile();
        // FAIL would return from the test here and skip the reset of the static switch below.
        ADD_FAILURE() << "no error";
    } catch (const CompileError &e) {
        EXPECT_STREQ(e.what(), "$Priority_declaration_must_be_on_single_line");
        EXPECT_EQ(e.getPosition().start, 0);
        EXPECT_EQ(e.getPosition().end, 2147483647);
    }
    Compiler::setForceFullPriorityOrder(false);
}

TEST(CompilerPass, TooManyLocations) {
    CompiledModel m;
    // The free parameter has 9000001 values and each process has 2 locations, which makes
    // 18000002, above the limit of 16777216.
    ASSERT_TRUE(m.load("process P(const int[0,9000000] id) { state A, B; init A; } system P;"));
    try {
        m.compiler->compile();
        FAIL() << "no error";
    } catch (const RuntimeError &e) {
        EXPECT_STREQ(e.what(), "Cannot handle systems with more than 16777216 locations");
    }
}

// Range analysis must not divide by a zero bound; the run reports the division.
TEST(CompilerPass, ModuloByZeroInClockBoundCompilesAndFailsAtRunTime) {
    CompiledModel m;
    // The same kind of error in a constant's initialiser, such as 1 / 0, stops the compilation; in
    // a guard it must wait until the guard is evaluated.
    ASSERT_TRUE(
        m.compile("clock x;\nprocess R() { state S; init S; trans S -> S { guard x < 5 % 0; }; } system R;"));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    Edge *edge = m.system->getProcesses()[0]->getEdges()[0].get();
    try {
        edge->evaluateGuard(state.get());
        FAIL() << "no error";
    } catch (const CannotEvaluateExpression &e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
}
