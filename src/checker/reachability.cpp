#include "checker/reachability.h"

#include "base/exceptions.h"
#include "base/interrupt.h"
#include "checker/path.h"
#include "model/extrapolation.h"
#include "model/ownedstate.h"
#include "pipeline/propertykeys.h"
#include "storage/passedwaitinglist.h"

#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

// Read once: the dump is a debugging aid, not a setting that changes during a run.
const bool dumpStates = std::getenv("KALMUR_DUMP_STATE") != nullptr;

/// Returns a pool state on every exit unless handed on with take().
class PooledState {
public:
    explicit PooledState(SymbolicState *state) : state(state) {}
    ~PooledState() {
        if (state != nullptr) {
            state->release();
        }
    }
    PooledState(const PooledState &) = delete;
    PooledState &operator=(const PooledState &) = delete;
    SymbolicState *get() const { return state; }
    SymbolicState *take() {
        SymbolicState *taken = state;
        state = nullptr;
        return taken;
    }

private:
    SymbolicState *state;
};

/// Keeps the successors whose discrete part this process owns; the exchange takes the others, with
/// their trace entries when traces (null: none) are kept. A forwarded successor's entry is given up
/// here, as for any successor the store refuses: its owner records it.
class OwnershipFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    OwnershipFilter(StateExchange &exchange, const TraceStore *traces) : exchange(exchange), traces(traces) {}
    bool tryPut(Successor *successor) override {
        SymbolicState *state = successor->state;
        if (exchange.owns(*state)) {
            return sink->tryPut(successor);
        }
        if (traces != nullptr) {
            const TraceLink own = traces->link(state->getTraceIndex());
            exchange.forward(state, &own);
        } else {
            exchange.forward(state, nullptr);
        }
        return false;
    }

private:
    StateExchange &exchange;
    const TraceStore *traces;
};

} // namespace

void ReachabilitySup::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SUP_FEEDBACK) {
        feedback = pipeline::key::SUP_FEEDBACK.read(value);
    } else if (key == pipeline::key::JOB) {
        job = static_cast<AbstractJob *>(pipeline::key::JOB.read(value));
    }
}

void ReachabilitySup::record(SupFeedback &record, int32_t value) {
    if (value >= record.first) {
        record.first = value;
        record.seen = 1;
    }
}

namespace {

/// The order of infima: a raw lower bound of a clock is (c << 1) | weak, and x >= c lies below x > c,
/// so the weak bit counts the other way round than in the encoding.
int32_t infimumOrder(const SupFeedback &record, int32_t value) {
    return record.clock ? value ^ 1 : value;
}

} // namespace

void ReachabilityInf::record(SupFeedback &record, int32_t value) {
    if (infimumOrder(record, value) <= infimumOrder(record, record.second)) {
        record.second = value;
        record.seen = 1;
    }
}

bool ReachabilitySup::test(Successor *successor) {
    SymbolicState *state = successor->state;
    if (job->getExpression(0)->evaluate(state) == 0) {
        return false;
    }
    const size_t n = job->getExpressionCount();
    bool allReached = true;
    for (size_t i = 1; i < n; ++i) {
        SupFeedback &entry = feedback[i - 1];
        record(entry, job->entries[i].second->evaluate(state));
        allReached = allReached && entry.first == entry.second;
    }
    return allReached;
}

bool ReachabilitySup::tryPut(Successor *successor) {
    OwnedState owned(successor->state);
    if (!test(successor)) {
        return false;
    }
    owned.handOn();
    return sink->tryPut(successor);
}

pipeline::Connectable *ReachabilityFilter::newInstance(const FilterConfiguration *configuration) {
    return new ReachabilityFilter(configuration);
}

ReachabilityFilter::ReachabilityFilter(const FilterConfiguration *configuration)
    : job(nullptr), traceStore(nullptr), traceStoreGiven(false), reached(nullptr),
      configuration(configuration), silent(true), supMode(false), infMode(false), targetOrder(false),
      recheck(false), stop(false), refuted(false), sortingObserver(nullptr), store(nullptr), head(nullptr),
      goalStage(nullptr), entry(nullptr), exchange(nullptr) {
    configuration->createObject(canonize, "canonize-filter");
    configuration->createObject(extrapolation, "extrapolation-filter");
    configuration->createObject(expansion, "expansion-filter");
    configuration->createObject(delay, "delay-filter");
    configuration->createObject(query, "query-filter");
    configuration->createObject(successor, "successor-filter");
    configuration->createObject(transition, "transition-filter");
    configuration->createObject(progress, "progress-filter");
    configuration->createObject(traceStoreFilter, "tracestore-filter");
    // A sorting stage is both a successor filter and the observer of the expansion of one state.
    configuration->createObject(sorting, "sorting-filter");
    if (sorting != nullptr) {
        sortingObserver = dynamic_cast<pipeline::ObservableFilter<SymbolicState>::Observer *>(sorting);
        if (sortingObserver == nullptr) {
            delete sorting;
            sorting = nullptr;
        }
    }
    configuration->createObject(copy, "copy-filter");
    configuration->createObject(symmetry, "symmetry-filter");
    configuration->createObject(store, "passed-waiting-list");
    configuration->createObject(distance, "distance-filter");
    sup = new ReachabilitySup();
    inf = new ReachabilityInf();
    observable = new pipeline::ObservableFilter<SymbolicState>(sortingObserver);

    members.add(canonize);
    members.add(extrapolation);
    members.add(expansion);
    members.add(delay);
    members.add(query);
    members.add(successor);
    members.add(transition);
    members.add(progress);
    members.add(traceStoreFilter);
    members.add(sorting);
    members.add(copy);
    members.add(symmetry);
    members.add(store);
    members.add(distance);
    members.add(sup);
    members.add(inf);
    members.add(observable);

    if (transition == nullptr || store == nullptr) {
        throw Bug("The reachability search needs a transition filter and a passed/waiting list");
    }
}

