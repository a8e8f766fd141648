#pragma once
// Building blocks of the closure routines: the inner step of every closure pass, and the bookkeeping
// of the routines that lower single cells and then re-close only what they touched.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dbm/constraints.h"
#include "dbm/dbm.h"

namespace dbm {

/// Smallest cell, largest finite cell and largest cell of a row.
struct RowExtremes {
    raw_t low, high, top;
};
inline RowExtremes dbm_rowExtremes(const raw_t *row, uint32_t dim) {
    raw_t low = RAW_INFINITY, high = RAW_MIN_FINITE, top = RAW_MIN_FINITE;
    for (uint32_t j = 0; j < dim; ++j) {
        const raw_t v = row[j];
        low = v < low ? v : low;
        high = (v > high && v <= RAW_MAX_FINITE) ? v : high;
        top = v > top ? v : top;
    }
    return {low, high, top};
}

/// Finite bounds that can be added to every finite cell of one row without leaving the range.
struct SafeBounds {
    raw_t low, high;
    bool admits(raw_t bound) const { return bound >= low && bound <= high; }
};
/// bound ⊕ v grows with either operand, so the row's smallest cell and largest finite cell decide.
inline SafeBounds dbm_safeBounds(RowExtremes row) {
    const int64_t top = int64_t(RAW_MAX_FINITE) - row.high + (row.high & 1);
    const int64_t bottom = int64_t(RAW_MIN_FINITE) - row.low + (row.low & 1);
    return {static_cast<raw_t>(std::max<int64_t>(bottom, INT32_MIN)),
            static_cast<raw_t>(std::min<int64_t>(top, INT32_MAX))};
}
inline SafeBounds dbm_safeBounds(const raw_t *row, uint32_t dim) {
    return dbm_safeBounds(dbm_rowExtremes(row, dim));
}

/// row[j] := min(row[j], bound ⊕ via[j]) for every column j whose via[j] is finite, the sum saturated
/// as dbm_addFiniteFinite does; bound must be finite and row must not be via. safe holds the safe
/// bounds of via (or admits every bound where the caller knows that no sum can leave the range).
/// Returns true when some sum saturated.
inline bool dbm_relaxRow(raw_t *__restrict row, const raw_t *__restrict via, raw_t bound, uint32_t dim,
                         SafeBounds safe) {
    auto plainSum = [bound](raw_t v) {
        // Unsigned, so that lanes with an infinite v, which the selects discard, cannot overflow.
        return static_cast<raw_t>(static_cast<uint32_t>(bound) + static_cast<uint32_t>(v) -
                                  static_cast<uint32_t>((bound | v) & 1));
    };
    if (!safe.admits(bound)) {
        // Rare: some sum leaves the range. dbm_addFiniteFinite, lane by lane.
        for (uint32_t j = 0; j < dim; ++j) {
            if (via[j] <= RAW_MAX_FINITE) {
                const raw_t s = dbm_addFiniteFinite(bound, via[j]);
                row[j] = s < row[j] ? s : row[j];
            }
        }
        return true;
    }
    // Every sum with a finite via[j] fits, so the plain sum is the saturated one.
    if (dim < 8) {
        // Short rows: the plain loop beats the set-up of the vector loop below.
        for (uint32_t j = 0; j < dim; ++j) {
            if (via[j] <= RAW_MAX_FINITE) {
                const raw_t s = plainSum(via[j]);
                if (s < row[j])
                    row[j] = s;
            }
        }
        return false;
    }
    // Without branches, so that the compiler vectorises it.
    for (uint32_t j = 0; j < dim; ++j) {
        const raw_t v = via[j];
        const raw_t s = plainSum(v);
        row[j] = (v <= RAW_MAX_FINITE && s < row[j]) ? s : row[j];
    }
    return false;
}

/// True when no sum of a Floyd-Warshall pass over any pivots can leave the range. Until a negative
/// cycle shows on a diagonal, which ends the pass, every cell it reads is a shortest simple path of at
/// most dim - 1 cells, so each sum is bounded by 2 dim times the largest magnitude.
inline bool dbm_passCannotSaturate(const raw_t *m, uint32_t dim) {
    raw_t low = 0, high = 0;
    for (uint32_t k = 0; k < dim * dim; ++k) {
        const raw_t v = m[k];
        low = v < low ? v : low;
        high = (v > high && v <= RAW_MAX_FINITE) ? v : high;
    }
    const int64_t magnitude = std::max<int64_t>(-int64_t(low), high) + 1;
    return 2 * int64_t(dim) * magnitude < RAW_MAX_FINITE - 1;
}

/// Cells of at most this magnitude never saturate a sum of two: a closed matrix whose finite cells all
/// lie within +-RAW_SAFE holds every bound exactly (no cell stands for a bound beyond the range).
constexpr raw_t RAW_SAFE = -(RAW_MIN_FINITE / 2);

/// True when some finite cell of the n cells lies beyond +-RAW_SAFE.
inline bool dbm_hasLargeCells(const raw_t *cells, uint32_t n) {
    uint32_t large = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const raw_t v = cells[k];
        large |=
            static_cast<uint32_t>(v > RAW_SAFE && v <= RAW_MAX_FINITE) | static_cast<uint32_t>(v < -RAW_SAFE);
    }
    return large != 0;
}
inline bool dbm_isLarge(RowExtremes row) {
    return row.low < -RAW_SAFE || row.high > RAW_SAFE;
}

