/*
 * Gathers the largest constants that clocks are compared with, and the clock differences that
 * occur, from invariants, guards and updates. visitLocation and visitEdge pass this object to an
 * expression, whose accept leads back to the visit method for its kind; that method raises
 * lowerBounds and upperBounds or inserts into constraints and queriedClocks. Bounds only grow and
 * sets only gain entries, so visiting order does not affect the result and merge can report
 * growth. Separately, SystemClockAccessor evaluates the clock variables once, on construction, and
 * later turns clock positions into names.
 */
#include "model/extrapolation.h"

#include "base/exceptions.h"
#include "dbm/print.h"
#include "model/clockexpr.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/system.h"

#include <algorithm>
#include <ostream>

namespace {

// Raises the bound of clock in bounds to b; true when it changed.
bool raise(std::map<uint32_t, int32_t> &bounds, uint32_t clock, int32_t b) {
    // emplace leaves a present entry alone and returns its iterator, so one lookup serves both
    // cases. A first entry counts as a change whatever b is, even BOUND_MINUS_INFINITY.
    auto [it, inserted] = bounds.emplace(clock, b);
    if (inserted) {
        return true;
    }
    if (it->second < b) {
        it->second = b;
        return true;
    }
    return false;
}

} // namespace

ExtrapolationInfo::ExtrapolationInfo() {
    // Clock 0 is the constant zero: visitSimpleConstraintExpr reads index 0 as the missing side of
    // a one-clock comparison.
    lowerBounds.emplace(0u, 0);
    upperBounds.emplace(0u, 0);
}

namespace {

// Unlike raise, an absent bound counts as BOUND_MINUS_INFINITY.
bool addBound(std::map<uint32_t, int32_t> &bounds, uint32_t clock, int32_t b) {
    auto it = bounds.find(clock);
    const int32_t current = it == bounds.end() ? BOUND_MINUS_INFINITY : it->second;
    // Adding BOUND_MINUS_INFINITY for an absent clock stops here without creating an entry. That
    // matters to operator==, which tells an absent clock from one stored with that value.
    if (current >= b) {
        return false;
    }
    bounds[clock] = b;
    return true;
}

} // namespace

bool ExtrapolationInfo::addUpperBound(unsigned clock, int32_t b) {
    return addBound(upperBounds, clock, b);
}

bool ExtrapolationInfo::addLowerBound(unsigned clock, int32_t b) {
    return addBound(lowerBounds, clock, b);
}

bool ExtrapolationInfo::merge(const ExtrapolationInfo &other) {
    return merge(other, std::set<unsigned>());
}

// excluded filters only the two bound maps. Queried clocks and difference constraints are taken
// over whole, even where they mention an excluded clock.
bool ExtrapolationInfo::merge(const ExtrapolationInfo &other, const std::set<unsigned> &excluded) {
    if (&other == this) {
        return false;
    }
    bool changed = false;
    for (const auto &[clock, bound] : other.lowerBounds) {
        if (excluded.count(clock) == 0 && raise(lowerBounds, clock, bound)) {
            changed = true;
        }
    }
    for (const auto &[clock, bound] : other.upperBounds) {
        if (excluded.count(clock) == 0 && raise(upperBounds, clock, bound)) {
            changed = true;
        }
    }
    // std::includes needs both ranges in sorted order, which iterating a std::set gives. Testing
    // first shows whether the insert will add anything, so changed stays exact.
    if (!std::includes(queriedClocks.begin(), queriedClocks.end(), other.queriedClocks.begin(),
                       other.queriedClocks.end())) {
        queriedClocks.insert(other.queriedClocks.begin(), other.queriedClocks.end());
        changed = true;
    }
    if (!std::includes(constraints.begin(), constraints.end(), other.constraints.begin(),
                       other.constraints.end())) {
        constraints.insert(other.constraints.begin(), other.constraints.end());
        return true;
    }
    return changed;
}

