#include "dbm/extrapolation.h"

#include "dbm/closure.h"

namespace dbm {

namespace {

inline bool bounded(raw_t r) {
    return r <= RAW_MAX_FINITE;
}
inline int32_t constant(raw_t r) {
    return r >> 1;
}

// <-bound for a non-negative bound, else <=0: a negative bound gives no lower bound.
inline raw_t weakenedLower(int32_t bound) {
    return bound >= 0 ? dbm_LT(-bound) : RAW_LE_ZERO;
}

// Re-closure after loosening, without emptiness check (loosening cannot empty a zone). Pivots of
// inactive clocks are skipped: their rows hold no bound, so no path runs through them. When a sum
// saturates, one pass is not enough: the full fixpoint follows.
template <typename Inactive> void reclose(raw_t *dbm, uint32_t dim, Inactive inactive) {
    bool saturated = false;
    for (uint32_t k = 0; k < dim; ++k) {
        if (inactive(k))
            continue;
        const raw_t *rowK = dbm + k * dim;
        // Looked up only for a pivot that some row goes through: many have none after loosening.
        SafeBounds safe{0, -1};
        bool known = false;
        for (uint32_t i = 0; i < dim; ++i) {
            if (i == k)
                continue;
            raw_t *rowI = dbm + i * dim;
            if (bounded(rowI[k])) {
                if (!known) {
                    safe = dbm_safeBounds(rowK, dim);
                    known = true;
                }
                saturated |= dbm_relaxRow(rowI, rowK, rowI[k], dim, safe);
            }
        }
    }
    if (saturated)
        dbm_settle(dbm, dim);
}

// The diagonal forms share one procedure: lowerOf[j] drives releasing and the weakened lower bounds
// (column j), rowBound[i] the upper cut of row i.
void extrapolateDiagonal(raw_t *dbm, uint32_t dim, const int32_t *rowBound, const int32_t *lowerOf,
                         const int32_t *pivotAlso) {
    bool changed = false;
    for (uint32_t j = 1; j < dim; ++j) {
        raw_t &cell = dbm[j];
        if (constant(cell) < -lowerOf[j]) {
            cell = weakenedLower(lowerOf[j]);
            if (lowerOf[j] > BOUND_MINUS_INFINITY)
                changed = true;
        }
    }
    for (uint32_t i = 1; i < dim; ++i) {
        raw_t *row = dbm + i * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (j == i)
                continue;
            const int32_t c = constant(row[j]);
            if (lowerOf[j] == BOUND_MINUS_INFINITY) {
                row[j] = row[0];
            } else if (c > rowBound[i] && c != BOUND_INFINITY) {
                row[j] = RAW_INFINITY;
                if (rowBound[i] > BOUND_MINUS_INFINITY)
                    changed = true;
            } else if (c < -lowerOf[j]) {
                row[j] = dbm_LT(-lowerOf[j]);
                changed = true;
            }
        }
    }
    if (changed) {
        reclose(dbm, dim, [&](uint32_t k) {
            return lowerOf[k] == BOUND_MINUS_INFINITY && pivotAlso[k] == BOUND_MINUS_INFINITY;
        });
    }
}

} // namespace

void dbm_extrapolateMax(raw_t *dbm, uint32_t dim, const int32_t *max) {
    if (dim <= 1)
        return;
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        raw_t *row = dbm + i * dim;
        if (constant(dbm[i]) < -max[i]) {
            row[0] = RAW_INFINITY;
            dbm[i] = weakenedLower(max[i]);
            for (uint32_t j = 1; j < dim; ++j) {
                if (j == i)
                    continue;
                row[j] = RAW_INFINITY;
                raw_t &ji = dbm[j * dim + i];
                if (ji != RAW_INFINITY) {
                    ji = RAW_INFINITY;
                    changed = true;
                }
            }
        } else {
            for (uint32_t j = 0; j < dim; ++j) {
                if (j != i && bounded(row[j]) && constant(row[j]) > max[i]) {
                    row[j] = RAW_INFINITY;
                    changed = true;
                }
            }
        }
    }
    if (changed)
        reclose(dbm, dim, [&](uint32_t k) { return max[k] == BOUND_MINUS_INFINITY; });
}

void dbm_extrapolateMaxDiagonal(raw_t *dbm, uint32_t dim, const int32_t *max) {
    if (dim <= 1)
        return;
    extrapolateDiagonal(dbm, dim, max, max, max);
}

void dbm_extrapolateLowerUpper(raw_t *dbm, uint32_t dim, const int32_t *lower, const int32_t *upper) {
    if (dim <= 1)
        return;
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        raw_t *row = dbm + i * dim;
        if (constant(dbm[i]) < -lower[i]) {
            // Known nowhere below its lower-bound constant: nothing above it matters.
            for (uint32_t j = 0; j < dim; ++j) {
                if (j != i)
                    row[j] = RAW_INFINITY;
            }
        } else {
            for (uint32_t j = 0; j < dim; ++j) {
                if (j == i)
                    continue;
                if (lower[i] < constant(row[j]) || -upper[j] > constant(dbm[j])) {
                    if (row[j] != RAW_INFINITY) {
                        row[j] = RAW_INFINITY;
                        changed = true;
                    }
                }
            }
        }
    }
    for (uint32_t j = 1; j < dim; ++j) {
        if (constant(dbm[j]) < -upper[j])
            dbm[j] = weakenedLower(upper[j]);
    }
    if (changed) {
        reclose(dbm, dim, [&](uint32_t k) {
            return lower[k] == BOUND_MINUS_INFINITY && upper[k] == BOUND_MINUS_INFINITY;
        });
    }
}

void dbm_extrapolateLowerUpperDiagonal(raw_t *dbm, uint32_t dim, const int32_t *lower, const int32_t *upper) {
    if (dim <= 1)
        return;
    extrapolateDiagonal(dbm, dim, lower, upper, lower);
}

} // namespace dbm
