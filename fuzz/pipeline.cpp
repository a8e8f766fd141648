// Fuzzes the whole pipeline: a model text and a query text are loaded, compiled and checked. The input
// is the model, a NUL byte and the queries (without the byte, one fixed query). The search of each input
// is interrupted after a thousand states, which ends its property without a verdict. Nothing printed
// is checked, only that no property gets a verdict after its check stopped on an error.

#include "checker/job.h"
#include "checker/modelchecker.h"
#include "checker/options.h"
#include "checker/propertybuilder.h"
#include "model/channel.h"
#include "model/symbolicstate.h"
#include "modelandqueries.h"
#include "zeda/modelloader.h"
#include "zeda/system.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// States (or runs) a search may pass before it is interrupted.
constexpr int32_t stateBudget = 1000;

/// Counts the search's progress and interrupts it when the budget is spent; aborts the process when a
/// verdict follows an abort or a fatal condition of the same property.
class BudgetJob : public AbstractJob {
public:
    explicit BudgetJob(const PropertyBuilder::property_t &property) : AbstractJob(property) {}

    void setStatus(JobStatus code) override {
        AbstractJob::setStatus(code);
        const bool verdict = code >= JOB_SATISFIED && code <= JOB_MAYBE_NOT_SATISFIED;
        if (verdict && stopped) {
            std::fprintf(stderr, "verdict %d for a property whose check stopped on an error\n", code);
            std::abort();
        }
        if (code == JOB_ABORTED) {
            stopped = true;
        }
    }
    void progress() override {
        if (++states == stateBudget) {
            requestInterrupt();
        }
    }
    void fatal(const std::string &) override { stopped = true; }

private:
    int32_t states = 0;
    bool stopped = false;
};

void check(const std::string &model, const std::string &queries) {
    ZEDA::TimedAutomataSystem parsed;
    if (!ZEDA::loadTextModelString(model.c_str(), &parsed, true)) {
        return;
    }
    Options options;
    // A small passed list for bit-state hashing: its table is allocated whole.
    options.hashTableBits = 16;
    base::Pointer<ModelChecker> checker = new ModelChecker(&parsed, options);
    if (parsed.hasErrors()) {
        return;
    }
    base::Pointer<PropertyBuilder> builder = checker->createPropertyBuilder();
    builder->parse(queries.c_str());
    if (parsed.hasErrors()) {
        return;
    }
    std::vector<base::Pointer<BudgetJob>> jobs;
    std::vector<AbstractJob *> list;
    for (const PropertyBuilder::property_t &property : *builder) {
        jobs.push_back(new BudgetJob(property));
        list.push_back(jobs.back().get());
    }
    checker->runJobs(list);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Feedback and warnings go to standard output; nothing there is checked.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    runModelAndQueries(data, size, "A[] not deadlock", check);
    return 0;
}
