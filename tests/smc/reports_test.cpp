// Model-error reports and concrete traces: what they write and what they keep.

#include "smc/concretetrace.h"
#include "smc/simuerror.h"
#include "smc_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

using smctest::Model;

// Feedback is optional: while no string is set, a report raises the flag and writes no text. Once
// one is set, a report replaces its content instead of appending, which is why "earlier text" is
// gone from the expected message.
TEST(SimuError, withoutFeedbackOnlyTheFlagIsSet) {
    Model model;
    ASSERT_TRUE(model.compile("process P() { state a; init a; } system P;"));
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    bool error = false;
    SimuError reports;
    reports.errorFlag = &error;
    reports.system = model.system.get();
    reports.reportNondeterminism(state.get(), 0);
    EXPECT_TRUE(error);

    std::string feedback = "earlier text";
    reports.feedback = &feedback;
    reports.reportHybridGuard(state.get(), 0);
    EXPECT_EQ("Location P.a\n[ ]\n\nhas a general hybrid guard enabled without urgent channel.", feedback);
}

// A step is merged only with the one just before it: three delays of 0.5 become one step with
// three repeats, 0.25 a second and the transition a third. Printing starts from the initial state
// and replays the steps, writing each repeat as its own delay but the state only after the whole
// step, so x goes from 0 straight to 1.5.
TEST(ConcreteTrace, mergesRepeatsAndReplaysThem) {
    Model model;
    ASSERT_TRUE(model.compile("clock x; int n; process P() { state a, b; init a;"
                              " trans a -> b { assign n = n + 1; }, b -> a { }; } system P;"));
    std::unique_ptr<ConcreteState> initial(ConcreteState::createInitial(model.system.get()));
    ConcreteTrace trace(initial.get());
    trace.addDelay(0.5);
    trace.addDelay(0.5);
    trace.addDelay(0.5);
    trace.addDelay(0.25);
    const Edge *forward[] = {model.system->getProcesses()[0]->getEdges()[0].get(), nullptr};
    // No resulting state is passed here, so the n=1 printed after the transition comes from
    // running the edge's update again during the replay.
    trace.addTransition(forward);
    ASSERT_EQ(3u, trace.getSteps().size());
    EXPECT_EQ(3u, trace.getSteps()[0].repeats());
    EXPECT_EQ(1u, trace.getSteps()[1].repeats());
    EXPECT_EQ(1, trace.getTransitionCount());

    std::ostringstream out;
    ConsoleSerializer console;
    trace.print(out, console);
    EXPECT_EQ("state\n( P.a ) n=0 \n[ x=0 ]\n\n"
              "delay 0.5\n\ndelay 0.5\n\ndelay 0.5\n\n"
              "state\n( P.a ) n=0 \n[ x=1.5 ]\n\n"
              "delay 0.25\n\n"
              "state\n( P.a ) n=0 \n[ x=1.75 ]\n\n"
              "transition\nP.a->P.b { 1, tau, n := n + 1 }\n\n"
              "state\n( P.b ) n=1 \n[ x=1.75 ]\n\n",
              out.str());
}

// Delays are compared exactly: 0.1 and the next double above it stay two steps. The transition
// count includes repeats, so the merged loop step counts as 2.
TEST(ConcreteTrace, equalStepsOnlyWhenExactlyEqual) {
    Model model;
    ASSERT_TRUE(model.compile("clock x; process P() { state a, b; init a; trans a -> a { }; } system P;"));
    std::unique_ptr<ConcreteState> initial(ConcreteState::createInitial(model.system.get()));
    ConcreteTrace trace(initial.get());
    trace.addDelay(0.1);
    trace.addDelay(std::nextafter(0.1, 1.0));
    const Edge *loop[] = {model.system->getProcesses()[0]->getEdges()[0].get(), nullptr};
    trace.addTransition(loop);
    trace.addTransition(loop);
    ASSERT_EQ(3u, trace.getSteps().size());
    EXPECT_EQ(2u, trace.getSteps()[2].repeats());
    EXPECT_EQ(2, trace.getTransitionCount());

    std::ostringstream out;
    ConsoleSerializer().showDelay(out, 0.1);
    // The delay is written with 32 significant digits, enough to tell neighbouring doubles apart
    // in the output.
    EXPECT_EQ("delay 0.10000000000000000555111512312578\n\n", out.str());
}

// A replay that ran the updates again would draw other values than the run did, and show a run that
// the model cannot make: the trace keeps what each transition of a model that draws led to.
TEST(ConcreteTrace, aModelThatDrawsReplaysTheValuesItsRunDrew) {
    Model model;
    ASSERT_TRUE(model.compile("clock x; int v; process P() { state a; init a;"
                              " trans a -> a { assign v = fint(random(30000.0)); }; } system P;"));
    ASSERT_TRUE(model.system->getRandomDraws());
    std::unique_ptr<ConcreteState> initial(ConcreteState::createInitial(model.system.get()));
    // The run advances on a copy, because the trace was given the initial state as its starting
    // point.
    ConcreteState run(*initial);
    ConcreteTrace trace(initial.get());
    const Edge *draw[] = {model.system->getProcesses()[0]->getEdges()[0].get(), nullptr};
    std::string expected = "state\n( P.a ) v=0 \n[ x=0 ]\n\n";
    for (int i = 0; i < 2; ++i) {
        // The update has to run before the transition is added: the trace keeps the values that
        // the passed state holds at that moment. The expected text is read from the same state, so
        // no seed is needed.
        model.system->applyUpdates(&run, draw);
        trace.addTransition(draw, &run);
        expected += "transition\nP.a->P.a { 1, tau, v := fint(random(30000.000000)) }\n\nstate\n( P.a ) v=" +
                    std::to_string(model.value(run, "v")) + " \n[ x=0 ]\n\n";
    }
    // Taking the same edge twice gives two steps here, unlike the loop without draws, since each
    // carries its own resulting values.
    EXPECT_EQ(2u, trace.getSteps().size());
    EXPECT_EQ(2, trace.getTransitionCount());

    std::ostringstream out;
    ConsoleSerializer console;
    trace.print(out, console);
    EXPECT_EQ(expected, out.str());
}

} // namespace
