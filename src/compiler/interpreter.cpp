// The byte-code interpreter: direct threading with GCC's labels as values. Each operation word is the
// address of its handler, so dispatch is one indirect jump; the top of the int stack lives in a local,
// so most integer operations touch memory once. Stack bounds are not checked: the emitter sizes the
// stacks from counts of every value-pushing instruction.

#include "base/exceptions.h"
#include "compiler/program.h"
#include "model/model.h"
#include "zeda/builtins.h"

#include <cmath>

// Runs a compiled program against a state, using one stack for integers and variable references
// and a separate one for doubles. A call of execute with a negative start must come first: it
// hands over the handler addresses, which the operation words must contain before code can run.
// After that the handlers read their operands from the code, reach variables and clocks through
// the state, and jump from one to the next until halt returns the number of integers left. Errors
// go through fail, which turns the code pointer into a source position and throws.
void Program::fail(const char *message, const int64_t *pc) const {
    // pc has passed at least the operation word of the failing instruction and never its last word;
    // every word of an instruction carries the instruction's position.
    throw CannotEvaluateExpression(message, positions[size_t(pc - code.data()) - 1]);
}

// Label addresses differ between copies of a function, so it must be neither inlined nor cloned.
// clang has no noclone and never clones a function whose labels are taken.
#if defined(__clang__)
#define KALMUR_NOCLONE __attribute__((noinline))
#else
#define KALMUR_NOCLONE __attribute__((noinline, noclone))
#endif
// Draws one number from the distribution named by id; x points to its parameters in the order they
// were pushed. L_builtin checks the parameters with badDraw before calling this.
double Program::draw(int32_t id, const double *x) {
    switch (id) {
    case ZEDA::BUILTIN_RANDOM_NORMAL:
        // With a second parameter of 0 the result is the first parameter itself, and the generator
        // is not used.
        return x[1] == 0 ? x[0] : random.normal(x[0], x[1]);
    case ZEDA::BUILTIN_RANDOM_POISSON:
        return random.poisson(x[0]);
    case ZEDA::BUILTIN_RANDOM_ARCSINE:
        return random.arcsine(x[0], x[1]);
    case ZEDA::BUILTIN_RANDOM_BETA:
        return random.beta(x[0], x[1]);
    case ZEDA::BUILTIN_RANDOM_GAMMA:
        return random.gamma(x[0], x[1]);
    case ZEDA::BUILTIN_RANDOM_TRI:
        return random.triangle(x[0], x[1], x[2]);
    // Weibull is the fallback for every id not listed, so a new distribution needs its own case
    // above.
    default:
        return random.weibull(x[0], x[1]);
    }
}

