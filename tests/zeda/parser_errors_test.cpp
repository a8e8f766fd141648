/*
 * Checks what the reader does with input it cannot accept: the messages and result codes, where it
 * picks up again, the nesting limit, and exceptions thrown from builder operations or by a failed
 * read. Texts go through parseModelPart, parseModelString or parseModelFile into a
 * RecordingBuilder or a subclass that throws or calls back, and its log is then inspected. Tests
 * in which an exception cuts the parse short end with a small second parse on a new builder,
 * because the broken one must leave nothing behind.
 */
#include "zeda/parser.h"
#include "zeda/system.h"

#include "recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ZEDA;
using testing::Contains;
using testing::Not;
using Messages = std::vector<std::string>;

TEST(ParserErrorsTest, SyntaxErrorMessages) {
    struct Case {
        ModelPart part;
        bool newSyntax;
        const char *text;
        // 0 means that the parse reached the end, possibly after recovering from errors; -1 means
        // that it gave up.
        int32_t result;
        // The complete list in order of reporting. An empty list says that the text must be read
        // without an error.
        Messages messages;
    };
    // Number rows fail at two stages. 2147483648 (2^31) still becomes a number token, which the
    // parser refuses and names, even after a minus; 4294967296 (2^32) is already reported as
    // $Overflow and reaches the parser as unreadable text, giving two messages. An unknown
    // character likewise gives a scanner message followed by a syntax error. An unclosed comment
    // after a complete expression gives its own message alone, and the result stays 0.
    const std::vector<Case> cases = {
        // More than four tokens would be possible: none is named.
        {PART_DECLARATION, true, "int x = ; int y;", 0, {"$syntax_error: $unexpected ';'"}},
        {PART_DECLARATION,
         true,
         "int x int y;",
         0,
         {"$syntax_error: $unexpected 'int', $expecting ';' $or ','"}},
        {PART_MODEL,
         true,
         "process P() { } system P",
         -1,
         {"$syntax_error: $unexpected $end, $expecting '<' $or ';' $or ','"}},
        {PART_MODEL,
         true,
         "process P() { state a; init a;",
         -1,
         {"$syntax_error: $unexpected $end, $expecting '}'"}},
        {PART_GUARD, true, "x >", -1, {"$syntax_error: $unexpected $end"}},
        {PART_GUARD, true, "", -1, {"$syntax_error: $unexpected $end"}},
        {PART_EXPRESSION, true, "x - 2147483648", -1, {"$syntax_error: $unexpected number '2147483648'"}},
        {PART_EXPRESSION, true, "2147483648", -1, {"$syntax_error: $unexpected number '2147483648'"}},
        {PART_EXPRESSION, true, "f(a, b,)", 0, {"$syntax_error: $unexpected ')'"}},
        // After the whole expression only the end can follow.
        {PART_EXPRESSION,
         true,
         "x =< y",
         -1,
         {"$Unknown_symbol", "$syntax_error: $unexpected unreadable text, $expecting $end"}},
        {PART_EXPRESSION,
         true,
         "4294967296",
         -1,
         {"$Overflow", "$syntax_error: $unexpected unreadable text"}},
        {PART_EXPRESSION,
         true,
         "x @",
         -1,
         {"$Unknown_symbol", "$syntax_error: $unexpected unreadable text, $expecting $end"}},
        {PART_EXPRESSION, true, "x /* not closed", 0, {"$Comment_not_closed"}},
        {PART_EXPRESSION,
         true,
         "x\ry",
         -1,
         {"$Unknown_symbol", "$syntax_error: $unexpected unreadable text, $expecting $end"}},
        {PART_SYNC, true, "c ?", 0, {}},
        {PART_PARAMETERS, true, "int a,", -1, {"$syntax_error: $unexpected $end"}},
        {PART_DECLARATION,
         true,
         "int x double y;",
         0,
         {"$syntax_error: $unexpected 'double', $expecting ';' $or ','"}},
        {PART_DECLARATION,
         true,
         "int x string s;",
         0,
         {"strings are not supported", "$syntax_error: $unexpected 'string', $expecting ';' $or ','"}},
        // Two errors within three tokens give one message: the tokens up to the ";" are dropped.
        {PART_DECLARATION, true, "int x = = 1; int y;", 0, {"$syntax_error: $unexpected '='"}},
        // The second ";" meets the finished declarations, where no recovery is possible.
        {PART_DECLARATION, true, "int x = ; ; int y;", -1, {"$syntax_error: $unexpected ';'"}},
        {PART_DECLARATION, false, "const N = 5;", 0, {"$syntax_error: $unexpected '='"}},
        {PART_DECLARATION, false, "const int N 5;", 0, {"$syntax_error: $unexpected 'int'"}},
        {PART_DECLARATION,
         false,
         "struct S { int x; } s;",
         -1,
         {"$syntax_error: $unexpected identifier 'struct', $expecting $end"}},
    };
    for (const Case &c : cases) {
        RecordingBuilder builder;
        EXPECT_EQ(c.result, parseModelPart(c.text, &builder, c.newSyntax, c.part, "")) << c.text;
        EXPECT_EQ(c.messages, builder.errorMessages()) << c.text;
    }
}

