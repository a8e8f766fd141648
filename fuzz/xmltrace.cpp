// Fuzzes the XML trace writer: the input is a model and queries as for the pipeline harness; every trace
// the checks produce is written as an XML trace document, which must parse back with libxml2. Searches
// are interrupted after a thousand states.

#include "driver/xmltrace.h"
#include "base/interrupt.h"
#include "budget.h"
#include "checker/job.h"
#include "checker/modelchecker.h"
#include "checker/options.h"
#include "checker/path.h"
#include "checker/propertybuilder.h"
#include "checker/trace.h"
#include "model/channel.h"
#include "model/symbolicstate.h"
#include "model/system.h"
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

#include <libxml/parser.h>
#include <unistd.h>

namespace {

// Lists the property types for which writeAndParse hands the job's first expression to createPath.
// For other types the goal stays null.
bool hasGoal(int32_t type) {
    return type == AG_PROPERTY || type == EF_PROPERTY || type == EG_PROPERTY || type == AF_PROPERTY ||
           type == AG_ROBUST_PROPERTY || type == EF_ROBUST_PROPERTY;
}

// The process id keeps harnesses that run side by side from overwriting each other's document. The
// name is built once and reused for each trace.
std::string documentName() {
    static const std::string name = "/tmp/kalmur-fuzz-trace-" + std::to_string(getpid()) + ".xml";
    return name;
}

/// Writes the job's trace as the driver does for -X and parses the document back.
void writeAndParse(ModelChecker &checker, AbstractJob &job) {
    base::Pointer<System> system = checker.getSystem();
    if (!job.trace || !system) {
        return;
    }
    // This raw pointer has to be released exactly once. The handler below does so when createPath
    // or the concatenation throws, and the line after the try block does so otherwise.
    SymbolicState *initial = system->getInitialState();
    base::Pointer<Expression> goal;
    if (hasGoal(job.type)) {
        goal = job.getExpression(0);
    }
    base::Pointer<Path> last;
    try {
        last = checker.createPath(initial, ConcatTrace::create(job.trace, job.loopTrace), goal);
    } catch (...) {
        initial->release();
        throw;
    }
    initial->release();
    if (!last) {
        return;
    }
    // createPath yields the end of the path. linkForward returns its first element, and the writer
    // needs both ends.
    Path *first = Path::linkForward(last.get());
    if (first->getState()->getZone().isEmpty()) {
        return;
    }
    const std::string name = documentName();
    // Failures from here on abort, so that the fuzzer records the input as a crash. An abort also
    // skips the removal below, which leaves the document in place for inspection.
    if (!writeXMLTrace(first, last.get(), system.get(), name)) {
        std::abort();
    }
    // XML_PARSE_NONET keeps libxml2 from fetching anything over the network while it reads the
    // document.
    xmlDocPtr document = xmlReadFile(name.c_str(), nullptr, XML_PARSE_NONET);
    if (document == nullptr) {
        std::fprintf(stderr, "the trace document does not parse back\n");
        std::abort();
    }
    xmlFreeDoc(document);
    std::remove(name.c_str());
}

void check(const std::string &model, const std::string &queries) {
    // Declared before the checker and the builder, so it is destroyed after them; the checker is
    // given a pointer to it.
    ZEDA::TimedAutomataSystem parsed;
    if (!ZEDA::loadTextModelString(model.c_str(), &parsed, true)) {
        return;
    }
    Options options;
    options.traceKind = TraceKind::SOME;
    options.hashTableBits = 16;
    base::Pointer<ModelChecker> checker = new ModelChecker(&parsed, options);
    // Errors are looked for again after the checker is built and after the queries are parsed.
    // Jobs run only when neither step has left one in the system.
    if (parsed.hasErrors()) {
        return;
    }
    base::Pointer<PropertyBuilder> builder = checker->createPropertyBuilder();
    builder->parse(queries.c_str());
    if (parsed.hasErrors()) {
        return;
    }
    for (const PropertyBuilder::property_t &property : *builder) {
        base::Pointer<BudgetJob> job = new BudgetJob(property);
        checker->runJobs({job.get()});
        // An interrupted search ends the whole input: its trace is not written and the remaining
        // properties are not run.
        if (interruptRequested()) {
            return;
        }
        writeAndParse(*checker, *job);
    }
}

// Drops libxml2's own messages; writeAndParse detects a failed parse by the null document instead.
void quiet(void *, const char *, ...) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    xmlSetGenericErrorFunc(nullptr, quiet);
    // The writer announces each file on standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    runModelAndQueries(data, size, "E<> deadlock", check);
    return 0;
}
