// The --json report's values and totals.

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

// A sup's bound is a number, "inf" for an unbounded clock (JSON has no infinity, and null means that
// no state counted), or null with the relation when no state counted.
TEST(JsonReport, supBoundsKeepInfinityApartFromNoState) {
    const std::string name = temporaryFile("bounds.json");
    {
        JsonReport report(name);
        PropertyResult result;
        result.number = 1;
        result.line = 1;
        result.type = SUP_PROPERTY;
        result.status = "satisfied";
        result.feedback = "sup{1}:\nx < inf\nn <= -3\ny ???\n";
        ASSERT_TRUE(report.property(result));
    }
    const std::string text = readFile(name);
    EXPECT_NE(std::string::npos,
              text.find("\"bounds\":[{\"expression\":\"x\",\"relation\":\"<\",\"bound\":\"inf\"},"
                        "{\"expression\":\"n\",\"relation\":\"<=\",\"bound\":-3},"
                        "{\"expression\":\"y\",\"relation\":null,\"bound\":null}]"))
        << text;
    std::remove(name.c_str());
}

// A property's text is its line without comments, also those that begin on an earlier line or go on
// to a later one.
TEST(JsonReport, propertyTextLeavesCommentsOut) {
    const std::string name = temporaryFile("comments.json");
    {
        JsonReport report(name);
        report.setQueryText("/* first\n   note */ E<> P.b\nA[] P.a /* across\n lines */\n// A[] P.c\n"
                            "E<> /* inside */ P.c // after\n");
        for (const int32_t line : {2, 3, 6}) {
            PropertyResult result;
            result.number = 1;
            result.line = line;
            result.status = "satisfied";
            result.text = "printed";
            ASSERT_TRUE(report.property(result));
        }
    }
    const std::string text = readFile(name);
    for (const char *expected : {"\"text\":\"E<> P.b\"", "\"text\":\"A[] P.a\"", "\"text\":\"E<>   P.c\""}) {
        EXPECT_NE(std::string::npos, text.find(expected)) << expected << " in " << text;
    }
    std::remove(name.c_str());
}

} // namespace
