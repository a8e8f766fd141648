#pragma once

// The frame shared by the statistical checkers: the compound element that owns the simulation stages,
// the run bound, the query sinks at the end of the chain, the recording of simulate curves and the
// guard against runs in which time does not progress.

#include "base/pointer.h"
#include "base/statistics.h"
#include "model/concretestate.h"
#include "model/expression.h"
#include "pipeline/compound.h"
#include "pipeline/connectable.h"
#include "smc/concretedelay.h"
#include "smc/concretetrans.h"
#include "smc/jobbase.h"
#include "smc/jobprogressfilter.h"
#include "smc/results.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class System;

/// The clock of a run bound: the clock a bound expression yields, or, when empty, the state's last
/// clock, which is "#time" while a checker is prepared.
class BoundClock {
public:
    double getBoundClockValue(ConcreteState *state) const;

protected:
    base::Pointer<Expression> boundClock;
};

/// Ends the chain of the checkers that watch a condition: sets both flags the first time the
/// expression holds on a state. The owner points the flags at its own before each run.
class ConcreteQuery : public pipeline::Sink<ConcreteState> {
public:
    /// Keeps "verifier:EXPRESSION"; every other key is ignored.
    void setProperty(const int *key, const void *value) override;
    /// False leaves the flags alone; true sets both.
    bool tryPut(ConcreteState *state) override;
    void setFlags(bool *decided, bool *satisfied) {
        this->decided = decided;
        this->satisfied = satisfied;
    }

private:
    base::Pointer<Expression> expression;
    bool *decided = nullptr;
    bool *satisfied = nullptr;
};

/// Ends the chain of the expected-value checker: writes the value of its expression (a clock's value
/// when the expression yields a clock) into the owner's slot. Always true.
class ConcreteValue : public pipeline::Sink<ConcreteState> {
public:
    void setProperty(const int *key, const void *value) override;
    bool tryPut(ConcreteState *state) override;

    double *result = nullptr;
    SampleKind kind = SampleKind::INTEGER;

private:
    base::Pointer<Expression> expression;
};

/// Accepts everything.
class SMCDummySink : public pipeline::Sink<ConcreteState> {
public:
    bool tryPut(ConcreteState *) override { return true; }
};

/// The last observation of an expression that the curve dropped, kept so that a jump keeps the value
/// before it.
struct PendingPoint {
    bool added = true;
    double time = 0;
    double value = 0;
};

/// Appends the slot's last observation to a run's curve when the curve dropped it and does not already
/// end with that point; a jump in the curve so keeps the value before it.
void keepPendingPoint(std::vector<SimulationPoint> &run, const PendingPoint &pending);

/// Throws CannotEvaluateExpression "Overflow on observed variable" for a value that is NaN or infinite:
/// such a value has no place on a curve, in a mean or in a histogram.
void requireFiniteObservation(double value);

/// Adds (time, value) to a run's curve unless it adds nothing at the resolution: a point equal to the
/// last, or on the line through the last two, or within the resolution of them, replaces or is
/// dropped. True when the curve changed. Throws as requireFiniteObservation does.
bool addSimulationPoint(std::vector<SimulationPoint> &run, PendingPoint &pending, double time, double value,
                        double resolution);

/// Replaces the feedback text with the message of a run in which time stopped progressing; a null
/// pointer is ignored.
void reportZenoRun(std::string *feedback);

/// Records one point per observed expression of a simulate query after each delay.
class PostDelay : public pipeline::AbstractFilter<ConcreteSuccessor, ConcreteSuccessor>,
                  protected BoundClock {
public:
    /// Takes the job's simulation data and bound ("verifier:JOB"); ignores every other key.
    void setProperty(const int *key, const void *value) override;
    bool tryPut(ConcreteSuccessor *successor) override;
    /// Records the observed values of state at time into run `run` of every expression.
    void observe(ConcreteState *state, double time);

    std::vector<SimulationData> *data = nullptr;
    int64_t run = 0;
    int64_t *steps = nullptr;
    bool timeBounded = true;
    PendingPoint *pending = nullptr; ///< one per expression, owned by the simulator
    double resolution = 0;
    /// Told the time of every delay's end that tryPut observes (empty: nobody).
    std::function<void(double)> afterObservation;
    /// The stage before this one: the end of an endless delay lies outside the run (its clocks are
    /// infinite), so it is not observed.
    const ConcreteDelay *delayStage = nullptr;
};

/// The guard against runs without time progress: after every LIMIT loop iterations the bound clock
/// must have advanced by more than the given amount (ConcreteDelay::boundClockAdvance, which a reset
/// of the clock does not take back).
class ZenoGuard {
public:
    static constexpr int64_t LIMIT = 100000;

