// The interpreter run on code emitted without the optimiser: values, run-time errors and where they are
// reported, variable and clock operations, calls.

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "program_support.h"
#include "zeda/builtins.h"

#include <climits>
#include <cmath>
#include <random>
#include <string>

namespace {

// Runs short hand-written instruction lists through the interpreter with the optimiser off and
// checks what they leave behind. A list is appended to the fixture's program and executed from the
// address where it begins, so one program serves a whole table of cases. Results are read from the
// stack, from the double result kept in the state, or from variables and clocks. Cases that must
// fail are caught as exceptions, and their message and source position are compared. The later
// fixture adds a small system so that references, range checks, clocks and calls have something to
// act on.
constexpr int32_t IMIN = INT32_MIN;

struct RunResult {
    // Doubles as the number of values left on the stack. Slot 0 is not counted, so 0 means an
    // empty stack.
    int32_t position;
    std::vector<int32_t> stack; // values 1 ... position
};

// Jump targets in the code are relative to its first word.
RunResult run(Program &program, PublicState *state, std::vector<Instr> code) {
    // Read before anything is emitted, because code from earlier runs stays in the program and
    // this list goes behind it. The same number is the offset for the jumps and the address handed
    // to execute.
    const unsigned start = program.size();
    // Targets count words, not instructions: a push takes two words and a halt one. In "jmpz
    // taken" the words are push 0-1, jmpz 2-3, push 4-5, halt 6, so target 7 is the push of 9. If
    // the list begins at word 40, the target becomes 47. The code parameter is a copy, so the
    // caller's table keeps its relative targets.
    for (Instr &instr : code) {
        if (instr.op == opJmp || instr.op == opJmpz) {
            instr.a += int32_t(start);
        }
    }
    emitAll(program, code);
    RunResult result;
    result.position = program.execute(state, int32_t(start));
    // Starts at 1 because slot 0 holds the parked dummy and no result. An empty stack gives no
    // pass through the loop and an empty vector.
    for (int32_t i = 1; i <= result.position; ++i) {
        result.stack.push_back(program.stackValue(unsigned(i)));
    }
    return result;
}

// One program and the stack it must leave, bottom value first. The code has to end in halt itself,
// since run adds nothing to it.
struct IntCase {
    const char *name;
    std::vector<Instr> code; // ends in halt
    std::vector<int32_t> stack;
};

class InterpreterTest : public ::testing::Test {
protected:
    // Declared before the program, so rewriting is already off when the first instruction is
    // emitted. With it on, push 2, push 3, mult would be folded to push 6 while emitting, and the
    // test would no longer exercise the interpreter's own multiplication.
    OptimiserSwitch off{false};
    // Has no system, so code run in this fixture must not refer to variables.
    base::Pointer<Program> program = new Program(nullptr);
    // No state words and a single clock; the tests here need the state mainly to receive the
    // double result.
    TestState state{nullptr, 0, 1};
};

TEST_F(InterpreterTest, IntegerOperations) {
    // Expected values follow two's complement: 65536 * 65536 is 2^32 and wraps to 0, and a shift
    // count of 33 acts as 33 mod 32 = 1, giving 2. The array case has size 3 and element width 4,
    // so index 2 on base 10 gives 10 + 2 * 4 = 18. The logical operations treat any non-zero value
    // as true, so 2 and -3 give 1 for and, and 0 for xor.
    const std::vector<IntCase> cases = {
        {"halt alone", {{opHalt}}, {}},
        {"mult", {{opPush, 2}, {opPush, 3}, {opMult}, {opHalt}}, {6}},
        {"div truncates", {{opPush, -7}, {opPush, 2}, {opDiv}, {opHalt}}, {-3}},
        {"mod has the sign of a", {{opPush, -7}, {opPush, 2}, {opMod}, {opHalt}}, {-1}},
        {"min int div -1 wraps", {{opPush, IMIN}, {opPush, -1}, {opDiv}, {opHalt}}, {IMIN}},
        {"min int mod -1", {{opPush, IMIN}, {opPush, -1}, {opMod}, {opHalt}}, {0}},
        {"plus wraps", {{opPush, INT32_MAX}, {opPush, 1}, {opPlus}, {opHalt}}, {IMIN}},
        {"minus wraps", {{opPush, IMIN}, {opPush, 1}, {opMinus}, {opHalt}}, {INT32_MAX}},
        {"mult wraps", {{opPush, 65536}, {opPush, 65536}, {opMult}, {opHalt}}, {0}},
        {"uminus of min int", {{opPush, IMIN}, {opUminus}, {opHalt}}, {IMIN}},
        {"shift count mod 32", {{opPush, 1}, {opPush, 33}, {opBlsh}, {opHalt}}, {2}},
        {"left shift into sign", {{opPush, 3}, {opPush, 31}, {opBlsh}, {opHalt}}, {IMIN}},
        {"arithmetic right shift", {{opPush, -8}, {opPush, 1}, {opBrsh}, {opHalt}}, {-4}},
        {"bit operations",
         {{opPush, 12},
          {opPush, 10},
          {opBand},
          {opPush, 12},
          {opPush, 10},
          {opBor},
          {opPush, 12},
          {opPush, 10},
          {opBxor},
          {opHalt}},
         {8, 14, 6}},
        {"logic",
         {{opPush, 2},
          {opPush, -3},
          {opAnd},
          {opPush, 2},
          {opPush, -3},
          {opXor},
          {opPush, 0},
          {opNot},
          {opHalt}},
         {1, 0, 1}},
        {"comparisons",
         {{opPush, 1},
          {opPush, 2},
          {opLt},
          {opPush, 2},
          {opPush, 2},
          {opLe},
          {opPush, 2},
          {opPush, 3},
          {opEq},
          {opHalt}},
         {1, 1, 0}},
        {"min max",
         {{opPush, -4}, {opPush, 3}, {opMin}, {opPush, -4}, {opPush, 3}, {opMax}, {opHalt}},
         {-4, 3}},
        {"copy pop swap", {{opPush, 1}, {opPush, 2}, {opCopy}, {opPop}, {opSwap}, {opHalt}}, {2, 1}},
        {"array element reference", {{opPush, 10}, {opPush, 2}, {opArray, 3, 4}, {opHalt}}, {18}},
        {"jmpz taken", {{opPush, 0}, {opJmpz, 7}, {opPush, 7}, {opHalt}, {opPush, 9}, {opHalt}}, {9}},
        {"jmpz not taken", {{opPush, 1}, {opJmpz, 7}, {opPush, 7}, {opHalt}, {opPush, 9}, {opHalt}}, {7}},
        {"jmp", {{opJmp, 5}, {opPush, 7}, {opHalt}, {opPush, 9}, {opHalt}}, {9}},
        {"nop and passing assert", {{opNop}, {opPush, 5}, {opAssert}, {opPush, 4}, {opHalt}}, {4}},
        {"int plus a double comparison",
         {{opPush, 5}, dpush(1.5), dpush(2.5), {opDoubleLT}, {opPlus}, {opHalt}},
         {6}},
        {"double LE on equal values and NaN",
         {dpush(2.5), dpush(2.5), {opDoubleLE}, dpush(NAN), dpush(1.0), {opDoubleLT}, {opHalt}},
         {1, 0}},
        {"rational to double",
         {{opPush, 7}, {opPush, 2}, {opRational2Double}, dpush(3.5), {opDoubleLE}, {opHalt}},
         {1}},
    };
    for (const IntCase &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = run(*program, &state, c.code);
        // Compared apart from the contents, so that a wrong depth shows up as a plain number as
        // well as a differing vector.
        EXPECT_EQ(result.position, int32_t(c.stack.size()));
        EXPECT_EQ(result.stack, c.stack);
    }
}

// Pins down how the stack is laid out: the first push moves a dummy zero into slot 0, and real
// values begin at slot 1. The run helper relies on this when it reads from 1 upward. The earlier
// run dirties the stack first, so a leftover value could not pass for a freshly written one.
TEST_F(InterpreterTest, FirstPushParksDummyZero) {
    program->emit(positionOf(0), opPush, 99);
    program->emit(positionOf(0), opHalt);
    // Address 0 is right here because the fixture makes a new program for each test and these are
    // its first instructions.
    program->execute(&state, 0); // leaves 99 in the slot reused below
    const unsigned start = emitAll(*program, {{opPush, 2}, {opPush, 3}, {opMult}, {opHalt}});
    // Two pushes and a mult leave one value, so the position is 1 although slot 0 has been written
    // too.
    ASSERT_EQ(program->execute(&state, int32_t(start)), 1);
    EXPECT_EQ(program->stackValue(0), 0);
    EXPECT_EQ(program->stackValue(1), 6);
}

// The code stops short of returning its value; the test appends the return and the halt to each
// case.
struct DoubleCase {
    const char *name;
    std::vector<Instr> code; // leaves one double, returned through opDoubleRet
    double value;
};

TEST_F(InterpreterTest, DoubleOperations) {
    // Several cases fix exact rounding. The logarithm is ln divided by ln 10, so log 1000 is
    // 2.9999999999999996 and its floor is 2, not 3. An exponent of the most negative int has
    // magnitude 2^31, which does not fit in an int32_t; as that is even, -1.0 gives 1.0, while 2.0
    // underflows to 0. Dividing by 1e-15 is still allowed, whereas the error cases show 1e-17
    // being refused as zero.
    const std::vector<DoubleCase> cases = {
        {"divide by 1e-15", {dpush(1.0), dpush(1e-15), {opDoubleDiv}}, 1.0 / 1e-15},
        {"divide by NaN", {dpush(1.0), dpush(NAN), {opDoubleDiv}}, NAN},
        {"pow with whole exponent", {dpush(-8.0), dpush(3.0), {opDoublePow}}, -512.0},
        {"int power -2", {dpush(2.0), {opPush, -2}, {opDoubleInt}}, 0.25},
        {"int power 0", {dpush(2.0), {opPush, 0}, {opDoubleInt}}, 1.0},
        {"int power 10", {dpush(3.0), {opPush, 10}, {opDoubleInt}}, 59049.0},
        {"int power of min int, magnitude 2^31", {dpush(-1.0), {opPush, IMIN}, {opDoubleInt}}, 1.0},
        {"int power of min int underflows", {dpush(2.0), {opPush, IMIN}, {opDoubleInt}}, 0.0},
        {"log as ln / ln 10", {dpush(1000.0), {opDoubleLog}}, 2.9999999999999996},
        {"floor of log 1000", {dpush(1000.0), {opDoubleLog}, {opDoubleFloor}}, 2.0},
        {"ln", {dpush(1.0), {opDoubleLn}}, 0.0},
        {"sqrt of negative zero", {dpush(-0.0), {opDoubleSqrt}}, -0.0},
        {"sqrt of NaN", {dpush(NAN), {opDoubleSqrt}}, NAN},
        {"arithmetic",
         {dpush(1.5), dpush(2.0), {opDoubleMul}, dpush(0.5), {opDoubleMinus}, {opDoubleNeg}},
         -2.5},
        {"int to double and plus", {{opPush, -3}, {opInt2Double}, dpush(0.25), {opDoublePlus}}, -2.75},
        {"fabs ceil", {dpush(-2.5), {opDoubleFAbs}, {opDoubleCeil}}, 3.0},
        {"cos sin exp", {dpush(0.0), {opDoubleCos}, {opDoubleExp}, {opDoubleSin}}, std::sin(std::exp(1.0))},
    };
    for (const DoubleCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the cases are const and two instructions have to be added at the end.
        std::vector<Instr> code = c.code;
        code.emplace_back(opDoubleRet);
        code.emplace_back(opHalt);
        // A marker that none of the cases expects. Without it, code that never stored its result
        // could pass on the value left by the case before.
        state.setDoubleResult(-123.0);
        // The return takes the double off the stack, so nothing may remain at the halt.
        EXPECT_EQ(run(*program, &state, code).position, 0);
        // NaN compares unequal to everything, itself included, so it needs its own test. The other
        // branch compares bits because == would accept 0.0 where the square root of -0.0 must give
        // -0.0.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(state.getDoubleResult()));
        } else {
            EXPECT_TRUE(sameBits(state.getDoubleResult(), c.value)) << state.getDoubleResult();
        }
    }
}

