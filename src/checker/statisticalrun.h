#pragma once

// The shared frame of the statistical check routines: one checker given the initial concrete state in
// one tryPut, and the guarantees around it whatever way the routine is left.

#include "checker/modelchecker.h"
#include "checker/stopsinks.h"
#include "model/concretestate.h"
#include "model/system.h"
#include "pipeline/connectable.h"
#include "smc/statisticalchecker.h"

#include <string>

/// Owns a statistical checker for one check. While it lives, runningChain names the checker so that a
/// stop request reaches it; on every exit, an exception out of the checker included, the checker is
/// unprepared (which takes the time clock out of the model again), runningChain is cleared and the
/// checker and the initial state are deleted. The routine sets the checker's keys between
/// construction and run.
class StatisticalRun {
public:
    StatisticalRun(pipeline::Connectable *&running, StatisticalChecker *checker);
    ~StatisticalRun();
    StatisticalRun(const StatisticalRun &) = delete;
    StatisticalRun &operator=(const StatisticalRun &) = delete;

    StatisticalChecker *operator->() const { return checker; }

    /// Prepares the checker and puts in the initial state of system. The result is the verdict. A model
    /// error or a run without time progress (the report stays in feedback), or an interrupt (feedback
    /// emptied), gives an aborted result with no verdict, and the job keeps no simulation data.
    CheckResult run(System *system, JobBase *job, std::string &feedback);

private:
    pipeline::Connectable *&running;
    StatisticalChecker *checker;
    SimpleStop verdict;
    ConcreteState *initial = nullptr;
    bool prepared = false;
};
