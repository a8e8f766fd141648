#pragma once
// Extrapolation of one raw zone matrix against per-clock bound constants, which makes the symbolic
// state space finite. The input must be closed and non-empty; the result is closed and contains it.
//
// Bound arrays hold one constant (not a raw value) per clock, entry 0 being 0. BOUND_MINUS_INFINITY
// marks a clock without any bound (inactive): the operators release it. Arrays shorter than dim are
// the caller's fault. All four do nothing for dim <= 1.

#include <cstdint>

#include "dbm/constraints.h"

namespace dbm {

/// Classic extrapolation with one maximal constant per clock.
void dbm_extrapolateMax(raw_t *dbm, uint32_t dim, const int32_t *max);
/// Diagonal extrapolation with one maximal constant per clock (keeps more difference bounds).
void dbm_extrapolateMaxDiagonal(raw_t *dbm, uint32_t dim, const int32_t *max);
/// Classic extrapolation with maximal lower-bound and upper-bound constants per clock.
void dbm_extrapolateLowerUpper(raw_t *dbm, uint32_t dim, const int32_t *lower, const int32_t *upper);
/// Diagonal extrapolation with maximal lower-bound and upper-bound constants per clock.
void dbm_extrapolateLowerUpperDiagonal(raw_t *dbm, uint32_t dim, const int32_t *lower, const int32_t *upper);

} // namespace dbm
