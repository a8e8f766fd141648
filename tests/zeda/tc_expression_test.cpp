// Typing of single expressions against a loaded model.

#include "tc_support.h"

#include "zeda/kinds.h"

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

// The names that the fixture's expressions use. Changing a type or a bound here changes what the
// tables below mean: v and ca have four elements to fit the quantifiers over int[0,3], sa is
// indexed by the scalar set S so that an integer index is wrong, and N is constant so that
// assigning to it is refused. The cost variables c and d are not declared here but by the fixture.
const char *DECLARATIONS = "clock x, y; int i, j; bool b; const int N = 5; chan ch;\n"
                           "int v[4]; clock ca[4]; typedef scalar[3] S; int sa[S]; chan chs[2];\n"
                           "void inc() { i++; }\n"
                           "int get() { return i; }\n";

/// A message and its column in the expression text.
struct Located {
    std::string message;
    int32_t column;
    // EXPECT_EQ on vectors of Located needs this. Message and column both have to agree, so the
    // right message at the wrong operand fails.
    bool operator==(const Located &other) const { return message == other.message && column == other.column; }
};

// GoogleTest finds this operator through the namespace of Located and prints, say,
// `$Type_error@4`, where it would otherwise dump the bytes of the object.
std::ostream &operator<<(std::ostream &out, const Located &l) {
    return out << l.message << "@" << l.column;
}

class ExpressionTyping : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so tests do not share this model, but the
    // rows of one table do. The callback receives the system and adds c and d as cost variables,
    // which rows such as `c += 3` and `c = d` rely on.
    tc::Model model{tc::withDeclarations(DECLARATIONS), [](TimedAutomataSystem &s) {
                        tc::declareCost(s, "c");
                        tc::declareCost(s, "d");
                    }};

    // Parses and types one expression against the fixture's model. The lists of the system are
    // cleared first, so errors() and warnings() afterwards speak for the latest expression alone.
    // Call them before the next check().
    expression_t check(const std::string &text) {
        model.system->clearErrors();
        model.system->clearWarnings();
        return parseAndCheckExpression(text.c_str(), model.system.get(), true);
    }

    static std::vector<Located> located(const std::vector<ZEDA::error_t> &list) {
        std::vector<Located> result;
        for (const ZEDA::error_t &e : list) {
            // Subtracting the start of the line from the error's position gives the zero-based
            // column in the expression: in `1 + (N = 3)` an error at N has column 5.
            result.push_back({e.message, e.position.start - static_cast<int32_t>(e.start.position)});
        }
        return result;
    }
    std::vector<Located> errors() const { return located(model.system->getErrors()); }
    std::vector<Located> warnings() const { return located(model.system->getWarnings()); }
};

// An expression that must be accepted, and the kind its type must have.
struct TypedCase {
    const char *text;
    kind_t type;
};

TEST_F(ExpressionTyping, operatorsGiveTheirTypes) {
    // Conditions on clocks keep the most specific kind that still fits. `x < 5` is an INVARIANT,
    // and joining it with a plain boolean by `||` keeps it one, but a disjunction of two clock
    // bounds or a negation is just a CONSTRAINT. The quantifiers follow the same pattern: forall
    // acts like a conjunction and stays INVARIANT, exists acts like a disjunction and becomes
    // CONSTRAINT. Comparing a clock with 2.5, or two clocks by `!=`, gives a plain BOOL.
    const TypedCase cases[] = {
        {"x + 1", CLOCK},
        {"1 - x", FLOATING},
        {"x - y", DIFF},
        {"x + y", FLOATING},
        {"2 * x", FLOATING},
        {"true + 1", INT},
        {"-x", FLOATING},
        {"i % 3 <? j", INT},
        {"x < 5", INVARIANT},
        {"5 < x", INVARIANT},
        {"x >= 5", INVARIANT},
        {"x - y < 3", INVARIANT},
        {"x == 5", GUARD},
        {"x != 5", CONSTRAINT},
        {"x != y", BOOL},
        {"x < 2.5", BOOL},
        {"x' == 0", RATE_INVARIANT},
        {"0 == x'", RATE_INVARIANT},
        {"x < 5 && y' == 1", RATE_INVARIANT},
        {"x' == (b ? 1 : 0)", RATE_INVARIANT},
        {"forall (k : int[0,3]) ca[k]' == 0", RATE_INVARIANT},
        {"b || x < 5", INVARIANT},
        {"x < 5 || y < 3", CONSTRAINT},
        {"b || x == 5", GUARD},
        {"!(x < 5)", CONSTRAINT},
        {"not b", BOOL},
        {"b xor i", BOOL},
        {"x == 1 && i > 0", GUARD},
        {"c += 3", COST},
        {"i += true", INT},
        {"(b ? i : j) = 1", INT},
        {"x = 2.5", CLOCK},
        {"i++", INT},
        {"v[2]", INT},
        {"ca[i]", CLOCK},
        {"forall (k : int[0,3]) ca[k] < 5", INVARIANT},
        {"exists (k : int[0,3]) ca[k] < 5", CONSTRAINT},
        {"forall (k : int[0,3]) v[k] > 0", BOOL},
        {"sum (k : int[0,3]) v[k]", INT},
        {"sum (k : int[0,3]) ca[k]", FLOATING},
        {"cos(1)", FLOATING},
        {"floor(x)", FLOATING},
        {"pow(x, 2)", FLOATING},
        {"get() + 1", INT},
        {"inc()", VOID_TYPE},
    };
    for (const TypedCase &c : cases) {
        expression_t e = check(c.text);
        EXPECT_TRUE(errors().empty()) << c.text << ": " << ::testing::PrintToString(errors());
        // Asserted before the type is looked at, because an empty expression has none to examine.
        // A failure here ends the test, so later rows are not run.
        ASSERT_FALSE(e.empty()) << c.text;
        EXPECT_TRUE(e.getType().is(c.type)) << c.text << " typed " << e.getType().toString();
    }
}

