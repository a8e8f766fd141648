// Exploration of the zone graph of a timed mutual-exclusion protocol (5 processes) through the
// registry's filter chain and the exact store: time and heap allocations per handed-out state.
#include "compiler/compiler.h"
#include "model/channel.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/filterconfiguration.h"
#include "pipeline/propertykeys.h"
#include "search/filters.h"
#include "storage/css.h"
#include "storage/passedwaitinglist.h"
#include "zeda/modelloader.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {
// Counts the calls that reach the replaced operator new anywhere in the process; explore() reads
// it twice and reports the difference. Being atomic, it stays exact even if a library thread
// allocates.
std::atomic<size_t> allocations{0};
}

// Out of line, so that the compiler does not pair the library's deletes with malloc.
__attribute__((noinline)) void *operator new(size_t size) {
    ++allocations;
    // malloc(0) may return null, which would look like exhausted memory here, so a request for 0
    // bytes asks for 1.
    if (void *p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// The array forms of the library forward to these.
__attribute__((noinline)) void operator delete(void *p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept {
    std::free(p);
}

namespace {

// The safety of this protocol rests on the constants: a process writes id at most K after entering
// req, and enters cs only when strictly more than K has passed since its own write. Changing x > K
// to x >= K would change the zone graph and the measured state count.
const char *const MUTEX = R"(
const int N = 5, K = 2;
typedef int[1,N] id_t;
int[0,N] id = 0;
process P(const id_t pid) {
  clock x;
  state idle, req { x <= K }, wait, cs;
  init idle;
  trans idle -> req { guard id == 0; assign x = 0; },
        req -> wait { guard x <= K; assign x = 0, id = pid; },
        wait -> req { guard id == 0; assign x = 0; },
        wait -> cs { guard x > K && id == pid; },
        cs -> idle { assign id = 0; };
}
system P;
)";

// End of the chain, behind the store: drops the reference on the state of each successor that
// reaches it and reports the successor as taken.
struct Release : pipeline::Sink<Successor> {
    bool tryPut(Successor *successor) override {
        successor->state->release();
        return true;
    }
};

/// One search chain over one compiled model; explore() runs the whole search on a fresh table.
struct Search {
    // The order matters: the compiler reads the parsed model, the analysis needs the compiled
    // system, and the filters are registered before explore() asks for them by name.
    Search() {
        ZEDA::loadTextModelString(MUTEX, &parsed, true);
        compiler = new Compiler(&parsed);
        system = compiler->compile();
        system->analyseProcesses();
        registerSearchFilters();
        configuration = std::make_unique<FilterConfiguration>();
    }

    /// Returns the number of states handed out; allocations are counted from the first one on.
    size_t explore(size_t &allocated) {
        FilterConfiguration &registry = *configuration;
        pipeline::Filter<SymbolicState, Successor> *transition = nullptr;
        pipeline::Filter<Successor, Successor> *copy = nullptr, *successor = nullptr, *delay = nullptr,
                                               *canonize = nullptr, *extrapolation = nullptr;
        registry.createObject(transition, "transition-filter");
        registry.createObject(copy, "copy-filter");
        registry.createObject(successor, "successor-filter");
        registry.createObject(delay, "delay-filter");
        registry.createObject(canonize, "canonize-filter");
        registry.createObject(extrapolation, "extrapolation-filter");
        std::unique_ptr<PassedWaitingList> store(CSSPassedWaitingList::newInstance());
        std::vector<std::unique_ptr<pipeline::Connectable>> owned;
        // The registry returns raw pointers, so the six filters are owned here and freed when
        // explore() returns. The store is left out because it already has its own unique_ptr.
        for (pipeline::Connectable *c : std::initializer_list<pipeline::Connectable *>{
                 transition, copy, successor, delay, canonize, extrapolation}) {
            owned.emplace_back(c);
        }
        Release release;
        transition->setSink(copy);
        copy->setSink(successor);
        successor->setSink(delay);
        delay->setSink(canonize);
        canonize->setSink(extrapolation);
        extrapolation->setSink(store.get());
        store->setSink(&release);
        base::Pointer<CSS> table = new CSS(system.get(), true);
        const int zero = 0;
        std::vector<pipeline::Connectable *> elements{transition, copy,          successor,  delay,
                                                      canonize,   extrapolation, store.get()};
        // Each element gets its properties before its own prepare(), and all are prepared before
        // the first state enters. The two integer properties are passed by address, so zero has to
        // stay in scope.
        for (pipeline::Connectable *e : elements) {
            e->setProperty(pipeline::key::SYSTEM, system.get());
            e->setProperty(pipeline::key::SPACEOPT, &zero);
            e->setProperty(pipeline::key::COLOR_STATE_SET, table.get());
            e->setProperty(pipeline::key::STATE_ORDER, &zero);
            e->prepare();
        }
        SymbolicState *initial = system->getInitialState();
        // The keep value decides the release in the loop below: 1 gives release(false), which
        // leaves the entry in the table as passed, while 0 would discard it.
        initial->setKeep(1);
        Successor first(initial, emptyEdgeArray);
        // The initial state results from no edge, so it skips the transition, copy and successor
        // filters, but is still delayed, canonized and extrapolated before it is stored.
        delay->tryPut(&first);
        size_t handed = 0;
        const size_t before = allocations;
        SymbolicStateReference *reference = nullptr;
        // Successors put into the chain end up in this same store, so the loop runs until no state
        // is waiting, which is when the search is complete.
        while (store->tryGet(reference)) {
            SymbolicState *state = system->allocateState();
            reference->read(state);
            reference->release(state->getKeep() == 0);
            ++handed;
            transition->tryPut(state);
        }
        allocated = allocations - before;
        // Emptied while the table is surely still held: locals are destroyed in reverse order, so
        // the table pointer above goes before the store does.
        store->clear();
        return handed;
    }

    // Declared first and so destroyed last, because the compiler holds its address. For the same
    // reason a Search must not be copied or moved.
    ZEDA::TimedAutomataSystem parsed;
    base::Pointer<Compiler> compiler;
    base::Pointer<System> system;
    std::unique_ptr<FilterConfiguration> configuration;
};

void BM_MutexExploration(benchmark::State &state) {
    // Built on the first call only. The library may call this function several times while it
    // settles the iteration count, and parsing and compiling stay outside the timed loop.
    static Search search; // the model lives for the whole program
    size_t handed = 0, allocated = 0, total = 0;
    for (auto _ : state) {
        handed = search.explore(allocated);
        total += handed;
    }
    state.counters["states"] = double(handed);
    // Both numbers come from the last iteration, whereas total sums over all of them.
    state.counters["allocs/state"] = double(allocated) / double(handed);
    // The inverted rate is time per state: 1000 states in 2 ms are 500000 per second, shown as 2
    // microseconds.
    state.counters["per_state"] =
        benchmark::Counter(double(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MutexExploration)->Unit(benchmark::kMillisecond);

} // namespace
