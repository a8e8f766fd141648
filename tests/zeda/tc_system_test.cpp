// Checks of the system section and of query formulas.

#include "tc_support.h"

#include "zeda/expressionbuilder.h"
#include "zeda/kinds.h"

using namespace ZEDA;
using tc::Diagnostic;

namespace {

// Its edge sends on c, so declarations placed before it must declare that channel. The edge also
// counts towards the synchronisation mode: a bare channel in an IO list expects -1 beside this c!,
// but 2 in the test whose template has no edges.
const char *TEMPLATE = "process P() { state s, t; init s; trans s -> t { sync c!; }; }\n";

TEST(SystemSectionChecks, diagnosticsAndSynchronisationMode) {
    const struct {
        const char *declarations;
        const char *system;
        std::vector<Diagnostic> errors;
        // The expected mode is 0 when there is no IO declaration, 1 when its channels carry ! or
        // ?, and -1 once these are mixed with bare channels.
        int32_t syncMode;
    } cases[] = {
        {"chan c, d;", "system P;", {}, 0},
        {"chan c, d;", "system P;\nIO P { c!, d? }", {}, 1},
        {"chan c, d;", "system P;\nIO P { d }", {{1, "$CSP_and_IO_synchronisations_cannot_be_mixed"}}, -1},
        {"chan c, d; int i; chan v[2];",
         "system P;\nIO P { v[\ni]! }",
         {{6, "$Must_be_computable_at_compile_time"}},
         1},
        {"chan c, d; int i;", "system P;\nIO P { \ni? }", {{6, "$Channel_expected"}}, 1},
        {"chan c, d; int i; clock x;",
         "system P;\nprogress { i; x > 1 : i; b; }",
         {{5, "$Progress_guard_must_evaluate_to_a_boolean"}},
         0},
        {"chan c, d; int i; clock x;",
         "system P;\nprogress {\n x; }",
         {{6, "$Progress_measure_must_evaluate_to_a_value"}},
         0},
        {"chan c, d; int i; clock x; int f() { i = 2; return i; }",
         "system P;\nprogress { i++;\n (i = 1) : 1;\n f(); i > 0 : i; }",
         {{5, "$Expression_must_be_side-effect_free"},
          {6, "$Expression_must_be_side-effect_free"},
          {7, "$Expression_must_be_side-effect_free"}},
         0},
        {"chan c, d; clock x; int v[2];",
         "system P;\ngantt { G(k : int[0,1]): x > 1 -> 1, v[k] > 0 -> k; H: b ->\n x; }",
         {{6, "$Integer_expected"}},
         0},
        {"chan c, d; chan priority c, d < default;", "system P;", {}, 0},
        {"chan c, d; int i;\nchan priority c <\n i;", "system P;", {{3, "$Channel_expected"}}, 0},
        {"chan c, d; int i; chan v[2];\nchan priority v[\ni];",
         "system P;",
         {{3, "$Must_be_computable_at_compile_time"}},
         0},
    };
    for (const auto &c : cases) {
        // The progress and gantt rows use b without declaring it, so it is added here for all
        // rows. The system section has to come last because it names P.
        std::string text = std::string(c.declarations) + "\nbool b;\n" + TEMPLATE + c.system;
        tc::Model m(text);
        EXPECT_EQ(c.errors, m.errors()) << text;
        EXPECT_EQ(c.syncMode, m.system->syncMode) << text;
    }
}

TEST(SystemSectionChecks, secondDeclarationMixingStylesIsReportedForTheWholeText) {
    tc::Model m("chan c, d;\nprocess P() { state s; init s; }\nsystem P;\nIO P { c }\nIO P { d? }");
    EXPECT_EQ(-1, m.system->syncMode);
    ASSERT_EQ(1u, m.system->getErrors().size());
    const ZEDA::error_t &e = m.system->getErrors().front();
    EXPECT_EQ("$CSP_and_IO_synchronisations_cannot_be_mixed", e.message);
    EXPECT_EQ(0, e.position.start);
    EXPECT_EQ(2147483647, e.position.end);
}

// Without synchronising edges the mode comes from the IO declarations alone; mixing is reported once
// for each declaration checked after the mode became mixed.
TEST(SystemSectionChecks, ioDeclarationsSetTheModeFromTheirLists) {
    const struct {
        const char *io;
        int32_t syncMode;
        // Counts declarations, not channels. In the last row c? sets mode 1, the bare d turns it
        // to -1 and is reported, and c! is reported again because the mode stays mixed, which
        // makes 2.
        size_t mixingErrors;
    } cases[] = {
        {"IO P { c }", 2, 0},
        {"IO P { c?, d! }", 1, 0},
        {"IO P { c!, d }", -1, 1},
        {"IO P { c? }\nIO P { d }\nIO P { c! }", -1, 2},
    };
    for (const auto &c : cases) {
        tc::Model m(std::string("chan c, d;\nprocess P() { state s; init s; }\nsystem P;\n") + c.io);
        EXPECT_EQ(c.syncMode, m.system->syncMode) << c.io;
        // The expected list is the same message repeated mixingErrors times; a count of 0 gives an
        // empty list, so unrelated errors fail the row too.
        EXPECT_EQ(std::vector<std::string>(c.mixingErrors, "$CSP_and_IO_synchronisations_cannot_be_mixed"),
                  m.errorMessages())
            << c.io;
    }
}

// N is a constant integer and passes, i is an integer but not constant, and B is constant but
// boolean. The check is held back with false because the IO declaration is added only after
// parsing.
TEST(SystemSectionChecks, ioArgumentsMustBeConstantIntegers) {
    tc::Model m("int i; const bool B = true; const int N = 1;\nprocess P() { state s; init s; }\nsystem P;",
                {}, false);
    frame_t globals = m.system->getGlobals().frame;
    // The result of resolve is not looked at, so the name must be one of the globals declared
    // above.
    auto id = [&](const char *name) {
        symbol_t symbol;
        globals.resolve(name, symbol);
        return expression_t::createIdentifier(symbol, position_t(3, 4));
    };
    // Held by reference so that the arguments go into the system's own record, which m.check()
    // then visits; a copy would leave that record empty.
    iodecl_t &io = m.system->addIODecl();
    io.arguments = {id("N"), id("i"), id("B")};
    m.check();
    EXPECT_EQ((std::vector<std::string>{"$Must_be_computable_at_compile_time", "$Integer_expected"}),
              m.errorMessages());
    // Only arguments were filled in, no channels, so nothing moves the mode away from 0.
    EXPECT_EQ(0, m.system->syncMode);
}

/// Collects the parsed formulas of a query text instead of deciding their property types.
class QueryCollector : public ExpressionBuilder {
public:
    using ExpressionBuilder::ExpressionBuilder;
    std::vector<expression_t> formulas;
    // The finished formula is on top of the builder's expression stack. It is copied before the
    // pop, and the pop keeps it from lying beneath the formula of the next query.
    void property() override {
        formulas.push_back(getExpressions().back());
        getExpressions().pop(1);
    }
    void scenario(const char *) override {}
};

class PropertyChecks : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so queries share this model only within one
    // test. The names cover the cases the checks tell apart: a clock, a variable and a constant
    // integer, a boolean, a channel that has no value, and the location P.t.
    tc::Model model{"clock x; int i; bool b; const int N = 10; chan ch;\n"
                    "process P() { state s, t; init s; }\nsystem P;"};

