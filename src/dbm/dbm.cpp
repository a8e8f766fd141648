#include "dbm/dbm.h"

#include <alloca.h>
#include <cstring>

#include "base/assert.h"
#include "dbm/closure.h"

namespace dbm {

namespace {

// A zeroed clock bit set on the caller's stack frame (alloca: it must be expanded in the routine that
// uses it).
#define DBM_STACK_BITS(name, dim)                                                                            \
    uint32_t *name = static_cast<uint32_t *>(alloca(sizeof(uint32_t) * dbm_bitWords(dim)));                  \
    std::memset(name, 0, sizeof(uint32_t) * dbm_bitWords(dim))

inline raw_t &at(raw_t *m, uint32_t dim, uint32_t i, uint32_t j) {
    return m[i * dim + j];
}
inline raw_t at(const raw_t *m, uint32_t dim, uint32_t i, uint32_t j) {
    return m[i * dim + j];
}

inline bool bounded(raw_t r) {
    return r <= RAW_MAX_FINITE;
}

// Safe bounds that admit every bound, for passes that cannot saturate.
constexpr SafeBounds ANY_BOUND{INT32_MIN, INT32_MAX};

// One Floyd-Warshall pass through pivot k over the rows i != k. Returns the first row whose diagonal
// cell dropped below <=0, or dim when none did. Unless the caller knows that no sum can leave the
// range (checked false), each row is checked against the pivot row's safe bounds and saturated is set
// when some sum left the range.
inline uint32_t closeThrough(raw_t *m, uint32_t dim, uint32_t k, bool &saturated, bool checked = true) {
    const raw_t *rowK = m + k * dim;
    const SafeBounds safe = checked ? dbm_safeBounds(rowK, dim) : ANY_BOUND;
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == k)
            continue;
        raw_t *rowI = m + i * dim;
        const raw_t ik = rowI[k];
        if (bounded(ik))
            saturated |= dbm_relaxRow(rowI, rowK, ik, dim, safe);
        if (rowI[i] < RAW_LE_ZERO)
            return i;
    }
    return dim;
}

// For dbm_mayHaveLargeCells on a closed matrix.
inline bool noRow(uint32_t) {
    return false;
}

// Cells only decrease during closure, so an unchanged sum means unchanged cells.
inline int64_t cellSum(const raw_t *m, uint32_t dim) {
    int64_t sum = 0;
    for (uint32_t k = 0; k < dim * dim; ++k)
        sum += m[k];
    return sum;
}

// One full pass; false when empty.
inline bool fullPass(raw_t *m, uint32_t dim, bool &saturated, bool checked) {
    for (uint32_t k = 0; k < dim; ++k) {
        if (closeThrough(m, dim, k, saturated, checked) != dim)
            return false;
    }
    return true;
}

} // namespace

// ---- Closure -------------------------------------------------------------------------------------

// Without saturation one pass is exact Floyd-Warshall. With it, a path may have been cut where a part
// of it left the range although the whole fits (a long positive part then a long negative one); later
// passes find it through other pivots.
bool dbm_settle(raw_t *dbm, uint32_t dim) {
    bool saturated = false;
    if (!fullPass(dbm, dim, saturated, !dbm_passCannotSaturate(dbm, dim)))
        return false;
    while (saturated) {
        const int64_t before = cellSum(dbm, dim);
        saturated = false;
        if (!fullPass(dbm, dim, saturated, true))
            return false;
        if (cellSum(dbm, dim) == before)
            break;
    }
    return true;
}

bool dbm_canonicalize(raw_t *dbm, uint32_t dim) {
    if (!dbm_settle(dbm, dim)) {
        dbm[0] = -1;
        return false;
    }
    return true;
}

// The quick re-closures below are exact when no cell is large and no sum saturates on the way; else
// they fall back to the full fixpoint, which the rare zones with constants near the range need.

bool dbm_canonicalizeThrough(raw_t *dbm, uint32_t dim, uint32_t k) {
    KALMUR_ASSERT(k < dim);
    bool saturated = false;
    const bool ok = dbm_hasLargeCells(dbm, dim * dim)
                        ? dbm_settle(dbm, dim)
                        : closeThrough(dbm, dim, k, saturated) == dim && (!saturated || dbm_settle(dbm, dim));
    if (!ok)
        dbm[0] = -1;
    return ok;
}

