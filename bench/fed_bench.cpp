// Federation subtraction, union, exact inclusion and one successor step on federations of overlapping
// boxes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dbm/fed.h"

using namespace dbm;

namespace {

// A federation of n boxes with random integer bounds and one diagonal each; the seed fixes it.
fed_t boxes(uint32_t dim, int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> low(0, 6), width(4, 12);
    fed_t f(dim);
    for (int k = 0; k < n; ++k) {
        dbm_t z(dim);
        z.setInit();
        for (uint32_t i = 1; i < dim; ++i) {
            const int32_t lo = low(rng);
            z.constrain(0, i, dbm_LE(-lo));
            z.constrain(i, 0, dbm_LE(lo + width(rng)));
        }
        const uint32_t i = 1 + rng() % (dim - 1), j = 1 + rng() % (dim - 1);
        if (i != j)
            z.constrain(i, j, dbm_LE(width(rng)));
        if (!z.isEmpty())
            f |= z;
    }
    return f;
}

void BM_Subtract(benchmark::State &state) {
    const uint32_t dim = uint32_t(state.range(0)) + 1;
    const fed_t a = boxes(dim, 4, 1), b = boxes(dim, 2, 2);
    size_t zones = 0;
    for (auto _ : state) {
        fed_t d = a;
        d -= b;
        zones = d.size();
        benchmark::DoNotOptimize(zones);
    }
    state.counters["zones"] = double(zones);
}

void BM_Union(benchmark::State &state) {
    const uint32_t dim = uint32_t(state.range(0)) + 1;
    const fed_t a = boxes(dim, 8, 3), b = boxes(dim, 8, 4);
    for (auto _ : state) {
        fed_t u = a;
        u |= b;
        benchmark::DoNotOptimize(u.size());
    }
}

void BM_ExactInclusion(benchmark::State &state) {
    const uint32_t dim = uint32_t(state.range(0)) + 1;
    const fed_t a = boxes(dim, 4, 5);
    fed_t b = boxes(dim, 4, 6);
    b |= a;
    for (auto _ : state)
        benchmark::DoNotOptimize(a <= b);
}

// One symbolic successor on a state's federation that other states share: guard, reset, delay,
// invariant and extrapolation, as the successor and extrapolation filters apply them.
void BM_SuccessorStep(benchmark::State &state) {
    const uint32_t dim = uint32_t(state.range(0)) + 1;
    const fed_t source = boxes(dim, 2, 7);
    std::vector<int32_t> max(dim, 20);
    max[0] = 0;
    for (auto _ : state) {
        fed_t f = source;
        f.constrain(1, 0, dbm_LE(9));
        f.updateValue(1, 0);
        f.up();
        f.constrain(dim - 1, 0, dbm_LE(30));
        f.extrapolateMaxBounds(max.data());
        benchmark::DoNotOptimize(f.size());
    }
}

} // namespace

BENCHMARK(BM_SuccessorStep)->Arg(4)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(BM_Subtract)->Arg(4)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(BM_Union)->Arg(4)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(BM_ExactInclusion)->Arg(4)->Arg(8)->Arg(16)->Arg(32);
