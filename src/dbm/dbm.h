#pragma once
// Routines on one raw zone matrix (a difference bound matrix) held by the caller.
//
// A matrix of dimension dim (clock 0 is the reference clock, always 0) holds dim*dim raw_t cells in
// row-major order; cell (i,j) at i*dim + j bounds xi - xj. Row 0 holds the lower bounds, column 0 the
// upper bounds. Unless a routine says otherwise it needs a closed (canonical), non-empty input and
// leaves a closed result. Indices below dim, matching dimensions and closed inputs are the caller's
// duty; the test build asserts the indices (KALMUR_ASSERT), Release builds check nothing.
//
// Emptiness is reported by a false result. The full closures and the routines that meet a direct
// contradiction of two cells also write -1 into cell (0,0); after a false result only the owner may
// touch the matrix (to discard it). Nothing here allocates on the heap: clock bit sets live on the
// call stack.
//
// Clock bit set: ceil(dim/32) 32-bit words; clock k is bit k % 32 of word k / 32.

#include <cstddef>
#include <cstdint>

#include "dbm/constraints.h"

namespace dbm {

/// Number of 32-bit words of a clock bit set for dim clocks.
constexpr uint32_t dbm_bitWords(uint32_t dim) {
    return (dim + 31) >> 5;
}
/// Marks clock k in a clock bit set.
inline void dbm_markClock(uint32_t *bits, uint32_t k) {
    bits[k >> 5] |= 1u << (k & 31);
}
/// True when clock k is in the bit set.
inline bool dbm_hasClock(const uint32_t *bits, uint32_t k) {
    return (bits[k >> 5] >> (k & 31)) & 1u;
}

// ---- Closure -------------------------------------------------------------------------------------

/// Full closure (all pairs). False, with (0,0) := -1, when the zone is empty.
bool dbm_canonicalize(raw_t *dbm, uint32_t dim);
/// One closure pass through pivot k. False, with (0,0) := -1, when a diagonal cell drops below <=0.
/// On a matrix with cells near the end of the bound range it closes fully instead (see below).
bool dbm_canonicalizeThrough(raw_t *dbm, uint32_t dim, uint32_t k);
/// Re-closes, in O(dim^2), a matrix that was closed and non-empty before cell (i,j) alone was
/// lowered. The caller has already made the contradiction test; no emptiness check here.
void dbm_canonicalizeAfterTighten(raw_t *dbm, uint32_t dim, uint32_t i, uint32_t j);
/// Closure passes through every clock of the bit set, in increasing order. False (without the (0,0)
/// mark) when a diagonal cell drops below <=0.
bool dbm_canonicalizeTouched(raw_t *dbm, uint32_t dim, const uint32_t *touched);
// The quick re-closures (through one clock, after one cell, through the touched clocks) are exact as
// long as no bound the zone needs lies beyond the range; when a sum saturates, or when cells beyond
// +-2^29 could stand for such bounds, they close fully to the fixpoint of saturated sums instead
// (constraints.h says what that guarantees). Models with constants of that size pay O(dim^3) there.
/// True when no cell exceeds the path through any third clock (saturated sums).
bool dbm_isCanonical(const raw_t *dbm, uint32_t dim);

// ---- Tightening and intersection (false when the result is empty) --------------------------------

/// xi - xj bounded by value, then closure after one tightened cell.
bool dbm_tighten(raw_t *dbm, uint32_t dim, uint32_t i, uint32_t j, raw_t value);
/// Applies n constraints, then closes only through the clocks they changed.
bool dbm_tightenAll(raw_t *dbm, uint32_t dim, const constraint_t *constraints, size_t n);
/// As dbm_tightenAll with each constraint's i and j first mapped through table.
bool dbm_tightenAllIndexed(raw_t *dbm, uint32_t dim, const uint32_t *table, const constraint_t *constraints,
                           size_t n);
/// Sets one constraint without closing and marks i and j in the bit set when it tightens the cell.
/// False (without the (0,0) mark) on a direct contradiction.
bool dbm_tightenMarked(raw_t *dbm, uint32_t dim, uint32_t i, uint32_t j, raw_t value, uint32_t *touched);
/// dbm := dbm intersected with other (both closed, same dim), then closure.
bool dbm_intersectWith(raw_t *dbm, const raw_t *other, uint32_t dim);
/// result := non-strict form of a intersected with non-strict form of b, then closure. result must
/// not alias a or b.
bool dbm_intersectClosures(raw_t *result, const raw_t *a, const raw_t *b, uint32_t dim);

// ---- Delay, past and assignments -----------------------------------------------------------------

/// Future: every upper bound (i,0), i >= 1, is removed.
void dbm_delay(raw_t *dbm, uint32_t dim);
/// Past for the lower bounds of clocks first to dim - 1 (callers pass 1, or the clock after the
/// last one they changed).
void dbm_past(raw_t *dbm, uint32_t dim, uint32_t first);
/// x := v (x >= 1; v a bound constant, at most 1073741822 in magnitude).
void dbm_assignValue(raw_t *dbm, uint32_t dim, uint32_t x, int32_t value);
/// x := y.
void dbm_assignClock(raw_t *dbm, uint32_t dim, uint32_t x, uint32_t y);
/// x := x + v.
void dbm_shiftClock(raw_t *dbm, uint32_t dim, uint32_t x, int32_t value);
/// x := y + v.
void dbm_assignClockPlus(raw_t *dbm, uint32_t dim, uint32_t x, uint32_t y, int32_t value);

// ---- Comparison and queries ----------------------------------------------------------------------

/// Relation of a to b (closed inputs).
relation_t dbm_compare(const raw_t *a, const raw_t *b, uint32_t dim);
/// True when a is included in b (closed inputs).
bool dbm_isIncludedIn(const raw_t *a, const raw_t *b, uint32_t dim);
/// False only when a and b certainly do not intersect (only cycles of two cells are examined).
bool dbm_intersects(const raw_t *a, const raw_t *b, uint32_t dim);
/// True when the integer valuation (dim entries, entry 0 the reference clock) satisfies every cell.
bool dbm_containsIntPoint(const int32_t *point, const raw_t *dbm, uint32_t dim);
/// As dbm_containsIntPoint for doubles, with tolerance 1e-14 (strict bounds need the margin).
bool dbm_containsRealPoint(const double *point, const raw_t *dbm, uint32_t dim);
/// True when the closed zone contains the valuation where every clock is 0.
bool dbm_containsOrigin(const raw_t *dbm, uint32_t dim);
/// True when some diagonal cell is below <=0 (the emptiness mark).
bool dbm_hasNegativeDiagonal(const raw_t *dbm, uint32_t dim);
/// True when no clock has an upper bound.
bool dbm_isUnboundedAbove(const raw_t *dbm, uint32_t dim);
/// True when time can pass for ever in the zone while the clocks in stopped (one bit per clock, as for
/// dbm_delayStopped; null for none) stand still: no running clock is bounded from above, alone or against
/// a stopped clock. Vacuously true when every clock stands still.
bool dbm_isUnboundedAboveStopped(const raw_t *dbm, uint32_t dim, const uint32_t *stopped);
/// True when closed, no diagonal cell is below <=0 and every (0,j) is at most <=0.
bool dbm_isValidZone(const raw_t *dbm, uint32_t dim);
/// "Different", "Superset", "Subset", "Equal"; "Error" for any other value.
const char *dbm_nameOfRelation(relation_t relation);

// ---- Initial forms and union ---------------------------------------------------------------------

/// Every clock >= 0 and nothing else.
void dbm_setUnconstrained(raw_t *dbm, uint32_t dim);
/// True when the matrix is exactly the form dbm_setUnconstrained writes.
bool dbm_isUnconstrained(const raw_t *dbm, uint32_t dim);
/// a := cell-wise maximum of a and b (the smallest zone containing both; closed when both are).
void dbm_hullWith(raw_t *a, const raw_t *b, uint32_t dim);

// ---- Stopped clocks, releasing, weakening, resizing ------------------------------------------------

/// Future in which the clocks of the stopped bit set do not advance.
void dbm_delayStopped(raw_t *dbm, uint32_t dim, const uint32_t *stopped);
/// Past in which the clocks of the stopped bit set do not move back.
void dbm_pastStopped(raw_t *dbm, uint32_t dim, const uint32_t *stopped);
/// Removes every bound on clock k except xk >= 0.
void dbm_releaseClock(raw_t *dbm, uint32_t dim, uint32_t k);
/// Removes every bound of row k (the upper bound of xk and every bound on xk - xj).
void dbm_releaseUpper(raw_t *dbm, uint32_t dim, uint32_t k);
/// Removes the lower bounds on xk (column k).
void dbm_releaseLower(raw_t *dbm, uint32_t dim, uint32_t k);
/// Removes the lower bounds of every clock.
void dbm_releaseAllLower(raw_t *dbm, uint32_t dim);
/// 0 when dbm_releaseAllLower would change nothing, else the first cell (i,j) it would change packed
/// as i + j * 65536.
uint32_t dbm_findBoundedLower(const raw_t *dbm, uint32_t dim);
/// Removes every bound of rows 1 to dim - 1.
void dbm_releaseAllUpper(raw_t *dbm, uint32_t dim);
/// True when the matrix has the form dbm_releaseAllUpper leaves and (0,0) is <=0.
bool dbm_isAllUpperReleased(const raw_t *dbm, uint32_t dim);
/// Every finite strict cell except (0,0) becomes non-strict (the result is not re-closed).
void dbm_weakenAll(raw_t *dbm, uint32_t dim);
/// Strict cells of row k become non-strict where no other path keeps them strict.
void dbm_weakenUpper(raw_t *dbm, uint32_t dim, uint32_t k);
/// Strict cells of column k become non-strict where no other path keeps them strict.
void dbm_weakenLower(raw_t *dbm, uint32_t dim, uint32_t k);
/// Every non-strict upper bound (j,0) becomes strict; false when the zone becomes empty.
bool dbm_strictenUpper(raw_t *dbm, uint32_t dim);
/// Every non-strict lower bound (0,j) becomes strict; false when the zone becomes empty.
bool dbm_strictenLower(raw_t *dbm, uint32_t dim);
/// Restricts xk to exactly v; false (with (0,0) := -1) when empty.
bool dbm_fixClock(raw_t *dbm, uint32_t dim, uint32_t k, int32_t value);
/// Exchanges the roles of clocks x and y.
void dbm_exchangeClocks(raw_t *dbm, uint32_t dim, uint32_t x, uint32_t y);
/// From two clock sets of nWords words each (bit 0 set in both) fills newIndex (32*nWords entries:
/// for each clock of the new set its index in the new matrix; other entries untouched) and table
/// (one entry per new clock: its old index, or -1 for a clock new to the matrix). Returns the new
/// dimension.
uint32_t dbm_buildResizeTable(const uint32_t *oldSet, const uint32_t *newSet, size_t nWords,
                              uint32_t *newIndex, int32_t *table);
/// Writes the new matrix (newDim*newDim cells) from the old one through a table of
/// dbm_buildResizeTable. A clock new to the matrix is only known to be >= 0.
void dbm_resizeByTable(raw_t *newDbm, const raw_t *oldDbm, uint32_t newDim, uint32_t oldDim,
                       const int32_t *table);
/// Both resize steps at once (the table lives on the stack); returns the new dimension.
uint32_t dbm_resizeByBits(const raw_t *oldDbm, raw_t *newDbm, uint32_t oldDim, const uint32_t *oldSet,
                          const uint32_t *newSet, size_t nWords, uint32_t *newIndex);
/// Bitwise OR of v ^ (v >> 31) over the finite cells; below 32766 means every finite cell fits in a
/// 16-bit value.
uint32_t dbm_magnitudeBits(const raw_t *dbm, uint32_t dim);

} // namespace dbm
