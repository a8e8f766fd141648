#pragma once

// Shared helpers of the simulation tests: a compiled model with a concrete state, sinks that record
// what a stage hands on, and a job that only carries the records.

#include "base/randomgenerator.h"
#include "model/channel.h"
#include "model/concretestate.h"
#include "model/system.h"
#include "pipeline/connectable.h"
#include "pipeline/propertykeys.h"
#include "smc/concretedelay.h"
#include "smc/jobbase.h"
#include "support/compiledmodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace smctest {

/// A compiled model with its processes analysed, and lookups of its clocks and values.
struct Model : support::CompiledModel {
    ::testing::AssertionResult compile(const std::string &text) {
        return CompiledModel::compile(text, support::Analysis::processes);
    }

    /// The number of the clock named name.
    size_t clock(const std::string &name) const {
        const std::vector<size_t> &clocks = system->getClocks();
        for (size_t i = 0; i < clocks.size(); ++i) {
            if (system->getVariables()[clocks[i]]->getName() == name) {
                return i;
            }
        }
        ADD_FAILURE() << "no clock " << name;
        return 0;
    }

    int32_t value(ConcreteState &state, const std::string &name) const {
        return system->findVariable(name)->getValue(&state);
    }
};

/// A model of two clocks x (1) and y (2) and a concrete state of it with given clock values.
struct TwoClocks {
    Model model;
    std::unique_ptr<ConcreteState> state;

    ::testing::AssertionResult make(double x, double y) {
        ::testing::AssertionResult compiled =
            model.compile("clock x, y; process P() { state a; init a; } system P;");
        if (compiled) {
            state = std::make_unique<ConcreteState>(model.system.get());
            state->getClocks()[1] = x;
            state->getClocks()[2] = y;
        }
        return compiled;
    }
};

/// Keeps what arrived last and counts the calls; answers `answer`.
template <class T> class RecordingSink : public pipeline::Sink<T> {
public:
    bool tryPut(T *item) override {
        ++calls;
        last = *item;
        return answer;
    }
    int calls = 0;
    T last{};
    bool answer = true;
};

/// Counts the states it receives.
class StateSink : public pipeline::Sink<ConcreteState> {
public:
    bool tryPut(ConcreteState *) override {
        ++calls;
        return answer;
    }
    int calls = 0;
    bool answer = true;
};

/// A job with compiled entries only.
class TestJob : public JobBase {
public:
    explicit TestJob(PropertyType type = SIMULATE_PROPERTY) : JobBase(1, 0, type) {}
    void progress() override { ++progressCount; }
    void fatal(const std::string &) override {}
    size_t getExpressionCount() const override { return expressions.size(); }
    base::Pointer<Expression> getExpression(size_t i) const override {
        return i < expressions.size() ? expressions[i] : base::Pointer<Expression>(new Constant(1));
    }
    base::Pointer<Expression> getLastExpression() const override { return expressions.back(); }

    std::vector<base::Pointer<Expression>> expressions;
    int progressCount = 0;
};

/// A delay stage on the model's System with its flags pointing at the members.
struct DelayStage {
    explicit DelayStage(System *system, bool watch = false) : delay(watch) {
        delay.setProperty(pipeline::key::SYSTEM, system);
        delay.setProperty(pipeline::key::FEEDBACK, &feedback);
        delay.errorFlag = &error;
        delay.setSink(&next);
    }
    ConcreteDelay delay;
    RecordingSink<ConcreteSuccessor> next;
    std::string feedback;
    bool error = false;
};

} // namespace smctest
