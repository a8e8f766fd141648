#pragma once
// Encoding of one clock bound in 32 bits, the constraint on a clock difference and the four-valued
// relation between zones. Stored zones and their compact encodings rely on these exact values.
//
// A bound "xi - xj <= c" is stored as (c << 1) | 1 and "xi - xj < c" as c << 1: a smaller raw value
// is a tighter bound, the minimum of two bounds is the integer minimum, and bit 0 is the weak bit.
//
// Path sums never wrap. Every addition of raw bounds in the zone library saturates (dbm_saturateRaw):
// a sum above RAW_MAX_FINITE becomes RAW_INFINITY, one below RAW_MIN_FINITE becomes RAW_MIN_FINITE.
// For bounds within [RAW_MIN_FINITE, RAW_MAX_FINITE] (constants within +-1073741822) this guarantees:
// - A cell only ever holds a bound that the zone implies: closing and tightening never change the
//   zone's point set, and a zone is reported empty only when it is.
// - A closed matrix is a fixpoint of the saturated sums. Each cell then holds the exact bound of the
//   zone when that lies in range, RAW_INFINITY when it lies above and RAW_MIN_FINITE when below, so
//   every empty zone shows on its diagonal and equal zones have equal matrices; inclusion and
//   comparison stay exact. (A single Floyd-Warshall pass is not enough once a sum saturates: the
//   closures then run to the fixpoint.)
// - Where the exact result of an operation needs a bound beyond the range (delay, past and clock
//   assignments after such a path, shifting a clock past the range), that bound is dropped or clamped:
//   the zone gains only points in which some clock difference lies beyond the range.
// - RAW_MIN_FINITE plus any finite bound is below <=0 (it still proves emptiness on a diagonal), and
//   it does not contradict an unbounded opposite cell.

#include <cstdint>

/// One encoded bound: (constant << 1) | weak bit.
typedef int32_t raw_t;

constexpr raw_t RAW_LT_ZERO = 0;             ///< < 0
constexpr raw_t RAW_LE_ZERO = 1;             ///< <= 0
constexpr raw_t RAW_INFINITY = 0x7ffffffe;   ///< no bound (< infinity)
constexpr raw_t RAW_MAX_FINITE = 0x7ffffffd; ///< largest raw value that is still a bound
/// Smallest raw value a path sum is given (< -1073741822): the complement of RAW_MAX_FINITE.
constexpr raw_t RAW_MIN_FINITE = 1 - RAW_MAX_FINITE;
constexpr int32_t BOUND_INFINITY = 0x3fffffff;
/// Minus infinity as a bound constant; in extrapolation bound arrays it marks a clock without bound.
constexpr int32_t BOUND_MINUS_INFINITY = -0x3fffffff;

constexpr raw_t dbm_STRICT = 0;
constexpr raw_t dbm_WEAK = 1;

/// Relation of a first zone to a second. Bit 0: the first contains the second; bit 1: the second
/// contains the first.
enum relation_t { DIFFERENT = 0, SUPERSET = 1, SUBSET = 2, EQUAL = 3 };

/// Raw form of a bound with the given constant and strictness.
constexpr raw_t dbm_bound2raw(int32_t bound, bool strict) {
    return static_cast<raw_t>((bound * 2) | (strict ? 0 : 1));
}
/// Raw form of <= bound.
constexpr raw_t dbm_LE(int32_t bound) {
    return bound * 2 + 1;
}
/// Raw form of < bound.
constexpr raw_t dbm_LT(int32_t bound) {
    return bound * 2;
}
/// The constant of a raw bound (arithmetic shift); BOUND_INFINITY for RAW_INFINITY.
constexpr int32_t dbm_raw2bound(raw_t raw) {
    return raw >> 1;
}
constexpr bool dbm_rawIsStrict(raw_t raw) {
    return (raw & 1) == 0;
}
constexpr bool dbm_rawIsWeak(raw_t raw) {
    return (raw & 1) != 0;
}
constexpr bool dbm_rawIsFinite(raw_t raw) {
    return raw <= RAW_MAX_FINITE;
}

