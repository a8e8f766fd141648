/*
 * Ends a pipeline by storing what arrives and reporting it upstream through properties. A StopSink
 * or MinCostSink holds at most one state: keep releases the old one before taking the new, and the
 * destructor releases the last. MINCOST is set to the address of a member, so the sink must
 * outlive its readers.
 */
#include "checker/stopsinks.h"

namespace {

const bool TRUE_VALUE = true;

} // namespace

StopSink::StopSink(pipeline::Connectable *upstream, cost_t cost)
    : state(nullptr), cost(0), upstream(upstream), costFunction(cost) {}

StopSink::~StopSink() {
    if (state != nullptr) {
        state->release();
    }
}

void StopSink::keep(SymbolicState *kept) {
    if (state != nullptr) {
        state->release();
    }
    state = kept;
}

bool StopSink::tryPut(Successor *successor) {
    if (successor == nullptr) {
        keep(nullptr);
        return false;
    }
    keep(successor->state);
    if (costFunction != nullptr) {
        cost = costFunction(state);
    }
    upstream->set(pipeline::key::STOP, &TRUE_VALUE);
    upstream->set(pipeline::key::REACHEDSTATE, state);
    return true;
}

MinCostSink::MinCostSink(pipeline::Connectable *upstream, cost_t cost) : StopSink(upstream, cost) {
    // Only a cost below this start value is ever kept; a state costing exactly 1073741823 is
    // released.
    this->cost = 1073741823;
    upstream->set(pipeline::key::MINCOST, &this->cost);
}

bool MinCostSink::tryPut(Successor *successor) {
    if (successor == nullptr) {
        keep(nullptr);
        return false;
    }
    const int32_t c = costFunction(successor->state);
    // Ties keep the earlier state: after a cost of 7, another 7 is released.
    if (c < cost) {
        cost = c;
        upstream->set(pipeline::key::MINCOST, &cost);
        keep(successor->state);
        upstream->set(pipeline::key::REACHEDSTATE, state);
    } else {
        successor->state->release();
    }
    return true;
}

bool TraceStopSink::tryPut(std::pair<int32_t, int32_t> *pair) {
    result = *pair;
    stopped = true;
    upstream->set(pipeline::key::STOP, &TRUE_VALUE);
    return true;
}
