// State-space storage on a reference state: 10 processes of 4 locations, 12 integers in 0..10, no
// metas, 10 clocks whose minimal graph has 11 constraints. Memory per stored state by layout, the
// zone store against the zone library's encoder, relations, integer vectors, the inclusion test over
// k entries, a whole store round trip, and the exact, bit-state and sweep-line stores over one
// recorded stream of states.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/dataallocator.h"
#include "base/hash.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "dbm/mingraph.h"
#include "model/process.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "storage/bitstatepassedwaitinglist.h"
#include "storage/css.h"
#include "storage/discretestorage.h"
#include "storage/passedwaitinglist.h"
#include "storage/sweeplinepassedwaitinglist.h"
#include "storage/zonestorage.h"

namespace {
std::atomic<size_t> allocations{0};
}

// Out of line, so that the compiler does not pair the library's deletes with malloc.
__attribute__((noinline)) void *operator new(size_t size) {
    ++allocations;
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

constexpr uint32_t PROCESSES = 10;
constexpr uint32_t LOCATIONS = 4;
constexpr uint32_t INTS = 12;
constexpr uint32_t DIM = 11;

/// Zone number i: upper bounds x_k <= 1 + digit k of i in base 20, and x_1 >= 1; eleven constraints
/// in the minimal graph, distinct for distinct i.
std::vector<raw_t> referenceZone(uint64_t i) {
    std::vector<raw_t> m(DIM * DIM);
    dbm::dbm_setUnconstrained(m.data(), DIM);
    for (uint32_t k = 1; k < DIM; ++k) {
        m[k * DIM] = dbm_LE(2 + static_cast<int32_t>(i % 20));
        i /= 20;
    }
    m[1] = dbm_LE(-1);
    dbm::dbm_canonicalize(m.data(), DIM);
    return m;
}

/// Location of process p in state number i: digit p of i in base 4.
uint32_t locationOf(uint64_t i, uint32_t p) {
    for (uint32_t k = 0; k < p; ++k) {
        i /= LOCATIONS;
    }
    return static_cast<uint32_t>(i % LOCATIONS);
}

std::string named(const char *prefix, uint32_t n) {
    std::string name(prefix);
    name.append(std::to_string(n));
    return name;
}

struct Model {
    base::Pointer<System> system = new System();
    Model() {
        system->reserveLocations(PROCESSES * LOCATIONS);
        for (uint32_t p = 0; p < PROCESSES; ++p) {
            base::Pointer<Process> process = new Process(LOCATIONS, named("P", p));
            for (uint32_t l = 0; l < LOCATIONS; ++l) {
                process->setLocation(l, system->getLocations().add(p, l, named("L", l), false, false));
            }
            system->addProcess(process);
        }
        for (uint32_t c = 0; c < DIM; ++c) {
            system->addClock(c == 0 ? std::string("t(0)") : named("x", c));
        }
        for (uint32_t v = 0; v < INTS; ++v) {
            system->addStateVariable(named("v", v), 0, 10, 0);
        }
    }
    /// Pool state number i: no two states share locations, integers or zone.
    SymbolicState *state(uint64_t i) {
        SymbolicState *s = system->allocateState();
        for (uint32_t p = 0; p < PROCESSES; ++p) {
            s->setLocation(p, &system->getLocations().at(p * LOCATIONS + locationOf(i, p)));
        }
        uint64_t rest = i;
        for (uint32_t v = 0; v < INTS; ++v) {
            s->getVariables()[v] = static_cast<int32_t>(rest % 11);
            rest /= 11;
        }
        const std::vector<raw_t> zone = referenceZone(i);
        s->getZone() = dbm::dbm_t(zone.data(), DIM);
        s->setKeep(1);
        return s;
    }
};

size_t roundUp8(size_t bytes) {
    return (bytes + 7) & ~size_t{7};
}

/// Allocator bytes of a discrete record (immediates cost nothing).
size_t discreteBytes(uintptr_t handle, bool compact) {
    if (handle == 0 || (handle & 3) != 0) {
        return 0;
    }
    const uint32_t header = *reinterpret_cast<const uint32_t *>(handle);
    if (!compact) {
        const size_t n =
            (header & 0x8000) != 0 ? reinterpret_cast<const uint32_t *>(handle)[1] : header & 0x7fff;
        return roundUp8(4 * (n + 3 + ((header & 0x8000) != 0 ? 1 : 0)));
    }
    const bool escape = (header & 8) != 0;
    const size_t n = escape ? reinterpret_cast<const uint32_t *>(handle)[1] : (header >> 5) & 0x7ff;
    const size_t width = size_t{1} << (header & 7);
    return roundUp8(4 * ((n * width + 31) / 32 + 3 + (escape ? 1 : 0)));
}

size_t zoneBytes(uintptr_t handle) {
    return handle == 0 ? 0
                       : roundUp8(4 * (dbm::dbm_encodedSize(reinterpret_cast<dbm::mingraph_t>(handle)) + 5));
}

long residentBytes() {
    long pages = 0;
    long resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

std::unique_ptr<CSSPassedWaitingList> makeStore(CSS *table, System *system) {
    std::unique_ptr<CSSPassedWaitingList> store(CSSPassedWaitingList::newInstance());
    int queue = 0;
    store->setProperty(pipeline::key::COLOR_STATE_SET, table);
    store->setProperty(pipeline::key::STATE_ORDER, &queue);
    store->setProperty(pipeline::key::SYSTEM, system);
    store->prepare();
    return store;
}

// ---- Memory ----------------------------------------------------------------------------------------

// Arg 0: exact (copied integers, full matrices); 1: compact. One run of N distinct states.
void BM_BytesPerEntry(benchmark::State &bench) {
    const bool compact = bench.range(0) == 1;
    const uint64_t n = static_cast<uint64_t>(bench.range(1));
    for (auto _ : bench) {
        Model model;
        base::Pointer<CSS> table = new CSS(model.system.get(), compact);
        auto store = makeStore(table.get(), model.system.get());
        const long before = residentBytes();
        for (uint64_t i = 0; i < n; ++i) {
            SymbolicState *s = model.state(i);
            Successor successor(s, emptyEdgeArray);
            store->tryPut(&successor);
            s->release();
        }
        const long after = residentBytes();
        size_t locations = 0, integers = 0, zones = 0;
        for (CSS::Cursor c = table->first(CSS::allColours); c.current != nullptr; table->advance(c)) {
            locations += discreteBytes(c.current->locations, compact);
            integers += discreteBytes(c.current->integers, compact);
            zones += zoneBytes(c.current->zone);
        }
        const double entries = static_cast<double>(store->getTotalSize());
        bench.counters["entries"] = entries;
        bench.counters["entry_block"] = 64;
        bench.counters["locations"] = static_cast<double>(locations) / entries;
        bench.counters["integers"] = static_cast<double>(integers) / entries;
        bench.counters["zone"] = static_cast<double>(zones) / entries;
        bench.counters["layout_total"] = 64 + static_cast<double>(locations + integers + zones) / entries;
        bench.counters["pool_per_entry"] = static_cast<double>(table->getPoolBytes()) / entries;
        bench.counters["rss_per_entry"] = static_cast<double>(after - before) / entries;
        store->clear();
    }
}
BENCHMARK(BM_BytesPerEntry)
    ->Args({1, 1000000})
    ->Args({0, 1000000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- Zones against the zone library ----------------------------------------------------------------

void BM_DbmEncodeMinimise(benchmark::State &bench) {
    base::Pointer<base::DataAllocator> allocator = new base::DataAllocator();
    const dbm::allocator_t callbacks{allocator.get(), base::DataAllocator::allocateFunction,
                                     base::DataAllocator::deallocateFunction};
    const std::vector<raw_t> zone = referenceZone(12345);
    std::vector<uint32_t> graph(dbm::dbm_graphWords(DIM));
    // Counted as stored: without the lower bounds x >= 0 that every zone has.
    const size_t found = dbm::dbm_findMinimalGraph(zone.data(), DIM, graph.data());
    bench.counters["graph_constraints"] =
        static_cast<double>(dbm::dbm_dropTrivialLowerBounds(zone.data(), DIM, graph.data(), found));
    for (auto _ : bench) {
        int32_t *block = dbm::dbm_encode(zone.data(), DIM, true, true, 5, callbacks);
        benchmark::DoNotOptimize(block);
        allocator->deallocate(block, dbm::dbm_encodedSize(reinterpret_cast<dbm::mingraph_t>(block + 5)) + 5);
    }
}
BENCHMARK(BM_DbmEncodeMinimise);

// A zone the storage does not hold: encoded, linked, cached; released again to keep the table steady.
void BM_ZoneStoreNew(benchmark::State &bench) {
    base::Pointer<base::DataAllocator> allocator = new base::DataAllocator();
    base::Pointer<storage::ZoneStorage> zones = storage::createZoneStorage(allocator.get(), 0, 3);
    const std::vector<raw_t> matrix = referenceZone(12345);
    const dbm::dbm_t zone(matrix.data(), DIM);
    const uint32_t hash = static_cast<uint32_t>(base_hash64(matrix.data(), matrix.size() * 4, 0));
    for (auto _ : bench) {
        const uintptr_t handle = zones->store(zone, hash);
        benchmark::DoNotOptimize(handle);
        zones->release(handle);
    }
}
BENCHMARK(BM_ZoneStoreNew);

// A zone the storage already holds: found, counted, cached; no allocation.
void BM_ZoneStoreExisting(benchmark::State &bench) {
    base::Pointer<base::DataAllocator> allocator = new base::DataAllocator();
    base::Pointer<storage::ZoneStorage> zones = storage::createZoneStorage(allocator.get(), 0, 3);
    const std::vector<raw_t> matrix = referenceZone(12345);
    const dbm::dbm_t zone(matrix.data(), DIM);
    const uint32_t hash = static_cast<uint32_t>(base_hash64(matrix.data(), matrix.size() * 4, 0));
    zones->store(zone, hash);
    for (auto _ : bench) {
        const uintptr_t handle = zones->store(zone, hash);
        benchmark::DoNotOptimize(handle);
        zones->release(handle);
    }
}
BENCHMARK(BM_ZoneStoreExisting);

void BM_DbmCompare(benchmark::State &bench) {
    const std::vector<raw_t> a = referenceZone(1);
    const std::vector<raw_t> b = referenceZone(2);
    for (auto _ : bench) {
        benchmark::DoNotOptimize(dbm::dbm_compare(a.data(), b.data(), DIM));
    }
}
BENCHMARK(BM_DbmCompare);

void BM_RelationCached(benchmark::State &bench) {
    base::Pointer<base::DataAllocator> allocator = new base::DataAllocator();
    base::Pointer<storage::ZoneStorage> zones = storage::createZoneStorage(allocator.get(), 0, 3);
    const std::vector<raw_t> a = referenceZone(1);
    const std::vector<raw_t> b = referenceZone(2);
    const dbm::dbm_t zone(a.data(), DIM);
    const uintptr_t handle = zones->store(dbm::dbm_t(b.data(), DIM), 7);
    for (auto _ : bench) {
        benchmark::DoNotOptimize(zones->relation(zone, handle));
    }
}
BENCHMARK(BM_RelationCached);

// ---- Integer vectors -------------------------------------------------------------------------------

void BM_StoreIntsStored(benchmark::State &bench) {
    base::Pointer<base::DataAllocator> allocator = new base::DataAllocator();
    storage::CompressIntStorage ints(allocator.get(), 0);
    const int32_t values[INTS] = {3, 10, 0, 7, 9, 1, 4, 4, 8, 2, 6, 5};
    const uint32_t hash = static_cast<uint32_t>(base_hash64(values, sizeof values, 0));
    ints.storeInts(values, INTS, hash);
    for (auto _ : bench) {
        benchmark::DoNotOptimize(ints.storeInts(values, INTS, hash));
    }
}
BENCHMARK(BM_StoreIntsStored);

void BM_StoreIntsImmediate(benchmark::State &bench) {
    base::Pointer<base::DataAllocator> allocator = new base::DataAllocator();
    storage::CompressIntStorage ints(allocator.get(), 0);
    const int32_t values[3] = {3, 10, 0};
    for (auto _ : bench) {
        benchmark::DoNotOptimize(ints.storeInts(values, 3, 99));
    }
}
BENCHMARK(BM_StoreIntsImmediate);

// ---- The table and the store -----------------------------------------------------------------------

// isCovered of a state whose zone no stored zone relates to, over k cached entries of its discrete part.
void BM_IsCovered(benchmark::State &bench) {
    const int k = static_cast<int>(bench.range(0));
    Model model;
    base::Pointer<CSS> table = new CSS(model.system.get(), true);
    const uint32_t colour = table->newColor();
    SymbolicState *probe = model.state(0);
    const CSS::Key key = CSS::keyOf(probe);
    for (int i = 0; i < k; ++i) {
        // Same discrete part, zones with x1 >= 1 and x1 <= 1 + (i % 20) ... all different from the probe's.
        const std::vector<raw_t> m = referenceZone(static_cast<uint64_t>(i + 1) * 20 * 20 * 20);
        CSS::Entry *entry = table->allocateEntry(8);
        table->insert(key, dbm::dbm_t(m.data(), DIM), colour, entry);
    }
    // A zone that neither contains nor is contained in the stored ones.
    std::vector<raw_t> m = referenceZone(0);
    m[2 * DIM] = dbm_LE(30);
    dbm::dbm_canonicalize(m.data(), DIM);
    probe->getZone() = dbm::dbm_t(m.data(), DIM);
    const CSS::ColorSet colours{colour};
    for (auto _ : bench) {
        benchmark::DoNotOptimize(table->isCovered(key, &probe->getZone(), colours, colours));
    }
    probe->release();
    table->recolor(colours, 0);
}
BENCHMARK(BM_IsCovered)->Arg(1)->Arg(4)->Arg(16);

// One new state through the store: tryPut, tryGet, read, release (discarded, so the table stays steady).
void BM_StoreRoundTrip(benchmark::State &bench) {
    Model model;
    base::Pointer<CSS> table = new CSS(model.system.get(), true);
    auto store = makeStore(table.get(), model.system.get());
    SymbolicState *s = model.state(12345);
    SymbolicState *r = model.system->allocateState();
    for (auto _ : bench) {
        Successor successor(s, emptyEdgeArray);
        store->tryPut(&successor);
        SymbolicStateReference *ref;
        store->tryGet(ref);
        ref->read(r);
        ref->release(true);
    }
    s->release();
    r->release();
}
BENCHMARK(BM_StoreRoundTrip);

// ---- Stores over a recorded stream -----------------------------------------------------------------

// Arg 0: exact store; 1: bit-state store (2^27 bits); 2: sweep-line store with the measure v0. Every
// state of a stream of distinct states is put, then all are handed out, read and kept as passed; the
// time (clearing the store after the round included) and the heap allocations (operator new; the
// table's pools aside) are per state.
void BM_StoreStream(benchmark::State &bench) {
    const int kind = static_cast<int>(bench.range(0));
    constexpr uint64_t N = 100000;
    Model model;
    if (kind == 2) {
        model.system->getProgressMeasures().push_back({nullptr, model.system->findVariable("v0")});
    }
    base::Pointer<CSS> table = new CSS(model.system.get(), true);
    std::unique_ptr<PassedWaitingList> store;
    if (kind == 0) {
        store.reset(CSSPassedWaitingList::newInstance());
    } else if (kind == 1) {
        store.reset(CSSBitStateHashingPassedWaitingList::newInstance());
    } else {
        store.reset(CSSSweepLinePassedWaitingList::newInstance());
    }
    int queue = 0;
    store->setProperty(pipeline::key::SYSTEM, model.system.get());
    store->setProperty(pipeline::key::COLOR_STATE_SET, table.get());
    store->setProperty(pipeline::key::STATE_ORDER, &queue);
    store->prepare();
    std::vector<SymbolicState *> stream;
    for (uint64_t i = 0; i < N; ++i) {
        stream.push_back(model.state(i));
    }
    // The sweep-line store sees the states by increasing progress, as a search makes them.
    std::stable_sort(stream.begin(), stream.end(), [](SymbolicState *a, SymbolicState *b) {
        return a->getVariables()[0] < b->getVariables()[0];
    });
    SymbolicState *r = model.system->allocateState();
    size_t news = 0;
    uint64_t handled = 0;
    for (auto _ : bench) {
        const size_t before = allocations.load();
        for (SymbolicState *s : stream) {
            Successor successor(s, emptyEdgeArray);
            store->tryPut(&successor);
        }
        SymbolicStateReference *ref;
        while (store->tryGet(ref)) {
            ref->read(r);
            ref->release(false);
            ++handled;
        }
        news += allocations.load() - before;
        // Part of the cost: the exact store frees at its end what the bit-state store frees at once.
        store->clear();
    }
    bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * N));
    bench.counters["allocs_per_state"] =
        static_cast<double>(news) / static_cast<double>(bench.iterations() * N);
    bench.counters["handed_out_per_state"] =
        static_cast<double>(handled) / static_cast<double>(bench.iterations() * N);
    for (SymbolicState *s : stream) {
        s->release();
    }
    r->release();
    store.reset();
    model.system->getProgressMeasures().clear();
}
BENCHMARK(BM_StoreStream)->Arg(0)->Arg(1)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
