/*
 * Builds, patches and lists the word code of a stack machine, and holds the scalar helpers for its
 * arithmetic, library functions and draw checks. Emitting appends an operation word and its
 * operands, records a position for each word, raises the stack estimates and then lets the
 * optimiser look at the instructions in the window. The handler table and its reverse map have to
 * be filled before the first instruction, since operation words are handler addresses and reading
 * an opcode back looks the address up. Code, positions and window describe the same addresses, so
 * cutting the code means cutting all three.
 */
#include "compiler/program.h"

#include "base/exceptions.h"
#include "model/model.h"
#include "zeda/builtins.h"

#include <cstdlib>
#include <ostream>
#include <sstream>

namespace {

// Read once, before any program is built; tests and benchmarks flip it through the setter.
bool optimiserDisabled = std::getenv("KALMUR_DISABLE_OPTIMISER") != nullptr;

// Indexed by op_t value, so the order must follow the enumeration. A surplus name fails to
// compile, but a missing one leaves a null pointer at the end.
const char *const names[opCount] = {"push",
                                    "load",
                                    "loadN",
                                    "lid",
                                    "plus",
                                    "minus",
                                    "mult",
                                    "div",
                                    "mod",
                                    "band",
                                    "bor",
                                    "bxor",
                                    "blsh",
                                    "brsh",
                                    "and",
                                    "xor",
                                    "lt",
                                    "le",
                                    "eq",
                                    "min",
                                    "max",
                                    "store",
                                    "storeN",
                                    "storeI",
                                    "storeIPop",
                                    "assignN",
                                    "increment",
                                    "compareN",
                                    "uminus",
                                    "not",
                                    "copy",
                                    "pop",
                                    "swap",
                                    "clockCopy",
                                    "clockCopyN",
                                    "cexpr",
                                    "cexpri",
                                    "array",
                                    "jmp",
                                    "jmpz",
                                    "halt",
                                    "call",
                                    "return",
                                    "assert",
                                    "opDoublePush",
                                    "opDoubleStore",
                                    "opDoublePlus",
                                    "opDoubleMinus",
                                    "opDoubleMul",
                                    "opDoubleDiv",
                                    "opDoubleNeg",
                                    "opDoubleLoad",
                                    "opInt2Double",
                                    "opDoubleRet",
                                    "opRational2Double",
                                    "opDoubleCos",
                                    "opDoubleSin",
                                    "opDoubleExp",
                                    "opDoubleLn",
                                    "opDoubleLog",
                                    "opDoubleSqrt",
                                    "opDoubleRandom",
                                    "opDoublePow",
                                    "opDoubleInt",
                                    "opDoubleFAbs",
                                    "opDoubleCeil",
                                    "opDoubleFloor",
                                    "opDoubleLT",
                                    "opDoubleLE",
                                    "nop",
                                    "builtin",
                                    "doubleLoadVar",
                                    "doubleStoreVar",
                                    "doubleEq",
                                    "doublePop",
                                    "doubleAssignN",
                                    "doubleCompareN",
                                    "clockCompareN",
                                    "doubleGE",
                                    "doubleGT"};

// Both sizes count elements, not bytes; emit() replaces a stack once its estimate exceeds the
// capacity.
constexpr unsigned initialIntCapacity = 1024;
constexpr unsigned initialDoubleCapacity = 512;

} // namespace

// The index is not checked, so op must be below opCount.
const char *opName(op_t op) {
    return names[op];
}

// One-argument functions ignore b. An id without a case here, such as a random draw, ends in the
// Bug.
double ByteCode::builtin(int32_t id, double a, double b) {
    switch (id) {
    case ZEDA::BUILTIN_FMOD:
        return std::fmod(a, b);
    case ZEDA::BUILTIN_FMIN:
        return std::fmin(a, b);
    case ZEDA::BUILTIN_FMAX:
        return std::fmax(a, b);
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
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
        throw Bug("Unexpected library function");
    }
}

