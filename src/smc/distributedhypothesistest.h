#pragma once

// How the processes of kalmurcheck-mpi share the runs of a probability or expected-value check: the
// batched sequential test that process 0 decides, and the end protocol that every process completes
// once per check, whatever ended its runs. Only the MPI program links this.

#include <cstdint>
#include <mpi.h>
#include <string>
#include <vector>

class System;

/// This process's rank in MPI_COMM_WORLD, and the number of processes there.
int worldRank();
int worldSize();

/// The kinds of point-to-point message of one check. Each has its own tag, offset by the property's
/// number, so that nothing sent for one property is taken by another.
enum class RunMessage : int32_t {
    Stop,       ///< 0 → each worker: a StopKind
    ErrorStop,  ///< worker → 0: the worker's runs ended early (model error, stop, exception)
    Batch,      ///< worker → 0: successes among 32 runs
    EndReport,  ///< worker → 0: batches sent and the error flag
    Samples,    ///< worker → 0: the samples of an estimation (the source names the worker)
    ValueError, ///< worker → 0: an expected-value check failed on the worker
    Report,     ///< worker → 0: the text of a failure, before its ErrorStop or ValueError
};

/// The tag of a message kind for the property numbered property (from 0), within MPI_TAG_UB.
int messageTag(int32_t property, RunMessage kind);

/// What process 0's stop tells a worker. In an estimation process 0 sends it when its own share ends: a
/// worker that takes SHARE_DONE mid-share still makes all its runs, so that the estimate does not depend
/// on which process is faster; CHECK_OVER (process 0 failed or was stopped, or the test decided) ends
/// the worker's runs at once.
enum class StopKind : int32_t { SHARE_DONE, CHECK_OVER };

/// Process 0: sends the stop of kind with tag to every worker and waits until each send has completed.
/// Every worker must have posted, or must post, the receive of that stop.
void sendStopToWorkers(int tag, StopKind kind);

/// The sequential hypothesis test over rounds of 32-run batches, one per probability check and process.
/// Process 0 decides from the rounds it holds; the workers send their batch results. In an estimation
/// it only carries the stop messages. Every process must call finish() exactly once.
class DistributedHypothesisTest {
public:
    static constexpr int32_t batchSize = 32;
    static constexpr int32_t columns = 16;
    static constexpr int32_t roundsPerEvaluation = 8;
    static constexpr int32_t pollInterval = 28;

    /// Results of the operations that decide: undecided, accepted (verdict true), rejected (false), and
    /// stopped: a worker's error stop (on process 0) or the stop (on a worker) arrived during a wait.
    static constexpr int undecided = -1;
    static constexpr int accepted = 0;
    static constexpr int rejected = 1;
    static constexpr int stopped = 2;

    explicit DistributedHypothesisTest(int32_t property);
    DistributedHypothesisTest(const DistributedHypothesisTest &) = delete;
    DistributedHypothesisTest &operator=(const DistributedHypothesisTest &) = delete;
    ~DistributedHypothesisTest() = default;

    /// Increments of the log-likelihood ratio per success and failure, and the thresholds; all 0 in an
    /// estimation.
    void setBounds(double success, double failure, double lower, double upper);
    /// Process 0: one batch receive per worker.
    void postReceives();
    /// The receive of the stop (worker) or of error stops (process 0).
    void postStopReceive();
    /// Whether the stop (worker) or a worker's error stop (process 0) has arrived.
    bool stopReceived();
    /// Worker: whether a stop of kind CHECK_OVER has arrived.
    bool checkOver();

    /// Process 0, before each run of a hypothesis test: whether to poll the workers now.
    bool timeToPoll();
    /// Process 0: takes the batch results that have arrived and evaluates the rounds when any did.
    int pollWorkers(double &llr);
    /// Process 0: stores its own batch; waits for the slowest workers when its row is full.
    int putLocalBatch(int32_t successes, double &llr);
    /// Process 0: applies the complete rounds to llr and decides from partial ones where it can.
    int evaluateRounds(double &llr);

    /// Counts one run; at the end of a batch sends it (worker) or stores it (process 0). Returns what
    /// putLocalBatch or sendBatch returns, else undecided.
    int addRun(bool success, double &llr);
    /// Worker: sends the batch successes through the ring.
    int sendBatch(int32_t successes);
    /// Worker whose runs ended other than by the stop: tells process 0 and marks the end report.
    void sendStop();
    /// The end protocol: stop messages (of kind, which only process 0 reads), end reports, every batch
    /// result and error stop still in transit. On process 0 answers the number of workers that reported
    /// an error (0 on workers).
    int32_t finish(StopKind kind = StopKind::CHECK_OVER);