// The failing field is an index into the code list counted from 0, not a word address. In push 7,
// push 0, div it is 2, the div itself.
struct ErrorCase {
    const char *name;
    std::vector<Instr> code; // instruction `failing` raises the message
    const char *message;
    int failing;
};

TEST_F(InterpreterTest, RunTimeErrorsAtTheFailingInstruction) {
    // The values sit at the edges of what is accepted. For size 3, index 3 is the first one too
    // large and -1 the first too small. For fint, 2^31 is the first whole value above the int
    // range, while 2147483647.9 still truncates to a valid int in the integer library test. A NaN
    // exponent with a negative base is refused as well, rather than passed on as NaN.
    const std::vector<ErrorCase> cases = {
        {"div by zero", {{opPush, 7}, {opPush, 0}, {opDiv}, {opHalt}}, "Division by zero", 2},
        {"mod by zero", {{opPush, 7}, {opPush, 0}, {opMod}, {opHalt}}, "Division by zero", 2},
        {"negative left shift",
         {{opPush, 1}, {opPush, -1}, {opBlsh}, {opHalt}},
         "Left shift count is negative",
         2},
        {"negative right shift",
         {{opPush, 1}, {opPush, -1}, {opBrsh}, {opHalt}},
         "Right shift count is negative",
         2},
        {"index = size", {{opPush, 0}, {opPush, 3}, {opArray, 3, 1}, {opHalt}}, "Index out of range", 2},
        {"index -1", {{opPush, 0}, {opPush, -1}, {opArray, 3, 1}, {opHalt}}, "Index out of range", 2},
        {"assert of 0", {{opPush, 1}, {opPush, 0}, {opAssert}, {opHalt}}, "Assertion failure", 2},
        {"double div by 1e-17", {dpush(1.0), dpush(1e-17), {opDoubleDiv}, {opHalt}}, "Division by zero", 2},
        {"double div by -0.0", {dpush(1.0), dpush(-0.0), {opDoubleDiv}, {opHalt}}, "Division by zero", 2},
        {"rational by zero",
         {{opPush, 3}, {opPush, 0}, {opRational2Double}, {opHalt}},
         "Division by zero",
         2},
        {"sqrt of negative", {dpush(-1.0), {opDoubleSqrt}, {opHalt}}, "Sqrt of negative number", 1},
        {"ln of zero", {dpush(0.0), {opDoubleLn}, {opHalt}}, "Log of non-positive number", 1},
        {"log of negative", {dpush(-1.0), {opDoubleLog}, {opHalt}}, "Log of non-positive number", 1},
        {"pow of negative by 0.5",
         {dpush(-8.0), dpush(0.5), {opDoublePow}, {opHalt}},
         "Bad values for pow",
         2},
        {"pow of negative by NaN",
         {dpush(-8.0), dpush(NAN), {opDoublePow}, {opHalt}},
         "Bad values for pow",
         2},
        {"fint of NaN",
         {dpush(NAN), {opBuiltin, ZEDA::BUILTIN_FINT}, {opHalt}},
         "Double value out of int range",
         1},
        {"fint of 2^31",
         {dpush(2147483648.0), {opBuiltin, ZEDA::BUILTIN_FINT}, {opHalt}},
         "Double value out of int range",
         1},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new start for each case, behind the code that failed before it. The same program and
        // state go on being used after an exception, so the table also checks that execute can be
        // entered again after a throw.
        const unsigned start = emitAll(*program, c.code);
        try {
            program->execute(&state, int32_t(start));
            // Reached only when execute returns normally. It records a failure without leaving the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const CannotEvaluateExpression &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            // Both ends of the range are compared, which ties the error to the one instruction
            // that raised it and not to a neighbour.
            EXPECT_EQ(e.getPosition().start, positionOf(c.failing).start);
            EXPECT_EQ(e.getPosition().end, positionOf(c.failing).end);
        }
    }
}

