#pragma once

#include <cstdint>

namespace ZEDA {

/// The library functions a model calls by name without declaring them. A declaration of the model with
/// the same name shadows the library function. The numbers appear in the byte code; never renumber.
enum builtin_t : int32_t {
    BUILTIN_ABS = 0,
    BUILTIN_FMOD,
    BUILTIN_FMIN,
    BUILTIN_FMAX,
    BUILTIN_FINT,
    BUILTIN_ROUND,
    BUILTIN_TRUNC,
    BUILTIN_CBRT,
    BUILTIN_EXP2,
    BUILTIN_LOG2,
    BUILTIN_LOG10,
    BUILTIN_TAN,
    BUILTIN_ASIN,
    BUILTIN_ACOS,
    BUILTIN_ATAN,
    BUILTIN_ATAN2,
    BUILTIN_SINH,
    BUILTIN_COSH,
    BUILTIN_TANH,
    BUILTIN_HYPOT,
    // Random draws, for statistical checking only.
    BUILTIN_RANDOM_NORMAL,
    BUILTIN_RANDOM_POISSON,
    BUILTIN_RANDOM_ARCSINE,
    BUILTIN_RANDOM_BETA,
    BUILTIN_RANDOM_GAMMA,
    BUILTIN_RANDOM_TRI,
    BUILTIN_RANDOM_WEIBULL,
    BUILTIN_COUNT
};

/// What the type checker and the compiler need to know of a library function.
struct builtin_info_t {
    const char *name;
    uint32_t arity;
    /// abs takes and gives an int; fint gives an int; every other function takes and gives doubles.
    bool integerArgument;
    bool integerResult;
    /// A draw from the property's random generator; symbolic checking refuses it.
    bool random;
};

/// The entry of the function; the caller guarantees 0 <= id < BUILTIN_COUNT.
const builtin_info_t &builtinInfo(int32_t id);

/// The id of the library function of the name, or -1.
int32_t findBuiltin(const char *name);

} // namespace ZEDA
