// Peephole optimiser. Every rewrite keeps the result of the code exactly, errors included: a constant
// operation is folded only when the interpreter would compute it without error, with the same
// arithmetic; otherwise the code stays and the run reports the error at the operation's position.

#include "base/exceptions.h"
#include "compiler/program.h"
#include "model/model.h"

#include <cmath>

namespace {

// The value of a two-argument double operation as the interpreter computes it; false where the
// interpreter raises an error.
bool foldDoubleBinary(op_t op, double x, double y, double &result) {
    switch (op) {
    case opDoublePlus:
        result = x + y;
        return true;
    case opDoubleMinus:
        result = x - y;
        return true;
    case opDoubleMul:
        result = x * y;
        return true;
    case opDoubleDiv:
        if (ByteCode::divisorTooSmall(y)) {
            return false;
        }
        result = x / y;
        return true;
    case opDoublePow:
        if (ByteCode::badPow(x, y)) {
            return false;
        }
        result = std::pow(x, y);
        return true;
    default:
        return false;
    }
}

// Has to list the same opcodes as foldDouble: one accepted here but unknown there would end in a
// Bug, which optimisePair does not catch.
bool isDoubleFunction(op_t op) {
    switch (op) {
    case opDoubleCos:
    case opDoubleSin:
    case opDoubleExp:
    case opDoubleLn:
    case opDoubleLog:
    case opDoubleSqrt:
    case opDoubleFAbs:
    case opDoubleCeil:
    case opDoubleFloor:
        return true;
    default:
        return false;
    }
}

// Opcodes whose result counts as 0 or 1 already, so that negating it twice gives it back. An
// arbitrary integer does not qualify: 5 negated twice is 1, not 5.
bool isTruthValue(op_t op) {
    switch (op) {
    case opAnd:
    case opXor:
    case opLt:
    case opLe:
    case opEq:
    case opNot:
    case opDoubleLT:
    case opDoubleLE:
    case opDoubleEq:
    case opDoubleGE:
    case opDoubleGT:
        return true;
    default:
        return false;
    }
}

} // namespace

// The exceptions carry a default position, since no instruction is known here. optimisePair
// catches them and keeps the code, so that the run can report the error with the real one.
double Program::foldDouble(op_t op, double x) {
    const base::position_t wholeFile;
    switch (op) {
    case opDoubleCos:
        return std::cos(x);
    case opDoubleSin:
        return std::sin(x);
    case opDoubleExp:
        return std::exp(x);
    case opDoubleLn:
        if (ByteCode::badLog(x)) {
            throw CannotEvaluateExpression(ByteCode::logOfNonPositive, wholeFile);
        }
        return std::log(x);
    case opDoubleLog:
        if (ByteCode::badLog(x)) {
            throw CannotEvaluateExpression(ByteCode::logOfNonPositive, wholeFile);
        }
        return ByteCode::log10(x);
    case opDoubleSqrt:
        if (ByteCode::badSqrt(x)) {
            throw CannotEvaluateExpression(ByteCode::sqrtOfNegative, wholeFile);
        }
        return std::sqrt(x);
    case opDoubleFAbs:
        return std::fabs(x);
    case opDoubleCeil:
        return std::ceil(x);
    case opDoubleFloor:
        return std::floor(x);
    default:
        throw Bug("Unexpected operator");
    }
}

// Tries the longest pattern at the end of the code first and stops at the first rule that returns
// true. True may also mean that the instructions were recognised and must stay as they are, as
// with a constant index out of range; shorter patterns are then not tried. The window holds the
// start addresses of the latest instructions, the newest at the back.
void Program::optimise() {
    const size_t n = window.size();
    if (n >= 4 && optimiseFour()) {
        return;
    }
    if (n >= 3 && optimiseThree()) {
        return;
    }
    if (n >= 2 && optimisePair()) {
        return;
    }
    if (n >= 1) {
        optimiseSingle();
    }
}

