// Decorators: what each forwards, redirects, records or ignores while an expression is evaluated on
// it, and that the wrapped state keeps what it should.
#include "base/exceptions.h"
#include "dbm/fed.h"
#include "model/concretestate.h"
#include "model/decorators.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "model/variable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// Reads x - t(0) < 2. The state has x = 5, so a decorator that really tested or applied it would
// be noticed.
const constraint_t xBelow2(1, 0, dbm_LT(2));
const constraint_t xNegative(1, 0, dbm_LT(-1)); // no valuation satisfies it

// One process P (l0, l1); clocks t(0), x, y; integers a = 1, b = 2; meta m = 3. The state has x = 5,
// y = 0.
class DecoratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        system->addClock("t(0)");
        system->addClock("x");
        system->addClock("y");
        // a takes slot 0 and b slot 1 of the integer array, while m takes slot 0 of the separate
        // meta array.
        a = system->addStateVariable("a", 0, 10, 1);
        b = system->addStateVariable("b", 0, 10, 2);
        m = system->addMetaVariable("m", 0, 10, 3);
        system->reserveLocations(2);
        base::Pointer<Process> process(new Process(2, "P"));
        for (int l = 0; l < 2; ++l)
            process->setLocation(l, system->getLocations().add(0, l, "l" + std::to_string(l), false, false));
        system->addProcess(process);
        P = process.get();

        state = system->allocateState();
        state->setLocation(0, P->getLocation(0));
        state->getVariables()[0] = 1;
        state->getVariables()[1] = 2;
        state->getMetaVariables()[0] = 3;
        // The zone is a single point: all clocks are set to 0 first, then x alone is moved to 5.
        state->getZone().setZero();
        state->getZone().updateValue(1, 5);
        // This copy is the reference that expectUnchanged compares with, so it has to be taken
        // after the last change to the zone.
        zone = state->getZone();
    }
    void TearDown() override { state->release(); }

    // a := b, b := a, as two successive updates.
    void swap(PublicState *s) {
        // On a plain state the second update reads the value just written: from a = 1, b = 2 both
        // end up as 2. A true exchange needs the writes held back until both reads are done.
        a->setValue(s, b->getValue(s));
        b->setValue(s, a->getValue(s));
    }

    // Writes every kind of value and clock the decorators may divert.
    void scribble(PublicState *s) {
        a->setValue(s, 9);
        m->setValue(s, 8);
        // The order matters for the clocks: y becomes 7 first and x then takes the value of y, so
        // x := y is told apart from a reset of x to 0.
        s->tighten(&xBelow2, 1);
        s->reset(2, 7);
        s->assignClock(1, 2);
    }

    void expectUnchanged() {
        EXPECT_EQ(state->getVariables()[0], 1);
        EXPECT_EQ(state->getVariables()[1], 2);
        EXPECT_EQ(state->getMetaVariables()[0], 3);
        // The copy made in SetUp shares its representation with the zone. Comparing the pointers
        // also catches a write that detached the zone but happened to leave equal contents, which
        // the relation test alone would miss.
        EXPECT_EQ(state->getZone().ifed(), zone.ifed());
        EXPECT_EQ(state->getZone().relation(zone), EQUAL);
    }

    base::Pointer<System> system{new System()};
    Variable *a = nullptr, *b = nullptr, *m = nullptr;
    Process *P = nullptr;
    SymbolicState *state = nullptr;
    dbm::fed_t zone{3};
};

TEST_F(DecoratorTest, ModestStateGivesEveryUpdateTheValuesFromBefore) {
    // One entry per integer variable; the writes wait here until commit, so the buffer has to live
    // as long as the decorator is in use.
    int32_t buffer[2];
    ModestState modest(state, buffer, 2);
    swap(&modest);
    EXPECT_EQ(state->getVariables()[0], 1); // nothing written before commit
    // Both updates read the old values a = 1 and b = 2, so the commit produces a = 2 and b = 1.
    modest.commit();
    EXPECT_EQ(state->getVariables()[0], 2);
    EXPECT_EQ(state->getVariables()[1], 1);

    // Starting from a = 2, b = 1, the first update makes a = 1 and the second copies that 1 back
    // into b.
    swap(state); // directly, b := a sees the new a
    EXPECT_EQ(state->getVariables()[0], 1);
    EXPECT_EQ(state->getVariables()[1], 1);
}

