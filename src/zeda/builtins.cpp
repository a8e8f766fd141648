#include "zeda/builtins.h"

#include <cstring>

namespace ZEDA {

namespace {

constexpr builtin_info_t table[BUILTIN_COUNT] = {
    {"abs", 1, true, true},     {"fmod", 2, false, false},  {"fmin", 2, false, false},
    {"fmax", 2, false, false},  {"fint", 1, false, true},   {"round", 1, false, false},
    {"trunc", 1, false, false}, {"cbrt", 1, false, false},  {"exp2", 1, false, false},
    {"log2", 1, false, false},  {"log10", 1, false, false}, {"tan", 1, false, false},
    {"asin", 1, false, false},  {"acos", 1, false, false},  {"atan", 1, false, false},
    {"atan2", 2, false, false}, {"sinh", 1, false, false},  {"cosh", 1, false, false},
    {"tanh", 1, false, false},  {"hypot", 2, false, false},
};

} // namespace

const builtin_info_t &builtinInfo(int32_t id) {
    return table[id];
}

int32_t findBuiltin(const char *name) {
    for (int32_t id = 0; id < BUILTIN_COUNT; ++id) {
        if (std::strcmp(table[id].name, name) == 0) {
            return id;
        }
    }
    return -1;
}

} // namespace ZEDA
