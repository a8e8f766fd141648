// Constructs of the newer dialect: names that are keywords only in some places, and the features that
// are refused with one error naming them.

#include "zeda/parser.h"

#include "recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ZEDA;
using testing::Contains;
using testing::Not;
using Messages = std::vector<std::string>;

// Reads each text in the new syntax and looks for one logged call that shows which role the word
// got: a declared or used name, or the end of a quantifier.
TEST(ParserDialectTest, QuantifierWordsAreNamesUnlessAParenthesisFollows) {
    struct Case {
        ModelPart part;
        const char *text;
        // Compared with whole log lines, so it must have the exact form that RecordingBuilder
        // writes, quotes and argument spacing included.
        const char *call;
    };
    // What follows the word decides. In "exists ? a[forall] : 1" the words stand before "?" and
    // "]" and are names; in "forall\n(i : int[0,2])" a line end before the parenthesis does not
    // stop it from being a quantifier. "exists(i : int[0,2]) sum == i" has both roles in one text.
    const std::vector<Case> cases = {
        {PART_DECLARATION, "int sum = 0;", "declVar(\"sum\", true)"},
        {PART_DECLARATION, "bool forall, exists;", "declVar(\"exists\", false)"},
        {PART_DECLARATION, "void f() { sum += x; }", "exprId(\"sum\")"},
        {PART_DECLARATION, "int a[3]; int g() { return exists ? a[forall] : 1; }", "exprId(\"forall\")"},
        {PART_EXPRESSION, "sum (i : int[0,2]) a[i]", "exprSumEnd(\"i\")"},
        {PART_EXPRESSION, "forall\n(i : int[0,2]) a[i] > 0", "exprForAllEnd(\"i\")"},
        {PART_EXPRESSION, "exists(i : int[0,2]) sum == i", "exprId(\"sum\")"},
        {PART_PROPERTY, "A[] sum >= 0", "exprId(\"sum\")"},
        // "summary(" is a call of summary, not sum followed by more letters.
        {PART_EXPRESSION, "summary(1)", "exprId(\"summary\")"},
    };
    for (const Case &c : cases) {
        RecordingBuilder builder;
        EXPECT_EQ(0, parseModelPart(c.text, &builder, true, c.part, "")) << c.text;
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(builder.errors.empty()) << c.text << ": " << builder.errors.front().message;
        EXPECT_THAT(builder.calls, Contains(c.call)) << c.text;
    }
}

// Each text holds an unsupported feature followed by something valid. The test wants a single
// error, its exact span, and a later call which proves that reading went on.
TEST(ParserDialectTest, UnsupportedFeaturesGetOneErrorAtTheirPosition) {
    struct Case {
        ModelPart part;
        std::string text;
        std::string message;
        std::string where;           // text of the reported span
        const char *builtAfterwards; // the parse went on past the feature
    };
    // The span can be much shorter than the feature. For the import block it covers the keyword
    // and the library name, not the braces; for a call with two string arguments it covers just
    // the first.
    const std::vector<Case> cases = {
        {PART_DECLARATION,
         "int a;\nimport \"libext.so\" {\n  double f(const string& s);\n  int g(int x);\n};\nint b;",
         "external functions are not supported", "import \"libext.so\"", "declVar(\"b\", false)"},
        {PART_DECLARATION, "import \"lib.so\" { int g(); } int b;", "external functions are not supported",
         "import \"lib.so\"", "declVar(\"b\", false)"},
        {PART_DECLARATION, "const string name = \"pump\"; int b;", "strings are not supported", "string",
         "declVar(\"b\", false)"},
        {PART_DECLARATION, "void note(string &s) { } int b;", "strings are not supported", "string",
         "declVar(\"b\", false)"},
        {PART_EXPRESSION, "f(\"text\", \"more\")", "strings are not supported", "\"text\"", "exprCallEnd(2)"},
        {PART_PROPERTY, "E<> x > 1\ncontrol: A<> goal\nA[] y > 0", "control queries are not supported",
         "control: A<> goal", "exprId(\"y\")"},
        {PART_PROPERTY, "strategy S = control: E<> P.done\nA[] y > 0", "control queries are not supported",
         "strategy S = control: E<> P.done", "exprId(\"y\")"},
        {PART_PROPERTY, "  E<> control: A[] safe\nA[] y > 0", "control queries are not supported",
         "E<> control: A[] safe", "exprId(\"y\")"},
    };
    for (const Case &c : cases) {
        RecordingBuilder builder;
        // The property rows hold several queries on separate lines and are read by
        // parsePropertyString; the other rows name the part to read.
        if (c.part == PART_PROPERTY) {
            parsePropertyString(c.text.c_str(), &builder);
        } else {
            parseModelPart(c.text.c_str(), &builder, true, c.part, "");
        }
        // Compares the whole list, so a second message would fail too. It must hold before
        // errors[0] is read.
        ASSERT_EQ(Messages{c.message}, builder.errorMessages()) << c.text;
        // Positions run on from one text to the next, so the start of this text is subtracted to
        // get an index into it. In "const string name" the error then starts at 6 and is 6 long,
        // which cuts out "string".
        uint32_t first = builder.lines.front().position;
        const position_t &span = builder.errors[0].position;
        EXPECT_EQ(c.where, c.text.substr(span.start - first, span.end - span.start)) << c.text;
        EXPECT_THAT(builder.calls, Contains(c.builtAfterwards)) << c.text;
    }
}

// The text has four line ends, three of them inside the skipped block. Counting from 1, the last
// line is 5; if skipping lost line ends, later errors would be shown on the wrong line.
TEST(ParserDialectTest, SkippedImportKeepsLineNumbers) {
    RecordingBuilder builder;
    parseModelPart("import \"a.so\" {\n int f();\n int g();\n}\nint b = x;", &builder, true, PART_DECLARATION,
                   "");
    EXPECT_EQ(5, builder.lines.back().line);
}

TEST(ParserDialectTest, OlderTextsKeepTheirMeaning) {
    // A type named string stays a type; a variable named string or control stays a variable.
    RecordingBuilder typed;
    // Makes isType answer true for "string", which turns the word into a type name instead of an
    // unsupported feature.
    typed.typeNames.insert("string");
    EXPECT_EQ(0, parseModelPart("string s;", &typed, true, PART_DECLARATION, ""));
    EXPECT_TRUE(typed.errors.empty());
    EXPECT_THAT(typed.calls, Contains("typeName(0, \"string\")"));

    RecordingBuilder named;
    // Declares both words as variables and then uses them in an assignment, so they have to be
    // accepted in declarations and in statements.
    EXPECT_EQ(0, parseModelPart("int string, control; void f() { string = control; }", &named, true,
                                PART_DECLARATION, ""));
    EXPECT_TRUE(named.errors.empty());

    RecordingBuilder select;
    // Inside the conditional, "control" is followed by a colon just as at the start of a control
    // query, but here it has to be read as the middle operand.
    EXPECT_EQ(0, parseModelPart("E<> (b ? control : c)", &select, true, PART_PROPERTY, ""));
    EXPECT_TRUE(select.errors.empty());
}

} // namespace
