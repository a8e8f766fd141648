// The model loaders run the type checker after a parse without errors.

#include "tc_support.h"

#include "zeda/modelloader.h"

#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ZEDA;
using tc::Diagnostic;

namespace {

TEST(CheckedLoading, aCleanModelLoadsCheckedAndWithoutDiagnostics) {
    TimedAutomataSystem system;
    EXPECT_TRUE(loadTextModelString("clock x; int i;\n"
                                    "int next(int k) { if (k < 3) { return k + 1; } else { return 0; } }\n"
                                    "process P() { state s { x <= 5 }; init s;\n"
                                    " trans s -> s { guard x >= 2; assign i = next(i), x = 0; }; }\n"
                                    "system P;",
                                    &system, true));
    EXPECT_TRUE(system.getErrors().empty());
    EXPECT_TRUE(system.getWarnings().empty());
    // The checker ran: the invariant was rewritten and the guard typed.
    template_t &p = system.getTemplates().front();
    EXPECT_EQ("1 && x <= 5", p.locations.front().invariant.toString());
    EXPECT_TRUE(p.edges.front().guard.getType().is(Constants::INVARIANT));
}

TEST(CheckedLoading, typeErrorsAreReportedWithTheirLines) {
    TimedAutomataSystem system;
    EXPECT_FALSE(loadTextModelString("clock x; int i; chan c;\n"
                                     "process P() { state s; init s;\n"
                                     " trans s -> s { guard\n"
                                     " x + 1; sync\n"
                                     " i!; }; }\n"
                                     "system P;",
                                     &system, true));
    EXPECT_EQ((std::vector<Diagnostic>{{4, "$Expression_of_type (clock) $cannot_be_used_as_a_guard"},
                                       {5, "$Channel_expected"}}),
              tc::diagnostics(system.getErrors()));
}

TEST(CheckedLoading, aModelWithParseErrorsIsNotChecked) {
    // Chains of 2500 non-associative operators nest the tree too deeply for the recursive walks; each
    // 1000 levels are refused and replaced by a placeholder, so the model is reported instead of
    // overflowing the stack.
    std::string sum = "int i = 0", decrements = "int i; void f() { i";
    for (int k = 0; k < 2500; ++k) {
        sum += "-1";
        decrements += "--";
    }
    // Each use of a type name nests the type once more; records of two fields double it.
    std::string typedefs = "typedef int T0;\n", records = "typedef struct { int f; } R0;\n";
    for (int k = 0; k < 1001; ++k) {
        typedefs += "typedef T" + std::to_string(k) + " T" + std::to_string(k + 1) + ";\n";
    }
    for (int k = 0; k < 20; ++k) {
        std::string field = "R" + std::to_string(k);
        records += "typedef struct { " + field + " a; " + field + " b; } R" + std::to_string(k + 1) + ";\n";
    }
    typedefs += "T1001 v;\nprocess P() { state s; init s; }\nsystem P;";
    records += "R20 v;\nprocess P() { state s; init s; }\nsystem P;";
    sum += ";\nprocess P() { state s; init s; }\nsystem P;";
    decrements += "; }\nprocess P() { state s; init s; }\nsystem P;";
    const struct {
        const char *text;
        std::vector<std::string> errors;
    } cases[] = {
        {"clock x; int i = x;\nint j k;\nprocess P() { state s; init s; }\nsystem P;",
         {"$syntax_error: $unexpected identifier 'k', $expecting ';' $or ','"}},
        // A non-void function that can end without a value is refused while it is read.
        {"int f(int k) { if (k > 0) { return 1; } }\nint i = x;\nprocess P() { state s; init s; }\nsystem P;",
         {"$Return_statement_expected", "$Unknown_identifier: x"}},
        {sum.c_str(), {"$expression_nested_too_deeply", "$expression_nested_too_deeply"}},
        {decrements.c_str(), {"$expression_nested_too_deeply", "$expression_nested_too_deeply"}},
        {typedefs.c_str(), {"$memory_exhausted"}},
        {records.c_str(),
         {"$memory_exhausted", "$Invalid_type_in_structure", "$memory_exhausted",
          "$Invalid_type_in_structure"}},
    };
    for (const auto &c : cases) {
        TimedAutomataSystem system;
        EXPECT_FALSE(loadTextModelString(c.text, &system, true));
        EXPECT_EQ(c.errors, tc::messages(system.getErrors())) << c.text;
    }
}

// Error recovery that discards a block or an iteration in a function must leave the builder's blocks
// and scopes as they were before it: the rest of the function is built, and its names resolve, as if
// the discarded part were not there.
TEST(CheckedLoading, recoveryInsideFunctionBodiesKeepsBlocksBalanced) {
    const std::string syntax = "$syntax_error: $unexpected ';'";
    const struct {
        const char *body;
        std::vector<std::string> errors;
    } cases[] = {
        // A block discarded inside an iteration's body (the iteration ended on the wrong block); its
        // brace was taken by the discarded block, so the last one is one too many.
        {"for (i : int[0,1]) { { int; } }", {syntax, "$syntax_error: $unexpected '}'"}},
        {"{ int; } for (k : int[0,1]) { x = k; }", {syntax}},
        // The iteration itself discarded: its variable goes out of scope with it.
        {"for (i : int[0,1]) x = ; x = i;", {syntax, "$Unknown_identifier: i"}},
        {"for (i : int[0,1]) if (x > 0) x = 1; else x = ; for (k : int[0,1]) x = k;", {syntax}},
        {"for (i : int[0,1]) for (j : int[0,1]) { { int; } x = ; } x = 2;",
         {syntax, syntax, "$syntax_error: $unexpected number '2'"}},
    };
    for (const auto &c : cases) {
        const std::string text =
            std::string("int x;\nvoid f() { ") + c.body + " }\nprocess P() { state s; init s; }\nsystem P;";
        TimedAutomataSystem system;
        EXPECT_FALSE(loadTextModelString(text.c_str(), &system, true)) << text;
        EXPECT_EQ(c.errors, tc::messages(system.getErrors())) << text;
    }
}

// A struct type written as an index type declares fields with dimensions of their own; they must not
// upset the count of the enclosing declarator's index types, also when error recovery drops them.
TEST(CheckedLoading, declaratorsInsideADimensionKeepTheirOwnIndexCount) {
    const std::string array = "$Array_must_be_defined_over_an_integer_range_or_a_scalar_set";
    const std::string syntax = "$syntax_error: $unexpected '}', $expecting ';' $or ','";
    const struct {
        const char *declaration;
        std::vector<std::string> errors;
    } cases[] = {
        {"int a[T][struct { int b[2]; }];", {array}},
        {"int a[T][struct { int b[2][T]; }][T];", {array}},
        {"void f(int a[T][struct { int b[T]; }]) { }", {array}},
        {"int a[T][sum (i : struct { int b[2]; }) 1][T];",
         {"$Quantifier_must_range_over_integer_or_scalar_set"}},
        {"int a[T][struct { int b[2] }][T];", {syntax, array}},
        {"int a[T][T][struct { int b[T][2] }];", {syntax, array}},
    };
    for (const auto &c : cases) {
        const std::string text = std::string("typedef int[0,1] T;\n") + c.declaration +
                                 "\nint after[T][2];\nprocess P() { state s; init s; }\nsystem P;";
        TimedAutomataSystem system;
        EXPECT_FALSE(loadTextModelString(text.c_str(), &system, true)) << text;
        EXPECT_EQ(c.errors, tc::messages(system.getErrors())) << text;
    }
}

// Stored models use switch, case, break and continue as names, in both syntaxes.
TEST(CheckedLoading, statementWordsAreOrdinaryNames) {
    const struct {
        const char *text;
        bool newSyntax;
        std::vector<std::string> errors;
    } cases[] = {
        {"typedef struct { bool switch; int case; } Rec; Rec r;\n"
         "int continue = 1;\n"
         "void f() { r.switch = !r.switch; r.case = continue + 1; }\n"
         "process P() { state s; init s; trans s -> s { assign f(); }; }\nsystem P;",
         true,
         {}},
        {"int continue = 1, switch;\n"
         "process P() { state s; init s; trans s -> s { assign switch = continue; }; }\nsystem P;",
         false,
         {}},
        // No longer refused as an unsupported statement: an expression over an undeclared name.
        {"void f() { break; }\nprocess P() { state s; init s; }\nsystem P;",
         true,
         {"$Unknown_identifier: break"}},
    };
    for (const auto &c : cases) {
        TimedAutomataSystem system;
        EXPECT_EQ(c.errors.empty(), loadTextModelString(c.text, &system, c.newSyntax)) << c.text;
        EXPECT_EQ(c.errors, tc::messages(system.getErrors())) << c.text;
        EXPECT_TRUE(system.getWarnings().empty()) << c.text;
    }
}

// A name given twice in one record or one binding list leaves one of the two unreadable: a field
// selection finds the first field, an edge reads the last select binding. A name that only hides one
// of an enclosing scope is no repeat.
TEST(CheckedLoading, aNameRepeatedInOneRecordOrBindingListIsRefused) {
    const std::string process = "\nprocess P() { state s, t; init s; trans s -> t { ";
    const struct {
        std::string text;
        std::vector<Diagnostic> errors;
        std::vector<std::string> warnings;
    } cases[] = {
        {"typedef struct { int[0,3] a; int[0,7] a; } S;\nS r;" + process + "}; }\nsystem P;",
         {{1, "$Duplicate_definition_of a"}},
         {}},
        {"typedef struct { int b;\n struct { int a; int a; } a; int b; } S;\nS r;" + process +
             "}; }\nsystem P;",
         {{2, "$Duplicate_definition_of a"}, {2, "$Duplicate_definition_of b"}},
         {}},
        {"int z;" + process + "select i : int[0,1],\n i : int[5,6]; assign z = i; }; }\nsystem P;",
         {{3, "$Duplicate_definition_of i"}},
         {}},
        {"int z;" + process + "}; }\nsystem P;\ngantt { G(i : int[0,1], i : int[0,2]): P.s -> i; }",
         {{4, "$Duplicate_definition_of i"}},
         {}},
        {"int z;" + process +
             "}; }\nsystem P;\ngantt { G(i : int[0,1]): for (j : int[0,1], j : int[0,1]) P.s -> i; }",
         {{4, "$Duplicate_definition_of j"}},
         {}},
        // Hiding is not repeating: a field named as a field of a record inside it, a binding named as a
        // variable.
        {"typedef struct { struct { int a; } a; int b; } S;\nS r; int z;" + process +
             "select z : int[0,1]; assign r.a.a = z; }; }\nsystem P;",
         {},
         {"z $shadows_a_variable"}},
    };
    for (const auto &c : cases) {
        TimedAutomataSystem system;
        EXPECT_EQ(c.errors.empty(), loadTextModelString(c.text.c_str(), &system, true)) << c.text;
        EXPECT_EQ(c.errors, tc::diagnostics(system.getErrors())) << c.text;
        EXPECT_EQ(c.warnings, tc::messages(system.getWarnings())) << c.text;
    }
}

// The file loaders take the same road as the string loaders.
TEST(CheckedLoading, filesAreCheckedAndAnUnreadableXmlFileIsNot) {
    FILE *file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    std::fputs("clock x;\nprocess P() { state s {\n x + 1 }; init s; }\nsystem P;", file);
    std::rewind(file);
    TimedAutomataSystem text;
    EXPECT_FALSE(loadTextModel(file, &text, true));
    std::fclose(file);
    EXPECT_EQ((std::vector<Diagnostic>{{3, "$Expression_of_type (clock) $cannot_be_used_as_an_invariant"}}),
              tc::diagnostics(text.getErrors()));

    TimedAutomataSystem xml;
    EXPECT_EQ(-1, loadXmlModel("/nonexistent/model.xml", &xml, true));
    EXPECT_TRUE(xml.getErrors().empty());
}

// A named pipe that the caller opened is read from its open file: the writer may have written the
// whole document and gone before the loader runs, and opening the pipe again would wait for another
// writer for ever.
TEST(CheckedLoading, anXmlModelFromAPipeIsReadFromTheCallersOpenFile) {
    char folder[] = "/tmp/kalmur-pipe-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/model.xml";
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    std::thread writer([&path] {
        std::unique_ptr<FILE, int (*)(FILE *)> out(std::fopen(path.c_str(), "w"), std::fclose);
        std::fputs("<nta><declaration>clock x;</declaration><template><name>P</name>"
                   "<location id=\"a\"><name>a</name></location><init ref=\"a\"/></template>"
                   "<system>system P;</system></nta>",
                   out.get());
    });
    std::unique_ptr<FILE, int (*)(FILE *)> in(std::fopen(path.c_str(), "r"), std::fclose);
    writer.join();
    ASSERT_TRUE(in);
    TimedAutomataSystem system;
    EXPECT_EQ(0, loadXmlModel(path.c_str(), &system, true, in.get()));
    EXPECT_TRUE(system.getErrors().empty()) << ::testing::PrintToString(tc::messages(system.getErrors()));
    EXPECT_EQ(1u, system.getTemplates().size());
    std::remove(path.c_str());
    rmdir(folder);
}

TEST(CheckedLoading, xmlModelsAreCheckedToo) {
    TimedAutomataSystem system;
    const char *xml = "<nta><declaration>clock x;</declaration>"
                      "<template><name>P</name>"
                      "<location id=\"a\"><name>a</name><label kind=\"invariant\">5 &gt; x</label></location>"
                      "<init ref=\"a\"/></template>"
                      "<system>system P;</system></nta>";
    EXPECT_EQ(0, loadXmlModelString(xml, &system, true));
    EXPECT_TRUE(system.getErrors().empty()) << ::testing::PrintToString(tc::messages(system.getErrors()));
    EXPECT_TRUE(system.hasStrictInvariants());
}

} // namespace