    /// Checks one query and answers its errors as the message and the query text that it points at.
    std::vector<std::pair<std::string, std::string>> check(const std::string &query) {
        // Errors gathered for an earlier query would otherwise trip the parse check below and be
        // returned as if they belonged to this one.
        model.system->clearErrors();
        QueryCollector collector(model.system.get());
        parsePropertyString(query.c_str(), &collector);
        EXPECT_FALSE(model.system->hasErrors()) << query << ": " << ::testing::PrintToString(model.errors());
        EXPECT_EQ(1u, collector.formulas.size()) << query;
        TypeChecker checker(model.system.get());
        for (expression_t &formula : collector.formulas) {
            checker.checkProperty(formula);
        }
        std::vector<std::pair<std::string, std::string>> result;
        for (const ZEDA::error_t &e : model.system->getErrors()) {
            // Error positions are offsets into all the text read so far, and subtracting the
            // offset of their line leaves the index within the query. For "Pr[i <= 10](<> b)" the
            // bounds 3 and 4 cut out "i". This holds for queries of one line only.
            int32_t from = e.position.start - static_cast<int32_t>(e.start.position);
            int32_t to = e.position.end - static_cast<int32_t>(e.end.position);
            result.emplace_back(e.message, query.substr(from, to - from));
        }
        return result;
    }
};

TEST_F(PropertyChecks, wellFormedPropertiesPass) {
    for (const char *query :
         {"E<> x > 3", "A[] not deadlock", "A[] (b and P.t)", "b --> P.t", "A[] forall (k : int[0,3]) i != k",
          "Pr[<= 10](<> b)", "Pr[# <= 10](<> b)", "Pr[<= N](<> b)", "Pr[x <= 10]([] i > 0)",
          "Pr[<= 10](b U P.t)", "Pr[<= 10](<> b) >= 0.5", "Pr[<= 10]([] b) <= 0.1",
          "Pr[<= 10](<> b) >= Pr[<= 5](<> P.t)", "E[<= 10; 100](max: x)", "simulate 10 [<= 100]{x, i}",
          "simulate 10 [<= 100]{x} : 2 : b", "sup: x, i", "inf{b}: i", "Pr (b U[0;5] P.t)"}) {
        // The message runs the check again, but only on failure, and gives the same list because
        // check clears the old errors first.
        EXPECT_TRUE(check(query).empty()) << query << ": " << ::testing::PrintToString(check(query));
    }
}

