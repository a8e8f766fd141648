#include "base/exceptions.h"
#include "checker/modelchecker.h"
#include "checker/processgroup.h"
#include "checker/reachability.h"
#include "checker/stateexchange.h"
#include "checker/stopsinks.h"
#include "compiler/scalarinfo.h"
#include "model/scalarset.h"
#include "pipeline/propertykeys.h"
#include "storage/css.h"
#include "storage/passedwaitinglist.h"

#include <algorithm>
#include <memory>
#include <vector>

CheckResult ModelChecker::check() {
    switch (currentJob->getType()) {
    case AG_PROPERTY:
    case EF_PROPERTY:
        return checkReachability(false);
    case SUP_PROPERTY:
    case INF_PROPERTY:
        return checkReachability(true);
    case EG_PROPERTY:
    case AF_PROPERTY:
        return checkLiveness();
    case LEADSTO_PROPERTY:
        return checkLeadsTo();
    case AG_ROBUST_PROPERTY:
    case EF_ROBUST_PROPERTY:
        return checkRobustReachability();
    case PROBA_BOX_TEST:
    case PROBA_DIAMOND_TEST:
    case PROBA_BOX:
    case PROBA_DIAMOND:
        return checkProbability();
    case PROBA_COMPARE:
        return checkProbaCompare();
    case PROBA_EXPECTED:
        return checkExpectation();
    case SIMULATE_PROPERTY:
    case SIMULATE_FILTER_PROPERTY:
        return simulate();
    case MITL_PROPERTY:
        return checkMitl();
    default:
        throw Bug("Unsupported property type.");
    }
}

void ModelChecker::setChainProperties(pipeline::Connectable *element) {
    const bool reduce = options.representation == Representation::MINIMAL_CONSTRAINT_SYSTEMS;
    base::Pointer<CSS> table = new CSS(compiledSystem.get(), reduce);
    const bool reuse = options.reuse;
    const bool silent = !options.progress;
    const bool reuseKeys = options.searchOrder == SearchOrder::BREADTH_FIRST;
    const int32_t passedSize = static_cast<int32_t>(options.hashTableBits);
    const int32_t spaceOptimisation = options.spaceOptimisation;
    const bool extrapolateLU = options.extrapolation != ExtrapolationKind::AUTOMATIC
                                   ? options.extrapolation == ExtrapolationKind::LOWER_UPPER
                                   : reachabilityOnly;

    element->set(pipeline::key::REDUCE, &reduce);
    element->set(pipeline::key::COLOR_STATE_SET, table.get());
    element->set(pipeline::key::REUSE, &reuse);
    element->set(pipeline::key::SYSTEM, compiledSystem.get());
    element->set(pipeline::key::TRACESTORE, traceStore.get());
    element->set(pipeline::key::EXPRESSION_INFO, &extrapolation);
    element->set(pipeline::key::SILENT, &silent);
    element->set(pipeline::key::REUSE_KEYS, &reuseKeys);
    element->set(pipeline::key::PRUNING, pruningCost);
    element->set(pipeline::key::INFCOST, infCost);
    element->set(pipeline::key::SUPCOST, supCost);
    element->set(pipeline::key::PASSEDSIZE, &passedSize);
    element->set(pipeline::key::SPACEOPT, &spaceOptimisation);
    // Readers copy the records during the call.
    const auto &scalarsets = compiler->getScalarInfo()->getScalarsets();
    const std::vector<ScalarsetRecord> records(scalarsets.begin(), scalarsets.end());
    element->set(pipeline::key::SCALARSET_INFO, &records);
    element->set(pipeline::key::EXTRAPOLATE_LU, &extrapolateLU);
    if (options.searchOrder == SearchOrder::OPTIMAL_FIRST) {
        element->set(pipeline::key::PRIORITYFUNCTION, pruningCost);
    }
}

namespace {

/// Whatever way a check routine leaves, the running element is forgotten and unprepared and the sink
/// (with any state it kept) deleted: a stale runningChain would point at a chain the next set-up
/// deletes.
class CheckScope {
public:
    CheckScope(pipeline::Connectable *&running, pipeline::Connectable *element, StopSink *sink)
        : running(running), element(element), sink(sink), prepared(false) {
        running = element;
    }
    ~CheckScope() {
        running = nullptr;
        if (prepared) {
            element->unprepare();
        }
        delete sink;
    }
    CheckScope(const CheckScope &) = delete;
    CheckScope &operator=(const CheckScope &) = delete;

