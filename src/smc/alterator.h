#pragma once

// One step of MITL formula progression: the formula that must hold from the next state of a run on,
// given the current state and the time the run spends in it.

#include "base/pointer.h"
#include "model/concretestate.h"
#include "model/mitl.h"

/// Rewrites a formula against one state and its delay; unchanged sub-formulas are shared. Reused for
/// every step: it keeps only the last result.
class Alterator : public MitlVisitor {
public:
    /// moved: the step ends with a transition (or is the run's endless last stay), so a next operator
    /// reaches its state; a delay cut short without one leaves next operators as they are.
    base::Pointer<MitlExpr> progress(const base::Pointer<MitlExpr> &formula, ConcreteState *state,
                                     double delay, bool moved = true);

    void visitMitlConj(const base::Pointer<MitlConj> &formula) override;
    void visitMitlDisj(const base::Pointer<MitlDisj> &formula) override;
    void visitMitlUntil(const base::Pointer<MitlUntil> &formula) override;
    void visitMitlRelease(const base::Pointer<MitlRelease> &formula) override;
    void visitMitlAtom(const base::Pointer<MitlAtom> &formula) override;
    void visitMitlNext(const base::Pointer<MitlNext> &formula) override;
    void visitMitlTrue(const base::Pointer<MitlTrue> &formula) override;
    void visitMitlFalse(const base::Pointer<MitlFalse> &formula) override;

private:
    base::Pointer<MitlExpr> step(const base::Pointer<MitlExpr> &formula);
    /// An interval's lower bound after the delay, 0 once reached.
    double shiftedLower(double lower) const;

    ConcreteState *state = nullptr;
    double delay = 0;
    bool moved = true;
    base::Pointer<MitlExpr> result;
};