// Executes from the word at offset start and returns how many integers are on the stack at halt.
// The results lie in stack[1] upwards, because stack[0] holds the dummy: pushing 7 and 8 leaves 0,
// 7, 8 and returns 2.
KALMUR_NOCLONE int32_t Program::execute(PublicState *state, int32_t start) {
    // The position in this table is the number of the operation, so the order must agree with the
    // numbering of the operations; a new operation needs its label at the matching place.
    static void *const labels[opCount] = {&&L_push,
                                          &&L_load,
                                          &&L_loadN,
                                          &&L_lid,
                                          &&L_plus,
                                          &&L_minus,
                                          &&L_mult,
                                          &&L_div,
                                          &&L_mod,
                                          &&L_band,
                                          &&L_bor,
                                          &&L_bxor,
                                          &&L_blsh,
                                          &&L_brsh,
                                          &&L_and,
                                          &&L_xor,
                                          &&L_lt,
                                          &&L_le,
                                          &&L_eq,
                                          &&L_min,
                                          &&L_max,
                                          &&L_store,
                                          &&L_storeN,
                                          &&L_storeI,
                                          &&L_storeIPop,
                                          &&L_assignN,
                                          &&L_increment,
                                          &&L_compareN,
                                          &&L_uminus,
                                          &&L_not,
                                          &&L_copy,
                                          &&L_pop,
                                          &&L_swap,
                                          &&L_clockCopy,
                                          &&L_clockCopyN,
                                          &&L_cexpr,
                                          &&L_cexpri,
                                          &&L_array,
                                          &&L_jmp,
                                          &&L_jmpz,
                                          &&L_halt,
                                          &&L_call,
                                          &&L_return,
                                          &&L_assert,
                                          &&L_doublePush,
                                          &&L_doubleStore,
                                          &&L_doublePlus,
                                          &&L_doubleMinus,
                                          &&L_doubleMul,
                                          &&L_doubleDiv,
                                          &&L_doubleNeg,
                                          &&L_doubleLoad,
                                          &&L_int2Double,
                                          &&L_doubleRet,
                                          &&L_rational2Double,
                                          &&L_doubleCos,
                                          &&L_doubleSin,
                                          &&L_doubleExp,
                                          &&L_doubleLn,
                                          &&L_doubleLog,
                                          &&L_doubleSqrt,
                                          &&L_doubleRandom,
                                          &&L_doublePow,
                                          &&L_doubleInt,
                                          &&L_doubleFAbs,
                                          &&L_doubleCeil,
                                          &&L_doubleFloor,
                                          &&L_doubleLT,
                                          &&L_doubleLE,
                                          &&L_nop,
                                          &&L_builtin,
                                          &&L_doubleLoadVar,
                                          &&L_doubleStoreVar,
                                          &&L_doubleEq,
                                          &&L_doublePop,
                                          &&L_doubleAssignN,
                                          &&L_doubleCompareN,
                                          &&L_clockCompareN,
                                          &&L_doubleGE,
                                          &&L_doubleGT};
    // Labels are visible only inside this function, so this call is the way to get their addresses
    // out. Nothing is executed.
    if (start < 0) {
        setLabels(labels);
        return 0;
    }

    // Jump targets and return addresses are offsets from this pointer.
    const int64_t *const origin = code.data();
    const int64_t *pc = origin + start;
    int32_t *const stack = intStack.get();
    int32_t *sp = stack; // first free slot; the elements below top lie under it
    int32_t top = 0;     // so the first push parks a dummy 0 at stack[0]
    // Index of the slot that holds the caller's frame; L_call and L_return maintain it.
    int32_t fp = 0;
    // Points to the first free slot, so dsp[-1] is the top. Unlike the int stack, no element is
    // cached in a local.
    double *dsp = doubleStack.get();
    // Without a system there are no variables, and a program run that way must not contain
    // operations that touch them.
    const base::Pointer<Variable> *const vars = system ? system->getVariables().data() : nullptr;

// Advances pc past the operation word before the handler starts. The lookup in fail depends on
// this, as it steps back one word.
#define NEXT goto *reinterpret_cast<void *>(*pc++)
#define OPERAND int32_t(*pc++)
// The value is computed before top is parked, since the argument may itself read top or advance
// pc.
#define PUSH(x)                                                                                              \
    do {                                                                                                     \
        const int32_t pushed_ = (x);                                                                         \
        *sp++ = top;                                                                                         \
        top = pushed_;                                                                                       \
    } while (0)
#define POP() (top = *--sp)
// The right operand b is on top and the left operand a lies below it: after pushing 7 and 2, a is
// 7 and b is 2.
#define BINARY(expr)                                                                                         \
    do {                                                                                                     \
        const int32_t b = top;                                                                               \
        const int32_t a = *--sp;                                                                             \
        top = (expr);                                                                                        \
    } while (0)
// The stack holds variable indices as references; this reads the variable behind one.
#define VAL(r) vars[r]->evaluate(state)
// A refused value ends the run with an exception. In the handlers that write several elements,
// those written earlier are not undone here.
#define SET(r, v)                                                                                            \
    do {                                                                                                     \
        if (!vars[r]->setValue(state, (v))) {                                                                \
            fail(ByteCode::assignmentOutOfRange, pc);                                                        \
        }                                                                                                    \
    } while (0)

    NEXT;

L_push:
    PUSH(OPERAND);
    NEXT;
L_load:
    top = VAL(top);
    NEXT;
// Replaces a reference by the values of n consecutive variables: reference 10 with n = 3 leaves
// the values of 10, 11 and 12, the last on top. With n of 0 the reference is merely dropped.
L_loadN : {
    const int32_t n = OPERAND;
    // Kept in a local because the first load overwrites top.
    const int32_t r = top;
    if (n <= 0) {
        POP();
    } else {
        top = VAL(r);
        for (int32_t k = 1; k < n; ++k) {
            PUSH(VAL(r + k));
        }
    }
    NEXT;
}
// Loads a variable whose index is in the code, which saves pushing the reference first.
L_lid:
    PUSH(VAL(OPERAND));
    NEXT;
L_plus:
    BINARY(ByteCode::plus(a, b));
    NEXT;
L_minus:
    BINARY(ByteCode::minus(a, b));
    NEXT;
L_mult:
    BINARY(ByteCode::mult(a, b));
    NEXT;
L_div:
    // The divisor is still in top here, so it can be tested before the operands are combined.
    if (top == 0) {
        fail(ByteCode::divisionByZero, pc);
    }
    BINARY(ByteCode::div(a, b));
    NEXT;
L_mod:
    if (top == 0) {
        fail(ByteCode::divisionByZero, pc);
    }
    BINARY(ByteCode::mod(a, b));
    NEXT;
L_band:
    BINARY(a & b);
    NEXT;
L_bor:
    BINARY(a | b);
    NEXT;
L_bxor:
    BINARY(a ^ b);
    NEXT;
L_blsh:
    // A negative shift count is refused rather than passed on to the shift.
    if (top < 0) {
        fail(ByteCode::leftShiftNegative, pc);
    }
    BINARY(ByteCode::lsh(a, b));
    NEXT;
L_brsh:
    if (top < 0) {
        fail(ByteCode::rightShiftNegative, pc);
    }
    BINARY(ByteCode::rsh(a, b));
    NEXT;
// Both operands have already been evaluated, so nothing is skipped here. Any non-zero value counts
// as true and the result is 0 or 1.
L_and:
    BINARY(a != 0 && b != 0);
    NEXT;
L_xor:
    BINARY((a != 0) != (b != 0));
    NEXT;
L_lt:
    BINARY(a < b);
    NEXT;
L_le:
    BINARY(a <= b);
    NEXT;
L_eq:
    BINARY(a == b);
    NEXT;
L_min:
    BINARY(a < b ? a : b);
    NEXT;
L_max:
    BINARY(a < b ? b : a);
    NEXT;

// Expects the reference below the value and leaves the reference on the stack, so that the
// assignment can be used further.
L_store : {
    const int32_t v = top;
    POP();
    SET(top, v);
    NEXT;
}
// Writes n values that lie above a reference. For r, v0, v1 with n = 2, top is spilled, sp moves
// back to the slot of r, and v0 and v1 are then read from sp[1] and sp[2]. The reference r remains
// as top.
L_storeN : {
    const int32_t n = OPERAND;
    if (n > 0) {
        // The values stay in the abandoned slots above the reference while they are written.
        *sp = top;
        sp -= n;
        top = *sp;
        for (int32_t k = 0; k < n; ++k) {
            SET(top + k, sp[k + 1]);
        }
    }
    NEXT;
}
// Both the variable index and the value come from the code; the reference is pushed as the result
// of the assignment. L_storeIPop is the same without the push.
L_storeI : {
    const int32_t i = OPERAND;
    const int32_t v = OPERAND;
    PUSH(i);
    SET(i, v);
    NEXT;
}
L_storeIPop : {
    const int32_t i = OPERAND;
    const int32_t v = OPERAND;
    SET(i, v);
    NEXT;
}
// Copies n variables from the source reference on top to the target reference below it, in
// ascending order, and leaves the target reference.
L_assignN : {
    const int32_t n = OPERAND;
    const int32_t s = top;
    POP();
    for (int32_t k = 0; k < n; ++k) {
        SET(top + k, VAL(s + k));
    }
    NEXT;
}
L_increment : {
    const int32_t d = top;
    POP();
    // The step is in d and may be negative; the reference stays on top after the change.
    if (!vars[top]->increment(state, d)) {
        fail(ByteCode::assignmentOutOfRange, pc);
    }
    NEXT;
}
// Replaces two references by 1 if their n variables agree and by 0 otherwise. With n of 0 the
// result is 1.
L_compareN : {
    const int32_t n = OPERAND;
    const int32_t s = top;
    POP();
    const int32_t r = top;
    int32_t equal = 1;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t x = VAL(s + k);
        if (x != VAL(r + k)) {
            equal = 0;
            break;
        }
    }
    top = equal;
    NEXT;
}
L_uminus:
    top = ByteCode::negate(top);
    NEXT;
