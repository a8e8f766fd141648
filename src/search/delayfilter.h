#pragma once
// Implemented in search/delayfilter.cpp.

#include "model/symbolicstate.h"
#include "pipeline/connectable.h"

class FilterConfiguration;

/// Lets time pass in a successor unless an urgent or committed location or an enabled urgent
/// synchronisation forbids it, then restricts it to the invariants of its locations; a state that
/// satisfies none of them is dropped (back to its pool, answer false). The keep flag, edges and
/// condition are left alone.
///
/// Callers guarantee: items are never null (a stage in front consumes the end-of-expansion mark); the
/// process mask of "verifier:ACTIVEPROC", when set, outlives the filter's use.
class DelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    void setProperty(const int *key, const void *value) override;
    bool tryPut(Successor *successor) override;

private:
    const char *activeProcesses = nullptr; ///< one byte per process, null for all; not owned
};