// Quick and exact unless a cell it reads stands for a bound beyond the range. Those are column i and
// row j: large cells there (beyond +-RAW_SAFE), or a large new bound, send it to the fall-back. A cell
// of either that has no bound only because its exact bound lies beyond the range pairs a large cell
// elsewhere with one of column i or row j; it matters only where the new bound brings a path through
// it back below the bound the row already has, and only then are those large cells looked for. The
// caller's contradiction test is exact on a closed matrix, so the zone is not empty and the fall-back
// cannot find it empty.
void dbm_canonicalizeAfterTighten(raw_t *dbm, uint32_t dim, uint32_t i, uint32_t j) {
    KALMUR_ASSERT(i < dim && j < dim);
    if (dim <= 2)
        return;
    const raw_t d = at(dbm, dim, i, j);
    const raw_t *rowJ = dbm + j * dim;
    const RowExtremes extremesJ = dbm_rowExtremes(rowJ, dim);
    const raw_t top0 = j == 0 ? extremesJ.top : dbm_rowExtremes(dbm, dim).top;
    // Row 0 above <=0 (negative clocks) breaks the reasoning below: fall back.
    bool exact = top0 <= RAW_LE_ZERO && !dbm_isLarge(extremesJ) && d >= -RAW_SAFE && d <= RAW_SAFE;
    // A cell (r,i) without bound can hide a bound beyond the range only in a row r without upper bound,
    // and the path through it comes back into range only if d plus some cell of row j is below <=0.
    const bool columnMayHide = int64_t(d) + extremesJ.low <= RAW_LE_ZERO;
    // A cell (j,c) without bound can hide one only when row j has such cells; a path s + (j,c) comes
    // back below row r's bounds, which (r,0) caps, only if s is about RAW_MAX_FINITE below (r,0).
    const bool rowJMayHide = extremesJ.top > RAW_MAX_FINITE;
    bool certified = false;
    auto rowJHides = [&](raw_t s, raw_t r0) {
        if (!rowJMayHide || certified || int64_t(s) > int64_t(r0) - RAW_MAX_FINITE + 2)
            return false;
        certified = true;
        return dbm_mayHaveLargeCells(dbm, dim, [i](uint32_t r) { return r == i; });
    };
    const SafeBounds safe = dbm_safeBounds(extremesJ);
    raw_t *rowI = dbm + i * dim;
    exact = exact && !rowJHides(d, rowI[0]) && !dbm_relaxRow(rowI, rowJ, d, dim, safe);
    // A row r whose path to j through i got shorter may now reach every clock more cheaply through j;
    // r is never j, whose cycle through i is not below <=0.
    for (uint32_t r = 0; r < dim && exact; ++r) {
        raw_t *rowR = dbm + r * dim;
        const raw_t ri = rowR[i];
        if (!bounded(ri)) {
            // Column i is small (checked row by row), so a hidden bound needs a large cell in row r.
            if (columnMayHide && dbm_hasLargeCells(rowR, dim))
                exact = false;
            continue;
        }
        if (ri < -RAW_SAFE || ri > RAW_SAFE) {
            exact = false;
            break;
        }
        if (r == i)
            continue;
        // Both within +-RAW_SAFE, so the sum is in range: dbm_addFiniteFinite without the checks.
        const raw_t s = ri + d - ((ri | d) & 1);
        if (rowJHides(s, rowR[0])) {
            exact = false;
            break;
        }
        if (s < rowR[j]) {
            rowR[j] = s;
            exact = !dbm_relaxRow(rowR, rowJ, s, dim, safe);
        }
    }
    if (!exact)
        dbm_settle(dbm, dim);
}

bool dbm_canonicalizeTouched(raw_t *dbm, uint32_t dim, const uint32_t *touched) {
    if (dim <= 1)
        return true;
    if (dbm_mayHaveLargeCells(dbm, dim, [touched](uint32_t r) { return dbm_hasClock(touched, r); }))
        return dbm_settle(dbm, dim);
    bool saturated = false;
    for (uint32_t w = 0; 32 * w < dim; ++w) {
        uint32_t bits = touched[w];
        while (bits != 0) {
            const uint32_t k = 32 * w + static_cast<uint32_t>(__builtin_ctz(bits));
            bits &= bits - 1;
            if (closeThrough(dbm, dim, k, saturated) != dim)
                return false;
        }
    }
    return !saturated || dbm_settle(dbm, dim);
}

