#pragma once
// Implemented in checker/leadsto.cpp.

#include "checker/liveness.h"
#include "pipeline/compound.h"
#include "pipeline/filterconfiguration.h"

/// Decides p --> q: the reachability chain explores every reachable state and hands each p-state to a
/// liveness search for a maximal run inside not q; the first one found is the counterexample. The
/// reachability chain is the model checker's and is not owned.
class LeadsToChecker : public pipeline::CompoundFilter<Successor, WitnessPair> {
public:
    static LeadsToChecker *newInstance(pipeline::Filter<Successor, Successor> *reachability,
                                       const FilterConfiguration *configuration);

    LeadsToChecker(pipeline::Filter<Successor, Successor> *reachability,
                   const FilterConfiguration *configuration);
    LeadsToChecker(const LeadsToChecker &) = delete;
    LeadsToChecker &operator=(const LeadsToChecker &) = delete;

    void prepare() override;
    void unprepare() override;
    /// "verifier:JOB" gives the outer chain the left-hand side and the inner search the negated
    /// right-hand side; every key then goes to both.
    void setProperty(const int *key, const void *value) override;
    bool tryPut(Successor *initial) override;

private:
    pipeline::Filter<Successor, Successor> *outer;
    LivenessChecker *inner;
};