// Variables, clocks and calls, on a system with a small layout.
class InterpreterVariableTest : public ::testing::Test {
protected:
    // Declares the whole layout first and only then builds the program and the state, because the
    // state is sized from the word and clock counts the system has at that moment. The variables
    // a, b, c and d are added one after another, and the block operations rely on their indices
    // being consecutive: two words from b are b and c. Only a has the narrow range 0 to 5, which
    // makes it the handy target for refused values.
    InterpreterVariableTest() {
        // Added first so that it takes clock number 0; x and y then become clocks 1 and 2, the
        // numbers used in the clock constraints.
        system->addClock("t(0)");
        x = int32_t(system->addClock("x")->getIndex());
        y = int32_t(system->addClock("y")->getIndex());
        a = int32_t(system->addStateVariable("a", 0, 5, 0)->getIndex());
        b = int32_t(system->addStateVariable("b", -10, 10, 0)->getIndex());
        c = int32_t(system->addStateVariable("c", -10, 10, 0)->getIndex());
        d = int32_t(system->addStateVariable("d", -10, 10, 0)->getIndex());
        program = new Program(system.get());
        state = std::make_unique<TestState>(system.get(), system->getStateWords(), system->getClockCount());
    }

    int32_t value(int32_t index) { return system->getVariables()[size_t(index)]->evaluate(state.get()); }
    // Fails the test if v is outside the variable's range. The assertion returns from this helper
    // only, so the calling test carries on with the old value.
    void set(int32_t index, int32_t v) {
        ASSERT_TRUE(system->getVariables()[size_t(index)]->setValue(state.get(), v));
    }
    // Runs code that must throw, and checks the message and where the position starts. What was
    // stored before the failing instruction stays in the state, so a test can look at it
    // afterwards.
    void expectError(const std::vector<Instr> &code, const char *message, int failing) {
        const unsigned start = emitAll(*program, code);
        try {
            program->execute(state.get(), int32_t(start));
            ADD_FAILURE() << "no error";
        } catch (const CannotEvaluateExpression &e) {
            EXPECT_EQ(std::string(e.what()), message);
            EXPECT_EQ(e.getPosition().start, positionOf(failing).start);
        }
    }

