#pragma once
// Independent reference semantics for raw zone matrices: a plain all-pairs shortest-path closure,
// point membership, random zones and sample points. Valuations are in quarter units (4 = one time
// unit) so that half-integer points and the quarter-step witnesses between them are exact.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbm/constraints.h"

namespace rawtest {

using Matrix = std::vector<raw_t>;
using Point = std::vector<int64_t>; // quarter units, entry 0 is the reference clock (0)

constexpr int64_t Q = 4;

inline raw_t &cell(Matrix &m, uint32_t dim, uint32_t i, uint32_t j) {
    return m[i * dim + j];
}
inline raw_t cell(const Matrix &m, uint32_t dim, uint32_t i, uint32_t j) {
    return m[i * dim + j];
}

inline Matrix unconstrained(uint32_t dim) {
    Matrix m(dim * dim, RAW_INFINITY);
    for (uint32_t j = 0; j < dim; ++j)
        m[j] = RAW_LE_ZERO;
    for (uint32_t i = 0; i < dim; ++i)
        m[i * dim + i] = RAW_LE_ZERO;
    return m;
}

/// Textbook Floyd-Warshall over (constant, strictness) pairs in 64-bit arithmetic. Returns false when
/// the zone is empty (a negative cycle); the matrix is then meaningless.
inline bool referenceClose(Matrix &m, uint32_t dim) {
    auto add = [](int64_t a, int64_t b) -> int64_t {
        if (a == RAW_INFINITY || b == RAW_INFINITY)
            return RAW_INFINITY;
        const int64_t c = (a >> 1) + (b >> 1);
        return 2 * c + ((a & 1) & (b & 1));
    };
    std::vector<int64_t> d(m.begin(), m.end());
    for (uint32_t k = 0; k < dim; ++k) {
        for (uint32_t i = 0; i < dim; ++i)
            for (uint32_t j = 0; j < dim; ++j) {
                const int64_t s = add(d[i * dim + k], d[k * dim + j]);
                if (s < d[i * dim + j])
                    d[i * dim + j] = s;
            }
        // Stop at the first negative cycle: going on around it would grow the sums without bound.
        for (uint32_t i = 0; i < dim; ++i)
            if (d[i * dim + i] < RAW_LE_ZERO)
                return false;
    }
    for (size_t k = 0; k < m.size(); ++k)
        m[k] = static_cast<raw_t>(d[k]);
    return true;
}

/// True when the point (quarter units) satisfies every cell.
inline bool member(const Matrix &m, uint32_t dim, const Point &p) {
    for (uint32_t i = 0; i < dim; ++i)
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t r = cell(m, dim, i, j);
            if (r == RAW_INFINITY)
                continue;
            const int64_t diff = p[i] - p[j];
            const int64_t bound = Q * static_cast<int64_t>(r >> 1);
            if ((r & 1) ? diff > bound : diff >= bound)
                return false;
        }
    return true;
}

/// A random closed, non-empty zone over constants 0..maxConst, built from a few random constraints
/// (strict and non-strict bounds, differences, and sometimes exact values and equal clocks).
inline Matrix randomZone(std::mt19937 &rng, uint32_t dim, int maxConst = 4) {
    std::uniform_int_distribution<uint32_t> clock(0, dim - 1);
    std::uniform_int_distribution<int> constant(0, maxConst);
    std::uniform_int_distribution<int> coin(0, 9);
    for (;;) {
        Matrix m = unconstrained(dim);
        const int n = 1 + coin(rng) % (dim + 2);
        for (int k = 0; k < n; ++k) {
            uint32_t i = clock(rng), j = clock(rng);
            if (i == j)
                continue;
            int c = constant(rng);
            if (j != 0 && i != 0)
                c -= maxConst / 2; // differences take both signs
            if (i == 0)
                c = -c; // lower bound
            const bool strict = coin(rng) < 3;
            raw_t v = dbm_bound2raw(c, strict);
            if (v < cell(m, dim, i, j))
                cell(m, dim, i, j) = v;
            if (coin(rng) == 0) // an exact value or an exact difference
                cell(m, dim, j, i) = std::min(cell(m, dim, j, i), dbm_LE(-c));
        }
        if (referenceClose(m, dim))
            return m;
    }
}

/// Sample points on the half-integer grid 0..maxValue: the whole grid for up to two clocks, otherwise
/// `count` random points.
inline std::vector<Point> samplePoints(std::mt19937 &rng, uint32_t dim, int maxValue = 6,
                                       size_t count = 300) {
    std::vector<Point> pts;
    const int64_t steps = 2 * maxValue + 1;
    if (dim <= 3) {
        size_t total = 1;
        for (uint32_t k = 1; k < dim; ++k)
            total *= static_cast<size_t>(steps);
        for (size_t n = 0; n < total; ++n) {
            Point p(dim, 0);
            size_t r = n;
            for (uint32_t k = 1; k < dim; ++k) {
                p[k] = static_cast<int64_t>(r % steps) * (Q / 2);
                r /= steps;
            }
            pts.push_back(p);
        }
        return pts;
    }
    std::uniform_int_distribution<int64_t> v(0, steps - 1);
    for (size_t n = 0; n < count; ++n) {
        Point p(dim, 0);
        for (uint32_t k = 1; k < dim; ++k)
            p[k] = v(rng) * (Q / 2);
        pts.push_back(p);
    }
    return pts;
}

/// Values a free clock may take as witness: the quarter grid from lo to hi (time units).
inline std::vector<int64_t> witnessValues(int64_t lo, int64_t hi) {
    std::vector<int64_t> w;
    for (int64_t q = lo * Q; q <= hi * Q; ++q)
        w.push_back(q);
    return w;
}

inline std::string show(const Matrix &m, uint32_t dim) {
    std::string s;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t r = cell(m, dim, i, j);
            s += r == RAW_INFINITY ? std::string("inf") : ((r & 1 ? "<=" : "<") + std::to_string(r >> 1));
            s += j + 1 < dim ? "\t" : "\n";
        }
    }
    return s;
}

// Every sampled point is in `result` exactly when `expected` says so, and the result is closed.
inline testing::AssertionResult agrees(const Matrix &before, const Matrix &result, uint32_t dim,
                                       const std::vector<Point> &points,
                                       const std::function<bool(const Point &)> &expected) {
    Matrix closed = result;
    if (!referenceClose(closed, dim) || closed != result)
        return testing::AssertionFailure() << "result not closed:\n"
                                           << show(result, dim) << "from\n"
                                           << show(before, dim);
    for (const Point &p : points) {
        if (member(result, dim, p) != expected(p)) {
            testing::AssertionResult r = testing::AssertionFailure();
            r << "point (";
            for (uint32_t k = 1; k < dim; ++k)
                r << static_cast<double>(p[k]) / Q << (k + 1 < dim ? "," : ")");
            return r << " expected " << expected(p) << "\nbefore:\n"
                     << show(before, dim) << "after:\n"
                     << show(result, dim);
        }
    }
    return testing::AssertionSuccess();
}

} // namespace rawtest