bool dbm_isCanonical(const raw_t *dbm, uint32_t dim) {
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t ji = at(dbm, dim, j, i);
            if (!bounded(ji))
                continue;
            for (uint32_t k = 0; k < dim; ++k) {
                const raw_t ik = at(dbm, dim, i, k);
                if (bounded(ik) && at(dbm, dim, j, k) > dbm_addFiniteFinite(ji, ik))
                    return false;
            }
        }
    }
    return true;
}

// ---- Tightening and intersection -----------------------------------------------------------------

bool dbm_tighten(raw_t *dbm, uint32_t dim, uint32_t i, uint32_t j, raw_t value) {
    KALMUR_ASSERT(i < dim && j < dim);
    raw_t &cell = at(dbm, dim, i, j);
    if (value >= cell)
        return true;
    cell = value;
    if (dbm_negRaw(value) >= at(dbm, dim, j, i)) {
        dbm[0] = -1;
        return false;
    }
    dbm_canonicalizeAfterTighten(dbm, dim, i, j);
    return true;
}

namespace {

// Applies constraints (mapped through table when given) and closes through the touched clocks.
inline bool tightenAll(raw_t *dbm, uint32_t dim, const uint32_t *table, const constraint_t *c, size_t n) {
    if (n == 0)
        return true;
    DBM_STACK_BITS(touched, dim);
    CellTightening cells(dbm, dim, touched);
    for (size_t k = 0; k < n; ++k) {
        const uint32_t i = table ? table[c[k].i] : c[k].i;
        const uint32_t j = table ? table[c[k].j] : c[k].j;
        if (c[k].value < at(dbm, dim, i, j) && !cells.lower(i, j, c[k].value))
            return false;
    }
    return cells.close();
}

} // namespace

bool dbm_tightenAll(raw_t *dbm, uint32_t dim, const constraint_t *constraints, size_t n) {
    return tightenAll(dbm, dim, nullptr, constraints, n);
}

bool dbm_tightenAllIndexed(raw_t *dbm, uint32_t dim, const uint32_t *table, const constraint_t *constraints,
                           size_t n) {
    return tightenAll(dbm, dim, table, constraints, n);
}

bool dbm_tightenMarked(raw_t *dbm, uint32_t dim, uint32_t i, uint32_t j, raw_t value, uint32_t *touched) {
    KALMUR_ASSERT(i < dim && j < dim);
    raw_t &cell = at(dbm, dim, i, j);
    // A bound that is not tighter must not loosen the cell.
    if (value >= cell)
        return true;
    cell = value;
    if (dbm_negRaw(value) >= at(dbm, dim, j, i))
        return false;
    dbm_markClock(touched, i);
    dbm_markClock(touched, j);
    return true;
}

bool dbm_intersectWith(raw_t *dbm, const raw_t *other, uint32_t dim) {
    if (dim <= 1)
        return true;
    DBM_STACK_BITS(touched, dim);
    CellTightening cells(dbm, dim, touched);
    for (uint32_t r = 0; r < dim; ++r) {
        for (uint32_t c = 0; c < dim; ++c) {
            const raw_t b = at(other, dim, r, c);
            if (b < at(dbm, dim, r, c) && !cells.lower(r, c, b))
                return false;
        }
    }
    return cells.close();
}

bool dbm_intersectClosures(raw_t *result, const raw_t *a, const raw_t *b, uint32_t dim) {
    auto weak = [](raw_t r) { return bounded(r) ? (r | 1) : RAW_INFINITY; };
    DBM_STACK_BITS(touched, dim);
    CellTightening cells(result, dim, touched);
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            raw_t &r = at(result, dim, i, j);
            r = weak(at(a, dim, i, j));
            const raw_t g = weak(at(b, dim, i, j));
            if (g >= r)
                continue;
            r = g;
            // The cell (j,i) of the result may not be written yet: test against a's.
            if (dbm_negRaw(g) >= weak(at(a, dim, j, i))) {
                result[0] = -1;
                return false;
            }
            cells.note(i, j);
        }
    }
    return cells.close();
}

// ---- Delay, past and assignments -----------------------------------------------------------------

