/*
 * Builds the search for a job: compiles the parsed system, chooses the filters and stores that
 * suit the model and the options, and assembles the reachability chain from them. The constructor
 * runs setup once without a job; setup either keeps the present chain or releases everything and
 * rebuilds it in a fixed order. While the chain is created, the registry calls the store
 * factories, which read the system and options from storeContext, so that must be filled first.
 * The compiled system, extrapolation bounds, cost functions and filter table are shared state that
 * later steps of a set-up rely on.
 */
#include "checker/modelchecker.h"

#include "base/exceptions.h"
#include "checker/fastest.h"
#include "checker/filters.h"
#include "checker/stopsinks.h"
#include "model/channel.h"
#include "model/location.h"
#include "model/process.h"
#include "model/variable.h"
#include "pipeline/propertykeys.h"
#include "search/broadcastfilter.h"
#include "search/csptransitionfilter.h"
#include "search/livenesstransitionfilter.h"
#include "search/sortingfilter.h"
#include "search/symmetryfilter.h"
#include "smc/jobprogressfilter.h"
#include "storage/bitstatepassedwaitinglist.h"
#include "storage/chpassedwaitinglist.h"
#include "storage/passedlist.h"
#include "storage/passedwaitinglist.h"
#include "storage/sweeplinepassedwaitinglist.h"
#include "zeda/system.h"

#include <cstdlib>

namespace {

// Read once at program start; only whether they are defined matters.
const bool sweepLineDisabled = std::getenv("KALMUR_DISABLE_SWEEPLINE") != nullptr;
const bool symmetryDisabled = std::getenv("KALMUR_DISABLE_SYMMETRY") != nullptr;

/// The options and model of the set-up that built registry.
template <class Context> const Context &contextOf(const FilterConfiguration *registry) {
    // A registry without a context, one with a context of another type and one whose context has
    // no system yet all end in the same Bug, because dynamic_cast turns the first two into null.
    const Context *context = dynamic_cast<const Context *>(registry->getContext());
    if (context == nullptr || context->system == nullptr) {
        throw Bug("Store factory called without the model checker's context");
    }
    return *context;
}

} // namespace

/// The "passed-waiting-list" factory: the store for the representation, search order and progress
/// measures of the set-up that built registry.
pipeline::Connectable *ModelChecker::createPassedWaitingList(const FilterConfiguration *registry) {
    const StoreContext &context = contextOf<StoreContext>(registry);
    int32_t order;
    switch (context.options.searchOrder) {
    case SearchOrder::BREADTH_FIRST:
        order = 0;
        break;
    // The depth-first variants share one store order; what sets the random ones apart is the
    // sorting-filter that configureFilters installs.
    case SearchOrder::DEPTH_FIRST:
    case SearchOrder::RANDOM_DEPTH_FIRST:
    case SearchOrder::RANDOM_OPTIMAL_DEPTH_FIRST:
        order = 1;
        break;
    case SearchOrder::OPTIMAL_FIRST:
        order = 2;
        break;
    default:
        throw Bug("Order not supported");
    }
    // Both conditions must hold: a model without progress measures gets the plain store even when
    // the sweep-line method is enabled.
    const bool sweep = !sweepLineDisabled && !context.system->getProgressMeasures().empty();
    PassedWaitingList *store;
    switch (context.options.representation) {
    case Representation::DIFFERENCE_BOUND_MATRICES:
    case Representation::MINIMAL_CONSTRAINT_SYSTEMS:
        store = sweep ? static_cast<PassedWaitingList *>(CSSSweepLinePassedWaitingList::newInstance())
                      : CSSPassedWaitingList::newInstance();
        break;
    case Representation::BIT_STATE_HASHING:
        // Bit-state hashing keeps no states to sweep away.
        store = CSSBitStateHashingPassedWaitingList::newInstance();
        break;
    case Representation::CONVEX_HULL:
        store = sweep ? static_cast<PassedWaitingList *>(CHSweepLinePassedWaitingList::newInstance())
                      : CHPassedWaitingList::newInstance();
        break;
    default:
        throw Bug("Representation not supported");
    }
    // order is a local variable, so the address passed here is valid only during this call.
    store->set(pipeline::key::STATE_ORDER, &order);
    return store;
}

