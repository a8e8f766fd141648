#pragma once

// The first stage of a concrete simulation step: how long the run waits before its next transition
// and which process then acts.

#include "base/pointer.h"
#include "base/randomgenerator.h"
#include "model/concretestate.h"
#include "model/expression.h"
#include "pipeline/connectable.h"
#include "smc/simuerror.h"

#include <cstdint>
#include <vector>

class ConcreteTrace;
class System;

/// What the delay stage hands to the transition stage: the run's state (the object it received), the
/// process to act (-1: none), whether it was chosen because time may not pass, and the synchronisation
/// values the acting process may use (null: any).
struct ConcreteSuccessor {
    ConcreteState *state = nullptr;
    int64_t process = -1;
    bool zeroDelay = false;
    const std::vector<int32_t> *admissible = nullptr;
};

/// Lets time pass on the run's state under the stochastic semantics: every process draws when it will
/// act (uniformly up to its invariant's bound, or exponentially past its earliest enabled edge when the
/// invariant sets none) and the soonest wins; urgency forces a delay of 0. A process keeps its drawn
/// time between steps until it moves, unless processes share variables. Model errors are reported
/// through SimuError and end the step with false.
class ConcreteDelay : public pipeline::AbstractFilter<ConcreteState, ConcreteSuccessor>, protected SimuError {
public:
    /// watch: test the watched expression at each step from the start.
    explicit ConcreteDelay(bool watch = false);
    ConcreteDelay(const ConcreteDelay &) = delete;
    ConcreteDelay &operator=(const ConcreteDelay &) = delete;
    ~ConcreteDelay() override;

    void setProperty(const int *key, const void *value) override;
    /// One delay; false after a reported model error, else the answer of the next stage or the query.
    bool tryPut(ConcreteState *state) override;
    /// Forgets every process's drawn time; called before each run.
    void reset();

    /// The valid flags of the bound cache (one per process) that the transition stage clears.
    uint8_t *getCacheFlags() { return cacheValid.data(); }

    // Set directly by the owning checker.
    bool *endOfRun = nullptr;
    bool *stopConditionFlag = nullptr;
    pipeline::Sink<ConcreteState> *query = nullptr;
    base::Pointer<Expression> boundClock; ///< empty: the state's last clock
    int32_t timeBound = 0;                ///< 0 or less: none
    bool bounded = false;
    ConcreteTrace *trace = nullptr;
    /// 0 or more: a delay that would carry the bound clock past it from below ends there instead, and
    /// the state goes to the query without a transition.
    double horizon = -1;
    /// Conditions whose every change of value during a delay ends the delay there, the state going to
    /// the query without a transition.
    std::vector<base::Pointer<Expression>> changing;
    /// When set: a delay that would pass *deadline (a time from now, > 0) ends there, the state going
    /// to the query without a transition.
    const double *deadline = nullptr;

    using SimuError::errorFlag;

private:
    /// Draws into bound the delay before process i moves: infinite when none of its edges can fire,
    /// NaN when it takes no part (an exit rate too small); false after a reported model error.
    bool processBound(ConcreteState *state, size_t i, double upper, bool hybrid, double &bound);
    void applyDelay(ConcreteState *state, double delay);

    base::Pointer<Expression> watched;
    base::Pointer<Expression> stopCondition;
    bool watch;
    bool coverage = false;
    bool hasStopCondition = false;
    std::vector<uint8_t> cacheValid;
    std::vector<double> cacheTime;
    double *delayVariable = nullptr;
    RandomGenerator random;
    double deltaTime = 0.01;

    // Scratch of one step, kept to avoid allocating per step.
    std::vector<double> rates;
    std::vector<double> upperBounds;
    std::vector<int32_t> zeroCandidates;
    std::vector<int32_t> soonest;
};
