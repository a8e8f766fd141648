/*
 * Chains two searches to decide a leads-to property: states leaving the outer reachability filter
 * become starting points of the inner liveness search, whose witness pairs go to this filter's own
 * sink.
 */
#include "checker/leadsto.h"

#include "checker/job.h"
#include "pipeline/propertykeys.h"

LeadsToChecker *LeadsToChecker::newInstance(pipeline::Filter<Successor, Successor> *reachability,
                                            const FilterConfiguration *configuration) {
    return new LeadsToChecker(reachability, configuration);
}

LeadsToChecker::LeadsToChecker(pipeline::Filter<Successor, Successor> *reachability,
                               const FilterConfiguration *configuration)
    : outer(reachability) {
    inner = LivenessChecker::newInstance(configuration);
    members.add(inner);
}

void LeadsToChecker::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::JOB && value != nullptr) {
        AbstractJob *job = static_cast<AbstractJob *>(pipeline::key::JOB.read(value));
        outer->set(pipeline::key::SUP_FEEDBACK, nullptr);
        outer->set(pipeline::key::EXPRESSION, job->getExpression(0).get());
        inner->set(pipeline::key::EXPRESSION, job->getExpression(1).get());
    }
    // The outer chain is not among the members, so it has to be given the key separately.
    outer->setProperty(key, value);
    CompoundFilter::setProperty(key, value);
}

void LeadsToChecker::prepare() {
    // Both sinks are linked before either prepare runs, because LivenessChecker::prepare passes
    // its current sink on to its detectors.
    outer->setSink(inner);
    inner->setSink(sink);
    outer->prepare();
    inner->prepare();
}

void LeadsToChecker::unprepare() {
    outer->unprepare();
    inner->unprepare();
}

bool LeadsToChecker::tryPut(Successor *initial) {
    return outer->tryPut(initial);
}
