// Random code in the shapes the code generator emits, built once with the optimiser and once without,
// run on the same random states: the result, the double result, the variables, the clocks and any
// error with its position must be the same.

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "program_support.h"
#include "support/soak.h"

#include <climits>
#include <random>
#include <sstream>
#include <string>

namespace {

// Holds the indices through which generated code addresses its variables. For arr and arr2 it is
// the index of element 0; the generator adds 0 to 3 to reach an element, so the four must have
// consecutive indices.
struct Layout {
    int32_t clockX, clockY; // variable indices of the clocks 1 and 2
    int32_t a, b, c;        // ranges [-5, 5], [0, 7], all ints
    int32_t arr, arr2;      // four elements each, ranges [-3, 3] and [-100, 100]
    int32_t k3, kMinus1;    // constants
};

// Emits one random program into a program; the same seed gives the same emission sequence.
class Generator {
public:
    Generator(Program &program, const Layout &layout, unsigned seed)
        : program(program), v(layout), rng(seed) {}

    // The statements leave the stack as they found it, so the final integer expression supplies
    // the value on top at the halt. Half of the programs also return a double first, which the
    // comparison reads separately through getDoubleResult().
    void generate() {
        const int statements = pick(0, 3);
        for (int i = 0; i < statements; ++i) {
            statement();
        }
        if (chance(2)) {
            doubleExpr(3);
            emit(opDoubleRet);
        }
        intExpr(3);
        emit(opHalt);
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(int oneIn) { return pick(1, oneIn) == 1; }

    // Each instruction gets its own position number, so an error reported from the wrong
    // instruction shows up as a difference. The one-in-eight label() calls put labels even between
    // an operand and its operator. These draws don't depend on the optimiser, which keeps both
    // builds of a seed in step.
    void emit(op_t op, int32_t a = 0, int32_t b = 0) {
        if (chance(8)) {
            program.label();
        }
        program.emit(positionOf(counter++), op, a, b);
    }
    void emitDouble(double d) {
        const Instr i = dpush(d);
        emit(opDoublePush, i.a, i.b);
    }

    // INT_MIN and INT_MAX push arithmetic to overflow, 0 serves as a divisor, and 33 and -7 lie
    // outside 0 to 31 when used as shift counts. The bounds of pick must follow the length of the
    // table.
    int32_t intConstant() {
        static const int32_t values[] = {0, 1, -1, 2, 3, 33, -7, INT_MIN, INT_MAX};
        return values[pick(0, 8)];
    }
    double doubleConstant() {
        static const double values[] = {0.5, 0.0, -0.0, 1e-17, -8.0, 1.0, 2.0, 1000.0, 3.0, -1.0};
        return values[pick(0, 9)];
    }
    // A braced list is evaluated from left to right, so the two element offsets are drawn in a
    // fixed order before the choice itself. Each call uses three draws, even when it returns a
    // plain variable.
    int32_t scalar() {
        const int32_t scalars[] = {v.a, v.b, v.c, v.arr + pick(0, 3), v.arr2 + pick(0, 3), v.k3, v.kMinus1};
        return scalars[pick(0, 6)];
    }
    // Leaves out k3 and kMinus1, which scalar() may return, so that generated code reads constants
    // but has no store to them.
    int32_t writable() {
        const int32_t targets[] = {v.a, v.b, v.c, v.arr + pick(0, 3), v.arr2 + pick(0, 3)};
        return targets[pick(0, 4)];
    }

    // Emits code that leaves one integer on the stack. At depth 0 just the three leaf kinds
    // remain, which ends the recursion; above that, binary operators have two of the twelve
    // numbers and so come up twice as often as another kind.
    void intExpr(int depth) {
        const int kind = depth <= 0 ? pick(0, 2) : pick(0, 11);
        switch (kind) {
        case 0:
            emit(opPush, intConstant());
            break;
        case 1:
            emit(opLid, scalar());
            break;
        case 2:
            emit(opPush, scalar());
            emit(opLoad);
            break;
        // The index is an arbitrary expression, so it may fall outside 0 to 3 and give an error
        // instead of an element.
        case 3: { // array element
            emit(opPush, chance(2) ? v.arr : v.arr2);
            intExpr(depth - 1);
            emit(opArray, 4, 1);
            emit(opLoad);
            break;
        }
        case 4:
            intExpr(depth - 1);
            emit(chance(2) ? opUminus : opNot);
            break;
        case 5:
        case 6: {
            static const op_t ops[] = {opPlus, opMinus, opMult, opDiv, opMod, opBand, opBor, opBxor, opBlsh,
                                       opBrsh, opAnd,   opXor,  opLt,  opLe,  opEq,   opMin, opMax};
            intExpr(depth - 1);
            intExpr(depth - 1);
            emit(ops[pick(0, 16)]);
            break;
        }
        // Subtraction isn't commutative, so a swap that the optimiser dropped or applied twice
        // would change the result: 7 - 2 is 5, but 2 - 7 is -5.
        case 7:
            intExpr(depth - 1);
            intExpr(depth - 1);
            emit(opSwap);
            emit(opMinus);
            break;
        case 8: {
            static const op_t compare[] = {opDoubleLT, opDoubleLE, opDoubleEq, opDoubleGE, opDoubleGT};
            doubleExpr(depth - 1);
            doubleExpr(depth - 1);
            emit(compare[pick(0, 4)]);
            break;
        }
        case 9: // clock constraint
            emit(opLid, chance(2) ? v.clockX : v.clockY);
            emit(opPush, pick(0, 2));
            intExpr(depth - 1);
            emit(opCexpr, pick(0, 1));
            break;
        // Doubles a value that is computed once, so an operand of 5 gives 10. The operand may
        // itself contain an assignment, which must not be repeated.
        case 10:
            intExpr(depth - 1);
            emit(opCopy);
            emit(opPlus);
            break;
        // opStore leaves the target's address on the stack, and opLoad reads the stored value back
        // through it. In statement() the closing opPop removes the same address.
        default: // an assignment used as a value
            emit(opPush, writable());
            intExpr(depth - 1);
            emit(opStore);
            emit(opLoad);
            break;
        }
    }

    // Leaves one double on the stack and calls intExpr() for mixed operations, with the depth
    // falling on each call in either direction. Numbers -1 and 0 both mean a constant, so at depth
    // 0 two leaves in three are constants.
    void doubleExpr(int depth) {
        const int kind = depth <= 0 ? pick(-1, 1) : pick(-1, 6);
        switch (kind) {
        case -1:
        case 0:
            emitDouble(doubleConstant());
            break;
        case 1:
            emit(opPush, pick(0, 2));
            emit(opDoubleLoad);
            break;
        case 2:
            intExpr(depth - 1);
            emit(opInt2Double);
            break;
        case 3:
            intExpr(depth - 1);
            intExpr(depth - 1);
            emit(opRational2Double);
            break;
        case 4: {
            static const op_t ops[] = {opDoubleCos,  opDoubleSin,  opDoubleExp,  opDoubleLn,    opDoubleLog,
                                       opDoubleSqrt, opDoubleFAbs, opDoubleCeil, opDoubleFloor, opDoubleNeg};
            doubleExpr(depth - 1);
            emit(ops[pick(0, 9)]);
            break;
        }
        case 5: {
            static const op_t ops[] = {opDoublePlus, opDoubleMinus, opDoubleMul, opDoubleDiv, opDoublePow};
            doubleExpr(depth - 1);
            doubleExpr(depth - 1);
            emit(ops[pick(0, 4)]);
            break;
        }
        default:
            doubleExpr(depth - 1);
            intExpr(depth - 1);
            emit(opDoubleInt);
            break;
        }
    }

    // Each case ends with one leftover integer on the stack, which the shared opPop at the end
    // removes. A new case must keep to this, or the stack would grow from statement to statement.
    void statement() {
        switch (pick(0, 6)) {
        case 0:
            emit(opPush, writable());
            intExpr(2);
            emit(opStore);
            break;
        case 1: { // array element assignment
            emit(opPush, chance(2) ? v.arr : v.arr2);
            intExpr(1);
            emit(opArray, 4, 1);
            intExpr(2);
            emit(opStore);
            break;
        }
        // The array's address goes below the n values, and n stays within the four elements.
        // Values outside the array's range, such as 33 for arr, exercise the refusal in the middle
        // of a list.
        case 2: { // list initialisation
            const int n = pick(1, 4);
            emit(opPush, chance(2) ? v.arr : v.arr2);
            for (int i = 0; i < n; ++i) {
                intExpr(1);
            }
            emit(opStoreN, n);
            break;
        }
        // The target address is pushed before the source. The same copy is emitted either as a
        // load and a store of n words or as one opAssignN. Copying from arr2 to arr can carry a
        // value such as 50 into the range [-3, 3].
        case 3: { // block copy
            const int n = pick(1, 4);
            const bool forward = chance(2);
            emit(opPush, forward ? v.arr : v.arr2);
            emit(opPush, forward ? v.arr2 : v.arr);
            if (chance(2)) {
                emit(opLoadN, n);
                emit(opStoreN, n);
            } else {
                emit(opAssignN, n);
            }
            break;
        }
        case 4:
            emit(opPush, writable());
            intExpr(1);
            emit(opIncrement);
            break;
        case 5: // clock reset to an integer
            emit(opPush, chance(2) ? v.clockX : v.clockY);
            intExpr(1);
            emit(opStore);
            break;
        default: // clock set to a double
            emit(opPush, chance(2) ? v.clockX : v.clockY);
            doubleExpr(2);
            emit(opDoubleStore);
            break;
        }
        emit(opPop);
    }

    Program &program;
    const Layout &v;
    std::mt19937 rng;
    int counter = 0;
};

// The defaults matter after an error: position and top then stay 0 in both outcomes and compare
// equal, while the variables and clocks still show what was written before the error.
struct Outcome {
    std::string error;
    int32_t errorStart = 0, errorEnd = 0;
    int32_t position = 0, top = 0;
    double doubleResult = 0;
    std::vector<int32_t> ints;
    std::vector<double> clocks;
};

// Works on a copy of the initial state, so the plain and the optimised program start from the same
// values. An exception of another type isn't caught here and fails the test.
Outcome runOn(Program &program, const TestState &initial) {
    TestState state = initial;
    Outcome outcome;
    try {
        outcome.position = program.execute(&state, 0);
        outcome.top = program.stackValue(unsigned(outcome.position));
    } catch (const CannotEvaluateExpression &e) {
        outcome.error = e.what();
        outcome.errorStart = e.getPosition().start;
        outcome.errorEnd = e.getPosition().end;
    }
    outcome.doubleResult = state.getDoubleResult();
    outcome.ints = state.ints;
    outcome.clocks = state.clockValues;
    return outcome;
}

// Doubles are compared by sameBits because EXPECT_EQ would reject two equal NaN results. The size
// check is an ASSERT so that the loop can't index past the shorter vector.
void expectSame(const Outcome &off, const Outcome &on) {
    EXPECT_EQ(off.error, on.error);
    EXPECT_EQ(off.errorStart, on.errorStart);
    EXPECT_EQ(off.errorEnd, on.errorEnd);
    EXPECT_EQ(off.position, on.position);
    EXPECT_EQ(off.top, on.top);
    EXPECT_TRUE(sameBits(off.doubleResult, on.doubleResult)) << off.doubleResult << " vs " << on.doubleResult;
    EXPECT_EQ(off.ints, on.ints);
    ASSERT_EQ(off.clocks.size(), on.clocks.size());
    for (size_t i = 0; i < off.clocks.size(); ++i) {
        EXPECT_TRUE(sameBits(off.clocks[i], on.clocks[i])) << "clock " << i;
    }
}

TEST(DifferentialTest, OptimisedCodeComputesWhatPlainCodeComputes) {
    base::Pointer<System> system = new System();
    Layout v{};
    // Added first, so that x and y become clocks 1 and 2 as Layout expects. Its value is the
    // leading 0.0 in clockValues below.
    system->addClock("t(0)");
    v.clockX = int32_t(system->addClock("x")->getIndex());
    v.clockY = int32_t(system->addClock("y")->getIndex());
    // The order of these declarations is relied on when the state is filled: words 0 to 2 are a, b
    // and c, 3 to 6 are arr, and 7 to 10 are arr2.
    v.a = int32_t(system->addStateVariable("a", -5, 5, 0)->getIndex());
    v.b = int32_t(system->addStateVariable("b", 0, 7, 0)->getIndex());
    v.c = int32_t(system->addStateVariable("c", INT_MIN, INT_MAX, 0)->getIndex());
    for (int i = 0; i < 4; ++i) {
        const int32_t index =
            int32_t(system->addStateVariable("arr[" + std::to_string(i) + "]", -3, 3, 0)->getIndex());
        v.arr = i == 0 ? index : v.arr;
    }
    for (int i = 0; i < 4; ++i) {
        const int32_t index =
            int32_t(system->addStateVariable("arr2[" + std::to_string(i) + "]", -100, 100, 0)->getIndex());
        v.arr2 = i == 0 ? index : v.arr2;
    }
    v.k3 = int32_t(system->addConstant(3)->getIndex());
    v.kMinus1 = int32_t(system->addConstant(-1)->getIndex());

    // States come from a generator of their own, one sequence for the whole test. A program can be
    // rebuilt from its seed alone, but its states also depend on how many programs ran before it.
    std::mt19937 stateRng(soak::seed(7));
    int errors = 0;
    const int programs = soak::cases(5000, 50000);
    const unsigned first = soak::seed(0);
    // The comparison with != lets the unsigned seed wrap: from 4294967295, two programs use the
    // seeds 4294967295 and 0. A < would end such a loop at once.
    for (unsigned seed = first; seed != first + unsigned(programs); ++seed) {
        base::Pointer<Program> plain, optimised;
        {
            // The switch object must be alive during both the construction and the emission, so
            // the whole build stays inside this block.
            OptimiserSwitch off{false};
            plain = new Program(system.get());
            Generator(*plain, v, seed).generate();
        }
        {
            OptimiserSwitch on{true};
            optimised = new Program(system.get());
            Generator(*optimised, v, seed).generate();
        }
        for (int run = 0; run < 3; ++run) {
            TestState state(system.get(), system->getStateWords(), system->getClockCount());
            const auto value = [&](int lo, int hi) {
                return std::uniform_int_distribution<int>(lo, hi)(stateRng);
            };
            const std::vector<std::pair<int32_t, int32_t>> ranges = {{-5, 5}, {0, 7}, {-1000, 1000}};
            for (size_t i = 0; i < 3; ++i) {
                state.ints[i] = value(ranges[i].first, ranges[i].second);
            }
            for (size_t i = 3; i < 7; ++i) {
                state.ints[i] = value(-3, 3);
            }
            for (size_t i = 7; i < 11; ++i) {
                state.ints[i] = value(-100, 100);
            }
            // Overwrites one of the three scalars. Index 1 with INT_MAX, for example, puts
            // 2147483647 into b, whose range is [0, 7].
            state.ints[size_t(value(0, 2))] = value(0, 1) ? INT_MIN : INT_MAX; // c, or a refused value
            // The two clocks take half steps from 0 to 3, so a draw of 5 gives 2.5 and both whole
            // and fractional values meet the clock constraints.
            state.clockValues = {0.0, double(value(0, 6)) / 2, double(value(0, 6)) / 2};

            const Outcome off = runOn(*plain, state);
            const Outcome on = runOn(*optimised, state);
            if (!off.error.empty()) {
                errors++;
            }
            expectSame(off, on);
            // The checks in expectSame() don't end this test, and its ASSERT returns just from
            // that function. Asking here stops at the first difference, with both listings and the
            // seed.
            if (::testing::Test::HasFailure()) {
                std::ostringstream code;
                code << "plain:\n" << *plain << "optimised:\n" << *optimised;
                FAIL() << "seed " << seed << " run " << run << "\n" << code.str();
            }
        }
    }
    // Both outcomes occur often enough to mean something (3 runs of each program).
    EXPECT_GT(errors, programs * 3 / 10);
    // With 5000 programs there are 15000 runs, and the two bounds ask for more than 1500 and fewer
    // than 13500 errors, that is between 10 and 90 per cent.
    EXPECT_LT(errors, programs * 27 / 10);
}

} // namespace