// True means the parameters must be refused. Each test negates the accepted condition instead of
// listing bad cases, because comparisons with NaN are false and so NaN comes out as refused. x
// must hold as many values as the case reads, up to three.
bool ByteCode::badDraw(int32_t id, const double *x) {
    switch (id) {
    case ZEDA::BUILTIN_RANDOM_NORMAL:
        // A second parameter of zero is accepted: {5, 0} passes, {5, -1} does not.
        return !(x[1] >= 0 && std::isfinite(x[0]) && std::isfinite(x[1]));
    case ZEDA::BUILTIN_RANDOM_POISSON:
        // The upper bound already excludes infinity, so no finiteness test is needed.
        return !(x[0] > 0 && x[0] < 1e9);
    case ZEDA::BUILTIN_RANDOM_ARCSINE:
        return !(x[0] < x[1] && std::isfinite(x[0]) && std::isfinite(x[1]));
    case ZEDA::BUILTIN_RANDOM_TRI:
        // The middle value may equal one end but the range may not be empty: {0, 0, 1} passes, {1,
        // 1, 1} is refused. Finite ends make the middle value finite too.
        return !(x[0] <= x[1] && x[1] <= x[2] && x[0] < x[2] && std::isfinite(x[0]) && std::isfinite(x[2]));
    default: // beta, gamma and weibull: two positive parameters
        return !(x[0] > 0 && x[1] > 0 && std::isfinite(x[0]) && std::isfinite(x[1]));
    }
}

// Logical operations and comparisons give 1 or 0. Division, modulo and shifts have no case here
// and throw, so a caller must keep them away.
int32_t ByteCode::binary(op_t op, int32_t a, int32_t b) {
    switch (op) {
    case opPlus:
        return plus(a, b);
    case opMinus:
        return minus(a, b);
    case opMult:
        return mult(a, b);
    case opBand:
        return a & b;
    case opBor:
        return a | b;
    case opBxor:
        return a ^ b;
    case opAnd:
        return a != 0 && b != 0;
    case opXor:
        // Compares truth values, not bits: 2 and 1 are both true and give 0, where opBxor gives 3.
        return (a != 0) != (b != 0);
    case opLt:
        return a < b;
    case opLe:
        return a <= b;
    case opEq:
        return a == b;
    case opMin:
        return a < b ? a : b;
    case opMax:
        return a < b ? b : a;
    default:
        throw Bug("Unsupported operation");
    }
}

Program::Program(System *system)
    : handlers{}, system(system), intStack(new int32_t[initialIntCapacity]), intCapacity(initialIntCapacity),
      doubleStack(new double[initialDoubleCapacity]), doubleCapacity(initialDoubleCapacity), intDepth(1),
      doubleDepth(1) {
    // Has to come before any emit(), which copies operation words out of the handler table; until
    // this call the table holds null pointers.
    execute(nullptr, -1);
}

Program::~Program() = default;

bool Program::isOptimiserDisabled() {
    return optimiserDisabled;
}

// The switch is shared by all programs and affects later emit() calls; code already emitted stays
// as it is.
void Program::setOptimiserDisabled(bool disabled) {
    optimiserDisabled = disabled;
}

// The one source of instruction length: emit() appends this many operands and the listing steps by
// it, so a new operation with operands needs a case here.
unsigned Program::operandCount(op_t op) {
    switch (op) {
    case opPush:
    case opLoadN:
    case opLid:
    case opStoreN:
    case opAssignN:
    case opCompareN:
    case opClockCopyN:
    case opCexpr:
    case opJmp:
    case opJmpz:
    case opBuiltin:
    case opDoubleAssignN:
    case opDoubleCompareN:
    case opClockCompareN:
        return 1;
    case opStoreI:
    case opStoreIPop:
    case opArray:
    case opDoublePush:
        return 2;
    case opCexpri:
        return 3;
    default:
        // The unsigned cast lets one comparison catch negative values as well as those past the
        // end.
        if (uint32_t(op) >= opCount) {
            throw Bug("Unsupported operation");
        }
        return 0;
    }
}

