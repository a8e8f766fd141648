// The shared hypothesis test and the end protocols of kalmurcheck-mpi, driven by a loop that plays
// the probability checker's part with made-up run outcomes. Run under mpirun with 1 to 4 processes.

#include "smc/distributedhypothesistest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <unistd.h>

namespace {

int rankOf() {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

int sizeOf() {
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    return size;
}

/// Outcome of a process's run number i: 1 success, 0 failure, -1 a model error that ends its share.
using Outcome = std::function<int(int rank, int64_t run)>;

struct TestEnd {
    int decision = DistributedHypothesisTest::undecided;
    bool error = false; ///< this process's error flag at the end
    int32_t failedWorkers = 0;
    int64_t runs = 0;   ///< on process 0: all processes' runs
    int64_t errors = 0; ///< on process 0: from the reduction
};

struct Setting {
    double theta = 0.5;
    bool decides = true;         ///< false: thresholds no sample can reach
    int64_t ownRunLimit = -1;    ///< process 0 ends undecided after this many runs
    int sleepMicros[2] = {0, 0}; ///< per run: on process 0, on workers
};

/// The probability checker's loop around the test, as every process runs it.
TestEnd runTest(int32_t property, const Setting &setting, const Outcome &outcome) {
    const int rank = rankOf();
    DistributedHypothesisTest test(property);
    const double p0 = setting.theta + 0.01;
    const double p1 = setting.theta - 0.01;
    const double inf = std::numeric_limits<double>::infinity();
    test.setBounds(std::log(p1 / p0), std::log((1 - p1) / (1 - p0)),
                   setting.decides ? std::log(0.05 / 0.95) : -inf,
                   setting.decides ? std::log(0.95 / 0.05) : inf);
    test.postReceives();
    test.postStopReceive();
    TestEnd end;
    double llr = 0;
    for (;;) {
        if (test.stopReceived()) {
            end.error = rank == 0;
            break;
        }
        if (rank == 0 && test.timeToPoll()) {
            const int decision = test.pollWorkers(llr);
            if (decision != DistributedHypothesisTest::undecided) {
                end.decision = decision;
                break;
            }
        }
        if (rank == 0 && setting.ownRunLimit >= 0 && end.runs >= setting.ownRunLimit) {
            break;
        }
        const int result = outcome(rank, end.runs);
        if (result < 0) {
            end.error = true;
            break;
        }
        if (setting.sleepMicros[rank == 0 ? 0 : 1] > 0) {
            usleep(static_cast<useconds_t>(setting.sleepMicros[rank == 0 ? 0 : 1]));
        }
        ++end.runs;
        const int decision = test.addRun(result == 1, llr);
        if (decision == DistributedHypothesisTest::stopped) {
            end.error = rank == 0;
            break;
        }
        if (decision != DistributedHypothesisTest::undecided) {
            end.decision = decision;
            break;
        }
    }
    if (end.error) {
        test.sendStop();
    }
    end.failedWorkers = test.finish();
    combineRunCounts(end.runs, end.errors, end.error);
    return end;
}

/// No message of any kind may be left for a later property once a check's protocol is over.
void expectNothingPending() {
    MPI_Barrier(MPI_COMM_WORLD);
    usleep(20000);
    int pending = 0;
    MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &pending, MPI_STATUS_IGNORE);
    EXPECT_EQ(pending, 0) << "process " << rankOf();
    MPI_Barrier(MPI_COMM_WORLD);
}

TEST(MessageTag, KindsAndPropertiesGetDistinctTagsWithinTheBound) {
    std::set<int> tags;
    for (int32_t property = 0; property < 50; ++property) {
        for (int kind = 0; kind < 7; ++kind) {
            tags.insert(messageTag(property, static_cast<RunMessage>(kind)));
        }
    }
    EXPECT_EQ(tags.size(), 350u);
    int *upper = nullptr;
    int found = 0;
    MPI_Comm_get_attr(MPI_COMM_WORLD, MPI_TAG_UB, &upper, &found);
    ASSERT_NE(found, 0);
    const int tag = messageTag(std::numeric_limits<int32_t>::max(), RunMessage::ValueError);
    EXPECT_GE(tag, 0);
    EXPECT_LE(tag, *upper);
}

TEST(DistributedHypothesisTest, DecidesOnWholeBatches) {
    const int size = sizeOf();
    struct Row {
        double theta;
        int outcome;
        int decision;
        int64_t runsWithOneProcess;
    };
    // Every run a success accepts after three rounds of 32 (the serial test needs 74 runs); every run a
    // failure rejects; with theta 0.9 one round of failures is enough.
    const Row rows[] = {{0.5, 1, DistributedHypothesisTest::accepted, 96},
                        {0.5, 0, DistributedHypothesisTest::rejected, 96},
                        {0.9, 0, DistributedHypothesisTest::rejected, 32}};
    int32_t property = 0;
    for (const Row &row : rows) {
        Setting setting;
        setting.theta = row.theta;
        const TestEnd end = runTest(property++, setting, [&](int, int64_t) { return row.outcome; });
        if (rankOf() == 0) {
            EXPECT_EQ(end.decision, row.decision) << row.theta;
            EXPECT_FALSE(end.error);
            EXPECT_EQ(end.errors, 0);
            EXPECT_EQ(end.failedWorkers, 0);
            if (size == 1) {
                EXPECT_EQ(end.runs, row.runsWithOneProcess);
            } else {
                EXPECT_GE(end.runs, row.runsWithOneProcess);
            }
        }
        expectNothingPending();
    }
}

TEST(DistributedHypothesisTest, MixedOutcomesAgreeWithTheSerialTestsDirection) {
    // Three successes in four (probability 0.75 against 0.5) accept; one in four rejects.
    for (int ratio : {3, 1}) {
        Setting setting;
        const TestEnd end = runTest(10 + ratio, setting,
                                    [&](int rank, int64_t run) { return (run + rank) % 4 < ratio ? 1 : 0; });
        if (rankOf() == 0) {
            EXPECT_EQ(end.decision,
                      ratio == 3 ? DistributedHypothesisTest::accepted : DistributedHypothesisTest::rejected);
        }
        expectNothingPending();
    }
}

TEST(DistributedHypothesisTest, WorkerFarAheadHasEveryResultTaken) {
    // Process 0 is slow and ends undecided: the workers fill their rows and keep sending until the stop.
    Setting setting;
    setting.decides = false;
    setting.ownRunLimit = 40 * DistributedHypothesisTest::batchSize;
    setting.sleepMicros[0] = 50;
    const TestEnd end = runTest(20, setting, [](int, int64_t) { return 1; });
    if (rankOf() == 0) {
        EXPECT_EQ(end.decision, DistributedHypothesisTest::undecided);
        EXPECT_EQ(end.errors, 0);
        EXPECT_GE(end.runs, setting.ownRunLimit);
    }
    expectNothingPending();
}

TEST(DistributedHypothesisTest, WorkersStayWithinTheRingOfProcessZero) {
    // Process 0 is slow and stops after three batches. A worker's results wait until process 0 takes
    // them: with its row of 16 results full and 16 sends pending it waits for the stop, so it runs at
    // most 33 batches beyond the rounds process 0 completes, not as many as its speed allows.
    const int size = sizeOf();
    Setting setting;
    setting.decides = false;
    setting.ownRunLimit = 3 * DistributedHypothesisTest::batchSize;
    setting.sleepMicros[0] = 3000;
    const TestEnd end = runTest(22, setting, [](int, int64_t) { return 1; });
    if (rankOf() == 0) {
        const int64_t perWorker =
            (3 + 2 * DistributedHypothesisTest::columns + 1) * DistributedHypothesisTest::batchSize;
        EXPECT_LE(end.runs, setting.ownRunLimit + (size - 1) * perWorker);
    }
    expectNothingPending();
}

TEST(DistributedHypothesisTest, ProcessZeroAheadWaitsForTheRound) {
    // Workers are slow: process 0's row fills and it waits in its own batch for theirs.
    Setting setting;
    setting.decides = false;
    setting.ownRunLimit = 20 * DistributedHypothesisTest::batchSize;
    setting.sleepMicros[1] = 100;
    const TestEnd end = runTest(21, setting, [](int, int64_t) { return 0; });
    if (rankOf() == 0) {
        EXPECT_EQ(end.decision, DistributedHypothesisTest::undecided);
        EXPECT_EQ(end.errors, 0);
    }
    expectNothingPending();
}

TEST(DistributedHypothesisTest, FailingWorkersStopProcessZeroWithoutLeavingMessages) {
    const int size = sizeOf();
    // Every worker fails unless the stop reaches it first; process 0 may be waiting for their rounds.
    Setting setting;
    setting.decides = false;
    setting.ownRunLimit = 400 * DistributedHypothesisTest::batchSize; // alone, process 0 ends here
    setting.sleepMicros[1] = 50;
    const TestEnd end =
        runTest(30, setting, [](int rank, int64_t run) { return rank != 0 && run == 40 * rank ? -1 : 1; });
    if (rankOf() == 0) {
        EXPECT_EQ(end.decision, DistributedHypothesisTest::undecided);
        if (size > 1) {
            EXPECT_GE(end.failedWorkers, 1);
            // The failed workers and process 0, which took their stop as its own error.
            EXPECT_EQ(end.errors, end.failedWorkers + 1);
        }
    }
    expectNothingPending();
    // The next property is decided normally.
    const TestEnd next = runTest(31, Setting{}, [](int, int64_t) { return 1; });
    if (rankOf() == 0) {
        EXPECT_EQ(next.decision, DistributedHypothesisTest::accepted);
        EXPECT_EQ(next.errors, 0);
    }
    expectNothingPending();
}

TEST(DistributedHypothesisTest, ProcessZeroFailingStopsTheWorkers) {
    Setting setting;
    setting.decides = false; // the workers' rounds alone could decide before process 0 fails
    const TestEnd end =
        runTest(40, setting, [](int rank, int64_t run) { return rank == 0 && run == 10 ? -1 : 1; });
    if (rankOf() == 0) {
        EXPECT_TRUE(end.error);
        EXPECT_EQ(end.errors, 1);
        EXPECT_EQ(end.failedWorkers, 0);
    }
    expectNothingPending();
}

TEST(Estimation, SamplesArriveInRankOrderWithTheTotals) {
    const int rank = rankOf();
    const int size = sizeOf();
    for (bool workerFails : {false, true}) {
        DistributedHypothesisTest test(50);
        test.postReceives();
        test.postStopReceive();
        // Process p has p + 1 samples, each p; with workerFails, the last worker fails mid-share.
        std::vector<double> samples(static_cast<size_t>(rank + 1), static_cast<double>(rank));
        const bool error = workerFails && size > 1 && rank == size - 1;
        if (error) {
            test.sendStop();
        }
        test.finish();
        const EstimationTotals totals = combineEstimation(50, rank + 1, error, samples);
        if (rank == 0) {
            std::vector<double> expected;
            int64_t successes = 0;
            for (int p = 0; p < size; ++p) {
                expected.insert(expected.end(), static_cast<size_t>(p + 1), static_cast<double>(p));
                successes += p + 1;
            }
            EXPECT_EQ(samples, expected);
            EXPECT_EQ(totals.successes, successes);
            EXPECT_EQ(totals.errors, workerFails && size > 1 ? 1 : 0);
        }
        expectNothingPending();
    }
}

/// A worker's share, up to share runs of 20 microseconds, each after asking whether the check is over.
int64_t workerShare(int64_t share, const std::function<bool()> &checkOver) {
    int64_t runs = 0;
    while (runs < share && !checkOver()) {
        usleep(20);
        ++runs;
    }
    return runs;
}

TEST(Estimation, WorkersFinishTheirShareUnlessTheCheckIsOver) {
    const int rank = rankOf();
    const int size = sizeOf();
    // Process 0's share ends at once, and its stop reaches the workers mid-share. SHARE_DONE leaves every
    // worker its 200 runs, in a probability estimation and in an expected-value check alike; CHECK_OVER
    // ends a share of endless runs.
    struct Row {
        StopKind kind;
        int64_t share;
    };
    const Row rows[] = {{StopKind::SHARE_DONE, 200},
                        {StopKind::CHECK_OVER, std::numeric_limits<int64_t>::max()}};
    int32_t property = 70;
    for (const Row &row : rows) {
        DistributedHypothesisTest test(property);
        test.postReceives();
        test.postStopReceive();
        int64_t runs = rank == 0 ? 0 : workerShare(row.share, [&] { return test.checkOver(); });
        EXPECT_EQ(test.finish(row.kind), 0);
        int64_t errors = 0;
        combineRunCounts(runs, errors, false);
        expectNothingPending();

        ValueCheckStops stops(property + 1);
        int64_t valueRuns = rank == 0 ? 0 : workerShare(row.share, [&] { return stops.checkOver(); });
        stops.endShare(row.kind);
        stops.drain(0);
        combineRunCounts(valueRuns, errors, false);
        if (rank == 0 && row.kind == StopKind::SHARE_DONE) {
            EXPECT_EQ(runs, (size - 1) * row.share);
            EXPECT_EQ(valueRuns, (size - 1) * row.share);
        }
        expectNothingPending();
        property += 2;
    }
}

TEST(ExpectedValue, SharesCombineAndEveryErrorMessageIsTaken) {
    const int rank = rankOf();
    const int size = sizeOf();
    // N = 10 over the processes: (10 + size - 1) / size runs each. With failures, every worker fails
    // after one run and reports it; process 0 must take all of those messages.
    for (bool workersFail : {false, true}) {
        const int64_t share = (10 + size - 1) / size;
        ValueCheckStops errors(60 + (workersFail ? 1 : 0));
        std::vector<double> samples;
        double sum = 0;
        const bool error = workersFail && rank != 0;
        for (int64_t i = 0; i < share; ++i) {
            if (rank == 0 && errors.arrived()) {
                break;
            }
            samples.push_back(rank + 1);
            sum += rank + 1;
            if (error) {
                sendFailureReport(61, "worker " + std::to_string(rank));
                errors.send();
                break;
            }
        }
        errors.endShare(StopKind::SHARE_DONE);
        const int64_t failed = combineValues(sum, error, samples, share);
        errors.drain(failed);
        const std::string report = rank == 0 ? receiveFailureReports(61, failed) : "";
        if (rank == 0) {
            ASSERT_EQ(samples.size(), static_cast<size_t>(share * size));
            if (!workersFail) {
                double expected = 0;
                for (int p = 0; p < size; ++p) {
                    expected += static_cast<double>(share) * (p + 1);
                    EXPECT_EQ(samples[static_cast<size_t>(p * share)], p + 1);
                }
                EXPECT_EQ(sum, expected);
                EXPECT_EQ(failed, 0);
            } else {
                EXPECT_EQ(failed, size - 1);
                // The lowest-numbered worker's report, whatever order they arrived in.
                EXPECT_EQ(report, size > 1 ? "worker 1" : "");
            }
        }
        expectNothingPending();
    }
}

} // namespace
