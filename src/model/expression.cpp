/*
 * Evaluates literals and the operators that combine value-yielding expressions into trees.
 * Constructors reject operands that could restrict clock valuations and gather the operands' read
 * and write sets, so a tree's sets are complete once it is built. Evaluation and visiting both
 * recurse from the root, and a visitor meets the operands before the operator.
 */
#include "model/expression.h"

#include "base/exceptions.h"
#include "model/state.h"

// The new node shares ownership of this object, which must therefore live on the heap under
// reference counting.
base::Pointer<Expression> TrivialExpression::negate() {
    return new NotExpression(this);
}

void Constant::accept(ExpressionVisitor &visitor) {
    visitor.visitConstant(this);
}

int32_t Constant::evaluate(PublicState *) {
    return value;
}

// Double literals are leaves that the integer-valued walks have no use for.
void DoubleConstant::accept(ExpressionVisitor &) {}

// The returned 0 carries no information; the caller has to fetch the double from the state, which
// must not be null here.
int32_t DoubleConstant::evaluate(PublicState *state) {
    state->setDoubleResult(value);
    return 0;
}

NotExpression::NotExpression(const base::Pointer<Expression> &operand) : operand(operand) {
    reads = operand->getReads();
    writes = operand->getWrites();
    // Testing a result against 0 is no negation for an operand that restricts the state, since the
    // restriction would already have happened.
    if (!operand->isTrivial()) {
        throw Bug("NotExpression used with non-trivial expression.");
    }
}

void NotExpression::accept(ExpressionVisitor &visitor) {
    operand->accept(visitor);
    visitor.visitNotExpression(this);
}

// Double negation gives back the original object instead of stacking another NotExpression.
base::Pointer<Expression> NotExpression::negate() {
    return operand;
}

// Normalises to 0 or 1: an operand of 5 gives 0, and 0 gives 1.
int32_t NotExpression::evaluate(PublicState *state) {
    return operand->evaluate(state) == 0 ? 1 : 0;
}

Product::Product(const base::Pointer<Expression> &left, const base::Pointer<Expression> &right)
    : left(left), right(right) {
    if (!left->isTrivial() || !right->isTrivial()) {
        throw Bug("Product used with non-trivial expressions.");
    }
    // The sets are copied, so indices added to an operand later do not show up here.
    addReads(left->getReads());
    addReads(right->getReads());
    addWrites(left->getWrites());
    addWrites(right->getWrites());
}

void Product::accept(ExpressionVisitor &visitor) {
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitProduct(this);
}

int32_t Product::evaluate(PublicState *state) {
    // Sequenced explicitly: the left operand's effects must come first.
    uint32_t a = static_cast<uint32_t>(left->evaluate(state));
    // Evaluated even when a is 0, so right's effects do not depend on left's value. On overflow,
    // 65536 * 65536 gives 0.
    uint32_t b = static_cast<uint32_t>(right->evaluate(state));
    // Unsigned so that overflow wraps instead of being undefined.
    return static_cast<int32_t>(a * b);
}

CommaExpression::CommaExpression(const base::Pointer<Expression> &left,
                                 const base::Pointer<Expression> &right)
    : left(left), right(right) {
    if (!left->isTrivial() || !right->isTrivial()) {
        throw Bug("CommaExpression used with non-trivial expressions.");
    }
    addReads(left->getReads());
    addReads(right->getReads());
    addWrites(left->getWrites());
    addWrites(right->getWrites());
}

void CommaExpression::accept(ExpressionVisitor &visitor) {
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitCommaExpression(this);
}

int32_t CommaExpression::evaluate(PublicState *state) {
    // The value is dropped, but the effects stay and are visible to right.
    left->evaluate(state);
    return right->evaluate(state);
}
