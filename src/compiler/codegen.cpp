// Code generation for expressions that yield values.

#include "base/exceptions.h"
#include "compiler/clockreference.h"
#include "compiler/compiler.h"
#include "compiler/limits.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "model/system.h"
#include "zeda/assignmentkinds.h"
#include "zeda/builtins.h"

#include <boost/format.hpp>
#include <cmath>
#include <optional>
#include <utility>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

// Position given to code and expressions built here that belong to no single place in the source.
const base::position_t wholeFile(0, 2147483647);
const char *const cannotBuild = "$Cannot_build_expression";

bool isFloatConstant(const type_t &t) {
    return t.getKind() == kind_t(107);
}
bool isFloating(const type_t &t) {
    return t.is(FLOATING);
}
/// A double value: a literal or a computed or stored double.
bool isReal(const type_t &t) {
    return isFloatConstant(t) || isFloating(t);
}
// A guard that is also integral is left out, so emitExpression compiles it as an ordinary int
// value rather than a clock constraint.
bool isClockConstraintType(const type_t &t) {
    return t.isGuard() && !t.isIntegral();
}

} // namespace

// The opcode is followed by two operand words, low half first: 1.0 is emitted as 0 and 1072693248.
void Compiler::emitDoublePush(base::position_t position, double value) {
    int32_t lo;
    int32_t hi;
    ByteCode::splitDouble(value, lo, hi);
    program->emit(position, opDoublePush, lo, hi);
}

// Relies on the contract of emitExpression: a symbol means that a reference was left and still has
// to be loaded, with the symbol's size as the cell count; null means that the value is already
// there.
void Compiler::emitValue(const expression_t &expr) {
    Symbol *s = emitExpression(expr);
    if (s != nullptr) {
        program->emit(expr.getPosition(), opLoadN, int32_t(s->size));
    }
}

Symbol *Compiler::emitReference(const expression_t &expr) {
    Symbol *s = emitExpression(expr);
    if (s == nullptr) {
        throw Bug("Expression does not evaluate to a reference");
    }
    return s;
}

// Leaves one value on the double stack, whatever the type of x. The order of the tests matters: c
// ? x : y over two clocks counts as a clock reference and is loaded once after the choice, while c
// ? x : x + 1 falls through to emitFloatConditional, which produces a double in each branch.
void Compiler::emitFloat(const expression_t &x, base::position_t conversion) {
    const type_t t = x.getType();
    if (t.isIntegral()) {
        emitValue(x);
        program->emit(conversion, opInt2Double);
    } else if (x.getKind() == DOUBLE || isFloatConstant(t)) {
        emitDoublePush(x.getPosition(), x.getDoubleValue());
    } else if (isClockReference(x)) {
        noteClockValue();
        // This leaves the clock's number on the int stack; opDoubleLoad then fetches the clock's
        // value.
        emitValue(x);
        program->emit(x.getPosition(), opDoubleLoad);
    } else if (x.getKind() == INLINE_IF && (isFloating(t) || t.is(CLOCK))) {
        // Each branch leaves a double, whether it reads a clock or computes a value.
        emitFloatConditional(x);
    } else if (isClockExpression(x) || isFloating(t)) {
        // A double variable, element, field or function result leaves its reference.
        if (emitExpression(x) != nullptr) {
            program->emit(x.getPosition(), opDoubleLoadVar);
        }
    } else {
        throw Bug(cannotBuild);
    }
}

// For a model the need is recorded in the system; for a property it collects in propertyNeeds
// until takePropertyNeeds fetches it. Unlike noteClockValue, this makes no exception for
// functions, so a draw counts as soon as the function is compiled.
void Compiler::noteRandomDraw() {
    if (compilingModel) {
        system->setRandomDraws(true);
    } else {
        propertyNeeds.randomDraws = true;
    }
}

void Compiler::noteClockValue() {
    // A zone holds no value of a clock. A function marks only itself: it counts once the model calls it.
    if (compilingFunction != nullptr) {
        compilingFunction->readsClockValues = true;
    } else if (compilingModel) {
        system->setUsesFloatingPoint(true);
    } else {
        propertyNeeds.clockValues = true;
    }
}

// Reading also resets the needs, so those of one property do not carry over to the next.
Compiler::ConcreteNeeds Compiler::takePropertyNeeds() {
    return std::exchange(propertyNeeds, ConcreteNeeds{});
}