void dbm_delay(raw_t *dbm, uint32_t dim) {
    for (uint32_t i = 1; i < dim; ++i)
        at(dbm, dim, i, 0) = RAW_INFINITY;
}

void dbm_past(raw_t *dbm, uint32_t dim, uint32_t first) {
    for (uint32_t j = first; j < dim; ++j) {
        raw_t &lower = at(dbm, dim, 0, j);
        if (lower > 0)
            continue;
        lower = RAW_LE_ZERO;
        for (uint32_t i = 1; i < dim; ++i) {
            if (at(dbm, dim, i, j) < lower)
                lower = at(dbm, dim, i, j);
        }
    }
}

void dbm_assignValue(raw_t *dbm, uint32_t dim, uint32_t x, int32_t value) {
    KALMUR_ASSERT(x >= 1 && x < dim);
    // x := 0 copies row and column 0, which keeps a closed matrix closed whatever its cells; other
    // values regroup sums, which is exact only without large cells.
    const bool settle = value != 0 && dbm_mayHaveLargeCells(dbm, dim, noRow);
    const raw_t upper = dbm_LE(value);
    const raw_t lower = dbm_LE(-value);
    at(dbm, dim, x, 0) = upper;
    at(dbm, dim, 0, x) = lower;
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_t zi = at(dbm, dim, 0, i);
        at(dbm, dim, x, i) = bounded(zi) ? dbm_addFiniteFinite(zi, upper) : RAW_INFINITY;
        const raw_t iz = at(dbm, dim, i, 0);
        at(dbm, dim, i, x) = bounded(iz) ? dbm_addFiniteFinite(iz, lower) : RAW_INFINITY;
    }
    if (settle)
        dbm_settle(dbm, dim);
}

void dbm_assignClock(raw_t *dbm, uint32_t dim, uint32_t x, uint32_t y) {
    KALMUR_ASSERT(x < dim && y < dim);
    if (x == y)
        return;
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == x)
            continue;
        at(dbm, dim, x, i) = at(dbm, dim, y, i);
        at(dbm, dim, i, x) = at(dbm, dim, i, y);
    }
}

void dbm_shiftClock(raw_t *dbm, uint32_t dim, uint32_t x, int32_t value) {
    KALMUR_ASSERT(x < dim);
    if (value == 0)
        return;
    const bool settle = dbm_mayHaveLargeCells(dbm, dim, noRow);
    // The diagonal cell would gain and lose the same amount: it stays <=0.
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == x)
            continue;
        raw_t &xi = at(dbm, dim, x, i);
        xi = dbm_shiftRaw(xi, value);
        raw_t &ix = at(dbm, dim, i, x);
        ix = dbm_shiftRaw(ix, -int64_t(value));
    }
    // A shifted bound that left the range is dropped or clamped: re-close around it.
    if (settle || dbm_hasLargeCells(dbm, dim * dim))
        dbm_settle(dbm, dim);
}

void dbm_assignClockPlus(raw_t *dbm, uint32_t dim, uint32_t x, uint32_t y, int32_t value) {
    KALMUR_ASSERT(x < dim && y < dim);
    if (x == y) {
        dbm_shiftClock(dbm, dim, x, value);
        return;
    }
    if (value == 0) {
        dbm_assignClock(dbm, dim, x, y);
        return;
    }
    const bool settle = dbm_mayHaveLargeCells(dbm, dim, noRow);
    for (uint32_t i = 0; i < dim; ++i) {
        at(dbm, dim, x, i) = dbm_shiftRaw(at(dbm, dim, y, i), value);
        at(dbm, dim, i, x) = dbm_shiftRaw(at(dbm, dim, i, y), -int64_t(value));
    }
    at(dbm, dim, x, x) = RAW_LE_ZERO;
    if (settle || dbm_hasLargeCells(dbm, dim * dim))
        dbm_settle(dbm, dim);
}

// ---- Comparison and queries ----------------------------------------------------------------------

relation_t dbm_compare(const raw_t *a, const raw_t *b, uint32_t dim) {
    if (dim <= 1 || a == b)
        return EQUAL;
    const uint32_t end = dim * dim - 1;
    uint32_t k = 1;
    while (k < end && a[k] == b[k])
        ++k;
    if (k == end)
        return EQUAL;
    if (a[k] > b[k]) {
        for (++k; k < end; ++k) {
            if (a[k] < b[k])
                return DIFFERENT;
        }
        return SUPERSET;
    }
    for (++k; k < end; ++k) {
        if (a[k] > b[k])
            return DIFFERENT;
    }
    return SUBSET;
}

