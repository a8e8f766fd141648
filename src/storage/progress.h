#pragma once
// Progress measures and vectors: how far a state has come by the model's own measures, which the
// sweep-line stores use to group states and to forget the ones the search has left behind.

#include "base/pointer.h"
#include "model/expression.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <vector>

/// One value per measure, in measure order.
typedef std::vector<int32_t> progress_t;

/// A measure whose guard does not hold, and every measure of the initial frontier.
constexpr int32_t UNDEFINED_PROGRESS = -1073741823; // 0xc0000001

/// A guarded measure: the value where the guard holds, UNDEFINED_PROGRESS elsewhere. Evaluation
/// errors of either expression pass to the caller.
class ProgressExpression : public TrivialExpression {
public:
    ProgressExpression(const base::Pointer<Expression> &guard, const base::Pointer<Expression> &value);
    /// Visits the guard, then the value.
    void accept(ExpressionVisitor &visitor) override;
    int32_t evaluate(PublicState *state) override;

private:
    base::Pointer<Expression> guard;
    base::Pointer<Expression> value;
};

/// The value itself when there is no guard (null), else a ProgressExpression of both.
base::Pointer<Expression> makeProgressExpression(const base::Pointer<Expression> &guard,
                                                 const base::Pointer<Expression> &value);

// Comparisons of two vectors of one length (Bug otherwise).
/// a[i] >= b[i] for every i; empty vectors dominate each other.
bool progressDominates(const progress_t &a, const progress_t &b);
/// Not progressDominates: some a[i] < b[i].
bool progressBelow(const progress_t &a, const progress_t &b);
/// Some a[i] != b[i]; false for empty vectors.
bool progressDiffers(const progress_t &a, const progress_t &b);
/// a[i] > b[i] for every i.
bool progressExceeds(const progress_t &a, const progress_t &b);

/// Adds 1 to every component.
void progressIncrement(progress_t &v);
/// count times UNDEFINED_PROGRESS.
progress_t makeUndefinedProgress(size_t count);
/// Each measure evaluated on the state, in order.
progress_t evaluateProgress(const std::list<base::Pointer<Expression>> &measures, PublicState *state);
/// The same into out, reusing its memory.
void evaluateProgress(const std::list<base::Pointer<Expression>> &measures, PublicState *state,
                      progress_t &out);
/// "(1 2)"; "()" for an empty vector.
void printProgress(std::ostream &os, const progress_t &v);
