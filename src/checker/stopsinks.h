#pragma once

// The last elements of the checking pipelines, which collect a search's or checker's verdict and talk
// back to it through properties.

#include "checker/job.h"
#include "model/symbolicstate.h"
#include "pipeline/connectable.h"
#include "pipeline/propertykeys.h"

#include <cstdint>
#include <utility>

/// Ends a reachability search at the first goal state and keeps that state (the successor's reference
/// to the pooled state passes to the sink). upstream receives "verifier:STOP" and
/// "verifier:REACHEDSTATE"; it is not owned and must outlive the sink.
class StopSink : public pipeline::Sink<Successor> {
public:
    using cost_t = int32_t (*)(SymbolicState *);

    StopSink(pipeline::Connectable *upstream, cost_t cost);
    ~StopSink() override;
    StopSink(const StopSink &) = delete;
    StopSink &operator=(const StopSink &) = delete;

    /// A null successor returns the kept state to the pool and answers false.
    bool tryPut(Successor *successor) override;

    SymbolicState *getState() const { return state; }
    int32_t getCost() const { return cost; }

protected:
    void keep(SymbolicState *kept);

    SymbolicState *state;
    int32_t cost;
    pipeline::Connectable *upstream;
    cost_t costFunction;
};

/// Keeps the cheapest goal state of a cost-optimal search and pushes each better bound upstream as
/// "verifier:MINCOST" (the value points at the sink's cost, which keeps changing) and the state as
/// "verifier:REACHEDSTATE". Never stops the search. The cost function must be given. A null successor
/// drops the kept state, as for StopSink.
class MinCostSink : public StopSink {
public:
    MinCostSink(pipeline::Connectable *upstream, cost_t cost);
    bool tryPut(Successor *successor) override;
};

/// Receives the pair of trace-store indices that a liveness or leads-to search delivers.
class TraceStopSink : public pipeline::Sink<std::pair<int32_t, int32_t>> {
public:
    explicit TraceStopSink(pipeline::Connectable *upstream)
        : result(-1, -1), upstream(upstream), stopped(false) {}
    bool tryPut(std::pair<int32_t, int32_t> *pair) override;

    std::pair<int32_t, int32_t> getResult() const { return result; }
    bool isStopped() const { return stopped; }

private:
    std::pair<int32_t, int32_t> result;
    pipeline::Connectable *upstream;
    bool stopped;
};

/// Receives a statistical checker's verdict; answers it, so a false verdict reads as not accepted.
class SimpleStop : public pipeline::Sink<bool> {
public:
    bool tryPut(bool *verdict) override {
        value = *verdict;
        return value;
    }
    bool getValue() const { return value; }

private:
    bool value = false;
};
