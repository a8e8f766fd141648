#pragma once
// Implemented in search/sortingfilter.cpp.

#include "model/symbolicstate.h"
#include "pipeline/compound.h"
#include "pipeline/connectable.h"

#include <cstdint>
#include <vector>

class FilterConfiguration;

/// Buffers the successors produced while one state is explored and passes them on, reordered, when
/// that exploration returns. It is the observer of an observable filter at the head of the
/// exploration chain, whose notifyAfter ends each exploration. Every buffered successor is passed on,
/// whatever the sink answers.
///
/// Callers guarantee: explorations do not overlap, and no null item reaches the filter (it stands
/// behind the successor computation).
class SortingFilter : public pipeline::AbstractFilter<Successor, Successor>,
                      public pipeline::ObservableFilter<SymbolicState>::Observer {
public:
    bool tryPut(Successor *successor) override = 0;
    bool notifyAfter(bool result) override = 0;
};

/// Passes the successors of each state on shuffled, drawing lrand48. Answers true after an
/// exploration whatever the chain said: the search stops by its own flag.
class RandomSortingFilter : public SortingFilter {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    bool tryPut(Successor *successor) override;
    bool notifyAfter(bool result) override;

private:
    std::vector<Successor> buffer;
};

/// Passes the successors of each state on from the most to the least costly ("verifier:PRUNING"
/// gives the cost function), ties broken by a random key drawn with lrand48 as each arrives, so that
/// a stack store behind it explores the cheapest first.
///
/// Callers guarantee: "verifier:PRUNING" is set before the first successor arrives.
class CostSortingFilter : public SortingFilter {
public:
    typedef int32_t (*cost_t)(SymbolicState *);

    struct State {
        int32_t cost;
        uint32_t key;
        Successor successor;
    };

    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    void setProperty(const int *key, const void *value) override;
    bool tryPut(Successor *successor) override;
    /// Answers result.
    bool notifyAfter(bool result) override;

private:
    std::vector<State> buffer;
    cost_t cost = nullptr;
};
