// The fatal paths of a run unwind to driverMain: it returns their status and releases the checker,
// instead of an exit() from deep inside the run that leaves the checker to outlive the statics.

#include "driver/driver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// driverMain is meant to run once per process: this is the only test that calls it.
TEST(DriverMain, anErrorInTheQueriesReturnsStatusOneWithTheCheckerReleased) {
    const std::string dir = testing::TempDir();
    const std::string model = dir + "driver_exit.xta";
    const std::string queries = dir + "driver_exit.q";
    std::ofstream(model) << "clock x;\nprocess P() { state a; init a; }\nsystem P;\n";
    std::ofstream(queries) << "E<> P.a\nE<> P.nowhere\n";
    std::vector<std::string> args = {"kalmurcheck", "-q", "-s", model, queries};
    std::vector<char *> argv;
    for (std::string &arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    testing::internal::CaptureStderr();
    const int status = driverMain(static_cast<int>(args.size()), argv.data(), ExitMode::FREE_MEMORY);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(queries + ":2: [error]"), std::string::npos) << err;
    // The checker was made (the model has no errors) and released on the way out.
    EXPECT_FALSE(modelChecker);
}

} // namespace
