// The MPI forms of the probability and expected-value checkers: the processes of kalmurcheck-mpi share
// the runs, process 0 decides and reports. Whatever ends a process's share, it completes the end
// protocol once, so that no process waits for another that has left; an exception from a run is
// rethrown after it.

#include "base/exceptions.h"
#include "base/position.h"
#include "smc/distributedhypothesistest.h"
#include "smc/probachecker.h"
#include "smc/probaechecker.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

/// What ended a worker's share: the feedback of a run, or a model error thrown by one, which process 0
/// rethrows so that the property is aborted with the error at its place in the model, as a run of its
/// own would be, or another exception, which process 0 rethrows to end the run as the serial program
/// does.
enum class ReportKind : char { FEEDBACK = 'F', EVALUATION = 'E', COMPILE = 'C', EXCEPTION = 'X' };

struct FailureReport {
    ReportKind kind = ReportKind::FEEDBACK;
    base::position_t position;
    std::string text;
};

std::string encode(const FailureReport &report) {
    std::string bytes(1, static_cast<char>(report.kind));
    bytes.append(reinterpret_cast<const char *>(&report.position), sizeof report.position);
    return bytes + report.text;
}

FailureReport decode(const std::string &bytes) {
    FailureReport report;
    constexpr size_t header = 1 + sizeof(base::position_t);
    if (bytes.size() < header) {
        return report; // not a report of this form
    }
    report.kind = static_cast<ReportKind>(bytes[0]);
    std::memcpy(&report.position, bytes.data() + 1, sizeof report.position);
    report.text = bytes.substr(header);
    return report;
}

FailureReport describe(const std::string *feedback, const std::exception_ptr &thrown) {
    FailureReport report;
    if (!thrown) {
        if (feedback != nullptr) {
            report.text = *feedback;
        }
        return report;
    }
    try {
        std::rethrow_exception(thrown);
    } catch (const CannotEvaluateExpression &e) {
        report = {ReportKind::EVALUATION, e.getPosition(), e.what()};
    } catch (const CompileError &e) {
        report = {ReportKind::COMPILE, e.getPosition(), e.what()};
    } catch (const std::bad_alloc &e) {
        // The worker ends the group itself, with the out-of-memory text.
        report.text = e.what();
    } catch (const std::exception &e) {
        report = {ReportKind::EXCEPTION, {}, e.what()};
    } catch (...) {
        report.text = "UNKNOWN EXCEPTION";
    }
    return report;
}

/// A worker's report of why its share ended: on its standard error, and to process 0. Returns whether
/// the exception that ended it is process 0's to raise (and to print) now.
bool reportFailure(int32_t property, const std::string *feedback, const std::exception_ptr &thrown) {
    const FailureReport report = describe(feedback, thrown);
    const std::string &text = report.text;
    const bool raisedByZero = report.kind == ReportKind::EXCEPTION;
    if (!text.empty() && !raisedByZero) {
        std::cerr << text << (text.back() != '\n' ? "\n" : "") << std::flush;
    }
    sendFailureReport(property, encode(report));
    return raisedByZero;
}

/// Process 0 after a worker's failure, unless it failed itself: the worker's model error becomes its
/// own, to be rethrown; other reports become the aborted property's feedback.
void takeFailureReport(int32_t property, int64_t count, bool ownError, std::string *feedback,
                       std::exception_ptr &thrown) {
    const FailureReport report = decode(receiveFailureReports(property, count));
    if (ownError) {
        return;
    }
    switch (report.kind) {
    case ReportKind::EVALUATION:
        thrown = std::make_exception_ptr(CannotEvaluateExpression(report.text, report.position));
        break;
    case ReportKind::COMPILE:
        thrown = std::make_exception_ptr(CompileError(report.text, report.position));
        break;
    case ReportKind::EXCEPTION:
        thrown = std::make_exception_ptr(RuntimeException("%s", report.text.c_str()));
        break;
    case ReportKind::FEEDBACK:
        if (feedback != nullptr) {
            *feedback = report.text;
        }
        break;
    }
}

/// Every process, when its share is over: process 0's job is told of the states the workers simulated,
/// which they did not report themselves, so that its count covers every run of the check.
void reportWorkerSteps(JobBase *job, bool silent, int64_t own) {
    const int64_t total = combineSteps(own);
    if (worldRank() == 0 && !silent) {
        for (int64_t i = own; i < total; ++i) {
            job->progress();
        }
    }
}

} // namespace

void ProbaChecker::prepare() {
    // Only process 0 shows progress.
    if (worldRank() != 0) {
        silent = true;
    }
    StatisticalChecker::prepare();
}