    void prepare() {
        element->prepare();
        prepared = true;
    }
    void unprepare() {
        prepared = false;
        element->unprepare();
    }

private:
    pipeline::Connectable *&running;
    pipeline::Connectable *element;
    StopSink *sink;
    bool prepared;
};

/// The store figures of a search shared by the process group: the totals of every process's store.
class GroupStoreFigures : public AbstractStatisticsProvider {
public:
    explicit GroupStoreFigures(uint64_t stored) : stored(stored) {}
    uint32_t getStatistic(int32_t id) override {
        switch (id) {
        case 1:
            return static_cast<uint32_t>(stored);
        case 2:
            return 0; // the search is over: nothing waits
        default:
            throw Bug("Unknown statistics ID");
        }
    }

private:
    uint64_t stored;
};

/// Whether the store registered the stored-states figure.
bool countsStored(const DefaultStatisticsCollector &entries, const StatisticsProvider *store) {
    return std::any_of(entries.begin(), entries.end(), [store](const StatisticsEntry &entry) {
        return entry.provider == store && entry.name == "Size";
    });
}

void reportRemoteProgress(void *job, uint64_t states) {
    for (uint64_t i = 0; i < states; ++i) {
        static_cast<AbstractJob *>(job)->progress();
    }
}

/// Whether a sup or inf saw every value reach its bound: the serial search stops at the state that
/// brought the last one there and keeps it as the property's trace.
bool allBoundsReached(const std::vector<SupFeedback> &records) {
    return std::all_of(records.begin(), records.end(), [](const SupFeedback &record) {
        return record.seen != 0 && record.first == record.second;
    });
}

/// Lends the chain an exchange for one search.
class DistributionScope {
public:
    DistributionScope(ReachabilityFilter *chain, StateExchange *exchange) : chain(chain) {
        if (chain != nullptr) {
            chain->distribute(exchange);
        }
    }
    ~DistributionScope() {
        if (chain != nullptr) {
            chain->distribute(nullptr);
        }
    }
    DistributionScope(const DistributionScope &) = delete;
    DistributionScope &operator=(const DistributionScope &) = delete;

private:
    ReachabilityFilter *chain;
};

} // namespace

bool ModelChecker::sharesSearch(PropertyType type) const {
    // Kept states and the optimising orders need the whole state space in one place; a sweep-line store
    // forgets states by an order that only holds within one search. A sup or inf search ends early only
    // where one process's own values all reached their bounds (then so did the group's); otherwise it
    // explores every state, and the values are reduced over the processes. Some trace and the shortest
    // trace are rebuilt across the group; the fastest, and a hull trace that must be replayed exactly
    // before it counts, stay with process 0. A store keeps the meta values of the first of the states
    // that differ only in them, and which arrives first at an owner depends on the order of the
    // processes: with the model's meta variables, later guards could see other values than the serial
    // search's. The depth of a shortest trace is the same in all the states of a level.
    const bool sharedTrace = options.traceKind == TraceKind::NONE || options.traceKind == TraceKind::SOME ||
                             options.traceCriterion == TraceCriterion::SHORTEST;
    const bool replayedTrace =
        options.traceKind != TraceKind::NONE && options.representation == Representation::CONVEX_HULL;
    return processCount() > 1 && !searchAlone && sharedTrace && !replayedTrace && !options.reuse &&
           !isOptimalOrder(options.searchOrder) && compiledSystem &&
           compiledSystem->getProgressMeasures().empty() && !compiledSystem->hasModelMetaVariables() &&
           (type == AG_PROPERTY || type == EF_PROPERTY || type == SUP_PROPERTY || type == INF_PROPERTY);
}

void ModelChecker::reportGroupFigures(ReachabilityFilter &search, const ExchangeOutcome &outcome) {
    groupFigures.reset();
    const base::Pointer<StatisticsCollector> &collector = currentJob->statistics;
    if (!collector) {
        return;
    }
    if (auto *local = dynamic_cast<StatisticsProvider *>(search.getStore())) {
        const auto *entries = dynamic_cast<const DefaultStatisticsCollector *>(collector.get());
        if (entries != nullptr && !countsStored(*entries, local)) {
            // Bit-state hashing keeps no states to count; the serial program prints no stored figure.
            return;
        }
        collector->remove(local);
    }
    auto figures = std::make_unique<GroupStoreFigures>(outcome.stored);
    figures->setCollector(collector);
    collector->add(StatisticsEntry(1, figures.get(), "Passed/Waiting set", "Size", "states", false, true, 1));
    collector->add(StatisticsEntry(2, figures.get(), "Passed/Waiting set", "Load", "states", false, true, 1));
    groupFigures = std::move(figures);
}

