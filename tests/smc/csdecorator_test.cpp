// Clock constraints on a concrete valuation with rates: whether they hold now, and when they will
// start (lower bound) or stop (upper bound) to hold.

#include "smc/csdecorator.h"
#include "smc_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// One constraint, clock i minus clock j against the bound in raw, with what tighten should report
// for it. Where holds is false, lower is the delay after which the constraint starts to hold;
// where it holds already, lower is -1. The upper field is the delay at which it stops holding.
struct TightenCase {
    const char *name;
    uint32_t i, j;
    raw_t raw;
    double x, y;         ///< values of clocks 1 and 2
    double rateX, rateY; ///< their rates
    bool holds;
    double lower, upper;
    bool boundary;
};

// Expected as upper when passing time does not end the constraint, and also when a weak bound is
// met exactly now, which boundary reports instead.
constexpr double INF = std::numeric_limits<double>::infinity();

class CSDecoratorTest : public ::testing::TestWithParam<TightenCase> {};

TEST_P(CSDecoratorTest, boundsFollowTheRates) {
    const TightenCase &c = GetParam();
    smctest::TwoClocks clocks;
    ASSERT_TRUE(clocks.make(c.x, c.y));
    // Slot 0 is for the reference clock 0, and its rate does not enter the result: x = 1 at rate 1
    // meets x <= 3 for (3 - 1) / 1 = 2.
    const double rates[] = {1.0, c.rateX, c.rateY};
    CSDecorator decorator(clocks.state.get(), rates);
    const constraint_t constraint{c.i, c.j, c.raw};
    EXPECT_EQ(c.holds, decorator.tighten(&constraint, 1));
    EXPECT_DOUBLE_EQ(c.lower, decorator.lower);
    // Compared exactly, since the tolerance of EXPECT_DOUBLE_EQ would let the largest finite
    // double pass for infinity.
    EXPECT_EQ(c.upper, decorator.upper);
    EXPECT_EQ(c.boundary, decorator.boundary);
}

// Only the rate of the difference matters: in differenceReached x - y is 3 and shrinks by 1 per
// time unit, so it meets the bound 2 after 1. A strict bound moves the delay by 1e-9 to the side
// where the constraint holds. The last argument turns each name into a test name, so names must be
// unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Constraints, CSDecoratorTest,
    ::testing::Values(
        TightenCase{"weakUpperAhead", 1, 0, dbm_LE(3), 1, 0, 1, 1, true, -1, 2, false},
        TightenCase{"strictUpperKeepsAMargin", 1, 0, dbm_LT(3), 1, 0, 1, 1, true, -1, 2 - 1e-9, false},
        TightenCase{"weakUpperMetNow", 1, 0, dbm_LE(3), 3, 0, 1, 1, true, -1, INF, true},
        TightenCase{"upperOfAStoppedClock", 1, 0, dbm_LE(3), 1, 0, 0, 1, true, -1, INF, false},
        TightenCase{"weakLowerAhead", 0, 1, dbm_LE(-4), 1, 0, 1, 1, false, 3, INF, false},
        TightenCase{"strictLowerKeepsAMargin", 0, 1, dbm_LT(-4), 1, 0, 1, 1, false, 3 + 1e-9, INF, false},
        TightenCase{"lowerPassed", 0, 1, dbm_LE(-4), 6, 0, 1, 1, true, -1, INF, false},
        TightenCase{"upperReachedRunningBackwards", 1, 0, dbm_LE(3), 5, 0, -1, 1, false, 2, INF, false},
        TightenCase{"differenceReached", 1, 2, dbm_LE(2), 3, 0, 0, 1, false, 1, INF, false},
        TightenCase{"differenceThatWillFail", 1, 2, dbm_LE(2), 1, 0, 1, 0, true, -1, 1, false}),
    [](const ::testing::TestParamInfo<TightenCase> &info) { return std::string(info.param.name); });

// The constraint reads x < -100, which a clock at 0 does not meet, yet satisfies returns true;
// tighten is the call that evaluates constraints.
TEST(CSDecorator, byteCodeClockTestsAlwaysHold) {
    smctest::Model model;
    ASSERT_TRUE(model.compile("clock x; process P() { state a; init a; } system P;"));
    ConcreteState state(model.system.get());
    const double rates[] = {1.0, 1.0};
    CSDecorator decorator(&state, rates);
    EXPECT_TRUE(decorator.satisfies(1, 0, dbm_LT(-100)));
}

TEST(CSDecorator, everyConstraintCountsEvenAfterAFailure) {
    smctest::Model model;
    ASSERT_TRUE(model.compile("clock x, y; process P() { state a; init a; } system P;"));
    ConcreteState state(model.system.get());
    const double rates[] = {1.0, 1.0, 1.0};
    CSDecorator decorator(&state, rates);
    // x >= 2 fails now; y >= 7 fails later still; y <= 9 stops at 9.
    const constraint_t constraints[] = {{0, 1, dbm_LE(-2)}, {0, 2, dbm_LE(-7)}, {2, 0, dbm_LE(9)}};
    // Both clocks start at 0 with rate 1, so lower is the larger of 2 and 7. Stopping at the first
    // failure would leave it at 2 and miss the upper bound of 9.
    EXPECT_FALSE(decorator.tighten(constraints, 3));
    EXPECT_DOUBLE_EQ(7, decorator.lower);
    EXPECT_DOUBLE_EQ(9, decorator.upper);
}

} // namespace