// Each text has one mistake. The expected call lies behind it or closes the construct around it,
// so finding it proves that the parser resumed there.
TEST(ParserErrorsTest, RecoveryGoesOnWithTheNextConstruct) {
    struct Case {
        ModelPart part;
        const char *text;
        const char *builtAfterwards;
    };
    // A broken piece still leaves something for the builder to work with: "( + ) + 1" gets
    // exprFalse() in place of the unreadable operand, "f(+)" ends as a call with 0 arguments, and
    // a struct whose field has no name is closed with 0 fields.
    const std::vector<Case> cases = {
        {PART_DECLARATION, "int x = ; int y;", "declVar(\"y\", false)"},
        {PART_DECLARATION, "void f() { x = ; y++; }", "exprPostIncrement()"},
        {PART_DECLARATION, "int a[+][2];", "declVar(\"a\", false)"},
        {PART_DECLARATION, "typedef struct { int ; } S;", "typeStruct(0, 0)"},
        {PART_EXPRESSION, "( + ) + 1", "exprFalse()"},
        {PART_EXPRESSION, "f(+)", "exprCallEnd(0)"},
        {PART_XTA_PROCESS, "process P() { state a; init a; trans a -> a { guard x > ; sync c ! ; }; }",
         "procSync(1)"},
        {PART_XTA_PROCESS, "process P() { state a; init a; trans a -> a { guard x > 1 y; }; }",
         "procGuard()"},
        {PART_XTA_PROCESS, "process P() { state a; init a; trans a -> a { sync c d!; }; }", "procSync(1)"},
    };
    for (const Case &c : cases) {
        RecordingBuilder builder;
        // The result code is not checked here; the error count and the later call are what matter.
        parseModelPart(c.text, &builder, true, c.part, "");
        EXPECT_EQ(1u, builder.errors.size()) << c.text;
        EXPECT_THAT(builder.calls, Contains(c.builtAfterwards)) << c.text;
    }
}

TEST(ParserErrorsTest, OldTemplateWithoutNameIsBuiltUnderUnderscore) {
    RecordingBuilder builder;
    // The last argument selects the old syntax. The system line names P, which this text does not
    // define; RecordingBuilder does not look names up, so the missing template name remains the
    // one error.
    EXPECT_EQ(0, parseModelString("process { state s; init s; } system P;", &builder, false));
    EXPECT_EQ(1u, builder.errors.size());
    EXPECT_THAT(builder.calls, Contains("procBegin(\"_\", true, \"\", \"\")"));
    // done() shows that the parse went through to the end of the model and did not stop at the
    // broken header.
    EXPECT_THAT(builder.calls, Contains("done()"));
}

// Pins the limit from both sides: 4995 parentheses are read without an error, while one more ends
// the parse with -1 and a single message.
TEST(ParserErrorsTest, NestingDepthIsLimited) {
    // Builds balanced parentheses around one name, for example "((x))" for depth 2, so that depth
    // is the sole reason for a refusal.
    auto nested = [](int depth) { return std::string(depth, '(') + "x" + std::string(depth, ')'); };
    RecordingBuilder accepted;
    EXPECT_EQ(0, parseModelPart(nested(4995).c_str(), &accepted, true, PART_EXPRESSION, ""));
    EXPECT_TRUE(accepted.errors.empty());

    RecordingBuilder refused;
    EXPECT_EQ(-1, parseModelPart(nested(4996).c_str(), &refused, true, PART_EXPRESSION, ""));
    EXPECT_EQ(Messages{"$text_nested_too_deeply"}, refused.errorMessages());
}

// Refuses one model element the way the system builder does.
class RefusingBuilder : public RecordingBuilder {
public:
    void declVar(const char *name, bool hasInitialiser) override {
        // Logs before throwing, so the refused declaration still appears in calls.
        RecordingBuilder::declVar(name, hasInitialiser);
        if (std::string(name) == "bad") {
            throw TypeException("$Duplicate_definition_of bad (100% sure, not %s)");
        }
    }
};

