/*
 * Takes two snapshots of the process's figures around a burst of work and checks that memory is
 * filled in and that times do not run backwards.
 */
#include "base/processinfo.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(ProcessInfo, FiguresAreFilledAndMonotone) {
    ProcessInfo before;
    before.otherMemory = 12345; // stale values must not survive
    base_getProcessInfo(before);
    // The volatile sink keeps the 20 passes over 2^20 values from being optimised away, so that
    // CPU time builds up for the last check.
    volatile double sink = 0;
    std::vector<double> work(1 << 20, 1.0);
    for (int round = 0; round < 20; ++round) {
        for (double &v : work) {
            sink = sink + v;
        }
    }
    ProcessInfo after;
    base_getProcessInfo(after);

    EXPECT_EQ(before.otherMemory, 0u);
    EXPECT_GT(after.virtualMemory, 0u);
    EXPECT_GT(after.residentMemory, 0u);
    EXPECT_LE(after.residentMemory, after.virtualMemory);
    EXPECT_GE(after.userTime, before.userTime);
    EXPECT_GE(after.systemTime, before.systemTime);
    EXPECT_GE(after.wallTime, before.wallTime);
    EXPECT_GT(after.wallTime, 1600000000000u); // milliseconds since the epoch
    EXPECT_GT(after.userTime + after.systemTime, 0u);
}

} // namespace