L_not:
    top = top == 0;
    NEXT;
L_copy:
    PUSH(top);
    NEXT;
L_pop:
    POP();
    NEXT;
L_swap : {
    const int32_t under = sp[-1];
    sp[-1] = top;
    top = under;
    NEXT;
}

// The source on top is a clock index already, while the target is a reference to a variable that
// holds one. The target reference stays.
L_clockCopy : {
    const int32_t q = top;
    POP();
    state->assignClock(unsigned(VAL(top)), unsigned(q));
    NEXT;
}
// Here both sides are references, so the clock indices are read from the variables for each
// element.
L_clockCopyN : {
    const int32_t n = OPERAND;
    const int32_t s = top;
    POP();
    for (int32_t k = 0; k < n; ++k) {
        const int32_t source = VAL(s + k);
        state->assignClock(unsigned(VAL(top + k)), unsigned(source));
    }
    NEXT;
}
// Takes two clock indices and a bound, pushed in that order, and leaves one truth value. The bound
// and its strictness are combined into the raw form that satisfies expects.
L_cexpr : {
    const bool strict = OPERAND != 0;
    const int32_t bound = top;
    const int32_t j = sp[-1];
    const int32_t i = sp[-2];
    sp -= 2;
    top = state->satisfies(unsigned(i), unsigned(j), ByteCode::rawBound(bound, strict));
    NEXT;
}
// The same test with everything fixed in the code; the bound is stored in raw form, so no
// conversion is needed.
L_cexpri : {
    const int32_t i = OPERAND;
    const int32_t j = OPERAND;
    const int32_t raw = OPERAND;
    PUSH(state->satisfies(unsigned(i), unsigned(j), raw));
    NEXT;
}
// Turns a base reference and an index into the reference of an element: base 10, index 2 and
// stride 3 give 16. The index must lie in 0..size-1 and is checked before use, since the sum could
// otherwise name an unrelated variable.
L_array : {
    const int32_t size = OPERAND;
    const int32_t stride = OPERAND;
    const int32_t k = top;
    if (k < 0 || k >= size) {
        fail(ByteCode::indexOutOfRange, pc);
    }
    POP();
    top = ByteCode::plus(top, ByteCode::mult(k, stride));
    NEXT;
}

