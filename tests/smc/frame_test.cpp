// The pieces of the statistical checker frame: curve points, the Zeno guard and its report, the query
// sinks, and the printed simulation data.

#include "base/exceptions.h"
#include "smc/statisticalchecker.h"
#include "smc_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

// Feeds the observations one by one to addSimulationPoint and returns the points it kept. The
// pending record is filled in after each call, so that the next call sees the previous observation
// and whether it was stored; without it a dropped point could not be brought back.
std::vector<SimulationPoint> points(std::initializer_list<std::pair<double, double>> list,
                                    double resolution = 0) {
    std::vector<SimulationPoint> run;
    PendingPoint pending;
    for (const auto &[time, value] : list) {
        pending.added = addSimulationPoint(run, pending, time, value, resolution);
        pending.time = time;
        pending.value = value;
    }
    return run;
}

// Each point is written with a space before it, so an empty run gives an empty text. The stream's
// default six digits make 1 + 1e-12 print as 1.
std::string text(const std::vector<SimulationPoint> &run) {
    std::ostringstream out;
    for (const SimulationPoint &point : run) {
        out << " (" << point.time << ',' << point.value << ')';
    }
    return out.str();
}

TEST(AddSimulationPoint, keepsWhatTheCurveNeeds) {
    // The middle point lies on the straight line between its neighbours, so the curve keeps its
    // shape without it.
    EXPECT_EQ(" (0,0) (2,2)", text(points({{0, 0}, {1, 1}, {2, 2}})));
    EXPECT_EQ(" (0,0) (1,1)", text(points({{0, 0}, {1, 1}, {1, 1 + 1e-12}})));
    // An observation repeated (as the delay and the step after it both see it) is drawn once.
    EXPECT_EQ(" (0,0) (1,1) (2,3) (3,0)", text(points({{0, 0}, {1, 1}, {1, 1}, {2, 3}, {2, 3}, {3, 0}})));
    // A point dropped within the resolution comes back before the next point that is kept.
    EXPECT_EQ(" (0,0) (0.3,1) (0.2,0.5) (5,2)", text(points({{0, 0}, {0.3, 1}, {0.2, 0.5}, {5, 2}}, 0.5)));
    // Points closer in time than the resolution are merged.
    EXPECT_EQ(" (0,0) (0.2,3)", text(points({{0, 0}, {0.1, 1}, {0.2, 3}}, 0.5)));
}

// NaN and infinity are both refused before anything is stored, which is why the run is still empty
// at the end.
TEST(AddSimulationPoint, overflowThrows) {
    std::vector<SimulationPoint> run;
    PendingPoint pending;
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        try {
            addSimulationPoint(run, pending, 1, bad, 0);
            FAIL() << "no exception for " << bad;
        } catch (const CannotEvaluateExpression &e) {
            EXPECT_STREQ("Overflow on observed variable", e.what());
        }
    }
    EXPECT_TRUE(run.empty());
}

// The guard judges time once per window: LIMIT calls pass even though time stands still, and the
// call after them decides. Growth of 0.31 passes the first window, while 0.61 - 0.31 = 0.30 fails
// the second.
TEST(ZenoGuard, timeMustGrowEveryHundredThousandIterations) {
    ZenoGuard guard;
    guard.start();
    for (int64_t k = 0; k < ZenoGuard::LIMIT; ++k) {
        ASSERT_TRUE(guard.check(0));
    }
    EXPECT_TRUE(guard.check(0.31));
    for (int64_t k = 0; k < ZenoGuard::LIMIT; ++k) {
        ASSERT_TRUE(guard.check(0.31));
    }
    EXPECT_FALSE(guard.check(0.61));

    // The report replaces the old text instead of appending to it, and a null feedback pointer is
    // accepted.
    std::string feedback = "old";
    reportZenoRun(&feedback);
    EXPECT_EQ("Run exceeds 100000 steps: probably Zeno behavior.\n", feedback);
    reportZenoRun(nullptr);
}

// The query writes through the two pointers given to setFlags, and tryPut returns whether the
// expression holds. A state that fails leaves both flags as they were. The expression can be
// exchanged between states without setting the flags again.
TEST(ConcreteQuery, setsItsFlagsOnlyWhenTheExpressionHolds) {
    smctest::Model model;
    ASSERT_TRUE(model.compile("int n; process P() { state a; init a; } system P;"));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    ConcreteQuery query;
    bool decided = false, satisfied = false;
    query.setFlags(&decided, &satisfied);
    const base::Pointer<Expression> never = new Constant(0);
    query.setProperty(pipeline::key::EXPRESSION, never.get());
    EXPECT_FALSE(query.tryPut(state.get()));
    EXPECT_FALSE(decided || satisfied);
    const base::Pointer<Expression> always = new Constant(1);
    query.setProperty(pipeline::key::EXPRESSION, always.get());
    EXPECT_TRUE(query.tryPut(state.get()));
    EXPECT_TRUE(decided && satisfied);
}

// An empty run still gets its line, so the printed index stays the run's position in the vector.
// An entry without runs prints only its name.
TEST(PrintSimulationData, oneLinePerRun) {
    std::vector<SimulationData> data(2);
    data[0].name = "n";
    data[0].runs = {{{0, 0}, {1.5, 2}}, {}, {{0, 1}}};
    data[1].name = "x + 1";
    std::ostringstream out;
    printSimulationData(data, out);
    EXPECT_EQ("n:\n[0]: (0,0) (1.5,2)\n[1]:\n[2]: (0,1)\nx + 1:\n", out.str());
}

} // namespace
