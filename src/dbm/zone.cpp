/*
 * Implements a zone of clock values stored as a square matrix of raw bounds, where cell (i,j)
 * limits clock i minus clock j and index 0 is the zero reference. One tagged word holds either a
 * pointer to a reference-counted body or, for an empty zone, just its dimension. Queries read the
 * matrix directly, while changes go through mutableMatrix, which first gets a body that may be
 * written. Many changing operations first test a shared body for a no-op, so that it stays shared
 * when no cell would differ. Operations that can leave no solutions end by switching the word to
 * the empty form.
 */
#include "dbm/zone.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "base/intutils.h"
#include "dbm/closure.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "dbm/mingraph.h"

namespace dbm {

ClockAccessor::~ClockAccessor() = default;

namespace {

// Only a body with other holders has to be copied before a write. A sole owner skips the no-op
// tests and writes in place.
inline bool isShared(const idbm_t *b) {
    return b->refcount > 1;
}

// The tests that spare a shared body its copy when an operation would change no cell.

/// True when pred(i) holds for every clock i other than x.
template <class Pred> inline bool everyOtherClock(uint32_t dim, uint32_t x, Pred pred) {
    for (uint32_t i = 0; i < dim; ++i) {
        if (i != x && !pred(i))
            return false;
    }
    return true;
}

/// True when pred(k) holds for every cell k from 1 to dim*dim - 2 (the first and last cells are
/// diagonal).
template <class Pred> inline bool everyInnerCell(uint32_t dim, Pred pred) {
    // For dim 3 the cells visited are 1 to 7. For dim 1, last is 0, so the loop never runs and the
    // answer is true.
    const size_t last = size_t(dim) * dim - 1;
    for (size_t k = 1; k < last; ++k) {
        if (!pred(k))
            return false;
    }
    return true;
}

} // namespace

dbm_t::dbm_t(const raw_t *matrix, uint32_t dim) : word_(0) {
    setBody(idbm_t::copyOf(matrix, dim));
}

dbm_t &dbm_t::operator=(const raw_t *matrix) {
    setMatrix(matrix, getDimension());
    return *this;
}

// Detaches this zone from other holders of its body and returns cells that may be written. The
// zone must not be empty, since its word is then no pointer. A pointer taken earlier from
// const_dbm() may still refer to the old body, so use only the returned one for writing.
raw_t *dbm_t::mutableMatrix() {
    idbm_t *b = idbm_t::prepareForChange(body());
    setBody(b);
    return b->matrix();
}

raw_t *dbm_t::getDBM() {
    return mutableMatrix();
}

// Passes its argument through, so a caller can return the outcome of a tightening step and drop
// the body of a zone that lost its last solution in one expression.
bool dbm_t::emptyUnless(bool nonEmpty) {
    if (!nonEmpty)
        setEmpty();
    return nonEmpty;
}

// The dimension is read before the body is released, because an empty zone must still know it.
void dbm_t::setEmpty() {
    setEmpty(getDimension());
}

void dbm_t::setEmpty(uint32_t dim) {
    releaseBody();
    // The low bit marks the word as empty and the remaining bits keep the dimension, so dim 3
    // gives 7. Two empty zones of equal dimension therefore have equal words.
    word_ = (uintptr_t(dim) << 1) | 1;
}

// Replaces whatever the zone held with a new body owned by it alone. The old cells are not carried
// over, so the caller must fill the whole matrix before the zone is used.
raw_t *dbm_t::freshBody(uint32_t dim) {
    idbm_t *b = idbm_t::allocate(dim);
    b->info = dim;
    b->refcount = 1;
    releaseBody();
    setBody(b);
    return b->matrix();
}

void dbm_t::setOneClock() {
    idbm_t *one = idbm_t::oneClock();
    releaseBody();
    setBody(one);
}

// ---- Queries -------------------------------------------------------------------------------------

relation_t dbm_t::relation(const dbm_t &other) const {
    // Equal words mean the same body, or two empty zones of one dimension. Past this test and the
    // dimension test, at most one side can be empty, so SUBSET and SUPERSET below are strict.
    if (word_ == other.word_)
        return EQUAL;
    if (getDimension() != other.getDimension())
        return DIFFERENT;
    if (isEmpty())
        return SUBSET;
    if (other.isEmpty())
        return SUPERSET;
    return dbm_compare(const_dbm(), other.const_dbm(), getDimension());
}

relation_t dbm_t::relation(const raw_t *matrix, uint32_t dim) const {
    if (isEmpty())
        return getDimension() == dim ? SUBSET : DIFFERENT;
    if (getDimension() != dim)
        return DIFFERENT;
    return dbm_compare(const_dbm(), matrix, dim);
}

bool dbm_t::operator<=(const dbm_t &other) const {
    if (word_ == other.word_)
        return true;
    if (getDimension() != other.getDimension())
        return false;
    if (isEmpty())
        return true;
    if (other.isEmpty())
        return false;
    return dbm_isIncludedIn(const_dbm(), other.const_dbm(), getDimension());
}

// Tries the cheap answers first: an empty zone lies in anything, and one member zone that covers
// this one is enough. Otherwise several members may cover it jointly, which is settled by
// subtracting the federation and looking for a remainder.
bool dbm_t::operator<=(const fed_t &fed) const {
    if (isEmpty())
        return true;
    if (fed.isEmpty())
        return false;
    if (fed.hasZoneContaining(*this))
        return true;
    // With a single member, joint cover is impossible, so the failed test above is already the
    // answer.
    if (fed.size() == 1)
        return false;
    fed_t rest(*this);
    rest -= fed;
    return rest.isEmpty();
}

bool dbm_t::operator==(const dbm_t &other) const {
    if (word_ == other.word_)
        return true;
    // Two empty zones of equal dimension were caught by the word test, so an empty operand here
    // means unequal, including two empty zones of different dimensions.
    if (isEmpty() || other.isEmpty())
        return false;
    const uint32_t dim = getDimension();
    if (dim != other.getDimension())
        return false;
    return base_areIntsEqual(const_dbm(), other.const_dbm(), size_t(dim) * dim);
}

bool dbm_t::operator==(const raw_t *matrix) const {
    if (isEmpty())
        return false;
    const uint32_t dim = getDimension();
    return base_areIntsEqual(const_dbm(), matrix, size_t(dim) * dim);
}

bool dbm_t::operator>(const raw_t *matrix) const {
    return !isEmpty() && dbm_compare(const_dbm(), matrix, getDimension()) == SUPERSET;
}

bool dbm_t::operator<(const raw_t *matrix) const {
    return isEmpty() || dbm_compare(const_dbm(), matrix, getDimension()) == SUBSET;
}

bool dbm_t::intersects(const dbm_t &other) const {
    if (isEmpty() || other.isEmpty())
        return false;
    return dbm_intersects(const_dbm(), other.const_dbm(), getDimension());
}

bool dbm_t::intersects(const raw_t *matrix, uint32_t dim) const {
    return !isEmpty() && dbm_intersects(const_dbm(), matrix, dim);
}

bool dbm_t::intersects(const fed_t &fed) const {
    if (isEmpty() || fed.isEmpty())
        return false;
    const uint32_t dim = getDimension();
    for (const fdbm_t *n = fed.head(); n != fdbm_t::listEnd; n = n->next)
        if (dbm_intersects(const_dbm(), n->zone.const_dbm(), dim))
            return true;
    return false;
}

bool dbm_t::contains(const double *point, uint32_t dim) const {
    return !isEmpty() && dbm_containsRealPoint(point, const_dbm(), dim);
}

bool dbm_t::containsIntPoint(const int32_t *point, uint32_t dim) const {
    return !isEmpty() && dbm_containsIntPoint(point, const_dbm(), dim);
}

bool dbm_t::containsOrigin() const {
    return !isEmpty() && dbm_containsOrigin(const_dbm(), getDimension());
}

// True when the bound is tighter than the stored one, meaning that applying it would change the
// cell. It does not tell whether anything would remain.
bool dbm_t::isCutBy(uint32_t i, uint32_t j, raw_t bound) const {
    return !isEmpty() && bound < const_dbm()[i * getDimension() + j];
}

bool dbm_t::hasNoExactClock() const {
    if (isEmpty())
        return false;
    const uint32_t dim = getDimension();
    const raw_t *m = const_dbm();
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_t up = m[i * dim], low = m[i];
        // A raw bound is twice its value, plus one when non-strict. For a clock fixed at 3, up is
        // 7 and low is -5, and 2 - (-5) gives 7. Both must be non-strict, as a strict pair cannot
        // pin a clock to one value.
        if (dbm_rawIsWeak(up) && dbm_rawIsWeak(low) && up == 2 - low)
            return false;
    }
    return true;
}

