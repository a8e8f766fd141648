#include "base/exceptions.h"
#include "base/interrupt.h"
#include "checker/leadsto.h"
#include "checker/liveness.h"
#include "checker/modelchecker.h"
#include "checker/robust.h"
#include "checker/stopsinks.h"
#include "pipeline/propertykeys.h"

#include <optional>

namespace {

/// Whatever way a check routine leaves, the running element is forgotten, unprepared when it was
/// prepared and deleted: a search that throws must not leave its states or a stale runningChain.
class ElementScope {
public:
    ElementScope(pipeline::Connectable *&running, pipeline::Connectable *element)
        : running(running), element(element), prepared(false) {
        running = element;
    }
    ~ElementScope() {
        running = nullptr;
        if (prepared) {
            element->unprepare();
        }
        delete element;
    }
    ElementScope(const ElementScope &) = delete;
    ElementScope &operator=(const ElementScope &) = delete;

    void prepare() {
        prepared = true;
        element->prepare();
    }
    void unprepare() {
        prepared = false;
        element->unprepare();
    }

private:
    pipeline::Connectable *&running;
    pipeline::Connectable *element;
    bool prepared;
};

} // namespace

SymbolicState *ModelChecker::initialSearchState() {
    SymbolicState *initial = compiledSystem->getInitialState();
    if (traceStore) {
        initial->setTraceIndex(traceStore->push(nullptr, -1));
    }
    return initial;
}

void ModelChecker::configureSearch(pipeline::Connectable *checker, bool setFormula) {
    AbstractJob *job = currentJob;
    if (job->statistics) {
        checker->set(pipeline::key::STATISTICS, job->statistics.get());
    }
    setChainProperties(checker);
    checker->set(pipeline::key::JOB, job);
    if (setFormula) {
        checker->set(pipeline::key::EXPRESSION, job->getExpression(0).get());
    }
}

CheckResult ModelChecker::runWitnessSearch(pipeline::Filter<Successor, std::pair<int32_t, int32_t>> *checker,
                                           bool setFormula) {
    ElementScope scope(runningChain, checker);
    TraceStopSink sink(checker);
    checker->setSink(&sink);
    configureSearch(checker, setFormula);
    scope.prepare();
    Successor start(initialSearchState(), emptyEdgeArray);
    checker->tryPut(&start);
    scope.unprepare();

    CheckResult result;
    result.result = sink.isStopped();
    result.traceIndex = sink.getResult().first;
    result.loopIndex = sink.getResult().second;
    return result;
}

CheckResult ModelChecker::checkLiveness() {
    return runWitnessSearch(LivenessChecker::newInstance(&filters), true);
}

CheckResult ModelChecker::checkLeadsTo() {
    return runWitnessSearch(LeadsToChecker::newInstance(chain, &filters), false);
}

bool ModelChecker::plainSearchDecidesRobust() const {
    // Without extrapolation the plain zone graph may be infinite (the robust search still adds drift
    // beyond the constants); the hull, approximating extrapolations and stopwatches add states no run
    // reaches, and bit-state hashing drops states: the plain search would not be an exact part of the
    // robust one.
    return robustStart == RobustStart::PlainSearchFirst && options.extrapolation != ExtrapolationKind::NONE &&
           (options.representation == Representation::MINIMAL_CONSTRAINT_SYSTEMS ||
            options.representation == Representation::DIFFERENCE_BOUND_MATRICES) &&
           !extrapolationApproximates() && !compiledSystem->getHasStopwatches();
}

std::optional<CheckResult> ModelChecker::reachPlainly() {
    auto *entries = dynamic_cast<MemoryTraceStore *>(traceStore.get());
    const size_t mark = entries != nullptr ? entries->size() : 0;
    try {
        CheckResult plain = checkReachability(false, SearchFigures::Hidden);
        if (plain.result) {
            return plain;
        }
    } catch (const CannotEvaluateExpression &) {
        // A model error: the robust search meets it itself, or decides before it, as it would alone.
    } catch (const RuntimeException &) {
    } catch (const RuntimeError &) {
    } catch (const InitialStateUndefinedException &) {
    }
    while (entries != nullptr && entries->size() > mark) {
        entries->pop();
    }
    return std::nullopt;
}

CheckResult ModelChecker::checkRobustReachability() {
    if (plainSearchDecidesRobust()) {
        // Drift only adds runs: a goal the plain search reaches is reached robustly, and its trace is a
        // run of the model. It is usually met far sooner than by the depth-first robust search.
        const bool stoppedBefore = stopRequested;
        if (std::optional<CheckResult> plain = reachPlainly()) {
            return *plain;
        }
        // A stop that ended the plain search ends the property; one asked before it started reached
        // no search, as with the robust search alone.
        if (interruptRequested() || (stopRequested && !stoppedBefore)) {
            return CheckResult();
        }
    }
    RobustReachabilityChecker *checker = RobustReachabilityChecker::newInstance(&filters);
    checker->setCycleAnalysis(cycleAnalysis);
    ElementScope scope(runningChain, checker);
    StopSink sink(checker, infCost);
    checker->setSink(&sink);
    configureSearch(checker, true);
    scope.prepare();
    Successor start(initialSearchState(), emptyEdgeArray);
    checker->tryPut(&start);
    scope.unprepare();

    CheckResult result;
    if (SymbolicState *kept = sink.getState()) {
        result.result = true;
        result.traceIndex = kept->getTraceIndex();
    }
    result.loopIndex = -1;
    return result;
}
