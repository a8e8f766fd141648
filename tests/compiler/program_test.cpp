// Programs: operand counts, listing, code editing, stack sizing and expressions made from code.

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "compiler/programexpression.h"
#include "program_support.h"

#include <sstream>

namespace {

// The result is one instruction's line with its newline, so lines of several addresses can be
// joined and compared with the output of a whole program.
std::string listing(const Program &program, unsigned address) {
    std::ostringstream out;
    program.printListing(out, address);
    return out.str();
}

TEST(ProgramTest, OperandCounts) {
    // Code is walked by these counts: decode() steps 1 + count words from one operation to the
    // next, so a wrong count would make it take an operand for an operation, or the reverse.
    const std::vector<std::pair<op_t, unsigned>> cases = {
        {opPush, 1},         {opLoad, 0},          {opLoadN, 1},         {opLid, 1},
        {opStoreN, 1},       {opStoreI, 2},        {opStoreIPop, 2},     {opAssignN, 1},
        {opCompareN, 1},     {opClockCopyN, 1},    {opCexpr, 1},         {opCexpri, 3},
        {opArray, 2},        {opJmp, 1},           {opJmpz, 1},          {opHalt, 0},
        {opCall, 0},         {opDoublePush, 2},    {opDoubleLE, 0},      {opNop, 0},
        {opBuiltin, 1},      {opDoubleLoadVar, 0}, {opDoubleAssignN, 1}, {opDoubleCompareN, 1},
        {opClockCompareN, 1}};
    for (const auto &[op, count] : cases) {
        EXPECT_EQ(Program::operandCount(op), count) << opName(op);
    }
    // A value that is no operation has to throw, since a made-up count would send a walk through
    // the code to a wrong address.
    EXPECT_THROW(Program::operandCount(op_t(opCount)), Bug);
}

TEST(ProgramTest, ListingLines) {
    // The addresses expected below count every word as emitted, so no instructions may be
    // combined.
    OptimiserSwitch off{false};
    base::Pointer<Program> program = new Program(nullptr);
    for (int i = 0; i < 6; ++i) {
        program->emit(positionOf(i), opPush, i);
    }
    const unsigned push5 = program->size();
    // Six pushes of two words each, operation and operand, fill addresses 0 to 11.
    ASSERT_EQ(push5, 12u);
    program->emit(positionOf(6), opPush, 5);
    const unsigned rest = program->size();
    emitAll(*program, {{opClockCopyN, 3},
                       {opStoreI, 3, 1},
                       {opCexpri, 1000000, 2000000, -3000000},
                       {opCall},
                       dpush(2.5),
                       {opArray, 3, 4},
                       {opDoubleLT}});
    EXPECT_EQ(listing(*program, push5), "12: 0 5 \t\tpush 5\n");
    // Each address is the one before plus 1 + the operand count: clockCopyN at 14 takes two words,
    // so storeI is at 16, and its three words put cexpri at 19. The double push shows its raw
    // words, low half first: 2.5 has the bits 0x40040000 00000000, hence 0 and then 1074003968.
    const std::vector<std::string> lines = {
        "14: 34 3 \t\tclockCopyN3\n",
        "16: 23 3 1 \t\tstoreI 3 1\n",
        "19: 36 1000000 2000000 -3000000 \n\t\t\tcexpri 1000000 2000000 -3000000\n",
        "23: 41 \t\t\tcall \n",
        "24: 44 0 1074003968 \topDoublePush 2.5\n",
        "27: 37 3 4 \t\tarray 3 4\n",
        "30: 67 \t\t\topDoubleLT\n",
    };
    std::ostringstream all;
    all << *program;
    std::string expected;
    // The step is 2 because everything before push5 is a push with one operand; any other address
    // would hit an operand word and throw.
    for (unsigned address = 0; address < push5; address += 2) {
        expected += listing(*program, address);
    }
    expected += "12: 0 5 \t\tpush 5\n";
    for (const std::string &line : lines) {
        expected += line;
    }
    EXPECT_EQ(all.str(), expected);
    EXPECT_EQ(rest, 14u);
    // An operand word is no operation.
    EXPECT_THROW(listing(*program, push5 + 1), Bug);
}

TEST(ProgramTest, ReservedPlaceholdersArePatchedIntoAJump) {
    OptimiserSwitch on{true};
    base::Pointer<Program> program = new Program(nullptr);
    program->emit(positionOf(0), opPush, 0);
    // The two words are room for an operation and its one operand, whose values are not known yet.
    // They follow the push in words 0 and 1, so the hole starts at 2.
    const int32_t hole = program->reserve(positionOf(1), 2);
    ASSERT_EQ(hole, 2);
    // Emitting straight after the placeholders, before they are patched, leaves them alone.
    program->emit(positionOf(2), opPush, 4);
    // The load merges with the push before it into opLid 4, in words 4 and 5. That shows the
    // optimiser at work right behind the hole without reaching back into it.
    program->emit(positionOf(3), opLoad);
    program->patchOpcode(unsigned(hole), opJmpz);
    // The target 7 is the address of the final halt: the jump takes words 2 and 3, opLid 4 and 5,
    // and the second load 6.
    program->patch(unsigned(hole) + 1, 7);
    program->emit(positionOf(4), opLoad);
    program->emit(positionOf(5), opHalt);
    EXPECT_EQ(listing(*program, 2), "2: 39 7 \t\tjmpz 7\n");
    EXPECT_EQ(decode(*program),
              (std::vector<Instr>{{opPush, 0}, {opJmpz, 7}, {opLid, 4}, {opLoad}, {opHalt}}));
    // Word 3 is the jump's operand. It keeps the position given to reserve(), as patching takes no
    // position of its own.
    EXPECT_EQ(program->getPosition(3).start, positionOf(1).start);
}

TEST(ProgramTest, BlocksEndAtLabelHaltReturnAndMark) {
    OptimiserSwitch on{true};
    base::Pointer<Program> program = new Program(nullptr);
    // Behind a constant of the same block this pair folds into one push, as push 1 does to push 3
    // at the end of the test. Where the pair survives unchanged, a block boundary has kept it from
    // the code before.
    const auto emitPlusTwo = [](Program &target, int k) {
        target.emit(positionOf(k), opPush, 2);
        target.emit(positionOf(k), opPlus);
    };
    program->emit(positionOf(0), opPush, 1);
    program->label();
    emitPlusTwo(*program, 1);
    program->emit(positionOf(2), opHalt);
    emitPlusTwo(*program, 3);
    program->emit(positionOf(4), opReturn);
    emitPlusTwo(*program, 5);
    EXPECT_EQ(decode(*program), (std::vector<Instr>{{opPush, 1},
                                                    {opPush, 2},
                                                    {opPlus},
                                                    {opHalt},
                                                    {opPush, 2},
                                                    {opPlus},
                                                    {opReturn},
                                                    {opPush, 2},
                                                    {opPlus}}));

    // Temporary code between mark and rollback leaves code, positions and window as they were.
    base::Pointer<Program> other = new Program(nullptr);
    other->emit(positionOf(0), opPush, 1);
    const unsigned before = other->size();
    const unsigned mark = other->mark();
    ASSERT_EQ(mark, before);
    emitAll(*other, {{opPush, 5}, {opPush, 6}, {opPlus}, {opHalt}});
    // Marks nest, and the rollbacks run in reverse order, innermost first. The halt emitted before
    // this mark ends a block as well, so the outer rollback must restore the window from before
    // that too.
    const unsigned inner = other->mark();
    other->emit(positionOf(9), opPush, 9);
    other->rollback(inner);
    other->rollback(mark);
    EXPECT_EQ(other->size(), before);
    // Folding to push 3 needs push 1 to be visible to the optimiser again. Had the rollback
    // restored only the size, the result would be push 1, push 2, plus.
    emitPlusTwo(*other, 1);
    EXPECT_EQ(decode(*other), (std::vector<Instr>{{opPush, 3}}));
}

TEST(ProgramTest, DisabledOptimiserKeepsTheCodeAsEmitted) {
    OptimiserSwitch off{false};
    base::Pointer<Program> program = new Program(nullptr);
    // The first three instructions would fold to push 3 with the optimiser on, so an unchanged
    // sequence shows that the switch takes effect.
    const std::vector<Instr> code = {{opPush, 1},  {opPush, 2},   {opPlus},   {opPush, 0},   {opNot},
                                     {opLoadN, 1}, {opStoreN, 1}, dpush(2.0), {opDoubleSqrt}};
    emitAll(*program, code);
    EXPECT_EQ(decode(*program), code);
}

TEST(ProgramTest, StacksHoldEveryValuePushingInstruction) {
    // Int pushes by double comparisons and double pushes by rational conversion.
    TestState state(nullptr, 0, 1);
    {
        OptimiserSwitch on{true};
        base::Pointer<Program> program = new Program(nullptr);
        // Each round pushes two doubles, which the comparison takes off again while leaving one
        // int. The int stack thus grows to 2000 although no int push is emitted, and sizing it by
        // opPush alone would fall short.
        for (int i = 0; i < 2000; ++i) {
            emitAll(*program, {dpush(1.5), dpush(2.5), {opDoubleLT}});
        }
        program->emit(positionOf(0), opHalt);
        ASSERT_EQ(program->execute(&state, 0), 2000);
        // Slot 2000 holds the last comparison, 1.5 < 2.5, which is true.
        EXPECT_EQ(program->stackValue(2000), 1);
    }
    {
        OptimiserSwitch off{false};
        base::Pointer<Program> program = new Program(nullptr);
        // Here the double stack grows instead: each conversion turns the ints 1 and 2 into 0.5, so
        // 1500 doubles pile up without a single opDoublePush.
        for (int i = 0; i < 1500; ++i) {
            emitAll(*program, {{opPush, 1}, {opPush, 2}, {opRational2Double}});
        }
        // 1499 additions reduce 1500 values to one. The sum 1500 * 0.5 = 750 is exact in binary,
        // so it can be compared for equality.
        for (int i = 1; i < 1500; ++i) {
            program->emit(positionOf(0), opDoublePlus);
        }
        emitAll(*program, {{opDoubleRet}, {opHalt}});
        // No int is left on the stack, hence 0; opDoubleRet hands the sum over through the state's
        // double result.
        ASSERT_EQ(program->execute(&state, 0), 0);
        EXPECT_EQ(state.getDoubleResult(), 750.0);
    }
}

TEST(ProgramTest, ExpressionsFromCode) {
    OptimiserSwitch on{true};
    base::Pointer<System> system = new System();
    for (int i = 0; i < 4; ++i) {
        system->addStateVariable("v" + std::to_string(i), 0, 9, 0);
    }
    base::Pointer<Program> first = new Program(system.get());
    base::Pointer<Program> second = new Program(nullptr);
    const std::set<unsigned> none;

    const unsigned a = emitAll(*first, {{opPush, 7}, {opHalt}});
    const unsigned b = emitAll(*second, {{opPush, 7}, {opHalt}});
    base::Pointer<Expression> seven = first->makeExpression(a, none, none);
    // Code that only pushes a constant gives the same Constant object from both programs, although
    // one has no system. It evaluates without a state because it reads nothing.
    EXPECT_EQ(seven.get(), second->makeExpression(b, none, none));
    EXPECT_NE(dynamic_cast<Constant *>(seven.get()), nullptr);
    EXPECT_EQ(seven->evaluate(nullptr), 7);

    const unsigned lid = emitAll(*first, {{opLid, 3}, {opHalt}});
    // A lone load of a variable gives the system's own variable object, not a new expression
    // around the code.
    EXPECT_EQ(first->makeExpression(lid, none, none), system->getVariables()[3].get());

    TestState state(system.get(), system->getStateWords(), 1);
    const unsigned empty = emitAll(*first, {{opHalt}});
    const unsigned sum = emitAll(*first, {{opLid, 2}, {opPush, 5}, {opPlus}, {opHalt}});
    // The read and write sets are taken from the caller, not derived from the code: this code is a
    // bare halt, yet it reports reading 1 and writing 2. With nothing pushed, its value is 0.
    base::Pointer<Expression> zero = first->makeExpression(empty, {1}, {2});
    base::Pointer<Expression> plus = first->makeExpression(sum, {2}, {});
    ASSERT_NE(dynamic_cast<ProgramExpression *>(zero.get()), nullptr);
    EXPECT_EQ(zero->evaluate(&state), 0);
    EXPECT_EQ(zero->getReads(), std::set<unsigned>{1});
    EXPECT_EQ(zero->getWrites(), std::set<unsigned>{2});
    // Variable 2 becomes 4, so the sum with the constant 5 is 9.
    state.ints[2] = 4;
    EXPECT_EQ(plus->evaluate(&state), 9);

    // The expression keeps its program alive.
    Program *raw = first.get();
    first.release();
    // The two references left are those of zero and plus. The constant and the variable hold none,
    // so raw stays valid only as long as one of those two expressions lives.
    EXPECT_EQ(raw->getRefCount(), 2);
    EXPECT_EQ(plus->evaluate(&state), 9);
}

} // namespace