/// The "passed-list" factory; its owner sets it up.
pipeline::Connectable *ModelChecker::createPassedList(const FilterConfiguration *registry) {
    // Groups the representations as createPassedWaitingList does, but search order and progress
    // measures play no part here.
    switch (contextOf<StoreContext>(registry).options.representation) {
    case Representation::DIFFERENCE_BOUND_MATRICES:
    case Representation::MINIMAL_CONSTRAINT_SYSTEMS:
        return CSSPassedList::newInstance();
    case Representation::BIT_STATE_HASHING:
        return BitStatePassedList::newInstance();
    case Representation::CONVEX_HULL:
        return CHPassedList::newInstance();
    default:
        throw Bug("Representation not supported");
    }
}

// Ranks a state by the earliest value of the tau clock in its zone, or INFINITE_COST when
// earliestZone yields nothing. Precondition: the system has a tau clock. A negative index means
// none and would become a huge unsigned one in the cast; setup installs this function only after
// adding the clock.
int32_t ModelChecker::fastestCost(SymbolicState *state) {
    const auto tau = static_cast<uint32_t>(state->getSystem()->getTauClock());
    const dbm::dbm_t *earliest = earliestZone(state->getZone(), tau);
    return earliest != nullptr ? earliestTimeRank(*earliest, tau) : INFINITE_COST;
}

// Needs the variable that setup adds for the SHORTEST criterion only; setup installs this function
// in that case alone.
int32_t ModelChecker::depthCost(SymbolicState *state) {
    return state->getSystem()->getDepthVariable()->getValue(state);
}

// Runs a first set-up with no job and no property constants. The two caught kinds of error are
// attached to the parsed system, and the object then exists without a compiled system, since setup
// releases everything before rethrowing. Other methods therefore test compiledSystem before using
// it.
ModelChecker::ModelChecker(ZEDA::TimedAutomataSystem *system, const Options &options)
    : parsedSystem(system), nonZeroClockResets(false), differenceConstraints(false), reachabilityOnly(false),
      infCost(nullptr), supCost(nullptr), pruningCost(nullptr), stateMeasure(nullptr), supFeedback(nullptr),
      chain(nullptr), currentJob(nullptr), stopRequested(false), runningChain(nullptr), queriedClockRound(0),
      queriedClockBound(-1), options(options) {
    // The registry copies the default table when it is built: supply the factories first.
    registerCheckerFilters();
    filters = FilterConfiguration();
    try {
        setup(ExtrapolationInfo(), true);
    } catch (const CompileError &e) {
        parsedSystem->addError(e.getPosition(), e.what());
    } catch (const CannotEvaluateExpression &e) {
        parsedSystem->addError(e.getPosition(), e.what());
    }
}

// release leaves traceStore alone, so it is dropped here, after the chain has been destroyed.
ModelChecker::~ModelChecker() {
    release();
    traceStore.release();
}

// Destroys the chain before the compiler and the system it was built from. The pointers are
// nulled, so a second call does no harm; setup relies on this, calling it before a rebuild and
// again on failure. Clearing storeContext removes its raw pointer to the released system.
void ModelChecker::release() {
    delete supFeedback;
    supFeedback = nullptr;
    delete chain;
    chain = nullptr;
    compiler.release();
    compiledSystem.release();
    storeContext = StoreContext();
}

// Prints nothing and returns false outside compile-only mode or when compilation failed. The
// compiler is still alive whenever compiledSystem is set, because release drops both together.
bool ModelChecker::printCompileOnlyDump(std::ostream &out) const {
    if (!Compiler::isCompileOnly() || !compiledSystem) {
        return false;
    }
    compiler->printDump(out);
    out.flush();
    return true;
}

// After a failed compilation the builder still works on the parsed system, but with an empty
// channel list.
base::Pointer<PropertyBuilder> ModelChecker::createPropertyBuilder() {
    std::vector<ChannelInfo> channels;
    if (compiledSystem) {
        channels = compiledSystem->getChannelTable().getChannels();
    }
    return new PropertyBuilder(parsedSystem, std::move(channels));
}

// The flag is set even when no chain is running; a running chain is told as well. TRUE_VALUE is
// static so that its address stays valid after this call returns.
void ModelChecker::requestStop() {
    stopRequested = true;
    if (runningChain != nullptr) {
        static const bool TRUE_VALUE = true;
        runningChain->set(pipeline::key::STOP, &TRUE_VALUE);
    }
}