    explicit ZenoGuard(double growth = 0.3) : growth(growth) {}
    void start() {
        count = 0;
        last = 0;
    }
    /// One iteration with the bound clock advanced by value; false when it did not grow enough.
    bool check(double value) {
        if (++count <= LIMIT) {
            return true;
        }
        if (value > last + growth) {
            last = value;
            count = 0;
            return true;
        }
        return false;
    }

private:
    double growth;
    int64_t count = 0;
    double last = 0;
};

/// The "SMC Load" figure (identifier 3) of a checker that plans its runs: the runs planned and not yet
/// made. The checker keeps planned and runsDone current while the figure is shown.
class RunLoad : public AbstractStatisticsProvider {
public:
    uint32_t getStatistic(int32_t id) override;

protected:
    /// Binds to statistics and adds the figure; nothing when statistics is null.
    void showLoad();
    /// Takes the figure off the collector it was added to, if any.
    void hideLoad();

    base::Pointer<StatisticsCollector> statistics; ///< the job's collector; null: no figures
    uint64_t planned = 0;
    uint64_t runsDone = 0;
};

/// The compound element that a statistical checker is: it owns the delay and transition stages, the
/// query sink at the end of the chain and the job progress filter at its head (unless silent), and
/// performs all runs in one tryPut of the initial state. A derived checker adds its query sink as a
/// member, sets `query`, and implements tryPut with startRun, boundReached and step.
class StatisticalChecker : public pipeline::CompoundFilter<ConcreteState, bool>, protected BoundClock {
public:
    StatisticalChecker(const StatisticalChecker &) = delete;
    StatisticalChecker &operator=(const StatisticalChecker &) = delete;

    /// Keeps SYSTEM, SILENT, JOB, STOP, FEEDBACK, SMCCOVER, the test parameters and the histogram
    /// shape, then passes every key to the members.
    void setProperty(const int *key, const void *value) override;
    /// Connects the chain, adds the time clock, resets the coverage counters, prepares the members.
    void prepare() override;
    /// Removes the time clock (nothing when absent) and unprepares the members.
    void unprepare() override;

    /// A model error or a run without time progress ended the check; the feedback holds its report.
    bool hasError() const { return error; }

protected:
    /// watch: the delay stage watches "verifier:EXPRESSION" from the start.
    explicit StatisticalChecker(bool watch);

    /// Makes a goal query the chain's end (a member of the compound) with the owner's flags, and returns it.
    ConcreteQuery *endWithGoal(bool *decided, bool *satisfied);
    /// Keeps the value of a test parameter or histogram key; ignores every other key.
    void readTestParameter(const int *key, const void *value);
    /// Wires delay → transition → query; a checker with a stage between delay and transition overrides.
    virtual void connect();
    /// "verifier:STOP" arrived or the user interrupted.
    bool stopRequested() const;
    /// The user interrupted: the run that step ended on it is cut short, no run, and must not count.
    bool runCut() const;
    /// Clears the run flags and the step counter, resets the delay stage and the time guard and returns
    /// the run's own copy of the initial state; with coverage its locations count as entered by this run, and
    /// the run is counted up to its time bound.
    std::unique_ptr<ConcreteState> startRun(const ConcreteState &initial);
    /// The time bound is passed (strictly) or the step bound reached.
    bool boundReached(ConcreteState *state) const;
    /// One loop iteration of the run under the guard against runs without time progress (which startRun
    /// restarts). False when time stopped: the run is then reported in the feedback and the error flag set.
    bool timeProgresses();
    /// One step: delay, transition, query; then takes the run's end and the stop condition from the
    /// delay's decision.
    bool step(ConcreteState *state);
    /// Hands the verdict to the sink and returns it.
    bool deliver(bool verdict);

    System *system = nullptr;
    bool silent = true;
    bool coverage = false;
    bool timeBounded = true;
    int32_t boundValue = 0;
    bool stop = false;
    bool error = false;
    bool endOfRun = false;
    bool stopCondition = false;
    int64_t steps = 0;
    /// The steps of all runs of the check: the states the head was given, which the progress filter
    /// reports to the job.
    int64_t stepsTaken = 0;
    JobBase *job = nullptr;
    std::string *feedback = nullptr;
    /// The indifference region and error bounds of the sequential tests, the half-width of an estimate,
    /// and the histogram's bar count and width (0: chosen from the samples); each checker reads those
    /// it uses.
    double deltaMinus = 0.01;
    double deltaPlus = 0.01;
    double alpha = 0.001;
    double beta = 0.001;
    double epsilon = 0.1;
    int32_t bars = 0;
    double width = 0;
    /// The run's guard against stopped time; a checker that asks for more growth replaces it.
    ZenoGuard zeno;

    // Members, owned by the compound.
    ConcreteDelay *delay;
    ConcreteTrans *trans;
    JobProgressFilter<ConcreteState> *progressFilter;
    pipeline::Sink<ConcreteState> *query = nullptr; ///< set by the derived checker
    pipeline::Sink<ConcreteState> *head = nullptr;  ///< set by prepare
};