void Compiler::emitFloatConditional(const expression_t &expr) {
    const base::position_t pos = expr.getPosition();
    emitValue(expr[0]);
    const unsigned jump = program->label();
    // The target is unknown until the first branch is emitted, so 0 holds its place. The operand
    // follows the opcode: with opJmpz at 10, patch writes to 11.
    program->emit(pos, opJmpz, 0);
    emitFloat(expr[1], pos);
    const unsigned skip = program->label();
    program->emit(pos, opJmp, 0);
    // Patched only after the opJmp is out, so a false condition lands on the second branch and not
    // on the jump that skips it.
    program->patch(jump + 1, int32_t(program->label()));
    emitFloat(expr[2], pos);
    program->patch(skip + 1, int32_t(program->label()));
}

void Compiler::emitDiscarded(const expression_t &expr) {
    const type_t t = expr.getType();
    // A computed double, or a clock's value computed from it (x + 1), lies on the double stack.
    if (emitExpression(expr) == nullptr && (isReal(t) || t.is(CLOCK))) {
        program->emit(expr.getPosition(), opDoublePop);
    } else {
        program->emit(expr.getPosition(), opPop);
    }
}

// trailing is emitted only after the int operation. For ints, 3 >= 5 runs opLt, giving 1, and then
// opNot, giving 0. Doubles get a direct comparison instead, because negating the opposite one
// would make a NaN operand compare as true.
void Compiler::emitArithmetic(const expression_t &expr, base::position_t position, op_t intOp, op_t doubleOp,
                              op_t trailing) {
    const expression_t &a = expr[0];
    const expression_t &b = expr[1];
    const type_t ta = a.getType();
    const type_t tb = b.getType();
    if (ta.isIntegral() && tb.isIntegral()) {
        emitValue(a);
        emitValue(b);
        program->emit(position, intOp);
        if (trailing != opNop) {
            program->emit(position, trailing);
        }
    } else {
        auto operand = [&](const expression_t &x, const type_t &other) {
            // An int is converted only when the other side is a double or a clock; beside any
            // other type the expression is rejected.
            if (x.getType().isIntegral()) {
                if (!(isFloatConstant(other) || other.is(CLOCK) || isFloating(other))) {
                    throw Bug(cannotBuild);
                }
                emitValue(x);
                program->emit(x.getPosition(), opInt2Double);
            } else {
                emitFloat(x, x.getPosition());
            }
        };
        operand(a, tb);
        operand(b, ta);
        program->emit(position, doubleOp);
    }
}

void Compiler::emitBuiltin(const expression_t &expr) {
    const int32_t id = expr.getValue();
    if (builtinInfo(id).random) {
        noteRandomDraw();
    }
    // A function with an integer argument reads just its first argument, from the int stack, and
    // does not mark the system non-linear. The others get all their arguments as doubles in source
    // order, so the last one is on top.
    if (builtinInfo(id).integerArgument) {
        emitValue(expr[0]);
    } else {
        system->setNonLinear(true);
        for (uint32_t i = 0; i < expr.getSize(); ++i) {
            emitFloat(expr[i], expr[i].getPosition());
        }
    }
    program->emit(expr.getPosition(), opBuiltin, id);
}

// Short-circuit evaluation that leaves one int on either path. For AND, opJmpz uses up a copy of
// the first operand; if that is 0, the original 0 stays behind as the result, otherwise opAnd
// combines it with the second operand. OR is built as the negation of (not a and not b).
void Compiler::emitLogical(const expression_t &expr) {
    const base::position_t pos = expr.getPosition();
    if (expr.getKind() == AND) {
        emitValue(expr[0]);
        program->emit(pos, opCopy);
        const unsigned jump = program->label();
        program->emit(pos, opJmpz, 0);
        emitValue(expr[1]);
        program->emit(pos, opAnd);
        program->patch(jump + 1, int32_t(program->label()));
    } else {
        emitValue(expr[0]);
        program->emit(pos, opNot);
        program->emit(pos, opCopy);
        const unsigned jump = program->label();
        program->emit(pos, opJmpz, 0);
        emitValue(expr[1]);
        program->emit(pos, opNot);
        program->emit(pos, opAnd);
        // The target lies before the last opNot, so both paths pass through it. With a true first
        // operand, opNot leaves 0, the jump is taken and the final opNot turns that into 1.
        program->patch(jump + 1, int32_t(program->label()));
        program->emit(pos, opNot);
    }
}

