/*
 * Checks how AbstractBuilder behaves where a subclass adds nothing. MinimalBuilder gives bodies to
 * the pure operations so that it can be created, and refusalText runs one call on a fresh instance
 * and turns the NotSupportedException into its text, which a table then compares with the expected
 * wording. The remaining tests cover what the base does without refusing: its position, its
 * answers to isType and done, and the formatting of diagnostics.
 */
#include "zeda/builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ZEDA::AbstractBuilder;
using ZEDA::NotSupportedException;

// Fills in the operations that stay pure, so that every refusal of the base can be observed.
class MinimalBuilder : public AbstractBuilder {
public:
    // Errors and warnings share this list in the order they arrive; the prefix added in
    // handleWarning is what tells them apart.
    std::vector<std::string> errors;
    void addPosition(uint32_t, int32_t, int32_t, const std::string &) override {}
    void handleError(const std::string &message) override { errors.push_back(message); }
    void handleWarning(const std::string &message) override { errors.push_back("warning: " + message); }
    void exprProbaQuantitative(int32_t, int32_t, bool) override {}
    void exprMitlDiamond(int32_t, int32_t) override {}
    void exprMitlBox(int32_t, int32_t) override {}
    void exprSimulate(int32_t, int32_t, uint32_t, bool, int32_t) override {}
};

// Runs one operation and returns the text of its refusal. The builder is created per call, so a
// case cannot affect the next one. Exceptions of other types are not caught here and fail the test
// that called it.
std::string refusalText(const std::function<void(AbstractBuilder &)> &call) {
    MinimalBuilder builder;
    try {
        call(builder);
    } catch (const NotSupportedException &e) {
        // The text is copied into the returned string before the exception object goes away.
        return e.what();
    }
    // Reached when the call returned normally. The text equals no entry in the table, so an
    // operation that stops refusing shows up as a mismatch.
    return "(no refusal)";
}

TEST(ParserBuilderTest, RefusalsNameTheirOperation) {
    struct Case {
        const char *text;
        std::function<void(AbstractBuilder &)> call;
    };
    // Overloaded operations have a row for each form, since each form refuses on its own:
    // procMessage("a", "b", 0, false) and procMessage(0) must both give "procMessage is not
    // supported".
    const std::vector<Case> cases = {
        {"typeBool is not supported", [](AbstractBuilder &b) { b.typeBool(0); }},
        {"typeArrayOfSize is not supported", [](AbstractBuilder &b) { b.typeArrayOfSize(1); }},
        {"declVar is not supported", [](AbstractBuilder &b) { b.declVar("x", false); }},
        {"procEdgeBegin is not supported", [](AbstractBuilder &b) { b.procEdgeBegin("a", "b", true, ""); }},
        {"instancNameEnd is not supported", [](AbstractBuilder &b) { b.instancNameEnd("a", 0); }},
        {"procMessage is not supported", [](AbstractBuilder &b) { b.procMessage("a", "b", 0, false); }},
        {"procMessage is not supported", [](AbstractBuilder &b) { b.procMessage(0); }},
        {"procCondition is not supported", [](AbstractBuilder &b) { b.procCondition({}, 0, false, false); }},
        {"procCondition is not supported", [](AbstractBuilder &b) { b.procCondition(); }},
        {"procLscUpdate is not supported", [](AbstractBuilder &b) { b.procLscUpdate("a", 0, false); }},
        {"procLscUpdate is not supported", [](AbstractBuilder &b) { b.procLscUpdate(); }},
        {"blockBegin is not supported", [](AbstractBuilder &b) { b.blockBegin(); }},
        {"blockEnd is not supported", [](AbstractBuilder &b) { b.blockEnd(); }},
        {"breakStatement is not supported", [](AbstractBuilder &b) { b.breakStatement(); }},
        {"defaultEnd is not supported", [](AbstractBuilder &b) { b.defaultEnd(); }},
        {"exprMitlFormula is not supported", [](AbstractBuilder &b) { b.exprMitlFormula(); }},
        {"exprMitlUntil is not supported", [](AbstractBuilder &b) { b.exprMitlUntil(0, 1); }},
        {"parse is not supported", [](AbstractBuilder &b) { b.parse("A[] true"); }},
        // These refuse with the bare name.
        {"exprSync", [](AbstractBuilder &b) { b.exprSync(0); }},
        {"declIO", [](AbstractBuilder &b) { b.declIO("P", 0, 0); }},
        {"property", [](AbstractBuilder &b) { b.property(); }},
        {"beforeUpdate", [](AbstractBuilder &b) { b.beforeUpdate(); }},
        {"afterUpdate", [](AbstractBuilder &b) { b.afterUpdate(); }},
        {"beginChanPriority", [](AbstractBuilder &b) { b.beginChanPriority(); }},
        {"addChanPriority", [](AbstractBuilder &b) { b.addChanPriority(','); }},
        {"defaultChanPriority", [](AbstractBuilder &b) { b.defaultChanPriority(); }},
        {"incProcPriority", [](AbstractBuilder &b) { b.incProcPriority(); }},
        {"procPriority", [](AbstractBuilder &b) { b.procPriority("P"); }},
    };
    for (const Case &c : cases) {
        // One side is a char pointer and the other a std::string, so the contents are compared,
        // not the addresses.
        EXPECT_EQ(c.text, refusalText(c.call));
    }
}

TEST(ParserBuilderTest, DefaultsThatDoNotRefuse) {
    MinimalBuilder builder;
    EXPECT_EQ(0, builder.position.start);
    // The largest 32-bit signed value: until setPosition is called, the span runs from 0 to the
    // end of the range.
    EXPECT_EQ(2147483647, builder.position.end);
    builder.setPosition(9, 4); // stored as given, even reversed
    EXPECT_EQ(9, builder.position.start);
    EXPECT_EQ(4, builder.position.end);
    EXPECT_FALSE(builder.isType("int"));
    EXPECT_NO_THROW(builder.done());
    EXPECT_TRUE(builder.lscTemplateNames.empty());
}

TEST(ParserBuilderTest, FormattedDiagnosticsAreCutAt255Characters) {
    MinimalBuilder builder;
    builder.handleFormattedError("%s %d", "$Key", 7);
    std::string longText(300, 'x');
    builder.handleFormattedWarning("%s", longText.c_str());
    // The warning lands in the same list as the error, hence two entries. This is an ASSERT
    // because both are indexed below.
    ASSERT_EQ(2u, builder.errors.size());
    EXPECT_EQ("$Key 7", builder.errors[0]);
    // The limit applies to the formatted text. MinimalBuilder puts its nine-character prefix on
    // afterwards, so the stored string has 264 characters.
    EXPECT_EQ("warning: " + std::string(255, 'x'), builder.errors[1]);
}

TEST(ParserBuilderTest, NotSupportedExceptionKeepsItsTextUnchanged) {
    NotSupportedException e("some text");
    EXPECT_STREQ("some text", e.what());
}

} // namespace