    OptimiserSwitch off{false};
    // Declared ahead of the program and the state, which are both given its raw pointer, so that
    // it is released after them.
    base::Pointer<System> system = new System();
    base::Pointer<Program> program;
    std::unique_ptr<TestState> state;
    int32_t x, y, a, b, c, d;
};

TEST_F(InterpreterVariableTest, LoadsAndStores) {
    set(b, 3);
    set(c, -4);
    // Shows what each form leaves on the stack. A load replaces the reference by the value, and a
    // load of two words from b gives 3 and -4 in index order. The store and storeI leave the
    // target's reference behind, hence the a and d at the end; storeIPop leaves nothing. It also
    // runs last, so a ends at 5 and not at the 4 stored before.
    const RunResult r = run(*program, state.get(),
                            {{opLid, b},
                             {opPush, b},
                             {opLoad},
                             {opPush, b},
                             {opLoadN, 2},
                             {opPush, a},
                             {opPush, 4},
                             {opStore},
                             {opStoreI, d, 7},
                             {opStoreIPop, a, 5},
                             {opHalt}});
    EXPECT_EQ(r.stack, (std::vector<int32_t>{3, 3, 3, -4, a, d}));
    EXPECT_EQ(value(a), 5);
    EXPECT_EQ(value(d), 7);
}