bool dbm_isIncludedIn(const raw_t *a, const raw_t *b, uint32_t dim) {
    if (dim <= 1 || a == b)
        return true;
    const uint32_t end = dim * dim - 1;
    for (uint32_t k = 1; k < end; ++k) {
        if (a[k] > b[k])
            return false;
    }
    return true;
}

bool dbm_intersects(const raw_t *a, const raw_t *b, uint32_t dim) {
    if (dim <= 1)
        return true;
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            const raw_t aij = at(a, dim, i, j);
            if (bounded(aij) && dbm_negRaw(aij) >= at(b, dim, j, i))
                return false;
            const raw_t bij = at(b, dim, i, j);
            if (bounded(bij) && dbm_negRaw(bij) >= at(a, dim, j, i))
                return false;
        }
    }
    return true;
}

bool dbm_containsIntPoint(const int32_t *point, const raw_t *dbm, uint32_t dim) {
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            // 64-bit: a point far from the origin must not overflow the raw form of its difference.
            const int64_t need = 2 * (static_cast<int64_t>(point[i]) - point[j]) + 1;
            if (at(dbm, dim, i, j) < need)
                return false;
        }
    }
    return true;
}

bool dbm_containsRealPoint(const double *point, const raw_t *dbm, uint32_t dim) {
    constexpr double tolerance = 1e-14;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t cell = at(dbm, dim, i, j);
            if (!bounded(cell))
                continue;
            const double c = dbm_raw2bound(cell);
            if (dbm_rawIsWeak(cell)) {
                if (!(point[i] - (point[j] + c) < tolerance))
                    return false;
            } else if (!((point[j] + c) - point[i] > tolerance)) {
                return false;
            }
        }
    }
    return true;
}

bool dbm_containsOrigin(const raw_t *dbm, uint32_t dim) {
    for (uint32_t j = 1; j < dim; ++j) {
        if (dbm[j] <= 0)
            return false;
    }
    return true;
}

bool dbm_hasNegativeDiagonal(const raw_t *dbm, uint32_t dim) {
    for (uint32_t i = 0; i < dim; ++i) {
        if (at(dbm, dim, i, i) <= 0)
            return true;
    }
    return false;
}

bool dbm_isUnboundedAbove(const raw_t *dbm, uint32_t dim) {
    return dbm_isUnboundedAboveStopped(dbm, dim, nullptr);
}

bool dbm_isUnboundedAboveStopped(const raw_t *dbm, uint32_t dim, const uint32_t *stopped) {
    auto stands = [stopped](uint32_t k) { return stopped != nullptr && dbm_hasClock(stopped, k); };
    for (uint32_t i = 1; i < dim; ++i) {
        if (stands(i))
            continue;
        if (bounded(at(dbm, dim, i, 0)))
            return false;
        for (uint32_t j = 1; j < dim; ++j) {
            if (stands(j) && bounded(at(dbm, dim, i, j)))
                return false;
        }
    }
    return true;
}

bool dbm_isValidZone(const raw_t *dbm, uint32_t dim) {
    if (!dbm_isCanonical(dbm, dim))
        return false;
    for (uint32_t i = 0; i < dim; ++i) {
        if (at(dbm, dim, i, i) < RAW_LE_ZERO)
            return false;
    }
    for (uint32_t j = 0; j < dim; ++j) {
        if (dbm[j] > RAW_LE_ZERO)
            return false;
    }
    return true;
}

const char *dbm_nameOfRelation(relation_t relation) {
    switch (relation) {
    case DIFFERENT:
        return "Different";
    case SUPERSET:
        return "Superset";
    case SUBSET:
        return "Subset";
    case EQUAL:
        return "Equal";
    }
    return "Error";
}

// ---- Initial forms and union ---------------------------------------------------------------------

void dbm_setUnconstrained(raw_t *dbm, uint32_t dim) {
    for (uint32_t j = 0; j < dim; ++j)
        dbm[j] = RAW_LE_ZERO;
    for (uint32_t i = 1; i < dim; ++i) {
        raw_t *row = dbm + i * dim;
        for (uint32_t j = 0; j < dim; ++j)
            row[j] = RAW_INFINITY;
        row[i] = RAW_LE_ZERO;
    }
}