TEST_F(DecoratorTest, StateDecoratorForwardsEverything) {
    StateDecorator forward(state);
    scribble(&forward);
    EXPECT_EQ(state->getVariables()[0], 9);
    EXPECT_EQ(state->getMetaVariables()[0], 8);
    EXPECT_FALSE(state->satisfies(1, 0, dbm_LT(7))); // x := y after y := 7
    // The decorator answers with the state it wraps, not with itself; the wrapped state is
    // symbolic, hence the null concrete state below.
    EXPECT_EQ(forward.getSymbolicState(), state);
    EXPECT_EQ(forward.getConcreteState(), nullptr);
    EXPECT_EQ(forward.getLocation(0), P->getLocation(0));
    EXPECT_EQ(forward.getSystem(), system.get());
    // A symbolic state has no single clock value to set, and the forwarded call surfaces as a Bug.
    EXPECT_THROW(forward.setClock(1, 1.0), Bug);
}

TEST_F(DecoratorTest, SimulationLeavesTheWrappedStateAlone) {
    // The caller supplies the storage, one entry per integer and per meta variable. The
    // constructor fills it from the wrapped state, which the next two checks rely on.
    int32_t vars[2], meta[1];
    SimulatingStateDecorator sim(state, vars, meta);
    EXPECT_EQ(vars[1], 2);
    EXPECT_EQ(meta[0], 3);
    scribble(&sim);
    // Reads through the decorator see its own writes, so later parts of one expression work with
    // the new values while the wrapped state still holds 1 and 3.
    EXPECT_EQ(a->getValue(&sim), 9);
    EXPECT_EQ(m->getValue(&sim), 8);
    EXPECT_EQ(sim.getSymbolicState(), nullptr);
    EXPECT_EQ(sim.getLocation(0), P->getLocation(0));
    expectUnchanged();

    ConstStateDecorator constant(state);
    EXPECT_EQ(constant.getVariables(), nullptr);
    // The cast selects the const overload, which has to return null as well.
    EXPECT_EQ(static_cast<const PublicState &>(constant).getVariables(), nullptr);
    EXPECT_EQ(constant.getMetaVariables(), nullptr);
    // Clock writes are dropped silently; even setClock, which throws when forwarded to this
    // symbolic state, has no effect here.
    constant.reset(1, 0);
    constant.setClock(1, 0.0);
    expectUnchanged();
}

TEST_F(DecoratorTest, SimulationCopiesAConcreteState) {
    ConcreteState concrete(system.get());
    concrete.getVariables()[1] = 6;
    concrete.setClock(1, 2.5);
    int32_t vars[2], meta[1];
    SimulatingStateDecorator sim(&concrete, vars, meta);
    EXPECT_EQ(vars[1], 6);
    double x = 0;
    sim.getClock(1, x); // read through
    EXPECT_EQ(x, 2.5);
    // Clock reads reach the wrapped state but clock writes do not, so x stays at 2.5.
    sim.reset(1, 0);
    EXPECT_EQ(concrete.getClocks()[1], 2.5);

    // Only a symbolic or concrete state has the arrays to copy.
    ConstStateDecorator neither(state);
    // A const decorator reports neither a symbolic nor a concrete state, so the constructor cannot
    // tell how large the arrays are or where to copy from.
    EXPECT_THROW(SimulatingStateDecorator(&neither, vars, meta), Bug);
}

TEST_F(DecoratorTest, ClockTestsHoldOnEveryConstDecorator) {
    int32_t vars[2], meta[1];
    // The buffers are declared before the list of decorators, so they are destroyed after the
    // objects that point into them. Several decorators share vars and meta, which is fine as the
    // loop tests only clocks.
    std::vector<double> clocks(3, 0.0);
    std::vector<constraint_t> output;
    std::vector<std::pair<const char *, std::unique_ptr<PublicState>>> decorators;
    decorators.emplace_back("const", new ConstStateDecorator(state));
    decorators.emplace_back("simulating", new SimulatingStateDecorator(state, vars, meta));
    decorators.emplace_back("reset indicator", new ResetIndicator(state, vars, meta, &clocks));
    decorators.emplace_back("step back", new StepBackRecorder(state, vars, meta));
    decorators.emplace_back("constraint recorder", new ConstraintRecorder(state, &output));
    for (auto &[what, d] : decorators) {
        SCOPED_TRACE(what);
        // x < -1 cannot hold, so a result of true shows that the constraint was not evaluated
        // against the zone.
        EXPECT_TRUE(d->tighten(&xNegative, 1));
        EXPECT_TRUE(d->satisfies(1, 0, dbm_LT(-1)));
        EXPECT_EQ(d->getSymbolicState(), nullptr);
        EXPECT_EQ(d->getConcreteState(), nullptr);
    }
    // Of the five, only the constraint recorder was given this vector. It notes the tighten call
    // but not the satisfies call, hence one entry rather than two.
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].value, xNegative.value);
    expectUnchanged();
}

