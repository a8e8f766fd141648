#pragma once

// The expected maximum or minimum of an expression over bounded simulation runs.

#include "model/concretestate.h"
#include "smc/statisticalchecker.h"

#include <cstdint>
#include <string>
#include <vector>

class FilterConfiguration;

/// Decides expected-value properties (type 12): makes the job's number of runs, takes each run's
/// extreme of the expression, writes their mean into the job and fills its histogram. tryPut has a
/// serial and a distributed form, each in its own translation unit.
class ProbaEChecker : public StatisticalChecker {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *registry);

    ProbaEChecker();
    ~ProbaEChecker() override;

    void prepare() override;
    void setProperty(const int *key, const void *value) override;
    bool tryPut(ConcreteState *initial) override;

protected:
    /// One run from a copy of initial; its extreme. After a model error or a Zeno run the error flag
    /// is set and the value means nothing.
    double run(ConcreteState *initial);
    /// The mean and the histogram of the extremes of count runs.
    void conclude(const std::vector<double> &samples, double sum, int32_t count);
    /// Feedback; passes the verdict on and returns it.
    bool end(bool verdict);

    int32_t runs = 0;
    int32_t bars = 0;
    double width = 0;
    double value = 0;
    int32_t runsDone = 0;

    ConcreteValue *sampler;
};