TEST_F(InterpreterVariableTest, BlockOperations) {
    set(b, 1);
    set(c, 2);
    // d := c via assignN 1, then (b, c) compared with (c, d), then increment.
    const RunResult r = run(*program, state.get(),
                            {{opPush, d},
                             {opPush, c},
                             {opAssignN, 1},
                             {opPop},
                             {opPush, b},
                             {opPush, c},
                             {opCompareN, 2},
                             {opPush, c},
                             {opPush, c},
                             {opCompareN, 0},
                             {opPush, b},
                             {opPush, 3},
                             {opIncrement},
                             {opHalt}});
    // The first comparison sets (b, c) = (1, 2) against (c, d) = (2, 2) and gives 0. A comparison
    // of zero words finds no difference and gives 1. The increment leaves the reference to b, and
    // b becomes 1 + 3 = 4.
    EXPECT_EQ(r.stack, (std::vector<int32_t>{0, 1, b}));
    EXPECT_EQ(value(d), 2);
    EXPECT_EQ(value(b), 4);
    set(d, 2);
    set(c, 2);
    set(b, 2);
    // With b, c and d all 2 the two overlapping blocks agree, so the same comparison now gives 1.
    EXPECT_EQ(run(*program, state.get(), {{opPush, b}, {opPush, c}, {opCompareN, 2}, {opHalt}}).stack,
              std::vector<int32_t>{1});
}

