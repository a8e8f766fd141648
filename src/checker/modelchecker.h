#pragma once

// The object that decides the properties of one model: it compiles the model, adapts the filter registry
// to it and the options, compiles each property, runs the search or checker that decides it and records
// verdict, result text and traces in the job.

#include "base/object.h"
#include "base/pointer.h"
#include "base/statistics.h"
#include "checker/job.h"
#include "checker/options.h"
#include "checker/path.h"
#include "checker/propertybuilder.h"
#include "checker/reachability.h"
#include "checker/stateexchange.h"
#include "checker/stepcache.h"
#include "checker/stopsinks.h"
#include "checker/trace.h"
#include "compiler/compiler.h"
#include "model/extrapolation.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/connectable.h"
#include "pipeline/filterconfiguration.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ZEDA {
class TimedAutomataSystem;
}

/// What a check routine found.
struct CheckResult {
    /// A goal state or counterexample was found, the null hypothesis accepted or an estimate produced.
    bool result = false;
    int32_t traceIndex = -1; ///< the trace-store entry that decided the property, -1 for none
    int32_t loopIndex = -1;  ///< where a lasso-shaped counterexample's loop closes, -1 otherwise
    /// A statistical check ended on a model error (its report is the feedback): no verdict.
    bool aborted = false;
    /// The convex hull reached a goal along a trace that no exact run follows: no verdict.
    bool hullRefuted = false;
};

/// Whether a reachability search reports its store's figures to the job (it reports one progress step
/// per explored state either way).
enum class SearchFigures { Reported, Hidden };

/// How robust properties are decided: by default the plain search for the same goal runs first, and a
/// goal it reaches decides the property (drift only adds runs); the robust search alone is the reference.
enum class RobustStart { PlainSearchFirst, RobustSearchOnly };

/// Decides the properties of one parsed model. Created once by the driver, after the model was read
/// and type-checked without errors; the parsed system must outlive it. If the first compilation fails,
/// its errors are in the parsed system's error list and getSystem() is null.
class ModelChecker : public base::Object {
public:
    ModelChecker(ZEDA::TimedAutomataSystem *system, const Options &options);
    ~ModelChecker() override;
    ModelChecker(const ModelChecker &) = delete;
    ModelChecker &operator=(const ModelChecker &) = delete;

    /// Frees the compiled model and the search chain; the registry, trace store and options stay.
    virtual void release();
    /// Rebuilds the filter registry for the model; choice is any extrapolation but AUTOMATIC.
    virtual void configureFilters(ExtrapolationKind choice);
    /// Compiles the model and builds the search chain, or keeps the previous ones when the job allows it.
    virtual void setup(const ExtrapolationInfo &info, bool reachabilityOnly);
    /// Decides the current job, which compileJob has compiled.
    virtual CheckResult check();
    virtual std::string getFeedback() const { return feedback; }
    virtual base::Pointer<PropertyBuilder> createPropertyBuilder();
    /// Turns the job's formula into its entries and settings against the current compiled model.
    virtual void compileJob(AbstractJob *job);

    /// Runs the jobs in order until all are done or a stop or interrupt was requested.
    void runJobs(const std::vector<AbstractJob *> &jobs);
    void compileAndRunJob(AbstractJob *job);
    /// Checks one property and reports its verdict (or status 6) through the job.
    void runJob(const ExtrapolationInfo &info, AbstractJob *job);

    /// The reachability, sup and inf routine.
    CheckResult checkReachability(bool supInf, SearchFigures figures = SearchFigures::Reported);
    /// The E[] and A<> routine: a witness is a maximal run inside the job's entry 0.
    CheckResult checkLiveness();
    /// The leads-to routine: a witness is a counterexample.
    CheckResult checkLeadsTo();
    /// The A[]* and E<>* routine: a kept state is a goal reached under drift.
    CheckResult checkRobustReachability();
    /// The simulate routine: the verdict says whether a run was kept.
    CheckResult simulate();
    /// The probability routine (types 7 to 10): a hypothesis accepted or an estimate made.
    CheckResult checkProbability();
    /// The comparison routine: the first probability is not the smaller.
    CheckResult checkProbaCompare();
    /// The expected-value routine: the mean was made.
    CheckResult checkExpectation();
    /// The MITL routine: the estimate was made.
    CheckResult checkMitl();
    /// Passes the symbolic search settings to element.
    void setChainProperties(pipeline::Connectable *element);
    /// The last step of the symbolic path along trace from initial (not taken over) to a state satisfying
    /// goal (any end state when goal is null), or null.
    base::Pointer<Path> createPath(SymbolicState *initial, base::Pointer<Trace> trace,
                                   base::Pointer<Expression> goal);

    /// The compiled model of the current set-up; null before a successful one.
    base::Pointer<System> getSystem() const { return compiledSystem; }
    /// Under the compiler's compile-only switch the set-up stops after compiling the model: this then
    /// prints the compiled-model dump and answers true, and the caller ends the run. False when the
    /// switch is off or the model did not compile.
    bool printCompileOnlyDump(std::ostream &out) const;
    /// Ends the running search after its current state; the job loop stops between jobs.
    void requestStop();

