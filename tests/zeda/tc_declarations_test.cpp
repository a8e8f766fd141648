// Checks of declarations, initialisers, functions, statements, instances and processes.

#include "tc_support.h"

#include "zeda/kinds.h"

#include <map>
#include <set>
#include <string>

using namespace ZEDA;
using tc::Diagnostic;

namespace {

// One row of a table test: the declarations to load and the diagnostics they must produce, each a
// line and a message. `errors` has to be given, with {} meaning that none is expected, while
// `warnings` defaults to an empty list, so a row that leaves it out still demands that no warning
// appears.
struct DiagnosticCase {
    const char *declarations;
    std::vector<Diagnostic> errors;
    std::vector<Diagnostic> warnings = {};
};

// Both lists are compared whole and in order, so a missing, surplus or reordered diagnostic fails.
// The text is streamed into the failure message because the table tests call this in a loop and
// the report would otherwise not tell which row failed.
void expectDiagnostics(const std::string &text, const std::vector<Diagnostic> &errors,
                       const std::vector<Diagnostic> &warnings) {
    // The EXPECT checks that follow do not stop the test, so a mismatch in the errors still lets
    // the warnings and the remaining rows be compared.
    tc::Model m(text);
    EXPECT_EQ(errors, m.errors()) << text;
    EXPECT_EQ(warnings, m.warnings()) << text;
}

TEST(DeclarationChecks, aCleanModelHasNoDiagnostics) {
    // The declarations lean on one another: N sizes v, the inner arrays of w and the parameter of
    // sum3, and id_t runs over 0..N-1, that is 0..2, which are the valid indices of a. The
    // initialiser of q names its fields in reverse order and is still complete, since both fields
    // get a value.
    expectDiagnostics(
        tc::withDeclarations("const int N = 3;\n"
                             "typedef int[0,N-1] id_t;\n"
                             "typedef struct { int a; bool b; } rec_t;\n"
                             "int v[N] = {1, 2, 3};\n"
                             "int w[2][N] = {{1, 2, 3}, {4, 5, 6}};\n"
                             "rec_t r = {1, true};\n"
                             "rec_t q = {b: false, a: 2};\n"
                             "meta int m;\n"
                             "urgent chan u; broadcast chan bc; clock x;\n"
                             "int sum3(const int &a[N]) { int s = 0; for (k : id_t) s += a[k]; return s; }\n"
                             "void reset() { x = 0; }\n"),
        {}, {});
}

TEST(DeclarationChecks, declaredTypesAndInitialisers) {
    const DiagnosticCase cases[] = {
        {"meta chan m;", {{1, "$This_type_cannot_be_declared_const_or_meta"}}},
        {"int i;\nint[0, i] r;", {{2, "$Must_be_computable_at_compile_time"}}},
        {"int[0, true] r;", {{1, "$Integer_expected"}}},
        {"urgent int u;", {{1, "$Prefix_urgent_only_allowed_for_locations_and_channels"}}},
        {"broadcast int b;", {{1, "$Prefix_broadcast_only_allowed_for_channels"}}},
        {"int i;\nint j = i;", {{2, "$Must_be_computable_at_compile_time"}}},
        {"typedef struct { int a; int b; int c; } t;\nt s = {b: 1, 2};", {{2, "$Incomplete_initialiser"}}},
        {"typedef struct { int a; int b; } t;\nt s = {a: 1, z: 2};",
         {{2, "$Unknown_field"}, {2, "$Incomplete_initialiser"}}},
        {"typedef struct { int a; int b; int c; } t;\nt s = {a: 1, a: 2, 3};",
         {{2, "$Multiple_initialisers_for_field"}, {2, "$Incomplete_initialiser"}}},
        {"typedef struct { int a; } t;\nt s = {1,\n 2};", {{3, "$Too_many_elements_in_initialiser"}}},
        {"int v[2] = {a: 1,\n b: 2};",
         {{1, "$Field_name_not_allowed_in_array_initialiser"},
          {2, "$Field_name_not_allowed_in_array_initialiser"}}},
        {"int v[2] = {true, 2};\nbool w[1] = {1};", {}},
        {"int i = 2.5;", {{1, "$Invalid_initialiser"}}},
        {"int i = {1, 2};", {{1, "$Invalid_initialiser"}}},
    };
    for (const DiagnosticCase &c : cases) {
        expectDiagnostics(tc::withDeclarations(c.declarations), c.errors, c.warnings);
    }
}

// A refused floating-point literal is reported at its own text, not over the whole model.
TEST(DeclarationChecks, floatingInitialiserIsReportedAtTheLiteral) {
    // `from` and `to` are zero-based columns in the literal's line, with `to` just past its end.
    // In `int x = 2.5;` the digit 2 is at column 8 and the literal has three characters, which
    // gives 8 and 11.
    const struct {
        const char *declarations;
        int32_t line, from, to;
    } cases[] = {
        {"int k;\nint x = 2.5;", 2, 8, 11},
        {"int v[2] = {1,\n  1.5e3};", 2, 2, 7},
    };
    for (const auto &c : cases) {
        tc::Model m(tc::withDeclarations(c.declarations));
        // This must be an ASSERT, because front() on an empty list is undefined. It also pins down
        // that the literal is reported once.
        ASSERT_EQ(1u, m.system->getErrors().size()) << c.declarations;
        const ZEDA::error_t &e = m.system->getErrors().front();
        EXPECT_EQ("$Invalid_initialiser", e.message);
        EXPECT_EQ(c.line, e.start.line) << c.declarations;
        EXPECT_EQ(c.line, e.end.line) << c.declarations;
        // The error's position counts through the whole text, and start.position is the value at
        // which its line begins, so the difference is a column that does not depend on what
        // withDeclarations puts around the declarations.
        EXPECT_EQ(c.from, e.position.start - static_cast<int32_t>(e.start.position)) << c.declarations;
        EXPECT_EQ(c.to, e.position.end - static_cast<int32_t>(e.end.position)) << c.declarations;
    }
}

// An array initialiser must give exactly one value per element, also when the size is a constant
// expression and in nested arrays.
TEST(DeclarationChecks, arrayInitialiserOfTheWrongLengthIsAnError) {
    // N + 1 evaluates to 3, so two values are one short. In the nested case the inner list {3} is
    // at fault, and the line break before it shows that the error belongs to that list and not to
    // the outer one. An array indexed by int[1,3] has three elements although its indices do not
    // start at 0, so three values are accepted.
    const DiagnosticCase cases[] = {
        {"int v[3] = {1, 2};", {{1, "$Wrong_number_of_elements_in_array_initialiser"}}},
        {"int v[3] = {1, 2, 3, 4};", {{1, "$Wrong_number_of_elements_in_array_initialiser"}}},
        {"const int N = 2;\nint v[N + 1] = {1, 2};", {{2, "$Wrong_number_of_elements_in_array_initialiser"}}},
        {"int w[2][2] = {{1, 2},\n {3}};", {{2, "$Wrong_number_of_elements_in_array_initialiser"}}},
        {"int[1,3] v[int[1,3]] = {1, 2, 3};", {}},
        {"void f() { int v[2] = {1}; }", {{1, "$Wrong_number_of_elements_in_array_initialiser"}}},
    };
    for (const DiagnosticCase &c : cases) {
        expectDiagnostics(tc::withDeclarations(c.declarations), c.errors, c.warnings);
    }
    // A size given by a template parameter is known only per process.
    expectDiagnostics("process P(const int n) { int v[n] = {1, 2}; state s; init s; }\nQ = P(2);\nsystem Q;",
                      {}, {});
}

TEST(DeclarationChecks, functionsAndStatements) {
    // Rows with a third member expect a warning instead of an error: a statement without effect is
    // accepted but pointed out. In `for (i = 0; i; i)` that holds for the step expression, while
    // the plain `i` used as the condition adds no second warning. An assignment to an integer is a
    // valid loop condition, but a bare clock is not a truth value.
    const DiagnosticCase cases[] = {
        {"clock f() { return 0; }", {{1, "$Invalid_return_type"}}},
        // A value parameter is stored as a local, which void cannot be; a reference is refused as such.
        {"typedef void V;\nvoid f(int a,\n void v, int b,\n V w[2]) { }",
         {{3, "$Type_is_not_allowed_in_functions"}, {4, "$Type_is_not_allowed_in_functions"}}},
        {"void f(void &v) { }", {{1, "$Reference_to_this_type_not_allowed"}}},
        {"int i;\nvoid f() {\n i == 1; }", {}, {{3, "$Expression_does_not_have_any_effect"}}},
        {"int i;\nvoid f() { i = 1; }\nvoid g() { f(); }", {}},
        {"chan c;\nvoid f() {\n c; }", {{3, "$Invalid_assignment_expression"}}},
        // Clock constraints in bodies read the clocks' values; what is no constraint stays refused.
        {"clock x, y; int i;\nvoid f() {\n if (x < 1 && !(x - y == 2)) i = 1; }", {}},
        {"clock x; bool b;\nbool g() { return x != 1 || b; }\nvoid f() { b = x >= 2; }", {}},
        {"clock x; int i;\nvoid f() {\n if (x) i = 1; }", {{3, "$Boolean_expected"}}},
        {"clock x; int i;\nvoid f() {\n i = x; }", {{3, "$Incompatible_types"}}},
        {"int i;\nvoid f() { while (\n i = 1) i++; }", {}},
        {"clock x;\nvoid f() { do { } while (\n x > 1); }", {}},
        {"void f() {\n for (k : const int) { } }", {{2, "$Range_expected"}}},
        {"void f() {\n for (k : clock) { } }", {{2, "$Scalar_set_or_integer_expected"}}},
        {"int i;\nint g() { i = 1; return i; }\nvoid f() {\n int l = g(); }",
         {{4, "$Initialiser_must_be_side-effect_free"}}},
        {"typedef struct { int a; } r_t;\nr_t f() {\n return true; }", {{3, "$Incompatible_argument"}}},
        {"int i;\nvoid f() {\n assert(i = 1); }", {{3, "$Assertion_must_be_side-effect_free"}}},
        {"int i;\nvoid f() {\n for (i = 0; i; i) { } }", {}, {{3, "$Expression_does_not_have_any_effect"}}},
    };
    for (const DiagnosticCase &c : cases) {
        expectDiagnostics(tc::withDeclarations(c.declarations), c.errors, c.warnings);
    }
}

// The body covers the ways a name can be met: h is read in a local's initialiser, g in an
// assignment, k is written, and p and r are parameters. Writing through the reference r does not
// enter the changes of f.
TEST(DeclarationChecks, functionsRecordWhatTheyChangeAndRead) {
    tc::Model m(tc::withDeclarations(
        "int g, h, k;\nint f(int p, int &r) { int l = h; l = g; r = l + p; k = 1; return l; }"));
    // front() gives f because it is the first function among the globals. A function declared
    // ahead of it in the text would be inspected in its place.
    function_t &f = m.system->getGlobals().functions.front();
    // Symbols are turned into names so that the result can be compared with plain string sets and
    // prints readably when it differs.
    auto names = [](const std::set<symbol_t> &set) {
        std::set<std::string> result;
        for (const symbol_t &s : set) {
            result.insert(s.getName());
        }
        return result;
    };
    // Locals and parameters are the function's own business; an assigned variable counts as read.
    EXPECT_EQ((std::set<std::string>{"k"}), names(f.changes));
    // k is expected here although the body never reads its value.
    EXPECT_EQ((std::set<std::string>{"g", "h", "k"}), names(f.dependencies));
}

TEST(DeclarationChecks, callsOfPureFunctionsOverConstantsAreComputable) {
    tc::Model m(tc::withDeclarations("const int N = 2; int g;\n"
                                     "int twice(int a) { return 2 * a; }\n"
                                     "int global() { return g; }\n"
                                     "int v[twice(N)] = {1, 2, 3, 4};\n"
                                     "int w[global()];"));
    EXPECT_EQ((std::vector<Diagnostic>{{5, "$Must_be_computable_at_compile_time"}}), m.errors());
}

// A function records the variables it and the functions below it read, not those functions: a chain of
// calls made each function hold every function below it. What is read two calls down still counts.
TEST(DeclarationChecks, functionsRecordTheVariablesOfTheirCalleesButNotTheCallees) {
    tc::Model m(tc::withDeclarations("const int N = 2; int g;\n"
                                     "int f0(int a) { return g + a; }\n"
                                     "int f1(int a) { return f0(a) + f0(N); }\n"
                                     "int f2() { return f1(1); }\n"
                                     "int k0() { return N; }\n"
                                     "int k1() { return k0() + 1; }\n"
                                     "int w[f2()];\n"
                                     "int u[k1()];"));
    EXPECT_EQ((std::vector<Diagnostic>{{7, "$Must_be_computable_at_compile_time"}}), m.errors());
    // A function gets an entry here when its first dependency is inserted, so one that recorded
    // nothing would be absent from the map and not present with an empty set.
    std::map<std::string, std::set<std::string>> recorded;
    for (const function_t &f : m.system->getGlobals().functions) {
        for (const symbol_t &s : f.dependencies) {
            recorded[f.symbol.getName()].insert(s.getName());
        }
    }
    const std::map<std::string, std::set<std::string>> expected = {
        {"f0", {"g"}}, {"f1", {"g", "N"}}, {"f2", {"g", "N"}}, {"k0", {"N"}}, {"k1", {"N"}}};
    // Comparing the whole map also catches surplus names, such as f0 in the set of f1 or the
    // parameter a in that of f0.
    EXPECT_EQ(expected, recorded);
}

TEST(DeclarationChecks, instancesAndProcesses) {
    // A break after `P(` puts the argument on a line of its own, which tells an error at the
    // argument from one at the parameter. A reference needs a variable that is fixed at compile
    // time: v[1] is accepted and v[i] is not. `system P;` leaves the parameter free, which works
    // for the bounded int[0,2] but not for an unbounded const int, nor when the parameter sizes a
    // scalar set.
    const DiagnosticCase cases[] = {
        {"int i;\nprocess P(const int k) { state s; init s; }\nQ = P(\n i);\nsystem Q;",
         {{4, "$Incompatible_argument"}}},
        {"int v[2]; int i;\nprocess P(int &r) { state s; init s; }\nQ = P(\n v[i]);\nsystem Q;",
         {{4, "$Incompatible_argument"}}},
        {"int i;\nprocess P(const int k) { state s; init s; }\nQ = P(\n i = 1);\nsystem Q;",
         {{4, "$Argument_must_be_side-effect_free"}}},
        {"int v[2];\nprocess P(int &r) { state s; init s; }\nQ = P(v[1]);\nsystem Q;", {}},
        {"process P(bool &r) { state s; init s; }\nQ = P(\n 1 < 2);\nsystem Q;",
         {{3, "$Incompatible_argument"}}},
        {"process P(const int k) { state s; init s; }\nsystem P;",
         {{1, "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar"}}},
        {"process P(int[0,2] k) { state s; init s; }\nsystem P;", {}},
        {"process P(int[1,3] n) { typedef scalar[n] S; state s; init s; }\nsystem P;",
         {{1, "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_declaration_or_"
              "select_expression"}}},
        // A reference parameter is never a compile-time constant, also when it is a constant reference.
        {"process P(const int &r) { int v[r]; state s; init s; }\nconst int K = 2;\nQ = P(K);\nsystem Q;",
         {{1, "$Must_be_computable_at_compile_time"}}},
    };
    for (const DiagnosticCase &c : cases) {
        // These rows are complete models with their own processes and system line, so they are
        // passed on without withDeclarations.
        expectDiagnostics(c.declarations, c.errors, c.warnings);
    }
}

} // namespace
