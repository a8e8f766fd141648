// sup and inf values worked out by hand: clocks that grow for ever, values beyond every constant of
// their clock, and infima whose strictness changes as the search goes on. Each search must end.

#include "checker_support.h"

#include <gtest/gtest.h>

namespace {

using checkertest::CheckerFixture;

// y is never reset and in no constraint; x cycles through A and B.
const char *const CYCLE = "clock x, y;\n"
                          "process P() { state A { x <= 2 }, B; init A;\n"
                          "  trans A -> B { guard x >= 1; assign x = 0; }, B -> A { assign x = 0; }; }\n"
                          "system P;";

// Ten rounds of five time units, then A for at most five more: y ends in [50, 55].
const char *const COUNTED = "clock x, y; int[0,10] i;\n"
                            "process P() { state A { x <= 5 }; init A;\n"
                            "  trans A -> A { guard x == 5 && i < 10; assign x = 0, i = i + 1; }; }\n"
                            "system P;";

// Two hundred rounds of one time unit: y is at least 200 once i is 200, far beyond 64 times every
// constant of the model.
const char *const LONG_COUNT = "clock x, y; int[0,200] i;\n"
                               "process P() { state A { x <= 1 }; init A;\n"
                               "  trans A -> A { guard x == 1 && i < 200; assign x = 0, i = i + 1; }; }\n"
                               "system P;";

// y equals x, which A bounds by 10; y's own constant is 3.
const char *const OWN_CONSTANT_BELOW = "clock x, y;\n"
                                       "process P() { state A { x <= 10 }, B; init A;\n"
                                       "  trans A -> B { guard y <= 3; }; }\n"
                                       "system P;";

// b is reached first with x > 2, then with x >= 2.
const char *const STRICT_FIRST =
    "clock x;\n"
    "process P() { state s0, a, b; init s0;\n"
    "  trans s0 -> b { guard x > 2; }, s0 -> a { }, a -> b { guard x >= 2; }; }\n"
    "system P;";

const char *const STRICT_ONLY = "clock x;\n"
                                "process P() { state s0, b; init s0; trans s0 -> b { guard x > 2; }; }\n"
                                "system P;";

// Bounds and values that compare a double: truth values, whose range is 0 to 1.
const char *const DOUBLE_TESTS = "const double d = 1.5; clock x; int[0,3] n;\n"
                                 "process P() { state A { x <= (d > 1.0 ? 3 : 4) }, B; init A;\n"
                                 "  trans A -> B { guard x >= (d < 1.0) + 1; assign n = 3; }; }\n"
                                 "system P;";

// Locals bounded by their process's parameters: A.v counts to 3, B.v to 7, Q(i).w from i to 2.
const char *const PARAMETER_BOUNDS = "process P(const int k) { int[0, k] v; state s0; init s0;\n"
                                     "  trans s0 -> s0 { guard v < k; assign v = v + 1; }; }\n"
                                     "process Q(const int[0,2] i) { int[i, 2] w = i; state s0; init s0;\n"
                                     "  trans s0 -> s0 { guard w < 2; assign w = w + 1; }; }\n"
                                     "A = P(3); B = P(7);\n"
                                     "system A, B, Q;";

TEST(SupInf, valuesWorkedOutByHand) {
    const struct {
        const char *model;
        const char *query;
        const char *feedback;
    } cases[] = {
        {CYCLE, "sup{P.A}: y", "sup{P.A}:\ny < inf\n"},
        {CYCLE, "inf{P.B}: y", "inf{P.B}:\ny >= 1\n"},
        {CYCLE, "sup{P.B}: x, y", "sup{P.B}:\nx < inf\ny < inf\n"},
        {CYCLE, "inf{P.B}: y, x", "inf{P.B}:\ny >= 1\nx >= 0\n"},
        {COUNTED, "sup{P.A}: y", "sup{P.A}:\ny <= 55\n"},
        {COUNTED, "inf{i == 10}: y", "inf{i == 10}:\ny >= 50\n"},
        {COUNTED, "sup{i == 3}: y", "sup{i == 3}:\ny <= 20\n"},
        {LONG_COUNT, "inf{i == 200}: y", "inf{i == 200}:\ny >= 200\n"},
        {LONG_COUNT, "inf{i == 120}: y, x", "inf{i == 120}:\ny >= 120\nx >= 0\n"},
        {OWN_CONSTANT_BELOW, "sup{P.A}: y", "sup{P.A}:\ny <= 10\n"},
        {OWN_CONSTANT_BELOW, "inf{P.B}: y", "inf{P.B}:\ny >= 0\n"},
        {OWN_CONSTANT_BELOW, "sup{P.B}: y", "sup{P.B}:\ny < inf\n"},
        {STRICT_FIRST, "inf{P.b}: x", "inf{P.b}:\nx >= 2\n"},
        {STRICT_ONLY, "inf{P.b}: x", "inf{P.b}:\nx > 2\n"},
        {STRICT_FIRST, "sup{P.s0}: x", "sup{P.s0}:\nx < inf\n"},
        {DOUBLE_TESTS, "sup{P.A}: x", "sup{P.A}:\nx <= 3\n"},
        {DOUBLE_TESTS, "inf{P.B}: x", "inf{P.B}:\nx >= 1\n"},
        {DOUBLE_TESTS, "sup: n + (d > 1.0), !(d == 1.5)",
         "sup{1}:\nn + (d > 1.000000) <= 4\n!(d == 1.500000) <= 0\n"},
        {PARAMETER_BOUNDS, "sup: A.v, B.v, A.v + B.v", "sup{1}:\nA.v <= 3\nB.v <= 7\nA.v + B.v <= 10\n"},
        {PARAMETER_BOUNDS, "inf: Q(1).w, Q(0).w", "inf{1}:\nQ[1].w >= 1\nQ[0].w >= 0\n"},
        // A sum of no terms is 0 in every state.
        {DOUBLE_TESTS, "sup: sum (i : int[1,0]) n",
         "sup{1}:\nsum (i:(const (range (int) \"1\" \"0\"))) n <= 0\n"},
        {DOUBLE_TESTS, "inf{P.B}: n, sum (i : int[1,0]) n",
         "inf{P.B}:\nn >= 3\nsum (i:(const (range (int) \"1\" \"0\"))) n >= 0\n"},
    };
    for (const auto &c : cases) {
        CheckerFixture f;
        ASSERT_TRUE(f.load(c.model));
        EXPECT_EQ(std::vector<int32_t>{2}, f.check(c.query)) << c.query;
        EXPECT_EQ(c.feedback, f.jobs[0]->feedback()) << c.model << "\n" << c.query;
    }
}

} // namespace