// Takes the maximum, over clocks i with a finite upper bound, of that bound minus the bound on i -
// x. An upper bound of 10 with i - x at most 4 contributes 6. An empty zone gives
// BOUND_MINUS_INFINITY; no bounded clock gives BOUND_INFINITY.
int32_t dbm_t::maxBoundedDifference(uint32_t x) const {
    if (isEmpty())
        return BOUND_MINUS_INFINITY;
    const uint32_t dim = getDimension();
    if (dim <= 1)
        return BOUND_INFINITY;
    const raw_t *m = const_dbm();
    bool found = false;
    int32_t best = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_t up = m[i * dim];
        if (!dbm_rawIsFinite(up))
            continue;
        const int32_t d = dbm_raw2bound(up) - dbm_raw2bound(m[i * dim + x]);
        if (!found || d > best)
            best = d;
        // A separate flag is needed because the differences may be negative, so the starting 0 in
        // best cannot stand for "nothing yet".
        found = true;
    }
    return found ? best : BOUND_INFINITY;
}

// Finds how far the point can move back in time and stay in the zone, capped by limit. Each clock
// proposes the distance to its lower bound, and a proposal counts only if the moved point is
// inside. With x>=2, y>=0 and the point x=5, y=4, the proposals are 3 and 4; 4 would put x at 1,
// so the result is 3.
bool dbm_t::maxBackDelay(double *p, uint32_t dim, double *delay, double limit) const {
    if (isEmpty()) {
        *delay = HUGE_VAL;
        return false;
    }
    if (dim == 1) {
        *delay = limit;
        return true;
    }
    const raw_t *m = const_dbm();
    double best = 0.0;
    for (uint32_t j = 1; j < dim; ++j) {
        double d = (double(dbm_raw2bound(m[j])) - p[0]) + p[j];
        if (d < 0.0)
            continue;
        // A strict lower bound may not be reached, so the distance is shortened slightly.
        if (dbm_rawIsStrict(m[j]))
            d = base_nextBelow(d, 2e-6);
        if (d > best) {
            const double saved = p[0];
            // Raising the reference p[0] by d lowers every clock relative to it by d, without
            // touching the other entries. The old value is put back from saved rather than by
            // subtraction, which could leave a rounding error.
            p[0] += d;
            if (dbm_containsRealPoint(p, m, dim))
                best = d;
            p[0] = saved;
        }
    }
    best = std::min(best, limit);
    *delay = best;
    return best > 0.0;
}

