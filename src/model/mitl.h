#pragma once
// Implemented in model/mitl.cpp.
//
// MITL formulas: the tree that the statistical checkers progress along a run. They are Expressions so
// that they travel like other compiled properties, but they are never evaluated on a state.

#include "model/expression.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class MitlVisitor;
class MitlConj;
class MitlDisj;
class MitlUntil;
class MitlRelease;
class MitlAtom;
class MitlNext;
class MitlTrue;
class MitlFalse;

/// Base of the formula nodes. depth is the height of the tree, computed by the constructors.
class MitlExpr : public Expression {
public:
    /// An expression walk does not enter a formula.
    void accept(ExpressionVisitor &visitor) override;
    /// The formula itself.
    base::Pointer<Expression> negate() override;
    /// 0; the state is not touched.
    int32_t evaluate(PublicState *state) override;

    /// Appends the compiled expression of every atom, left to right.
    virtual void obtainAtomicExpressions(std::vector<base::Pointer<Expression>> &atoms) = 0;
    virtual bool isTrue() const { return false; }
    virtual bool isFalse() const { return false; }
    /// Calls the visitor's operation with a counted pointer that keeps the node alive for the call.
    virtual void accept(MitlVisitor &visitor) = 0;
    virtual bool hasNext() const = 0;
    /// Raises Bug "getReads should not be called on MitlExpressions": ask the atoms instead.
    const std::set<unsigned> &getReads() const override;
    virtual void print(std::ostream &os) const = 0;

    int32_t getDepth() const { return depth; }

protected:
    MitlExpr(bool trivial, bool convex, int32_t depth) : Expression(trivial, convex), depth(depth) {}

    int32_t depth;
};

std::ostream &operator<<(std::ostream &os, const MitlExpr &formula);

/// A compiled state predicate with its source text (the compiler's printed form of the parsed
/// expression); flags copied from the compiled expression.
class MitlAtom : public MitlExpr {
public:
    MitlAtom(const base::Pointer<Expression> &expr, std::string source);
    using MitlExpr::accept;
    void obtainAtomicExpressions(std::vector<base::Pointer<Expression>> &atoms) override;
    void accept(MitlVisitor &visitor) override;
    bool hasNext() const override;
    void print(std::ostream &os) const override;
    const base::Pointer<Expression> &getExpr() const { return expr; }
    const std::string &getSource() const { return source; }

private:
    base::Pointer<Expression> expr;
    std::string source;
};

class MitlTrue : public MitlExpr {
public:
    MitlTrue();
    using MitlExpr::accept;
    void obtainAtomicExpressions(std::vector<base::Pointer<Expression>> &atoms) override;
    bool isTrue() const override { return true; }
    void accept(MitlVisitor &visitor) override;
    bool hasNext() const override;
    void print(std::ostream &os) const override;
};

class MitlFalse : public MitlExpr {
public:
    MitlFalse();
    using MitlExpr::accept;
    void obtainAtomicExpressions(std::vector<base::Pointer<Expression>> &atoms) override;
    bool isFalse() const override { return true; }
    void accept(MitlVisitor &visitor) override;
    bool hasNext() const override;
    void print(std::ostream &os) const override;
};

class MitlNext : public MitlExpr {
public:
    explicit MitlNext(const base::Pointer<MitlExpr> &sub);
    using MitlExpr::accept;
    void obtainAtomicExpressions(std::vector<base::Pointer<Expression>> &atoms) override;
    void accept(MitlVisitor &visitor) override;
    bool hasNext() const override;
    void print(std::ostream &os) const override;
    const base::Pointer<MitlExpr> &getSub() const { return sub; }

private:
    base::Pointer<MitlExpr> sub;
};

/// Shared part of the two-operand formulas; hasNext asks left first.
class MitlBinary : public MitlExpr {
public:
    void obtainAtomicExpressions(std::vector<base::Pointer<Expression>> &atoms) override;
    bool hasNext() const override;
    const base::Pointer<MitlExpr> &getLeft() const { return left; }
    const base::Pointer<MitlExpr> &getRight() const { return right; }

protected:
    MitlBinary(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right);

    base::Pointer<MitlExpr> left;
    base::Pointer<MitlExpr> right;
};

class MitlConj : public MitlBinary {
public:
    MitlConj(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right);
    using MitlExpr::accept;
    void accept(MitlVisitor &visitor) override;
    void print(std::ostream &os) const override;
};

class MitlDisj : public MitlBinary {
public:
    MitlDisj(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right);
    using MitlExpr::accept;
    void accept(MitlVisitor &visitor) override;
    void print(std::ostream &os) const override;
};

/// Shared part of the until and the release: the interval [lower;upper] in model time from the current
/// point of the run. flag only adds a "*" to the printed text.
class MitlInterval : public MitlBinary {
public:
    double getLower() const { return lower; }
    double getUpper() const { return upper; }
    bool getFlag() const { return flag; }

protected:
    MitlInterval(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right, bool flag,
                 double lower, double upper);
    /// Prints (left OP[lower;upper] right), with the "*" after the interval when flagged.
    void printWith(std::ostream &os, const char *op) const;

private:
    double lower;
    double upper;
    bool flag;
};

/// left U[lower;upper] right.
class MitlUntil : public MitlInterval {
public:
    MitlUntil(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right, bool flag,
              double lower, double upper);
    using MitlExpr::accept;
    void accept(MitlVisitor &visitor) override;
    void print(std::ostream &os) const override;
};

/// left R[lower;upper] right.
class MitlRelease : public MitlInterval {
public:
    MitlRelease(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right, bool flag,
                double lower, double upper);
    using MitlExpr::accept;
    void accept(MitlVisitor &visitor) override;
    void print(std::ostream &os) const override;
};

/// Visitor over formulas (the MITL progression). Never deleted through this base.
class MitlVisitor {
public:
    virtual void visitMitlConj(const base::Pointer<MitlConj> &formula) = 0;
    virtual void visitMitlDisj(const base::Pointer<MitlDisj> &formula) = 0;
    virtual void visitMitlUntil(const base::Pointer<MitlUntil> &formula) = 0;
    virtual void visitMitlRelease(const base::Pointer<MitlRelease> &formula) = 0;
    virtual void visitMitlAtom(const base::Pointer<MitlAtom> &formula) = 0;
    virtual void visitMitlNext(const base::Pointer<MitlNext> &formula) = 0;
    virtual void visitMitlTrue(const base::Pointer<MitlTrue> &formula) = 0;
    virtual void visitMitlFalse(const base::Pointer<MitlFalse> &formula) = 0;

protected:
    ~MitlVisitor() = default;
};
