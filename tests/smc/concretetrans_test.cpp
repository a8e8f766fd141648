// The transition stage: branch weights, broadcast receivers, and the model errors it reports.

#include "smc/concretetrans.h"
#include "smc_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

using smctest::Model;

/// A transition stage on the model's System, prepared, with its flags pointing at the members.
struct TransStage {
    explicit TransStage(System *system) {
        trans.setProperty(pipeline::key::SYSTEM, system);
        trans.setProperty(pipeline::key::FEEDBACK, &feedback);
        trans.errorFlag = &error;
        trans.steps = &steps;
        cache.assign(system->getProcesses().size(), 1);
        trans.cacheFlags = cache.data();
        trans.setSink(&query);
        trans.prepare();
    }
    bool put(ConcreteState *state, int64_t process, bool zeroDelay = false) {
        ConcreteSuccessor successor{state, process, zeroDelay, nullptr};
        return trans.tryPut(&successor);
    }
    ConcreteTrans trans;
    smctest::StateSink query;
    std::string feedback;
    bool error = false;
    int64_t steps = 0;
    std::vector<uint8_t> cache;
};

/// Where the acting process ends over the given number of steps from a, with the branch point x
/// (x -> b, x -> c with the given weights) and optionally a plain edge a -> d besides it.
struct Targets {
    int b = 0, c = 0, d = 0;
};

Targets branchTargets(int weightB, int weightC, bool plainEdge, int draws) {
    RandomGenerator::setSeed(3);
    Model model;
    EXPECT_TRUE(model.compile("process P() { state a, b, c, d; branch x; init a; trans a -> x { }, x -> b [" +
                              std::to_string(weightB) + "], x -> c [" + std::to_string(weightC) + "]" +
                              (plainEdge ? ", a -> d { }" : "") + "; } system P;"));
    TransStage stage(model.system.get());
    std::unique_ptr<ConcreteState> initial(ConcreteState::createInitial(model.system.get()));
    Targets targets;
    for (int k = 0; k < draws; ++k) {
        ConcreteState state(*initial);
        EXPECT_TRUE(stage.put(&state, 0));
        const std::string &target = state.getLocation(0)->getName();
        targets.b += target == "b";
        targets.c += target == "c";
        targets.d += target == "d";
    }
    return targets;
}

TEST(ConcreteTrans, branchWeightsShareTheDraws) {
    // Weights whose sum passes 32 bits share as small ones do: the draw once stopped at 2^31 - 1, so
    // equal weights of 1.5e9 took b seven times in ten, and of 2^31 - 1 every time.
    const struct {
        int b, c, expectedC;
    } cases[] = {{1, 3, 3000}, {1500000000, 1500000000, 2000}, {INT32_MAX, INT32_MAX, 2000}};
    for (const auto &w : cases) {
        const Targets targets = branchTargets(w.b, w.c, false, 4000);
        EXPECT_NEAR(w.expectedC, targets.c, 120) << w.b << " : " << w.c;
        EXPECT_EQ(4000, targets.b + targets.c);
    }
}

TEST(ConcreteTrans, weightlessBranchPointGivesWayToAnotherEdge) {
    EXPECT_EQ(200, branchTargets(0, 0, true, 200).d);
}

TEST(ConcreteTrans, negativeWeightCountsAsZero) {
    EXPECT_EQ(400, branchTargets(-2, 1, false, 400).c);
}

TEST(ConcreteTrans, broadcastMovesEveryReceiverInProcessOrder) {
    Model model;
    ASSERT_TRUE(
        model.compile("int v; broadcast chan c;"
                      " process S() { state a, b; init a; trans a -> b { sync c!; assign v = 1; }; }"
                      " process R() { state a, b; init a; trans a -> b { sync c?; assign v = v * 10 + 2; }; }"
                      " process Q() { state a, b; init a; trans a -> b { sync c?; assign v = v * 10 + 3; }; }"
                      " process U() { state a, b; init a; trans a -> b { sync c?; assign v = v * 10 + 4; }; }"
                      " system U, S, R, Q;"));
    TransStage stage(model.system.get());
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    EXPECT_TRUE(stage.put(state.get(), 1));
    for (unsigned p = 0; p < 4; ++p) {
        EXPECT_EQ("b", state->getLocation(p)->getName());
        EXPECT_EQ(0, stage.cache[p]);
    }
    // The sender's update first, then the receivers' in process order (U is process 0).
    EXPECT_EQ(1423, model.value(*state, "v"));
    EXPECT_EQ(1, stage.steps);
    EXPECT_EQ(1, stage.query.calls);
}