/// Raw bound for the exact (wide) value of a path: RAW_INFINITY above RAW_MAX_FINITE, RAW_MIN_FINITE
/// below RAW_MIN_FINITE. The one place where raw sums are brought back into range.
constexpr raw_t dbm_saturateRaw(int64_t exact) {
    return exact > RAW_MAX_FINITE   ? RAW_INFINITY
           : exact < RAW_MIN_FINITE ? RAW_MIN_FINITE
                                    : static_cast<raw_t>(exact);
}
/// Bound of a path of two finite bounds, non-strict only when both are; saturated, never wrapped.
/// Neither operand may be RAW_INFINITY (callers test for infinity first).
constexpr raw_t dbm_addFiniteFinite(raw_t a, raw_t b) {
    return dbm_saturateRaw(int64_t(a) + b - ((a | b) & 1));
}
/// Path sum that stays RAW_INFINITY when either operand is infinite.
constexpr raw_t dbm_addRawRaw(raw_t a, raw_t b) {
    return (a == RAW_INFINITY || b == RAW_INFINITY) ? RAW_INFINITY : dbm_addFiniteFinite(a, b);
}
/// Bound r moved by an integer: (c + by) with r's strictness, saturated like a path sum; RAW_INFINITY
/// stays RAW_INFINITY.
constexpr raw_t dbm_shiftRaw(raw_t r, int64_t by) {
    return r > RAW_MAX_FINITE ? r : dbm_saturateRaw(int64_t(r) + 2 * by);
}
/// Complement of a bound r on xi - xj as a bound on xj - xi: <=c becomes <-c and <c becomes <=-c.
constexpr raw_t dbm_negRaw(raw_t r) {
    return 1 - r;
}
/// True when bound a on (i,j) and bound b on (j,i) admit no valuation.
constexpr bool dbm_contradicts(raw_t a, raw_t b) {
    return dbm_negRaw(a) >= b;
}

/// True when a bound a on (i,j) of one zone and a bound b on (j,i) of another leave a gap between the
/// two zones: both are finite and their constants sum below 0, or to 0 with both strict. Zones that
/// only touch (one bound strict, the other not) are not separated.
constexpr bool dbm_separates(raw_t a, raw_t b) {
    return a <= RAW_MAX_FINITE && b <= RAW_MAX_FINITE && int64_t(a) + b - (a & b & 1) <= 0;
}

/// One bound on a clock difference: xi - xj bounded by value.
struct constraint_t {
    uint32_t i;
    uint32_t j;
    raw_t value;

    constexpr constraint_t() : i(0), j(0), value(RAW_LE_ZERO) {}
    constexpr constraint_t(uint32_t ci, uint32_t cj, raw_t v) : i(ci), j(cj), value(v) {}
    constexpr constraint_t(uint32_t ci, uint32_t cj, int32_t bound, bool strict)
        : i(ci), j(cj), value(dbm_bound2raw(bound, strict)) {}

    /// The constraint that holds exactly where this one does not (on xj - xi).
    constexpr constraint_t negation() const { return constraint_t(j, i, dbm_negRaw(value)); }

    /// Ordered by i, then j, then the raw bound (ordered sets of constraints depend on it).
    friend constexpr bool operator<(const constraint_t &a, const constraint_t &b) {
        if (a.i != b.i)
            return a.i < b.i;
        if (a.j != b.j)
            return a.j < b.j;
        return a.value < b.value;
    }
    friend constexpr bool operator==(const constraint_t &a, const constraint_t &b) {
        return a.i == b.i && a.j == b.j && a.value == b.value;
    }
    friend constexpr bool operator!=(const constraint_t &a, const constraint_t &b) { return !(a == b); }
};