// Returns the smallest slack to an upper bound among the running clocks; clocks in stopped are
// ignored. With x<=10, y<7 and the point x=4, y=3, the slacks are 6 and 4, so delay is just under
// 4, exact is 4 and strict is true. Only upper bounds are tested, so true does not prove that the
// point is in the zone.
bool dbm_t::maxDelay(const double *p, uint32_t dim, double *delay, double *exact, bool *strict,
                     const uint32_t *stopped) const {
    // The exact bound and its strictness are reported together or not at all.
    const bool report = exact != nullptr && strict != nullptr;
    *delay = HUGE_VAL;
    if (report) {
        *exact = HUGE_VAL;
        *strict = true;
    }
    if (isEmpty())
        return false;
    const raw_t *m = const_dbm();
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_t up = m[i * dim];
        if (!dbm_rawIsFinite(up) || (stopped != nullptr && dbm_hasClock(stopped, i)))
            continue;
        const double b = double(dbm_raw2bound(up)) - (p[i] - p[0]);
        // An upper bound is already passed, and waiting cannot repair that. The outputs may hold
        // values from earlier clocks at this point, so they mean nothing when false is returned.
        if (b < 0.0)
            return false;
        const double candidate = dbm_rawIsStrict(up) ? base_nextBelow(b, 2e-6) : b;
        if (candidate < *delay) {
            *delay = candidate;
            if (report) {
                *exact = b;
                *strict = dbm_rawIsStrict(up);
            }
        }
    }
    return true;
}

// Finds the smallest wait that brings the point into the zone. Entry can only happen when some
// lower bound becomes satisfied, so each clock proposes its missing distance and the moved point
// is tested. With x>=5, y>=3 and the point x=1, y=2, the proposals are 4 and 1; after 1, x is
// still too low, so the result is 4.
bool dbm_t::delayToEnter(const double *p, uint32_t dim, double *delay, double *exact, bool *strict,
                         const uint32_t *stopped) const {
    const bool report = exact != nullptr && strict != nullptr;
    if (isEmpty()) {
        *delay = HUGE_VAL;
        if (report) {
            *exact = HUGE_VAL;
            *strict = true;
        }
        return false;
    }
    const raw_t *m = const_dbm();
    if (dbm_containsRealPoint(p, m, dim)) {
        *delay = 0.0;
        if (report) {
            *exact = 0.0;
            *strict = false;
        }
        return true;
    }
    *delay = HUGE_VAL;
    double q[dim];
    // Builds the moved point in q, leaving the caller's point alone. Stopped clocks keep their
    // value.
    auto advance = [&](double by) {
        q[0] = p[0];
        for (uint32_t k = 1; k < dim; ++k)
            q[k] = (stopped != nullptr && dbm_hasClock(stopped, k)) ? p[k] : p[k] + by;
    };
    for (uint32_t j = 1; j < dim; ++j) {
        const double b = (p[0] - p[j]) - double(dbm_raw2bound(m[j]));
        if (b < 0.0)
            continue;
        const bool isStrict = dbm_rawIsStrict(m[j]);
        double d = isStrict ? base_nextAbove(b, 2e-6) : b;
        // Only an earlier entry than the best so far is worth testing, which makes the result a
        // minimum.
        if (d >= *delay)
            continue;
        // A strict bound is first probed only a hair past the border, to see whether the zone
        // starts there at all, before the larger margin of d is tried.
        advance(isStrict ? base_nextAbove(b, 2e-12) : b);
        if (!dbm_containsRealPoint(q, m, dim))
            continue;
        double step = 2e-6;
        // Rounding can leave a point computed for a non-strict border just outside it, so d is
        // nudged upward with ever smaller steps. A strict bound already carries its margin and
        // gets one attempt.
        for (int attempt = 0; attempt < 7; ++attempt) {
            advance(d);
            if (dbm_containsRealPoint(q, m, dim)) {
                *delay = d;
                if (report) {
                    *exact = b;
                    *strict = isStrict;
                }
                break;
            }
            if (isStrict)
                break;
            step *= 0.1;
            d = base_nextAbove(d, step);
        }
    }
    // HUGE_VAL still in place means that no proposal led into the zone.
    return *delay <= DBL_MAX;
}

void dbm_t::copyTo(raw_t *matrix, uint32_t dim) const {
    // An empty zone has no cells to copy, so only the first cell is written: a negative diagonal
    // entry, which no zone with solutions can have.
    if (isEmpty())
        matrix[0] = -1;
    else
        dbm_copyCells(matrix, const_dbm(), size_t(dim) * dim);
}

