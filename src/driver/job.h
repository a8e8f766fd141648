#pragma once

// The driver's side of a property: it prints what the model checker reports about the property.

#include "checker/job.h"
#include "driver/jsonreport.h"

#include <cstdint>
#include <string>
#include <sys/time.h>

/// One property of the query file. The model checker reports through it the start and the verdict
/// (printed on standard output with the feedback text, value lists, -u statistics and the trace),
/// every explored state (the throughput line) and fatal errors. Needs the driver's global model
/// checker and settings for as long as the checker may call it. With a report, each verdict is also
/// written to it; the report must outlive the job.
class Job : public AbstractJob {
public:
    Job(const PropertyBuilder::property_t &property, JsonReport *report);

    void setStatus(JobStatus code) override;
    void progress() override;
    /// Prints the rendered message on standard error and ends the process with status 1.
    [[noreturn]] void fatal(const std::string &message) override;

private:
    void printStatistics();
    void writeReport(JobStatus code, const std::string &feedback, const std::string &traceFile);
    int64_t storedStates() const;

    JsonReport *report;

    int32_t ticks = 0;            ///< explored states since the last measurement
    int32_t reportInterval = 200; ///< ticks between two measurements, in [1, 2^30]
    float startCpuTime = 0;       ///< user CPU ms when the property started
    float endCpuTime = 0;         ///< user CPU ms when its verdict came
    timeval lastMeasurement{};
};

/// Parses the open query file, prints its diagnostics, runs every property and prints the diagnostics
/// that the runs added, each naming the file it lies in. Errors in the query file end the process with
/// status 1; errors of the runs are noted as a failure. report may be null.
void verifyQueries(JsonReport *report);
