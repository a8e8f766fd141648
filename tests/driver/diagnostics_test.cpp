/*
 * Runs formatMessage over a table of raw messages and compares each result with its expected text.
 * In the rows, a word that starts with "$" is a key whose underscores become spaces, while the
 * other words are kept as written. A full stop is added unless the result is empty or already ends
 * in "." or "?".
 */
#include "driver/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Rendering {
    const char *text;
    const char *rendered;
};

TEST(FormatMessage, rendersKeysAndLeavesNamesAsWritten) {
    const Rendering cases[] = {
        {"", ""},
        {"$", ""},
        {"plain text", "plain text."},
        {"Why?", "Why?"},
        {"$Clock_guards_are_not_allowed_on_urgent_edges", "Clock guards are not allowed on urgent edges."},
        {"$Identifier_is_too_long._Limit_length_is_4000.", "Identifier is too long. Limit length is 4000."},
        {"$Unknown_identifier: my_var", "Unknown identifier: my_var."},
        {"$Inconsistent_priorities_for_channels c_1 $and c_2",
         "Inconsistent priorities for channels c_1 and c_2."},
        {"$XML_error:\tat_line", "XML error:\tat_line."},
        // A name may hold "$": it stays part of the name, underscores and all.
        {"$Unknown_identifier: a$b_c_d", "Unknown identifier: a$b_c_d."},
        {"$Duplicate_definition_of q_$x$$y", "Duplicate definition of q_$x$$y."},
        {"P.r $has_no_member_named f$_g", "P.r has no member named f$_g."},
    };
    for (const Rendering &c : cases) {
        EXPECT_EQ(formatMessage(c.text), c.rendered) << c.text;
    }
}

} // namespace
