/*
 * Keeps one property's formula together with its compiled entries, which are appended by
 * addExpression, read back by index and dropped by clearResults or releaseChecking.
 */
#include "checker/job.h"

AbstractJob::AbstractJob(const PropertyBuilder::property_t &property)
    : JobBase(property.line, property.number, property.type), formula(property.formula) {}

AbstractJob::~AbstractJob() {
    // Compiled forms before their formulas: a compiled expression may still refer to the model.
    for (Entry &entry : entries) {
        entry.second.release();
    }
}

void AbstractJob::addExpression(const ZEDA::expression_t &formula,
                                const base::Pointer<Expression> &compiled) {
    entries.emplace_back(formula, compiled);
}

void AbstractJob::clearResults() {
    entries.clear();
    simulationData.clear();
}

void AbstractJob::releaseChecking() {
    clearResults();
    trace.release();
    loopTrace.release();
}

// An index past the end yields a fresh constant 1, so with a single entry getExpression(1) still
// returns an expression instead of failing.
base::Pointer<Expression> AbstractJob::getExpression(size_t i) const {
    if (i >= entries.size()) {
        return new Constant(1);
    }
    return entries[i].second;
}

void AbstractJob::setTraces(const base::Pointer<Trace> &first, const base::Pointer<Trace> &second) {
    trace = first;
    loopTrace = second;
}