    const Options &getOptions() const { return options; }
    const FilterConfiguration &getFilters() const { return filters; }
    AbstractJob *getCurrentJob() const { return currentJob; }
    const base::Pointer<TraceStore> &getTraceStore() const { return traceStore; }
    const std::vector<SupFeedback> *getSupFeedback() const { return supFeedback; }
    /// How robust properties analyse their cycles; the shortcuts by default.
    void setCycleAnalysis(CycleAnalysis value) { cycleAnalysis = value; }
    /// Whether robust properties try the plain search first; they do by default.
    void setRobustStart(RobustStart value) { robustStart = value; }

    /// Cost callbacks of the optimal traces.
    static int32_t fastestCost(SymbolicState *state);
    static int32_t depthCost(SymbolicState *state);

    /// The store factories; they read the set-up through the registry's context (a StoreContext).
    static pipeline::Connectable *createPassedWaitingList(const FilterConfiguration *registry);
    static pipeline::Connectable *createPassedList(const FilterConfiguration *registry);

private:
    using cost_t = int32_t (*)(SymbolicState *);

    /// What the store factories read of the current set-up: its model and its options.
    struct StoreContext : FactoryContext {
        const System *system = nullptr;
        Options options;
    };

    /// Runs a search that reports a witness pair and deletes it, also when it throws.
    CheckResult runWitnessSearch(pipeline::Filter<Successor, std::pair<int32_t, int32_t>> *checker,
                                 bool setFormula);
    /// Hands a search checker the job's statistics, the search settings and the job, and the job's
    /// formula when setFormula.
    void configureSearch(pipeline::Connectable *checker, bool setFormula);
    /// The initial state with its root entry in the trace store.
    SymbolicState *initialSearchState();
    /// Whether the set-up's extrapolation may add valuations that no run reaches.
    bool extrapolationApproximates() const;
    /// Whether every state the plain search reaches, with its goal test, is one the robust search
    /// reaches under the current set-up, so that a plain hit decides a robust property.
    bool plainSearchDecidesRobust() const;
    /// The plain search for the robust job's goal, reporting nothing to the job; a hit, or nothing when
    /// the goal was not reached or a model error ended the search (the robust search then meets it or
    /// decides before it). The trace-store entries of a miss are dropped.
    std::optional<CheckResult> reachPlainly();
    /// Whether every process of the group takes part in the search of a property of this type.
    bool sharesSearch(PropertyType type) const;
    /// The -u store figures of a shared search become the group's totals.
    void reportGroupFigures(ReachabilityFilter &search, const ExchangeOutcome &outcome);
    /// Collective after a shared search that keeps traces: whether any process kept a goal; on process 0
    /// the rebuilt trace becomes a chain of its trace store, named by result's trace index.
    bool collectSharedTrace(StateExchange &exchange, const StopSink &sink, CheckResult &result);
    void writeResultText(AbstractJob *job, Verdict verdict);
    /// Reports a model error that ended the job and keeps the next property off the store it left.
    void abortJob(AbstractJob *job, const base::position_t &position, const char *message);
    /// An error met while compiling a property: where and what.
    struct CompileFailure {
        base::position_t position;
        std::string message;
    };
    /// Compiles the job; an evaluation error in its constants (a division by zero in a quantifier's
    /// range, fint of a constant beyond int) or a clock bound beyond the zones' range is returned, to
    /// abort the job when its turn comes.
    std::optional<CompileFailure> compileOrFail(AbstractJob *job);
    /// Starts the job and aborts it with the error that its compilation met.
    void abortUncompiledJob(AbstractJob *job, const CompileFailure &failure);
    /// Drops the result text and sup/inf records of the property checked before.
    void forgetPreviousResult();
    void writeSupInfText(AbstractJob *job);
    /// Gives the clocks that a sup or inf query asks for their extrapolation bound (see runJob).
    void boundQueriedClocks(const ExtrapolationInfo &withModel);
    /// A clock's sup or inf lies beyond the bound its extrapolation kept exact.
    bool queriedClockBeyondBound(const AbstractJob *job) const;

    ZEDA::TimedAutomataSystem *parsedSystem;
    base::Pointer<Compiler> compiler;
    base::Pointer<System> compiledSystem;
    bool nonZeroClockResets;
    bool differenceConstraints;
    bool reachabilityOnly;
    cost_t infCost;
    cost_t supCost;
    cost_t pruningCost;
    cost_t stateMeasure;
    FilterConfiguration filters;
    StoreContext storeContext;
    std::vector<SupFeedback> *supFeedback;
    std::string feedback;
    pipeline::Filter<Successor, Successor> *chain;
    AbstractJob *currentJob;
    /// The type of the property the current chain was built for; none when the next must rebuild it.
    std::optional<PropertyType> previousType;
    ExtrapolationInfo extrapolation;
    bool stopRequested;
    pipeline::Connectable *runningChain;
    /// How often the bound of the queried clocks was doubled for the running sup or inf property.
    int32_t queriedClockRound;
    /// The extrapolation bound of the queried clocks in the current set-up; -1 when there are none.
    int32_t queriedClockBound;
    Options options;
    base::Pointer<TraceStore> traceStore;
    /// Set while process 0 repeats on its own a shared search that cannot answer as the serial one does.
    bool searchAlone = false;
    /// The last shared search ended on a model error on some process, or its answer depends on the order
    /// in which the processes met their states: process 0 repeats it alone.
    bool sharedSearchUndecided = false;
    std::unique_ptr<AbstractStatisticsProvider> groupFigures;
    CycleAnalysis cycleAnalysis = CycleAnalysis::Fast;
    RobustStart robustStart = RobustStart::PlainSearchFirst;
};