CheckResult ModelChecker::checkReachability(bool supInf, SearchFigures figures) {
    StopSink *sink;
    switch (options.traceKind) {
    case TraceKind::NONE:
    case TraceKind::SOME:
        sink = new StopSink(chain, infCost);
        break;
    case TraceKind::OPTIMAL:
        sink = new MinCostSink(chain, infCost);
        break;
    default:
        throw Bug("Cannot handle the requested trace type.");
    }
    CheckScope scope(runningChain, chain, sink);
    AbstractJob *job = currentJob;
    if (job->statistics && figures == SearchFigures::Reported) {
        chain->set(pipeline::key::STATISTICS, job->statistics.get());
    }
    chain->setSink(sink);
    chain->set(pipeline::key::JOB, job);
    chain->set(pipeline::key::SUP_FEEDBACK, supFeedback != nullptr ? supFeedback->data() : nullptr);
    base::Pointer<Expression> goal = job->getExpression(0);
    chain->set(pipeline::key::EXPRESSION, goal.get());
    if (options.traceKind != TraceKind::NONE && options.representation == Representation::CONVEX_HULL) {
        chain->set(pipeline::key::CHECKTRACE, nullptr);
    }

    auto *search = dynamic_cast<ReachabilityFilter *>(chain);
    std::unique_ptr<StateExchange> exchange;
    if (search != nullptr && sharesSearch(job->getType())) {
        exchange = createStateExchange(compiledSystem.get(), static_cast<bool>(traceStore),
                                       options.progress ? reportRemoteProgress : nullptr, job);
    }
    DistributionScope distribution(exchange ? search : nullptr, exchange.get());
    scope.prepare();
    SymbolicState *initial = compiledSystem->getInitialState();
    int32_t initialTrace = -1;
    if (traceStore) {
        initialTrace = traceStore->push(nullptr, -1);
        initial->setTraceIndex(initialTrace);
    }
    Successor start(initial, emptyEdgeArray);
    chain->tryPut(&start);
    scope.unprepare();

    CheckResult result;
    if (exchange) {
        const ExchangeOutcome &outcome = search->getOutcome();
        sharedSearchUndecided = outcome.failed;
        if (supFeedback != nullptr) {
            exchange->reduce(*supFeedback);
        }
        compiledSystem->setStoppedClockSeen(outcome.stoppedClockSeen);
        reportGroupFigures(*search, outcome);
        bool found = outcome.found;
        // The group's sup or inf values are the serial ones, but no process alone need have seen them all
        // reach their bounds, where the serial search stops early.
        const bool boundsReached = supInf && supFeedback != nullptr && allBoundsReached(*supFeedback);
        if (traceStore && !outcome.failed) {
            found = collectSharedTrace(*exchange, *sink, result) || found;
            if (!found && boundsReached) {
                // A sup or inf shows no trace, only that the serial search kept a state for one.
                result.traceIndex = initialTrace;
            }
        }
        // A hit is only a MAY once a stopped clock has been met. A search that ended at a goal (or pruned
        // by the cheapest one) met the processes' states in no serial order, so whether a stopped clock
        // was among them may differ from the serial search: process 0 repeats such a search alone.
        if ((found || boundsReached) && !outcome.interrupted && compiledSystem->getHasStopwatches()) {
            sharedSearchUndecided = true;
        }
        result.result = found || supInf;
        return result;
    }
    if (SymbolicState *kept = sink->getState()) {
        result.result = true;
        result.traceIndex = kept->getTraceIndex();
    } else {
        result.result = supInf;
        result.traceIndex = -1;
    }
    result.loopIndex = -1;
    if (const auto *search = dynamic_cast<const ReachabilityFilter *>(chain)) {
        result.hullRefuted = search->hitRefuted();
    }
    return result;
}

bool ModelChecker::collectSharedTrace(StateExchange &exchange, const StopSink &sink, CheckResult &result) {
    const SymbolicState *kept = sink.getState();
    std::vector<ConstEdgeArray> steps;
    if (!exchange.collectTrace(*traceStore, kept != nullptr ? kept->getTraceIndex() : -1, sink.getCost(),
                               steps)) {
        return false;
    }
    if (processNumber() == 0) {
        // The rebuilt chain becomes a chain of this store, read as a serial search's trace is.
        int32_t index = traceStore->push(nullptr, -1);
        for (ConstEdgeArray step : steps) {
            index = traceStore->push(step, index);
        }
        result.traceIndex = index;
    }
    return true;
}

base::Pointer<Path> ModelChecker::createPath(SymbolicState *initial, base::Pointer<Trace> trace,
                                             base::Pointer<Expression> goal) {
    // With the lists a trace that cannot be followed (drift) yields no path instead of an exception.
    PathList lastGeneration;
    PathList relaxed;
    return selectPath(filters, initial, trace, goal, &lastGeneration, &relaxed, infCost);
}
