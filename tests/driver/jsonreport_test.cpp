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
// no state counted), or null with the relation when no state counted; a sup without a result has no
// values.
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
        // An interrupted one has no result text, and so no values.
        result.number = 2;
        result.status = "interrupted";
        result.feedback.clear();
        ASSERT_TRUE(report.property(result));
    }
    const std::string text = readFile(name);
    EXPECT_NE(std::string::npos,
              text.find("\"bounds\":[{\"expression\":\"x\",\"relation\":\"<\",\"bound\":\"inf\"},"
                        "{\"expression\":\"n\",\"relation\":\"<=\",\"bound\":-3},"
                        "{\"expression\":\"y\",\"relation\":null,\"bound\":null}]"))
        << text;
    EXPECT_NE(std::string::npos, text.find("\"status\":\"interrupted\",\"values\":null,")) << text;
    std::remove(name.c_str());
}

// A property's text is its source without comments, on one line: also where a comment or a line that
// ends in a backslash (before a line feed or a carriage return and line feed) carries it on to the next
// line. A source the text does not hold (a property without a position) leaves the printed formula.
TEST(JsonReport, propertyTextIsItsSourceWithoutComments) {
    const std::string name = temporaryFile("comments.json");
    const std::string mark = "\xef\xbb\xbf";
    const std::string query = "/* first\n   note */ E<> P.b\nA[] P.a /* across\n lines */\n// A[] P.c\n"
                              "E<> /* inside */ P.c // after\nE<> P.b /* part\n */ && P.a\n"
                              "E<> P.b &&\\\n   P.c\nE<> P.a &&\\\r\n   P.b\r\n";
    const uint32_t textStart = 7; // the parser's position of the first character after the mark
    const struct {
        const char *from;
        const char *to;
        const char *expected;
    } cases[] = {
        {"E<> P.b\n", "E<> P.b", "E<> P.b"},
        {"A[] P.a", "A[] P.a", "A[] P.a"},
        {"E<> /*", "E<> /* inside */ P.c", "E<>   P.c"},
        {"E<> P.b /*", "E<> P.b /* part\n */ && P.a", "E<> P.b && P.a"},
        {"E<> P.b &&", "E<> P.b &&\\\n   P.c", "E<> P.b && P.c"},
        {"E<> P.a &&", "E<> P.a &&\\\r\n   P.b", "E<> P.a && P.b"},
    };
    {
        JsonReport report(name);
        report.setQueryText(mark + query, textStart);
        for (const auto &c : cases) {
            const size_t at = query.find(c.from);
            ASSERT_NE(std::string::npos, at) << c.from;
            PropertyResult result;
            result.status = "satisfied";
            result.text = "printed";
            result.source = base::position_t(static_cast<int32_t>(textStart + at),
                                             static_cast<int32_t>(textStart + at + std::string(c.to).size()));
            ASSERT_TRUE(report.property(result));
        }
        PropertyResult unplaced;
        unplaced.status = "satisfied";
        unplaced.text = "printed";
        ASSERT_TRUE(report.property(unplaced));
    }
    const std::string text = readFile(name);
    for (const auto &c : cases) {
        const std::string expected = std::string("\"text\":\"") + c.expected + "\"";
        EXPECT_NE(std::string::npos, text.find(expected)) << expected << " in " << text;
    }
    EXPECT_NE(std::string::npos, text.find("\"text\":\"printed\"")) << text;
    std::remove(name.c_str());
}

} // namespace