TEST_F(ExpressionTyping, computedDoublesAreFloatingNotLiterals) {
    // Compares the kind itself: a value computed from a clock is FLOATING, whereas DOUBLE is the
    // kind of the literal 2.5.
    EXPECT_EQ(FLOATING, check("1 - x").getType().getKind());
    EXPECT_EQ(DOUBLE, check("2.5").getType().getKind());
}

// An expression that must be refused. `errors` is the full list in order, so an extra error that
// follows from the first one fails the row.
struct FaultCase {
    const char *text;
    std::vector<Located> errors;
};

TEST_F(ExpressionTyping, faultsAreReportedOnceAtTheirOperand) {
    // The column shows which operand is blamed: in `sqrt(ch)` it is 5, the argument, and in `ch +
    // 1` it is 0, where the whole sum starts. The exists row expects two errors because `1 + x` is
    // well typed but not boolean, so the body is reported at 22 and the quantifier at 0. In `(c =
    // d) + 1` the operand itself has no type, so nothing is added for the sum.
    const FaultCase cases[] = {
        {"c = d", {{"$Incompatible_types", 0}}},
        {"c -= 3", {{"$Non-integer_types_must_use_regular_assignment_operator", 0}}},
        {"N = 3", {{"$Left_hand_side_value_expected", 0}}},
        {"1 + (N = 3)", {{"$Left_hand_side_value_expected", 5}}},
        {"b++", {{"$Integer_expected", 0}}},
        {"N++", {{"$Left_hand_side_value_expected", 0}}},
        {"i[0]", {{"$Array_expected", 0}}},
        {"x ? 1 : 2", {{"$First_argument_of_inline_if_must_be_an_integer", 0}}},
        {"b ? i : ch", {{"$Incompatible_arguments_to_inline_if", 0}}},
        {"sqrt(ch)", {{"$Number_expected", 5}}},
        {"i'", {{"$Type_error", 0}}},
        {"ch + 1", {{"$Type_error", 0}}},
        {"x < 5 || x' == 1", {{"$Type_error", 0}}},
        // A location's rates hold whatever a disjunction's other side says; a conditional rate is written
        // as its value.
        {"b || x' == 0", {{"$Clock_rates_in_disjunctions_are_not_supported", 0}}},
        {"b imply x' == 0", {{"$Clock_rates_in_disjunctions_are_not_supported", 7}}},
        {"forall (k : int[0,3]) (v[k] > 0 || ca[k]' == 0)",
         {{"$Clock_rates_in_disjunctions_are_not_supported", 23}}},
        {"exists (k : int[0,3]) 1 + x", {{"$Boolean_expected", 22}, {"$Type_error", 0}}},
        // A failed operand silences every expression above it.
        {"(c = d) + 1", {{"$Incompatible_types", 1}}},
        {"b && !(1 + x)", {{"$Type_error", 5}}},
        // A channel is no value, so it cannot be assigned, not even inside an expression.
        {"i = ((ch = ch) == ch)", {{"$Invalid_assignment_expression", 6}}},
        {"b ? (chs = chs) == chs : false", {{"$Invalid_assignment_expression", 5}}},
    };
    for (const FaultCase &c : cases) {
        check(c.text);
        EXPECT_EQ(c.errors, errors()) << c.text;
    }
}

