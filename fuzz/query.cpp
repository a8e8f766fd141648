// Fuzzes the query reader against a fixed small model: every property parsed is type-checked as the
// model checker's property builder does before it classifies it.

#include "zeda/builder.h"
#include "zeda/modelloader.h"
#include "zeda/parser.h"
#include "zeda/statementbuilder.h"
#include "zeda/system.h"
#include "zeda/typechecker.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Every input is parsed against this one system, so the text has to load without errors. The
// declarations depend on each other: N = 3 gives id_t the range 0 to 2, which is what admits the
// argument 1 in P(1).
const char *const modelText = "const int N = 3;\n"
                              "typedef int[0,N-1] id_t;\n"
                              "clock x, y; int i; bool b; int a[N]; chan c; broadcast chan bc;\n"
                              "meta int m; typedef scalar[2] S;\n"
                              "struct { int f; bool g; } r;\n"
                              "int inc(int k) { return k + 1; }\n"
                              "process P(const id_t pid) {\n"
                              "  clock z;\n"
                              "  state s { z <= 5 }, t, u;\n"
                              "  urgent u; init s;\n"
                              "  trans s -> t { guard z >= 1; sync c!; assign i = inc(i), z = 0; },\n"
                              "        t -> u { sync c?; }, u -> s { assign b = !b; };\n"
                              "}\n"
                              "Q = P(1);\n"
                              "system P, Q;\n";

/// Collects nothing: each property is checked and dropped, as errors accumulate in the system.
class QueryBuilder : public ZEDA::StatementBuilder {
public:
    explicit QueryBuilder(ZEDA::TimedAutomataSystem *system)
        : StatementBuilder(system), checker(system, false) {}

    // Takes the newest expression off the inherited stack, so that one property leaves nothing
    // behind for the next. The expression is copied into formula first, because pop removes the
    // entry that back refers to.
    void property() override {
        ZEDA::expression_t formula = getExpressions().back();
        getExpressions().pop(1);
        checker.checkProperty(formula);
    }
    void scenario(const char *) override {}
    bool allowProcessReferences() override { return true; }
    // The exception passes through the parser to the handler in LLVMFuzzerTestOneInput, which ends
    // this input normally instead of reporting a crash.
    ZEDA::variable_t *addVariable(ZEDA::type_t, const char *, ZEDA::expression_t) override {
        throw ZEDA::NotSupportedException("addVariable is not supported");
    }
    bool addFunction(ZEDA::type_t, const char *) override {
        throw ZEDA::NotSupportedException("addFunction is not supported");
    }

private:
    ZEDA::TypeChecker checker;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A fresh model each time: parsing a query adds its positions to the system.
    ZEDA::TimedAutomataSystem system;
    // The model is constant, so a failed load cannot be the input's doing. The errors are printed
    // and the run aborts, rather than going on with a system no query could be checked against.
    if (!ZEDA::loadTextModelString(modelText, &system, true)) {
        for (const ZEDA::error_t &error : system.getErrors()) {
            std::fprintf(stderr, "fixed model: line %d: %s\n", error.start.line, error.message.c_str());
        }
        std::abort();
    }
    // The fuzzer's buffer has no terminating zero, and the copy adds one. A zero byte within the
    // data ends the query there, as the parser gets only a C string.
    std::string text(reinterpret_cast<const char *>(data), size);
    QueryBuilder builder(&system);
    try {
        ZEDA::parsePropertyString(text.c_str(), &builder);
    } catch (const ZEDA::TypeException &) {
    } catch (const ZEDA::NotSupportedException &) {
    }
    return 0;
}
