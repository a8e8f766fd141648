#pragma once
// Random closed zones for the storage tests, built with the zone library's own tightening.

#include "dbm/constraints.h"
#include "dbm/dbm.h"

#include <random>
#include <vector>

namespace storagetest {

using Matrix = std::vector<raw_t>;

inline Matrix unconstrained(uint32_t dim) {
    Matrix m(size_t{dim} * dim);
    dbm::dbm_setUnconstrained(m.data(), dim);
    return m;
}

/// A non-empty zone cut by up to count random constraints with constants in [-range, range].
inline Matrix randomZone(std::mt19937 &random, uint32_t dim, int count, int32_t range) {
    Matrix m = unconstrained(dim);
    for (int c = 0; c < count; ++c) {
        const uint32_t i = random() % dim;
        const uint32_t j = random() % dim;
        if (i == j) {
            continue;
        }
        const int32_t bound = static_cast<int32_t>(random() % (2 * range + 1)) - range;
        Matrix trial = m;
        if (dbm::dbm_tighten(trial.data(), dim, i, j, dbm_bound2raw(bound, random() % 2 == 0))) {
            m = trial;
        }
    }
    return m;
}

} // namespace storagetest