ReachabilityFilter::~ReachabilityFilter() = default;

void ReachabilityFilter::prepare() {
    const bool useProgress = !silent && progress != nullptr;
    if (sorting != nullptr) {
        head = observable;
    } else {
        head = useProgress ? static_cast<pipeline::Sink<SymbolicState> *>(progress) : transition;
    }
    if (useProgress) {
        observable->setSink(progress);
        progress->setSink(transition);
    } else {
        observable->setSink(transition);
    }

    // The successor stages in chain order; absent ones are skipped.
    pipeline::Filter<Successor, Successor> *stages[] = {
        copy,
        successor,
        targetOrder ? distance : nullptr,
        sorting,
        traceStoreGiven ? traceStoreFilter : nullptr,
        delay,
        canonize,
        symmetry,
        extrapolation,
    };
    pipeline::Generator<Successor> *last = transition;
    entry = nullptr;
    for (pipeline::Filter<Successor, Successor> *stage : stages) {
        if (stage == nullptr) {
            continue;
        }
        last->setSink(stage);
        last = stage;
        if (stage == delay) {
            entry = delay;
        }
    }
    pipeline::Sink<Successor> *storeEntry = store;
    ownership.reset(exchange != nullptr
                        ? new OwnershipFilter(*exchange, traceStoreGiven && traceStoreFilter != nullptr
                                                             ? traceStore
                                                             : nullptr)
                        : nullptr);
    if (ownership) {
        ownership->setSink(store);
        storeEntry = ownership.get();
    }
    last->setSink(storeEntry);
    if (entry == nullptr) {
        // No delay stage: the initial successor enters at the first stage after where it would be.
        entry = storeEntry;
        for (pipeline::Filter<Successor, Successor> *stage : {canonize, symmetry, extrapolation}) {
            if (stage != nullptr) {
                entry = stage;
                break;
            }
        }
    }

    pipeline::Filter<Successor, Successor> *goalFilter = supMode ? sup : infMode ? inf : query;
    if (goalFilter != nullptr) {
        store->setSink(goalFilter);
        goalFilter->setSink(sink);
        goalStage = goalFilter;
    } else {
        store->setSink(sink);
        goalStage = sink;
    }
    if (expansion != nullptr) {
        expansion->setSink(goalStage);
    }
    CompoundFilter::prepare();
}

void ReachabilityFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::STOP) {
        stop = true;
    } else if (key == pipeline::key::EXPRESSION) {
        goal = pipeline::key::EXPRESSION.read(value);
    } else if (key == pipeline::key::REACHEDSTATE) {
        reached = pipeline::key::REACHEDSTATE.read(value);
        if (dumps() && reached != nullptr) {
            dumpReachedState(reached);
        }
    } else if (key == pipeline::key::MINCOST) {
        minCost = pipeline::key::MINCOST.read(value);
        if (dumps() && value != nullptr) {
            std::cerr << "cost=" << *pipeline::key::MINCOST.read(value) << '\n';
        }
    } else if (key == pipeline::key::SILENT) {
        silent = *pipeline::key::SILENT.read(value);
    } else if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
    } else if (key == pipeline::key::CHECKTRACE) {
        recheck = true;
    } else if (key == pipeline::key::TRACESTORE) {
        traceStore = pipeline::key::TRACESTORE.read(value);
        traceStoreGiven = value != nullptr;
    } else if (key == pipeline::key::TARGET_ORDER) {
        targetOrder = true;
    } else if (key == pipeline::key::JOB) {
        job = static_cast<AbstractJob *>(pipeline::key::JOB.read(value));
        supMode = job != nullptr && job->getType() == SUP_PROPERTY;
        infMode = job != nullptr && job->getType() == INF_PROPERTY;
    }
    CompoundFilter::setProperty(key, value);
}

void ReachabilityFilter::dumpReachedState(SymbolicState *state) {
    std::cerr << "Reached:\n";
    System *owner = state->getSystem();
    owner->printState(state, std::cerr);
    base::Pointer<SystemClockAccessor> accessor = new SystemClockAccessor(owner, state);
    std::cerr << state->getZone().toString(*accessor, true) << '\n';
}