// Chooses values for the clocks flagged in freeFlags, respecting those already fixed in p. Clocks
// are settled one at a time, and each becomes a constraint on the next. The caller's flags are
// cleared on the way; a null pointer frees all clocks. Throws std::out_of_range when the zone is
// empty or the fixed values admit no solution.
void dbm_t::getValuation(double *p, uint32_t dim, bool *freeFlags) const {
    if (isEmpty())
        throw std::out_of_range("No clock valuation for empty DBMs");
    bool allFree[dim];
    if (freeFlags == nullptr) {
        for (uint32_t k = 0; k < dim; ++k)
            allFree[k] = true;
        freeFlags = allFree;
    }
    const raw_t *m = const_dbm();
    p[0] = 0.0;
    for (uint32_t i = 1; i < dim; ++i)
        if (freeFlags[i])
            p[i] = 0.0;
    for (uint32_t i = 1; i < dim; ++i) {
        if (!freeFlags[i])
            continue;
        double lo = -double(dbm_raw2bound(m[i]));
        bool loStrict = dbm_rawIsStrict(m[i]);
        double hi = double(dbm_raw2bound(m[i * dim]));
        bool hiStrict = dbm_rawIsStrict(m[i * dim]);
        for (uint32_t j = 1; j < dim; ++j) {
            // Unsettled clocks, including i itself, have no value to measure against yet.
            if (freeFlags[j])
                continue;
            const raw_t up = m[i * dim + j], low = m[j * dim + i];
            const double hi2 = double(dbm_raw2bound(up)) + p[j];
            // On a tie the strict bound wins, since it is the tighter of the two.
            if (hi > hi2 || (hi == hi2 && !hiStrict)) {
                hi = hi2;
                hiStrict = dbm_rawIsStrict(up);
            }
            const double lo2 = p[j] - double(dbm_raw2bound(low));
            if (lo < lo2 || (lo == lo2 && !loStrict)) {
                lo = lo2;
                loStrict = dbm_rawIsStrict(low);
            }
        }
        // Prefers the lower limit itself if it is an allowed integer, then the next integer above
        // it, then a value inside the gap. For 2 < x < 3, lo is 2 and strict, g is 3 and hits the
        // strict upper limit, so the midpoint 2.5 is taken.
        if (lo == std::floor(lo) && !loStrict) {
            p[i] = lo;
        } else {
            const double g = std::floor(lo + 1.0);
            if (g < hi || (g == hi && !hiStrict))
                p[i] = g;
            else
                p[i] = hiStrict ? (lo + hi) / 2.0 : hi;
        }
        // From here on p[i] counts as fixed and narrows the clocks that follow.
        freeFlags[i] = false;
    }
    // Fixed values that contradict each other or the zone show up only here, because the loop does
    // not compare them.
    if (!dbm_containsRealPoint(p, m, dim))
        throw std::out_of_range("Clock valuation");
}

// Prints the zone as a conjunction, either of all finite off-diagonal bounds or of a reduced set.
// Bit k of chosen stands for cell k = i*dim + j, and count tracks the bits still set so that the
// loops can stop early.
std::string dbm_t::toString(const ClockAccessor &accessor, bool all) const {
    if (isEmpty())
        return "false";
    const uint32_t dim = getDimension();
    const raw_t *m = const_dbm();
    const size_t words = dbm_graphWords(dim);
    uint32_t chosen[words > 0 ? words : 1];
    size_t count = 0;
    if (all) {
        for (size_t w = 0; w < words; ++w)
            chosen[w] = 0;
        for (uint32_t i = 0; i < dim; ++i)
            for (uint32_t j = 0; j < dim; ++j)
                if (i != j && dbm_rawIsFinite(m[i * dim + j])) {
                    const size_t k = size_t(i) * dim + j;
                    // With dim 10, cell (3,7) is k = 37, which lands in word 1, bit 5.
                    chosen[k >> 5] |= 1u << (k & 31);
                    ++count;
                }
    } else {
        count = dbm_findMinimalGraph(m, dim, chosen);
        count = dbm_dropTrivialLowerBounds(m, dim, chosen, count);
    }
    if (count == 0)
        return "true";
    auto isChosen = [&](size_t k) { return (chosen[k >> 5] >> (k & 31)) & 1u; };
    auto unchoose = [&](size_t k) {
        // Testing first keeps count right when the mirror cell was not among the chosen ones.
        if (isChosen(k)) {
            chosen[k >> 5] &= ~(1u << (k & 31));
            --count;
        }
    };
    std::string text = "(";
    bool first = true;
    char buffer[32];
    for (uint32_t i = 0; i < dim && count > 0; ++i) {
        for (uint32_t j = 0; j < dim && count > 0; ++j) {
            const size_t k = size_t(i) * dim + j;
            if (i == j || !isChosen(k))
                continue;
            unchoose(k);
            if (!first)
                text += " && ";
            first = false;
            const raw_t cell = m[k], mirror = m[size_t(j) * dim + i];
            const char *op = dbm_rawIsStrict(cell) ? "<" : "<=";
            // The two opposite bounds add up to exactly "<=0" when they meet, as with x<=3 and
            // x>=3. They are then printed as one equality, and the mirror cell is struck out so it
            // does not appear again.
            const bool exact = dbm_rawIsFinite(mirror) && dbm_addFiniteFinite(cell, mirror) == RAW_LE_ZERO;
            if (exact)
                unchoose(size_t(j) * dim + i);
            if (i == 0) {
                if (exact) {
                    text += accessor.getClockName(j);
                    std::snprintf(buffer, sizeof buffer, "==%d", -dbm_raw2bound(cell));
                    text += buffer;
                } else {
                    // Row 0 holds negated lower bounds, so the sign is flipped and the number goes
                    // first: a non-strict bound of -2 on 0 - x prints as 2<=x.
                    std::snprintf(buffer, sizeof buffer, "%d%s", -dbm_raw2bound(cell), op);
                    text += buffer;
                    text += accessor.getClockName(j);
                }
            } else if (exact) {
                text += accessor.getClockName(i);
                if (j >= 1 && cell == RAW_LE_ZERO) {
                    text += "==";
                    text += accessor.getClockName(j);
                } else {
                    if (j >= 1) {
                        text += "-";
                        text += accessor.getClockName(j);
                    }
                    std::snprintf(buffer, sizeof buffer, "==%d", dbm_raw2bound(cell));
                    text += buffer;
                }
            } else if (j >= 1 && (cell == RAW_LE_ZERO || cell == RAW_LT_ZERO)) {
                text += accessor.getClockName(i);
                text += op;
                text += accessor.getClockName(j);
            } else {
                text += accessor.getClockName(i);
                if (j >= 1) {
                    text += "-";
                    text += accessor.getClockName(j);
                }
                std::snprintf(buffer, sizeof buffer, "%s%d", op, dbm_raw2bound(cell));
                text += buffer;
            }
        }
    }
    text += ")";
    return text;
}

