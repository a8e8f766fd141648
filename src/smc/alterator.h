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
    base::Pointer<MitlExpr> progress(const base::Pointer<MitlExpr> &formula, ConcreteState *state,
                                     double delay);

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
    base::Pointer<MitlExpr> result;
};
