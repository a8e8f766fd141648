/*
 * Turns guarded measures into expressions and evaluates, compares and prints the vectors they give
 * for a state. A vector has one component per measure, so two vectors compare only if they come
 * from the same list of measures. The order is partial: of (1 3) and (3 1) neither dominates the
 * other, and callers must not treat it as a sort order.
 */
#include "storage/progress.h"

#include "base/exceptions.h"

#include <ostream>

ProgressExpression::ProgressExpression(const base::Pointer<Expression> &guard,
                                       const base::Pointer<Expression> &value)
    : guard(guard), value(value) {}

void ProgressExpression::accept(ExpressionVisitor &visitor) {
    guard->accept(visitor);
    value->accept(visitor);
}

// The value is evaluated only where the guard is non-zero, so a guard i != 0 keeps a value 3 / i
// from failing at i == 0.
int32_t ProgressExpression::evaluate(PublicState *state) {
    return guard->evaluate(state) == 0 ? UNDEFINED_PROGRESS : value->evaluate(state);
}

base::Pointer<Expression> makeProgressExpression(const base::Pointer<Expression> &guard,
                                                 const base::Pointer<Expression> &value) {
    if (!guard) {
        return value;
    }
    return new ProgressExpression(guard, value);
}

namespace {

void checkLengths(const progress_t &a, const progress_t &b) {
    if (a.size() != b.size()) {
        throw Bug("Progress vectors of different lengths");
    }
}

} // namespace

bool progressDominates(const progress_t &a, const progress_t &b) {
    checkLengths(a, b);
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] < b[i]) {
            return false;
        }
    }
    return true;
}

// Unlike a strict order this can hold both ways: (1 3) is below (3 1) and (3 1) is below (1 3).
bool progressBelow(const progress_t &a, const progress_t &b) {
    return !progressDominates(a, b);
}

bool progressDiffers(const progress_t &a, const progress_t &b) {
    checkLengths(a, b);
    return a != b;
}

// (2 2) does not exceed (1 2), because the second components are equal. Two empty vectors exceed
// each other, as the loop finds no counterexample.
bool progressExceeds(const progress_t &a, const progress_t &b) {
    checkLengths(a, b);
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] <= b[i]) {
            return false;
        }
    }
    return true;
}

void progressIncrement(progress_t &v) {
    for (int32_t &x : v) {
        // Wraps like the model's arithmetic instead of overflowing.
        x = static_cast<int32_t>(static_cast<uint32_t>(x) + 1u);
    }
}

progress_t makeUndefinedProgress(size_t count) {
    return progress_t(count, UNDEFINED_PROGRESS);
}

progress_t evaluateProgress(const std::list<base::Pointer<Expression>> &measures, PublicState *state) {
    progress_t v;
    evaluateProgress(measures, state, v);
    return v;
}

// If a measure throws, out keeps the components evaluated before it.
void evaluateProgress(const std::list<base::Pointer<Expression>> &measures, PublicState *state,
                      progress_t &out) {
    out.clear();
    for (const base::Pointer<Expression> &measure : measures) {
        out.push_back(measure->evaluate(state));
    }
}

void printProgress(std::ostream &os, const progress_t &v) {
    os << '(';
    for (size_t i = 0; i < v.size(); ++i) {
        if (i > 0) {
            os << ' ';
        }
        os << v[i];
    }
    os << ')';
}
