#pragma once

// Keys of the zone stores' own properties, one per text "base:NAME", compared
// by identity like the pipeline keys.

namespace base::key {

extern const int *const EXACT_RELATION; // pointer to bool; a null value is ignored
extern const int *const FLAG;           // unused
extern const int *const SIZE;           // unused

} // namespace base::key
