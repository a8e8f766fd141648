/*
 * Computes the delays at which a condition over clocks holds, as a set of intervals. holdingDelays
 * splits conjunctions and disjunctions into intersections and unions; other expressions are
 * evaluated once against a DelayRecorder, which stands in for the state and turns the clock
 * constraints it is handed into intervals. firstHolding and firstChange then read one moment off
 * the resulting set. The set operations rely on parts being sorted, disjoint and non-empty, which
 * normalise restores after they combine sets.
 */
#include "smc/holdingdelays.h"

#include "model/clockexpr.h"
#include "model/decorators.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double TOLERANCE = ConcreteState::TOLERANCE;

/// Intersection of two intervals; false when empty.
bool meet(const DelayInterval &a, const DelayInterval &b, DelayInterval &out) {
    // out must be a separate object, since a and b are still read after it is written.
    out = a;
    // The later start wins, and on a tie the open one; ends work likewise. [1, 3) and [2, 3] meet
    // in [2, 3).
    if (b.low > out.low || (b.low == out.low && b.lowOpen)) {
        out.low = b.low;
        out.lowOpen = b.lowOpen || (a.low == b.low && a.lowOpen);
    }
    if (b.high < out.high || (b.high == out.high && b.highOpen)) {
        out.high = b.high;
        out.highOpen = b.highOpen || (a.high == b.high && a.highOpen);
    }
    // A single point is left only if both of its ends are closed.
    return out.low < out.high || (out.low == out.high && !out.lowOpen && !out.highOpen);
}

/// Whether b, starting at or after a's start, overlaps a or touches it without a gap.
bool joins(const DelayInterval &a, const DelayInterval &b) {
    // [0, 2) and [2, 3] join, but [0, 2) and (2, 3] do not, because 2 is in neither.
    return b.low < a.high || (b.low == a.high && !(a.highOpen && b.lowOpen));
}

/// The delays at which x_i - x_j < or <= bound holds, the difference now g and growing at rate r.
DelaySet constraintDelays(double g, double r, double bound, bool weak) {
    // The difference stays as it is, so the constraint holds for the whole delay or not at all.
    if (r == 0) {
        return (weak ? g <= bound + TOLERANCE : g < bound) ? DelaySet::all() : DelaySet::none();
    }
    // Solves g + r * s = bound. With g = 2, r = 1 and bound 5, s is 3: a weak constraint gives [0,
    // 3], a strict one [0, 3).
    double s = (bound - g) / r;
    // Without this, rounding could put a bound that is met now slightly before or after now.
    if (std::fabs(s) <= TOLERANCE) {
        s = 0;
    }
    if (r > 0) {
        return DelaySet::of(0, false, s, !weak);
    }
    return DelaySet::of(s, !weak, INF, true);
}

/// Records the delays at which the constraints it is given hold together.
class DelayRecorder : public StateDecorator {
public:
    DelayRecorder(ConcreteState *state, const double *rates) : StateDecorator(state), rates(rates) {}

    bool tighten(const constraint_t *constraints, size_t n) override {
        const ClockValues &t = static_cast<ConcreteState *>(state)->getClocks();
        for (size_t k = 0; k < n; ++k) {
            const constraint_t &c = constraints[k];
            if (!dbm_rawIsFinite(c.value)) {
                continue;
            }
            // Index 0 is the reference clock: its value and rate count as 0 and its array entries
            // are not read.
            const double g = (c.i != 0 ? t[c.i] : 0.0) - (c.j != 0 ? t[c.j] : 0.0);
            const double r = (c.i != 0 ? rates[c.i] : 0.0) - (c.j != 0 ? rates[c.j] : 0.0);
            // Narrows what earlier calls left, so the constraints seen during one evaluation hold
            // together.
            delays = delays.intersect(constraintDelays(g, r, dbm_raw2bound(c.value), dbm_rawIsWeak(c.value)));
        }
        constrained = true;
        return delays.containsNow();
    }
    bool satisfies(unsigned, unsigned, int32_t) override { return true; }

    DelaySet delays = DelaySet::all();
    // Tells a condition that handed over clock constraints from one whose present value is the
    // answer.
    bool constrained = false;

private:
    const double *rates;
};

} // namespace

DelaySet DelaySet::all() {
    return of(0, false, INF, true);
}