TEST(ConcreteTrans, twoReceivingEdgesOfOneProcessViolateInputDeterminism) {
    Model model;
    ASSERT_TRUE(model.compile(
        "broadcast chan c;"
        " process S() { state a, b; init a; trans a -> b { sync c!; }; }"
        " process R() { state a, b, d; init a; trans a -> b { sync c?; }, a -> d { sync c?; }; }"
        " system S, R;"));
    TransStage stage(model.system.get());
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    EXPECT_FALSE(stage.put(state.get(), 0));
    EXPECT_TRUE(stage.error);
    EXPECT_EQ("Location R.a\n[ ]\n\nviolates input determinism.", stage.feedback);
    EXPECT_EQ("a", state->getLocation(0)->getName());
    EXPECT_EQ(0, stage.query.calls);
}

/// Where a receiver ends over the given number of sends when its receiving edge leads into the branch
/// point x (x -> b, x -> c with the given weights); with a plain receiving edge a -> d besides it.
Targets receivingBranchTargets(int weightB, int weightC, bool plainEdge, int draws, std::string *feedback) {
    RandomGenerator::setSeed(5);
    Model model;
    EXPECT_TRUE(model.compile("broadcast chan go;"
                              " process S() { state a, b; init a; trans a -> b { sync go!; }; }"
                              " process R() { state a, b, c, d; branch x; init a;"
                              " trans a -> x { sync go?; }, x -> b [" +
                              std::to_string(weightB) + "], x -> c [" + std::to_string(weightC) + "]" +
                              (plainEdge ? ", a -> d { sync go?; }" : "") + "; } system S, R;"));
    TransStage stage(model.system.get());
    std::unique_ptr<ConcreteState> initial(ConcreteState::createInitial(model.system.get()));
    Targets targets;
    for (int k = 0; k < draws; ++k) {
        ConcreteState state(*initial);
        if (!stage.put(&state, 0)) {
            *feedback = stage.feedback;
            break;
        }
        EXPECT_EQ("b", state.getLocation(0)->getName());
        const std::string &target = state.getLocation(1)->getName();
        targets.b += target == "b";
        targets.c += target == "c";
        targets.d += target == "d";
    }
    return targets;
}

TEST(ConcreteTrans, receivingIntoBranchPointTakesOneBranchByWeight) {
    std::string feedback;
    // Exactly 3/4 of the receptions go to c: 4000 draws keep within 110 (4 standard deviations).
    const Targets weighted = receivingBranchTargets(1, 3, false, 4000, &feedback);
    EXPECT_NEAR(3000, weighted.c, 110);
    EXPECT_EQ(4000, weighted.b + weighted.c);
    EXPECT_EQ(400, receivingBranchTargets(0, 2, false, 400, &feedback).c);
    // A weightless branch point receives nothing: the sender moves alone.
    const Targets weightless = receivingBranchTargets(0, 0, false, 200, &feedback);
    EXPECT_EQ(0, weightless.b + weightless.c + weightless.d);
    EXPECT_EQ("", feedback);
    // A plain receiving edge beside the branch point is a second way to receive.
    receivingBranchTargets(1, 1, true, 1, &feedback);
    EXPECT_EQ("Location R.a\n[ ]\n\nviolates input determinism.", feedback);
}

TEST(ConcreteTrans, noActingProcessPassesNothingOn) {
    Model model;
    ASSERT_TRUE(model.compile("process P() { state a, b; init a; trans a -> b { }; } system P;"));
    TransStage stage(model.system.get());
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    EXPECT_TRUE(stage.put(state.get(), -1));
    EXPECT_EQ(0, stage.query.calls);
    EXPECT_EQ("a", state->getLocation(0)->getName());
}

TEST(ConcreteTrans, processWithOnlyReceivingEdges) {
    Model model;
    ASSERT_TRUE(
        model.compile("broadcast chan c; process P() { state a, b; init a; trans a -> b { sync c?; }; }"
                      " system P;"));
    TransStage stage(model.system.get());
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    // Chosen after a delay: nothing moves, the state still goes to the query.
    EXPECT_TRUE(stage.put(state.get(), 0));
    EXPECT_EQ(1, stage.query.calls);
    EXPECT_EQ(0, stage.cache[0]);
    EXPECT_EQ(0, stage.steps);
    // Chosen because time may not pass: the state is time-locked.
    EXPECT_FALSE(stage.put(state.get(), 0, true));
    EXPECT_EQ("State\n( P.a )\n[ ]\n\nis time-locked.\n", stage.feedback);
}

TEST(ConcreteTrans, invariantBrokenByAnUpdateViolatesSanity) {
    Model model;
    ASSERT_TRUE(model.compile("clock x; process P() { state a, b { x <= 2 }; init a;"
                              " trans a -> b { }; } system P;"));
    TransStage stage(model.system.get());
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(model.system.get()));
    state->getClocks()[model.clock("x")] = 3;
    EXPECT_FALSE(stage.put(state.get(), 0));
    EXPECT_EQ(0u,
              stage.feedback.find("Location P.b\n[ x=3 ]\n\nviolates model sanity with transition\nP.a->P.b"))
        << stage.feedback;
}

} // namespace
