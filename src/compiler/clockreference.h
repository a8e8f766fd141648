#pragma once

#include "zeda/expression.h"

// How the code generator tells places from values: a reference names a clock (a name, an element, a
// field, an assignment to a clock, which leaves a reference like a name does: x = y = 0, or a choice
// between references: c ? x : y); any other clock-typed expression computes a double value.

inline bool isClockReference(const ZEDA::expression_t &e) {
    using namespace ZEDA::Constants;
    if (!e.getType().is(CLOCK)) {
        return false;
    }
    if (e.getKind() == INLINE_IF) {
        return isClockReference(e[1]) && isClockReference(e[2]);
    }
    return e.getSize() == 0 || e.getKind() == ARRAY || e.getKind() == DOT || e.getKind() == ASSIGN;
}

inline bool isClockExpression(const ZEDA::expression_t &e) {
    using namespace ZEDA::Constants;
    return e.getType().is(CLOCK) && e.getSize() >= 2 && !isClockReference(e);
}

/// Whether the expression compiles to the reference of a place (a variable, an element, a field, the
/// target of an assignment, the result of a call, or a choice between places) rather than to a value.
inline bool designatesPlace(const ZEDA::expression_t &e) {
    using namespace ZEDA::Constants;
    const int32_t kind = e.getKind();
    if (kind == INLINE_IF) {
        return designatesPlace(e[1]) && designatesPlace(e[2]);
    }
    if (kind == COMMA) {
        return designatesPlace(e[1]);
    }
    return kind == IDENTIFIER || kind == ARRAY || kind == DOT || kind == FUNCALL ||
           (kind >= ASSIGN && kind <= ASSIGN_RSHIFT);
}