// Unrolls the quantifier: the body is compiled once for each value of the bound variable, with the
// value substituted as a constant. No loop is left at run time, so the code grows with the range,
// and nested quantifiers multiply.
void Compiler::emitQuantifier(const expression_t &expr) {
    const base::position_t pos = expr.getPosition();
    const symbol_t variable = expr[0].getSymbol();
    int32_t lo;
    int32_t hi;
    rangeBounds(expr[0].getType(), lo, hi);
    std::optional<limits::ExpansionScope> expansion;
    if (lo <= hi) {
        // The scope lives until the method returns, so it also spans quantifiers nested in the
        // body. The count is taken in 64 bits because a full int range has 4294967296 values.
        expansion.emplace(expansionCopies, uint64_t(int64_t(hi) - lo + 1), expr.getPosition());
    }
    const expression_t &body = expr[1];
    const int32_t kind = expr.getKind();
    if (kind == SUM) {
        const bool integral = body.getType().isIntegral();
        // Starting from zero also gives an empty range its result, since the loop then adds
        // nothing.
        if (integral) {
            program->emit(pos, opPush, 0);
        } else {
            emitDoublePush(pos, 0.0);
        }
        // The counter is 64 bits wide so that it can step past an upper bound of 2147483647 and
        // end the loop.
        for (int64_t i = lo; i <= hi; ++i) {
            const expression_t term = substitute(body, variable, int32_t(i));
            if (integral) {
                emitValue(term);
                program->emit(pos, opPlus);
            } else {
                // A double term may be a variable, which is loaded from its cells.
                emitFloat(term, term.getPosition());
                program->emit(pos, opDoublePlus);
            }
        }
        return;
    }
    const bool forall = kind == FORALL;
    // Over an empty range forall is true and exists is false. Returning here also keeps the code
    // below from compiling the body for hi, which is not in the range.
    if (hi < lo) {
        program->emit(pos, opPush, forall ? 1 : 0);
        return;
    }
    std::vector<unsigned> jumps;
    // The loop stops before hi because the last instance needs no jump: its own value is the
    // result. For forall over 0..2, a false body for 0 or 1 jumps to the push of 0, and otherwise
    // the body for 2 decides. Exists negates each tested body, so that opJmpz leaves on the first
    // true one.
    for (int64_t i = lo; i < hi; ++i) {
        emitValue(substitute(body, variable, int32_t(i)));
        if (!forall) {
            program->emit(pos, opNot);
        }
        jumps.push_back(program->label());
        program->emit(pos, opJmpz, 0);
    }
    emitValue(substitute(body, variable, hi));
    const unsigned skip = program->label();
    program->emit(pos, opJmp, 0);
    const unsigned target = program->label();
    // The early exits land here on the fixed answer; normal flow jumps over it with the last
    // body's value on the stack.
    program->emit(pos, opPush, forall ? 0 : 1);
    const unsigned end = program->label();
    for (unsigned j : jumps) {
        program->patch(j + 1, int32_t(target));
    }
    program->patch(skip + 1, int32_t(end));
}

// Sorts the terms of a comparison into the form slots[0] - slots[1] against slots[2]. sign is true
// for a term that counts positively on the left side. Clocks stay on the left and ints move to the
// right, so a positive int is subtracted from the bound. For x - y + 3 <= 5, x and y fill the
// first two slots and the bound becomes -3 + 5, that is x - y <= 2.
void Compiler::splitClockDifference(expression_t slots[3], const expression_t &expr, bool sign) {
    const type_t intType = type_t::create(INT, wholeFile);
    if (expr.getType().isIntegral()) {
        expression_t &bound = slots[2];
        if (sign) {
            bound = bound.empty() ? expression_t::createUnary(UNARY_MINUS, expr, wholeFile, intType)
                                  : expression_t::createBinary(MINUS, bound, expr, wholeFile, intType);
        } else {
            bound = bound.empty() ? expr : expression_t::createBinary(PLUS, bound, expr, wholeFile, intType);
        }
    } else if (expr.getKind() == PLUS) {
        splitClockDifference(slots, expr[0], sign);
        splitClockDifference(slots, expr[1], sign);
    } else if (expr.getKind() == MINUS) {
        splitClockDifference(slots, expr[0], sign);
        // Only the right operand of a minus changes sign, so in x - (y - 2) the 2 counts as
        // positive again.
        splitClockDifference(slots, expr[1], !sign);
    } else if (sign) {
        slots[0] = expr;
    } else {
        slots[1] = expr;
    }
}

