// The peephole optimiser: what each rewrite produces, where the new instructions are placed in the
// source, and what it must leave for the run to report.

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "program_support.h"

#include <climits>

namespace {

// Emits instruction lists with the optimiser on and compares the program's decoded contents with
// the list expected after rewriting. Nothing is executed here: the rewriting happens while
// instructions are being emitted, so reading the program back is enough. Each case begins at a
// fresh label, which keeps its instructions from combining with those of the case before in the
// shared program. Many cases expect no change, because the operation could fail or give another
// result at run time. Other tests cover constants taken from a system, the effect of labels and of
// the switch, and the folding function called directly.
struct RewriteCase {
    const char *name;
    std::vector<Instr> in;
    std::vector<Instr> out;
    std::vector<int> positions = {}; // when given: the input instruction whose position each output has
};

void check(Program &program, const RewriteCase &c) {
    SCOPED_TRACE(c.name);
    // Does two jobs: it gives the address where decoding starts, and it stops the optimiser from
    // looking back into the previous case. Without it, a leading pop or plus could merge with old
    // code.
    const unsigned start = program.label();
    emitAll(program, c.in);
    EXPECT_EQ(decode(program, start), c.out);
    if (!c.positions.empty()) {
        unsigned address = start;
        // Also bounded by the program's size, so an output shorter than expected is not read past
        // its end.
        for (size_t k = 0; k < c.positions.size() && address < program.size(); ++k) {
            EXPECT_EQ(program.getPosition(address).start, positionOf(c.positions[k]).start)
                << "instruction " << k;
            // Addresses count words, so the step is the opcode plus its operands: a push advances
            // by 2, a cexpri by 4.
            address += 1 + Program::operandCount(program.getOpcode(address));
        }
    }
}

TEST(OptimiserTest, Rewrites) {
    OptimiserSwitch on{true};
    base::Pointer<Program> program = new Program(nullptr);
    // The cascade shows a result being folded again: 1 + 2 gives 3, then 3 * 3 gives 9. For clock
    // constraints the bound is packed as twice its value, plus 1 for flag 0, so 3 becomes 7 and -4
    // with flag 1 becomes -8. Failing operations such as a root of -1 stay, so that the run
    // reports them. Adding -0.0 can be dropped, but adding +0.0 cannot, since it turns -0.0 into
    // +0.0. Likewise pow by 0.5 differs from a square root at -0.0.
    const std::vector<RewriteCase> cases = {
        {"cascade of folds", {{opPush, 1}, {opPush, 2}, {opPlus}, {opPush, 3}, {opMult}}, {{opPush, 9}}, {0}},
        {"wrapping fold", {{opPush, INT_MAX}, {opPush, 1}, {opPlus}}, {{opPush, INT_MIN}}},
        {"comparison fold", {{opPush, 3}, {opPush, 3}, {opLe}, {opPush, 0}, {opAnd}}, {{opPush, 0}}},
        {"div never folds", {{opPush, 7}, {opPush, 0}, {opDiv}}, {{opPush, 7}, {opPush, 0}, {opDiv}}},
        {"shift never folds", {{opPush, 1}, {opPush, 3}, {opBlsh}}, {{opPush, 1}, {opPush, 3}, {opBlsh}}},
        {"constant clock constraint",
         {{opPush, 1},
          {opPush, 2},
          {opPush, 3},
          {opCexpr, 0},
          {opPush, 1},
          {opPush, 0},
          {opPush, -4},
          {opCexpr, 1}},
         {{opCexpri, 1, 2, 7}, {opCexpri, 1, 0, -8}},
         {0, 4}},
        {"swap of leaves", {{opPush, 4}, {opLid, 6}, {opSwap}}, {{opLid, 6}, {opPush, 4}}, {0, 1}},
        {"double negation of a truth value",
         {{opLid, 0}, {opLid, 1}, {opLt}, {opNot}, {opNot}},
         {{opLid, 0}, {opLid, 1}, {opLt}}},
        {"double negation of a value stays",
         {{opLid, 0}, {opLid, 1}, {opPlus}, {opNot}, {opNot}},
         {{opLid, 0}, {opLid, 1}, {opPlus}, {opNot}, {opNot}}},
        {"store of constants takes the store's position",
         {{opPush, 2}, {opPush, 3}, {opStore}, {opPop}},
         {{opStoreIPop, 2, 3}},
         {2}},
        {"push and load", {{opPush, 5}, {opLoad}}, {{opLid, 5}}},
        {"negation and not",
         {{opPush, 5}, {opUminus}, {opPush, INT_MIN}, {opUminus}, {opPush, 0}, {opNot}},
         {{opPush, -5}, {opPush, INT_MIN}, {opPush, 1}}},
        {"neutral operands",
         {{opLid, 3}, {opPush, 0}, {opPlus}, {opPush, 0}, {opMinus}, {opPush, 1}, {opMult}},
         {{opLid, 3}}},
        {"load and store",
         {{opPush, 4}, {opLid, 2}, {opLoad}, {opStore}},
         {{opPush, 4}, {opLid, 2}, {opAssignN, 1}},
         {0, 1, 3}},
        {"block copy",
         {{opLid, 4}, {opLid, 5}, {opLoadN, 2}, {opStoreN, 2}},
         {{opLid, 4}, {opLid, 5}, {opAssignN, 2}},
         {0, 1, 3}},
        {"block copy of different sizes stays",
         {{opLid, 4}, {opLid, 5}, {opLoadN, 2}, {opStoreN, 3}},
         {{opLid, 4}, {opLid, 5}, {opLoadN, 2}, {opStoreN, 3}}},
        {"single-word blocks",
         {{opPush, 3}, {opPush, 4}, {opLoadN, 1}, {opStoreN, 1}},
         {{opPush, 3}, {opLid, 4}, {opStore}},
         {0, 1, 3}},
        {"single-word block copy",
         {{opLid, 4}, {opLid, 5}, {opLoadN, 1}, {opStoreN, 1}},
         {{opLid, 4}, {opLid, 5}, {opAssignN, 1}},
         {0, 1, 3}},
        {"storeI and pop", {{opStoreI, 3, 1}, {opPop}}, {{opStoreIPop, 3, 1}}},
        {"constant index", {{opPush, 10}, {opPush, 2}, {opArray, 3, 4}}, {{opPush, 18}}},
        {"index out of range stays",
         {{opPush, 10}, {opPush, 4}, {opArray, 3, 1}},
         {{opPush, 10}, {opPush, 4}, {opArray, 3, 1}}},
        {"negative index stays",
         {{opPush, 10}, {opPush, -1}, {opArray, 3, 1}},
         {{opPush, 10}, {opPush, -1}, {opArray, 3, 1}}},
        {"copy of a constant", {{opPush, 2}, {opCopy}}, {{opPush, 2}, {opPush, 2}}},
        {"int to double", {{opPush, -3}, {opInt2Double}}, {dpush(-3.0)}},
        {"rational", {{opPush, 3}, {opPush, 2}, {opRational2Double}}, {dpush(1.5)}, {0}},
        {"rational by zero stays",
         {{opPush, 3}, {opPush, 0}, {opRational2Double}},
         {{opPush, 3}, {opPush, 0}, {opRational2Double}}},
        {"sqrt", {dpush(2.0), {opDoubleSqrt}}, {dpush(1.4142135623730951)}},
        {"sqrt of negative stays", {dpush(-1.0), {opDoubleSqrt}}, {dpush(-1.0), {opDoubleSqrt}}},
        {"log as the interpreter computes it", {dpush(1000.0), {opDoubleLog}, {opDoubleFloor}}, {dpush(2.0)}},
        {"log of zero stays", {dpush(0.0), {opDoubleLog}}, {dpush(0.0), {opDoubleLog}}},
        {"ln of negative stays", {dpush(-2.0), {opDoubleLn}}, {dpush(-2.0), {opDoubleLn}}},
        {"pow", {dpush(8.0), dpush(0.5), {opDoublePow}}, {dpush(2.8284271247461903)}},
        {"pow of negative base by 0.5 stays",
         {dpush(-8.0), dpush(0.5), {opDoublePow}},
         {dpush(-8.0), dpush(0.5), {opDoublePow}}},
        {"pow by 0.5 is no sqrt",
         {{opPush, 1}, {opDoubleLoad}, dpush(0.5), {opDoublePow}},
         {{opPush, 1}, {opDoubleLoad}, dpush(0.5), {opDoublePow}}},
        {"divide", {dpush(1.0), dpush(4.0), {opDoubleDiv}}, {dpush(0.25)}},
        {"divide by 1e-17 stays",
         {dpush(1.0), dpush(1e-17), {opDoubleDiv}},
         {dpush(1.0), dpush(1e-17), {opDoubleDiv}}},
        {"double arithmetic",
         {dpush(1.5), dpush(2.0), {opDoubleMul}, dpush(0.5), {opDoubleMinus}},
         {dpush(2.5)}},
        {"exact identities",
         {{opPush, 1},
          {opDoubleLoad},
          dpush(1.0),
          {opDoubleMul},
          dpush(1.0),
          {opDoubleDiv},
          dpush(-0.0),
          {opDoublePlus},
          dpush(0.0),
          {opDoubleMinus}},
         {{opPush, 1}, {opDoubleLoad}}},
        {"pow by 1 is no identity",
         {{opPush, 1}, {opDoubleLoad}, dpush(1.0), {opDoublePow}},
         {{opPush, 1}, {opDoubleLoad}, dpush(1.0), {opDoublePow}}},
        {"adding +0.0 is no identity",
         {{opPush, 1}, {opDoubleLoad}, dpush(0.0), {opDoublePlus}},
         {{opPush, 1}, {opDoubleLoad}, dpush(0.0), {opDoublePlus}}},
        {"subtracting -0.0 is no identity",
         {{opPush, 1}, {opDoubleLoad}, dpush(-0.0), {opDoubleMinus}},
         {{opPush, 1}, {opDoubleLoad}, dpush(-0.0), {opDoubleMinus}}},
    };
    for (const RewriteCase &c : cases) {
        check(*program, c);
    }
}

TEST(OptimiserTest, ConstantVariablesBecomeValues) {
    OptimiserSwitch on{true};
    base::Pointer<System> system = new System();
    // Takes clock number 0, so that x is clock 1 in the expected output.
    system->addClock("t(0)");
    const int32_t x = int32_t(system->addClock("x")->getIndex());
    const int32_t n = int32_t(system->addConstant(42)->getIndex());
    const int32_t v = int32_t(system->addStateVariable("v", 0, 3, 0)->getIndex());
    base::Pointer<Program> program = new Program(system.get());
    // A constant's load becomes its value, 42, and the reference to a clock becomes its clock
    // number, 1. The state variable v keeps its lid because its value is known only at run time.
    check(*program, {"constants",
                     {{opPush, n}, {opLoad}, {opLid, x}, {opLid, v}},
                     {{opPush, 42}, {opPush, 1}, {opLid, v}}});
    // The value read from the constant takes part in further folding: 42 * 2 = 84.
    check(*program, {"folded through", {{opPush, n}, {opLoad}, {opPush, 2}, {opMult}}, {{opPush, 84}}});
}

TEST(OptimiserTest, LabelsAndTheSwitchStopRewriting) {
    OptimiserSwitch on{true};
    base::Pointer<Program> program = new Program(nullptr);
    program->emit(positionOf(0), opPush, 1);
    // A label marks a place that a jump may reach with its own value on the stack. Folding 1 + 2
    // across it would remove the push and plus that such a jump still needs.
    program->label();
    emitAll(*program, {{opPush, 2}, {opPlus}});
    EXPECT_EQ(decode(*program), (std::vector<Instr>{{opPush, 1}, {opPush, 2}, {opPlus}}));

    Program::setOptimiserDisabled(true);
    const unsigned start = program->label();
    // With rewriting on, the first three would become push 3 and the last two a storeIPop. With it
    // off they must come back exactly as emitted.
    const std::vector<Instr> code = {{opPush, 1}, {opPush, 2}, {opPlus}, {opStoreI, 3, 1}, {opPop}};
    emitAll(*program, code);
    EXPECT_EQ(decode(*program, start), code);
}

TEST(OptimiserTest, FoldDouble) {
    EXPECT_EQ(Program::foldDouble(opDoubleSqrt, 2.0), 1.4142135623730951);
    // The same value the interpreter test expects for log 1000, so folding does not change what a
    // program computes.
    EXPECT_EQ(Program::foldDouble(opDoubleLog, 1000.0), 2.9999999999999996);
    EXPECT_EQ(Program::foldDouble(opDoubleFloor, -0.5), -1.0);
    // An argument outside the domain throws instead of giving a value.
    EXPECT_THROW(Program::foldDouble(opDoubleLn, 0.0), CannotEvaluateExpression);
    // Plus needs two operands, so asking for it with one is reported as a Bug and not as an
    // evaluation error.
    EXPECT_THROW(Program::foldDouble(opDoublePlus, 1.0), Bug);
}

} // namespace