// Fills both directions: op to address for emitting, address to op for getOpcode(). Handler
// addresses must differ, or the later operation would replace the earlier one in the reverse map.
void Program::setLabels(void *const *labels) {
    operations.clear();
    for (unsigned i = 0; i < opCount; ++i) {
        handlers[i] = labels[i];
        operations[reinterpret_cast<uint64_t>(labels[i])] = op_t(i);
    }
}

void Program::emit(base::position_t position, op_t op, int32_t a, int32_t b, int32_t c) {
    // Comes first because it throws on an unknown operation, before anything has been appended.
    const unsigned count = operandCount(op);
    // Records where the instruction starts, so it must precede the appending of its words.
    window.push_back(size());
    code.push_back(int64_t(reinterpret_cast<uint64_t>(handlers[op])));
    positions.push_back(position);
    const int32_t operands[3] = {a, b, c};
    for (unsigned i = 0; i < count; ++i) {
        code.push_back(operands[i]);
        positions.push_back(position);
    }

    // The estimates count every value-pushing instruction ever emitted, so they bound the depth of any
    // run however the code branches (code is stack-balanced across jumps and calls).
    switch (op) {
    case opPush:
    case opLid:
    case opStoreI:
    case opCopy:
    case opCexpri:
    case opCall:
    case opDoubleLT:
    case opDoubleLE:
    case opDoubleEq:
    case opDoubleGE:
    case opDoubleGT:
        intDepth++;
        break;
    case opBuiltin:
        // The one builtin counted as pushing an int; the others leave both estimates unchanged.
        if (a == ZEDA::BUILTIN_FINT) {
            intDepth++;
        }
        break;
    case opLoadN:
        if (a > 0) {
            intDepth += unsigned(a);
        }
        break;
    case opDoublePush:
    case opDoubleLoad:
    case opDoubleLoadVar:
    case opInt2Double:
    case opRational2Double:
        doubleDepth++;
        break;
    default:
        break;
    }
    // No run is in progress while code is emitted, so the old contents need not be kept.
    if (intDepth > intCapacity) {
        // Doubling keeps reallocation rare: with capacity 1024, an estimate of 1025 gives 2050.
        intCapacity = 2 * intDepth;
        intStack.reset(new int32_t[intCapacity]);
    }
    if (doubleDepth > doubleCapacity) {
        doubleCapacity = 2 * doubleDepth;
        doubleStack.reset(new double[doubleCapacity]);
    }

    if (op == opHalt || op == opReturn) {
        window.clear();
    } else if (!optimiserDisabled) {
        optimise();
    }
}

// The low half is the first operand and the high half the second, the order in which
// printListing() joins them again.
void Program::emitDouble(base::position_t position, double value) {
    int32_t lo, hi;
    ByteCode::splitDouble(value, lo, hi);
    emit(position, opDoublePush, lo, hi);
}

// Emptying the window keeps later rewrites from merging instructions across a jump target.
unsigned Program::label() {
    window.clear();
    return size();
}

int32_t Program::reserve(base::position_t position, unsigned count) {
    window.clear();
    for (unsigned i = 0; i < count; ++i) {
        emit(position, opNop);
    }
    // The placeholders are about to become a jump and its operand; leaving them in the window would let
    // the optimiser read a patched operand word as an instruction.
    window.clear();
    // Counts back from the end: reserving 2 words at size 10 leaves size 12 and gives 10.
    return int32_t(size() - count);
}

void Program::patch(unsigned address, int32_t value) {
    code[address] = value;
}

// Changes one word only, so the words that follow must already match the operand count of op. For
// a reserved pair, this writes the jump and patch() its target.
void Program::patchOpcode(unsigned address, op_t op) {
    code[address] = int64_t(reinterpret_cast<uint64_t>(handlers[op]));
}

