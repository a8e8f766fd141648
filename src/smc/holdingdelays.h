#pragma once

// When a condition over clocks holds during the coming delay of a concrete state whose clocks run at
// given rates. The simulation cuts its delays at the moments found here, so that a watched condition
// is seen when it starts to hold, also when it holds only between two transitions.

#include "model/concretestate.h"
#include "model/expression.h"

#include <boost/container/small_vector.hpp>

/// One interval of delays; an open end excludes its bound. high may be infinite (then open).
struct DelayInterval {
    double low;
    double high;
    bool lowOpen;
    bool highOpen;
};

/// A set of delays from now (all >= 0): disjoint, non-empty intervals in increasing order. Kept
/// inline for the few intervals of usual conditions: one is computed per watched condition and step.
class DelaySet {
public:
    using Intervals = boost::container::small_vector<DelayInterval, 4>;

    static DelaySet all();
    static DelaySet none() { return DelaySet(); }
    /// The delays of [low, high] (ends open as given) that are >= 0; empty when none.
    static DelaySet of(double low, bool lowOpen, double high, bool highOpen);

    DelaySet intersect(const DelaySet &other) const;
    DelaySet unite(const DelaySet &other) const;

    bool containsNow() const;
    /// The earliest delay > 0 at which the set is entered (an open start plus `margin`, so that the
    /// condition holds there), or -1 when it holds from now on or never after now.
    double firstEntry(double margin) const;
    /// The earliest delay > 0 at which membership differs from membership now (an open change plus
    /// `margin`), or -1 when it never changes.
    double firstChange(double margin) const;

    const Intervals &intervals() const { return parts; }

private:
    /// Sorts and merges parts that overlap or touch.
    void normalise();

    Intervals parts;
};

/// The delays at which condition holds on state while every clock k runs at rates[k] (the rate of
/// the reference clock 0 is ignored). Conjunctions and disjunctions are followed through; clock
/// constraints give their exact intervals; any other expression is taken as constant over the delay
/// (clock tests inside byte code count as holding, as in guards measured by CSDecorator).
DelaySet holdingDelays(Expression &condition, ConcreteState *state, const double *rates);

/// Margin added past a strict bound so that the state reached satisfies it.
constexpr double HOLDING_MARGIN = 1e-9;

/// The earliest delay > 0 at which condition, false now, starts to hold; -1 when never.
double firstHolding(Expression &condition, ConcreteState *state, const double *rates);

/// The earliest delay > 0 at which condition changes its value; -1 when never.
double firstChange(Expression &condition, ConcreteState *state, const double *rates);
