/*
 * Loads small text models into a TimedAutomataSystem and checks that templates, processes and
 * errors arrive there, then checks how the environment picks the syntax at start-up.
 */
#include "zeda/modelloader.h"
#include "zeda/parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace ZEDA;

TEST(ParserLoaderTest, TextModelIsBuiltIntoTheSystem) {
    TimedAutomataSystem system;
    EXPECT_TRUE(loadTextModelString(
        "int x = 2; process P() { state a, b; init a; trans a -> b { guard x > 1; }; } system P;", &system,
        true));
    EXPECT_FALSE(system.hasErrors());
    EXPECT_EQ(1u, system.getTemplates().size());
    EXPECT_EQ(1u, system.getProcesses().size());
}

TEST(ParserLoaderTest, SyntaxErrorsEndUpInTheSystem) {
    TimedAutomataSystem system;
    // The load returns false because errors were reported, and the message is the one the parser
    // gives for this text.
    EXPECT_FALSE(loadTextModelString("int x int y; system P", &system, true));
    ASSERT_FALSE(system.getErrors().empty());
    EXPECT_EQ("$syntax_error: $unexpected 'int', $expecting ';' $or ','", system.getErrors().front().message);
}

TEST(ParserLoaderTest, OldSyntaxIsChosenByTheEnvironmentAtStartUp) {
    // The choice is made when the program starts, so it is observed in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("KALMUR_OLD_SYNTAX", "", 1);
    // The threadsafe style starts the test program anew, so the child makes its choice with the
    // variable set. Exit code 0 stands for the old syntax and 1 for the new.
    EXPECT_EXIT(std::_Exit(newSyntaxSelected() ? 1 : 0), testing::ExitedWithCode(0), "");
    unsetenv("KALMUR_OLD_SYNTAX");
    EXPECT_EXIT(std::_Exit(newSyntaxSelected() ? 1 : 0), testing::ExitedWithCode(1), "");
}

} // namespace