// Starts again from the default table, so no choice of an earlier job survives. Needs compiler and
// compiledSystem, and a choice that setup has already resolved from AUTOMATIC.
void ModelChecker::configureFilters(ExtrapolationKind choice) {
    filters = FilterConfiguration();
    filters.set("progress-filter", JobProgressFilter<SymbolicState>::newInstance);
    if (options.searchOrder == SearchOrder::RANDOM_DEPTH_FIRST) {
        filters.set("sorting-filter", RandomSortingFilter::newInstance);
    } else if (options.searchOrder == SearchOrder::RANDOM_OPTIMAL_DEPTH_FIRST) {
        filters.set("sorting-filter", CostSortingFilter::newInstance);
    }
    // Traces would show the canonical representatives, not states the model passes through.
    if (compiler->hasScalarsets() && !compiler->iteratesOverScalarsets() && !symmetryDisabled &&
        options.traceKind == TraceKind::NONE && compiler->receiversCommute()) {
        filters.set("symmetry-filter", SymmetryFilter::newInstance);
    }
    if (compiledSystem->getHasPriorities()) {
        filters.alias("copy-filter", "priority-filter");
    }
    if (compiledSystem->getBroadcastClockGuards()) {
        filters.set("successor-filter", SuccessorFilterBroadcast::newInstance);
    }
    if (compiledSystem->getSyncStyle() == 2) {
        filters.set("transition-filter", CSPTransitionFilter::newInstance);
        filters.set("transition-filter-liveness", CSPTransitionFilter::newInstance);
    }
    // The range test relies on the liveness types lying side by side in the enumeration, from
    // EG_PROPERTY to LEADSTO_PROPERTY. Without a job, as in the constructor, it is false.
    const bool liveness = currentJob != nullptr && currentJob->getType() >= EG_PROPERTY &&
                          currentJob->getType() <= LEADSTO_PROPERTY;
    if (liveness && (compiledSystem->getHasPriorities() || compiledSystem->getBroadcastClockGuards())) {
        const bool priorities = compiledSystem->getHasPriorities();
        const bool broadcasts = compiledSystem->getBroadcastClockGuards();
        // Uses the same name as the CSP filter above, so this block has to come second for a
        // liveness job. The enclosing test guarantees at least one of the two features: without
        // priorities it must be broadcast guards, without broadcasts priorities alone, otherwise
        // both.
        filters.set("transition-filter-liveness",
                    !priorities   ? SpecialLivenessTransitionFilter::newBroadcastInstance
                    : !broadcasts ? SpecialLivenessTransitionFilter::newPriorityInstance
                                  : SpecialLivenessTransitionFilter::newPriorityBroadcastInstance);
        filters.set("successor-filter-liveness", BlockingSuccessorFilter::newInstance);
    }
    switch (choice) {
    case ExtrapolationKind::NONE:
        filters.remove("extrapolation-filter");
        break;
    case ExtrapolationKind::DIFFERENCE:
        filters.alias("extrapolation-filter", "difference-extrapolation-filter");
        break;
    case ExtrapolationKind::LOCATION_BASED:
        // A negative index means that there is no tau clock. With one, as in a fastest-trace
        // search, the lower-upper variant is used although LOCATION_BASED was chosen.
        filters.alias("extrapolation-filter", compiledSystem->getTauClock() < 0
                                                  ? "local-extrapolation-filter"
                                                  : "lu-local-extrapolation-filter");
        break;
    case ExtrapolationKind::LOWER_UPPER:
        filters.alias("extrapolation-filter", "lu-local-extrapolation-filter");
        break;
    case ExtrapolationKind::AUTOMATIC:
        throw Bug("Unreachable");
    }
    filters.alias("quon-extrapolation-filter", "extrapolation-filter");
    filters.set("passed-waiting-list", createPassedWaitingList);
    filters.set("passed-list", createPassedList);
}

