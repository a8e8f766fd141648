#pragma once
// Implemented in model/expression.cpp.
//
// Expressions evaluated on states: guards, invariants, updates, property formulas, the model variables
// and the byte code of the compiler all derive from Expression.

#include "base/object.h"
#include "base/pointer.h"

#include <cstdint>
#include <set>

class PublicState;
class ExpressionVisitor;
class Product;
class CommaExpression;
class Constant;
class NotExpression;
class DeadlockExpr; // the deadlock predicate lives with the symbolic search
class NotDeadlockExpr;
class ClockExpr;
class AndExpr;
class OrExpr;
class SumExpr;
class SimpleConstraintExpr;
class ClockSupExpr;
class ClockInfExpr;

/// Root of every expression evaluated on a state. Shared through base::Pointer; a new expression has
/// reference count 0 and releases its operands when destroyed. Three flags, fixed when the expression
/// is built, classify it: trivial (yields a value, never restricts the clock valuations), convex (the
/// satisfying valuations of every discrete state form one zone) and hybrid (a guard that needs
/// floating-point clock arithmetic; only the compiler sets it). Read and write sets hold indices into
/// the system's variable table.
class Expression : public base::Object {
public:
    /// Calls the visitor's operation for the class; composite expressions visit their operands first.
    virtual void accept(ExpressionVisitor &visitor) = 0;
    /// An expression that holds exactly where this one does not.
    virtual base::Pointer<Expression> negate() = 0;
    /// The value on the state; clock and constraint expressions restrict the state and report whether
    /// a valuation remains, or give a raw bound. CannotEvaluateExpression passes to the caller.
    virtual int32_t evaluate(PublicState *state) = 0;
    virtual bool isConstant() const { return false; }
    /// Virtual so that formulas that have no meaningful read set can refuse the question.
    virtual const std::set<unsigned> &getReads() const { return reads; }

    const std::set<unsigned> &getWrites() const { return writes; }

    bool isTrivial() const { return trivial; }
    bool isConvex() const { return convex; }
    bool isHybrid() const { return hybrid; }
    void setTrivial(bool value) { trivial = value; }
    void setConvex(bool value) { convex = value; }
    void setHybrid(bool value) { hybrid = value; }

    void setReads(const std::set<unsigned> &indices) { reads = indices; }
    void setWrites(const std::set<unsigned> &indices) { writes = indices; }
    void addRead(unsigned index) { reads.insert(index); }
    void addWrite(unsigned index) { writes.insert(index); }
    void addReads(const std::set<unsigned> &indices) { reads.insert(indices.begin(), indices.end()); }
    void addWrites(const std::set<unsigned> &indices) { writes.insert(indices.begin(), indices.end()); }

protected:
    Expression(bool trivial, bool convex) : trivial(trivial), convex(convex), hybrid(false) {}

    bool trivial;
    bool convex;
    bool hybrid;
    std::set<unsigned> reads;
    std::set<unsigned> writes;
};

/// Base of the expressions that compute a value (or perform an update) without restricting the clock
/// valuations: flags trivial and convex. Negates to a NotExpression over itself.
class TrivialExpression : public Expression {
public:
    base::Pointer<Expression> negate() override;

protected:
    TrivialExpression() : Expression(true, true) {}
};

/// An integer literal; evaluates without a state (the state may be null).
class Constant : public TrivialExpression {
public:
    explicit Constant(int32_t value) : value(value) {}
    void accept(ExpressionVisitor &visitor) override;
    int32_t evaluate(PublicState *state) override;
    bool isConstant() const override { return true; }
    int32_t getValue() const { return value; }

private:
    int32_t value;
};

/// A double literal: evaluation leaves the value in the state's double result cell and returns 0.
/// A visitor walk does not enter it.
class DoubleConstant : public TrivialExpression {
public:
    explicit DoubleConstant(double value) : value(value) {}
    void accept(ExpressionVisitor &visitor) override;
    int32_t evaluate(PublicState *state) override;
    bool isConstant() const override { return true; }
    double getValue() const { return value; }

private:
    double value;
};

/// Logical negation of a trivial operand; negating it gives back the operand itself.
/// Raises Bug "NotExpression used with non-trivial expression." for a non-trivial operand.
class NotExpression : public TrivialExpression {
public:
    explicit NotExpression(const base::Pointer<Expression> &operand);
    void accept(ExpressionVisitor &visitor) override;
    base::Pointer<Expression> negate() override;
    int32_t evaluate(PublicState *state) override;
    const base::Pointer<Expression> &getOperand() const { return operand; }

private:
    base::Pointer<Expression> operand;
};

/// 32-bit product of two trivial operands, wrapping on overflow; left is evaluated first.
/// Raises Bug "Product used with non-trivial expressions." for a non-trivial operand.
class Product : public TrivialExpression {
public:
    Product(const base::Pointer<Expression> &left, const base::Pointer<Expression> &right);
    void accept(ExpressionVisitor &visitor) override;
    int32_t evaluate(PublicState *state) override;
    const base::Pointer<Expression> &getLeft() const { return left; }
    const base::Pointer<Expression> &getRight() const { return right; }

private:
    base::Pointer<Expression> left;
    base::Pointer<Expression> right;
};

/// Evaluates left for its effect, then gives right's value. Raises Bug "CommaExpression used with
/// non-trivial expressions." for a non-trivial operand.
class CommaExpression : public TrivialExpression {
public:
    CommaExpression(const base::Pointer<Expression> &left, const base::Pointer<Expression> &right);
    void accept(ExpressionVisitor &visitor) override;
    int32_t evaluate(PublicState *state) override;
    const base::Pointer<Expression> &getLeft() const { return left; }
    const base::Pointer<Expression> &getRight() const { return right; }

private:
    base::Pointer<Expression> left;
    base::Pointer<Expression> right;
};

/// Visitor over expressions; every operation is empty here.
class ExpressionVisitor {
public:
    ExpressionVisitor() = default;
    virtual ~ExpressionVisitor() = default;
    virtual void visitProduct(Product *) {}
    virtual void visitCommaExpression(CommaExpression *) {}
    virtual void visitConstant(Constant *) {}
    virtual void visitNotExpression(NotExpression *) {}
    virtual void visitDeadlockExpr(DeadlockExpr *) {}
    virtual void visitNotDeadlockExpr(NotDeadlockExpr *) {}
    virtual void visitClockExpr(ClockExpr *) {}
    virtual void visitAndExpr(AndExpr *) {}
    virtual void visitOrExpr(OrExpr *) {}
    virtual void visitSumExpr(SumExpr *) {}
    virtual void visitSimpleConstraintExpr(SimpleConstraintExpr *) {}
    virtual void visitClockSupExpr(ClockSupExpr *) {}
    virtual void visitClockInfExpr(ClockInfExpr *) {}
};