// Fuses a clock constraint with constant operands, that is push i, push j, push bound, opCexpr,
// into one opCexpri. The bound and the flag in opCexpr's operand are packed into a single raw
// value at compile time.
bool Program::optimiseFour() {
    const unsigned i4 = window[window.size() - 4], i3 = window[window.size() - 3];
    const unsigned i2 = window[window.size() - 2], i1 = window.back();
    if (getOpcode(i4) != opPush || getOpcode(i3) != opPush || getOpcode(i2) != opPush ||
        getOpcode(i1) != opCexpr) {
        return false;
    }
    // Operands and position are read before truncate, which drops the instructions that hold them.
    const int32_t i = getOperand(i4 + 1), j = getOperand(i3 + 1);
    const int32_t raw = ByteCode::rawBound(getOperand(i2 + 1), getOperand(i1 + 1) != 0);
    const base::position_t position = positions[i4];
    truncate(i4);
    emit(position, opCexpri, i, j, raw);
    return true;
}

// Rewrites the last three instructions. Where a rule shortens the code in place it calls optimise
// again, because the new last instruction may complete a pattern with the ones before it.
bool Program::optimiseThree() {
    const unsigned i3 = window[window.size() - 3], i2 = window[window.size() - 2], i1 = window.back();
    const op_t op3 = getOpcode(i3), op2 = getOpcode(i2), op1 = getOpcode(i1);

    if (op3 == opPush && op2 == opPush) {
        const int32_t a = getOperand(i3 + 1), b = getOperand(i2 + 1);
        if (ByteCode::isFoldableBinary(op1)) {
            // The result overwrites the operand of the first push, which keeps its place and
            // position, and the other two instructions go: push 2, push 3, opPlus becomes push 5.
            code[i3 + 1] = ByteCode::binary(op1, a, b);
            truncate(i2);
            optimise();
            return true;
        }
        if (op1 == opRational2Double) {
            // A zero denominator is left for the run to report, in case this code never runs.
            if (b != 0) {
                const base::position_t position = positions[i3];
                truncate(i3);
                emitDouble(position, double(a) / double(b));
            }
            return true;
        }
    }
    if ((op3 == opPush || op3 == opLid) && (op2 == opPush || op2 == opLid) && op1 == opSwap) {
        truncate(i1);
        // opPush and opLid both take an opcode and one operand, so exchanging two words each swaps
        // the instructions, and the start addresses in the window stay valid.
        std::swap(code[i3], code[i2]);
        std::swap(code[i3 + 1], code[i2 + 1]);
        optimise();
        return true;
    }
    if (isTruthValue(op3) && op2 == opNot && op1 == opNot) {
        truncate(i2);
        return true;
    }
    if (op3 == opPush && op2 == opPush && op1 == opStore) {
        // The fused store reports a refused value where the store would have.
        const int32_t a = getOperand(i3 + 1), b = getOperand(i2 + 1);
        const base::position_t position = positions[i1];
        truncate(i3);
        emit(position, opStoreI, a, b);
        return true;
    }
    if (op3 == opDoublePush && op2 == opDoublePush) {
        const double x = ByteCode::joinDouble(getOperand(i3 + 1), getOperand(i3 + 2));
        const double y = ByteCode::joinDouble(getOperand(i2 + 1), getOperand(i2 + 2));
        double result;
        // A refusal is not the end: control falls through to the identity rules below, which need
        // a constant right operand only.
        if (foldDoubleBinary(op1, x, y, result)) {
            const base::position_t position = positions[i3];
            truncate(i3);
            emitDouble(position, result);
            return true;
        }
    }
    if (op2 == opDoublePush) {
        // Only operands that IEEE arithmetic gives back exactly are dropped: x*1 and x/1 are x,
        // x + (-0.0) and x - (+0.0) are x even for x = -0.0, while x + (+0.0) is not. x^1 is not x:
        // the C library's pow gives a NaN base back with its sign cleared.
        const double y = ByteCode::joinDouble(getOperand(i2 + 1), getOperand(i2 + 2));
        const bool identity = ((op1 == opDoubleMul || op1 == opDoubleDiv) && y == 1.0) ||
                              (op1 == opDoublePlus && y == 0.0 && std::signbit(y)) ||
                              (op1 == opDoubleMinus && y == 0.0 && !std::signbit(y));
        if (identity) {
            truncate(i2);
            return true;
        }
    }
    return false;
}

