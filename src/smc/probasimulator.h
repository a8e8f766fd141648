#pragma once

// The checker of simulate queries: bounded runs whose observed values are recorded as curves.

#include "base/statistics.h"
#include "smc/statisticalchecker.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class FilterConfiguration;

/// The file of -F's samples, in the working folder.
inline constexpr const char *SAMPLING_FILE = "sampling.log";

/// Makes the job's number of runs and records, for every observed expression, its curve over each run
/// in the job's simulation data. With an acceptance condition only the runs in which it becomes true
/// within the bound are kept, up to the wanted number. Optionally samples the values at a fixed period
/// into "sampling.log", and, with KALMUR_DUMP_STATE set, writes each run's last observation to
/// "simulation_tail.log". The verdict is whether a run was kept.
class ProbaSimulator : public StatisticalChecker, public AbstractStatisticsProvider {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration = nullptr);

    ProbaSimulator();
    ~ProbaSimulator() override;

    void setProperty(const int *key, const void *value) override;
    void unprepare() override;
    bool tryPut(ConcreteState *initial) override;
    /// Identifier 3: runs planned minus runs tried.
    uint32_t getStatistic(int32_t id) override;

protected:
    void connect() override;

private:
    /// Writes the sampling lines due at an observation at time (the values just observed); settled:
    /// no transition can follow at the same moment (a delay's end is followed by one).
    void sample(double time, bool first, bool settled);

    PostDelay *postDelay;
    ConcreteQuery *acceptQuery;
    SMCDummySink *dummy;

    int32_t resolutionDivisor = 256;
    double samplingTime = 0;
    bool hasAcceptCondition = false;
    base::Pointer<Expression> acceptCondition;
    bool decided = false;
    bool satisfied = false;
    int64_t plannedRuns = 0;
    int64_t triedRuns = 0;
    base::Pointer<StatisticsCollector> statistics;

    // Per check.
    std::vector<PendingPoint> pending;
    std::vector<double> samples;
    double previousTime = 0;
    double nextSample = 0;
    bool sampledLine = false;
    FILE *samplingFile = nullptr;
    FILE *tailFile = nullptr;
};
