// Concrete states: clock tests with their one-sided tolerance, the initial state and the queries on
// the current locations.
#include "base/exceptions.h"
#include "model/concretestate.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"
#include "model/variable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace {

// Stands in for compiled byte code.
class Fn : public TrivialExpression {
public:
    explicit Fn(std::function<int32_t(PublicState *)> f) : f(std::move(f)) {}
    void accept(ExpressionVisitor &) override {}
    int32_t evaluate(PublicState *state) override { return f(state); }

private:
    std::function<int32_t(PublicState *)> f;
};

// One process P (l0, l1, l2); clocks t(0), x, y; integer v = 7 and meta m = 2 initially.
class ConcreteStateTest : public ::testing::Test {
protected:
    // Clocks are numbered in the order they are added, so t(0) is 0, x is 1 and y is 2; the tests
    // use these numbers directly.
    void SetUp() override {
        system->addClock("t(0)");
        system->addClock("x");
        system->addClock("y");
        system->addStateVariable("v", 0, 10, 7);
        system->addMetaVariable("m", 0, 10, 2);
        system->reserveLocations(3);
        base::Pointer<Process> process(new Process(3, "P"));
        for (int l = 0; l < 3; ++l)
            process->setLocation(l, system->getLocations().add(0, l, "l" + std::to_string(l), false, false));
        process->setInitial(process->getLocation(0));
        system->addProcess(process);
        // P is a plain pointer that outlives the local reference, so it relies on the system to
        // keep the process alive.
        P = process.get();
    }

    base::Pointer<System> system{new System()};
    Process *P = nullptr;
};

TEST_F(ConcreteStateTest, TightenAndSatisfiesUseAOneSidedTolerance) {
    ConcreteState s(system.get());
    s.setClock(1, 5.0);
    s.setClock(2, 2.0);
    struct Case {
        double x;
        raw_t raw; // on x - y
        bool holds;
    };
    // With y = 2 the bound applies to x - 2. A non-strict bound forgives a tiny excess: about
    // 1e-15 over 3 still passes, 1e-13 does not. A strict bound gets no such slack, so a
    // difference of exactly 3 fails x - y < 3.
    const Case cases[] = {
        {5.0 + 1e-15, dbm_LE(3), true}, {5.0 + 1e-13, dbm_LE(3), false}, {5.0, dbm_LT(3), false},
        {5.0, dbm_LE(3), true},         {4.5, dbm_LT(3), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ' ' << c.raw);
        s.setClock(1, c.x);
        const constraint_t constraint(1, 2, c.raw);
        // On a concrete state tighten only tests, so it has to agree with satisfies in each case.
        EXPECT_EQ(s.tighten(&constraint, 1), c.holds);
        EXPECT_EQ(s.satisfies(1, 2, c.raw), c.holds);
        double x = 0, y = 0;
        s.getClock(1, x);
        s.getClock(2, y);
        EXPECT_EQ(x, c.x); // the tests change nothing
        EXPECT_EQ(y, 2.0);
    }
    // The first failing constraint decides; none at all hold.
    const constraint_t two[] = {{1, 0, dbm_LE(10)}, {0, 2, dbm_LT(-3)}};
    // The loop left x = 4.5 and y = 2. The first entry, x <= 10, holds; the second reads 0 - y <
    // -3, that is y > 3, and fails.
    EXPECT_FALSE(s.tighten(two, 2));
    EXPECT_TRUE(s.tighten(two, 1));
    // With a count of 0 the null array must not be read.
    EXPECT_TRUE(s.tighten(nullptr, 0));
}

TEST_F(ConcreteStateTest, ClockAssignmentsAndCopies) {
    ConcreteState s(system.get());
    EXPECT_EQ(s.getClocks().count, 3u);
    EXPECT_EQ(s.getClocks()[1], 0.0);
    s.reset(1, 4);
    // The second argument is the source, so this is y := x and gives 4.
    s.assignClock(2, 1);
    EXPECT_EQ(s.getClocks()[2], 4.0);
    EXPECT_EQ(s.getConcreteState(), &s);
    EXPECT_EQ(s.getSymbolicState(), nullptr);

    ConcreteState copy(s);
    // The copy needs arrays of its own: here x becomes 6.5 and v becomes 3, while the original
    // keeps 4 and 0. That 0 also shows that the constructor does not apply the declared value 7.
    copy.getClocks()[1] += 2.5;
    copy.getVariables()[0] = 3;
    EXPECT_EQ(s.getClocks()[1], 4.0);
    EXPECT_EQ(copy.getClocks()[2], 4.0);
    EXPECT_EQ(s.getVariables()[0], 0);
}

TEST_F(ConcreteStateTest, CreateInitialSetsValuesAndLocations) {
    // Unlike the constructor, createInitial applies the declared values and the initial location.
    // The caller owns the result and has to delete it.
    ConcreteState *s = ConcreteState::createInitial(system.get());
    EXPECT_EQ(s->getVariables()[0], 7);
    EXPECT_EQ(s->getMetaVariables()[0], 2);
    EXPECT_EQ(s->getLocation(0), P->getLocation(0));
    EXPECT_EQ(s->getClocks()[1], 0.0);
    delete s;
}

// x > 0 fails at time 0; an expression that cannot be evaluated passes through. Either way the
// state is deleted (the sanitiser sees a leak otherwise).
TEST_F(ConcreteStateTest, CreateInitialFailures) {
    P->getLocation(0)->setInvariant(new Fn([](PublicState *s) {
                                        // The constraint reads 0 - x < 0; with x = 0 that is 0 <
                                        // 0, so the invariant evaluates to 0.
                                        const constraint_t xPositive(0, 1, dbm_LT(0));
                                        return s->tighten(&xPositive, 1) ? 1 : 0;
                                    }),
                                    "x > 0");
    EXPECT_THROW(ConcreteState::createInitial(system.get()), InitialStateUndefinedException);

    // The return type is spelled out because a body that only throws would deduce void, which does
    // not convert to the function type Fn expects.
    P->getLocation(0)->setInvariant(new Fn([](PublicState *) -> int32_t {
                                        throw CannotEvaluateExpression("division by zero", {0, 1});
                                    }),
                                    "1 / 0");
    EXPECT_THROW(ConcreteState::createInitial(system.get()), CannotEvaluateExpression);
}

TEST_F(ConcreteStateTest, LocationQueries) {
    P->getLocation(1)->setUrgent(true);
    P->getLocation(2)->setCommitted(true);
    ConcreteState s(system.get());
    // One entry per process; a zero leaves that process out of the query, whereas a null pointer
    // considers them all.
    const char none[] = {0};
    // A committed location counts as urgent too, although only setCommitted was called on l2.
    const struct {
        int location;
        bool committed, urgent;
    } cases[] = {{0, false, false}, {1, false, true}, {2, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.location);
        s.setLocation(0, P->getLocation(c.location));
        EXPECT_EQ(s.isCommitted(), c.committed);
        EXPECT_EQ(s.isCommitted(nullptr), c.committed);
        EXPECT_EQ(s.isUrgent(nullptr), c.urgent);
        EXPECT_EQ(s.canDelay(nullptr), !c.urgent);
        EXPECT_FALSE(s.isUrgent(none));
        EXPECT_FALSE(s.isCommitted(none));
    }
    // The loop left the process in l2, so both calls raise the counter of l2 and none touches l0.
    s.countEntries();
    s.countEntries();
    EXPECT_EQ(P->getLocation(2)->getEntries(), 2);
    EXPECT_EQ(P->getLocation(0)->getEntries(), 0);
}

} // namespace
