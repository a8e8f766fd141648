#include "checker/statisticalrun.h"

#include "base/interrupt.h"

StatisticalRun::StatisticalRun(pipeline::Connectable *&running, StatisticalChecker *checker)
    : running(running), checker(checker) {
    checker->setSink(&verdict);
    running = checker;
}

StatisticalRun::~StatisticalRun() {
    running = nullptr;
    if (prepared) {
        checker->unprepare();
    }
    delete initial;
    delete checker;
}

CheckResult StatisticalRun::run(System *system, JobBase *job, std::string &feedback) {
    // Marked before the call: a prepare that fails half-way may already have added the time clock.
    prepared = true;
    checker->prepare();
    initial = ConcreteState::createInitial(system);
    try {
        checker->tryPut(initial);
    } catch (...) {
        // The property is aborted: curves of runs cut short would be printed as if they were results.
        job->simulationData.clear();
        throw;
    }
    prepared = false;
    checker->unprepare();
    running = nullptr;

    CheckResult result;
    const bool interrupted = interruptRequested();
    if (interrupted) {
        feedback.clear();
    }
    if (interrupted || checker->hasError()) {
        result.aborted = true;
        job->simulationData.clear();
    } else {
        result.result = verdict.getValue();
    }
    return result;
}
