#pragma once

#include "zeda/expression.h"

// How the code generator tells clock-typed expressions apart: a reference names a clock (a name, an
// element, a field, or an assignment to a clock, which leaves a reference like a name does: x = y = 0);
// any other clock-typed expression computes a double value.

inline bool isClockReference(const ZEDA::expression_t &e) {
    using namespace ZEDA::Constants;
    return e.getType().is(CLOCK) &&
           (e.getSize() == 0 || e.getKind() == ARRAY || e.getKind() == DOT || e.getKind() == ASSIGN);
}

inline bool isClockExpression(const ZEDA::expression_t &e) {
    using namespace ZEDA::Constants;
    return e.getType().is(CLOCK) && e.getSize() >= 2 && !isClockReference(e);
}
