#pragma once

#include <cstdint>

namespace ZEDA {

namespace Constants {

/// The one numbering of expression kinds, property forms, statistical queries, MITL operators and type
/// constructors and prefixes. The numbers are shared by the parser, the builders, the type checker, the
/// compiler and the printers, so they must never change. Some values serve both expressions and types
/// (93 integer constant / const prefix, 94 subscript / array type, 15, 16 and 107).
enum kind_t : int32_t {
    PLUS = 0,
    MINUS = 1,
    MULT = 2,
    DIV = 3,
    MOD = 4,
    BIT_AND = 5,
    BIT_OR = 6,
    BIT_XOR = 7,
    BIT_LSHIFT = 8,
    BIT_RSHIFT = 9,
    AND = 10,
    OR = 11,
    XOR = 12,
    MIN = 13,
    MAX = 14,
    RATE = 15,
    FRACTION = 16,
    LT = 17,
    LE = 18,
    EQ = 19,
    NEQ = 20,
    GE = 21,
    GT = 22,
    SIMULATION_LE = 23,
    SIMULATION_GE = 24,
    REFINEMENT_LE = 25,
    REFINEMENT_GE = 26,
    NARY_OR = 27,
    NARY_AND = 28,
    PROCESS_BACKSLASH = 29,
    NOT = 30,
    FORALL = 31,
    EXISTS = 32,
    SUM = 33,
    COS = 34,
    SIN = 35,
    LOG = 36,
    EXP = 37,
    SQRT = 38,
    RANDOM = 39,
    FABS = 40,
    LN = 41,
    POW = 42,
    CEIL = 43,
    FLOOR = 44,
    ASSIGN = 45,
    ASSIGN_PLUS = 46,
    ASSIGN_MINUS = 47,
    ASSIGN_DIV = 48,
    ASSIGN_MOD = 49,
    ASSIGN_MULT = 50,
    ASSIGN_AND = 51,
    ASSIGN_OR = 52,
    ASSIGN_XOR = 53,
    ASSIGN_LSHIFT = 54,
    ASSIGN_RSHIFT = 55,
    EF = 56,
    EG = 57,
    AF = 58,
    AG = 59,
    LEADS_TO = 60,
    A_UNTIL = 61,
    A_WEAK_UNTIL = 62,
    AG_ROBUST = 63,
    EF_ROBUST = 64,
    AG_AND_AF = 65,
    ROBUST_OTHER = 66,
    PROBA_BOX_TEST = 67,
    PROBA_DIAMOND_TEST = 68,
    PROBA_BOX = 69,
    PROBA_DIAMOND = 70,
    PROBA_COMPARE = 71,
    PROBA_EXPECTED = 72,
    SIMULATE = 73,
    SIMULATE_FILTER = 74,
    BOX = 75,
    DIAMOND = 76,
    CONTROL = 77,
    CONTROL_SCOPED = 78,
    EF_CONTROL = 79,
    CONTROL_T_STAR_2 = 80,
    CONTROL_T_STAR_1 = 81,
    CONTROL_T_STAR = 82,
    PROCESS_PROPERTY = 83,
    PROCESS_PAIR = 84,
    IMPLEMENTATION = 85,
    SPECIFICATION = 86,
    NARY_PLUS = 87,
    SUP = 88,
    INF = 89,
    SCENARIO = 90,
    SCENARIO_PAIR = 91,
    IDENTIFIER = 92,
    CONSTANT = 93,
    ARRAY = 94,
    POST_INCREMENT = 95,
    PRE_INCREMENT = 96,
    POST_DECREMENT = 97,
    PRE_DECREMENT = 98,
    UNARY_MINUS = 99,
    LIST = 100,
    DOT = 101,
    INLINE_IF = 102,
    COMMA = 103,
    SYNC = 104,
    DEADLOCK = 105,
    FUNCALL = 106,
    DOUBLE = 107,
    // Type kinds.
    UNKNOWN = 108,
    VOID_TYPE = 109,
    CLOCK = 110,
    INT = 111,
    BOOL = 112,
    SCALAR = 113,
    LOCATION = 114,
    CHANNEL = 115,
    COST = 116,
    INVARIANT = 117,
    RATE_INVARIANT = 118,
    GUARD = 119,
    DIFF = 120,
    CONSTRAINT = 121,
    FLOATING = 122,
    FORMULA = 123,
    BRANCHPOINT = 124,
    PROBABILITY = 125,
    TIGRAPH = 126,
    INSTANCE_LINE = 127,
    MESSAGE = 128,
    CONDITION = 129,
    UPDATE = 130,
    RANGE = 131,
    LABEL = 132,
    RECORD = 133,
    REF = 134,
    URGENT = 135,
    COMMITTED = 136,
    BROADCAST = 137,
    TYPEDEF = 138,
    PROCESS = 139,
    PROCESS_FROM_INSTANCE = 140,
    INSTANCE = 141,
    META = 142,
    FUNCTION = 143,
    LSC_INSTANCE = 144,
    // MITL formulas.
    MITL_FORMULA = 145,
    MITL_RELEASE = 146,
    MITL_UNTIL = 147,
    MITL_CONJ = 148,
    MITL_DISJ = 149,
    MITL_NEXT = 150,
    MITL_ATOM = 151,
    /// A call of a library function (builtins.h): the value field is the function, the children its
    /// arguments.
    BUILTIN = 152,
};

/// Number of kinds; every value at or above it is unknown to the library.
constexpr int32_t KIND_COUNT = 153;

/// The value that the synchronisation kind keeps as its direction.
enum synchronisation_t : int32_t { SYNC_QUE = 0, SYNC_BANG = 1, SYNC_CSP = 2 };

} // namespace Constants

/// Number of children of a node of the kind. `value` is the node's value field, which gives the count for
/// the list kinds (27, 28, 73, 74, 87, 100, 106). Kinds outside the numbering have no children.
uint32_t arity(int32_t kind, int32_t value);

/// Whether the kind's child count is its value field.
bool isListKind(int32_t kind);

/// Printing precedence of the kind. Throws std::runtime_error "Strange expression" for kinds that have no
/// printed form (66, 71, 74, 75, 76, the type kinds) and for values outside the numbering.
int32_t precedence(int32_t kind);

} // namespace ZEDA