op_t Program::getOpcode(unsigned address) const {
    const auto it = operations.find(uint64_t(code[address]));
    if (it == operations.end()) {
        throw Bug("Unsupported operation");
    }
    return it->second;
}

// Covers the half-open range from up to but not including to, in words, operands included.
void Program::setPositions(unsigned from, unsigned to, base::position_t position) {
    for (unsigned i = from; i < to; ++i) {
        positions[i] = position;
    }
}

unsigned Program::mark() {
    savedWindows.push_back(window);
    window.clear();
    return size();
}

// Marks must be undone innermost first, and a matching mark must exist. The restored window is not
// filtered, so the address must be the one mark() returned; a lower one would leave entries
// pointing at removed code.
void Program::rollback(unsigned address) {
    truncate(address);
    window = std::move(savedWindows.back());
    savedWindows.pop_back();
}

// The address must be an instruction start no larger than size(), as resize would otherwise append
// zero words. The stack estimates are not lowered, which can only leave the stacks larger than
// needed.
void Program::truncate(unsigned address) {
    code.resize(address);
    positions.resize(address);
    // Entries ascend, so the loop can stop at the first one below the address: 4, 6, 8 cut at 6
    // leaves 4.
    while (!window.empty() && window.back() >= address) {
        window.pop_back();
    }
}

void Program::printListing(std::ostream &out, unsigned address) const {
    const op_t op = getOpcode(address);
    const unsigned count = operandCount(op);
    std::ostringstream prefix;
    prefix << address << ": " << int(op) << ' ';
    for (unsigned i = 1; i <= count; ++i) {
        prefix << code[address + i] << ' ';
    }
    const std::string text = prefix.str();
    out << text;
    // Brings the mnemonic to column 24 with tab stops every 8 columns.
    if (text.size() > 23) {
        // Three tabs on a fresh line reach the same column. The separate branch also keeps the
        // unsigned subtraction below from wrapping.
        out << "\n\t\t\t";
    } else {
        // A prefix of 8 characters gives 15 / 8 + 1 = 2 tabs, moving from column 8 to 16 and then
        // 24.
        out << std::string((23 - text.size()) / 8 + 1, '\t');
    }

    // Operands are read only if the instruction has them, since the next word may belong to
    // another instruction or lie past the end.
    const int32_t a = count > 0 ? getOperand(address + 1) : 0;
    const int32_t b = count > 1 ? getOperand(address + 2) : 0;
    switch (op) {
    case opPush:
    case opLoadN:
    case opLid:
    case opStoreN:
    case opAssignN:
    case opCompareN:
    case opCexpr:
    case opJmp:
    case opJmpz:
        out << names[op] << ' ' << a;
        break;
    case opClockCopyN:
        // Printed without a space, so an operand of 3 reads clockCopyN3.
        out << names[op] << a;
        break;
    case opStoreI:
    case opStoreIPop:
    case opArray:
        out << names[op] << ' ' << a << ' ' << b;
        break;
    case opCexpri:
        out << names[op] << ' ' << a << ' ' << b << ' ' << getOperand(address + 3);
        break;
    case opDoublePush:
        out << names[op] << ' ' << ByteCode::joinDouble(a, b);
        break;
    case opBuiltin:
        out << names[op] << ' ' << ZEDA::builtinInfo(a).name;
        break;
    case opCall:
        out << "call ";
        break;
    default:
        // Some operations that land here do have an operand, such as opDoubleAssignN; its value
        // shows only in the prefix.
        out << names[op];
        break;
    }
    out << '\n';
}

// Each step skips the operation word and its operands: a double push at 0 puts the next
// instruction at 3. A wrong operand count would land on an operand word, where getOpcode()
// normally throws.
std::ostream &operator<<(std::ostream &out, const Program &program) {
    for (unsigned address = 0; address < program.size();
         address += 1 + Program::operandCount(program.getOpcode(address))) {
        program.printListing(out, address);
    }
    return out;
}
