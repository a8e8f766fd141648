// When a condition over clocks starts to hold or changes during a delay: disjunctions are watched at
// their earliest disjunct, conjunctions when all their parts hold together.

#include "model/clockexpr.h"
#include "smc/holdingdelays.h"
#include "smc_support.h"

#include <gtest/gtest.h>

namespace {

using E = base::Pointer<Expression>;

constexpr double M = HOLDING_MARGIN;

/// x_i - x_j < bound (strict) or <= bound; clock 0 is the reference, 1 is x, 2 is y.
E bound(uint32_t i, uint32_t j, int32_t b, bool strict) {
    return new ClockExpr(Constraint(new Constant(static_cast<int32_t>(i)),
                                    new Constant(static_cast<int32_t>(j)), new Constant(b), strict, {}, {}, b,
                                    b, {}));
}
E xAbove(int32_t b) {
    return bound(0, 1, -b, true);
} // x > b
E xAtLeast(int32_t b) {
    return bound(0, 1, -b, false);
}
E xBelow(int32_t b) {
    return bound(1, 0, b, true);
} // x < b
E xAtMost(int32_t b) {
    return bound(1, 0, b, false);
}
E yAbove(int32_t b) {
    return bound(0, 2, -b, true);
}
E yAtLeast(int32_t b) {
    return bound(0, 2, -b, false);
}
E yAtMost(int32_t b) {
    return bound(2, 0, b, false);
}
E both(const E &a, const E &b) {
    return AndExpr::conjoin(a, b);
}
E either(const E &a, const E &b) {
    return new OrExpr(a, b);
}

struct HoldingCase {
    const char *name;
    E (*condition)();
    double x, y, rateX, rateY;
    double holding; ///< firstHolding
    double change;  ///< firstChange
};

class HoldingDelaysTest : public ::testing::TestWithParam<HoldingCase> {};

TEST_P(HoldingDelaysTest, earliestMoments) {
    const HoldingCase &c = GetParam();
    smctest::TwoClocks clocks;
    ASSERT_TRUE(clocks.make(c.x, c.y));
    // The reference clock's rate is ignored, whatever it is.
    const double rates[] = {1.0, c.rateX, c.rateY};
    const E condition = c.condition();
    EXPECT_DOUBLE_EQ(c.holding, firstHolding(*condition, clocks.state.get(), rates));
    EXPECT_DOUBLE_EQ(c.change, firstChange(*condition, clocks.state.get(), rates));
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, HoldingDelaysTest,
    ::testing::Values(
        // The disjunct that comes true first decides, in either order.
        HoldingCase{"disjunctionEarliestLeft", [] { return either(xAbove(2), yAbove(5)); }, 0, 0, 1, 1, 2 + M,
                    2 + M},
        HoldingCase{"disjunctionEarliestRight", [] { return either(xAbove(5), yAtLeast(2)); }, 0, 0, 1, 1, 2,
                    2},
        // The negation of x <= 2 && y <= 5, watched under []: fails just after 2.
        HoldingCase{"negatedConjunction", [] { return both(xAtMost(2), yAtMost(5))->negate(); }, 0, 0, 1, 1,
                    2 + M, 2 + M},
        HoldingCase{"conjunctionWhenAllHold", [] { return both(xAtLeast(2), yAtLeast(5)); }, 0, 0, 1, 1, 5,
                    5},
        HoldingCase{"conjunctionNeverTogether", [] { return both(xAtLeast(2), yAtMost(1)); }, 0, 0, 1, 1, -1,
                    -1},
        HoldingCase{"nested", [] { return both(either(xAtMost(1), xAtLeast(3)), xAtLeast(2)); }, 1.5, 0, 1, 1,
                    1.5, 1.5},
        HoldingCase{"holdsNow", [] { return either(xAtMost(2), yAbove(5)); }, 0, 0, 1, 1, -1, 2 + M},
        HoldingCase{"holdsThenAgain", [] { return either(xAtMost(1), xAtLeast(3)); }, 0, 0, 1, 1, -1, 1 + M},
        HoldingCase{"strictEnd", [] { return xBelow(3); }, 1, 0, 1, 1, -1, 2},
        HoldingCase{"stoppedClock", [] { return xAtLeast(2); }, 1, 0, 0, 1, -1, -1},
        HoldingCase{"runningBackwards", [] { return xAtMost(3); }, 5, 0, -1, 1, 2, 2},
        HoldingCase{"difference", [] { return bound(1, 2, 2, false); }, 3, 0, 0, 1, 1, 1},
        HoldingCase{"boundMetNow", [] { return xAbove(2); }, 2, 0, 1, 1, M, M},
        HoldingCase{"dataFalseOrClock", [] { return either(new Constant(0), xAtLeast(4)); }, 0, 0, 1, 1, 4,
                    4},
        HoldingCase{"dataFalseAndClock", [] { return both(new Constant(0), xAtLeast(4)); }, 0, 0, 1, 1, -1,
                    -1},
        HoldingCase{"dataTrue", [] { return E(new Constant(1)); }, 0, 0, 1, 1, -1, -1}),
    [](const ::testing::TestParamInfo<HoldingCase> &info) { return std::string(info.param.name); });

TEST(DelaySet, unionsAndIntersectionsKeepTheirEnds) {
    const DelaySet closedTo2 = DelaySet::of(0, false, 2, false);
    const DelaySet openFrom2 = DelaySet::of(2, true, 5, false);
    // [0,2] and (2,5] touch: one interval, and the point 2 stays in.
    const DelaySet joined = closedTo2.unite(openFrom2);
    ASSERT_EQ(1u, joined.intervals().size());
    EXPECT_EQ(5, joined.intervals()[0].high);
    // [0,2) and (2,5] leave out 2.
    EXPECT_EQ(2u, DelaySet::of(0, false, 2, true).unite(openFrom2).intervals().size());
    EXPECT_TRUE(closedTo2.intersect(openFrom2).intervals().empty());
    // Before now nothing counts.
    EXPECT_TRUE(DelaySet::of(-3, false, -1, false).intervals().empty());
    EXPECT_EQ(3, DelaySet::of(3, false, 4, false).unite(DelaySet::of(6, true, 7, false)).firstEntry(M));
}

} // namespace