// Gives all queried clocks one common bound, entered in extrapolation as both lower and upper
// bound. The constants are read from withModel, which also covers the model, while only
// extrapolation is changed.
void ModelChecker::boundQueriedClocks(const ExtrapolationInfo &withModel) {
    // Resetting first keeps a former job's bound from lingering when no clock is queried;
    // queriedClockBeyondBound takes a negative value as nothing to check.
    queriedClockBound = -1;
    const std::set<uint32_t> &queried = withModel.getQueriedClocks();
    if (queried.empty()) {
        return;
    }
    // The largest constant of each clock; the fastest-trace clock's bound is no constant of the model.
    const int32_t tau = compiledSystem->getTauClock();
    std::map<uint32_t, int32_t> constants;
    int32_t largest = 0;
    for (const std::map<uint32_t, int32_t> *bounds :
         {&withModel.getLowerBounds(), &withModel.getUpperBounds()}) {
        for (const auto &[clock, b] : *bounds) {
            if (static_cast<int32_t>(clock) != tau && b < BOUND_INFINITY) {
                // emplace leaves an existing entry alone, so the max on the next line merges the
                // two maps: a lower bound of 3 and an upper bound of 7 give 7.
                auto [it, inserted] = constants.emplace(clock, b);
                it->second = std::max(it->second, b);
                largest = std::max(largest, b);
            }
        }
    }
    // A clock's own largest constant keeps every value up to it exact; a clock without one gets one
    // more than any constant of the model. All queried clocks share the largest of these, so that one
    // bound tells which values are exact.
    int64_t bound = 0;
    for (uint32_t clock : queried) {
        auto it = constants.find(clock);
        // A negative largest constant counts as none. If x has 5, y has none and the model's
        // largest constant is 8, x proposes 5 and y proposes 9, so both get 9.
        bound = std::max<int64_t>(bound, it != constants.end() && it->second >= 0 ? it->second
                                                                                  : int64_t{largest} + 1);
    }
    // Past 32 doublings any constant is beyond the largest bound: the shift stays within 64 bits.
    bound = ((bound + 1) << std::min(queriedClockRound, 32)) - 1;
    // Each round doubles the range: a bound of 9 stays 9 in round 0, becomes 19 in round 1 and 39
    // in round 2. The cap keeps the result a finite bound.
    queriedClockBound = static_cast<int32_t>(std::min<int64_t>(bound, BOUND_INFINITY - 1));
    for (uint32_t clock : queried) {
        extrapolation.addLowerBound(clock, queriedClockBound);
        extrapolation.addUpperBound(clock, queriedClockBound);
    }
}

// Tells whether a recorded supremum or infimum lies past the common bound, where extrapolation may
// have altered the value. Without extrapolation, or without a queried clock, the answer is false.
bool ModelChecker::queriedClockBeyondBound(const AbstractJob *job) const {
    if (supFeedback == nullptr || queriedClockBound < 0 || options.extrapolation == ExtrapolationKind::NONE) {
        return false;
    }
    const bool sup = job->getType() == SUP_PROPERTY;
    // A raw bound is twice the constant, plus one if not strict. For a bound of 9, exact is 19: a
    // supremum of < 10 is 20 and lies beyond. For an infimum the flipped bit reverses strictness:
    // x >= 9 gives 18 against 18 and is exact, x > 9 gives 19 and is beyond.
    const raw_t exact = dbm_LE(queriedClockBound);
    for (const SupFeedback &record : *supFeedback) {
        if (!record.clock || record.seen == 0) {
            continue;
        }
        // An inf is a raw lower bound, where x >= c lies below x > c (see ReachabilityInf).
        if (sup ? record.first > exact : (record.second ^ 1) > (exact ^ 1)) {
            return true;
        }
    }
    return false;
}