L_jmp:
    // The target is read without advancing pc, because pc is replaced anyway.
    pc = origin + int32_t(*pc);
    NEXT;
L_jmpz : {
    const int32_t q = top;
    POP();
    if (q == 0) {
        pc = origin + int32_t(*pc);
    } else {
        // When the jump is not taken, the word with the target must be stepped over, or it would
        // be dispatched as an operation.
        ++pc;
    }
    NEXT;
}
L_halt:
    *sp = top;
    return int32_t(sp - stack);
// The callee is given as a reference to a variable whose value is the code offset of the function.
// The return address takes the slot where that reference would be parked and the caller's frame
// index goes to top, so stack[fp - 1] is the return address and stack[fp] the caller's frame.
L_call : {
    const int32_t f = top;
    *sp++ = int32_t(pc - origin);
    top = fp;
    // Names the slot into which top will be parked by the next push or by L_return.
    fp = int32_t(sp - stack);
    pc = origin + VAL(f);
    NEXT;
}
// Undoes L_call and drops whatever the function left on the int stack, so a result has to travel
// another way. If the call wrote its return address to stack[5], fp is 6; sp goes back to 4 and
// top to stack[4], the element below the function reference. The spill of top matters when the
// function pushed nothing, as stack[fp] has not been written then.
L_return : {
    *sp = top;
    const int32_t callerFrame = stack[fp];
    pc = origin + stack[fp - 1];
    sp = stack + fp - 2;
    top = stack[fp - 2];
    // Assigned last, since the lines above still index with the callee's frame.
    fp = callerFrame;
    NEXT;
}
// A condition that holds is removed and the run goes on; zero ends it with an exception.
L_assert:
    if (top == 0) {
        fail(ByteCode::assertionFailure, pc);
    }
    POP();
    NEXT;
L_nop:
    NEXT;