bool dbm_isUnconstrained(const raw_t *dbm, uint32_t dim) {
    for (uint32_t j = 0; j < dim; ++j) {
        if (dbm[j] != RAW_LE_ZERO)
            return false;
    }
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_t *row = dbm + i * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (row[j] != (i == j ? RAW_LE_ZERO : RAW_INFINITY))
                return false;
        }
    }
    return true;
}

void dbm_hullWith(raw_t *a, const raw_t *b, uint32_t dim) {
    if (dim < 2)
        return;
    const uint32_t end = dim * dim - 1;
    for (uint32_t k = 1; k < end; ++k) {
        if (b[k] > a[k])
            a[k] = b[k];
    }
}

// ---- Stopped clocks ------------------------------------------------------------------------------

void dbm_delayStopped(raw_t *dbm, uint32_t dim, const uint32_t *stopped) {
    if (dim < 2)
        return;
    for (uint32_t i = 1; i < dim; ++i) {
        if (dbm_hasClock(stopped, i)) {
            // A running clock moves away from a stopped one.
            for (uint32_t j = 1; j < dim; ++j) {
                if (j != i && !dbm_hasClock(stopped, j))
                    at(dbm, dim, j, i) = RAW_INFINITY;
            }
        } else {
            at(dbm, dim, i, 0) = RAW_INFINITY;
        }
    }
}

void dbm_pastStopped(raw_t *dbm, uint32_t dim, const uint32_t *stopped) {
    if (dim < 2)
        return;
    const bool settle = dbm_mayHaveLargeCells(dbm, dim, noRow);
    for (uint32_t i = 1; i < dim; ++i) {
        if (!dbm_hasClock(stopped, i) && at(dbm, dim, 0, i) <= 0)
            at(dbm, dim, 0, i) = RAW_LE_ZERO;
    }
    for (uint32_t j = 1; j < dim; ++j) {
        if (dbm_hasClock(stopped, j))
            continue;
        raw_t &lower = at(dbm, dim, 0, j);
        // Only running clocks keep their difference to xj while time goes back: the old bound of a
        // stopped clock against xj no longer holds and must not raise xj's lower bound.
        for (uint32_t i = 1; i < dim; ++i) {
            if (dbm_hasClock(stopped, i))
                continue;
            const raw_t ij = at(dbm, dim, i, j);
            if (bounded(ij)) {
                const raw_t s = dbm_addFiniteFinite(at(dbm, dim, 0, i), ij);
                if (s < lower)
                    lower = s;
            }
        }
        for (uint32_t l = 1; l < dim; ++l) {
            if (!dbm_hasClock(stopped, l))
                continue;
            const raw_t l0 = at(dbm, dim, l, 0);
            at(dbm, dim, l, j) = bounded(l0) ? dbm_addFiniteFinite(l0, lower) : RAW_INFINITY;
        }
    }
    if (settle)
        dbm_settle(dbm, dim);
}

// ---- Releasing -----------------------------------------------------------------------------------

void dbm_releaseClock(raw_t *dbm, uint32_t dim, uint32_t k) {
    KALMUR_ASSERT(k < dim);
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == k)
            continue;
        at(dbm, dim, k, i) = RAW_INFINITY;
        at(dbm, dim, i, k) = at(dbm, dim, i, 0);
    }
}

void dbm_releaseUpper(raw_t *dbm, uint32_t dim, uint32_t k) {
    KALMUR_ASSERT(k < dim);
    for (uint32_t i = 0; i < dim; ++i) {
        if (i != k)
            at(dbm, dim, k, i) = RAW_INFINITY;
    }
}

void dbm_releaseLower(raw_t *dbm, uint32_t dim, uint32_t k) {
    KALMUR_ASSERT(k < dim);
    for (uint32_t i = 0; i < dim; ++i) {
        if (i != k)
            at(dbm, dim, i, k) = at(dbm, dim, i, 0);
    }
}

void dbm_releaseAllLower(raw_t *dbm, uint32_t dim) {
    for (uint32_t i = 0; i < dim; ++i) {
        raw_t *row = dbm + i * dim;
        for (uint32_t j = 1; j < dim; ++j) {
            if (j != i)
                row[j] = row[0];
        }
    }
}

