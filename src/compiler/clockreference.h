#pragma once

#include "zeda/expression.h"

// How the code generator tells clock-typed expressions apart: a reference names a clock (a name, an
// element, a field, an assignment to a clock, which leaves a reference like a name does: x = y = 0, or a
// choice between references: c ? x : y); any other clock-typed expression computes a double value.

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