// A TypeException from a builder operation does not leave parseModelPart. It becomes one error,
// the result stays 0, and the next declaration is built.
TEST(ParserErrorsTest, TypeExceptionsBecomeErrorsAtTheConstructsSpan) {
    RefusingBuilder builder;
    EXPECT_EQ(0, parseModelPart("int bad = 1; int ok;", &builder, true, PART_DECLARATION, ""));
    ASSERT_EQ(1u, builder.errors.size());
    // The text is reported as it is, also where it holds format directives.
    EXPECT_EQ("$Duplicate_definition_of bad (100% sure, not %s)", builder.errors[0].message);
    // The declarator: name and initialiser.
    uint32_t first = builder.lines.front().position;
    // In "int bad = 1;" the name starts at offset 4 and the digit ends before offset 11. The end
    // of a span is one past its last character.
    EXPECT_EQ(static_cast<int32_t>(first + 4), builder.errors[0].position.start);
    EXPECT_EQ(static_cast<int32_t>(first + 11), builder.errors[0].position.end);
    EXPECT_THAT(builder.calls, Contains("declVar(\"ok\", false)"));
}

// Leaves one statement to the base, which refuses every operation it is not given.
class NoEmptyStatementBuilder : public RecordingBuilder {
public:
    // Names the base class explicitly to get past the logging version in RecordingBuilder, which
    // would accept the statement.
    void emptyStatement() override { AbstractBuilder::emptyStatement(); }
};

// NotSupportedException, unlike TypeException, passes through the parser to the caller. It is
// thrown inside two open blocks with text still unread, so the second parse would show any
// leftover.
TEST(ParserErrorsTest, UnsupportedOperationEndsTheParseAndLeavesTheReaderClean) {
    NoEmptyStatementBuilder refusing;
    try {
        parseModelPart("void f() { while (true) { ; } } /* open", &refusing, true, PART_DECLARATION, "");
        // Leaves the test at once, so the second parse is checked only after a parse that was
        // really broken off.
        FAIL() << "no exception";
    } catch (const NotSupportedException &e) {
        EXPECT_STREQ("emptyStatement is not supported", e.what());
    }

    RecordingBuilder next;
    EXPECT_EQ(0, parseModelPart("x", &next, true, PART_EXPRESSION, ""));
    // Comparing the full log catches leftovers as well, since text remaining from the first parse
    // would add calls.
    EXPECT_EQ((std::vector<std::string>{"exprId(\"x\")"}), next.calls);
}

// Starts a second parse from inside a builder operation.
class ReentrantBuilder : public RecordingBuilder {
public:
    void exprId(const char *name) override {
        RecordingBuilder inner;
        // This inner parse is expected to throw while the outer one is still running. The logging
        // call below it is reached only if the nested parse is let through.
        parseModelPart("y", &inner, true, PART_EXPRESSION, "");
        RecordingBuilder::exprId(name);
    }
};

TEST(ParserErrorsTest, NestedParseIsRefused) {
    ReentrantBuilder builder;
    // The exception has to come out of the outer call, not be turned into a reported error the way
    // a TypeException is.
    EXPECT_THROW(parseModelPart("x /* comment", &builder, true, PART_EXPRESSION, ""), std::logic_error);

    // Shows that the outer parse gave up its hold when the exception passed through; otherwise
    // this one would be refused as nested too.
    RecordingBuilder next;
    EXPECT_EQ(0, parseModelPart("z", &next, true, PART_EXPRESSION, ""));
    EXPECT_EQ((std::vector<std::string>{"exprId(\"z\")"}), next.calls);
    EXPECT_TRUE(next.errors.empty());
}

TEST(ParserErrorsTest, ReadFailureIsAFatalScannerError) {
    // On Linux a directory can be opened for reading but the read itself fails, which produces an
    // input error without any special file.
    FILE *directory = std::fopen("/", "r");
    ASSERT_NE(nullptr, directory);
    RecordingBuilder builder;
    try {
        parseModelFile(directory, &builder, true);
        // ADD_FAILURE records the failure and goes on, where FAIL would return and skip the fclose
        // below.
        ADD_FAILURE() << "no exception";
    } catch (const TypeException &e) {
        EXPECT_STREQ("input in flex scanner failed", e.what());
    }
    // The test opened the stream and closes it itself, also after parseModelFile has thrown.
    std::fclose(directory);

    RecordingBuilder next;
    EXPECT_EQ(0, parseModelPart("x", &next, true, PART_EXPRESSION, ""));
    EXPECT_EQ((std::vector<std::string>{"exprId(\"x\")"}), next.calls);
}

} // namespace
