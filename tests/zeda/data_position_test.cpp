/*
 * Checks how a table of position records turns a text offset back into a path and line, and how an
 * error prints its span. Records are added in ascending order, and a lookup picks the last one at
 * or below the offset. An error pairs a start and an end record with a span, and derives its
 * columns from them.
 */
#include "zeda/position.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace ZEDA;

TEST(DataPositions, FindTakesTheLastRecordNotAbove) {
    Positions one;
    // Offsets below the first record have nothing to match, so they fall back to it: 0 and 49 give
    // the record at 50.
    one.add(50, 0, 1, "a.xta");
    for (uint32_t p : {0u, 49u, 50u, 4000000000u}) {
        EXPECT_EQ(50u, one.find(p).position) << p;
    }

    Positions table;
    table.add(0, 0, 1, "f");
    table.add(10, 10, 2, "f");
    table.add(20, 20, 3, "f");
    struct Case {
        uint32_t position;
        int32_t line;
    };
    for (Case c : {Case{0, 1}, Case{9, 1}, Case{10, 2}, Case{19, 2}, Case{20, 3}, Case{4000000000u, 3}}) {
        EXPECT_EQ(c.line, table.find(c.position).line) << c.position;
    }

    Positions twice;
    twice.add(5, 0, 1, "first");
    twice.add(5, 0, 1, "second");
    EXPECT_EQ("second", twice.find(5).path);
    EXPECT_EQ("second", twice.find(6).path);
}

TEST(DataPositions, Failures) {
    Positions table;
    try {
        table.find(0);
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ("No positions have been added", e.what());
    }
    table.add(7, 0, 1, "");
    try {
        // The rejected record must not be stored, or later lookups would land on it.
        table.add(5, 0, 2, "");
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ("Positions must be monotonically increasing", e.what());
    }
    EXPECT_EQ(1u, table.size());
    EXPECT_EQ(1, table.find(100).line);
}

TEST(DataPositions, ErrorText) {
    auto text = [](const ZEDA::error_t &e) {
        std::ostringstream out;
        out << e;
        return out.str();
    };
    Positions::line_t line3(100, 40, 3, "");
    EXPECT_EQ("x at line 3 column 4 to line 3 column 9",
              text(ZEDA::error_t(line3, line3, position_t(104, 109), "x")));

    Positions::line_t start(100, 0, 3, "/nta/template[1]/label[2]");
    Positions::line_t end(120, 20, 4, "other");
    EXPECT_EQ("$Unknown in /nta/template[1]/label[2] at line 3 column 1 to line 4 column 2",
              text(ZEDA::error_t(start, end, position_t(101, 122), "$Unknown")));
}

TEST(DataPositions, ErrorTextIsSigned) {
    // A span that begins before its line record, and a negative line, print as negative numbers rather
    // than as wrapped unsigned values.
    Positions::line_t line(100, 0, -1, "");
    std::ostringstream out;
    out << ZEDA::error_t(line, line, position_t(98, 100), "m");
    EXPECT_EQ("m at line -1 column -2 to line -1 column 0", out.str());
}
