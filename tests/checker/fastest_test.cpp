// The earliest time of a zone, by which the fastest trace ranks states and chooses the point it ends at:
// clock 1 is x, clock 2 the time clock tau, which runs with x from 0.

#include "checker/fastest.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace {

constexpr uint32_t TAU = 2;

/// x = tau, both above the raw lower bound given (as x0 - tau <= / < -c), and below the upper one if
/// it is finite.
dbm::dbm_t zone(raw_t lower, raw_t upper = RAW_INFINITY) {
    dbm::dbm_t z(3);
    z.setZero();
    z.up();
    EXPECT_TRUE(z.constrain(0, TAU, lower));
    if (upper != RAW_INFINITY) {
        EXPECT_TRUE(z.constrain(TAU, 0, upper));
    }
    return z;
}

/// The zones in this order, none merged with another.
dbm::fed_t federation(std::initializer_list<dbm::dbm_t> zones) {
    dbm::fed_t fed(3);
    for (const dbm::dbm_t &z : zones) {
        dbm::fed_t one(z);
        fed.appendEnd(one);
    }
    return fed;
}

TEST(FastestTrace, zonesRankByTheirEarliestTimeStrictAfterNonStrict) {
    // tau >= 0 < tau > 0 < tau >= 1 < tau > 1 < tau >= 3.
    const raw_t lowers[] = {dbm_LE(0), dbm_LT(0), dbm_LE(-1), dbm_LT(-1), dbm_LE(-3)};
    const int32_t ranks[] = {0, 1, 2, 3, 6};
    for (size_t k = 0; k < std::size(lowers); ++k) {
        EXPECT_EQ(ranks[k], earliestTimeRank(zone(lowers[k]), TAU)) << k;
    }
    // Times beyond the cost bounds rank together, below the infinite cost.
    EXPECT_EQ(1073741822, earliestTimeRank(zone(dbm_LT(-600000000)), TAU));
}

TEST(FastestTrace, theEarliestZoneNeedNotBeTheFirst) {
    const dbm::fed_t fed =
        federation({zone(dbm_LT(-6)), zone(dbm_LT(-3), dbm_LT(6)), zone(dbm_LE(-3), dbm_LE(3))});
    EXPECT_EQ(zone(dbm_LE(-3), dbm_LE(3)), *earliestZone(fed, TAU));
    // On a tie the first stays.
    const dbm::fed_t tie = federation({zone(dbm_LT(-3), dbm_LT(5)), zone(dbm_LT(-3))});
    EXPECT_EQ(&tie.head()->zone, earliestZone(tie, TAU));
    EXPECT_EQ(nullptr, earliestZone(dbm::fed_t(3), TAU));
}

TEST(FastestTrace, theTraceEndsAtTheEarliestTimeOrHalfAUnitAfterAStrictBound) {
    struct Case {
        dbm::fed_t fed;
        double time;
    };
    const dbm::fed_t split = federation({zone(dbm_LT(-6)), zone(dbm_LT(-3), dbm_LT(6))});
    const Case cases[] = {
        {dbm::fed_t(zone(dbm_LE(0))), 0},
        {dbm::fed_t(zone(dbm_LE(-3))), 3},
        {dbm::fed_t(zone(dbm_LT(-3))), 3.5},
        {dbm::fed_t(zone(dbm_LT(-3), dbm_LT(4))), 3.5},
        {split, 3.5},
    };
    for (const Case &c : cases) {
        const std::vector<double> point = earliestValuation(c.fed, TAU);
        EXPECT_EQ(c.time, point[TAU]);
        EXPECT_EQ(c.time, point[1]);
        EXPECT_TRUE(c.fed.contains(point.data(), 3));
    }
    // Without a time clock, the point of the first zone.
    EXPECT_EQ(7, earliestValuation(split, -1)[1]);
    EXPECT_THROW(earliestValuation(dbm::fed_t(3), TAU), std::out_of_range);
}

} // namespace
