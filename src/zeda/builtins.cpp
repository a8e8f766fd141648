/*
 * Describes the built-in functions in one constant table and looks them up both ways: findBuiltin
 * turns a name into an id, and builtinInfo turns that id into its row.
 */
#include "zeda/builtins.h"

#include <cstring>

namespace ZEDA {

namespace {

// The row number is the id, so reordering rows renumbers the functions. A row missing against
// BUILTIN_COUNT would leave a null name for strcmp.
constexpr builtin_info_t table[BUILTIN_COUNT] = {
    {"abs", 1, true, true, false},
    {"fmod", 2, false, false, false},
    {"fmin", 2, false, false, false},
    {"fmax", 2, false, false, false},
    {"fint", 1, false, true, false},
    {"round", 1, false, false, false},
    {"trunc", 1, false, false, false},
    {"cbrt", 1, false, false, false},
    {"exp2", 1, false, false, false},
    {"log2", 1, false, false, false},
    {"log10", 1, false, false, false},
    {"tan", 1, false, false, false},
    {"asin", 1, false, false, false},
    {"acos", 1, false, false, false},
    {"atan", 1, false, false, false},
    {"atan2", 2, false, false, false},
    {"sinh", 1, false, false, false},
    {"cosh", 1, false, false, false},
    {"tanh", 1, false, false, false},
    {"hypot", 2, false, false, false},
    {"random_normal", 2, false, false, true},
    {"random_poisson", 1, false, false, true},
    {"random_arcsine", 2, false, false, true},
    {"random_beta", 2, false, false, true},
    {"random_gamma", 2, false, false, true},
    {"random_tri", 3, false, false, true},
    {"random_weibull", 2, false, false, true},
};

} // namespace

// id must lie in 0 to BUILTIN_COUNT - 1; rule out the -1 of findBuiltin first.
const builtin_info_t &builtinInfo(int32_t id) {
    return table[id];
}

// Matches exactly, including case: "fmin" gives 2. Since "abs" gives 0, compare with -1.
int32_t findBuiltin(const char *name) {
    for (int32_t id = 0; id < BUILTIN_COUNT; ++id) {
        if (std::strcmp(table[id].name, name) == 0) {
            return id;
        }
    }
    return -1;
}

} // namespace ZEDA
