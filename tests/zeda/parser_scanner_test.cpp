/*
 * Checks how characters become tokens: keywords, type names, overlong identifiers, positions, line
 * counts and reading from files. Positions form one sequence that runs on across texts, so the
 * tests take the first or latest logged line start as their base and compare offsets from it.
 * Where single tokens matter, recordPositions is switched on before the parse so that the position
 * calls appear in the log between the building calls.
 */
#include "zeda/keywords.h"
#include "zeda/parser.h"

#include "recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace ZEDA;
using testing::ElementsAre;

TEST(ParserScannerTest, KeywordTable) {
    struct Case {
        const char *word;
        // The syntaxes to ask about; several can be joined with | and asked about in one call.
        int32_t mask;
        bool keyword;
    };
    // Matching is by whole word and respects case: "int" is found and "Int" is not,
    // "implementation" is found and "implementations" is not. The empty word is no keyword.
    const std::vector<Case> cases = {
        {"int", SYNTAX_OLD, true},
        {"xor", SYNTAX_NEW, true},
        {"xor", SYNTAX_OLD | SYNTAX_PROPERTY, false},
        {"struct", SYNTAX_OLD, false},
        {"Pr", SYNTAX_PROPERTY, true},
        {"Pr", SYNTAX_NEW, false},
        {"sum", SYNTAX_PROPERTY, true},
        // The grammar has statements for these four, but models use them as names.
        {"break", SYNTAX_OLD | SYNTAX_NEW | SYNTAX_PROPERTY, false},
        {"continue", SYNTAX_OLD | SYNTAX_NEW | SYNTAX_PROPERTY, false},
        {"switch", SYNTAX_OLD | SYNTAX_NEW | SYNTAX_PROPERTY, false},
        {"case", SYNTAX_OLD | SYNTAX_NEW | SYNTAX_PROPERTY, false},
        {"default", SYNTAX_NEW, true},
        {"implementation", SYNTAX_PROPERTY, true},
        {"control_t", SYNTAX_PROPERTY, true},
        {"control", SYNTAX_NEW, false},
        {"Int", SYNTAX_OLD | SYNTAX_NEW | SYNTAX_PROPERTY, false},
        {"", SYNTAX_NEW, false},
        {"implementations", SYNTAX_PROPERTY, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.keyword, isKeyword(c.word, c.mask)) << c.word << " " << c.mask;
    }
}

TEST(ParserScannerTest, TypeNamesComeFromTheBuilder) {
    RecordingBuilder builder;
    builder.typeNames = {"T", "A"};
    // The failed second declaration does not change the result, as the parser recovers. With
    // recordPositions off, the first logged call is the type of the first declaration.
    EXPECT_EQ(0, parseModelPart("T t; A a;", &builder, true, PART_DECLARATION, ""));
    // A single-letter A is never asked about, so it stays an ordinary name and the second declaration fails.
    EXPECT_EQ("typeName(0, \"T\")", builder.calls.front());
    EXPECT_EQ(1u, builder.errors.size());
}