// ---- Whole-zone setters ----------------------------------------------------------------------------

void dbm_t::setZero() {
    const uint32_t dim = getDimension();
    const size_t cells = size_t(dim) * dim;
    if (isEmpty()) {
        if (dim == 1) {
            setOneClock();
            return;
        }
        base_fillInts(freshBody(dim), cells, RAW_LE_ZERO);
        return;
    }
    // When the shared cells already have the wanted value, returning here keeps the body shared. A
    // sole owner just overwrites, with no need to compare.
    if (isShared(body()) && base_differsFrom(const_dbm(), cells, RAW_LE_ZERO) == 0)
        return;
    base_fillInts(mutableMatrix(), cells, RAW_LE_ZERO);
}

void dbm_t::setInit() {
    const uint32_t dim = getDimension();
    if (isEmpty()) {
        if (dim == 1) {
            setOneClock();
            return;
        }
        dbm_setUnconstrained(freshBody(dim), dim);
        return;
    }
    if (isShared(body()) && dbm_isUnconstrained(const_dbm(), dim))
        return;
    dbm_setUnconstrained(mutableMatrix(), dim);
}

void dbm_t::setMatrix(const raw_t *matrix, uint32_t dim) {
    // Reusing the body needs a sole owner and an equal dimension. The zone's own matrix is
    // excluded, as source and target would be the same cells.
    if (!isEmpty() && !isShared(body()) && body()->dim() == dim && matrix != const_dbm()) {
        dbm_copyCells(mutableMatrix(), matrix, size_t(dim) * dim);
        return;
    }
    // The copy is made before the release because matrix may point into the body being given up.
    idbm_t *b = idbm_t::copyOf(matrix, dim);
    releaseBody();
    setBody(b);
}

// Builds the zone above the given bounds: each clock is strictly greater than its bound, or merely
// non-negative when that bound is negative. Upper bounds and differences between clocks are left
// open.
void dbm_t::setAboveBounds(const int32_t *bounds, uint32_t dim) {
    raw_t *m = freshBody(dim);
    m[0] = RAW_LE_ZERO;
    for (uint32_t j = 1; j < dim; ++j)
        m[j] = bounds[j] >= 0 ? dbm_LT(-bounds[j]) : RAW_LE_ZERO;
    for (uint32_t i = 1; i < dim; ++i)
        for (uint32_t j = 0; j < dim; ++j)
            m[i * dim + j] = i == j ? RAW_LE_ZERO : RAW_INFINITY;
}

// Rebuilds the zone for another number of clocks, with table passed on to relate the indices. An
// empty zone only changes the dimension in its word, and a dimension below 2 ends up as the
// one-clock body.
void dbm_t::resize(const int32_t *table, uint32_t newDim) {
    if (isEmpty()) {
        word_ = (uintptr_t(newDim) << 1) | 1;
        return;
    }
    if (newDim < 2) {
        setOneClock();
        return;
    }
    idbm_t *old = body();
    idbm_t *b = idbm_t::allocate(newDim);
    b->info = newDim;
    b->refcount = 1;
    dbm_resizeByTable(b->matrix(), old->matrix(), newDim, old->dim(), table);
    // The old body is the source of the resize, so it can be released only now.
    idbm_t::release(old);
    setBody(b);
}

// Moves the zone from one set of clocks to another, both given as bit sets. If the sets are equal,
// nothing is done and newIndex is not written; otherwise it is filled even for an empty zone.
void dbm_t::changeClocks(const uint32_t *oldBits, const uint32_t *newBits, size_t words, uint32_t *newIndex) {
    if (base_areIntsEqual(oldBits, newBits, words))
        return;
    uint32_t newDim = 0;
    // The new dimension is the number of set bits, so a single word of binary 1011 gives 3.
    for (size_t w = 0; w < words; ++w)
        newDim += uint32_t(__builtin_popcount(newBits[w]));
    if (isEmpty()) {
        base_bitsToIndices(newBits, words, newIndex);
        word_ = (uintptr_t(newDim) << 1) | 1;
        return;
    }
    if (newDim >= 2) {
        idbm_t *old = body();
        idbm_t *b = idbm_t::allocate(newDim);
        b->info = newDim;
        b->refcount = 1;
        dbm_resizeByBits(old->matrix(), b->matrix(), old->dim(), oldBits, newBits, words, newIndex);
        idbm_t::release(old);
        setBody(b);
    } else {
        setOneClock();
        newIndex[0] = 0;
    }
}

// ---- Modifying operations --------------------------------------------------------------------------

void dbm_t::up() {
    const uint32_t dim = getDimension();
    if (isShared(body()) && (dim <= 1 || dbm_isUnboundedAbove(const_dbm(), dim)))
        return;
    dbm_delay(mutableMatrix(), dim);
}

void dbm_t::down() {
    const uint32_t dim = getDimension();
    if (!isShared(body())) {
        dbm_past(mutableMatrix(), dim, 1);
        return;
    }
    // For a shared body, the new lower bounds are computed without writing until one differs. With
    // x>=5 and y - x <= -2, the cell (0,x) relaxes from -5 to -2, because going back in time must
    // still keep x at least 2 above y.
    const raw_t *m = const_dbm();
    for (uint32_t i = 1; i < dim; ++i) {
        // A lower bound of zero cannot be relaxed further.
        if (m[i] >= RAW_LE_ZERO)
            continue;
        raw_t v = RAW_LE_ZERO;
        for (uint32_t j = 1; j < dim; ++j)
            v = std::min(v, m[j * dim + i]);
        if (v != m[i]) {
            // Copy only now that the past really changes a lower bound.
            raw_t *w = mutableMatrix();
            w[i] = v;
            // Clocks before i were just shown to keep their bounds and i is already written, so
            // the work resumes at i + 1.
            dbm_past(w, dim, i + 1);
            return;
        }
    }
}

