#include "smc/probaechecker.h"

#include "pipeline/propertykeys.h"

#include <cmath>
#include <memory>

pipeline::Connectable *ProbaEChecker::newInstance(const FilterConfiguration *) {
    return new ProbaEChecker();
}

ProbaEChecker::ProbaEChecker()
    : StatisticalChecker(false), sampler(new ConcreteValue()), delayEnd(new DelayEndObserver()),
      transitionEnd(new StateObserver()) {
    members.add(sampler);
    members.add(delayEnd);
    members.add(transitionEnd);
    sampler->result = &value;
    delayEnd->observe = [this](ConcreteState *state) { observe(state); };
    transitionEnd->observe = [this](ConcreteState *state) { observe(state); };
    query = transitionEnd;
}

ProbaEChecker::~ProbaEChecker() = default;

void ProbaEChecker::setProperty(const int *key, const void *value) {
    namespace k = pipeline::key;
    if (key == k::NBRUNS) {
        runs = *k::NBRUNS.read(value);
    }
    StatisticalChecker::setProperty(key, value);
}

void ProbaEChecker::prepare() {
    sampler->kind = job->sampled;
    // A delay that crosses the time bound stops there, so that the value at the bound is seen.
    delay->horizon = timeBounded ? static_cast<double>(boundValue) : -1.0;
    StatisticalChecker::prepare();
}

void ProbaEChecker::connect() {
    delay->setSink(delayEnd);
    delayEnd->setSink(trans);
    trans->setSink(query);
}

void ProbaEChecker::observe(ConcreteState *state) {
    // The state after an endless delay lies outside every run (the step taking it is still under way).
    if (endOfRun || delay->lastDecision().endsRun()) {
        return;
    }
    // The state a run reaches with its last transition allowed is within a step bound, as for the
    // probability of reaching a goal.
    const bool within =
        timeBounded ? getBoundClockValue(state) <= static_cast<double>(boundValue) : steps <= boundValue;
    if (!within) {
        return;
    }
    sampler->tryPut(state);
    if (job->maximise != 0 ? value > extreme : value < extreme) {
        extreme = value;
    }
}

double ProbaEChecker::run(ConcreteState *initial) {
    std::unique_ptr<ConcreteState> state = startRun(*initial);
    sampler->tryPut(state.get());
    extreme = value;
    while (!endOfRun && !boundReached(state.get())) {
        if (timeBounded && !timeProgresses()) {
            break;
        }
        step(state.get());
        if (error) {
            break;
        }
    }
    // An extreme that overflowed would make the mean meaningless and the histogram unbuildable.
    requireFiniteObservation(extreme);
    return extreme;
}

void ProbaEChecker::conclude(const std::vector<double> &samples, double sum, int32_t count) {
    job->resultValue = sum / count;
    // Extremes near the largest double can sum past it though their mean does not.
    if (!std::isfinite(job->resultValue)) {
        job->resultValue = 0;
        for (double sample : samples) {
            job->resultValue += sample / count;
        }
    }
    const std::string label = (job->maximise != 0 ? "max: " : "min: ") + job->getFormulaText(0);
    job->histogram.build(job->sampled != SampleKind::INTEGER, bars, samples, static_cast<uint64_t>(count),
                         label, width);
}

bool ProbaEChecker::end(bool verdict) {
    if (!error && feedback != nullptr) {
        *feedback = "(" + std::to_string(runsDone) + " runs) ";
    }
    return deliver(verdict);
}
