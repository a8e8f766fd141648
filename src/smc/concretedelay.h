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
#include <limits>
#include <vector>

class ConcreteTrace;
class Edge;
class System;

/// The weight of an edge out of a probabilistic branch point on a state: a negative weight counts as 0,
/// an edge without one weighs 1.
int32_t branchWeight(const Edge *edge, PublicState *state);

/// What the delay stage hands to the transition stage: the run's state (the object it received), the
/// process to act (-1: none), whether it was chosen because time may not pass, and the synchronisation
/// values the acting process may use (null: any).
struct ConcreteSuccessor {
    ConcreteState *state = nullptr;
    int64_t process = -1;
    bool zeroDelay = false;
    const std::vector<int32_t> *admissible = nullptr;
    /// The transition happens within the part of the run that coverage counts.
    bool counted = true;
};

/// What one delay step decided. The owning checker reads it after the step, a stage between the delay
/// and the transition stage already during it.
struct DelayDecision {
    enum class Kind : uint8_t {
        Failed,    ///< a model error was reported
        Stopped,   ///< the stop condition holds already: the run ends here, before time passes
        Immediate, ///< time may not pass: process acts at once
        Timed,     ///< time passes for delay
        AtBound,   ///< time may go no further, but the run has reached its bound: it ends here
    };
    Kind kind = Kind::Failed;
    int64_t process = -1; ///< the process to act (-1: none, also after a cut delay)
    /// Immediate: the synchronisations the process may use (null: any).
    const std::vector<int32_t> *admissible = nullptr;
    double delay = 0; ///< Timed: infinite when nothing will ever happen
    bool cut = false; ///< Timed: ends early at a watched point; the state goes to the query
    /// The stop condition holds at the delay's end, where it started to hold (Timed), or already
    /// (Stopped).
    bool stopReached = false;

    /// Nothing will ever happen within the run: it ends.
    bool endsRun() const {
        return kind == Kind::AtBound ||
               (kind == Kind::Timed && !cut && delay == std::numeric_limits<double>::infinity());
    }
};

/// Lets time pass on the run's state under the stochastic semantics: every process draws when it will
/// act (uniformly up to its invariant's bound, or exponentially past its earliest enabled edge when the
/// invariant sets none) and the soonest wins; urgency forces a delay of 0. A process keeps its drawn
/// time between steps until it moves, unless processes share variables. Model errors are reported
/// through SimuError and end the step with false; the step's decision stays readable until the next.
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
    /// Forgets every process's drawn time and the last decision; called before each run.
    void reset();
    /// The decision of the latest tryPut.
    const DelayDecision &lastDecision() const { return decision; }
    /// How far the bound clock has moved during the delays since the last reset: what the run has
    /// advanced towards its bound. Transitions that reset the clock take nothing back.
    double boundClockAdvance() const { return advance; }
    /// Ends the runs where clock (empty: the state's last clock, the model's time) reaches bound, or
    /// leaves them unbounded (bound < 0): sets boundClock, clockBound and runBound together.
    void setRunBound(const base::Pointer<Expression> &clock, double bound) {
        boundClock = clock;
        runBound = bound;
        clockBound = clock ? bound : -1;
    }

    /// The valid flags of the bound cache (one per process) that the transition stage clears.
    uint8_t *getCacheFlags() { return cacheValid.data(); }

    // Set directly by the owning checker.
    pipeline::Sink<ConcreteState> *query = nullptr;
    base::Pointer<Expression> boundClock; ///< empty: the state's last clock
    int32_t timeBound = 0;                ///< 0 or less: none
    bool bounded = false;
    ConcreteTrace *trace = nullptr;
    /// 0 or more: a delay that would carry the bound clock past it from below ends there instead, and
    /// the state goes to the query without a transition.
    double horizon = -1;
    /// 0 or more: the bound of a run bounded on a clock of the model. The run ends where a delay carries
    /// that clock past it, though a transition after the delay might reset the clock: the delay stops at
    /// the bound, and a delay from the bound on goes to the query without a transition.
    double clockBound = -1;
    /// 0 or more: the bound clock's value where the run ends (its time or clock bound). A time-lock
    /// that would come only at or after that point lies outside the run and is not reported: the
    /// run's last delay stops where the invariant expires.
    double runBound = -1;
    /// Conditions whose every change of value during a delay ends the delay there, the state going to
    /// the query without a transition.
    std::vector<base::Pointer<Expression>> changing;
    /// Conditions whose change of value during a small step of hybrid dynamics that ends in a
    /// transition ends the step before the transition: changing, and those that read clock values as
    /// numbers, whose changes only the steps' ends show.
    std::vector<base::Pointer<Expression>> observed;
    /// When set: a delay that would pass *deadline (a time from now, > 0) ends there, the state going
    /// to the query without a transition.
    const double *deadline = nullptr;
    /// With coverage: the bound clock's value up to which the run is counted. A run's last delay may
    /// carry the clock past its time bound into a transition that is no longer part of the run.
    double coverageLimit = std::numeric_limits<double>::infinity();

    using SimuError::errorFlag;

