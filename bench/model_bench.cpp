// Symbolic states on the hot paths of a search: the pool, the copies (which share the zone), the
// stores' hash and comparisons, clock constraint expressions against a direct federation constrain,
// and delay. Every benchmark reports heap allocations per iteration ("allocs"), which should be 0.

#include <benchmark/benchmark.h>

#include "base/hash.h"
#include "dbm/fed.h"
#include "model/model.h"

#include <cstdlib>
#include <new>
#include <string>

namespace {
size_t allocations = 0;

// Out of line so that the compiler does not pair an inlined new with free.
__attribute__((noinline)) void release(void *p) noexcept {
    std::free(p);
}

// Built by appending: "literal" + std::string trips a false -Wrestrict in g++ 12.
std::string numbered(const char *prefix, int n) {
    std::string name(prefix);
    name += std::to_string(n);
    return name;
}
} // namespace

// Counting replacements of the global allocation functions.
void *operator new(size_t size) {
    ++allocations;
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void *operator new[](size_t size) {
    return ::operator new(size);
}
void operator delete(void *p) noexcept {
    release(p);
}
void operator delete[](void *p) noexcept {
    release(p);
}
void operator delete(void *p, size_t) noexcept {
    release(p);
}
void operator delete[](void *p, size_t) noexcept {
    release(p);
}

namespace {

// Counts the allocations of the timed loop.
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State &state) : state(state), start(allocations) {}
    ~AllocationCounter() {
        state.counters["allocs"] =
            double(allocations - start) / double(state.iterations() == 0 ? 1 : state.iterations());
    }

private:
    benchmark::State &state;
    size_t start;
};

// 10 processes of 4 locations, 32 integer and 4 meta words, `clocks` clocks (t(0) included).
struct Model {
    base::Pointer<System> system = new System();
    SymbolicState *state = nullptr;

    explicit Model(int clocks = 8) {
        system->addClock("t(0)");
        for (int c = 1; c < clocks; ++c)
            system->addClock(numbered("x", c));
        for (int w = 0; w < 32; ++w)
            system->addStateVariable(numbered("v", w), -100, 100, w);
        for (int w = 0; w < 4; ++w)
            system->addMetaVariable(numbered("m", w), -100, 100, 0);
        system->reserveLocations(40);
        for (int p = 0; p < 10; ++p) {
            base::Pointer<Process> process = new Process(4, numbered("P", p));
            for (int l = 0; l < 4; ++l)
                process->setLocation(l, system->getLocations().add(p, l, numbered("l", l), false, false));
            process->setInitial(process->getLocation(0));
            system->addProcess(process);
        }
        state = system->getInitialState();
        // A zone with some structure: x1 <= 10, x2 - x1 >= 1, x3 <= 20, the other clocks free.
        state->getZone().setInit();
        const constraint_t cs[] = {{1, 0, dbm_LE(10)}, {1, 2, dbm_LE(-1)}, {3, 0, dbm_LE(20)}};
        state->tighten(cs, 3);
    }
    ~Model() { state->release(); }
};

void BM_AllocateRelease(benchmark::State &bench) {
    Model model;
    model.system->allocateState()->release(); // one state in the pool
    AllocationCounter counter(bench);
    for (auto _ : bench) {
        SymbolicState *s = model.system->allocateState();
        benchmark::DoNotOptimize(s);
        s->release();
    }
}

template <SymbolicState *(SymbolicState::*copy)() const> void BM_Copy(benchmark::State &bench) {
    Model model;
    (model.state->*copy)()->release();
    AllocationCounter counter(bench);
    bool shared = true;
    for (auto _ : bench) {
        SymbolicState *c = (model.state->*copy)();
        shared &= c->getZone().ifed() == model.state->getZone().ifed();
        c->release();
    }
    bench.counters["shared"] = shared;
}

void BM_CloneDiscreteCopyDiscreteTo(benchmark::State &bench) {
    Model model;
    model.state->cloneDiscrete()->release();
    AllocationCounter counter(bench);
    for (auto _ : bench) {
        SymbolicState *c = model.state->cloneDiscrete();
        model.state->copyDiscreteTo(*c);
        benchmark::DoNotOptimize(c);
        c->release();
    }
}