TEST_F(PropertyChecks, faultsPointAtTheirOperand) {
    using Found = std::vector<std::pair<std::string, std::string>>;
    // Side effects in a state or path formula are reported for the whole query, those in a
    // simulate or sup list for the expression alone. The row with both ch and "i = 1" expects just
    // the side effect, though ch is reported when it stands without that condition.
    const struct {
        const char *query;
        Found errors;
    } cases[] = {
        {"E<> (i = 1)", {{"$Property_must_be_side-effect_free", "E<> (i = 1)"}}},
        {"E<> x + 1", {{"$Type_error", "E<> x + 1"}}},
        {"Pr[i <= 10](<> b)", {{"$Clock_expected", "i"}}},
        {"Pr[<= i](<> b)", {{"$Must_be_computable_at_compile_time", "i"}}},
        {"Pr[<= 10](<> x + 1)", {{"$Boolean_expected", "x + 1"}}},
        {"Pr[<= 10](<> b) >= Pr[i <= 10](<> b)", {{"$Clock_expected", "i"}}},
        // A shifted clock is clock-typed but names no clock whose value bounds the run.
        {"Pr[x + 1 <= 10](<> b)", {{"$Clock_expected", "x + 1"}}},
        {"Pr[x - 1 <= 10](<> b) >= 0.5", {{"$Clock_expected", "x - 1"}}},
        {"Pr[<= 10](<> b) >= Pr[1 + x <= 10](<> b)", {{"$Clock_expected", "1 + x"}}},
        {"E[x + i <= 10; 100](max: i)", {{"$Clock_expected", "x + i"}}},
        {"simulate 10 [x + 1 <= 100]{i}", {{"$Clock_expected", "x + 1"}}},
        {"E[<= 10; i](max: i)", {{"$Must_be_computable_at_compile_time", "i"}}},
        {"E[<= 10; 100](max: ch)", {{"$Integer_expected", "ch"}}},
        {"Pr[<= 2.5](<> b)", {{"$Integer_expected", "2.5"}}},
        {"Pr[x <= 2.5](<> b) >= 0.5", {{"$Integer_expected", "2.5"}}},
        {"Pr[<= 10](<> b) >= Pr[<= 1.5](<> b)", {{"$Integer_expected", "1.5"}}},
        {"E[<= 10; 2.5](max: i)", {{"$Integer_expected", "2.5"}}},
        {"simulate 10 [<= 100]{i = 1}", {{"$Property_must_be_side-effect_free", "i = 1"}}},
        {"simulate 10 [<= 100]{b, ch} : i = 1", {{"$Property_must_be_side-effect_free", "i = 1"}}},
        {"simulate 10 [<= 100]{b, ch}", {{"$Integer_or_clock_expected", "ch"}}},
        {"sup{b}: i++", {{"$Expression_must_be_side-effect_free", "i++"}}},
        {"inf: ch", {{"$Type_error", "ch"}}},
        // An MITL atom is a state condition, at any depth of the formula.
        {"Pr (x + 1 U[0;5] P.t)", {{"$Boolean_expected", "x + 1"}}},
        {"Pr (x)", {{"$Boolean_expected", "x"}}},
        {"Pr (b R[0;5] ch)", {{"$Boolean_expected", "ch"}}},
        {"Pr ((X P) /\\ b)", {{"$Boolean_expected", "P"}}},
        {"Pr (b U[0;5] (b \\/ (X x)))", {{"$Boolean_expected", "x"}}},
        {"Pr (b U[0;5] (i = 1))", {{"$Property_must_be_side-effect_free", "Pr (b U[0;5] (i = 1))"}}},
    };
    for (const auto &c : cases) {
        // Compares the complete list, so a follow-up error on the same operand fails the row as
        // well.
        EXPECT_EQ(c.errors, check(c.query)) << c.query;
    }
}

TEST_F(PropertyChecks, pathQuantifiersMustNotNest) {
    // The grammar only nests quantifiers in this one form.
    auto errors = check("A[] (b && A<> P.t)");
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("$Nesting_of_path_quantifiers_is_not_allowed", errors[0].first);
    // The error covers the whole operand of the outer quantifier, not just the inner A<> P.t.
    EXPECT_EQ("b && A<> P.t", errors[0].second);

    // Other nestings can only be built directly.
    model.system->clearErrors();
    QueryCollector collector(model.system.get());
    parsePropertyString("E<> b\nA[] P.t", &collector);
    // Must stop the test on failure, since both formulas are indexed below.
    ASSERT_EQ(2u, collector.formulas.size());
    expression_t inner = collector.formulas[0];
    TypeChecker checker(model.system.get());
    checker.checkProperty(expression_t::createUnary(Constants::AG, inner, inner.getPosition(), type_t()));
    checker.checkProperty(expression_t::createBinary(Constants::LEADS_TO, collector.formulas[1], inner,
                                                     inner.getPosition(), type_t()));
    // Both operands of the leads-to are path formulas: A[] P.t on line 2, E<> b on line 1.
    EXPECT_EQ((std::vector<Diagnostic>{{1, "$Nesting_of_path_quantifiers_is_not_allowed"},
                                       {2, "$Nesting_of_path_quantifiers_is_not_allowed"},
                                       {1, "$Nesting_of_path_quantifiers_is_not_allowed"}}),
              model.errors());
}

} // namespace