bool ReachabilityFilter::dumps() const {
    // In a shared search only process 0 prints: the others' text would interleave with its trace.
    return dumpStates && (exchange == nullptr || exchange->startsSearch());
}

bool ReachabilityFilter::stopping() const {
    return stop || interruptRequested();
}

bool ReachabilityFilter::tryPut(Successor *initial) {
    stop = false;
    refuted = false;
    PooledState initialState(initial->state);

    // States kept from an earlier property are tested against the new goal before anything is explored.
    std::unique_ptr<pipeline::Source<SymbolicStateReference *>> enumeration(store->enumerate());
    if (enumeration != nullptr) {
        SymbolicStateReference *reference;
        while (!stopping() && enumeration->tryGet(reference)) {
            PooledState state(system->allocateState());
            reference->read(state.get());
            reference->release(false);
            if (expansion != nullptr) {
                expansion->tryPut(state.take());
            } else {
                Successor item(state.take(), emptyEdgeArray);
                goalStage->tryPut(&item);
            }
            if (stop && recheck) {
                recheckTrace();
            }
        }
        if (stopping()) {
            return true;
        }
    }

    initialState.get()->setKeep(1);
    if (exchange != nullptr) {
        outcome = ExchangeOutcome();
        costAtStart = minCost != nullptr ? *minCost : 0;
        if (!exchange->startsSearch()) {
            outcome = exchange->run(*this);
            return true;
        }
        Successor start(initialState.take(), initial->edges, initial->condition);
        pendingStart = &start;
        outcome = exchange->run(*this);
        pendingStart = nullptr;
        return true;
    }
    Successor start(initialState.take(), initial->edges, initial->condition);
    entry->tryPut(&start);

    while (!stopping() && exploreOne()) {
        if (stop && recheck) {
            recheckTrace();
        }
    }
    // A search for the cheapest goal never stops at one: the cheapest found is checked at the end.
    if (recheck && !stopping()) {
        recheckTrace();
    }
    return true;
}

void ReachabilityFilter::start() {
    Successor *initial = pendingStart;
    pendingStart = nullptr;
    if (initial != nullptr) {
        entry->tryPut(initial);
    }
}

bool ReachabilityFilter::exploreOne() {
    SymbolicState *state = handOut();
    if (state == nullptr) {
        return false;
    }
    head->tryPut(state);
    return true;
}

SymbolicState *ReachabilityFilter::handOut() {
    SymbolicStateReference *reference;
    if (!store->tryGet(reference)) {
        return nullptr;
    }
    PooledState state(system->allocateState());
    reference->read(state.get());
    reference->release(state.get()->getKeep() == 0);
    return state.take();
}

void ReachabilityFilter::exploreHandedIn(SymbolicState *state) {
    head->tryPut(state);
}

void ReachabilityFilter::receive(SymbolicState *state, const TraceLink *from) {
    Successor item(state, emptyEdgeArray);
    if (from == nullptr || !traceStoreGiven) {
        store->tryPut(&item);
        return;
    }
    // As the trace store stage does for a local successor: recorded, and given up if refused.
    const int32_t index = from->predecessor == -1
                              ? traceStore->push(from->step, -1)
                              : traceStore->pushRemote(from->step, from->process, from->predecessor);
    state->setTraceIndex(index);
    if (!store->tryPut(&item)) {
        traceStore->pop();
    }
}

bool ReachabilityFilter::hasLevels() {
    return store->levels() != nullptr;
}

uint64_t ReachabilityFilter::startLevel() {
    return store->levels()->startLevel();
}

bool ReachabilityFilter::sharesStates() const {
    // A state's successors name its entry in its owner's trace store, and a search by cost keeps the
    // cheapest goal where it was found: both stay with the owner. Orders that sort or measure
    // successors have no levels to share.
    return !traceStoreGiven && minCost == nullptr && !recheck && sorting == nullptr && !targetOrder;
}

void ReachabilityFilter::endLevels() {
    store->levels()->endLevels();
}

uint64_t ReachabilityFilter::storedStates() {
    return store->getTotalSize();
}

void ReachabilityFilter::shareCostBound(int32_t bound) {
    sharedCost = bound;
    // Past this element's own record of the sink's bound, which keeps following the sink.
    CompoundFilter::setProperty(pipeline::key::MINCOST, &sharedCost);
}

void ReachabilityFilter::distribute(StateExchange *group) {
    exchange = group;
}

void ReachabilityFilter::recheckTrace() {
    if (reached == nullptr || traceStore == nullptr) {
        return;
    }
    SymbolicState *hit = reached;
    reached = nullptr;
    PooledState initial(system->getInitialState());
    base::Pointer<Trace> trace = traceStore->createTrace(hit->getTraceIndex());
    PathList lastGeneration;
    PathList relaxed;
    base::Pointer<Path> path =
        selectPath(*configuration, initial.get(), trace, goal, &lastGeneration, &relaxed);
    if (path || lastGeneration.empty()) {
        return;
    }
    // The over-approximation produced the hit and says nothing of other paths to the goal: the search
    // ends without a goal, and the caller decides the property with an exact search.
    refuted = true;
    sink->tryPut(nullptr);
}