TEST_F(ExpressionTyping, softErrorsStillTypeTheExpression) {
    // These faults are recorded, yet the expression keeps the type it would have had without them.
    // `sa[2]` has an index that is not of the scalar set, reported at column 3, but the element is
    // still an INT.
    const struct {
        const char *text;
        kind_t type;
        Located error;
    } cases[] = {
        {"b += 1", BOOL, {"$Increment_operator_can_only_be_used_for_integers_and_cost_variables", 0}},
        {"sa[2]", INT, {"$Incompatible_type", 3}},
        {"forall (k : int[0,3]) v[k]++ > 0", BOOL, {"$Expression_must_be_side-effect_free", 22}},
    };
    for (const auto &c : cases) {
        expression_t e = check(c.text);
        // A list of one element, so the error must be reported and nothing may be added to it.
        EXPECT_EQ(std::vector<Located>{c.error}, errors()) << c.text;
        EXPECT_TRUE(e.getType().is(c.type)) << c.text << " typed " << e.getType().toString();
    }
}

TEST_F(ExpressionTyping, aParseErrorLeavesTheExpressionUnchecked) {
    // `ch + 1` would itself be a type error, as the table of faults shows. Finding a single error,
    // and that one about syntax, proves that the type check did not run on the broken text.
    check("ch + 1 +");
    ASSERT_EQ(1u, errors().size());
    // rfind with position 0 can match just at the start, so this tests for a prefix and leaves
    // open what follows `$syntax_error` in the message.
    EXPECT_EQ(0u, errors()[0].message.rfind("$syntax_error", 0)) << errors()[0];
    // Empty text gives an empty expression, the case that the other tests rule out before they ask
    // for a type.
    EXPECT_TRUE(check("").empty());
}

// The type relations behind assignment, comparison and argument passing.

TEST(TypeRelations, rangesMatchByBoundExpressions) {
    // With N = 5 the ranges of a and d hold the same values 0..4, but the bounds `4` and `N-1` are
    // different expressions. Matching therefore fails, while assignment, which asks for less, is
    // allowed.
    tc::Model ranges(
        tc::withDeclarations("const int N = 5; int[0,4] a, b; int[0,4] c; int[0,N-1] d; int e;"));
    // The result of global() is dereferenced unchecked, so the name must be one that the model
    // declares.
    auto type = [&](const char *name) { return ranges.global(name)->symbol.getType(); };
    TypeChecker rangeChecker(ranges.system.get());
    EXPECT_TRUE(rangeChecker.typesMatch(type("a"), type("c")));
    EXPECT_FALSE(rangeChecker.typesMatch(type("a"), type("d")));
    EXPECT_TRUE(rangeChecker.canAssign(type("a"), type("d")));
}

TEST(TypeRelations, structsMatchByFieldNamesAndTypes) {
    // p_t and q_t are separate typedefs with equal fields, which is enough to match. r_t differs
    // from them just in the name of its second field, and that alone breaks the match.
    tc::Model structs(tc::withDeclarations("typedef struct { int a; bool b; } p_t;\n"
                                           "typedef struct { int a; bool b; } q_t;\n"
                                           "typedef struct { int a; bool c; } r_t;\n"
                                           "p_t p; q_t q; r_t r;"));
    auto type = [&](const char *name) { return structs.global(name)->symbol.getType(); };
    TypeChecker structChecker(structs.system.get());
    EXPECT_TRUE(structChecker.typesMatch(type("p"), type("q")));
    EXPECT_FALSE(structChecker.typesMatch(type("p"), type("r")));
}

TEST(TypeRelations, channelClassesDecideArgumentFit) {
    tc::Model channels(
        tc::withDeclarations("chan p; urgent chan u; broadcast chan bc; urgent broadcast chan ub;\n"
                             "void f(urgent chan &x) {} void g(chan &x) {}"));
    TypeChecker channelChecker(channels.system.get());
    auto type = [&](const char *name) { return channels.global(name)->symbol.getType(); };
    // Two urgent channels match although one of them is also broadcast, whereas a plain and a
    // broadcast channel do not match.
    EXPECT_TRUE(channelChecker.typesMatch(type("u"), type("ub")));
    EXPECT_FALSE(channelChecker.typesMatch(type("p"), type("bc")));

    // argumentFits takes the argument as an expression and not as a type, so the variable is
    // wrapped in an identifier expression.
    auto argument = [&](const char *name) {
        expression_t e = expression_t::createIdentifier(channels.global(name)->symbol);
        return e;
    };
    // The REF prefix makes the type of a reference parameter, as in `chan &x`, out of a variable's
    // type. Fit is not symmetric: a plain channel may be passed for an urgent parameter, but an
    // urgent one may not be passed for a plain parameter.
    type_t urgentParameter = type_t::createPrefix(type("u"), REF);
    type_t plainParameter = type_t::createPrefix(type("p"), REF);
    EXPECT_TRUE(channelChecker.argumentFits(urgentParameter, argument("p")));
    EXPECT_FALSE(channelChecker.argumentFits(plainParameter, argument("u")));
}

