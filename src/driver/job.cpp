#include "driver/job.h"

#include "base/interrupt.h"
#include "base/processinfo.h"
#include "checker/modelchecker.h"
#include "checker/processgroup.h"
#include "driver/diagnostics.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "driver/traceoutput.h"
#include "smc/results.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const int32_t maxReportInterval = 1 << 30;

const char *const resultLines[] = {
    " -- Property is satisfied.",
    " -- Property is NOT satisfied.",
    " -- Property MAY be satisfied.",
    " -- Property MAY NOT be satisfied.",
    " -- Aborted.",
};

const StatisticsEntry *findStatistic(const base::Pointer<StatisticsCollector> &collector, const char *name) {
    auto *entries = dynamic_cast<DefaultStatisticsCollector *>(collector.get());
    return entries != nullptr ? entries->find(name) : nullptr;
}

/// The property as the expression printer writes it, or empty for the forms it has no text for (a
/// comparison of two probabilities, a simulation with an acceptance condition): the report then
/// shows the query file's line alone.
std::string printedForm(const ZEDA::expression_t &formula) {
    try {
        return formula.toString();
    } catch (const std::runtime_error &) {
        return {};
    }
}

/// The rest of file, read to its end.
std::string readAll(FILE *file) {
    std::string text;
    char buffer[65536];
    size_t length;
    while ((length = fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, length);
    }
    return text;
}

/// Parses the query file and gives its text to the report. The file is read once, into memory: a
/// pipe or /dev/stdin cannot be read a second time, and a second reader would take queries from the
/// parser.
void parseKeepingText(PropertyBuilder &builder, JsonReport &report) {
    std::string text = readAll(queryFile);
    {
        const std::unique_ptr<FILE, int (*)(FILE *)> memory(
            text.empty() ? nullptr : fmemopen(text.data(), text.size(), "r"), fclose);
        // Nothing to read (fmemopen refuses an empty buffer): the file, at its end, parses the same.
        builder.parse(memory ? memory.get() : queryFile);
    }
    report.setQueryText(text, builder.getQueryTextStart());
}

} // namespace

Job::Job(const PropertyBuilder::property_t &property, JsonReport *report)
    : AbstractJob(property), report(report) {
    gettimeofday(&lastMeasurement, nullptr);
}

void Job::setStatus(JobStatus code) {
    AbstractJob::setStatus(code);
    if (processNumber() != 0) {
        return;
    }
    if (driverSettings.progressIndicator) {
        std::cout << "\33[2K";
    }
    if (code == JOB_STARTED) {
        std::cout << "\nVerifying property " << number + 1 << " at line " << line << std::endl;
        base_getProcessInfo(processInfo);
        startCpuTime = static_cast<float>(processInfo.userTime);
        // The throughput of this property is measured from its own start, not from the
        // job's construction before earlier properties ran.
        gettimeofday(&lastMeasurement, nullptr);
        ticks = 0;
        return;
    }
    if (code < JOB_SATISFIED || code > JOB_ABORTED) {
        return;
    }
    std::cout << resultLines[code - JOB_SATISFIED] << '\n';
    if (code == JOB_ABORTED) {
        noteFailure();
    }
    noteVerdict(code);
    base_getProcessInfo(processInfo);
    endCpuTime = static_cast<float>(processInfo.userTime);

    const std::string &feedback = modelChecker->getFeedback();
    std::cout << feedback;
    if (histogram.isPresent() && histogram.buckets > 0) {
        std::cout << "Values in [" << histogram.minimum << ',' << histogram.maximum << "] (in steps of "
                  << histogram.width << "):";
        for (uint64_t count : *histogram.counts) {
            std::cout << ' ' << count;
        }
        std::cout << '\n';
    }
    if (comparisonValues.isPresent() && comparisonValues.count > 0) {
        std::cout << "Values in [" << comparisonValues.lower << ',' << comparisonValues.upper
                  << "] (in steps of " << comparisonValues.step << "):";
        for (double value : *comparisonValues.values) {
            std::cout << ' ' << value;
        }
        std::cout << '\n';
    }
    printSimulationData(simulationData, std::cout);
    if (driverSettings.summaryAfter) {
        if (exactSearch) {
            std::cout << "  Using an exact search: the convex hull approximation's trace was infeasible\n";
        }
        printStatistics();
    }
    std::cout.flush();
    std::string traceFile;
    if (trace) {
        traceFile = outputTrace(*this);
    } else if (traceWithheld) {
        std::cout << "Cannot generate trace.\n";
    }
    std::cout.flush();
    if (report != nullptr) {
        writeReport(code, feedback, traceFile);
    }
    // Reported: the job lives on until the last property is done, its compiled model need not.
    releaseChecking();
}