TEST_F(DecoratorTest, ResetIndicatorActsOnItsClockValues) {
    int32_t vars[2], meta[1];
    // The entries are indexed by clock number, so x starts at 1.5 and y at 4.25, independent of
    // the x = 5 in the wrapped zone.
    std::vector<double> clocks = {0.0, 1.5, 4.25};
    ResetIndicator indicator(state, vars, meta, &clocks);
    indicator.reset(1, 3);
    EXPECT_EQ(clocks[1], 3.0);
    indicator.assignClock(1, 2);
    EXPECT_EQ(clocks[1], 4.25);
    // Integer writes go to the supplied array, so the indicator diverts both kinds of effect.
    a->setValue(&indicator, 5);
    EXPECT_EQ(vars[0], 5);
    expectUnchanged();
}

TEST_F(DecoratorTest, StepBackRecorderNotesConstraintsResetsAndCopies) {
    int32_t vars[2], meta[1];
    StepBackRecorder recorder(state, vars, meta);
    // The second entry is y - x <= 0; its left index 2 later proves that the constraints keep
    // their order.
    const constraint_t two[] = {xBelow2, {2, 1, dbm_LE(0)}};
    EXPECT_TRUE(recorder.tighten(two, 2));
    recorder.reset(1, 5);
    recorder.copyClock(1, 2);
    recorder.assignClock(2, 1); // the interpreter's clock copy: must not be lost
    ASSERT_EQ(recorder.getConstraints().size(), 2u);
    EXPECT_EQ(recorder.getConstraints()[1].i, 2u);
    const std::vector<StepBackRecorder::reset_t> &resets = recorder.getResets();
    ASSERT_EQ(resets.size(), 3u);
    // A reset is noted with its value, a copy with the negated number of the source clock: x := 5
    // gives {1, 5}, x := y gives {1, -2} and y := x gives {2, -1}. The order of the calls is kept
    // too.
    const std::pair<uint32_t, int32_t> expected[] = {{1, 5}, {1, -2}, {2, -1}};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(resets[k].clock, expected[k].first) << k;
        EXPECT_EQ(resets[k].value, expected[k].second) << k;
    }
    expectUnchanged();
}

TEST_F(DecoratorTest, ConstraintRecorderWorksOnTheStatesOwnValues) {
    std::vector<constraint_t> output;
    ConstraintRecorder recorder(state, &output);
    EXPECT_EQ(b->getValue(&recorder), 2);
    // Unlike the simulating decorators this one has no arrays of its own, so integer and meta
    // writes land in the wrapped state. That rules out expectUnchanged here, and only the zone is
    // compared at the end.
    a->setValue(&recorder, 4);
    m->setValue(&recorder, 5);
    EXPECT_EQ(state->getVariables()[0], 4);
    EXPECT_EQ(state->getMetaVariables()[0], 5);
    EXPECT_TRUE(recorder.tighten(&xBelow2, 1));
    EXPECT_EQ(output.size(), 1u);
    EXPECT_EQ(state->getZone().ifed(), zone.ifed());
}

TEST_F(DecoratorTest, CollectGuardsAndInvariants) {
    auto constraintOn = [](constraint_t c) {
        // The constraint is captured by value because the expression outlives the call that builds
        // it.
        return base::Pointer<Expression>(new Fn([c](PublicState *s) { return s->tighten(&c, 1) ? 1 : 0; }));
    };
    base::Pointer<Edge> e1(new Edge()), e2(new Edge());
    e1->setGuard(nullptr, constraintOn(xBelow2), "x < 2");
    e2->setGuard(nullptr, constraintOn(xNegative), "x < -1");
    // The list of edges ends with a null pointer instead of carrying a length.
    const Edge *edges[] = {e1.get(), e2.get(), nullptr};
    std::vector<constraint_t> output;
    // Both constraints are collected, in the order of the edges, although x = 5 violates each of
    // them: collecting does not stop at a guard that fails.
    state->collectGuards(output, edges);
    ASSERT_EQ(output.size(), 2u);
    EXPECT_EQ(output[1].value, xNegative.value);

    P->getLocation(0)->setInvariant(constraintOn({2, 0, dbm_LE(4)}), "y <= 4");
    output.clear();
    state->collectInvariants(output, nullptr, -1);
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].i, 2u);
    // A zero entry excludes process 0, so its invariant y <= 4 is no longer collected; the null
    // pointer above excluded nobody.
    const char none[] = {0};
    output.clear();
    state->collectInvariants(output, none, -1);
    EXPECT_TRUE(output.empty());
    expectUnchanged();
}

} // namespace
