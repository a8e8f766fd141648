/*
 * Checks the messages, base classes and copying of the exception types. One group formats
 * printf-style arguments into a message of bounded length; the other takes a finished string or a
 * boost::format, and some of its types carry a position. Handlers elsewhere depend on the base
 * classes, so the tests throw or bind derived objects and look at them through a base.
 */
#include "base/exceptions.h"

#include <boost/format.hpp>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Exceptions, FormattedMessageIsCutTo255Characters) {
    const std::string longText(300, 'x');
    // The long text goes in as an argument, so the limit applies to the formatted result and not
    // to the format string.
    RuntimeException e("%s", longText.c_str());
    EXPECT_EQ(std::string(e.what()), longText.substr(0, 255));

    SuccessorException s("state", "chan", longText.c_str());
    EXPECT_EQ(std::string(s.what()).size(), 255u);
}

TEST(Exceptions, FormatsArgumentsAndKeepsKeysUnrendered) {
    EXPECT_STREQ(RuntimeException("Invalid theta+delta = %g", 1.5).what(), "Invalid theta+delta = 1.5");
    // A message starting with a dollar sign is a key; what returns it as it stands, without
    // looking up a text for it.
    EXPECT_STREQ(SystemException("$Invalid_bound_value").what(), "$Invalid_bound_value");
    EXPECT_STREQ(InvalidOptionsException("bad %d", 7).what(), "bad 7");

    // The family shares one root below the standard exception.
    try {
        throw SystemException("x");
    } catch (const KalmurException &e) {
        EXPECT_STREQ(e.what(), "x");
    }
}

TEST(Exceptions, SuccessorExceptionCopiesOwnTheirStrings) {
    // Each object frees its own copies once; the sanitizer reports a double
    // free or a leak if the copies were shared.
    std::string state = "P.l0";
    std::string channel = "c";
    auto *original =
        new SuccessorException(state.c_str(), channel.c_str(), "$Combinatorial_explosion_caused_overflow");
    state.assign("overwritten");
    SuccessorException copy(*original);
    SuccessorException assigned("a", "b", "m");
    assigned = copy;
    // Self-assignment must not free the strings before copying from them.
    assigned = assigned;
    // The original goes before the checks, so a copy that still pointed into it would read freed
    // memory.
    delete original;
    EXPECT_STREQ(copy.what(), "$Combinatorial_explosion_caused_overflow");
    EXPECT_STREQ(assigned.what(), "$Combinatorial_explosion_caused_overflow");

    try {
        throw SuccessorException("s", "c", "m");
    } catch (const RuntimeException &e) {
        EXPECT_STREQ(e.what(), "m");
    }
}

TEST(Exceptions, StandardFamilyMessagesAndPositions) {
    EXPECT_STREQ(Bug("Unknown statistics ID").what(), "Unknown statistics ID");
    EXPECT_STREQ(Bug(boost::format("bad kind %1%") % 12).what(), "bad kind 12");
    EXPECT_STREQ(RuntimeError("too many").what(), "too many");
    EXPECT_STREQ(InitialStateUndefinedException().what(), "The initial state is undefined");

    CompileError c("$Initial_value_out_of_range", base::position_t(3, 9));
    EXPECT_EQ(c.getPosition().start, 3);
    EXPECT_EQ(c.getPosition().end, 9);
    CannotEvaluateExpression d("Division by zero", base::position_t());
    // A default position spans everything from 0 to the largest 32-bit signed integer.
    EXPECT_EQ(d.getPosition().start, 0);
    EXPECT_EQ(d.getPosition().end, 2147483647);
    EXPECT_STREQ(d.what(), "Division by zero");

    // Binding the reference to the base part of the temporary keeps the whole Bug alive until the
    // end of the scope.
    const std::logic_error &asLogic = Bug("b");
    EXPECT_STREQ(asLogic.what(), "b");
}

} // namespace