// Prepares the chain for the current job, with info holding the property's own constants. On any
// exception everything is released before it is passed on, so a half-built set-up is never kept.
void ModelChecker::setup(const ExtrapolationInfo &info, bool reachabilityOnly) {
    try {
        const std::optional<PropertyType> type =
            currentJob != nullptr ? std::optional(currentJob->getType()) : std::nullopt;
        if (compiledSystem && (type == AG_PROPERTY || type == EF_PROPERTY) &&
            (previousType == AG_PROPERTY || previousType == EF_PROPERTY)) {
            ExtrapolationInfo fresh;
            compiledSystem->accept(fresh);
            // A true value rules out reuse just below, and the rebuild then computes the flag
            // afresh.
            differenceConstraints =
                differenceConstraints || !fresh.getConstraints().empty() || !info.getConstraints().empty();
            // extrapolation also holds what boundQueriedClocks and boundCopiedClocks added last
            // time, so equality with info fails if they added bounds that info lacks.
            if (!differenceConstraints && info == extrapolation && infCost == nullptr && supCost == nullptr &&
                pruningCost == nullptr && stateMeasure == nullptr &&
                options.representation != Representation::BIT_STATE_HASHING && options.reuse &&
                reachabilityOnly == this->reachabilityOnly) {
                return;
            }
        }

        // Recorded before anything can throw; after a failure the compiledSystem test above still
        // forces a rebuild.
        previousType = type;
        release();
        compiler = new Compiler(parsedSystem);
        compiledSystem = compiler->compile();
        if (Compiler::isCompileOnly()) {
            // The dump shows the model as compiled, before the search adds its clocks and variables.
            return;
        }

        // Only an OPTIMAL trace keeps its criterion under another search order; otherwise no extra
        // clock or variable is added. The change is made in the member options and so persists
        // into later set-ups.
        if (!isOptimalOrder(options.searchOrder)) {
            if (options.traceKind != TraceKind::OPTIMAL) {
                options.traceCriterion = TraceCriterion::NONE;
            }
        } else if (options.traceCriterion == TraceCriterion::NONE) {
            throw SystemException(
                "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion");
        }
        if (options.traceCriterion == TraceCriterion::FASTEST) {
            // The count before addClock is the new clock's index; with the two lines swapped, tau
            // would point one past it.
            compiledSystem->setTauClock(static_cast<int32_t>(compiledSystem->getClockCount()));
            compiledSystem->addClock("#tau");
        } else if (options.traceCriterion == TraceCriterion::SHORTEST) {
            compiledSystem->addDepthVariable();
        }

        // Must follow the additions above, so that the analysis covers the extra clock or
        // variable.
        compiledSystem->analyseProcesses();
        this->reachabilityOnly = reachabilityOnly;
        compiledSystem->setModestUpdates(options.modestUpdates);
        nonZeroClockResets = compiler->hasNonZeroClockResets();

        // Depth is one number per state, so depthCost serves as infimum, supremum and measure
        // alike. fastestCost gives only the earliest time, which leaves no supremum or measure.
        switch (options.traceCriterion) {
        case TraceCriterion::FASTEST:
            infCost = pruningCost = fastestCost;
            supCost = stateMeasure = nullptr;
            break;
        case TraceCriterion::SHORTEST:
            infCost = supCost = pruningCost = stateMeasure = depthCost;
            break;
        case TraceCriterion::NONE:
            infCost = supCost = pruningCost = stateMeasure = nullptr;
            break;
        }
        compiledSystem->setMeasure(stateMeasure);

        extrapolation = ExtrapolationInfo();
        extrapolation.merge(info);
        if (options.traceCriterion == TraceCriterion::FASTEST) {
            extrapolation.addUpperBound(static_cast<uint32_t>(compiledSystem->getTauClock()), INFINITE_COST);
        }

        // The model's constants go into a copy, so that extrapolation keeps the property's side
        // only and can be compared with the next job's info.
        ExtrapolationInfo withModel = extrapolation;
        compiledSystem->accept(withModel);
        differenceConstraints = !withModel.getConstraints().empty();
        // Comes before boundCopiedClocks, so that bounds of queried clocks reach their copies too.
        boundQueriedClocks(withModel);
        // The property's constants reach a clock's copies as the model's do (analyseProcesses).
        compiledSystem->boundCopiedClocks(extrapolation, extrapolation);
        if (differenceConstraints && options.traceCriterion == TraceCriterion::FASTEST) {
            throw SystemException(
                "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
        }

        // An explicit option wins, then difference constraints decide. LOWER_UPPER is left for
        // models without priorities or broadcast clock guards, and for jobs up to LEADSTO_PROPERTY
        // whose formula has no deadlock: E<> deadlock, for example, gets LOCATION_BASED.
        ExtrapolationKind choice;
        if (options.extrapolation != ExtrapolationKind::AUTOMATIC) {
            choice = options.extrapolation;
        } else if (differenceConstraints) {
            choice = ExtrapolationKind::DIFFERENCE;
        } else if (!compiledSystem->getHasPriorities() && !compiledSystem->getBroadcastClockGuards() &&
                   (currentJob == nullptr ||
                    (type <= LEADSTO_PROPERTY && !containsDeadlock(currentJob->formula)))) {
            choice = ExtrapolationKind::LOWER_UPPER;
        } else {
            choice = ExtrapolationKind::LOCATION_BASED;
        }
        configureFilters(choice);

        // Has to precede createObject, whose store factories throw without this context. The
        // options are copied here, after the trace criterion has been settled.
        storeContext.system = compiledSystem.get();
        storeContext.options = options;
        filters.setContext(&storeContext);
        traceStore = options.traceKind != TraceKind::NONE ? new MemoryTraceStore() : nullptr;

        filters.createObject(chain, "reachability-filter");
        if (chain == nullptr) {
            throw Bug("No reachability search registered");
        }
        setChainProperties(chain);
    } catch (...) {
        // Leaves compiledSystem empty, so the next call cannot take the reuse path; the
        // constructor turns the rethrown error into one on the parsed system where it can.
        release();
        throw;
    }
}
