#pragma once

// Evaluation of clock constraints on a concrete valuation whose clocks run at given rates: besides
// whether a constraint holds now, when it will start or stop to hold.

#include "model/concretestate.h"
#include "model/decorators.h"

#include <cstddef>
#include <limits>

/// Built on the stack for one evaluation. Byte-code guards test their clocks through satisfies, which
/// always holds, so they measure only their data part; constraint forms and invariants reach tighten.
/// After an evaluation: lower is the latest time at which a constraint that does not hold yet starts to
/// hold (-1 when all hold), upper the earliest time at which one that holds stops, and boundary says a
/// bound is met right now.
class CSDecorator : public StateDecorator {
public:
    static constexpr double TOLERANCE = 1e-14;
    static constexpr double MARGIN = 1e-9;

    /// rates: one per clock of the state; both must outlive the decorator.
    CSDecorator(ConcreteState *state, const double *rates) : StateDecorator(state), rates(rates) {}

    bool tighten(const constraint_t *constraints, size_t n) override;
    bool satisfies(unsigned i, unsigned j, int32_t raw) override;

    bool boundary = false;
    double lower = -1.0;
    double upper = std::numeric_limits<double>::infinity();

private:
    const double *rates;
};
