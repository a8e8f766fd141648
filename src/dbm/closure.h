#pragma once
// Building blocks of the closure routines: the inner step of every closure pass, and the bookkeeping
// of the routines that lower single cells and then re-close only what they touched.

#include <cstddef>
#include <cstdint>

#include "dbm/constraints.h"
#include "dbm/dbm.h"

namespace dbm {

/// row[j] := min(row[j], bound ⊕ via[j]) for every column j whose via[j] is finite; bound must be
/// finite and row must not be via.
inline void dbm_relaxRow(raw_t *__restrict row, const raw_t *__restrict via, raw_t bound, uint32_t dim) {
    if (dim < 8) {
        // Short rows: the plain loop beats the set-up of the vector loop below.
        for (uint32_t j = 0; j < dim; ++j) {
            if (via[j] <= RAW_MAX_FINITE) {
                const raw_t sum = dbm_addFiniteFinite(bound, via[j]);
                if (sum < row[j])
                    row[j] = sum;
            }
        }
        return;
    }
    // Without branches, so that the compiler vectorises it: the sum is formed in unsigned arithmetic
    // (no overflow) and discarded where via[j] has no bound.
    for (uint32_t j = 0; j < dim; ++j) {
        const raw_t v = via[j];
        const raw_t sum = static_cast<raw_t>(static_cast<uint32_t>(bound) + static_cast<uint32_t>(v) -
                                             static_cast<uint32_t>((bound | v) & 1));
        row[j] = (v <= RAW_MAX_FINITE && sum < row[j]) ? sum : row[j];
    }
}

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