bool ProbaChecker::tryPut(ConcreteState *initial) {
    const int rank = worldRank();
    const int size = worldSize();
    if (rank != 0) {
        // One run log and one kept trace: process 0's.
        logRuns = false;
        traceKind = TraceKind::NONE;
    }
    Check check;
    begin(check);
    // Runs that epsilon asks for are rounded up to equal shares; runs written in the query are made
    // exactly, the lower-numbered processes taking one more, since the interval is the one they give.
    const uint64_t processes = static_cast<uint64_t>(size);
    uint64_t share = 0;
    uint64_t total = 0;
    if (!check.hypothesis) {
        share = fixedRuns > 0
                    ? planned / processes + (static_cast<uint64_t>(rank) < planned % processes ? 1 : 0)
                    : (planned + processes - 1) / processes;
        total = fixedRuns > 0 ? planned : share * processes;
    }
    planned = share;

    DistributedHypothesisTest test(job->number);
    if (check.hypothesis) {
        test.setBounds(check.test.success, check.test.failure, check.test.lower, check.test.upper);
    } else {
        test.setBounds(0, 0, 0, 0);
    }
    test.postReceives();
    test.postStopReceive();

    bool verdict = false;
    bool stoppedByZero = false; ///< a worker: process 0 ended the check
    bool workerFailed = false;  ///< process 0: a worker's share ended early
    std::exception_ptr thrown;
    try {
        for (;;) {
            if (!check.hypothesis && runsDone >= share) {
                break;
            }
            if (stopRequested()) {
                break;
            }
            // In an estimation process 0 sends the stop when its own share ends: a worker stops only
            // when that share was cut short, and else makes all its runs.
            if (rank == 0 || check.hypothesis ? test.stopReceived() : test.checkOver()) {
                (rank == 0 ? workerFailed : stoppedByZero) = true;
                break;
            }
            if (rank == 0 && check.hypothesis && test.timeToPoll()) {
                const int decision = test.pollWorkers(check.llr);
                if (decision != DistributedHypothesisTest::undecided) {
                    verdict = decision == DistributedHypothesisTest::accepted;
                    break;
                }
            }
            const bool bit = run(check, initial);
            if (error || runCut()) {
                break;
            }
            if (check.hypothesis) {
                const int decision = test.addRun(bit, check.llr);
                if (decision == DistributedHypothesisTest::stopped) {
                    (rank == 0 ? workerFailed : stoppedByZero) = true;
                    break;
                }
                if (decision != DistributedHypothesisTest::undecided) {
                    verdict = decision == DistributedHypothesisTest::accepted;
                    break;
                }
            }
        }
    } catch (...) {
        thrown = std::current_exception();
    }

    const bool shareDone = check.hypothesis ? stoppedByZero : runsDone >= share;
    const bool failed = rank != 0 && !shareDone && !stoppedByZero;
    if (failed && reportFailure(job->number, feedback, thrown)) {
        thrown = nullptr;
    }
    if (failed) {
        test.sendStop();
    }
    const int32_t failedWorkers =
        test.finish(!check.hypothesis && shareDone ? StopKind::SHARE_DONE : StopKind::CHECK_OVER);
    if (rank == 0 && failedWorkers > 0) {
        takeFailureReport(job->number, failedWorkers, error || thrown, feedback, thrown);
        workerFailed = true;
    }
    int64_t errors = 0;
    if (check.hypothesis) {
        int64_t runs = static_cast<int64_t>(runsDone);
        combineRunCounts(runs, errors, failed);
        if (rank == 0) {
            runsDone = static_cast<uint64_t>(runs);
        }
    } else {
        const EstimationTotals totals =
            combineEstimation(job->number, static_cast<int64_t>(check.successes), failed, check.samples);
        errors = totals.errors;
        check.successes = static_cast<uint64_t>(totals.successes);
        planned = total;
        if (shareDone) {
            runsDone = planned;
        }
    }
    reportWorkerSteps(job, silent, stepsTaken);
    if (coverage) {
        combineCoverage(*system);
    }
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    if (rank == 0 && (workerFailed || errors > 0)) {
        // Aborts the property; the failing worker has written its report.
        error = true;
        verdict = false;
    }
    if (!check.hypothesis && !error) {
        verdict = shareDone;
        if (verdict && rank == 0) {
            estimate(check);
        }
    }
    return end(check, verdict);
}

bool ProbaEChecker::tryPut(ConcreteState *initial) {
    const int rank = worldRank();
    const int size = worldSize();
    const int64_t share = runs >= 1 ? (static_cast<int64_t>(runs) + size - 1) / size : 0;
    runsDone = 0;
    ValueCheckStops stops(job->number);
    std::vector<double> samples;
    double sum = 0;
    bool workerFailed = false;  ///< process 0: a worker's share ended early
    bool stoppedByZero = false; ///< a worker: process 0 ended the check
    std::exception_ptr thrown;
    try {
        while (runsDone < share && !stopRequested()) {
            if (rank == 0 ? stops.arrived() : stops.checkOver()) {
                (rank == 0 ? workerFailed : stoppedByZero) = true;
                break;
            }
            const double extreme = run(initial);
            if (error || runCut()) {
                break;
            }
            samples.push_back(extreme);
            sum += extreme;
            ++runsDone;
        }
    } catch (...) {
        thrown = std::current_exception();
    }

    const bool shareDone = runsDone >= share;
    const bool failed = rank != 0 && !shareDone && !stoppedByZero;
    if (failed && reportFailure(job->number, feedback, thrown)) {
        thrown = nullptr;
    }
    if (failed) {
        stops.send();
    }
    stops.endShare(shareDone ? StopKind::SHARE_DONE : StopKind::CHECK_OVER);
    const int64_t failures = combineValues(sum, failed, samples, share);
    stops.drain(failures);
    reportWorkerSteps(job, silent, stepsTaken);
    if (coverage) {
        combineCoverage(*system);
    }
    if (rank == 0 && failures > 0) {
        takeFailureReport(job->number, failures, error || thrown, feedback, thrown);
    }
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    if (rank == 0 && (workerFailed || failures > 0)) {
        error = true;
    }
    if (error || stoppedByZero) {
        return end(false);
    }
    const int64_t total = share * size;
    if (shareDone) {
        runsDone = static_cast<int32_t>(total);
        if (rank == 0 && total >= 1) {
            conclude(samples, sum, static_cast<int32_t>(total));
        }
    }
    return end(true);
}
