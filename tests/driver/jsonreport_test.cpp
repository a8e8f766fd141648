// The --json report's totals.

#include "driver/jsonreport.h"
#include "xml_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using xmltest::readFile;
using xmltest::temporaryFile;

// Each property's time is whole milliseconds; their total must print as such, not as the binary sum
// of decimal fractions (0.1 + 0.2 is 0.30000000000000004).
TEST(JsonReport, totalCpuSecondsAreTheSumOfTheMilliseconds) {
    const std::string name = temporaryFile("report.json");
    {
        JsonReport report(name);
        for (const double seconds : {0.1, 0.2}) {
            PropertyResult result;
            result.number = 1;
            result.line = 1;
            result.type = EF_PROPERTY;
            result.status = "satisfied";
            result.cpuSeconds = seconds;
            ASSERT_TRUE(report.property(result));
        }
        ASSERT_TRUE(report.totals(0));
    }
    const std::string text = readFile(name);
    const std::string totals = text.substr(text.rfind("{\"totals\""));
    EXPECT_NE(std::string::npos, totals.find("\"cpu_seconds\":0.3,")) << totals;
    std::remove(name.c_str());
}

} // namespace