TEST(TypeRelations, writableLeftHandSides) {
    tc::Model m(
        "int v[3]; int i; const int N = 2;\n"
        "process P() { int z; state s; init s; trans s -> s { select k : int[0,2]; assign v[k] = 1; }; }\n"
        "system P;");
    TypeChecker lvalues(m.system.get());
    // The assignment `v[k] = 1` has its left side as first operand, so [0] is `v[k]`. It can be
    // written because v is not constant, but k comes from the select and ranges over 0..2, so the
    // element is not one fixed variable.
    expression_t subscript = m.templ("P").edges.front().assignment[0];
    EXPECT_TRUE(lvalues.isWritableLeftHandSide(subscript));
    EXPECT_FALSE(lvalues.refersToOneVariable(subscript));
}

TEST_F(ExpressionTyping, fieldsOfProcessesAreReadOnly) {
    tc::Model m("process P() { int z; state s; init s; }\nQ = P();\nsystem Q;");
    // Drops whatever loading the model reported, so the comparison below sees the errors of `Q.z =
    // 1` and no others. The variable z can be assigned inside P, but not through the process name.
    m.system->clearErrors();
    parseAndCheckExpression("Q.z = 1", m.system.get(), true);
    EXPECT_EQ(std::vector<std::string>{"$Left_hand_side_value_expected"},
              tc::messages(m.system->getErrors()));
}

} // namespace

