#pragma once

// Probability estimation and Wald's sequential hypothesis test over bounded simulation runs.

#include "base/pointer.h"
#include "base/statistics.h"
#include "model/concretestate.h"
#include "smc/statisticalchecker.h"
#include "smc/tracekind.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class FilterConfiguration;
class ConcreteTrace;

/// The increments and thresholds of a sequential probability ratio test: after each run the
/// log-likelihood ratio grows by success or failure; at or below lower the test accepts, at or above
/// upper it rejects.
struct SequentialTest {
    double success = 0;
    double failure = 0;
    double lower = 0;
    double upper = 0;

    /// H0: p >= p0 against H1: p <= p1 (p1 < p0). Raises RuntimeException when p0 or p1 lies outside
    /// (0, 1), with the texts of the probability checker.
    static SequentialTest make(double p0, double p1, double alpha, double beta);
    /// -1 while undecided, 0 accepted, 1 rejected.
    int32_t decide(double llr) const { return llr <= lower ? 0 : llr >= upper ? 1 : -1; }
};

/// ceil(ln(2 / alpha) / (2 epsilon^2)), the runs of an estimation within epsilon with confidence
/// 1 - alpha. Raises RuntimeException "Overflow in the number of runs: %g" when they pass 2^63.
uint64_t estimationRuns(double alpha, double epsilon);

/// The inverse of estimationRuns: sqrt(ln(2 / alpha) / (2 runs)), the half-width that runs give.
double estimationEpsilon(double alpha, uint64_t runs);

/// Decides the probability properties (types 7 to 10): those with a probability bound (7, 8) by a
/// sequential hypothesis test, the others by an estimation over a number of runs fixed by epsilon and alpha.
/// One tryPut makes every run and passes the verdict to the sink. prepare and tryPut have a serial and a
/// distributed form, each in its own translation unit.
class ProbaChecker : public StatisticalChecker, public RunLoad {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *registry);

    ProbaChecker();
    ~ProbaChecker() override;

    void prepare() override;
    void unprepare() override;
    void setProperty(const int *key, const void *value) override;
    bool tryPut(ConcreteState *initial) override;

protected:
    /// What one check keeps from run to run.
    struct Check {
        SequentialTest test;
        bool hypothesis = false;
        uint64_t successes = 0;
        double llr = 0;
        std::vector<double> samples;
        std::string log;
        FILE *logFile = nullptr;
        int logError = 0; ///< the error of the first write to the run log that failed
        ConcreteTrace *kept = nullptr;

        Check() = default;
        Check(const Check &) = delete;
        Check &operator=(const Check &) = delete;
        ~Check();
    };

    /// Checks the parameters, plans the runs and opens the run log; raises RuntimeException.
    void begin(Check &check);
    /// One run from a copy of initial; its success bit (the outcome, inverted for []). After a model
    /// error or a Zeno run the error flag is set and the bit means nothing.
    bool run(Check &check, ConcreteState *initial);
    /// The estimate and the histogram once the planned runs are done.
    void estimate(Check &check);
    /// Feedback, run log and kept trace; passes the verdict on and returns it.
    bool end(Check &check, bool verdict);

    bool decided = false;
    bool satisfied = false;

    double theta = 0.5;
    /// Runs written in the query, which replace those epsilon gives; 0 when none.
    int32_t fixedRuns = 0;
    bool logRuns = false;
    const char *logFileName = nullptr;
    TraceKind traceKind = TraceKind::NONE;

    ConcreteQuery *goal;
};
