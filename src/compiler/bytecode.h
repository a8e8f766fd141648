#pragma once

// The operations of the byte-code machine and the arithmetic they share between the interpreter and
// the optimiser's constant folding, so that a folded value is bit for bit the value the run computes.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

/// The byte-code operations. The numbers are fixed: they appear in listings and compiled-model dumps.
enum op_t : int32_t {
    opPush = 0,
    opLoad,
    opLoadN,
    opLid,
    opPlus,
    opMinus,
    opMult,
    opDiv,
    opMod,
    opBand,
    opBor,
    opBxor,
    opBlsh,
    opBrsh,
    opAnd,
    opXor,
    opLt,
    opLe,
    opEq,
    opMin,
    opMax,
    opStore,
    opStoreN,
    opStoreI,
    opStoreIPop,
    opAssignN,
    opIncrement,
    opCompareN,
    opUminus,
    opNot,
    opCopy,
    opPop,
    opSwap,
    opClockCopy,
    opClockCopyN,
    opCexpr,
    opCexpri,
    opArray,
    opJmp,
    opJmpz,
    opHalt,
    opCall,
    opReturn,
    opAssert,
    opDoublePush,
    opDoubleStore,
    opDoublePlus,
    opDoubleMinus,
    opDoubleMul,
    opDoubleDiv,
    opDoubleNeg,
    opDoubleLoad,
    opInt2Double,
    opDoubleRet,
    opRational2Double,
    opDoubleCos,
    opDoubleSin,
    opDoubleExp,
    opDoubleLn,
    opDoubleLog,
    opDoubleSqrt,
    opDoubleRandom,
    opDoublePow,
    opDoubleInt,
    opDoubleFAbs,
    opDoubleCeil,
    opDoubleFloor,
    opDoubleLT,
    opDoubleLE,
    opNop,
    /// The library function of the operand (builtins.h) on the top values of the stacks.
    opBuiltin,
    /// Pushes the double value of the variable whose reference is popped from the int stack.
    opDoubleLoadVar,
    /// Pops a double and writes it to the variable whose reference stays on the int stack.
    opDoubleStoreVar,
    /// Pops two doubles, pushes whether they are equal.
    opDoubleEq,
    /// Drops the top double.
    opDoublePop,
    /// opAssignN and opCompareN for arrays and structs that hold doubles: cell by cell, doubles as doubles.
    opDoubleAssignN,
    opDoubleCompareN,
    /// opCompareN for arrays of clocks: compares the values of the clocks, not their numbers.
    opClockCompareN,
    /// Pop b and a from the double stack, push whether a >= b (a > b); a NaN operand gives 0, which the
    /// negation of opDoubleLT (opDoubleLE) would turn into 1.
    opDoubleGE,
    opDoubleGT
};

/// Number of operations; op_t values run from 0 to opCount - 1.
constexpr unsigned opCount = 80;

/// Listing name of an operation; the caller guarantees 0 <= op < opCount.
const char *opName(op_t op);

/// The value semantics of the operations. Integer arithmetic wraps in 32-bit two's complement; it goes
/// through unsigned arithmetic because signed overflow is undefined. The checks that raise run-time
/// errors are separate predicates, so that folding can refuse exactly what the run would refuse.
struct ByteCode {
    // Run-time error texts of the machine.
    static constexpr const char *divisionByZero = "Division by zero";
    static constexpr const char *leftShiftNegative = "Left shift count is negative";
    static constexpr const char *rightShiftNegative = "Right shift count is negative";
    static constexpr const char *assignmentOutOfRange = "Assignment is out of range";
    static constexpr const char *indexOutOfRange = "Index out of range";
    static constexpr const char *assertionFailure = "Assertion failure";
    static constexpr const char *sqrtOfNegative = "Sqrt of negative number";
    static constexpr const char *logOfNonPositive = "Log of non-positive number";
    static constexpr const char *badValuesForPow = "Bad values for pow";
    static constexpr const char *doubleOutOfIntRange = "Double value out of int range";
    static constexpr const char *badDistribution = "Bad values for random distribution";

    static int32_t plus(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
    static int32_t minus(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
    static int32_t mult(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
    static int32_t negate(int32_t a) { return int32_t(0u - uint32_t(a)); }
    // b != 0. The most negative int divided by -1 wraps to itself with remainder 0, as uminus does,
    // instead of trapping.
    static int32_t div(int32_t a, int32_t b) { return b == -1 ? negate(a) : a / b; }
    static int32_t mod(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
    // b >= 0; counts of 32 and more use their low five bits.
    static int32_t lsh(int32_t a, int32_t b) { return int32_t(uint32_t(a) << (b & 31)); }
    static int32_t rsh(int32_t a, int32_t b) { return a >> (b & 31); }

    /// Raw bound of xi - xj <= b (strict false) or < b (strict true), wrapping like the other arithmetic.
    static int32_t rawBound(int32_t bound, bool strict) {
        return int32_t((uint32_t(bound) << 1) | (strict ? 0u : 1u));
    }

    /// The integer binary operations that can be folded: plus, minus, mult, band, bor, bxor, and, xor,
    /// lt, le, eq, min and max. Returns false for any other operation.
    static bool isFoldableBinary(op_t op) {
        switch (op) {
        case opPlus:
        case opMinus:
        case opMult:
        case opBand:
        case opBor:
        case opBxor:
        case opAnd:
        case opXor:
        case opLt:
        case opLe:
        case opEq:
        case opMin:
        case opMax:
            return true;
        default:
            return false;
        }
    }
    /// The value of a foldable binary operation; the caller guarantees isFoldableBinary(op).
    static int32_t binary(op_t op, int32_t a, int32_t b);

    // Doubles travel as two operand words: the low and the high half of the bit pattern.
    static double joinDouble(int32_t lo, int32_t hi) {
        const uint64_t bits = (uint64_t(uint32_t(hi)) << 32) | uint32_t(lo);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    static void splitDouble(double d, int32_t &lo, int32_t &hi) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        lo = int32_t(uint32_t(bits));
        hi = int32_t(uint32_t(bits >> 32));
    }

    /// Division refuses divisors within one machine epsilon of zero; a NaN divisor divides.
    static bool divisorTooSmall(double b) { return b >= -DBL_EPSILON && b <= DBL_EPSILON; }
    /// A negative base needs a whole exponent; NaN is not whole.
    static bool badPow(double a, double b) { return a < 0 && std::trunc(b) != b; }
    static bool badLog(double a) { return a <= 0; }
    static bool badSqrt(double a) { return a < 0; }
    static double log10(double a) { return std::log(a) / 2.302585092994046; }

    /// fint of a NaN or of a value whose whole part is no int has no int value.
    static bool badInt(double a) { return !(a > -2147483649.0 && a < 2147483648.0); }
    /// The value of a library function of doubles (every one but abs and fint) as the C library gives it;
    /// b is unused by the functions of one argument.
    static double builtin(int32_t id, double a, double b);
    /// Whether the arguments lie outside what the random draw `id` accepts (NaN included).
    static bool badDraw(int32_t id, const double *arguments);

    /// a to the power n by binary powering. The magnitude of n is taken unsigned, so the most negative
    /// int gives 2^31 rather than overflowing.
    static double powInt(double a, int32_t n) {
        uint32_t m = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
        double result = 1.0;
        double base = a;
        while (m != 0) {
            if (m & 1u) {
                result *= base;
            }
            m >>= 1;
            if (m != 0) {
                base *= base;
            }
        }
        return n < 0 ? 1.0 / result : result;
    }
};
