#include "smc/alterator.h"

#include "smc/mitlrun.h"
#include "smc/rounding.h"

#include <algorithm>

namespace {

/// left /\ right of two progressed formulas, with true and false folded.
base::Pointer<MitlExpr> conjoin(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right) {
    if (left->isFalse() || right->isFalse()) {
        return new MitlFalse();
    }
    if (left->isTrue() && right->isTrue()) {
        return new MitlTrue();
    }
    if (left->isTrue()) {
        return right;
    }
    if (right->isTrue()) {
        return left;
    }
    return new MitlConj(left, right);
}

/// left \/ right of two progressed formulas, with true and false folded.
base::Pointer<MitlExpr> disjoin(const base::Pointer<MitlExpr> &left, const base::Pointer<MitlExpr> &right) {
    if (left->isTrue() || right->isTrue()) {
        return new MitlTrue();
    }
    if (left->isFalse() && right->isFalse()) {
        return new MitlFalse();
    }
    if (left->isFalse()) {
        return right;
    }
    if (right->isFalse()) {
        return left;
    }
    return new MitlDisj(left, right);
}

} // namespace

base::Pointer<MitlExpr> Alterator::progress(const base::Pointer<MitlExpr> &formula, ConcreteState *state,
                                            double delay, bool moved) {
    this->state = state;
    this->delay = delay;
    this->moved = moved;
    return step(formula);
}

double Alterator::shiftedLower(double lower) const {
    // A run that comes within rounding of an interval's start has reached it: a transition taken
    // right at the start then falls inside.
    return lower - delay <= SAME_MOMENT ? 0.0 : lower - delay;
}

base::Pointer<MitlExpr> Alterator::step(const base::Pointer<MitlExpr> &formula) {
    formula->accept(*this);
    return result;
}

void Alterator::visitMitlTrue(const base::Pointer<MitlTrue> &) {
    result = new MitlTrue();
}

void Alterator::visitMitlFalse(const base::Pointer<MitlFalse> &) {
    result = new MitlFalse();
}

void Alterator::visitMitlAtom(const base::Pointer<MitlAtom> &formula) {
    if (formula->getExpr()->evaluate(state) != 0) {
        result = new MitlTrue();
    } else {
        result = new MitlFalse();
    }
}

void Alterator::visitMitlNext(const base::Pointer<MitlNext> &formula) {
    // A step that ends where a delay was cut, with no transition, leaves the next state ahead.
    result = moved ? formula->getSub() : base::Pointer<MitlExpr>(formula);
}

void Alterator::visitMitlConj(const base::Pointer<MitlConj> &formula) {
    const base::Pointer<MitlExpr> left = step(formula->getLeft());
    result = conjoin(left, step(formula->getRight()));
}

void Alterator::visitMitlDisj(const base::Pointer<MitlDisj> &formula) {
    const base::Pointer<MitlExpr> left = step(formula->getLeft());
    result = disjoin(left, step(formula->getRight()));
}

void Alterator::visitMitlUntil(const base::Pointer<MitlUntil> &formula) {
    const double lower = formula->getLower();
    const double upper = formula->getUpper();
    const base::Pointer<MitlExpr> &left = formula->getLeft();
    const base::Pointer<MitlExpr> &right = formula->getRight();
    if (mitlIntervalEmpty(lower, upper)) {
        result = new MitlFalse();
        return;
    }
    if (upper < delay - SAME_MOMENT) {
        if (lower <= 0) {
            step(right);
        } else {
            result = new MitlFalse();
        }
        return;
    }
    // The shifted until is what must hold from the next moment the run is looked at, a cut delay's
    // end too: it is not a next operator, which waits for a transition.
    const base::Pointer<MitlExpr> shifted =
        new MitlUntil(left, right, false, shiftedLower(lower), upper - delay);
    if (lower <= 0) {
        const base::Pointer<MitlExpr> now = step(right);
        result = disjoin(now, conjoin(step(left), shifted));
    } else {
        result = conjoin(step(left), shifted);
    }
}

void Alterator::visitMitlRelease(const base::Pointer<MitlRelease> &formula) {
    const double lower = formula->getLower();
    const double upper = formula->getUpper();
    const base::Pointer<MitlExpr> &left = formula->getLeft();
    const base::Pointer<MitlExpr> &right = formula->getRight();
    if (mitlIntervalEmpty(lower, upper)) {
        result = new MitlTrue();
        return;
    }
    if (upper < delay - SAME_MOMENT) {
        step(right);
        return;
    }
    const base::Pointer<MitlExpr> shifted =
        new MitlRelease(left, right, false, shiftedLower(lower), upper - delay);
    // Before the interval starts the right operand is not asked for, and the left one releases it
    // (not (not left U not right), the until's rule turned round).
    if (lower <= 0) {
        const base::Pointer<MitlExpr> now = step(right);
        result = conjoin(now, disjoin(step(left), shifted));
    } else {
        result = disjoin(step(left), shifted);
    }
}
