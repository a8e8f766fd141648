#pragma once

// The query sink of the MITL checker: progresses the run's formula after every step.

#include "base/pointer.h"
#include "model/concretestate.h"
#include "model/mitl.h"
#include "pipeline/connectable.h"
#include "smc/alterator.h"
#include "smc/mitlrun.h"

#include <cstdint>
#include <memory>

/// Progresses the current formula against the state the run was in during the step's delay, and
/// decides the run once the formula is true or false. The owner points the flags and the delay
/// variable at its own and resets the run's formulas and previous state before each run.
class ConcreteMitlQuery : public pipeline::Sink<ConcreteState> {
public:
    ConcreteMitlQuery() = default;
    ConcreteMitlQuery(const ConcreteMitlQuery &) = delete;
    ConcreteMitlQuery &operator=(const ConcreteMitlQuery &) = delete;
    ~ConcreteMitlQuery() override;

    /// "verifier:EXPRESSION" sets the current formula.
    void setProperty(const int *key, const void *value) override;
    /// One progression step; the satisfied flag.
    bool tryPut(ConcreteState *state) override;

    /// transitions: the count of transitions the run has taken, which tells a step that ends with
    /// one from a delay cut short.
    void setFlags(bool *decided, bool *satisfied, double *delay, const int64_t *transitions);
    /// Starts a run: formula is the current and the largest formula, state a copy of the initial one.
    void startRun(const base::Pointer<MitlExpr> &formula, const ConcreteState &state);
    const base::Pointer<MitlExpr> &getLargest() const { return largest; }
    /// The earliest time after now at which an interval of the current formula opens or closes
    /// (infinite when none): a delay that stops there lets the progression meet every bound.
    const double *getDeadline() const { return &deadline; }
    /// How long from now the run must last to decide the current formula (infinite when a next operator
    /// waits for a transition).
    double getHorizon() const { return horizon; }
    void clearLargest() { largestSet = false; }
    /// At the end of a run: decides the formula over all of the run recorded, where deciding was put
    /// off.
    void settle();

private:
    void decideRun();

    bool *decided = nullptr;
    bool *satisfied = nullptr;
    double *delay = nullptr;
    const int64_t *transitions = nullptr;
    int64_t transitionsSeen = 0;
    base::Pointer<MitlExpr> current;
    base::Pointer<MitlExpr> largest;
    Alterator alterator;
    bool largestSet = false;
    double deadline = 0;
    double horizon = 0;
    /// Set for a formula with temporal operators nested in an until or release: the run is recorded and
    /// the formula decided over it, not progressed.
    bool recording = false;
    MitlRun run;
    double runHorizon = 0;
    size_t nextDecision = 0; ///< the number of stays recorded at which the run is decided again
    size_t decidedSize = 0;  ///< the number of stays recorded when it was decided last
    std::unique_ptr<ConcreteState> previous;
};
