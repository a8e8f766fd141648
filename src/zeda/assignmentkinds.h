#pragma once
// Which expression kinds assign: one test for the expression tree, the type checker and the compiler.

#include "zeda/kinds.h"

#include <cstdint>

namespace ZEDA {

/// Whether the kind is ASSIGN or one of the compound assignments (+= to >>=).
constexpr bool isAssignment(int32_t kind) {
    return kind >= Constants::ASSIGN && kind <= Constants::ASSIGN_RSHIFT;
}

} // namespace ZEDA
