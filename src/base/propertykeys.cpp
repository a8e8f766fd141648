#include "base/propertykeys.h"

namespace base::key {

// Texts are int-aligned so that their addresses are valid int pointers.
alignas(int) static const char EXACT_RELATION_TEXT[] = "base:EXACT_RELATION";
alignas(int) static const char FLAG_TEXT[] = "base:FLAG";
alignas(int) static const char SIZE_TEXT[] = "base:SIZE";

const int *const EXACT_RELATION = reinterpret_cast<const int *>(EXACT_RELATION_TEXT);
const int *const FLAG = reinterpret_cast<const int *>(FLAG_TEXT);
const int *const SIZE = reinterpret_cast<const int *>(SIZE_TEXT);

} // namespace base::key
