#include "checker/fastest.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <stdexcept>

namespace {

// A finite rank stays below the infinite cost that marks "no goal yet".
constexpr int64_t LARGEST_FINITE_RANK = INFINITE_COST - 1;

} // namespace

int32_t earliestTimeRank(const dbm::dbm_t &zone, uint32_t tau) {
    assert(!zone.isEmpty() && tau < zone.getDimension());
    // Row 0 holds minus the lower bounds: x0 - tau <= -c, or < -c where tau only exceeds c.
    const raw_t lower = zone(0, tau);
    const int64_t rank = -2 * int64_t(dbm_raw2bound(lower)) + (dbm_rawIsStrict(lower) ? 1 : 0);
    return int32_t(std::min(rank, LARGEST_FINITE_RANK));
}

const dbm::dbm_t *earliestZone(const dbm::fed_t &fed, uint32_t tau) {
    const dbm::dbm_t *best = nullptr;
    int32_t least = 0;
    for (const dbm::fdbm_t *node = fed.head(); node != dbm::fdbm_t::listEnd; node = node->next) {
        if (node->zone.isEmpty()) {
            continue;
        }
        const int32_t rank = earliestTimeRank(node->zone, tau);
        if (best == nullptr || rank < least) {
            best = &node->zone;
            least = rank;
        }
    }
    return best;
}

std::vector<double> earliestValuation(const dbm::fed_t &fed, int32_t tau) {
    const uint32_t dim = fed.getDimension();
    std::vector<double> valuation(dim, 0.0);
    if (tau < 0) {
        fed.getValuation(valuation.data(), dim);
        return valuation;
    }
    const auto clock = uint32_t(tau);
    const dbm::dbm_t *earliest = earliestZone(fed, clock);
    if (earliest == nullptr) {
        throw std::out_of_range("No clock valuation for empty federations");
    }
    const dbm::dbm_t &zone = *earliest;
    const raw_t lower = zone(0, clock);
    valuation[clock] = -double(dbm_raw2bound(lower)) + (dbm_rawIsStrict(lower) ? 0.5 : 0.0);
    // The time is fixed first; the other clocks take values that fit it.
    std::unique_ptr<bool[]> free(new bool[dim]);
    std::fill(free.get(), free.get() + dim, true);
    free[clock] = false;
    zone.getValuation(valuation.data(), dim, free.get());
    return valuation;
}
