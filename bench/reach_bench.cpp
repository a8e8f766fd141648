// Full explorations (E<> false) of Fischer's protocol through the model checker: parsing aside, one
// iteration compiles the model, sets up the search and explores every reachable symbolic state.

#include "fischercheck.h"

namespace {

void exploreFischer(benchmark::State &state) {
    fischerbench::checkFischer(state, "E<> false", JOB_NOT_SATISFIED);
}

BENCHMARK(exploreFischer)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

} // namespace
