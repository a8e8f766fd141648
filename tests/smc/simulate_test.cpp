// The simulate routine through the model checker: verdicts, the records it leaves in the job, and what
// every way out of a statistical check leaves behind.

#include "base/interrupt.h"
#include "checker/checker_support.h"
#include "checker/statisticalrun.h"

#include <gtest/gtest.h>

namespace {

using checkertest::CheckerFixture;

// Invariant and guard meet only at x = 5, so the transition is taken at 5, 10, 15 and so on, and n
// counts them.
const char *const TICK = "clock x; int n; process P() { state a { x <= 5 }; init a;"
                         " trans a -> a { guard x >= 5; assign x = 0, n = n + 1; }; } system P;";

Options quiet() {
    Options options;
    options.progress = false;
    return options;
}

// The guard opens at 2 and the invariant ends at 5, which leaves the moment of each transition to
// chance; only the seed makes two attempts alike.
TEST(Simulate, runsAreRecordedAndReproducibleForASeed) {
    CheckerFixture fixture;
    ASSERT_TRUE(fixture.load("clock x; int n; process P() { state a { x <= 5 }; init a;"
                             " trans a -> a { guard x >= 2; assign x = 0, n = n + 1; }; } system P;",
                             quiet()));
    std::vector<std::vector<SimulationPoint>> first;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The seed is set again before each attempt, as the first one has already used up numbers
        // from the generator.
        RandomGenerator::setSeed(5);
        EXPECT_EQ(std::vector<int32_t>{JOB_SATISFIED}, fixture.check("simulate 3 [<=20] {n, x}"));
        const std::vector<SimulationData> &data = fixture.jobs[0]->simulationData;
        // One record per expression, n and then x, each with its three runs.
        ASSERT_EQ(2u, data.size());
        ASSERT_EQ(3u, data[0].runs.size());
        for (const std::vector<SimulationPoint> &run : data[0].runs) {
            ASSERT_FALSE(run.empty());
            EXPECT_EQ(0, run.front().time);
            // The last point lies beyond the bound of 20, not on it.
            EXPECT_LT(20, run.back().time);
        }
        if (attempt == 0) {
            first = data[0].runs;
        } else {
            EXPECT_EQ(first.size(), data[0].runs.size());
            for (size_t r = 0; r < first.size(); ++r) {
                ASSERT_EQ(first[r].size(), data[0].runs[r].size());
                for (size_t i = 0; i < first[r].size(); ++i) {
                    // Times and values are compared exactly: the same draws must give the same
                    // doubles, with no tolerance.
                    EXPECT_EQ(first[r][i].time, data[0].runs[r][i].time);
                    EXPECT_EQ(first[r][i].value, data[0].runs[r][i].value);
                }
            }
        }
    }
    // No run: nothing kept, not satisfied.
    EXPECT_EQ(std::vector<int32_t>{JOB_NOT_SATISFIED}, fixture.check("simulate 0 [<=20] {n}"));
}

// exp(1000.0) exceeds the largest double, so the first query fails in the middle of its run. The
// second one uses the same system and can be satisfied only if the first left it usable.
TEST(Simulate, everyWayOutRestoresTheModel) {
    CheckerFixture fixture;
    ASSERT_TRUE(fixture.load(TICK, quiet()));
    ASSERT_TRUE(fixture.parse("simulate 1 [<=10] {exp(1000.0)}\nsimulate 1 [<=10] {n}"));
    fixture.run();
    const base::Pointer<System> system = fixture.checker->getSystem();
    // The overflow aborted the first query but left neither "#time" nor a dangling running element.
    EXPECT_EQ(std::vector<int32_t>({JOB_STARTED, JOB_ABORTED}), fixture.jobs[0]->statuses);
    EXPECT_TRUE(fixture.jobs[0]->simulationData.empty());
    // The two are the reference clock and x; a time clock left behind by a query would make it
    // three.
    EXPECT_EQ(2u, system->getClockCount());
    EXPECT_EQ(JOB_SATISFIED, fixture.jobs[1]->getStatus());
    EXPECT_EQ(2u, system->getClockCount());
    fixture.checker->requestStop();
}

// Statuses are compared as a whole list, so a verdict reported beside JOB_ABORTED would fail the
// test. An interrupt also leaves no feedback text and no partial records.
TEST(Simulate, interruptedQueryHasNoVerdict) {
    CheckerFixture fixture;
    ASSERT_TRUE(fixture.load(TICK, quiet()));
    ASSERT_TRUE(fixture.parse("simulate 100000 [<=1000] {n}"));
    // The interrupt arrives with the first report, before any run.
    fixture.jobs[0]->onStatus = [](int32_t code) {
        if (code == JOB_STARTED) {
            requestInterrupt();
        }
    };
    fixture.run();
    EXPECT_EQ(std::vector<int32_t>({JOB_STARTED, JOB_ABORTED}), fixture.jobs[0]->statuses);
    EXPECT_EQ("", fixture.jobs[0]->feedback());
    EXPECT_TRUE(fixture.jobs[0]->simulationData.empty());
}

} // namespace
