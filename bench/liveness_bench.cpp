// Leads-to on Fischer's protocol through the model checker: one iteration compiles the model and decides
// P(1).req --> P(1).wait (satisfied: every reachable req state starts a liveness search, and the searches
// share their passed list), and the failing P(1).wait --> P(1).cs.

#include "fischercheck.h"

namespace {

void leadsToHolds(benchmark::State &state) {
    fischerbench::checkFischer(state, "P(1).req --> P(1).wait", JOB_SATISFIED);
}

void leadsToFails(benchmark::State &state) {
    fischerbench::checkFischer(state, "P(1).wait --> P(1).cs", JOB_NOT_SATISFIED);
}

BENCHMARK(leadsToHolds)->Arg(5)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond);
BENCHMARK(leadsToFails)->Arg(5)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond);

} // namespace
