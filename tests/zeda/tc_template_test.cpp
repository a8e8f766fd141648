// Checks of locations and edges, and the facts they record for the compiler.

#include "tc_support.h"

#include "zeda/kinds.h"

using namespace ZEDA;
using tc::Diagnostic;

namespace {

std::string withInvariant(const std::string &invariant) {
    return "clock x, y; bool b; int i;\nprocess P() { state s { " + invariant + " }; init s; }\nsystem P;";
}

TEST(LocationChecks, strictUpperBoundsAreFoundInEitherOrientationAndThroughConjunctions) {
    // Only upper bounds count as strict here: 5 > x sets the flag like x < 5, while 5 < x and x >
    // 5 bound the clock from below and leave it clear. A strict bound is found in either operand
    // of a conjunction, inside a disjunction and on a clock difference. The stopwatch flag is set
    // by a rate of 1 as well as by a rate of 0.
    const struct {
        const char *invariant;
        bool strict;
        bool stopWatch;
    } cases[] = {
        {"x <= 5", false, false},         {"x < 5", true, false},      {"5 > x", true, false},
        {"5 < x", false, false},          {"x > 5", false, false},     {"x < 5 && y <= 3", true, false},
        {"y <= 3 && 5 > x", true, false}, {"b || x < 5", true, false}, {"x - y < 3", true, false},
        {"x < 5 && y' == 0", true, true}, {"x' == 0", false, true},    {"x <= 5 && y' == 1", false, true},
    };
    for (const auto &c : cases) {
        // A new model for each row keeps a flag set by one invariant from showing up in the next.
        tc::Model m(withInvariant(c.invariant));
        EXPECT_TRUE(m.errors().empty()) << c.invariant;
        EXPECT_EQ(c.strict, m.system->hasStrictInvariants()) << c.invariant;
        EXPECT_EQ(c.stopWatch, m.system->hasStopWatch()) << c.invariant;
    }
}

TEST(LocationChecks, costRatesAreMovedOutOfTheInvariant) {
    // The wrapped text declares no c, so this callback has to supply it before the rates in the
    // rows can refer to it.
    auto cost = [](TimedAutomataSystem &s) { tc::declareCost(s, "c"); };
    // Each rate of c is replaced by the constant 1 in what remains, so c' == 2 alone leaves 1.
    // With two rates the later one is recorded, 2 rather than 1, and one error is reported. The
    // rate of an ordinary clock, x' == 0, stays in the invariant and leaves the cost rate empty.
    const struct {
        const char *invariant;
        const char *remaining;
        const char *costRate;
        std::vector<Diagnostic> errors;
    } cases[] = {
        {"c' == 2", "1", "2", {}},
        {"x <= 5 && c' == 1 &&\n c' == 2", "1 && x <= 5", "2", {{2, "$Only_one_cost_rate_is_allowed"}}},
        {"x' == 0", "1 && x' == 0", "", {}},
        {"x <= 5 && 3 == c'", "1 && x <= 5", "3", {}},
    };
    for (const auto &c : cases) {
        tc::Model m(withInvariant(c.invariant), cost);
        state_t &s = m.templ("P").locations.front();
        EXPECT_EQ(c.remaining, s.invariant.toString()) << c.invariant;
        EXPECT_EQ(c.costRate, s.costRate.toString()) << c.invariant;
        EXPECT_EQ(c.errors, m.errors()) << c.invariant;
        // The remaining invariant carries an invariant type, also after rate conjuncts were removed.
        EXPECT_TRUE(hasRateInvariantType(s.invariant)) << c.invariant;
    }
}

TEST(LocationChecks, locationDiagnostics) {
    const struct {
        const char *text;
        std::vector<Diagnostic> errors;
    } cases[] = {
        {"clock x;\nprocess P() { state s,\n t { x == 5 }; init s; }\nsystem P;",
         {{3, "$Expression_of_type (guard) $cannot_be_used_as_an_invariant"}}},
        {"int i;\nprocess P() { state s {\n i++ > 0 }; init s; }\nsystem P;",
         {{3, "$Invariant_must_be_side-effect_free"}}},
        {"clock x;\nprocess P() { state s [2], t [1:2], u [0.5], v [\n x]; init s; }\nsystem P;",
         {{3, "$Integer_expected"}}},
    };
    for (const auto &c : cases) {
        tc::Model m(c.text);
        EXPECT_EQ(c.errors, m.errors()) << c.text;
    }
    // A location written without an invariant keeps an empty expression; it is not given the
    // constant 1 that appears when a cost rate is taken out.
    tc::Model plain("process P() { state s; init s; }\nsystem P;");
    EXPECT_TRUE(plain.templ("P").locations.front().invariant.empty());
    EXPECT_FALSE(plain.system->hasStrictInvariants());
}

std::string withEdges(const std::string &edges) {
    return "clock x; int i; chan c, d; urgent chan u; broadcast chan bc; chan ca[2];\n"
           "process P() { state s, t; init s; trans\n" +
           edges + "; }\nsystem P;";
}

TEST(EdgeChecks, edgeDiagnostics) {
    // Errors and warnings are compared separately, so a row also fails when a diagnostic arrives
    // with the wrong severity. A clock guard on an urgent channel and an update without effect are
    // only warnings, while side effects in a guard, a channel index or a probability are errors.
    const struct {
        const char *edges;
        std::vector<Diagnostic> errors;
        std::vector<Diagnostic> warnings;
    } cases[] = {
        {"s -> t { guard x > 1; sync c!; assign i = 1, x = 0; }", {}, {}},
        {"s -> t { guard i++ > 0; }", {{3, "$Guard_must_be_side-effect_free"}}, {}},
        {"s -> t { guard x' == 1; }",
         {{3, "$Expression_of_type (type(118)) $cannot_be_used_as_a_guard"}},
         {}},
        {"s -> t { sync i!; }", {{3, "$Channel_expected"}}, {}},
        {"s -> t { sync ca[i++]!; }", {{3, "$Synchronisation_must_be_side-effect_free"}}, {}},
        {"s -> t { assign i = 1, c; }", {{3, "$Incompatible_type_for_comma_expression"}}, {}},
        {"s -> t { guard x > 1; sync u?; }", {}, {{3, "$Clock_guards_are_not_allowed_on_urgent_edges"}}},
        {"s -> t { assign i == 1; }", {}, {{3, "$Expression_does_not_have_any_effect"}}},
        {"s -> t { assign i, x = 1; }", {}, {{3, "$Expression_does_not_have_any_effect"}}},
        {"s -> t { assign x = 1, i; }", {}, {{3, "$Expression_does_not_have_any_effect"}}},
        {"s -> t { select k : int[0,i]; }", {{3, "$Must_be_computable_at_compile_time"}}, {}},
        {"s -> t [x]", {{3, "$Expression_of_type (clock) $cannot_be_used_as_a_probability"}}, {}},
        {"s -> t [i++]", {{3, "$Probability_must_be_side-effect_free"}}, {}},
        // Mixing stays an error for every later synchronisation.
        {"s -> t { sync c!; },\n -> t { sync d; },\n -> t { sync c?; }",
         {{4, "$CSP_and_IO_synchronisations_cannot_be_mixed"},
          {5, "$CSP_and_IO_synchronisations_cannot_be_mixed"}},
         {}},
    };
    for (const auto &c : cases) {
        tc::Model m(withEdges(c.edges));
        EXPECT_EQ(c.errors, m.errors()) << c.edges;
        EXPECT_EQ(c.warnings, m.warnings()) << c.edges;
    }
}

TEST(EdgeChecks, branchesCarryOnlyASelectAnUpdateAndAWeight) {
    // A branch is merged into the edge that enters its branch point and keeps none of its own guard or
    // synchronisation, so they are refused rather than dropped; so is a branch into another branch point,
    // which leaves the merged edge without a location to end in.
    const struct {
        const char *edges;
        std::vector<Diagnostic> errors;
    } cases[] = {
        {"s -> b { guard x > 1; sync c!; assign i = 1; },\n b -> t { select k : int[0,1]; assign i = k; },\n "
         "b -> s [2],\n"
         " b -> t { guard true; }",
         {}},
        {"s -> b { },\n b -> t { guard x > 1; }", {{4, "$Guards_on_branches_are_not_supported"}}},
        {"s -> b { },\n b -> t { sync c!; }", {{4, "$Synchronisations_on_branches_are_not_supported"}}},
        {"s -> b { },\n b -> e [1],\n e -> t [1]", {{4, "$Branches_must_lead_to_a_location"}}},
        {"s -> b { },\n b -> e { }", {{4, "$Branches_must_lead_to_a_location"}}},
    };
    for (const auto &c : cases) {
        tc::Model m(
            std::string("clock x; int i; chan c;\nprocess P() { state s, t; branch b, e; init s; trans\n") +
            c.edges + "; }\nsystem P;");
        EXPECT_EQ(c.errors, m.errors()) << c.edges;
    }
}

TEST(EdgeChecks, warningsFallOnTheOperandThatDoesNothing) {
    for (const char *update : {"i, x = 1", "x = 1, i"}) {
        tc::Model m(withEdges(std::string("s -> t { assign ") + update + "; }"));
        // This has to be an assertion that stops the test, because front() on an empty list of
        // warnings is undefined.
        ASSERT_EQ(1u, m.system->getWarnings().size()) << update;
        const ZEDA::error_t &w = m.system->getWarnings().front();
        expression_t i = m.templ("P").edges.front().assignment;
        // The update is a comma expression of two operands, and the bare i is the first in one
        // text and the second in the other. Picking the operand that is an identifier lets both
        // texts share the checks that follow.
        i = i[0].getKind() == Constants::IDENTIFIER ? i[0] : i[1];
        EXPECT_EQ(i.getPosition().start, w.position.start) << update;
        EXPECT_EQ(i.getPosition().end, w.position.end) << update;
    }
}

TEST(EdgeChecks, refinementChecksJudgeSynchronisationDirections) {
    tc::Model m(withEdges("s -> t { sync c!; },\n -u-> t { sync d?; },\n -> t { sync c?; }"), {}, false);
    TypeChecker checker(m.system.get(), true);
    m.system->accept(checker);
    EXPECT_EQ((std::vector<Diagnostic>{{3, "$Outputs_should_be_uncontrollable_for_refinement_checking"},
                                       {4, "$Inputs_should_be_controllable_for_refinement_checking"}}),
              m.warnings());
    EXPECT_TRUE(m.errors().empty());

    tc::Model csp(withEdges("s -> t { sync c; }"), {}, false);
    TypeChecker cspChecker(csp.system.get(), true);
    csp.system->accept(cspChecker);
    EXPECT_EQ(
        (std::vector<Diagnostic>{{3, "$CSP_synchronisations_are_incompatible_with_refinement_checking"}}),
        csp.warnings());
}

TEST(EdgeChecks, edgesRecordClockGuardFacts) {
    // A guard on the integer i does not count as a clock guard, and a broadcast channel matters
    // only on the receiving side, so bc! leaves its flag clear. The strict lower bound is
    // recognised as x > 3 and as 3 < x, but the uncontrollable edge written -u-> does not set it.
    const struct {
        const char *edges;
        bool urgentClockGuard;
        bool broadcastReceiveClockGuard;
        bool strictLowerBound;
    } cases[] = {
        {"s -> t { guard x >= 1; sync u!; }", true, false, false},
        {"s -> t { guard i > 1; sync u!; }", false, false, false},
        {"s -> t { guard x >= 1; sync bc?; }", false, true, false},
        {"s -> t { guard x >= 1; sync bc!; }", false, false, false},
        {"s -> t { guard x > 3; }", false, false, true},
        {"s -> t { guard 3 < x; }", false, false, true},
        {"s -> t { guard x >= 3; }", false, false, false},
        {"s -u-> t { guard x > 3; }", false, false, false},
    };
    for (const auto &c : cases) {
        tc::Model m(withEdges(c.edges));
        EXPECT_TRUE(m.errors().empty()) << c.edges;
        EXPECT_EQ(c.urgentClockGuard, m.system->urgentClockGuard) << c.edges;
        EXPECT_EQ(c.broadcastReceiveClockGuard, m.system->broadcastReceiveClockGuard) << c.edges;
        EXPECT_EQ(c.strictLowerBound, m.system->hasStrictLowerBoundOnControllableEdges()) << c.edges;
    }
}

} // namespace