TEST(ParserScannerTest, LongIdentifierIsReportedOnceAndCut) {
    // Past the limit the name is refused where it passes it; the rest is skipped (across several skip
    // chunks for the longest) and the next token is read at its own place.
    for (size_t length : {size_t(4000), size_t(4001), size_t(5000), size_t(100000)}) {
        RecordingBuilder builder;
        builder.recordPositions = true;
        // After the long name come " + b", so "b" occupies offsets length + 3 to length + 4. That
        // place comes out right only if the skipped characters were counted.
        const std::string text = std::string(length, 'n') + " + b";
        EXPECT_EQ(0, parseModelPart(text.c_str(), &builder, true, PART_EXPRESSION, "")) << length;
        const uint32_t p = builder.lines.front().position;
        const auto at = [&](size_t from, size_t to) {
            return "setPosition(" + std::to_string(p + from) + ", " + std::to_string(p + to) + ")";
        };
        if (length <= 4000) {
            EXPECT_TRUE(builder.errors.empty()) << length;
        } else {
            ASSERT_EQ(std::vector<std::string>{"$Identifier_is_too_long._Limit_length_is_4000."},
                      builder.errorMessages())
                << length;
            EXPECT_EQ(int32_t(p), builder.errors[0].position.start) << length;
            // The reported span ends after character 4001, the first one beyond the limit, however
            // long the name goes on.
            EXPECT_EQ(int32_t(p + 4001), builder.errors[0].position.end) << length;
        }
        // The builder still gets a name, cut to its first 4000 characters, so the addition has
        // both operands.
        const std::string cut = "exprId(\"" + std::string(std::min(length, size_t(4000)), 'n') + "\")";
        EXPECT_THAT(builder.calls, testing::Contains(cut)) << length;
        const auto b = std::find(builder.calls.begin(), builder.calls.end(), "exprId(\"b\")");
        // Has to hold before b is used, because the next check looks at the call just before it.
        ASSERT_NE(builder.calls.end(), b) << length;
        EXPECT_EQ(at(length + 3, length + 4), *(b - 1)) << length;
        // Checks the name of the call alone and leaves the operator's number open.
        EXPECT_THAT(builder.calls.back(), testing::StartsWith("exprBinary(")) << length;
    }
}

TEST(ParserScannerTest, PositionsOfTokensAndLines) {
    RecordingBuilder builder;
    builder.recordPositions = true;
    // The text is eight characters long: "a" at 0, "," at 1, backslash and line end at 2 to 4, a
    // space at 4, "b" at 5, and the two-character line end at 6 to 8. Both line ends start a new
    // line, at offsets 4 and 8. A name gets its span twice, once when scanned and once when the
    // expression is built, and the comma expression finally gets 0 to 6.
    EXPECT_EQ(0, parseModelPart("a,\\\n b\r\n", &builder, true, PART_EXPRESSION_LIST, "/nta/x"));
    uint32_t p = builder.lines.front().position;
    auto at = [&](uint32_t from, uint32_t to) {
        return "setPosition(" + std::to_string(p + from) + ", " + std::to_string(p + to) + ")";
    };
    // The offset counts from the start of the text and the position from p, so one number gives
    // both.
    auto line = [&](uint32_t offset, int32_t number) {
        return "addPosition(" + std::to_string(p + offset) + ", " + std::to_string(offset) + ", " +
               std::to_string(number) + ", \"/nta/x\")";
    };
    // A token is read only when the parser needs it: "a" is reduced before "," is scanned.
    EXPECT_THAT(builder.calls, ElementsAre(line(0, 1), at(0, 1), at(0, 1), "exprId(\"a\")", at(1, 2),
                                           at(2, 4), line(4, 2), at(4, 5), at(5, 6), at(5, 6),
                                           "exprId(\"b\")", at(6, 8), line(8, 3), at(0, 6), "exprComma()"));
}

TEST(ParserScannerTest, EveryTextGetsItsOwnPositions) {
    RecordingBuilder builder;
    parseModelPart("x > 1", &builder, true, PART_GUARD, "/nta/label");
    parseModelPart("x > 1", &builder, true, PART_GUARD, "/nta/label");
    ASSERT_EQ(2u, builder.lines.size());
    // Line numbers start again at 1 for each text, although positions go on.
    EXPECT_EQ(1, builder.lines[0].line);
    EXPECT_EQ(1, builder.lines[1].line);
    EXPECT_EQ("/nta/label", builder.lines[1].path);
    // The second text starts one position after the end of the first.
    EXPECT_EQ(builder.lines[0].position + 6, builder.lines[1].position);
}

