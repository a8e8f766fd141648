#pragma once

// The driver's side of a property: it prints what the model checker reports about the property.

#include "checker/job.h"

#include <cstdint>
#include <string>
#include <sys/time.h>

/// One property of the query file. The model checker reports through it the start and the verdict
/// (printed on standard output with the feedback text, value lists, -u statistics and the trace),
/// every explored state (the throughput line) and fatal errors. Needs the driver's global model
/// checker and settings for as long as the checker may call it.
class Job : public AbstractJob {
public:
    explicit Job(const PropertyBuilder::property_t &property);

    void setStatus(int32_t code) override;
    void progress() override;
    /// Prints the rendered message on standard error and ends the process with status 1.
    [[noreturn]] void fatal(const std::string &message) override;

private:
    void printStatistics();

    int32_t ticks = 0;            ///< explored states since the last measurement
    int32_t reportInterval = 200; ///< ticks between two measurements, in [1, 2^30]
    int64_t exploredStates = 0;
    float startCpuTime = 0; ///< user CPU ms when the property started
    float endCpuTime = 0;   ///< user CPU ms when its verdict came
    timeval lastMeasurement{};
};

/// Parses the open query file, prints its diagnostics, runs every property and prints the diagnostics
/// that the runs added. Errors in the query file or in the runs end the process with status 1.
void verifyQueries();