void dbm_t::upStop(const uint32_t *stopped) {
    dbm_delayStopped(mutableMatrix(), getDimension(), stopped);
}

void dbm_t::downStop(const uint32_t *stopped) {
    dbm_pastStopped(mutableMatrix(), getDimension(), stopped);
}

void dbm_t::freeClock(uint32_t x) {
    const uint32_t dim = getDimension();
    const raw_t *m = const_dbm();
    // A clock is already free when nothing limits it from above and each bound on i - x is merely
    // the upper bound of i, which follows from x being non-negative.
    if (isShared(body()) && everyOtherClock(dim, x, [&](uint32_t i) {
            return m[x * dim + i] == RAW_INFINITY && m[i * dim + x] == m[i * dim];
        }))
        return;
    dbm_releaseClock(mutableMatrix(), dim, x);
}

void dbm_t::freeUp(uint32_t x) {
    const uint32_t dim = getDimension();
    const raw_t *m = const_dbm();
    if (isShared(body()) &&
        everyOtherClock(dim, x, [&](uint32_t i) { return m[x * dim + i] == RAW_INFINITY; }))
        return;
    dbm_releaseUpper(mutableMatrix(), dim, x);
}

void dbm_t::freeDown(uint32_t x) {
    const uint32_t dim = getDimension();
    const raw_t *m = const_dbm();
    if (isShared(body()) && everyOtherClock(dim, x, [&](uint32_t i) { return m[i * dim + x] == m[i * dim]; }))
        return;
    dbm_releaseLower(mutableMatrix(), dim, x);
}

void dbm_t::freeAllUp() {
    const uint32_t dim = getDimension();
    if (isShared(body()) && dbm_isAllUpperReleased(const_dbm(), dim))
        return;
    dbm_releaseAllUpper(mutableMatrix(), dim);
}

void dbm_t::freeAllDown() {
    const uint32_t dim = getDimension();
    if (isShared(body()) && dbm_findBoundedLower(const_dbm(), dim) == 0)
        return;
    dbm_releaseAllLower(mutableMatrix(), dim);
}

void dbm_t::updateValue(uint32_t x, int32_t v) {
    const uint32_t dim = getDimension();
    const raw_t *m = const_dbm();
    // Cell (x,x) then holds by itself.
    if (isShared(body()) && everyOtherClock(dim, x, [&](uint32_t i) {
            return m[x * dim + i] == dbm_addRawRaw(m[i], dbm_LE(v)) &&
                   m[i * dim + x] == dbm_addRawRaw(m[i * dim], dbm_LE(-v));
        }))
        return;
    dbm_assignValue(mutableMatrix(), dim, x, v);
}

void dbm_t::updateClock(uint32_t x, uint32_t y) {
    const uint32_t dim = getDimension();
    const raw_t *m = const_dbm();
    if (isShared(body()) && everyOtherClock(dim, x, [&](uint32_t i) {
            return m[x * dim + i] == m[y * dim + i] && m[i * dim + x] == m[i * dim + y];
        }))
        return;
    dbm_assignClock(mutableMatrix(), dim, x, y);
}

void dbm_t::updateClockOffset(uint32_t x, uint32_t y, int32_t v) {
    const uint32_t dim = getDimension();
    const raw_t *m = const_dbm();
    // The shift is negated in 64 bits, as negating the smallest int32_t would overflow.
    if (isShared(body()) && everyOtherClock(dim, x, [&](uint32_t i) {
            return m[x * dim + i] == dbm_shiftRaw(m[y * dim + i], v) &&
                   m[i * dim + x] == dbm_shiftRaw(m[i * dim + y], -int64_t(v));
        }))
        return;
    dbm_assignClockPlus(mutableMatrix(), dim, x, y, v);
}

// Performs x := y + v by picking the cheapest form: a shift if x is y, a plain copy if v is 0, and
// nothing if both hold. Unlike the helpers it calls, it accepts an empty zone.
void dbm_t::update(uint32_t x, uint32_t y, int32_t v) {
    if (isEmpty())
        return;
    if (x != y) {
        if (v != 0)
            updateClockOffset(x, y, v);
        else
            updateClock(x, y);
    } else if (v != 0) {
        dbm_shiftClock(mutableMatrix(), getDimension(), x, v);
    }
}

void dbm_t::swapClocks(uint32_t x, uint32_t y) {
    const uint32_t dim = getDimension();
    // Both differences bounded by zero mean that the two clocks are always equal, so exchanging
    // them changes nothing.
    if (isShared(body()) && (*this)(x, y) == RAW_LE_ZERO && (*this)(y, x) == RAW_LE_ZERO)
        return;
    dbm_exchangeClocks(mutableMatrix(), dim, x, y);
}

void dbm_t::weakenAll() {
    const uint32_t dim = getDimension();
    const raw_t *m = const_dbm();
    if (isShared(body()) &&
        everyInnerCell(dim, [&](size_t k) { return !(dbm_rawIsStrict(m[k]) && dbm_rawIsFinite(m[k])); }))
        return;
    dbm_weakenAll(mutableMatrix(), dim);
}