namespace {

// Chart elements reach the checker the way the XML reader builds them: one label text at a time.
TEST(ChartChecks, messagesConditionsAndUpdates) {
    TimedAutomataSystem system;
    {
        SystemBuilder builder(&system);
        // Labels arrive as separate texts, so each one is parsed right after the builder call for
        // the element it belongs to.
        auto part = [&](const char *text, ModelPart kind) {
            parseModelPart(text, &builder, true, kind, "label");
        };
        part("int i; clock x; chan c;", PART_DECLARATION);
        builder.procBegin("C", false, "", "");
        for (const char *line : {"A", "B"}) {
            builder.procInstanceLine();
            part(line, PART_INSTANCELINE);
        }
        // The labels alternate between valid and refused ones: the channel c is a proper message
        // and the integer i is not, the first condition passes and the next two fail, and the
        // update i = 2 has an effect while i == 2 has none.
        builder.procMessage("A", "B", 0, false);
        part("c", PART_MESSAGE);
        builder.procMessage("B", "A", 1, false);
        part("i", PART_MESSAGE);
        builder.procCondition({"A"}, 2, false, false);
        part("x > 1 && i == 0", PART_CONDITION);
        builder.procCondition({"A"}, 3, false, false);
        part("i = 1", PART_CONDITION);
        builder.procCondition({"A", "B"}, 4, false, false);
        part("x' == 1", PART_CONDITION);
        builder.procLscUpdate("A", 5, false);
        part("i = 2", PART_UPDATE);
        builder.procLscUpdate("B", 6, false);
        part("i == 2", PART_UPDATE);
        builder.procEnd();
    }
    // Building must leave no errors of its own, otherwise the list compared below could not be
    // credited to the checker.
    ASSERT_FALSE(system.hasErrors()) << ::testing::PrintToString(tc::messages(system.getErrors()));
    TypeChecker checker(&system);
    system.accept(checker);
    EXPECT_EQ((std::vector<std::string>{"$Channel_expected", "$Condition_must_be_side-effect_free",
                                        "$Expression_of_type (type(118)) $cannot_be_used_as_a_condition"}),
              tc::messages(system.getErrors()));
    EXPECT_EQ(std::vector<std::string>{"$Expression_does_not_have_any_effect"},
              tc::messages(system.getWarnings()));
}

} // namespace