private:
    /// The whole decision of a step, with no effect on the state but drawn delays and reports.
    DelayDecision decide(ConcreteState *state);
    /// Fills rates with each clock's rate in the current locations; true when the step is hybrid.
    bool readRates(ConcreteState *state);
    /// Visits every process: collects those that must act at once (Immediate) or draws each one's delay
    /// and keeps the soonest (Timed), or reports a model error (Failed).
    DelayDecision::Kind drawDelays(ConcreteState *state, bool hybrid, double &delay);
    /// Whether the run is bounded by steps alone: no time bound, horizon or deadline ends it.
    bool stepsOnly() const;
    /// After drawDelays: no transition can ever be taken from the state, however long time passes.
    bool idleForever(ConcreteState *state) const;
    /// Whether a clock rate of the current locations may change while time passes.
    static bool ratesVary(ConcreteState *state);
    /// Process i's part of urgency: true when it makes time stop (it may join zeroCandidates); else its
    /// invariant's bound goes to upperBounds.
    bool stopsTime(ConcreteState *state, size_t i, bool committed);
    /// How long the invariant, which compares clocks in floating point and holds now, keeps holding as
    /// time passes at the current rates: searched on the clocks as applyDelay moves them, up to limit
    /// (the bound of its constraints, infinite when none). 0 when no delay moves a clock (the invariant
    /// is at its end). Assumes that the invariant, once it fails, does not hold again, as for a
    /// conjunction of bounds at constant rates.
    double floatInvariantBound(ConcreteState *state, Expression &invariant, double limit);
    /// Process i's delay, from the cache or freshly drawn; false after a reported model error.
    bool cachedBound(ConcreteState *state, size_t i, bool hybrid, double &bound);
    /// The clock the time bound and the horizon are read on.
    size_t boundClockIndex(ConcreteState *state) const;
    /// With a time bound and nothing to happen, a delay just past the bound.
    double toTimeBound(ConcreteState *state, double delay) const;
    /// Ends the decision's delay early where a watched condition starts to hold, an atom changes, the
    /// horizon or deadline is reached, or the stop condition starts to hold.
    void cutDelay(ConcreteState *state, DelayDecision &decision);
    /// The process whose invariant would expire during the step's delay, or -1; a delay past an
    /// invariant's bound by rounding alone is cut to that bound, and one past an invariant that expires
    /// only as the run ends or later stops there with no process acting.
    int expiringProcess(ConcreteState *state, DelayDecision &step);
    /// Whether the bound clock reaches the run's bound no later than lock from now.
    bool boundComesFirst(ConcreteState *state, double lock) const;
    /// Draws one of the candidates (which must not be empty).
    int64_t pick(const std::vector<int32_t> &candidates);
    /// Process i, in location, makes time stop (committed, urgent, at its invariant's end or with an
    /// urgent send whose guard holds): it joins zeroCandidates when it has an enabled edge of its own,
    /// and the sends that its enabled receiving edges take go to joinableSends when it has only those.
    void joinAtOnce(ConcreteState *state, size_t i, const Location *location);
    /// After stopsTime: the other processes that may send on a channel of joinableSends go to
    /// joiningCandidates.
    void collectJoining(ConcreteState *state);
    /// Draws the process to act at once among zeroCandidates and joiningCandidates, with what it may
    /// use; false when there is none.
    bool pickImmediate(DelayDecision &decision);
    /// Draws into bound the delay before process i moves: infinite when none of its edges can fire,
    /// NaN when it takes no part (an exit rate too small); false after a reported model error.
    bool processBound(ConcreteState *state, size_t i, double upper, double &bound);
    void applyDelay(ConcreteState *state, double delay);
    /// How much of a delay from the state counts as time spent: the part up to the coverage limit; of
    /// an endless delay without a limit, nothing (the run ends where it starts).
    double countedPart(ConcreteState *state, double delay) const;
    /// Whether the state lies within the coverage limit.
    bool withinCoverage(ConcreteState *state) const;
    /// Whether a watched condition, the stop condition or observed atoms are tested on the states.
    bool watchesClockValues() const;
    /// Before a small step of hybrid dynamics that ends in a transition: notes the watched condition,
    /// the stop condition and the observed atoms on the state, which the step may carry across a
    /// moment that only the step's end shows (endsWatched).
    void noteBeforeStep(ConcreteState *state);
    /// After the delay of a step noted by noteBeforeStep: whether the state reached shows the watched
    /// or stop condition newly holding or an atom changed. The step then ends there, before the
    /// transition, as a cut delay does; stopReached tells whether the stop condition came to hold.
    bool endsWatched(ConcreteState *state, bool &stopReached);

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
    double advance = 0;

    // Scratch of one step, kept to avoid allocating per step.
    std::vector<double> rates;
    /// The values noteBeforeStep found: watched, stop condition, then each changing atom.
    std::vector<uint8_t> valuesBefore;
    bool hybridStep = false; ///< the last decision is a small step of hybrid dynamics
    std::vector<double> upperBounds;
    double floatBound = 0; ///< the least bound of the floating-point invariants in this step
    /// Per process: the last step ended within rounding of its floating-point invariant's bound.
    std::vector<uint8_t> atFloatBound;
    std::vector<double> savedClocks;
    std::vector<int32_t> zeroCandidates;
    /// When time may not pass: the synchronisation values of the sends that a process stopping time
    /// with no other enabled edge can receive now, and the processes that may act only by such a send.
    std::vector<int32_t> joinableSends;
    std::vector<int32_t> joiningCandidates;
    std::vector<int32_t> soonest;
    bool someoneActs = false; ///< drawDelays found a process that acts after a finite delay
    DelayDecision decision;
};
