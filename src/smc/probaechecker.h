#pragma once

// The expected maximum or minimum of an expression over bounded simulation runs.

#include "model/concretestate.h"
#include "smc/statisticalchecker.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class FilterConfiguration;

/// Hands each state it sees to a callback, then passes it on: one form between the delay and the
/// transition stage (the state at the end of a delay), one at the end of the chain.
class DelayEndObserver : public pipeline::AbstractFilter<ConcreteSuccessor, ConcreteSuccessor> {
public:
    bool tryPut(ConcreteSuccessor *successor) override {
        observe(successor->state);
        return sink->tryPut(successor);
    }
    std::function<void(ConcreteState *)> observe;
};

class StateObserver : public pipeline::Sink<ConcreteState> {
public:
    bool tryPut(ConcreteState *state) override {
        observe(state);
        return true;
    }
    std::function<void(ConcreteState *)> observe;
};

/// Decides expected-value properties (type 12): makes the job's number of runs, takes each run's
/// extreme of the expression, writes their mean into the job and fills its histogram. The extreme is
/// taken over the states after transitions, the end of every delay and, under a time bound, the
/// moment the bound is reached: the exact extreme for an expression that is monotone over each delay
/// (clocks, data, sums of clocks with rates of one sign); for others, only those points count. tryPut has a
/// serial and a distributed form, each in its own translation unit.
class ProbaEChecker : public StatisticalChecker {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *registry);

    ProbaEChecker();
    ~ProbaEChecker() override;

    void prepare() override;
    void connect() override;
    void setProperty(const int *key, const void *value) override;
    bool tryPut(ConcreteState *initial) override;

protected:
    /// One run from a copy of initial; its extreme. After a model error or a Zeno run the error flag
    /// is set and the value means nothing.
    double run(ConcreteState *initial);
    /// Folds the value on state into the run's extreme when state lies within the run's bound.
    void observe(ConcreteState *state);
    /// The mean and the histogram of the extremes of count runs.
    void conclude(const std::vector<double> &samples, double sum, int32_t count);
    /// Feedback; passes the verdict on and returns it.
    bool end(bool verdict);

    int32_t runs = 0;
    double value = 0;
    int32_t runsDone = 0;
    double extreme = 0;

    ConcreteValue *sampler;
    DelayEndObserver *delayEnd;
    StateObserver *transitionEnd;
};