bool Program::optimisePair() {
    const unsigned i2 = window[window.size() - 2], i1 = window.back();
    const op_t op2 = getOpcode(i2), op1 = getOpcode(i1);
    const base::position_t p = positions[i2];

    if (op2 == opPush) {
        const int32_t v = getOperand(i2 + 1);
        switch (op1) {
        case opLoad:
            // The pushed cell number stays in place as the operand of opLid. The call to optimise
            // then lets optimiseSingle turn the load of a constant variable into a push of its
            // value.
            patchOpcode(i2, opLid);
            truncate(i1);
            optimise();
            return true;
        case opUminus:
        case opNot:
            code[i2 + 1] = op1 == opUminus ? ByteCode::negate(v) : int32_t(v == 0);
            truncate(i1);
            optimise();
            return true;
        case opPlus:
        case opMinus:
            // The constant is the right operand here, so x + 0 and x - 0 both leave x. Cutting at
            // i2 removes the push and the operation together.
            if (v == 0) {
                truncate(i2);
                return true;
            }
            break;
        case opMult:
            if (v == 1) {
                truncate(i2);
                return true;
            }
            break;
        case opArray: {
            // An index out of range stays for the run-time check to report.
            const int32_t size = getOperand(i1 + 1), stride = getOperand(i1 + 2);
            // The scaled index is added to the address below it on the stack. For size 5 and
            // stride 3, index 2 becomes push 6, opPlus.
            if (0 <= v && v < size) {
                truncate(i2);
                emit(p, opPush, ByteCode::mult(v, stride));
                emit(p, opPlus);
            }
            return true;
        }
        case opCopy:
            truncate(i1);
            // A second push of the same value replaces the copy, so that later rules see two
            // constants.
            emit(p, opPush, v);
            return true;
        case opInt2Double:
            truncate(i2);
            emitDouble(p, double(v));
            return true;
        default:
            break;
        }
    }
    if (op2 == opLoad && op1 == opStore) {
        const base::position_t position = positions[i1];
        truncate(i2);
        // The fused instruction takes the position of the store, as the rule for opLoadN and
        // opStoreN below also does.
        emit(position, opAssignN, 1);
        return true;
    }
    if (op2 == opLoadN && op1 == opStoreN && getOperand(i1 + 1) == getOperand(i2 + 1)) {
        const base::position_t position = positions[i1];
        // Load and store move the same number of cells, so the count already behind opLoadN serves
        // opAssignN unchanged. Only its position has to be moved to that of the store.
        patchOpcode(i2, opAssignN);
        truncate(i1);
        setPositions(i2, i1, position);
        return true;
    }
    if (op2 == opStoreI && op1 == opPop) {
        patchOpcode(i2, opStoreIPop);
        truncate(i1);
        return true;
    }
    if (op2 == opDoublePush && isDoubleFunction(op1)) {
        const double x = ByteCode::joinDouble(getOperand(i2 + 1), getOperand(i2 + 2));
        double result;
        try {
            result = foldDouble(op1, x);
        } catch (const CannotEvaluateExpression &) {
            // Left for the run, which reports it at the function's position if it gets there.
            return true;
        }
        truncate(i2);
        emitDouble(p, result);
        return true;
    }
    return false;
}

bool Program::optimiseSingle() {
    const unsigned i1 = window.back();
    const op_t op1 = getOpcode(i1);
    if (op1 == opLid && system) {
        // The operand of opLid is a cell number and indexes the variables directly. Without a
        // system there is nothing to look up, and the load stays.
        Variable *variable = system->getVariables()[unsigned(getOperand(i1 + 1))].get();
        if (variable->isConstant()) {
            const base::position_t position = positions[i1];
            // A constant needs no state to be evaluated, hence the null argument.
            const int32_t value = variable->evaluate(nullptr);
            truncate(i1);
            emit(position, opPush, value);
            return true;
        }
        return false;
    }
    if ((op1 == opLoadN || op1 == opStoreN) && getOperand(i1 + 1) == 1) {
        patchOpcode(i1, op1 == opLoadN ? opLoad : opStore);
        // Cuts off the count word but keeps the opcode before it. The shorter form can match
        // again: push 7, opLoadN 1 becomes push 7, opLoad, and then opLid 7.
        truncate(i1 + 1);
        optimise();
        return true;
    }
    return false;
}
