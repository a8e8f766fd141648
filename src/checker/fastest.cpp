#include "checker/fastest.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <stdexcept>

namespace {

// A finite rank stays below the infinite cost (2^30 - 1) that marks "no goal yet".
constexpr int64_t LARGEST_FINITE_RANK = 1073741822;

} // namespace

int32_t earliestTimeRank(const dbm::dbm_t &zone, uint32_t tau) {
    assert(!zone.isEmpty() && tau < zone.getDimension());
    // Row 0 holds minus the lower bounds: x0 - tau <= -c, or < -c where tau only exceeds c.
    const raw_t lower = zone(0, tau);
    const int64_t rank = -2 * int64_t(dbm_raw2bound(lower)) + (dbm_rawIsStrict(lower) ? 1 : 0);
    return int32_t(std::min(rank, LARGEST_FINITE_RANK));
}

const dbm::dbm_t &earliestZone(const dbm::fed_t &fed, uint32_t tau) {
    assert(!fed.isEmpty());
    const dbm::fdbm_t *best = fed.head();
    int32_t least = earliestTimeRank(best->zone, tau);
    for (const dbm::fdbm_t *node = best->next; node != nullptr; node = node->next) {
        const int32_t rank = earliestTimeRank(node->zone, tau);
        if (rank < least) {
            best = node;
            least = rank;
        }
    }
    return best->zone;
}

std::vector<double> earliestValuation(const dbm::fed_t &fed, int32_t tau) {
    const uint32_t dim = fed.getDimension();
    std::vector<double> valuation(dim, 0.0);
    if (tau < 0) {
        fed.getValuation(valuation.data(), dim);
        return valuation;
    }
    if (fed.isEmpty()) {
        throw std::out_of_range("No clock valuation for empty federations");
    }
    const auto clock = uint32_t(tau);
    const dbm::dbm_t &zone = earliestZone(fed, clock);
    const raw_t lower = zone(0, clock);
    valuation[clock] = -double(dbm_raw2bound(lower)) + (dbm_rawIsStrict(lower) ? 0.5 : 0.0);
    // The time is fixed first; the other clocks take values that fit it.
    std::unique_ptr<bool[]> free(new bool[dim]);
    std::fill(free.get(), free.get() + dim, true);
    free[clock] = false;
    zone.getValuation(valuation.data(), dim, free.get());
    return valuation;
}
