#pragma once

// Fischer's protocol checked through the model checker, shared by the whole-search benchmarks: one
// iteration parses and compiles the model, decides one property and counts the explored states.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "checker/job.h"
#include "checker/modelchecker.h"
#include "checker/options.h"
#include "checker/propertybuilder.h"
#include "model/channel.h"
#include "zeda/modelloader.h"
#include "zeda/system.h"

namespace fischerbench {

inline std::string fischer(int processes) {
    return "const int N = " + std::to_string(processes) +
           ";\n"
           "typedef int[1,N] id_t;\n"
           "const int k = 2;\n"
           "int id;\n"
           "process P(const id_t pid) {\n"
           "  clock x;\n"
           "  state A, req { x <= k }, wait, cs;\n"
           "  init A;\n"
           "  trans A -> req { guard id == 0; assign x = 0; },\n"
           "        req -> wait { guard x <= k; assign x = 0, id = pid; },\n"
           "        wait -> req { guard id == 0; assign x = 0; },\n"
           "        wait -> cs { guard x > k && id == pid; },\n"
           "        cs -> A { assign id = 0; };\n"
           "}\n"
           "system P;\n";
}

/// Counts the explored states.
class CountingJob : public AbstractJob {
public:
    using AbstractJob::AbstractJob;
    void progress() override { ++states; }
    void fatal(const std::string &) override {}
    int64_t states = 0;
};

/// Runs the benchmark on Fischer with state.range(0) processes; any other verdict than the expected
/// one is an error.
inline void checkFischer(benchmark::State &state, const char *query, int32_t verdict) {
    const std::string text = fischer(static_cast<int>(state.range(0)));
    Options options;
    options.progress = true; // the progress filters count the explored states
    int64_t explored = 0;
    for (auto _ : state) {
        auto parsed = std::make_unique<ZEDA::TimedAutomataSystem>();
        if (!ZEDA::loadTextModelString(text.c_str(), parsed.get(), true)) {
            state.SkipWithError("model errors");
            return;
        }
        base::Pointer<ModelChecker> checker = new ModelChecker(parsed.get(), options);
        base::Pointer<PropertyBuilder> builder = checker->createPropertyBuilder();
        builder->parse(query);
        base::Pointer<CountingJob> job = new CountingJob(*builder->begin());
        checker->runJobs({job.get()});
        if (job->getStatus() != verdict) {
            state.SkipWithError("unexpected verdict");
            return;
        }
        explored += job->states;
        state.counters["states"] = static_cast<double>(job->states);
        job = nullptr;
        builder = nullptr;
        checker = nullptr;
    }
    state.counters["states/s"] =
        benchmark::Counter(static_cast<double>(explored), benchmark::Counter::kIsRate);
}

} // namespace fischerbench
