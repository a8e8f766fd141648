#pragma once
// Implemented in model/clockexpr.cpp.
//
// Clock and constraint expressions: they restrict the clock valuations of the state they are evaluated
// on (tighten) and report whether any remains, or give a raw bound of a clock.

#include "dbm/constraints.h"
#include "model/expression.h"

#include <cstdint>
#include <set>
#include <vector>

/// One clock constraint x_i - x_j < bound (strict) or <= bound as the compiler built it, with the
/// clocks each side may denote and the values the bound may take. A copy shares the expressions.
struct Constraint {
    struct range_t {
        int32_t lower;
        int32_t upper;
    };

    base::Pointer<Expression> i;     ///< evaluates to the number of the first clock
    base::Pointer<Expression> j;     ///< evaluates to the number of the second clock
    base::Pointer<Expression> bound; ///< evaluates to the integer bound
    bool strict;
    std::set<unsigned> clocksI;
    std::set<unsigned> clocksJ;
    range_t range;
    std::set<unsigned> reads; ///< variables read by i, j and bound

    Constraint(const base::Pointer<Expression> &i, const base::Pointer<Expression> &j,
               const base::Pointer<Expression> &bound, bool strict, const std::set<unsigned> &clocksI,
               const std::set<unsigned> &clocksJ, int32_t lower, int32_t upper,
               const std::set<unsigned> &reads);

    /// x_j - x_i with the negated bound (a Product of -1 and bound), strictness inverted, the clock
    /// sets swapped and the range negated.
    Constraint negation() const;
};

/// A conjunction of constraints, never empty. The first evaluation decides for good whether every
/// clock and bound is a literal Constant (then the raw constraints are cached) or must be evaluated
/// each time; append returns it to undecided.
class ClockExpr : public Expression {
public:
    enum mode_t { UNRESOLVED, CONSTANT, VARIABLE };

    explicit ClockExpr(const Constraint &constraint);
    /// A conjunction of the given constraints, mode unresolved, read set the union of theirs. Raises Bug
    /// for an empty list.
    explicit ClockExpr(const std::vector<Constraint> &constraints);
    ClockExpr(const ClockExpr &) = delete;
    ClockExpr &operator=(const ClockExpr &) = delete;
    ~ClockExpr() override;

    void accept(ExpressionVisitor &visitor) override;
    base::Pointer<Expression> negate() override;
    int32_t evaluate(PublicState *state) override;

    /// Appends copies of other's constraints and its read set; drops the cache.
    void append(const base::Pointer<ClockExpr> &other);
    const std::vector<Constraint> &getConstraints() const { return constraints; }
    mode_t getMode() const { return mode; }

private:
    std::vector<Constraint> constraints;
    constraint_t *cache; ///< one raw constraint per constraint in mode CONSTANT, else null
    mode_t mode;
};

/// One constraint with fixed clocks and raw bound.
class SimpleConstraintExpr : public Expression {
public:
    explicit SimpleConstraintExpr(const constraint_t &constraint);
    void accept(ExpressionVisitor &visitor) override;
    base::Pointer<Expression> negate() override;
    int32_t evaluate(PublicState *state) override;
    const constraint_t &getConstraint() const { return constraint; }

private:
    constraint_t constraint;
};

/// Conjunction: right is evaluated only when left holds. Operands are never null.
class AndExpr : public Expression {
public:
    AndExpr(const base::Pointer<Expression> &left, const base::Pointer<Expression> &right);
    void accept(ExpressionVisitor &visitor) override;
    base::Pointer<Expression> negate() override;
    int32_t evaluate(PublicState *state) override;

    /// b when a is null, a when b is null; one merged ClockExpr when both are exactly ClockExprs (a and
    /// b unchanged); otherwise a new AndExpr.
    static base::Pointer<Expression> conjoin(const base::Pointer<Expression> &a,
                                             const base::Pointer<Expression> &b);

    /// The same as conjoining the non-empty list's operands from left to right, in time linear in the
    /// number of constraints: the leading run of ClockExprs becomes one merged ClockExpr.
    static base::Pointer<Expression> conjoinAll(const std::vector<base::Pointer<Expression>> &operands);

    const base::Pointer<Expression> &getLeft() const { return left; }
    const base::Pointer<Expression> &getRight() const { return right; }

private:
    base::Pointer<Expression> left;
    base::Pointer<Expression> right;
};

/// Disjunction. On a symbolic state with two non-trivial operands the result zone is the union of
/// what each operand leaves of the incoming zone. Operands are never null.
class OrExpr : public Expression {
public:
    OrExpr(const base::Pointer<Expression> &left, const base::Pointer<Expression> &right);
    void accept(ExpressionVisitor &visitor) override;
    base::Pointer<Expression> negate() override;
    int32_t evaluate(PublicState *state) override;
    const base::Pointer<Expression> &getLeft() const { return left; }
    const base::Pointer<Expression> &getRight() const { return right; }

private:
    base::Pointer<Expression> left;
    base::Pointer<Expression> right;
};

/// Sum of terms, the most recently added first; 32-bit, wrapping on overflow. Cannot be negated.
class SumExpr : public Expression {
public:
    struct Node {
        Node *next;
        base::Pointer<Expression> term;
    };

    SumExpr();
    SumExpr(const SumExpr &) = delete;
    SumExpr &operator=(const SumExpr &) = delete;
    ~SumExpr() override;

    void accept(ExpressionVisitor &visitor) override;
    base::Pointer<Expression> negate() override;
    int32_t evaluate(PublicState *state) override;

    /// Puts the term (never null) at the head and merges its flags and sets into the sum.
    void add(const base::Pointer<Expression> &term);
    const Node *getFirst() const { return first; }

private:
    Node *first;
};

/// The raw supremum of the clock that index denotes: on a symbolic state over the zones of the
/// federation, on a concrete state from the clock value. Cannot be negated.
class ClockSupExpr : public Expression {
public:
    ClockSupExpr(const base::Pointer<Expression> &index, const std::set<unsigned> &clocks);
    void accept(ExpressionVisitor &visitor) override;
    base::Pointer<Expression> negate() override;
    int32_t evaluate(PublicState *state) override;
    const base::Pointer<Expression> &getIndex() const { return index; }
    /// The clock numbers that index may denote.
    const std::set<unsigned> &getClocks() const { return clocks; }

protected:
    base::Pointer<Expression> index;
    std::set<unsigned> clocks;
};

/// The raw infimum (bound negated, strictness kept) of the clock that index denotes.
class ClockInfExpr : public ClockSupExpr {
public:
    ClockInfExpr(const base::Pointer<Expression> &index, const std::set<unsigned> &clocks);
    void accept(ExpressionVisitor &visitor) override;
    int32_t evaluate(PublicState *state) override;
};