bool ExtrapolationInfo::operator==(const ExtrapolationInfo &other) const {
    // The sizes are compared before any contents, so objects of different size are told apart
    // without walking the maps.
    return lowerBounds.size() == other.lowerBounds.size() && upperBounds.size() == other.upperBounds.size() &&
           constraints.size() == other.constraints.size() && lowerBounds == other.lowerBounds &&
           upperBounds == other.upperBounds && constraints == other.constraints &&
           queriedClocks == other.queriedClocks;
}

// queriedClocks count in operator== but are not printed, so two objects with the same text can
// still differ.
void ExtrapolationInfo::print(std::ostream &os) const {
    os << "Maximum lower bounds: ";
    for (const auto &[clock, bound] : lowerBounds) {
        os << "(" << clock << "," << bound << ") ";
    }
    os << "\n";
    os << "Maximum upper bounds: ";
    for (const auto &[clock, bound] : upperBounds) {
        os << "(" << clock << "," << bound << ") ";
    }
    os << "\n";
    os << "Difference constraints: ";
    for (const constraint_t &c : constraints) {
        os << c << " ";
    }
    os << "\n";
}

void ExtrapolationInfo::visitLocation(Location &location) {
    if (location.getInvariant()) {
        location.getInvariant()->accept(*this);
    }
}

void ExtrapolationInfo::visitEdge(Edge &edge) {
    if (edge.getConstraintGuard()) {
        edge.getConstraintGuard()->accept(*this);
    }
    if (edge.getUpdate()) {
        edge.getUpdate()->accept(*this);
    }
}

// The constraint reads x_i - x_j against a bound, with raw holding twice the bound, plus 1 when it
// is not strict. The shift drops that bit: x_j >= 5 is 0 - x_j <= -5, raw -9, c -5, and the lower
// bound of j rises to 5.
void ExtrapolationInfo::visitSimpleConstraintExpr(SimpleConstraintExpr *expr) {
    const constraint_t &constraint = expr->getConstraint();
    const uint32_t i = constraint.i;
    const uint32_t j = constraint.j;
    const raw_t raw = constraint.value;
    const int32_t c = raw >> 1;
    if (i == 0) {
        // A lower bound on x_j; x_j >= 0 and weaker bounds add nothing.
        if (raw <= 0) {
            raise(lowerBounds, j, -c);
        }
    } else if (j == 0) {
        // A negative upper limit is skipped, since clocks do not go below 0.
        if (c >= 0) {
            raise(upperBounds, i, c);
        }
    } else if (i != j) {
        // A difference limits the clock that has to be ahead: x_i - x_j <= 3 raises both bounds of
        // i to 3, while x_i - x_j <= -3 raises both bounds of j to 3. With c equal to 0 both
        // clocks get an entry of at least 0.
        if (c >= 0) {
            raise(lowerBounds, i, c);
            raise(upperBounds, i, c);
        }
        if (c <= 0) {
            raise(lowerBounds, j, -c);
            raise(upperBounds, j, -c);
        }
        // The raw value is kept, not c, so the strict and the non-strict form of one bound stay
        // separate constraints.
        constraints.insert(constraint_t(i, j, raw));
    }
}