// The double is stored in the code as two 32-bit halves, the low one first.
L_doublePush : {
    const int32_t lo = OPERAND;
    const int32_t hi = OPERAND;
    *dsp++ = ByteCode::joinDouble(lo, hi);
    NEXT;
}
// The value comes from the double stack, and the variable behind the reference on the int stack
// supplies the clock index. The reference stays.
L_doubleStore : {
    const double d = *--dsp;
    state->setClock(unsigned(VAL(top)), d);
    NEXT;
}
L_doublePlus:
    --dsp;
    dsp[-1] = dsp[-1] + dsp[0];
    NEXT;
L_doubleMinus:
    --dsp;
    dsp[-1] = dsp[-1] - dsp[0];
    NEXT;
L_doubleMul:
    --dsp;
    dsp[-1] = dsp[-1] * dsp[0];
    NEXT;
L_doubleDiv:
    // The test is left to divisorTooSmall instead of a plain comparison with 0, and it comes
    // before the divisor is popped.
    if (ByteCode::divisorTooSmall(dsp[-1])) {
        fail(ByteCode::divisionByZero, pc);
    }
    --dsp;
    dsp[-1] = dsp[-1] / dsp[0];
    NEXT;
L_doubleNeg:
    dsp[-1] = -dsp[-1];
    NEXT;
// Here top is the clock index itself, unlike in L_doubleStore, where it refers to a variable
// holding the index.
L_doubleLoad : {
    const int32_t q = top;
    POP();
    double x;
    state->getClock(unsigned(q), x);
    *dsp++ = x;
    NEXT;
}
// Moves a value from the int stack to the double stack.
L_int2Double:
    *dsp++ = double(top);
    POP();
    NEXT;
// Hands the result to the state, because L_return restores just the int stack.
L_doubleRet:
    state->setDoubleResult(*--dsp);
    NEXT;
// The numerator lies below the denominator: 1 and 4 give 0.25. Both are converted before dividing,
// so no integer division takes place.
L_rational2Double : {
    if (top == 0) {
        fail(ByteCode::divisionByZero, pc);
    }
    const int32_t b = top;
    const int32_t a = *--sp;
    POP();
    *dsp++ = double(a) / double(b);
    NEXT;
}
L_doubleCos:
    dsp[-1] = std::cos(dsp[-1]);
    NEXT;
L_doubleSin:
    dsp[-1] = std::sin(dsp[-1]);
    NEXT;
L_doubleExp:
    dsp[-1] = std::exp(dsp[-1]);
    NEXT;
L_doubleLn:
    // Checked beforehand because std::log would return a NaN or an infinity instead of reporting
    // an error.
    if (ByteCode::badLog(dsp[-1])) {
        fail(ByteCode::logOfNonPositive, pc);
    }
    dsp[-1] = std::log(dsp[-1]);
    NEXT;
L_doubleLog:
    if (ByteCode::badLog(dsp[-1])) {
        fail(ByteCode::logOfNonPositive, pc);
    }
    dsp[-1] = ByteCode::log10(dsp[-1]);
    NEXT;
L_doubleSqrt:
    if (ByteCode::badSqrt(dsp[-1])) {
        fail(ByteCode::sqrtOfNegative, pc);
    }
    dsp[-1] = std::sqrt(dsp[-1]);
    NEXT;
// Scales a draw from uniform01 by the value on top, which thus acts as the limit of the result.
L_doubleRandom:
    dsp[-1] = dsp[-1] * random.uniform01();
    NEXT;
L_doublePow:
    // The base is dsp[-2] and the exponent dsp[-1]; after the decrement they are dsp[-1] and
    // dsp[0].
    if (ByteCode::badPow(dsp[-2], dsp[-1])) {
        fail(ByteCode::badValuesForPow, pc);
    }
    --dsp;
    dsp[-1] = std::pow(dsp[-1], dsp[0]);
    NEXT;
// Uses both stacks: the base is a double and the exponent an integer.
L_doubleInt : {
    const int32_t n = top;
    POP();
    dsp[-1] = ByteCode::powInt(dsp[-1], n);
    NEXT;
}
L_doubleFAbs:
    dsp[-1] = std::fabs(dsp[-1]);
    NEXT;
L_doubleCeil:
    dsp[-1] = std::ceil(dsp[-1]);
    NEXT;
L_doubleFloor:
    dsp[-1] = std::floor(dsp[-1]);
    NEXT;