DelaySet DelaySet::of(double low, bool lowOpen, double high, bool highOpen) {
    DelaySet set;
    DelayInterval part{low, high, lowOpen, highOpen};
    DelayInterval clipped;
    if (meet(part, DelayInterval{0, INF, false, true}, clipped)) {
        set.parts.push_back(clipped);
    }
    return set;
}

DelaySet DelaySet::intersect(const DelaySet &other) const {
    DelaySet result;
    for (const DelayInterval &a : parts) {
        for (const DelayInterval &b : other.parts) {
            DelayInterval c;
            if (meet(a, b, c)) {
                result.parts.push_back(c);
            }
        }
    }
    result.normalise();
    return result;
}

DelaySet DelaySet::unite(const DelaySet &other) const {
    DelaySet result = *this;
    result.parts.insert(result.parts.end(), other.parts.begin(), other.parts.end());
    result.normalise();
    return result;
}

void DelaySet::normalise() {
    // joins needs the parts ordered by start. On equal starts the closed one goes first, so that
    // the merged part keeps its start.
    std::sort(parts.begin(), parts.end(), [](const DelayInterval &a, const DelayInterval &b) {
        return a.low < b.low || (a.low == b.low && !a.lowOpen && b.lowOpen);
    });
    Intervals merged;
    for (const DelayInterval &part : parts) {
        if (!merged.empty() && joins(merged.back(), part)) {
            DelayInterval &last = merged.back();
            // A part lying inside the last one changes nothing; on equal ends the closed one wins.
            if (part.high > last.high || (part.high == last.high && !part.highOpen)) {
                last.high = part.high;
                last.highOpen = part.highOpen;
            }
        } else {
            merged.push_back(part);
        }
    }
    parts.swap(merged);
}

bool DelaySet::containsNow() const {
    return !parts.empty() && parts.front().low == 0 && !parts.front().lowOpen;
}

double DelaySet::firstEntry(double margin) const {
    for (const DelayInterval &part : parts) {
        if (part.low == 0 && !part.lowOpen) {
            // Holds now: entered only if this part ends at once (a bound met exactly now).
            if (part.high > 0) {
                return -1;
            }
            continue;
        }
        // An open start is not in the set itself, so (1, 3] is entered at 1 + margin and [1, 3] at
        // 1.
        return part.lowOpen ? part.low + margin : part.low;
    }
    return -1;
}

double DelaySet::firstChange(double margin) const {
    if (!containsNow()) {
        return firstEntry(margin);
    }
    const DelayInterval &first = parts.front();
    if (first.high == INF) {
        return -1;
    }
    // An open end is already outside the set: [0, 3) changes at 3, [0, 3] at 3 + margin.
    return first.highOpen ? first.high : first.high + margin;
}

DelaySet holdingDelays(Expression &condition, ConcreteState *state, const double *rates) {
    // Each side gets its own recorder. For x <= 3 and y > 1, both clocks at 0 with rate 1, [0, 3]
    // and (1, infinity) meet in (1, 3].
    if (typeid(condition) == typeid(AndExpr)) {
        auto &conjunction = static_cast<AndExpr &>(condition);
        return holdingDelays(*conjunction.getLeft(), state, rates)
            .intersect(holdingDelays(*conjunction.getRight(), state, rates));
    }
    // A disjunction has to be split here, because a single recorder can only intersect.
    if (typeid(condition) == typeid(OrExpr)) {
        auto &disjunction = static_cast<OrExpr &>(condition);
        return holdingDelays(*disjunction.getLeft(), state, rates)
            .unite(holdingDelays(*disjunction.getRight(), state, rates));
    }
    DelayRecorder recorder(state, rates);
    const bool now = condition.evaluate(&recorder) != 0;
    // The recorded intervals replace the value from evaluate, which tells about the present moment
    // alone.
    if (recorder.constrained) {
        return recorder.delays;
    }
    return now ? DelaySet::all() : DelaySet::none();
}

// Also gives -1 when the condition holds now and for some time on, even if it would hold again
// later.
double firstHolding(Expression &condition, ConcreteState *state, const double *rates) {
    return holdingDelays(condition, state, rates).firstEntry(HOLDING_MARGIN);
}

double firstChange(Expression &condition, ConcreteState *state, const double *rates) {
    return holdingDelays(condition, state, rates).firstChange(HOLDING_MARGIN);
}
