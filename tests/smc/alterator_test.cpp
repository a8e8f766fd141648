// MITL progression of a formula over one state and the time spent in it.

#include "smc/alterator.h"
#include "smc_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using smctest::Model;

class AlteratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(model.compile("process P() { state a; init a; } system P;"));
        state.reset(ConcreteState::createInitial(model.system.get()));
    }

    static base::Pointer<MitlExpr> atom(bool value, const char *name) {
        return new MitlAtom(new Constant(value ? 1 : 0), name);
    }

    base::Pointer<MitlExpr> progress(const base::Pointer<MitlExpr> &formula, double delay,
                                     bool moved = true) {
        return alterator.progress(formula, state.get(), delay, moved);
    }

    /// The interval of an until, or fails.
    static std::pair<double, double> interval(const base::Pointer<MitlExpr> &formula) {
        auto *until = dynamic_cast<MitlUntil *>(formula.get());
        EXPECT_NE(nullptr, until);
        return until != nullptr ? std::make_pair(until->getLower(), until->getUpper())
                                : std::make_pair(-1.0, -1.0);
    }

    Model model;
    std::unique_ptr<ConcreteState> state;
    Alterator alterator;
};

TEST_F(AlteratorTest, untilFromNow) {
    const base::Pointer<MitlExpr> p = atom(true, "p");
    // p U[0;5] q with q false: the until shifted by the delay.
    const base::Pointer<MitlExpr> pending = new MitlUntil(p, atom(false, "q"), true, 0, 5);
    const base::Pointer<MitlExpr> shifted = progress(pending, 2);
    EXPECT_EQ(std::make_pair(0.0, 3.0), interval(shifted));
    EXPECT_FALSE(dynamic_cast<MitlUntil *>(shifted.get())->getFlag());
    EXPECT_TRUE(progress(new MitlUntil(p, atom(true, "q"), false, 0, 5), 2)->isTrue());
    // The upper bound passes during the delay: the value of q.
    EXPECT_TRUE(progress(new MitlUntil(p, atom(false, "q"), false, 0, 5), 6)->isFalse());
    EXPECT_TRUE(progress(new MitlUntil(atom(false, "p"), atom(true, "q"), false, 0, 5), 6)->isTrue());
}

TEST_F(AlteratorTest, untilNotStartedYet) {
    const base::Pointer<MitlExpr> formula = new MitlUntil(atom(true, "p"), atom(true, "q"), false, 3, 5);
    EXPECT_EQ(std::make_pair(1.0, 3.0), interval(progress(formula, 2)));
    EXPECT_TRUE(progress(formula, 6)->isFalse());
    // A lower bound passed by the delay is clamped to 0.
    EXPECT_EQ(std::make_pair(0.0, 1.0), interval(progress(formula, 4)));
}

TEST_F(AlteratorTest, nextAndConnectives) {
    const base::Pointer<MitlExpr> p = atom(true, "p");
    EXPECT_EQ(p, progress(new MitlNext(p), 1));
    EXPECT_TRUE(progress(p, 1)->isTrue());
    const base::Pointer<MitlExpr> undecided = new MitlNext(p);
    EXPECT_TRUE(progress(new MitlConj(undecided, atom(false, "q")), 1)->isFalse());
    EXPECT_EQ(p, progress(new MitlConj(undecided, atom(true, "q")), 1));
    EXPECT_TRUE(progress(new MitlDisj(undecided, atom(true, "q")), 1)->isTrue());
    EXPECT_EQ(p, progress(new MitlDisj(atom(false, "q"), undecided), 1));
}

// An interval whose start lies past its end holds no moment: the until fails and the release holds,
// whatever the operands and the delay.
TEST_F(AlteratorTest, emptyIntervals) {
    for (const bool value : {false, true}) {
        for (const double delay : {0.0, 1.0, 5.0}) {
            SCOPED_TRACE(::testing::Message() << value << " " << delay);
            EXPECT_TRUE(
                progress(new MitlUntil(atom(value, "p"), atom(value, "q"), false, 3, 1), delay)->isFalse());
            EXPECT_TRUE(
                progress(new MitlRelease(atom(value, "p"), atom(value, "q"), false, 3, 1), delay)->isTrue());
        }
    }
}

// A delay cut short without a transition moves the intervals on but leaves a next operator waiting
// for the next transition, also one inside an until.
TEST_F(AlteratorTest, nextWaitsForATransition) {
    const base::Pointer<MitlExpr> next = new MitlNext(atom(false, "p"));
    EXPECT_EQ(next, progress(next, 1, false));
    const base::Pointer<MitlExpr> pending =
        progress(new MitlUntil(next, atom(false, "q"), false, 0, 5), 2, false);
    auto *conj = dynamic_cast<MitlConj *>(pending.get());
    ASSERT_NE(nullptr, conj);
    EXPECT_EQ(next, conj->getLeft());
    EXPECT_EQ(std::make_pair(0.0, 3.0), interval(conj->getRight()));
}

// A run that comes within rounding of an interval's bound has reached it: a delay an ulp short of
// the start leaves the shifted interval starting now, and one an ulp past the end does not close it.
TEST_F(AlteratorTest, roundingReachesAnIntervalsBounds) {
    const base::Pointer<MitlExpr> p = atom(true, "p");
    const base::Pointer<MitlExpr> q = atom(false, "q");
    EXPECT_EQ(0.0, interval(progress(new MitlUntil(p, q, false, 2, 3), std::nextafter(2.0, 0.0))).first);
    EXPECT_FALSE(progress(new MitlUntil(p, q, false, 0, 2), std::nextafter(2.0, 3.0))->isFalse());
    auto *release = dynamic_cast<MitlRelease *>(
        progress(new MitlRelease(q, p, false, 2, 3), std::nextafter(2.0, 0.0)).get());
    ASSERT_NE(nullptr, release);
    EXPECT_EQ(0.0, release->getLower());
}

// p R[3;5] q is not (not p U[3;5] not q): before the interval q is not asked for, and p releases it.
TEST_F(AlteratorTest, releaseBeforeItsInterval) {
    EXPECT_TRUE(progress(new MitlRelease(atom(true, "p"), atom(false, "q"), false, 3, 5), 2)->isTrue());
    for (const bool q : {false, true}) {
        SCOPED_TRACE(q);
        auto *shifted = dynamic_cast<MitlRelease *>(
            progress(new MitlRelease(atom(false, "p"), atom(q, "q"), false, 3, 5), 2).get());
        ASSERT_NE(nullptr, shifted);
        EXPECT_EQ(1.0, shifted->getLower());
        EXPECT_EQ(3.0, shifted->getUpper());
    }
    // Within the interval q is needed now, and p releases the rest.
    EXPECT_TRUE(progress(new MitlRelease(atom(true, "p"), atom(false, "q"), false, 0, 5), 2)->isFalse());
    EXPECT_TRUE(progress(new MitlRelease(atom(true, "p"), atom(true, "q"), false, 0, 5), 2)->isTrue());
}

} // namespace
