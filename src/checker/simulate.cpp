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
    const bool silent = !options.progress;
    const int32_t resolution = options.resolution;
    const double timeStep = options.timeStep;
    const double samplingTime = options.samplingTime;

    run->setProperty(pipeline::key::SYSTEM, compiledSystem.get());
    run->setProperty(pipeline::key::SILENT, &silent);
    run->setProperty(pipeline::key::JOB, static_cast<JobBase *>(job));
    run->setProperty(pipeline::key::EXPRESSION, never.get());
    run->setProperty(pipeline::key::SMCSTOPCONDITION, never.get());
    run->setProperty(pipeline::key::FEEDBACK, &feedback);
    run->setProperty(pipeline::key::SMCRESOLUTION, &resolution);
    run->setProperty(pipeline::key::DELTATIME, &timeStep);
    run->setProperty(pipeline::key::SMCSAMPLINGTIME, &samplingTime);
    if (job->statistics) {
        run->setProperty(pipeline::key::STATISTICS, job->statistics.get());
    }
    return run.run(compiledSystem.get(), job, feedback, false);
}