namespace {

TEST_F(ExpressionTyping, libraryFunctionsAreTypedByTheirSignatures) {
    // abs stays within integers and fint brings a double back to INT, which is why `fint(2.7) + i`
    // is an INT. The other calls give FLOATING even for integer arguments, as in `hypot(3, 4)`.
    const TypedCase typed[] = {
        {"abs(i - 7)", INT},       {"fint(2.7) + i", INT},     {"fmin(x, 2) + fmax(1, 0.5)", FLOATING},
        {"hypot(3, 4)", FLOATING}, {"atan2(y, x)", FLOATING},  {"log10(1000)", FLOATING},
        {"round(2.5) < x", BOOL},  {"fmod(7.5, 2)", FLOATING}, {"tanh(cbrt(-8))", FLOATING},
    };
    for (const TypedCase &c : typed) {
        expression_t e = check(c.text);
        EXPECT_TRUE(errors().empty()) << c.text << ": " << ::testing::PrintToString(errors());
        ASSERT_FALSE(e.empty()) << c.text;
        EXPECT_TRUE(e.getType().is(c.type)) << c.text << " typed " << e.getType().toString();
    }
    // A wrong argument is reported at that argument, column 8 for ch in `fmin(1, ch)`, but a wrong
    // number of arguments at the call itself, column 0. A function name without its parentheses is
    // no value and fails at the name.
    const FaultCase faults[] = {
        {"abs(2.5)", {{"$Integer_expected", 4}}},
        {"fmin(1, ch)", {{"$Number_expected", 8}}},
        {"hypot(1)", {{"$Wrong_number_of_arguments", 0}}},
        {"trunc(1, 2)", {{"$Wrong_number_of_arguments", 0}}},
        {"i + cosh", {{"$Type_error", 4}}},
    };
    for (const FaultCase &c : faults) {
        check(c.text);
        EXPECT_EQ(c.errors, errors()) << c.text;
    }
    // Printing the checked expression must give the text back, with the function names and the
    // order of their arguments kept.
    EXPECT_EQ("atan2(y, x) + abs(i)", check("atan2(y, x) + abs(i)").toString());
}

TEST(LibraryFunctions, aFunctionOfTheModelShadowsTheLibrarys) {
    // The model's abs gives 99 for -1 where the library's gives 1. The initialiser of k must be
    // accepted too, so the model's function is also usable where a constant is required.
    tc::Model m(tc::withDeclarations("int abs(int a) { return a + 100; }\nint k = abs(-1);\n"));
    EXPECT_TRUE(m.errors().empty());
    expression_t e = parseAndCheckExpression("abs(-1)", m.system.get(), true);
    // FUNCALL is the kind of a call to a function declared in the model, which shows that the name
    // was not taken for the library function.
    EXPECT_EQ(FUNCALL, e.getKind());
}

TEST(DoubleType, declarationsAndOperationsAreTyped) {
    // Integer constants may initialise doubles, both in the array a and in the field w's
    // neighbouring list, and the types are mixed freely in one initialiser.
    tc::Model m(tc::withDeclarations("const double K = 2.5; double d = K * 2; meta double md;\n"
                                     "double a[2] = {1, 0.5}; struct { int n; double w; } r = {1, 0.25};\n"
                                     "int i; bool b; clock x;\n"
                                     "double twice(double v, double &out) { out = v; return v * 2; }\n"));
    ASSERT_TRUE(m.errors().empty()) << ::testing::PrintToString(m.errors().size());
    // Integers and clocks widen to double in assignments, operands and value parameters, as in `d
    // = i`, `md = x` and `twice(i, d)`. Comparisons of doubles give BOOL.
    const TypedCase typed[] = {
        {"d + i", FLOATING},     {"d < 2", BOOL},         {"d == 1", BOOL},     {"d = i", FLOATING},
        {"d += 0.5", FLOATING},  {"a[1] /= 2", FLOATING}, {"fint(d) + i", INT}, {"twice(i, d)", FLOATING},
        {"b ? d : 1", FLOATING}, {"r.w * K", FLOATING},   {"md = x", FLOATING}, {"-d", FLOATING},
    };
    for (const TypedCase &c : typed) {
        // This test does not use the fixture's check(), so it has to clear the errors itself, or
        // those of one row would be counted against the next.
        m.system->clearErrors();
        expression_t e = parseAndCheckExpression(c.text, m.system.get(), true);
        EXPECT_TRUE(m.errors().empty()) << c.text;
        ASSERT_FALSE(e.empty()) << c.text;
        EXPECT_TRUE(e.getType().is(c.type)) << c.text << " typed " << e.getType().toString();
    }
    // An int takes a double only through fint; a constant stays constant; ++ is for ints.
    const char *refused[] = {"i = d", "K = 1.0", "d++", "twice(1.0, 2.0)", "d % 2"};
    // Only the presence of an error is required here, not its message or place. In `twice(1.0,
    // 2.0)` the second argument is at fault, since a literal cannot be bound to the reference
    // `out`.
    for (const char *text : refused) {
        m.system->clearErrors();
        parseAndCheckExpression(text, m.system.get(), true);
        EXPECT_FALSE(m.errors().empty()) << text;
    }
}

TEST(DoubleType, initialisersOfDoublesAreChecked) {
    // A double needs an initialiser computable at compile time, like an integer, so reading x or i
    // is refused. Braces do not suit a single double, and an array of doubles must get one value
    // per element.
    const std::pair<const char *, const char *> refused[] = {
        {"clock x; double d = x;", "$Must_be_computable_at_compile_time"},
        {"int i; double d = i + 0.5;", "$Must_be_computable_at_compile_time"},
        {"double d = {1.0, 2.0};", "$Invalid_initialiser"},
        {"double d[2] = {1.0};", "$Wrong_number_of_elements_in_array_initialiser"},
    };
    for (const auto &[declarations, message] : refused) {
        tc::Model m(tc::withDeclarations(std::string(declarations) + "\n"));
        // Each row loads a model of its own and must give exactly one message.
        EXPECT_EQ(std::vector<std::string>{message}, m.errorMessages()) << declarations;
    }
    tc::Model m(tc::withDeclarations("const double K = 2.5; double d = -K * 2, e = fabs(-1) + 1;\n"));
    // Constants, arithmetic and library calls on constants are computable: d is -2.5 * 2 = -5 and
    // e is 1 + 1 = 2.
    EXPECT_TRUE(m.errors().empty()) << ::testing::PrintToString(m.errorMessages());
}

// Here `double` is followed by `=` in the declaration and by `+` in the expression, so it is read
// as a name both times, and k is 2 + 1 = 3.
TEST(DoubleType, doubleStaysANameWhereNoDeclaratorFollows) {
    // Older models that use double as a name keep loading.
    tc::Model m(tc::withDeclarations("const int double = 2;\nint k = double + 1;\n"));
    EXPECT_TRUE(m.errors().empty());
}

} // namespace
