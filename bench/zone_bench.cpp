// Raw zone routines on the hot path of the symbolic search: closure, constraining with re-closure,
// inclusion, extrapolation and the compact encoding, at 4, 8, 16 and 32 clocks.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "dbm/dbm.h"
#include "dbm/extrapolation.h"
#include "dbm/mingraph.h"

using namespace dbm;

namespace {

// A closed zone around a random point, with upper and lower bounds and difference bounds that keep
// the point inside, so it is never empty.
std::vector<raw_t> zoneAround(uint32_t dim, uint32_t seed, int slack = 10) {
    // The engine starts from the given seed, so repeated runs with one standard library measure
    // the same zone. Each benchmark passes its own seed.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(0, 50), extra(0, slack), coin(0, 3);
    // Entry 0 stays 0 for the reference clock, so row 0 and column 0 below become plain lower and
    // upper bounds. With point[i] = 30 and an extra of 5, column 0 gives x_i <= 35 and row 0 gives
    // x_i >= 25.
    std::vector<int> point(dim, 0);
    for (uint32_t k = 1; k < dim; ++k)
        point[k] = value(rng);
    std::vector<raw_t> m(dim * dim);
    dbm_setUnconstrained(m.data(), dim);
    for (uint32_t i = 0; i < dim; ++i)
        for (uint32_t j = 0; j < dim; ++j)
            if (i != j && coin(rng) == 0)
                m[i * dim + j] = std::min(m[i * dim + j], dbm_LE(point[i] - point[j] + extra(rng)));
    dbm_canonicalize(m.data(), dim);
    return m;
}

// Bump allocator over one reusable buffer: the encoders' own cost, not the heap's.
struct Arena {
    // The vector is never resized, so pointers handed out by allocate stay valid for as long as
    // the arena lives.
    std::vector<uint32_t> words = std::vector<uint32_t>(1 << 16);
    size_t used = 0;
    static uint32_t *allocate(size_t n, void *context) {
        auto *self = static_cast<Arena *>(context);
        uint32_t *p = self->words.data() + self->used;
        self->used += n;
        return p;
    }
    // Nothing is given back piece by piece; space is reclaimed only by setting used back to 0,
    // which invalidates every earlier encoding at once.
    static void release(void *, size_t, void *) {}
    // The result carries the arena's address, so the arena must outlive every use of the
    // callbacks.
    allocator_t callbacks() { return allocator_t{this, &allocate, &release}; }
};

// An upper bound below the given one. For a clock without one, a bound of the size used here: infinity
// minus a few would be a constant at the very end of the range, which is not what these measure.
raw_t tighterUpper(raw_t upper, raw_t by) {
    // The step is taken from the encoded bound itself, not from a clock value passed through
    // dbm_LE.
    return upper == RAW_INFINITY ? dbm_LE(100) : upper - by;
}

// The benchmark argument counts real clocks; the reference clock adds one, so 4 clocks give a 5 by
// 5 matrix.
uint32_t dimOf(const benchmark::State &state) {
    return static_cast<uint32_t>(state.range(0)) + 1;
}

void BM_Canonicalize(benchmark::State &state) {
    const uint32_t dim = dimOf(state);
    std::vector<raw_t> open(dim * dim);
    dbm_setUnconstrained(open.data(), dim);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> c(0, 60);
    for (uint32_t i = 1; i < dim; ++i) {
        // Upper bounds fall in 40 to 100 and the lower bounds of the next line in 0 to 15, so no
        // clock's own interval is empty.
        open[i * dim] = dbm_LE(c(rng) + 40);
        open[i] = dbm_LE(-c(rng) / 4);
        // Links each clock to the next in a ring, the last one back to the first: with dim 5, rows
        // 1, 2, 3, 4 use columns 2, 3, 4, 1. Closure thus has chains of differences to follow.
        open[i * dim + (i % (dim - 1)) + 1] = dbm_LE(c(rng) - 20);
    }
    std::vector<raw_t> m(dim * dim);
    for (auto _ : state) {
        // Closure works in place, so each pass must start from the open matrix again; otherwise
        // all passes after the first would time an already closed one. The copy is part of the
        // measured time.
        std::memcpy(m.data(), open.data(), sizeof(raw_t) * m.size());
        benchmark::DoNotOptimize(dbm_canonicalize(m.data(), dim));
    }
}

void BM_ConstrainOne(benchmark::State &state) {
    const uint32_t dim = dimOf(state);
    const auto z = zoneAround(dim, 2, 30);
    std::vector<raw_t> m(dim * dim);
    uint32_t k = 0;
    for (auto _ : state) {
        std::memcpy(m.data(), z.data(), sizeof(raw_t) * m.size());
        // Cycles through the real clocks and skips the reference clock, so the time averages over
        // the positions in the matrix: with dim 5, i runs 1, 2, 3, 4, 1.
        const uint32_t i = 1 + k % (dim - 1);
        ++k;
        benchmark::DoNotOptimize(dbm_tighten(m.data(), dim, i, 0, tighterUpper(m[i * dim], 4)));
    }
}

void BM_ConstrainSeveral(benchmark::State &state) {
    const uint32_t dim = dimOf(state);
    const auto z = zoneAround(dim, 3, 30);
    std::vector<raw_t> m(dim * dim);
    std::vector<constraint_t> cs;
    // Takes every second clock, up to three constraints. Four clocks yield only two (clocks 1 and
    // 3), while the larger sizes yield three (1, 3 and 5), so the smallest size is not quite the
    // same workload.
    for (uint32_t i = 1; i < dim && cs.size() < 3; i += 2)
        cs.emplace_back(i, 0, tighterUpper(z[i * dim], 2));
    for (auto _ : state) {
        std::memcpy(m.data(), z.data(), sizeof(raw_t) * m.size());
        benchmark::DoNotOptimize(dbm_tightenAll(m.data(), dim, cs.data(), cs.size()));
    }
}

void BM_IsIncludedIn(benchmark::State &state) {
    const uint32_t dim = dimOf(state);
    // The smaller zone is the bigger one with one more constraint, so inclusion should hold and no
    // entry can end the comparison early with a no.
    auto big = zoneAround(dim, 4);
    auto small = big;
    dbm_tighten(small.data(), dim, dim - 1, 0,
                tighterUpper(big[(dim - 1) * dim], 2)); // differs late in the matrix
    for (auto _ : state)
        benchmark::DoNotOptimize(dbm_isIncludedIn(small.data(), big.data(), dim));
}

void BM_Compare(benchmark::State &state) {
    const uint32_t dim = dimOf(state);
    const auto a = zoneAround(dim, 5);
    // A separate copy with equal contents: equality can be confirmed only after all entries have
    // been looked at, and the two addresses differ.
    const auto b = a;
    for (auto _ : state)
        benchmark::DoNotOptimize(dbm_compare(a.data(), b.data(), dim));
}

template <bool Diagonal> void BM_ExtrapolateMax(benchmark::State &state) {
    const uint32_t dim = dimOf(state);
    const auto z = zoneAround(dim, 6);
    // Clock values are drawn from 0 to 50, so a maximum of 20 leaves bounds on both sides of it.
    // The reference clock's entry must be 0.
    std::vector<int32_t> max(dim, 20);
    max[0] = 0;
    std::vector<raw_t> m(dim * dim);
    for (auto _ : state) {
        std::memcpy(m.data(), z.data(), sizeof(raw_t) * m.size());
        if (Diagonal)
            dbm_extrapolateMaxDiagonal(m.data(), dim, max.data());
        else
            dbm_extrapolateMax(m.data(), dim, max.data());
        // The call's result is the changed matrix, so the compiler is told to treat those writes
        // as observed.
        benchmark::ClobberMemory();
    }
}

template <bool Diagonal> void BM_ExtrapolateLU(benchmark::State &state) {
    const uint32_t dim = dimOf(state);
    const auto z = zoneAround(dim, 7);
    // Different lower and upper limits keep this case distinct from the single maximum of
    // BM_ExtrapolateMax.
    std::vector<int32_t> lower(dim, 15), upper(dim, 25);
    lower[0] = upper[0] = 0;
    std::vector<raw_t> m(dim * dim);
    for (auto _ : state) {
        std::memcpy(m.data(), z.data(), sizeof(raw_t) * m.size());
        if (Diagonal)
            dbm_extrapolateLowerUpperDiagonal(m.data(), dim, lower.data(), upper.data());
        else
            dbm_extrapolateLowerUpper(m.data(), dim, lower.data(), upper.data());
        benchmark::ClobberMemory();
    }
}

template <bool Minimise> void BM_Encode(benchmark::State &state) {
    const uint32_t dim = dimOf(state);
    const auto z = zoneAround(dim, 8);
    Arena arena;
    for (auto _ : state) {
        // Each pass reuses the same words; without the reset, used would grow with every iteration
        // and run past the buffer's 65536 words.
        arena.used = 0;
        benchmark::DoNotOptimize(dbm_encode(z.data(), dim, Minimise, true, 0, arena.callbacks()));
    }
}

template <bool Minimise> void BM_Decode(benchmark::State &state) {
    const uint32_t dim = dimOf(state);
    const auto z = zoneAround(dim, 9);
    Arena arena;
    // Encoded once, outside the timed loop. The arena is not reset afterwards, so the encoding
    // stays intact for all passes.
    const int32_t *e = dbm_encode(z.data(), dim, Minimise, true, 0, arena.callbacks());
    std::vector<raw_t> m(dim * dim);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbm_decode(m.data(), e));
        benchmark::ClobberMemory();
    }
}