TEST(ParserScannerTest, SyntaxErrorIsAtTheLookahead) {
    RecordingBuilder builder;
    parseModelPart("x >", &builder, true, PART_GUARD, "");
    ASSERT_EQ(1u, builder.errors.size());
    // At the end of the text the lookahead keeps the location of the last token, ">".
    int32_t p = static_cast<int32_t>(builder.lines.front().position);
    EXPECT_EQ(p + 2, builder.errors[0].position.start);
    EXPECT_EQ(p + 3, builder.errors[0].position.end);

    RecordingBuilder empty;
    parseModelPart("", &empty, true, PART_GUARD, "");
    ASSERT_EQ(1u, empty.errors.size());
    // An empty text has no token: the error sits where the text begins.
    EXPECT_EQ(static_cast<int32_t>(empty.lines.front().position), empty.errors[0].position.start);
    // No guard may be built, since an empty text has pushed no expression for it.
    EXPECT_THAT(empty.calls, testing::Not(testing::Contains("procGuard()")));
}

TEST(ParserScannerTest, SkipTextAndNewText) {
    RecordingBuilder builder;
    builder.recordPositions = true;
    // Begins a text at position p; the skips and line ends that follow are counted from there.
    newText(&builder, "/nta/template[1]/name");
    uint32_t p = builder.lines.back().position;
    // Returns where the skipped stretch began, and sets the builder's position to cover it, p to p
    // + 4.
    EXPECT_EQ(p, skipText(&builder, 4));
    EXPECT_EQ(static_cast<int32_t>(p), builder.position.start);
    EXPECT_EQ(static_cast<int32_t>(p + 4), builder.position.end);
    // Line ends do not move the position: the new entry sits at p + 4, and the line goes from 1 to
    // 3.
    newLines(&builder, 2);
    EXPECT_EQ(p + 4, builder.lines.back().position);
    EXPECT_EQ(4, builder.lines.back().offset);
    EXPECT_EQ(3, builder.lines.back().line);
    // The text ended at p + 4 and the next begins at p + 5, so neighbouring texts do not share a
    // position.
    newText(&builder, "");
    EXPECT_EQ(p + 5, builder.lines.back().position);
    EXPECT_EQ(1, builder.lines.back().line);
}

TEST(ParserScannerTest, QueryFileLines) {
    FILE *file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    // A backslash carries a property on over either line end.
    std::fputs("A[] p ||\\\r\n r\r\n\r\nE<> q", file);
    // Writing left the stream at its end. A stream has to be repositioned before changing from
    // writing to reading.
    std::rewind(file);
    RecordingBuilder builder;
    EXPECT_EQ(0, parsePropertyFile(file, &builder));
    std::fclose(file);
    // Operands come before their operators, and property() closes each query. The blank line
    // between the queries adds no property of its own.
    EXPECT_EQ((std::vector<std::string>{"exprId(\"p\")", "exprId(\"r\")", "exprBinary(11)", "exprUnary(59)",
                                        "property()", "exprId(\"q\")", "exprUnary(56)", "property()"}),
              builder.calls);
    // The four lines of the file give three entries, yet the last one still has the right number.
    ASSERT_EQ(3u, builder.lines.size());
    EXPECT_EQ(4, builder.lines[2].line);
}

TEST(ParserScannerTest, ModelFileLongerThanTheBuffer) {
    FILE *file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "int v" + std::to_string(i) + ";\n";
    }
    // The long name passes the 4000-character limit and accounts for the single error. With it the
    // text has more than 50000 characters.
    text += "int " + std::string(20000, 'w') + ";\nsystem P;";
    std::fputs(text.c_str(), file);
    std::rewind(file);
    RecordingBuilder builder;
    EXPECT_EQ(0, parseModelFile(file, &builder, true));
    std::fclose(file);
    EXPECT_EQ("done()", builder.calls.back());
    // The last of the short names is still complete, far into the file.
    EXPECT_THAT(builder.calls, testing::Contains("declVar(\"v2999\", false)"));
    EXPECT_EQ(1u, builder.errors.size());   // the long name
    EXPECT_EQ(3002u, builder.lines.size()); // the text, then 3001 line ends
}

} // namespace
