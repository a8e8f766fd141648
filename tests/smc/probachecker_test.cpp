// The arithmetic of the probability checkers: the sequential test's thresholds and the run count of an
// estimation, with their parameter errors.

#include "base/exceptions.h"
#include "smc/probachecker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/// Runs until the test decides when every run has the same outcome.
int32_t runsToDecide(const SequentialTest &test, bool success, int32_t &decision) {
    double llr = 0;
    for (int32_t runs = 1; runs < 100000; ++runs) {
        llr += success ? test.success : test.failure;
        decision = test.decide(llr);
        if (decision != -1) {
            return runs;
        }
    }
    // The cap ends the loop for a test whose sum never reaches a threshold; decision is then still
    // -1, so both expectations of the caller fail.
    return -1;
}

// With equal error bounds both thresholds lie ln((1 - alpha) / alpha) from zero, and the run count
// is that distance over one outcome's step, rounded up. For theta 0.5 and alpha 0.05 the step is
// ln(0.51 / 0.49) = 0.0400, and 2.944 / 0.0400 = 73.6 gives 74. At theta 0.9 a failure weighs
// more, ln(0.11 / 0.09) = 0.2007, hence 15 runs.
TEST(SequentialTest, RunsToDecide) {
    struct Case {
        double theta, alpha;
        bool success;
        int32_t runs, decision;
    } cases[] = {
        {0.5, 0.05, true, 74, 0},  {0.5, 0.05, false, 74, 1},  {0.9, 0.05, true, 133, 0},
        {0.9, 0.05, false, 15, 1}, {0.5, 0.001, true, 173, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.theta << ' ' << c.alpha << ' ' << c.success);
        const SequentialTest test = SequentialTest::make(c.theta + 0.01, c.theta - 0.01, c.alpha, c.alpha);
        int32_t decision = -2;
        EXPECT_EQ(runsToDecide(test, c.success, decision), c.runs);
        EXPECT_EQ(decision, c.decision);
    }
}

// In the last call p1 = 1 also lies above p0 = 0.99, yet the message is about its range, not the
// order.
TEST(SequentialTest, InvalidProbabilities) {
    auto message = [](double p0, double p1) {
        try {
            SequentialTest::make(p0, p1, 0.05, 0.05);
        } catch (const RuntimeException &e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message(1.005, 0.985), "Invalid theta+delta = 1.005");
    EXPECT_EQ(message(0, 0.5), "Invalid theta+delta = 0");
    EXPECT_EQ(message(0.015, -0.005), "Invalid theta-delta = -0.005");
    EXPECT_EQ(message(0.99, 1), "Invalid theta-delta = 1");
}

// The counts match ln(2 / alpha) / (2 * width^2) rounded up, alpha being the first argument:
// ln(40) / 0.005 = 737.8 gives 738.
TEST(EstimationRuns, CountsAndOverflow) {
    EXPECT_EQ(estimationRuns(0.05, 0.05), 738u);
    EXPECT_EQ(estimationRuns(0.001, 0.1), 381u);
    EXPECT_EQ(estimationRuns(0.05, 0.01), 18445u);
    try {
        // ln(40) / 2e-20 is about 1.8e20, beyond a 64-bit count.
        estimationRuns(0.05, 1e-10);
        FAIL() << "no overflow";
    } catch (const RuntimeException &e) {
        EXPECT_STREQ(e.what(), "Overflow in the number of runs: 1.84444e+20");
    }
    EXPECT_THROW(estimationRuns(0.05, 0), RuntimeException);
}

} // namespace