TEST_F(InterpreterVariableTest, StoreNWritesInOrderAndStopsAtTheRefusal) {
    const RunResult r =
        run(*program, state.get(), {{opPush, b}, {opPush, -1}, {opPush, 2}, {opStoreN, 2}, {opHalt}});
    // The two values are gone and only the reference to the first target remains, as after a
    // single store.
    EXPECT_EQ(r.stack, std::vector<int32_t>{b});
    EXPECT_EQ(value(b), -1);
    EXPECT_EQ(value(c), 2);

    // a takes 5 but b refuses 11; c is never reached.
    expectError({{opPush, a}, {opPush, 5}, {opPush, 11}, {opPush, 9}, {opStoreN, 3}, {opHalt}},
                "Assignment is out of range", 4);
    // The write to a is not undone when b refuses its value. A block store that fails therefore
    // leaves the state partly changed.
    EXPECT_EQ(value(a), 5);
    EXPECT_EQ(value(b), -1);
    EXPECT_EQ(value(c), 2);
}

TEST_F(InterpreterVariableTest, RefusedAssignments) {
    // Covers the different ways of storing, each with a value just outside the range or well
    // beyond it. Adding 6 takes a past its upper bound of 5 from any value it may hold.
    expectError({{opPush, a}, {opPush, 6}, {opStore}, {opHalt}}, "Assignment is out of range", 2);
    expectError({{opStoreI, a, -1}, {opHalt}}, "Assignment is out of range", 0);
    expectError({{opStoreIPop, b, 11}, {opHalt}}, "Assignment is out of range", 0);
    expectError({{opPush, a}, {opPush, 6}, {opIncrement}, {opHalt}}, "Assignment is out of range", 2);
    set(b, -10);
    // A block copy checks the value against the target's range: -10 is valid for b but not for a.
    expectError({{opPush, a}, {opPush, b}, {opAssignN, 1}, {opHalt}}, "Assignment is out of range", 2);
    // A clock refuses a negative value with the same message as a variable.
    expectError({{opPush, x}, {opPush, -1}, {opStore}, {opHalt}}, "Assignment is out of range", 2);
}

