#pragma once

// The probability of an MITL formula, estimated over simulation runs.

#include "base/pointer.h"
#include "base/statistics.h"
#include "model/concretestate.h"
#include "model/mitl.h"
#include "smc/concretemitlquery.h"
#include "smc/statisticalchecker.h"

#include <cstdint>
#include <string>

class FilterConfiguration;

/// Decides MITL properties (type 44): a number of runs fixed by epsilon and alpha, each progressing
/// the formula after every step until it is true or false; the share of satisfying runs goes into
/// the job, their durations into its histogram. It does not react to "verifier:STOP"; an interrupt
/// ends it between runs.
class ProbaMitl : public StatisticalChecker, public RunLoad {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *registry);

    ProbaMitl();
    ~ProbaMitl() override;

    void prepare() override;
    void unprepare() override;
    void setProperty(const int *key, const void *value) override;
    bool tryPut(ConcreteState *initial) override;

private:
    ConcreteMitlQuery *progression;
    SMCDummySink *unused;

    base::Pointer<MitlExpr> formula;
    bool measureDepth = false;
    bool decided = false;
    bool satisfied = false;
    double delayVariable = 0;
};