uint32_t dbm_findBoundedLower(const raw_t *dbm, uint32_t dim) {
    for (uint32_t i = 0; i < dim; ++i) {
        const raw_t *row = dbm + i * dim;
        for (uint32_t j = 1; j < dim; ++j) {
            if (j != i && row[j] != row[0])
                return i + (j << 16);
        }
    }
    return 0;
}

void dbm_releaseAllUpper(raw_t *dbm, uint32_t dim) {
    for (uint32_t i = 1; i < dim; ++i) {
        raw_t *row = dbm + i * dim;
        for (uint32_t j = 0; j < dim; ++j)
            row[j] = RAW_INFINITY;
        row[i] = RAW_LE_ZERO;
    }
}

bool dbm_isAllUpperReleased(const raw_t *dbm, uint32_t dim) {
    if (dbm[0] != RAW_LE_ZERO)
        return false;
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_t *row = dbm + i * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (row[j] != (i == j ? RAW_LE_ZERO : RAW_INFINITY))
                return false;
        }
    }
    return true;
}

// ---- Weakening and making strict -----------------------------------------------------------------

void dbm_weakenAll(raw_t *dbm, uint32_t dim) {
    const uint32_t n = dim * dim;
    for (uint32_t k = 1; k < n; ++k) {
        if (bounded(dbm[k]) && dbm_rawIsStrict(dbm[k]))
            dbm[k] |= 1;
    }
}

void dbm_weakenUpper(raw_t *dbm, uint32_t dim, uint32_t k) {
    KALMUR_ASSERT(k < dim);
    for (uint32_t c = 0; c < dim; ++c) {
        raw_t &kc = at(dbm, dim, k, c);
        if (!bounded(kc) || dbm_rawIsWeak(kc))
            continue;
        kc |= 1;
        for (uint32_t i = 0; i < dim; ++i) {
            const raw_t ic = at(dbm, dim, i, c);
            const raw_t ki = at(dbm, dim, k, i);
            if (!bounded(ic) || !bounded(ki))
                continue;
            const raw_t candidate = dbm_addFiniteFinite(ki | 1, ic);
            if (candidate < kc) {
                kc = candidate;
                break;
            }
        }
    }
}

void dbm_weakenLower(raw_t *dbm, uint32_t dim, uint32_t k) {
    KALMUR_ASSERT(k < dim);
    for (uint32_t i = 0; i < dim; ++i) {
        raw_t &ik = at(dbm, dim, i, k);
        if (!bounded(ik) || dbm_rawIsWeak(ik))
            continue;
        ik |= 1;
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t ij = at(dbm, dim, i, j);
            const raw_t jk = at(dbm, dim, j, k);
            if (!bounded(ij) || !bounded(jk))
                continue;
            const raw_t candidate = dbm_addFiniteFinite(ij, jk | 1);
            if (candidate < ik) {
                ik = candidate;
                break;
            }
        }
    }
}

namespace {

// Clears the weak bit of every non-strict bound (j,0) (upper) or (0,j) (lower), then re-closes.
inline bool stricten(raw_t *dbm, uint32_t dim, bool upper) {
    if (dim <= 1)
        return true;
    DBM_STACK_BITS(touched, dim);
    CellTightening cells(dbm, dim, touched);
    for (uint32_t j = 1; j < dim; ++j) {
        const uint32_t row = upper ? j : 0, col = upper ? 0 : j;
        const raw_t cell = at(dbm, dim, row, col);
        if (dbm_rawIsWeak(cell) && !cells.lower(row, col, cell & ~1))
            return false;
    }
    return cells.close();
}

} // namespace

bool dbm_strictenUpper(raw_t *dbm, uint32_t dim) {
    return stricten(dbm, dim, true);
}

bool dbm_strictenLower(raw_t *dbm, uint32_t dim) {
    return stricten(dbm, dim, false);
}

