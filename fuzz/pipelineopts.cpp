// Fuzzes the whole pipeline under the command-line options: the first input bytes choose search order,
// representation, extrapolation, reuse, traces, statistics and seed (see optionbytes.h), and the rest
// is a model and queries as for the pipeline harness. The options go through the command-line parser
// and the properties through the driver's jobs, which print verdicts, statistics and traces (to
// nowhere). Searches are interrupted after a thousand states; a verdict after an error aborts.

#include "base/randomgenerator.h"
#include "budget.h"
#include "checker/job.h"
#include "checker/modelchecker.h"
#include "checker/options.h"
#include "checker/propertybuilder.h"
#include "driver/diagnostics.h"
#include "driver/driver.h"
#include "driver/job.h"
#include "driver/options.h"
#include "modelandqueries.h"
#include "optionbytes.h"
#include "zeda/modelloader.h"
#include "zeda/system.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

/// A driver job that keeps to the budget.
class BudgetDriverJob : public Job {
public:
    explicit BudgetDriverJob(const PropertyBuilder::property_t &property) : Job(property, nullptr) {}

    void setStatus(JobStatus code) override {
        Job::setStatus(code);
        budget.status(code);
    }
    void progress() override {
        Job::progress();
        budget.progress();
    }
    [[noreturn]] void fatal(const std::string &message) override {
        budget.fatal();
        Job::fatal(message);
    }

private:
    JobBudget budget;
};

/// Takes every character: the traces are printed on std::cerr, whose descriptor the sanitizers need.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

/// Reads the options as the program would; the files named are never opened.
void parseOptions(const uint8_t *bytes) {
    std::vector<std::string> arguments = optionArguments(bytes);
    arguments.insert(arguments.begin(), "kalmurcheck");
    arguments.push_back("model.xta");
    arguments.push_back("model.q");
    std::vector<char *> argv;
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    runOptions = Options{};
    driverSettings = DriverSettings{};
    optind = 0; // glibc starts a new scan
    parseCommandLine(static_cast<int>(arguments.size()), argv.data());
    // The budget counts the per-state reports, which the program asks for only for -u or a progress line.
    runOptions.progress = true;
    srand48(driverSettings.seed);
    RandomGenerator::setSeed(driverSettings.seed, 0);
}

/// Releases the driver's model checker on every way out.
struct CheckerRelease {
    ~CheckerRelease() { modelChecker.release(); }
};

/// The main routine's and query loop's steps, with budgeted jobs.
void check(const std::string &model, const std::string &queries, bool newSyntax) {
    ZEDA::TimedAutomataSystem parsed;
    ZEDA::loadTextModelString(model.c_str(), &parsed, newSyntax);
    const CheckerRelease release;
    if (!parsed.hasErrors()) {
        modelChecker = new ModelChecker(&parsed, runOptions);
    }
    const DiagnosticFiles files{"model.xta", "model.q"};
    if (reportDiagnostics(parsed, files, true, !runOptions.warnings)) {
        return;
    }
    refuseTracesForPriorities();
    base::Pointer<PropertyBuilder> builder = modelChecker->createPropertyBuilder();
    builder->parse(queries.c_str());
    printDiagnostics(parsed, "model.q", true, !runOptions.warnings);
    runBudgetedJobs<BudgetDriverJob>(*modelChecker, *builder);
    reportDiagnostics(parsed, {"model.xta", "model.q", builder->getQueryTextStart()}, true,
                      !runOptions.warnings);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Never freed: std::cerr is flushed at exit, after the statics of this file are gone.
    static NullBuffer *const nowhere = new NullBuffer;
    // Feedback and warnings go to standard output, traces and diagnostics to std::cerr; nothing there is
    // checked.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    std::cerr.rdbuf(nowhere);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < OPTION_BYTES) {
        return 0;
    }
    parseOptions(data);
    const bool newSyntax = !oldSyntax(data);
    runModelAndQueries(data + OPTION_BYTES, size - OPTION_BYTES, "A[] not deadlock",
                       [newSyntax](const std::string &model, const std::string &queries) {
                           try {
                               check(model, queries, newSyntax);
                           } catch (const ExitRequest &) {
                               // Errors in the model or queries, or a fatal error of a search: reported.
                           }
                       });
    return 0;
}
