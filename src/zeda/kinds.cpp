/*
 * Answers structural questions about expression kinds: how many children a node has and how
 * tightly its printed form binds. The child count comes from the kind alone for most kinds, and
 * from the node's value field for list kinds, library calls and two of the probability queries.
 * Both answers depend on the numbering in kinds.h, the precedence table by position and arity
 * partly by a range of values.
 */
#include "zeda/kinds.h"

#include "zeda/builtins.h"

#include <stdexcept>

namespace ZEDA {

using namespace Constants;

namespace {

// Must differ from every real precedence; -1 and 0 are both in use as such.
constexpr int32_t NONE = -1000;

// Printing precedence by kind; NONE marks kinds without a printed form.
constexpr int32_t precedences[KIND_COUNT] = {
    70,   70,   80,   80,   80,   37,   30,   35,   60,   60,   // 0-9
    25,   22,   20,   55,   55,   100,  14,   50,   50,   40,   // 10-19
    40,   50,   50,   50,   50,   50,   50,   7,    7,    7,    // 20-29
    90,   8,    8,    8,    100,  100,  100,  100,  100,  100,  // 30-39
    100,  100,  100,  100,  100,  10,   10,   10,   10,   10,   // 40-49
    10,   10,   10,   10,   10,   10,   6,    6,    6,    6,    // 50-59
    5,    7,    7,    6,    6,    7,    NONE, 3,    3,    3,    // 60-69
    3,    NONE, 3,    50,   NONE, NONE, NONE, 3,    3,    3,    // 70-79
    3,    3,    3,    7,    60,   7,    7,    7,    3,    3,    // 80-89
    5,    5,    110,  110,  100,  100,  100,  100,  100,  90,   // 90-99
    -1,   100,  15,   4,    0,    110,  110,  100,  NONE, NONE, // 100-109
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, // 110-119
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, // 120-129
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, // 130-139
    NONE, NONE, NONE, NONE, NONE, -1,   -1,   -1,   -1,   -1,   // 140-149
    -1,   -1,   100,                                            // 150-152
};

} // namespace

// BUILTIN is left out although it also uses the value field: there the value selects the function
// and is not a count.
bool isListKind(int32_t kind) {
    switch (kind) {
    case NARY_OR:
    case NARY_AND:
    case SIMULATE:
    case SIMULATE_FILTER:
    case NARY_PLUS:
    case LIST:
    case FUNCALL:
        return true;
    default:
        return false;
    }
}

uint32_t arity(int32_t kind, int32_t value) {
    if (kind < 0 || kind >= KIND_COUNT) {
        return 0;
    }
    if (isListKind(kind)) {
        // A negative count becomes 0, since the cast would turn -1 into 4294967295 children.
        return value < 0 ? 0 : static_cast<uint32_t>(value);
    }
    switch (kind) {
    case RATE:
    case NOT:
    case COS:
    case SIN:
    case LOG:
    case EXP:
    case SQRT:
    case RANDOM:
    case FABS:
    case LN:
    case CEIL:
    case FLOOR:
    case EF:
    case EG:
    case AF:
    case AG:
    case AG_ROBUST:
    case EF_ROBUST:
    case ROBUST_OTHER:
    case CONTROL:
    case EF_CONTROL:
    case CONTROL_T_STAR:
    case IMPLEMENTATION:
    case SPECIFICATION:
    case SCENARIO:
    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT:
    case UNARY_MINUS:
    case DOT:
    case SYNC:
    case MITL_FORMULA:
    case MITL_NEXT:
    case MITL_ATOM:
        return 1;
    case PROBA_BOX:
    case PROBA_DIAMOND:
        // A fifth child holds a run count written in the query.
        return value == 5 ? 5 : 4;
    case PROBA_BOX_TEST:
    case PROBA_DIAMOND_TEST:
    case MITL_RELEASE:
    case MITL_UNTIL:
        return 4;
    case PROBA_COMPARE:
        return 8;
    case PROBA_EXPECTED:
        return 5;
    case CONTROL_T_STAR_2:
    case INLINE_IF:
        return 3;
    case BUILTIN:
        // An index outside the function table gives 0 children instead of a read past its end.
        return value >= 0 && value < BUILTIN_COUNT ? builtinInfo(value).arity : 0;
    case BOX:
    case DIAMOND:
    case IDENTIFIER:
    case CONSTANT:
    case DEADLOCK:
        return 0;
    default:
        // Kinds 107 to 144, the double constant and the type kinds, have no children here;
        // whatever is left counts as binary. A new kind with another child count therefore needs
        // its own case above.
        return kind >= DOUBLE && kind <= LSC_INSTANCE ? 0 : 2;
    }
}

// A higher number binds tighter: MULT has 80, PLUS 70, ASSIGN 10.
int32_t precedence(int32_t kind) {
    // The range tests come first so that the table is never indexed out of bounds.
    if (kind < 0 || kind >= KIND_COUNT || precedences[kind] == NONE) {
        throw std::runtime_error("Strange expression");
    }
    return precedences[kind];
}

} // namespace ZEDA