bool dbm_fixClock(raw_t *dbm, uint32_t dim, uint32_t k, int32_t value) {
    KALMUR_ASSERT(k < dim);
    raw_t &upper = at(dbm, dim, k, 0);
    raw_t &lower = at(dbm, dim, 0, k);
    bool changed = false;
    auto empty = [&] {
        dbm[0] = -1;
        at(dbm, dim, k, k) = -1;
        return false;
    };
    if (dbm_LE(value) < upper) {
        upper = dbm_LE(value);
        changed = true;
        if (dbm_negRaw(upper) >= lower)
            return empty();
    }
    if (dbm_LE(-value) < lower) {
        lower = dbm_LE(-value);
        changed = true;
        if (dbm_negRaw(lower) >= upper)
            return empty();
    }
    if (!changed)
        return true;
    return dbm_canonicalizeThrough(dbm, dim, 0) && dbm_canonicalizeThrough(dbm, dim, k);
}

void dbm_exchangeClocks(raw_t *dbm, uint32_t dim, uint32_t x, uint32_t y) {
    KALMUR_ASSERT(x < dim && y < dim);
    if (x == y)
        return;
    for (uint32_t i = 0; i < dim; ++i) {
        raw_t *row = dbm + i * dim;
        const raw_t t = row[x];
        row[x] = row[y];
        row[y] = t;
    }
    raw_t *rowX = dbm + x * dim;
    raw_t *rowY = dbm + y * dim;
    for (uint32_t j = 0; j < dim; ++j) {
        const raw_t t = rowX[j];
        rowX[j] = rowY[j];
        rowY[j] = t;
    }
}

// ---- Resizing ------------------------------------------------------------------------------------

uint32_t dbm_buildResizeTable(const uint32_t *oldSet, const uint32_t *newSet, size_t nWords,
                              uint32_t *newIndex, int32_t *table) {
    uint32_t oldIdx = 0;
    uint32_t newIdx = 0;
    for (size_t w = 0; w < nWords; ++w) {
        uint32_t any = oldSet[w] | newSet[w];
        while (any != 0) {
            const uint32_t bit = static_cast<uint32_t>(__builtin_ctz(any));
            any &= any - 1;
            const bool inOld = (oldSet[w] >> bit) & 1u;
            const bool inNew = (newSet[w] >> bit) & 1u;
            if (inNew) {
                newIndex[32 * w + bit] = newIdx;
                table[newIdx] = inOld ? static_cast<int32_t>(oldIdx) : -1;
                ++newIdx;
            }
            if (inOld)
                ++oldIdx;
        }
    }
    return newIdx;
}

void dbm_resizeByTable(raw_t *newDbm, const raw_t *oldDbm, uint32_t newDim, uint32_t oldDim,
                       const int32_t *table) {
    newDbm[0] = RAW_LE_ZERO;
    if (newDim < 2)
        return;
    for (uint32_t j = 1; j < newDim; ++j)
        newDbm[j] = table[j] < 0 ? RAW_LE_ZERO : oldDbm[table[j]];
    for (uint32_t i = 1; i < newDim; ++i) {
        raw_t *row = newDbm + i * newDim;
        if (table[i] < 0) {
            for (uint32_t j = 0; j < newDim; ++j)
                row[j] = RAW_INFINITY;
        } else {
            const raw_t *oldRow = oldDbm + static_cast<uint32_t>(table[i]) * oldDim;
            row[0] = oldRow[0];
            for (uint32_t j = 1; j < newDim; ++j)
                row[j] = table[j] < 0 ? oldRow[0] : oldRow[table[j]];
        }
        row[i] = RAW_LE_ZERO;
    }
}

uint32_t dbm_resizeByBits(const raw_t *oldDbm, raw_t *newDbm, uint32_t oldDim, const uint32_t *oldSet,
                          const uint32_t *newSet, size_t nWords, uint32_t *newIndex) {
    int32_t *table = static_cast<int32_t *>(alloca(sizeof(int32_t) * 32 * nWords));
    const uint32_t newDim = dbm_buildResizeTable(oldSet, newSet, nWords, newIndex, table);
    dbm_resizeByTable(newDbm, oldDbm, newDim, oldDim, table);
    return newDim;
}

uint32_t dbm_magnitudeBits(const raw_t *dbm, uint32_t dim) {
    const uint32_t n = 2 * ((dim * dim) / 2);
    uint32_t bits = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const raw_t v = dbm[k];
        if (v != RAW_INFINITY)
            bits |= static_cast<uint32_t>(v ^ (v >> 31));
    }
    return bits;
}

} // namespace dbm