// The comparisons of doubles take their operands from the double stack and push the truth value on
// the int stack. After the decrement dsp[0] is the left operand and dsp[1] the right one.
L_doubleLT:
    dsp -= 2;
    PUSH(dsp[0] < dsp[1]);
    NEXT;
L_doubleLE:
    dsp -= 2;
    PUSH(dsp[0] <= dsp[1]);
    NEXT;
// Which stack is used depends on the function: abs works on the int stack alone, fint goes from
// double to int, and the others stay on the double stack.
L_builtin : {
    const int32_t id = OPERAND;
    const ZEDA::builtin_info_t &info = ZEDA::builtinInfo(id);
    if (id == ZEDA::BUILTIN_ABS) {
        top = top < 0 ? ByteCode::negate(top) : top;
    } else if (id == ZEDA::BUILTIN_FINT) {
        const double x = *--dsp;
        // The check must precede the cast, as converting a double outside the int range is
        // undefined in C++. The cast cuts towards zero, so 2.9 gives 2 and -2.9 gives -2.
        if (ByteCode::badInt(x)) {
            fail(ByteCode::doubleOutOfIntRange, pc);
        }
        PUSH(int32_t(x));
    } else if (info.random) {
        // Moves dsp to the first parameter, so that dsp[0], dsp[1] and so on are the parameters in
        // order. The drawn value then takes the first slot.
        dsp -= info.arity;
        if (ByteCode::badDraw(id, dsp)) {
            fail(ByteCode::badDistribution, pc);
        }
        const double value = draw(id, dsp);
        *dsp++ = value;
    } else if (info.arity == 2) {
        --dsp;
        dsp[-1] = ByteCode::builtin(id, dsp[-1], dsp[0]);
    } else {
        // The second argument is a filler for functions that take one.
        dsp[-1] = ByteCode::builtin(id, dsp[-1], 0.0);
    }
    NEXT;
}
L_doubleLoadVar:
    *dsp++ = vars[top]->getDouble(state);
    POP();
    NEXT;
// Stores into a variable that holds a double; unlike SET, no refusal is checked. The reference
// stays on the int stack.
L_doubleStoreVar:
    vars[top]->setDouble(state, *--dsp);
    NEXT;
L_doubleEq:
    dsp -= 2;
    PUSH(dsp[0] == dsp[1]);
    NEXT;
L_doubleGE:
    dsp -= 2;
    PUSH(dsp[0] >= dsp[1]);
    NEXT;
L_doubleGT:
    dsp -= 2;
    PUSH(dsp[0] > dsp[1]);
    NEXT;
L_doublePop:
    --dsp;
    NEXT;
// Copies a block that may mix doubles and integers. The kind of each target element decides how it
// is copied, so source and target must have the same layout.
L_doubleAssignN : {
    const int32_t n = OPERAND;
    const int32_t s = top;
    POP();
    for (int32_t k = 0; k < n; ++k) {
        if (vars[top + k]->holdsDouble()) {
            vars[top + k]->setDouble(state, vars[s + k]->getDouble(state));
        } else {
            SET(top + k, VAL(s + k));
        }
    }
    NEXT;
}
// Like L_compareN, but reads the elements as doubles. By the rules of floating point, a NaN makes
// the blocks unequal.
L_doubleCompareN : {
    const int32_t n = OPERAND;
    const int32_t s = top;
    POP();
    const int32_t r = top;
    int32_t equal = 1;
    for (int32_t k = 0; k < n && equal != 0; ++k) {
        equal = vars[s + k]->getDouble(state) == vars[r + k]->getDouble(state);
    }
    top = equal;
    NEXT;
}
// Compares the values of the clocks, not their indices, so two different clocks showing the same
// time count as equal.
L_clockCompareN : {
    const int32_t n = OPERAND;
    const int32_t s = top;
    POP();
    const int32_t r = top;
    int32_t equal = 1;
    for (int32_t k = 0; k < n && equal != 0; ++k) {
        double a;
        double b;
        // The variable gives the clock index, and the state then gives the value of that clock.
        state->getClock(unsigned(VAL(s + k)), a);
        state->getClock(unsigned(VAL(r + k)), b);
        equal = a == b;
    }
    top = equal;
    NEXT;
}

#undef NEXT
#undef OPERAND
#undef PUSH
#undef POP
#undef BINARY
#undef VAL
#undef SET
}