int64_t Job::storedStates() const {
    const StatisticsEntry *size = findStatistic(statistics, "Size");
    // A check without a store answers the largest value.
    return size != nullptr && size->getValue() != UINT32_MAX ? static_cast<int64_t>(size->getValue()) : -1;
}

void Job::writeReport(JobStatus code, const std::string &feedback, const std::string &traceFile) {
    PropertyResult result;
    result.number = number + 1;
    result.line = line;
    result.type = type;
    result.source = formula.getPosition();
    result.text = printedForm(formula);
    result.status = JsonReport::statusName(code, interruptRequested());
    result.feedback = feedback;
    result.statesExplored = exploredStates;
    result.statesStored = storedStates();
    result.cpuSeconds = static_cast<double>(endCpuTime - startCpuTime) / 1000.0;
    result.peakMemoryKiB = peakResidentMemoryKiB();
    result.traceFile = traceFile;
    if (!report->property(result)) {
        noteFailure();
    }
}

void Job::printStatistics() {
    if (auto *entries = dynamic_cast<DefaultStatisticsCollector *>(statistics.get())) {
        for (const StatisticsEntry &entry : *entries) {
            if (entry.name == "Size") {
                std::cout << " -- States stored : " << entry.getValue() << ' ' << entry.unit << '\n';
            }
        }
    }
    std::cout << " -- States explored : " << exploredStates << " states\n"
              << " -- CPU user time used : " << endCpuTime - startCpuTime << " ms\n"
              << " -- Virtual memory used : " << processInfo.virtualMemory << " KiB\n"
              << " -- Resident memory used : " << processInfo.residentMemory << " KiB\n";
}

void Job::progress() {
    ++exploredStates;
    if (!driverSettings.progressIndicator) {
        return;
    }
    if (ticks <= reportInterval) {
        ++ticks;
        return;
    }
    timeval now;
    gettimeofday(&now, nullptr);
    float elapsed =
        static_cast<float>(static_cast<int32_t>(now.tv_usec - lastMeasurement.tv_usec)) / 1000000.0f +
        static_cast<float>(static_cast<int32_t>(now.tv_sec - lastMeasurement.tv_sec));
    lastMeasurement = now;
    if (elapsed > 0) {
        float rate = static_cast<float>(ticks) / elapsed;
        std::cout << " -- Throughput: " << static_cast<int64_t>(rate) << " states/sec";
        // Looked up at every measurement: the store that registers it may come and go within a job.
        if (const StatisticsEntry *load = findStatistic(statistics, "Load")) {
            std::cout << ", Load: " << load->getValue() << ' ' << load->unit;
        }
        std::cout << "\33[K\r" << std::flush;
        reportInterval = rate >= static_cast<float>(maxReportInterval) ? maxReportInterval
                         : rate < 1                                    ? 1
                                                                       : static_cast<int32_t>(rate);
    } else {
        reportInterval = reportInterval >= maxReportInterval / 2 ? maxReportInterval : 2 * reportInterval;
    }
    ticks = 1;
}

void Job::fatal(const std::string &message) {
    std::cout.flush();
    std::cerr << formatMessage(message) << std::endl;
    // The other processes do not stop here; they would wait for this one in the next property.
    abortProcessGroup();
    exitRun(1);
}

void verifyQueries(JsonReport *report) {
    ZEDA::TimedAutomataSystem &system = *parsedSystem;
    bool noWarnings = !runOptions.warnings;
    base::Pointer<PropertyBuilder> builder = modelChecker->createPropertyBuilder();
    if (report != nullptr) {
        parseKeepingText(*builder, *report);
    } else {
        builder->parse(queryFile);
    }
    printDiagnostics(system, driverSettings.queryPath, driverSettings.quiet, noWarnings);

    std::vector<base::Pointer<Job>> jobs;
    std::vector<AbstractJob *> list;
    for (const PropertyBuilder::property_t &property : *builder) {
        jobs.emplace_back(new Job(property, report));
        list.push_back(jobs.back().get());
    }
    modelChecker->runJobs(list);
    std::cout.flush();
    // Errors of the searches end the run by returning, not by exit: the checker's states must go
    // before the zone library shuts down and frees the federation records that hold their zones.
    if (reportDiagnostics(system,
                          {driverSettings.modelPath, driverSettings.queryPath, builder->getQueryTextStart()},
                          driverSettings.quiet, noWarnings)) {
        noteFailure();
    }
}