// A strict cell (x,c) of row x (weakenUpper) or (c,x) of column x (weakenLower) stays strict exactly
// when a path through a third clock, with the other bound on it made non-strict, keeps it so.
void dbm_t::weakenUpper(uint32_t x) {
    const uint32_t dim = getDimension();
    const raw_t *m = const_dbm();
    // Also true for infinite and non-strict cells, which weakening leaves alone. Example: with
    // x-i<3, i-c<2 and x-c<5, relaxing the first to <=3 still gives a path of <5, which is tighter
    // than <=5, so the cell stays strict.
    auto staysStrict = [&](uint32_t c) {
        const raw_t d = m[x * dim + c];
        return !dbm_rawIsFinite(d) || dbm_rawIsWeak(d) || !everyOtherClock(dim, x, [&](uint32_t i) {
            const raw_t a = m[x * dim + i], b = m[i * dim + c];
            return !(dbm_rawIsFinite(a) && dbm_rawIsFinite(b) && dbm_addFiniteFinite(a | 1, b) < (d | 1));
        });
    };
    if (isShared(body()) && everyOtherClock(dim, x, staysStrict))
        return;
    dbm_weakenUpper(mutableMatrix(), dim, x);
}

void dbm_t::weakenLower(uint32_t x) {
    const uint32_t dim = getDimension();
    const raw_t *m = const_dbm();
    auto staysStrict = [&](uint32_t c) {
        const raw_t d = m[c * dim + x];
        return !dbm_rawIsFinite(d) || dbm_rawIsWeak(d) || !everyOtherClock(dim, x, [&](uint32_t j) {
            const raw_t a = m[c * dim + j], b = m[j * dim + x];
            return !(dbm_rawIsFinite(a) && dbm_rawIsFinite(b) && dbm_addFiniteFinite(a, b | 1) < (d | 1));
        });
    };
    if (isShared(body()) && everyOtherClock(dim, x, staysStrict))
        return;
    dbm_weakenLower(mutableMatrix(), dim, x);
}

bool dbm_t::strictenUpper() {
    return emptyUnless(dbm_strictenUpper(mutableMatrix(), getDimension()));
}

bool dbm_t::strictenLower() {
    return emptyUnless(dbm_strictenLower(mutableMatrix(), getDimension()));
}

// Makes finite lower bounds strict, then turns each remaining non-strict off-diagonal bound into a
// strict one that is one larger. So x>=2 becomes x>2 (raw -3 to -4), and x<=3 becomes x<4 (raw 7
// to 8). Lower bounds must go first, or the second loop would loosen them instead.
void dbm_t::shiftWeakBounds() {
    const uint32_t dim = getDimension();
    raw_t *m = mutableMatrix();
    for (uint32_t j = 1; j < dim; ++j)
        if (dbm_rawIsFinite(m[j]))
            m[j] &= ~1;
    for (uint32_t i = 0; i < dim; ++i)
        for (uint32_t j = 0; j < dim; ++j)
            if (i != j && dbm_rawIsWeak(m[i * dim + j]))
                m[i * dim + j] += 1;
}

// Constrains every clock except x to zero by lowering each positive cell between the others,
// reference included, to "<=0". Closing waits until all cells are lowered. A clock y with y>=2
// makes this fail, because its upper bound cannot drop to 0.
bool dbm_t::zeroOtherClocks(uint32_t x) {
    if (isEmpty())
        return false;
    const uint32_t dim = getDimension();
    raw_t *m = mutableMatrix();
    uint32_t touched[dbm_bitWords(dim)];
    std::fill_n(touched, dbm_bitWords(dim), 0u);
    CellTightening cells(m, dim, touched);
    for (uint32_t j = 0; j < dim; ++j) {
        if (j == x)
            continue;
        for (uint32_t k = 0; k < dim; ++k) {
            if (k != x && k != j && m[j * dim + k] > RAW_LE_ZERO && !cells.lower(j, k, RAW_LE_ZERO))
                return false;
        }
    }
    return cells.close();
}

bool dbm_t::constrain(uint32_t i, uint32_t j, raw_t bound) {
    const uint32_t dim = getDimension();
    const raw_t *m = const_dbm();
    // A bound that is no tighter changes nothing, so the body is neither copied nor written.
    if (bound >= m[i * dim + j])
        return true;
    // In a closed matrix, one new bound can only clash with the opposite cell, as x<=2 does with
    // x>=5. Testing this before the copy spares it when the zone becomes empty.
    if (dbm_contradicts(bound, m[j * dim + i])) {
        setEmpty();
        return false;
    }
    raw_t *w = mutableMatrix();
    w[i * dim + j] = bound;
    dbm_canonicalizeAfterTighten(w, dim, i, j);
    return true;
}

namespace {

// Applies n constraints to a shared zone through a copy made only when one of them tightens it.
template <class Map> bool constrainShared(dbm_t &z, const constraint_t *cs, size_t n, Map map) {
    const uint32_t dim = z.getDimension();
    const raw_t *m = z.const_dbm();
    size_t recorded[n];
    size_t count = 0;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t i = map(cs[k].i), j = map(cs[k].j);
        if (cs[k].value < m[i * dim + j]) {
            recorded[count++] = k;
            if (dbm_contradicts(cs[k].value, m[j * dim + i])) {
                z.setEmpty();
                return false;
            }
        }
    }
    if (count == 0)
        return true;
    raw_t *w = z.getDBM();
    // A single new bound that passed the clash test cannot empty a closed zone, so the cheaper
    // closing step is enough and needs no result check.
    if (count == 1) {
        const constraint_t &c = cs[recorded[0]];
        const uint32_t i = map(c.i), j = map(c.j);
        w[i * dim + j] = c.value;
        dbm_canonicalizeAfterTighten(w, dim, i, j);
        return true;
    }
    uint32_t touched[dbm_bitWords(dim)];
    for (uint32_t t = 0; t < dbm_bitWords(dim); ++t)
        touched[t] = 0;
    for (size_t r = 0; r < count; ++r) {
        const constraint_t &c = cs[recorded[r]];
        const uint32_t i = map(c.i), j = map(c.j);
        // Two constraints may name the same cell. With x<=5 and x<=3 both recorded, the minimum
        // keeps 3 in either order.
        w[i * dim + j] = std::min(w[i * dim + j], c.value);
        dbm_markClock(touched, i);
        dbm_markClock(touched, j);
    }
    // Constraints that clash only in combination were not seen by the first pass and are found
    // here.
    if (!dbm_canonicalizeTouched(w, dim, touched)) {
        z.setEmpty();
        return false;
    }
    return true;
}

} // namespace