TEST_F(InterpreterVariableTest, Clocks) {
    // Indexed by clock number: t(0), x, y.
    state->clockValues = {0.0, 2.5, 1.0};
    // x - y = 1.5: neither <= 1 nor < 1 holds; y - t(0) <= 1 (raw 3) does.
    const RunResult r = run(*program, state.get(),
                            {{opPush, 1},
                             {opPush, 2},
                             {opPush, 1},
                             {opCexpr, 0},
                             {opPush, 1},
                             {opPush, 2},
                             {opPush, 1},
                             {opCexpr, 1},
                             {opCexpri, 2, 0, 3},
                             {opHalt}});
    // In the packed form the bound is doubled and 1 is added when equality is allowed, so raw 3 is
    // 1 * 2 + 1, meaning <= 1. With y at 1.0 that holds exactly at the bound, giving the final 1.
    EXPECT_EQ(r.stack, (std::vector<int32_t>{0, 0, 1}));
    run(*program, state.get(), {{opPush, x}, {opPush, 2}, {opClockCopy}, {opPop}, {opHalt}});
    EXPECT_EQ(state->clockValues[1], 1.0);
    run(*program, state.get(), {{opPush, y}, dpush(4.25), {opDoubleStore}, {opPop}, {opHalt}});
    EXPECT_EQ(state->clockValues[2], 4.25);
    run(*program, state.get(),
        {{opPush, x},
         {opPush, y},
         {opClockCopyN, 1},
         {opPop},
         {opPush, 1},
         {opDoubleLoad},
         {opDoubleRet},
         {opHalt}});
    // The block copy brought y's 4.25 into x, which is then read back as clock 1.
    EXPECT_EQ(state->getDoubleResult(), 4.25);
    run(*program, state.get(), {{opPush, x}, {opPush, 3}, {opStore}, {opPop}, {opHalt}});
    // An int stored through a reference to a clock is converted to a double.
    EXPECT_EQ(state->clockValues[1], 3.0);
}