// Pushes two clocks and a bound, in that order, for opCexpr. A missing part is pushed as 0, so x
// <= 5 leaves x, 0 and 5. negate applies to the bound only; the caller has to swap the clocks
// itself.
void Compiler::emitClockComparison(const expression_t &first, const expression_t &second, bool negate,
                                   const expression_t &bound, bool strict) {
    if (first.empty()) {
        program->emit(wholeFile, opPush, 0);
    } else {
        emitValue(first);
    }
    if (second.empty()) {
        program->emit(wholeFile, opPush, 0);
    } else {
        emitValue(second);
    }
    if (bound.empty()) {
        program->emit(wholeFile, opPush, 0);
    } else {
        emitValue(bound);
        if (negate) {
            program->emit(wholeFile, opUminus);
        }
    }
    program->emit(wholeFile, opCexpr, strict ? 1 : 0);
}

void Compiler::emitClockConstraintCode(const expression_t &expr) {
    expression_t slots[3];
    const int32_t kind = expr.getKind();
    // The range test relies on the comparison kinds being numbered consecutively from LT to GT.
    // NEQ is refused because x != 5 allows values on both sides of 5, which no single difference
    // bound can express.
    if (kind < LT || kind > GT || kind == NEQ) {
        throw Bug(boost::format("Cannot normalise %1%") % expr.toString(false));
    }
    splitClockDifference(slots, expr[0], true);
    splitClockDifference(slots, expr[1], false);
    switch (kind) {
    case LT:
    case LE:
        emitClockComparison(slots[0], slots[1], false, slots[2], kind == LT);
        break;
    case EQ:
        // Equality becomes two non-strict bounds: x == 5 is x - 0 <= 5 together with 0 - x <= -5.
        emitClockComparison(slots[0], slots[1], false, slots[2], false);
        emitClockComparison(slots[1], slots[0], true, slots[2], false);
        program->emit(expr.getPosition(), opAnd);
        break;
    default:
        // A lower bound is turned into an upper one by swapping the clocks and negating the bound:
        // x >= 5 becomes 0 - x <= -5.
        emitClockComparison(slots[1], slots[0], true, slots[2], kind == GT);
        break;
    }
}

Symbol *Compiler::emitConditional(const expression_t &expr) {
    const base::position_t pos = expr.getPosition();
    emitValue(expr[0]);
    const unsigned jump = program->label();
    program->emit(pos, opJmpz, 0);
    Symbol *ra = emitExpression(expr[1]);
    // Whether the first branch needs a load depends on the second, which is not compiled yet, so
    // three words are reserved here and filled in later.
    const int32_t holes = program->reserve(pos, 3);
    program->patch(jump + 1, int32_t(program->label()));
    Symbol *rb = emitExpression(expr[2]);
    const unsigned d = unsigned(holes);
    // The first branch left a reference and the second a value: the reserved words become opLoad
    // and a jump to the end, so that both paths leave a value.
    if (ra != nullptr && rb == nullptr) {
        const unsigned end = program->label();
        program->patchOpcode(d, opLoad);
        program->patchOpcode(d + 1, opJmp);
        program->patch(d + 2, int32_t(end));
        return nullptr;
    }
    // In the opposite case the load goes at the end of the second branch, before end is taken, so
    // the first branch jumps past it.
    if (ra == nullptr && rb != nullptr) {
        program->emit(pos, opLoad);
    }
    const unsigned end = program->label();
    program->patchOpcode(d, opJmp);
    program->patch(d + 1, int32_t(end));
    // The jump needs two words here; the third is never reached and only has to hold a valid
    // opcode.
    program->patchOpcode(d + 2, opNop);
    // With two references, the first branch's symbol stands for both, so a caller that loads uses
    // its size whichever branch ran.
    return ra != nullptr && rb != nullptr ? ra : nullptr;
}

void Compiler::emitList(const expression_t &expr) {
    const type_t t = expr.getType();
    if (t.is(Constants::ARRAY)) {
        int32_t lower;
        int32_t upper;
        rangeBounds(t.getArraySize(), lower, upper);
        // The difference is taken in 64 bits so that wide bounds cannot overflow; an index range
        // of 0..2 needs exactly three elements.
        if (int64_t(upper) - lower + 1 != int64_t(expr.getSize())) {
            throw CompileError("$Wrong_number_of_elements_in_array_initialiser", expr.getPosition());
        }
    }
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        emitValue(expr[i]);
    }
}