bool dbm_t::constrain(const constraint_t *constraints, size_t n) {
    if (n == 0)
        return true;
    if (isShared(body()))
        return constrainShared(*this, constraints, n, [](uint32_t k) { return k; });
    return emptyUnless(dbm_tightenAll(mutableMatrix(), getDimension(), constraints, n));
}

bool dbm_t::constrain(const uint32_t *table, const constraint_t *constraints, size_t n) {
    if (n == 0)
        return true;
    if (isShared(body()))
        return constrainShared(*this, constraints, n, [table](uint32_t k) { return table[k]; });
    return emptyUnless(dbm_tightenAllIndexed(mutableMatrix(), getDimension(), table, constraints, n));
}

// Restricts the zone to x == v by tightening both the upper and the lower bound of x. If both are
// already at least as tight, x can only be v and nothing is written.
bool dbm_t::constrainClock(uint32_t x, int32_t v) {
    const uint32_t dim = getDimension();
    const raw_t *m = const_dbm();
    raw_t g = dbm_LE(v), h = dbm_LE(-v);
    const raw_t up = m[x * dim], low = m[x];
    if (g >= up && h >= low)
        return true;
    // A tighter existing bound must survive: with x<5 and v = 5, g stays "<5", which then clashes
    // with x>=5 and empties the zone.
    g = std::min(g, up);
    h = std::min(h, low);
    if (dbm_contradicts(g, h)) {
        setEmpty();
        return false;
    }
    raw_t *w = mutableMatrix();
    w[x * dim] = g;
    w[x] = h;
    // The changed cells lie between clock 0 and clock x, so closing paths through these two
    // restores the whole matrix.
    return emptyUnless(dbm_canonicalizeThrough(w, dim, 0) && dbm_canonicalizeThrough(w, dim, x));
}

// Returns true only if this zone strictly contains the other, telling the caller to take over the
// other zone whole; nothing has been changed then. False means the work is done, not that the zone
// is empty. Only a shared body is compared first, to avoid a needless copy.
bool dbm_t::intersectWith(const raw_t *matrix, uint32_t dim) {
    if (isShared(body())) {
        switch (dbm_compare(const_dbm(), matrix, dim)) {
        case SUPERSET:
            return true;
        case SUBSET:
        case EQUAL:
            return false;
        case DIFFERENT:
            if (!dbm_intersects(const_dbm(), matrix, dim)) {
                setEmpty();
                return false;
            }
            break;
        }
    }
    emptyUnless(dbm_intersectWith(mutableMatrix(), matrix, dim));
    return false;
}

dbm_t &dbm_t::operator&=(const raw_t *matrix) {
    if (isEmpty())
        return *this;
    const uint32_t dim = getDimension();
    if (intersectWith(matrix, dim)) {
        idbm_t *b = idbm_t::copyOf(matrix, dim);
        releaseBody();
        setBody(b);
    }
    return *this;
}

dbm_t &dbm_t::operator&=(const dbm_t &other) {
    if (isEmpty())
        return *this;
    if (other.isEmpty()) {
        setEmpty();
        return *this;
    }
    if (intersectWith(other.const_dbm(), getDimension()))
        *this = other;
    return *this;
}

void dbm_t::convexUnionWith(const raw_t *matrix, uint32_t dim) {
    const raw_t *m = const_dbm();
    // If no cell of the other matrix exceeds its counterpart, the other zone is already contained
    // and the hull is this zone.
    if (isShared(body()) && (dim <= 1 || everyInnerCell(dim, [&](size_t k) { return matrix[k] <= m[k]; })))
        return;
    dbm_hullWith(mutableMatrix(), matrix, dim);
}

dbm_t &dbm_t::operator+=(const raw_t *matrix) {
    if (isEmpty())
        setMatrix(matrix, getDimension());
    else
        convexUnionWith(matrix, getDimension());
    return *this;
}

dbm_t &dbm_t::operator+=(const dbm_t &other) {
    if (other.isEmpty())
        return *this;
    if (isEmpty())
        *this = other;
    else
        convexUnionWith(other.const_dbm(), getDimension());
    return *this;
}

// Forms the convex hull of this zone and every zone in the list. An empty start takes over the
// first zone, as there are no cells yet to widen.
dbm_t &dbm_t::operator+=(const fed_t &fed) {
    for (const fdbm_t *n = fed.head(); n != fdbm_t::listEnd; n = n->next) {
        if (isEmpty())
            *this = n->zone;
        else
            convexUnionWith(n->zone.const_dbm(), getDimension());
    }
    return *this;
}

void dbm_t::intern() {
    // An empty zone has no body to intern, only its tagged word.
    if (!isEmpty())
        setBody(idbm_t::intern(body()));
}

} // namespace dbm