// The stores hash the locations and then the integers, the first hash seeding the second.
void BM_Hash(benchmark::State &bench) {
    Model model;
    const SymbolicState &s = *model.state;
    AllocationCounter counter(bench);
    for (auto _ : bench) {
        const uint64_t h = base_hash64(s.getLocations(), s.getProcessCount() * sizeof(Location *), 0);
        benchmark::DoNotOptimize(
            base_hash64(s.getIntArray().values, s.getIntArray().count * sizeof(int32_t), uint32_t(h)));
    }
}

void BM_EqualDiscrete(benchmark::State &bench) {
    Model model;
    SymbolicState *other = model.state->clone();
    AllocationCounter counter(bench);
    for (auto _ : bench)
        benchmark::DoNotOptimize(model.state->equalDiscrete(*other));
    other->release();
}

// Equal states whose zones are equal but not the same body.
void BM_Relation(benchmark::State &bench) {
    Model model;
    SymbolicState *other = model.state->clone();
    const constraint_t cs[] = {{1, 0, dbm_LE(10)}, {1, 2, dbm_LE(-1)}, {3, 0, dbm_LE(20)}};
    other->getZone().setInit();
    other->tighten(cs, 3); // the same zone in a body of its own
    AllocationCounter counter(bench);
    for (auto _ : bench)
        benchmark::DoNotOptimize(model.state->relation(*other));
    other->release();
}

// Two constraints on clock 1 of a shared zone, as a guard does: mode 0 the direct federation
// constrain, 1 a ClockExpr of constants, 2 a ClockExpr whose bounds are variables.
void BM_Guard(benchmark::State &bench) {
    const int clocks = int(bench.range(0));
    const int mode = int(bench.range(1));
    Model model(clocks);
    const dbm::fed_t zone = model.state->getZone();
    if (zone.isEmpty())
        bench.SkipWithError("empty zone");
    auto literal = [](int32_t v) { return base::Pointer<Expression>(new Constant(v)); };
    base::Pointer<Expression> upper = literal(9), lower = literal(-2);
    if (mode == 2) {
        upper = model.system->findVariable("v9"); // 9 in the state
        lower = model.system->findVariable("v3");
        model.state->getVariables()[3] = -2;
    }
    std::vector<Constraint> cs = {
        Constraint(literal(1), literal(0), upper, false, {1}, {0}, 9, 9, {}),
        Constraint(literal(0), literal(1), lower, true, {0}, {1}, -2, -2, {}),
    };
    base::Pointer<ClockExpr> expr = new ClockExpr(cs);
    const constraint_t raw[] = {{1, 0, dbm_LE(9)}, {0, 1, dbm_LT(-2)}};

    if (mode == 0) {
        AllocationCounter counter(bench);
        for (auto _ : bench) {
            dbm::fed_t f = zone;
            benchmark::DoNotOptimize(f.constrain(raw, 2));
        }
    } else {
        SymbolicState *s = model.state;
        s->getZone() = zone;
        expr->evaluate(s); // settles the mode
        AllocationCounter counter(bench);
        for (auto _ : bench) {
            s->getZone() = zone;
            benchmark::DoNotOptimize(expr->evaluate(s));
        }
        bench.counters["mode"] = expr->getMode();
    }
}

// mode 0: plain delay; 1: with stopwatches, one location stopping clock 2.
void BM_Delay(benchmark::State &bench) {
    Model model;
    const dbm::fed_t zone = model.state->getZone();
    if (bench.range(0) == 1) {
        model.system->setHasStopwatches(true);
        model.system->getProcesses()[0]->getLocation(0)->addRate(new Constant(2), new DoubleConstant(0.0),
                                                                 true);
    }
    SymbolicState *s = model.state;
    AllocationCounter counter(bench);
    for (auto _ : bench) {
        s->getZone() = zone;
        s->delay();
    }
}

} // namespace

BENCHMARK(BM_AllocateRelease);
BENCHMARK_TEMPLATE(BM_Copy, &SymbolicState::clone)->Name("BM_Clone");
BENCHMARK_TEMPLATE(BM_Copy, &SymbolicState::lazyClone)->Name("BM_LazyClone");
BENCHMARK(BM_CloneDiscreteCopyDiscreteTo);
BENCHMARK(BM_Hash);
BENCHMARK(BM_EqualDiscrete);
BENCHMARK(BM_Relation);
BENCHMARK(BM_Guard)->ArgsProduct({{8, 32}, {0, 1, 2}});
BENCHMARK(BM_Delay)->Arg(0)->Arg(1);
