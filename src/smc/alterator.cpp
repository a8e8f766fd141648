#include "smc/alterator.h"

#include "smc/rounding.h"

#include <algorithm>

base::Pointer<MitlExpr> Alterator::progress(const base::Pointer<MitlExpr> &formula, ConcreteState *state,
                                            double delay) {
    this->state = state;
    this->delay = delay;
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
    result = formula->getSub();
}

void Alterator::visitMitlConj(const base::Pointer<MitlConj> &formula) {
    const base::Pointer<MitlExpr> left = step(formula->getLeft());
    const base::Pointer<MitlExpr> right = step(formula->getRight());
    if (left->isFalse() || right->isFalse()) {
        result = new MitlFalse();
    } else if (left->isTrue() && right->isTrue()) {
        result = new MitlTrue();
    } else if (left->isTrue()) {
        result = right;
    } else if (right->isTrue()) {
        result = left;
    } else {
        result = new MitlConj(left, right);
    }
}

void Alterator::visitMitlDisj(const base::Pointer<MitlDisj> &formula) {
    const base::Pointer<MitlExpr> left = step(formula->getLeft());
    const base::Pointer<MitlExpr> right = step(formula->getRight());
    if (left->isTrue() || right->isTrue()) {
        result = new MitlTrue();
    } else if (left->isFalse() && right->isFalse()) {
        result = new MitlFalse();
    } else if (left->isFalse()) {
        result = right;
    } else if (right->isFalse()) {
        result = left;
    } else {
        result = new MitlDisj(left, right);
    }
}

void Alterator::visitMitlUntil(const base::Pointer<MitlUntil> &formula) {
    const double lower = formula->getLower();
    const double upper = formula->getUpper();
    const base::Pointer<MitlExpr> &left = formula->getLeft();
    const base::Pointer<MitlExpr> &right = formula->getRight();
    if (upper < delay - SAME_MOMENT) {
        if (lower <= 0) {
            step(right);
        } else {
            result = new MitlFalse();
        }
        return;
    }
    const base::Pointer<MitlExpr> shifted =
        new MitlUntil(left, right, false, shiftedLower(lower), upper - delay);
    const base::Pointer<MitlExpr> next = new MitlConj(left, new MitlNext(shifted));
    if (lower <= 0) {
        step(new MitlDisj(right, next));
    } else {
        step(next);
    }
}

void Alterator::visitMitlRelease(const base::Pointer<MitlRelease> &formula) {
    const double lower = formula->getLower();
    const double upper = formula->getUpper();
    const base::Pointer<MitlExpr> &left = formula->getLeft();
    const base::Pointer<MitlExpr> &right = formula->getRight();
    if (upper < delay - SAME_MOMENT) {
        step(right);
        return;
    }
    const base::Pointer<MitlExpr> shifted =
        new MitlRelease(left, right, false, shiftedLower(lower), upper - delay);
    const base::Pointer<MitlExpr> next = new MitlNext(shifted);
    // Before the interval starts the right operand is not asked for, and the left one releases it
    // (not (not left U not right), the until's rule turned round).
    const base::Pointer<MitlExpr> released = new MitlDisj(left, next);
    if (lower <= 0) {
        step(new MitlConj(right, released));
    } else {
        step(released);
    }
}