/// For a matrix that was closed before cells in some rows were lowered: false when no cell lies
/// beyond +-RAW_SAFE. Only then do the quick re-closures, which take every cell for the exact bound,
/// meet no cell that stands for a bound beyond the range.
///
/// Clocks are non-negative (row 0 at most <=0), so in a closed matrix (0,k) is the smallest cell of
/// column k and (r,0) bounds row r from above: besides row 0 only the rows without a small upper
/// bound and the lowered rows need a look. A row 0 above <=0 falls back to looking at every cell.
/// row0 holds the extremes of row 0.
template <class Lowered>
bool dbm_mayHaveLargeCells(const raw_t *dbm, uint32_t dim, RowExtremes row0, Lowered lowered) {
    if (row0.top > RAW_LE_ZERO)
        return dbm_hasLargeCells(dbm, dim * dim);
    if (row0.low < -RAW_SAFE)
        return true;
    for (uint32_t r = 1; r < dim; ++r) {
        const raw_t *row = dbm + r * dim;
        if ((row[0] > RAW_SAFE || lowered(r)) && dbm_hasLargeCells(row, dim))
            return true;
    }
    return false;
}
template <class Lowered> bool dbm_mayHaveLargeCells(const raw_t *dbm, uint32_t dim, Lowered lowered) {
    return dbm_mayHaveLargeCells(dbm, dim, dbm_rowExtremes(dbm, dim), lowered);
}

/// Closes the matrix to the fixpoint of saturated path sums: full passes until one saturates nothing
/// or changes nothing. Such a fixpoint holds, for every pair, the exact bound of the zone when it lies
/// in range (RAW_INFINITY above, RAW_MIN_FINITE below), and shows every emptiness on a diagonal, which
/// a single pass does not when sums saturate. False (without the (0,0) mark) when empty.
bool dbm_settle(raw_t *dbm, uint32_t dim);

/// Lowers single cells of a closed matrix and re-closes it afterwards as cheaply as the changes allow:
/// after one changed cell in O(dim^2), after several through the clocks they touched. The caller keeps
/// the zeroed clock bit set on its stack.
class CellTightening {
public:
    CellTightening(raw_t *matrix, uint32_t dim, uint32_t *touched)
        : m_(matrix), dim_(dim), touched_(touched) {}

    /// Lowers cell (i,j) to v, which must be below it. False, with (0,0) := -1, when v contradicts the
    /// opposite cell (j,i): the zone is then empty.
    bool lower(uint32_t i, uint32_t j, raw_t v) {
        m_[i * dim_ + j] = v;
        if (dbm_contradicts(v, m_[j * dim_ + i])) {
            m_[0] = -1;
            return false;
        }
        note(i, j);
        return true;
    }
    /// Records that the caller lowered cell (i,j) itself.
    void note(uint32_t i, uint32_t j) {
        dbm_markClock(touched_, i);
        dbm_markClock(touched_, j);
        ++changes_;
        lastI_ = i;
        lastJ_ = j;
    }
    /// Re-closes the matrix; false (without the (0,0) mark) when it turns out empty.
    bool close() {
        if (changes_ >= 2)
            return dbm_canonicalizeTouched(m_, dim_, touched_);
        if (changes_ == 1)
            dbm_canonicalizeAfterTighten(m_, dim_, lastI_, lastJ_);
        return true;
    }

private:
    raw_t *m_;
    uint32_t dim_;
    uint32_t *touched_;
    size_t changes_ = 0;
    uint32_t lastI_ = 0, lastJ_ = 0;
};

} // namespace dbm
