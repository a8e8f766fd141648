/*
 * Runs a simulation query as one statistical run. The simulator is configured entirely through
 * keys, then run.run prepares it and puts in the initial state, so each key has to be set before
 * that call. The verdict or an aborted result comes back from there.
 */
#include "checker/modelchecker.h"
#include "checker/statisticalrun.h"
#include "pipeline/propertykeys.h"
#include "smc/probasimulator.h"

CheckResult ModelChecker::simulate() {
    StatisticalRun run(runningChain,
                       dynamic_cast<StatisticalChecker *>(ProbaSimulator::newInstance(&filters)));
    AbstractJob *job = currentJob;
    // Neither watched nor a stop condition: the simulator watches its acceptance condition itself.
    const base::Pointer<Expression> never = new Constant(0);
    // The keys are given addresses, so these locals have to live until run.run returns.
    const bool silent = !options.progress;
    const int32_t resolution = options.resolution;
    const double timeStep = options.timeStep;
    const double samplingTime = options.samplingTime;

    run->set(pipeline::key::SYSTEM, compiledSystem.get());
    run->set(pipeline::key::SILENT, &silent);
    run->set(pipeline::key::JOB, job);
    run->set(pipeline::key::EXPRESSION, never.get());
    run->set(pipeline::key::SMCSTOPCONDITION, never.get());
    run->set(pipeline::key::FEEDBACK, &feedback);
    run->set(pipeline::key::SMCRESOLUTION, &resolution);
    run->set(pipeline::key::DELTATIME, &timeStep);
    run->set(pipeline::key::SMCSAMPLINGTIME, &samplingTime);
    // Without a statistics object the key stays unset.
    if (job->statistics) {
        run->set(pipeline::key::STATISTICS, job->statistics.get());
    }
    return run.run(compiledSystem.get(), job, feedback);
}