TEST_F(InterpreterVariableTest, CallLeavesTheStackAsBeforeTheReference) {
    // The body stores 4 into b, pushes junk and returns.
    const unsigned body = emitAll(*program, {{opPush, 11}, {opPush, 12}, {opStoreIPop, b, 4}, {opReturn}});
    // A call does not take a code address directly. It takes a reference to a variable whose value
    // is the address, here a constant holding the first word of the body.
    const int32_t f = int32_t(system->addConstant(int32_t(body))->getIndex());
    const RunResult r =
        run(*program, state.get(), {{opPush, 5}, {opPush, f}, {opCall}, {opPush, 6}, {opHalt}});
    // The 11 and 12 pushed by the body are dropped on return and the reference is consumed, so 6
    // lands directly on 5.
    EXPECT_EQ(r.stack, (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(value(b), 4);

    // A nested call: the outer body calls the inner one between pushes.
    const unsigned outer = emitAll(*program, {{opPush, 21}, {opPush, f}, {opCall}, {opPop}, {opReturn}});
    const int32_t g = int32_t(system->addConstant(int32_t(outer))->getIndex());
    const RunResult nested =
        run(*program, state.get(), {{opPush, 1}, {opPush, 2}, {opPush, g}, {opCall}, {opHalt}});
    EXPECT_EQ(nested.stack, (std::vector<int32_t>{1, 2}));
}

} // namespace

namespace {

// The library's own value of a function of doubles, written out again so that the machine's table of
// functions is checked against it.
double libraryValue(int32_t id, double a, double b) {
    switch (id) {
    case ZEDA::BUILTIN_FMOD:
        return std::fmod(a, b);
    case ZEDA::BUILTIN_FMIN:
        return std::fmin(a, b);
    case ZEDA::BUILTIN_FMAX:
        return std::fmax(a, b);
    case ZEDA::BUILTIN_ROUND:
        return std::round(a);
    case ZEDA::BUILTIN_TRUNC:
        return std::trunc(a);
    case ZEDA::BUILTIN_CBRT:
        return std::cbrt(a);
    case ZEDA::BUILTIN_EXP2:
        return std::exp2(a);
    case ZEDA::BUILTIN_LOG2:
        return std::log2(a);
    case ZEDA::BUILTIN_LOG10:
        return std::log10(a);
    case ZEDA::BUILTIN_TAN:
        return std::tan(a);
    case ZEDA::BUILTIN_ASIN:
        return std::asin(a);
    case ZEDA::BUILTIN_ACOS:
        return std::acos(a);
    case ZEDA::BUILTIN_ATAN:
        return std::atan(a);
    case ZEDA::BUILTIN_ATAN2:
        return std::atan2(a, b);
    case ZEDA::BUILTIN_SINH:
        return std::sinh(a);
    case ZEDA::BUILTIN_COSH:
        return std::cosh(a);
    case ZEDA::BUILTIN_TANH:
        return std::tanh(a);
    case ZEDA::BUILTIN_HYPOT:
        return std::hypot(a, b);
    default:
        // An id with no case expects NaN, so a new function of doubles that returns ordinary
        // numbers fails the test until it is added here.
        return NAN;
    }
}

} // namespace

TEST_F(InterpreterTest, LibraryFunctionsGiveTheCLibrarysValues) {
    // A fixed seed, so repeated runs of the same build use the same arguments.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> wide(-50.0, 50.0);
    std::uniform_real_distribution<double> unit(-1.2, 1.2);
    const double specials[] = {0.0, -0.0, 1.0, -1.0, 0.5, -2.5, INFINITY, -INFINITY, NAN};
    for (int32_t id = 0; id < ZEDA::BUILTIN_COUNT; ++id) {
        const ZEDA::builtin_info_t &info = ZEDA::builtinInfo(id);
        if (info.random) {
            continue; // draws are checked against their distributions, not the C library
        }
        // libraryValue handles doubles only; functions that take or return ints are tested
        // separately below.
        if (info.integerArgument || info.integerResult) {
            continue;
        }
        for (int k = 0; k < 60; ++k) {
            // Arguments across the domain of the inverse trigonometric functions and beyond it.
            const double a = k < 9 ? specials[k] : (k % 2 ? unit(rng) : wide(rng));
            // For multiples of 3, k % 9 is 0, 3 or 6, so b is then 0.0, -1.0 or INFINITY. It is
            // chosen even when the function takes one argument, but pushed only when it takes two.
            const double b = k % 3 == 0 ? specials[k % 9] : wide(rng);
            std::vector<Instr> code = {dpush(a)};
            if (info.arity == 2) {
                code.push_back(dpush(b));
            }
            code.insert(code.end(), {{opBuiltin, id}, {opDoubleRet}, {opHalt}});
            ASSERT_EQ(run(*program, &state, code).position, 0);
            const double expected = libraryValue(id, a, b);
            SCOPED_TRACE(std::string(info.name) + " " + std::to_string(a) + " " + std::to_string(b));
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(state.getDoubleResult()));
            } else {
                // Exact equality with no tolerance, since both sides are meant to come from the
                // same library function. Here 0.0 and -0.0 count as equal.
                EXPECT_EQ(expected, state.getDoubleResult());
            }
        }
    }
}

TEST_F(InterpreterTest, IntegerLibraryFunctions) {
    const std::vector<IntCase> cases = {
        {"abs",
         {{opPush, -7},
          {opBuiltin, ZEDA::BUILTIN_ABS},
          {opPush, 7},
          {opBuiltin, ZEDA::BUILTIN_ABS},
          {opHalt}},
         {7, 7}},
        {"abs of the most negative int wraps",
         {{opPush, IMIN}, {opBuiltin, ZEDA::BUILTIN_ABS}, {opHalt}},
         {IMIN}},
        {"fint truncates toward zero",
         {dpush(-2.7),
          {opBuiltin, ZEDA::BUILTIN_FINT},
          dpush(2147483647.9),
          {opBuiltin, ZEDA::BUILTIN_FINT},
          {opHalt}},
         {-2, INT32_MAX}},
    };
    for (const IntCase &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = run(*program, &state, c.code);
        // The vector has one entry per stack position, so this checks the depth as well.
        EXPECT_EQ(result.stack, c.stack);
    }
}