void BM_EqualsEncodedWithGraph(benchmark::State &state) {
    const uint32_t dim = dimOf(state);
    const auto z = zoneAround(dim, 10);
    Arena arena;
    const int32_t *e = dbm_encode(z.data(), dim, true, true, 0, arena.callbacks());
    std::vector<uint32_t> graph(dbm_graphWords(dim));
    // The graph is found before the loop, so this search is not timed. The zone is then compared
    // with its own encoding, the case where the answer is yes.
    size_t count = dbm_findMinimalGraph(z.data(), dim, graph.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(dbm_equalsEncodedWithGraph(z.data(), dim, graph.data(), &count, e));
}

void BM_RelationToEncoded(benchmark::State &state) {
    const uint32_t dim = dimOf(state);
    const auto stored = zoneAround(dim, 11);
    auto inside = stored;
    // Entry dim is row 1, column 0: the upper bound of x1. The given zone is therefore the stored
    // one cut down at its first clock.
    dbm_tighten(inside.data(), dim, 1, 0, tighterUpper(stored[dim], 2));
    Arena arena;
    const int32_t *e = dbm_encode(stored.data(), dim, true, true, 0, arena.callbacks());
    for (auto _ : state)
        benchmark::DoNotOptimize(dbm_relationToEncoded(inside.data(), dim, e, nullptr));
}

// The exact relation (with a buffer) of two zones neither of which includes the other: the stored
// zone's first edge (a lower bound of x1) is tighter than the given zone's, a later one (an upper bound
// of the last clock) looser, which decides it without decoding the stored zone.
void BM_RelationToEncodedCrossing(benchmark::State &state) {
    const uint32_t dim = dimOf(state);
    auto zone = [dim](int lower, int upper) {
        std::vector<raw_t> m(dim * dim);
        dbm_setUnconstrained(m.data(), dim);
        m[1] = dbm_LE(-lower);
        m[(dim - 1) * dim] = dbm_LE(upper);
        dbm_canonicalize(m.data(), dim);
        return m;
    };
    // For example, x1 = 5 with the last clock at 20 lies only in the stored zone, and x1 = 3 with
    // the last clock at 10 only in the given one.
    const auto stored = zone(5, 20), given = zone(3, 10);
    Arena arena;
    const int32_t *e = dbm_encode(stored.data(), dim, true, true, 0, arena.callbacks());
    std::vector<raw_t> buffer(dim * dim);
    for (auto _ : state)
        benchmark::DoNotOptimize(dbm_relationToEncoded(given.data(), dim, e, buffer.data()));
}

void BM_FindMinimalGraph(benchmark::State &state) {
    const uint32_t dim = dimOf(state);
    const auto z = zoneAround(dim, 13);
    // Sized once for the dimension and overwritten by each pass; the zone is only read, so nothing
    // needs restoring between passes.
    std::vector<uint32_t> graph(dbm_graphWords(dim));
    for (auto _ : state)
        benchmark::DoNotOptimize(dbm_findMinimalGraph(z.data(), dim, graph.data()));
}

// Starts without an arrow because each use supplies it, and registers four runs per benchmark.
// Sizes must stay at 2 or more: with one clock the ring in BM_Canonicalize would land on the
// diagonal, and with none the remainders by dim - 1 would divide by zero.
#define CLOCKS Arg(4)->Arg(8)->Arg(16)->Arg(32)

BENCHMARK(BM_Canonicalize)->CLOCKS;
BENCHMARK(BM_ConstrainOne)->CLOCKS;
BENCHMARK(BM_ConstrainSeveral)->CLOCKS;
BENCHMARK(BM_IsIncludedIn)->CLOCKS;
BENCHMARK(BM_Compare)->CLOCKS;
// Each template argument is registered as a benchmark of its own, so the plain and diagonal
// variants are reported side by side.
BENCHMARK_TEMPLATE(BM_ExtrapolateMax, false)->CLOCKS;
BENCHMARK_TEMPLATE(BM_ExtrapolateMax, true)->CLOCKS;
BENCHMARK_TEMPLATE(BM_ExtrapolateLU, false)->CLOCKS;
BENCHMARK_TEMPLATE(BM_ExtrapolateLU, true)->CLOCKS;
BENCHMARK_TEMPLATE(BM_Encode, false)->CLOCKS;
BENCHMARK_TEMPLATE(BM_Encode, true)->CLOCKS;
BENCHMARK_TEMPLATE(BM_Decode, false)->CLOCKS;
BENCHMARK_TEMPLATE(BM_Decode, true)->CLOCKS;
BENCHMARK(BM_EqualsEncodedWithGraph)->CLOCKS;
BENCHMARK(BM_RelationToEncoded)->CLOCKS;
BENCHMARK(BM_RelationToEncodedCrossing)->CLOCKS;
BENCHMARK(BM_FindMinimalGraph)->CLOCKS;

} // namespace