    int32_t getRank() const { return rank; }
    int32_t getSize() const { return size; }
    int32_t getBatchesSent() const { return batchesSent; }
    bool hasError() const { return error; }

private:
    int &slot(int32_t process, int32_t column) {
        return slots[static_cast<size_t>(process) * columns + column];
    }
    char &filled(int32_t process, int32_t column) {
        return filledFlags[static_cast<size_t>(process) * columns + column];
    }
    void postReceive(int32_t worker, int32_t column);
    /// Marks worker's receive done into its next column and posts the following one unless its row is full.
    void takeResult(int32_t worker, int32_t column);

    int32_t rank = 0;
    int32_t size = 1;
    int stopTag;
    int errorStopTag;
    int batchTag;
    int reportTag;

    MPI_Request stopRequest = MPI_REQUEST_NULL;
    int32_t stopKind = 0;              ///< worker: the StopKind received
    bool stopTaken = false;            ///< the stop receive completed (worker: the stop is here)
    int32_t errorStopsTaken = 0;       ///< process 0: error stops received
    std::vector<MPI_Request> ring;     ///< worker: pending batch sends
    std::vector<MPI_Request> receives; ///< process 0: one per worker, index w - 1
    int32_t batchesSent = 0;
    int32_t oldest = 0;
    int32_t next = 0;
    std::vector<int32_t> received; ///< process 0: batch results taken from each worker, index w - 1
    std::vector<int> slots;        ///< process 0: size rows of 16; worker: its 16 send buffers
    int32_t currentRound = 0;
    int32_t ownColumn = 0;
    std::vector<char> filledFlags;
    int32_t pollCounter = 0;
    std::vector<char> rowFull;
    double successIncrement = 0;
    double failureIncrement = 0;
    double lowerThreshold = 0;
    double upperThreshold = 0;
    int32_t batchRuns = 0;
    int32_t batchSuccesses = 0;
    bool error = false;
    bool ringFull = false;
    bool arrived = false;
    bool finished = false;
};

/// A worker whose share failed: sends the report (possibly empty) to process 0, before the message
/// that announces the failure.
void sendFailureReport(int32_t property, const std::string &text);

/// Process 0, once the number of failed workers is known: receives their reports and answers the one
/// of the lowest-numbered worker.
std::string receiveFailureReports(int32_t property, int64_t count);

/// The totals of an estimation on process 0 after combineEstimation.
struct EstimationTotals {
    int64_t successes = 0;
    int64_t errors = 0; ///< processes whose share ended with an error
};

/// Every process, after DistributedHypothesisTest::finish of an estimation: sums the successes and
/// errors on process 0 and appends the workers' samples to process 0's, in rank order.
EstimationTotals combineEstimation(int32_t property, int64_t successes, bool error,
                                   std::vector<double> &samples);

/// Every process, after DistributedHypothesisTest::finish of a hypothesis test: the runs done and the
/// errors of all processes, summed on process 0.
void combineRunCounts(int64_t &runsDone, int64_t &errors, bool error);

/// Every process, after its share of a check: the steps of all processes, summed on process 0 (0 on the
/// others).
int64_t combineSteps(int64_t steps);

/// Every process, after its share of a check with coverage: process 0's coverage counters of system
/// (entries and time spent per location, visits per edge) become the sums over all processes, so that
/// they cover every run of the check.
void combineCoverage(System &system);

/// The messages that end the shares of an expected-value check: the workers' error messages, which
/// process 0 receives, and process 0's stop, which every worker receives. Every process must call
/// endShare once, before combineValues.
class ValueCheckStops {
public:
    explicit ValueCheckStops(int32_t property);
    ValueCheckStops(const ValueCheckStops &) = delete;
    ValueCheckStops &operator=(const ValueCheckStops &) = delete;
    ~ValueCheckStops();

    /// Process 0: whether a worker has reported an error.
    bool arrived();
    /// Worker: reports its error to process 0.
    void send();
    /// Worker: whether process 0 has ended the check (a stop of kind CHECK_OVER has arrived).
    bool checkOver();
    /// Process 0: sends the stop of kind to every worker. Worker: waits for process 0's stop.
    void endShare(StopKind kind);
    /// Process 0, once errors (from combineValues) are known: receives every error message sent.
    void drain(int64_t errors);

private:
    int tag;
    int stopTag;
    int32_t rank = 0;
    MPI_Request request = MPI_REQUEST_NULL; ///< process 0: the error receive; worker: the stop receive
    int32_t stopKind = 0;                   ///< worker: the StopKind received
    bool taken = false;
    bool drained = false;
};

/// Every process, when its share of an expected-value check is over: sums the extremes and the errors
/// on process 0 and gathers share doubles from each process into process 0's samples (own first). A
/// process whose share ended early pads its samples with zeros. Returns the errors on process 0.
int64_t combineValues(double &sum, bool error, std::vector<double> &samples, int64_t share);
