#pragma once

// The record of one simulation run (its delays and transitions, consecutive repeats merged) and its
// replay as text.

#include "model/concretestate.h"
#include "model/edge.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

/// One step of a trace: a delay or a transition, repeated count times.
struct ConcreteTransition {
    static constexpr uint64_t DELAY_BIT = uint64_t(1) << 63;
    static constexpr uint64_t MAX_REPEAT = DELAY_BIT - 1;

    uint64_t word; ///< top bit: a delay step; low 63 bits: the repeat count
    double delay;
    ConstEdgeArray edges; ///< canonical copy

    bool isDelay() const { return (word & DELAY_BIT) != 0; }
    uint64_t repeats() const { return word & MAX_REPEAT; }
};

/// How a replayed trace is written.
class ConcreteTraceSerializer {
public:
    virtual ~ConcreteTraceSerializer() = default;
    virtual void showState(std::ostream &os, ConcreteState *state) = 0;
    virtual void showDelay(std::ostream &os, double delay) = 0;
    virtual void showTransition(std::ostream &os, ConstEdgeArray edges) = 0;
};

/// The console text form: states with their clock valuation, delays and transitions, all numbers to
/// 32 significant digits.
class ConsoleSerializer : public ConcreteTraceSerializer {
public:
    void showState(std::ostream &os, ConcreteState *state) override;
    void showDelay(std::ostream &os, double delay) override;
    void showTransition(std::ostream &os, ConstEdgeArray edges) override;
};

/// The steps of one run from its initial state (not owned; it must outlive the trace).
class ConcreteTrace {
public:
    explicit ConcreteTrace(ConcreteState *initial);
    ConcreteTrace(const ConcreteTrace &) = delete;
    ConcreteTrace &operator=(const ConcreteTrace &) = delete;
    ~ConcreteTrace();

    void addDelay(double delay);
    /// after is the state the transition led to. In a model that draws random values it is kept, and
    /// the replay takes it instead of running the updates again, which would draw other values; such
    /// transitions are not merged.
    void addTransition(ConstEdgeArray edges, const ConcreteState *after = nullptr);
    /// Keeps a copy of state, replacing the previous one.
    void setFinalState(const ConcreteState &state);
    /// Replays the steps from a copy of the initial state, one state after each step.
    void print(std::ostream &os, ConcreteTraceSerializer &serializer) const;

    ConcreteState *getFinalState() const { return finalState; }
    int64_t getTransitionCount() const { return transitionCount; }
    const std::vector<ConcreteTransition> &getSteps() const { return steps; }

private:
    ConcreteState *initial;
    int64_t transitionCount = 0;
    ConcreteState *finalState = nullptr;
    std::vector<ConcreteTransition> steps;
    /// The states that the transition steps led to, in step order, when the model draws.
    std::vector<std::unique_ptr<ConcreteState>> outcomes;
};