// Returns the symbol of the place whose reference the code leaves on the int stack, or null when
// it leaves a value; computed doubles lie on the double stack. Callers must follow the result, as
// emitValue and emitFloat do, or a reference would be taken for a value.
Symbol *Compiler::emitExpression(const expression_t &expr) {
    const int32_t kind = expr.getKind();
    const base::position_t pos = expr.getPosition();
    // These kinds are handled before the clock constraint test because x < 5 && y < 3 can have a
    // guard type too, and emitClockConstraintCode raises Bug for anything but a comparison.
    switch (kind) {
    case AND:
    case OR:
        emitLogical(expr);
        return nullptr;
    case XOR:
        emitValue(expr[0]);
        emitValue(expr[1]);
        program->emit(pos, opXor);
        return nullptr;
    case FORALL:
    case EXISTS:
    case SUM:
        emitQuantifier(expr);
        return nullptr;
    default:
        break;
    }
    if (isClockConstraintType(expr.getType())) {
        emitClockConstraintCode(expr);
        return nullptr;
    }
    if (isAssignment(kind)) {
        return emitAssignment(expr);
    }
    switch (kind) {
    case CONSTANT:
        program->emit(pos, opPush, expr.getValue());
        return nullptr;
    case PLUS:
        emitArithmetic(expr, pos, opPlus, opDoublePlus, opNop);
        return nullptr;
    case MINUS:
        emitArithmetic(expr, pos, opMinus, opDoubleMinus, opNop);
        return nullptr;
    case MULT:
        emitArithmetic(expr, pos, opMult, opDoubleMul, opNop);
        system->setNonLinear(true);
        return nullptr;
    case DIV:
        emitArithmetic(expr, pos, opDiv, opDoubleDiv, opNop);
        system->setNonLinear(true);
        return nullptr;
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT:
    case MIN:
    case MAX: {
        // Indexed by distance from MOD, so the six kinds must stay consecutive and in this order;
        // MIN and MAX are picked out before the lookup.
        static const op_t ops[] = {opMod, opBand, opBor, opBxor, opBlsh, opBrsh};
        emitValue(expr[0]);
        emitValue(expr[1]);
        program->emit(pos, kind == MIN ? opMin : kind == MAX ? opMax : ops[kind - MOD]);
        return nullptr;
    }
    case LT:
        emitArithmetic(expr, pos, opLt, opDoubleLT, opNop);
        return nullptr;
    case LE:
        emitArithmetic(expr, pos, opLe, opDoubleLE, opNop);
        return nullptr;
    case GE:
        emitArithmetic(expr, pos, opLt, opDoubleGE, opNot);
        return nullptr;
    case GT:
        emitArithmetic(expr, pos, opLe, opDoubleGT, opNot);
        return nullptr;
    case EQ:
    case NEQ: {
        const type_t left = expr[0].getType();
        const type_t right = expr[1].getType();
        // One double or clock operand is enough to compare both sides as doubles, so 2 == 2.5
        // converts the 2 and gives false.
        if (isReal(left) || isReal(right) || left.is(CLOCK) || right.is(CLOCK)) {
            emitFloat(expr[0], pos);
            emitFloat(expr[1], pos);
            program->emit(pos, opDoubleEq);
        } else if (left.isIntegral() || left.is(SCALAR)) {
            emitValue(expr[0]);
            emitValue(expr[1]);
            program->emit(pos, opEq);
        } else {
            // Both references stay on the stack for the cell-wise comparison. The cell count comes
            // from the left side alone, so both sides must have the same size.
            Symbol *s = emitReference(expr[0]);
            emitReference(expr[1]);
            // Doubles compare by value: their int reading truncates, so 2.5 would equal 2.75. Clocks
            // compare by value too: the int reading of a clock is its number.
            const type_t stripped = Symbol::stripReferences(left);
            const bool doubles = Symbol::holdsDoubles(stripped);
            const bool clocks = stripped.stripArray().is(CLOCK);
            if (clocks) {
                noteClockValue();
            }
            program->emit(pos,
                          doubles  ? opDoubleCompareN
                          : clocks ? opClockCompareN
                                   : opCompareN,
                          int32_t(s->size));
        }
        if (kind == NEQ) {
            program->emit(pos, opNot);
        }
        return nullptr;
    }
    case NOT:
        emitValue(expr[0]);
        program->emit(pos, opNot);
        return nullptr;
    case UNARY_MINUS:
        if (expr[0].getType().isIntegral()) {
            emitValue(expr[0]);
            program->emit(pos, opUminus);
        } else {
            emitFloat(expr[0], pos);
            program->emit(pos, opDoubleNeg);
        }
        return nullptr;
    case COS:
    case SIN:
    case LOG:
    case EXP:
    case SQRT:
    case RANDOM:
    case FABS:
    case LN:
    case CEIL:
    case FLOOR: {
        // Indexed by distance from COS. The opNop entry belongs to none of the cases above and
        // keeps opDoubleCeil and opDoubleFloor at their places.
        static const op_t ops[] = {opDoubleCos,  opDoubleSin,    opDoubleLog,  opDoubleExp,
                                   opDoubleSqrt, opDoubleRandom, opDoubleFAbs, opDoubleLn,
                                   opNop,        opDoubleCeil,   opDoubleFloor};
        system->setNonLinear(true);
        if (kind == RANDOM) {
            noteRandomDraw();
        }
        emitFloat(expr[0], pos);
        program->emit(pos, ops[kind - COS]);
        return nullptr;
    }
    case POW: {
        system->setNonLinear(true);
        emitFloat(expr[0], pos);
        const expression_t &b = expr[1];
        const type_t tb = b.getType();
        if (tb.isIntegral()) {
            emitValue(b);
            program->emit(pos, opDoubleInt);
        } else if (b.getKind() == DOUBLE || isFloatConstant(tb)) {
            const double d = b.getDoubleValue();
            // A whole exponent that fits an int takes the integer power: 3.0 is pushed as 3, while
            // 2.5 goes to opDoublePow. The range tests must precede the cast, which is undefined
            // for a double outside the int range.
            if (std::trunc(d) == d && d >= -2147483648.0 && d <= 2147483647.0 && double(int32_t(d)) == d) {
                program->emit(b.getPosition(), opPush, int32_t(d));
                program->emit(pos, opDoubleInt);
            } else {
                emitDoublePush(b.getPosition(), d);
                program->emit(pos, opDoublePow);
            }
        } else {
            emitFloat(b, pos);
            program->emit(pos, opDoublePow);
        }
        return nullptr;
    }
    case BUILTIN:
        emitBuiltin(expr);
        return nullptr;
    case INLINE_IF:
        // Branches that compute doubles, or one that does beside a place, give a double from each branch;
        // the int stack of one and the double stack of the other would not meet.
        if ((isReal(expr.getType()) && !designatesPlace(expr)) || isClockExpression(expr)) {
            emitFloatConditional(expr);
            return nullptr;
        }
        return emitConditional(expr);
    case COMMA: {
        // The first operand runs only for its effects, and its result must be popped or it would
        // stay under the second. The second may leave a reference, so its symbol is passed on.
        emitDiscarded(expr[0]);
        return emitExpression(expr[1]);
    }
    case LIST:
        emitList(expr);
        return nullptr;
    case SYNC:
        emitValue(expr[0]);
        // The sign carries the direction: a channel value of 3 becomes -3 for SYNC_QUE and stays 3
        // otherwise.
        if (expr.getSync() == SYNC_QUE) {
            program->emit(pos, opUminus);
        }
        return nullptr;
    case IDENTIFIER:
    case Constants::ARRAY:
    case DOT:
    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT:
        return emitAssignment(expr);
    case FUNCALL:
        return emitCall(expr);
    default:
        throw Bug(cannotBuild);
    }
}

// Returns the expression with every use of symbol replaced by value. The input is left unchanged,
// since emitQuantifier passes the same body again for the next value.
expression_t Compiler::substitute(const expression_t &expr, const symbol_t &symbol, int32_t value) {
    if (expr.empty()) {
        return expr;
    }
    if (expr.getKind() == IDENTIFIER && expr.getSymbol() == symbol) {
        expression_t constant = expression_t::createConstant(value, expr.getPosition());
        // The INT type matters to the callers, which choose between int and double code by the
        // operand's type.
        constant.setType(type_t::create(INT, expr.getPosition()));
        return constant;
    }
    if (expr.getSize() == 0) {
        return expr;
    }
    // The node is cloned before its operands are replaced; writing into expr itself would leave no
    // variable to substitute in the next round.
    expression_t copy = expr.clone();
    for (uint32_t i = 0; i < copy.getSize(); ++i) {
        copy[i] = substitute(expr[i], symbol, value);
    }
    return copy;
}