// Handles comparisons between sets of clocks whose bound may take any value in a range. Bounds are
// raised with the extreme values of the range, while differences are stored once for each value
// and each pair of clocks.
void ExtrapolationInfo::visitClockExpr(ClockExpr *expr) {
    const std::vector<Constraint> list = expr->getConstraints();
    for (const Constraint &constraint : list) {
        const std::set<unsigned> &left = constraint.clocksI;
        const std::set<unsigned> &right = constraint.clocksJ;
        const int32_t lo = constraint.range.lower;
        const int32_t hi = constraint.range.upper;
        const bool strict = constraint.strict;
        const int32_t mn = std::min(lo, hi);
        const int32_t mx = std::max(lo, hi);
        // Negation of a bound in plain integers; -INT32_MIN stays INT32_MAX.
        const int32_t negMn = mn == INT32_MIN ? INT32_MAX : -mn;
        // Only subtracted clocks remain, so the limits are lower bounds and the smallest value is
        // the tightest: the range -5 to -2 gives 5. A non-strict limit of 0 or more adds nothing
        // for a clock that is at least 0.
        if (left.empty()) {
            if (strict || mn < 0) {
                for (unsigned m : right) {
                    raise(lowerBounds, m, negMn);
                }
            }
        } else if (right.empty()) {
            for (unsigned k : left) {
                raise(upperBounds, k, mx);
            }
        } else {
            // The sign of the range decides which form is stored: 2 to 5 takes only this branch,
            // -5 to -2 only the next one, and -2 to 3 takes both.
            if (mx >= 0) {
                for (unsigned k : left) {
                    raise(lowerBounds, k, mx);
                    raise(upperBounds, k, mx);
                }
                for (unsigned k : left) {
                    for (unsigned m : right) {
                        // A clock in both sets cancels out and leaves no difference to record.
                        if (k == m) {
                            continue;
                        }
                        // v is 64 bits wide so that the loop can end when hi is INT32_MAX and
                        // doubling v does not overflow.
                        for (int64_t v = lo; v <= hi; ++v) {
                            const int64_t value = strict ? 2 * v : 2 * v + 1;
                            constraints.insert(constraint_t(k, m, static_cast<raw_t>(value)));
                        }
                    }
                }
            }
            if (mn <= 0) {
                if (strict || mn != 0) {
                    for (unsigned m : right) {
                        raise(lowerBounds, m, negMn);
                        raise(upperBounds, m, negMn);
                    }
                }
                for (unsigned f : left) {
                    for (unsigned m : right) {
                        if (m == f) {
                            continue;
                        }
                        for (int64_t v = lo; v <= hi; ++v) {
                            // This is the negated comparison with the clocks swapped, so
                            // strictness flips too. For v = -4, the opposite of x_f - x_m <= -4 is
                            // x_m - x_f < 4, raw 8; the opposite of the strict form is x_m - x_f
                            // <= 4, raw 9.
                            const int64_t value = strict ? -2 * v + 1 : -2 * v;
                            constraints.insert(constraint_t(m, f, static_cast<raw_t>(value)));
                        }
                    }
                }
            }
        }
    }
}

void ExtrapolationInfo::visitClockSupExpr(ClockSupExpr *expr) {
    queriedClocks.insert(expr->getClocks().begin(), expr->getClocks().end());
}

// Sup and inf queries share one set, so the collected result does not tell which kind asked for a
// clock.
void ExtrapolationInfo::visitClockInfExpr(ClockInfExpr *expr) {
    visitClockSupExpr(expr);
}

// ---------------------------------------------------------------------------------------------------
// SystemClockAccessor

SystemClockAccessor::SystemClockAccessor(System *system, PublicState *state)
    : system(system), map(new uint32_t[system->getClockCount() == 0 ? 1 : system->getClockCount()]) {
    const std::vector<size_t> &clocks = system->getClocks();
    for (size_t i = 0; i < clocks.size(); ++i) {
        // The position itself is the fallback and stays in place when the variable evaluates to a
        // negative number.
        map[i] = static_cast<uint32_t>(i);
        const int32_t number = system->getVariables()[clocks[i]]->evaluate(state);
        if (number >= 0) {
            map[i] = static_cast<uint32_t>(number);
        }
    }
}

SystemClockAccessor::~SystemClockAccessor() {
    delete[] map;
}

std::string SystemClockAccessor::getClockName(uint32_t clock) const {
    const std::vector<size_t> &clocks = system->getClocks();
    // Both the position and the number stored for it must be valid indexes. With 4 clocks and
    // map[2] equal to 5, the result is "#2", the position asked for.
    if (clock >= clocks.size() || map[clock] >= clocks.size()) {
        return "#" + std::to_string(clock);
    }
    return system->getVariables()[clocks[map[clock]]]->getName();
}
