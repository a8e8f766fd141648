// Fuzzes the whole pipeline: a model text and a query text are loaded, compiled and checked. The input
// is the model, a NUL byte and the queries (without the byte, one fixed query). The search of each input
// is interrupted after a thousand states, which ends its property without a verdict. Nothing printed
// is checked, only that no property gets a verdict after its check stopped on an error.

#include "budget.h"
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
#include <string>
#include <vector>

namespace {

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
    runBudgetedJobs<BudgetJob>(*checker, *builder);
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
