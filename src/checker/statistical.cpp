// The check routines of the probability, comparison, expected-value and MITL properties: each makes its
// checker, hands it the options and the job as pipeline properties and puts the initial state in once;
// every run happens inside that call.

#include "checker/modelchecker.h"
#include "checker/statisticalrun.h"
#include "pipeline/propertykeys.h"
#include "smc/probachecker.h"
#include "smc/probacomparechecker.h"
#include "smc/probaechecker.h"
#include "smc/probamitl.h"

namespace k = pipeline::key;

namespace {

// Every statistical checker needs the model, the progress setting and the job before anything else.
void setCommonKeys(StatisticalChecker *c, System *system, const bool *silent, AbstractJob *job) {
    c->setProperty(k::SYSTEM, system);
    c->setProperty(k::SILENT, silent);
    c->setProperty(k::JOB, static_cast<JobBase *>(job));
}

CheckResult runChecker(StatisticalRun &run, StatisticalChecker *c, System *system, AbstractJob *job,
                       std::string &feedback, bool coverage) {
    if (job->statistics) {
        c->setProperty(k::STATISTICS, job->statistics.get());
    }
    return run.run(system, job, feedback, coverage);
}

} // namespace

CheckResult ModelChecker::checkProbability() {
    const bool silent = !options.progress;
    const double probability = currentJob->resultValue;
    const int32_t traceOption = static_cast<int32_t>(options.traceKind);
    StatisticalChecker *c = dynamic_cast<StatisticalChecker *>(ProbaChecker::newInstance(&filters));
    StatisticalRun run(runningChain, c);
    setCommonKeys(c, compiledSystem.get(), &silent, currentJob);
    base::Pointer<Expression> expression = currentJob->getExpression(0);
    c->setProperty(k::EXPRESSION, expression.get());
    c->setProperty(k::PROBABILITY, &probability);
    c->setProperty(k::DELTAMINUS, &options.deltaMinus);
    c->setProperty(k::DELTAPLUS, &options.deltaPlus);
    c->setProperty(k::DELTATIME, &options.timeStep);
    c->setProperty(k::ALPHA, &options.alpha);
    c->setProperty(k::BETA, &options.beta);
    c->setProperty(k::EPSILON, &options.epsilon);
    c->setProperty(k::NBRUNS, &currentJob->runs);
    c->setProperty(k::HISTOWIDTH, &options.histogramWidth);
    c->setProperty(k::HISTOBARS, &options.histogramBars);
    c->setProperty(k::SMCCOVER, &options.coverage);
    c->setProperty(k::FEEDBACK, &feedback);
    c->setProperty(k::SMCLOG, &options.simulationLog);
    c->setProperty(k::SMCLOGFILENAME, &options.logFileName);
    c->setProperty(k::OPTIONTRACE, &traceOption);
    return runChecker(run, c, compiledSystem.get(), currentJob, feedback, options.coverage);
}

CheckResult ModelChecker::checkProbaCompare() {
    const bool silent = !options.progress;
    StatisticalChecker *c = dynamic_cast<StatisticalChecker *>(ProbaCompareChecker::newInstance(&filters));
    StatisticalRun run(runningChain, c);
    setCommonKeys(c, compiledSystem.get(), &silent, currentJob);
    c->setProperty(k::RATIO_U0, &options.ratioU0);
    c->setProperty(k::RATIO_U1, &options.ratioU1);
    c->setProperty(k::DELTAMINUS, &options.deltaMinus);
    c->setProperty(k::DELTAPLUS, &options.deltaPlus);
    c->setProperty(k::DELTATIME, &options.timeStep);
    c->setProperty(k::ALPHA, &options.alpha);
    c->setProperty(k::BETA, &options.beta);
    c->setProperty(k::HISTOWIDTH, &options.histogramWidth);
    c->setProperty(k::HISTOBARS, &options.histogramBars);
    c->setProperty(k::FEEDBACK, &feedback);
    c->setProperty(k::CMPPARAM, &options.parametricComparison);
    c->setProperty(k::SMCCOVER, &options.coverage);
    return runChecker(run, c, compiledSystem.get(), currentJob, feedback, options.coverage);
}

CheckResult ModelChecker::checkExpectation() {
    const bool silent = !options.progress;
    const int32_t runs = currentJob->runs;
    StatisticalChecker *c = dynamic_cast<StatisticalChecker *>(ProbaEChecker::newInstance(&filters));
    StatisticalRun run(runningChain, c);
    setCommonKeys(c, compiledSystem.get(), &silent, currentJob);
    base::Pointer<Expression> expression = currentJob->getExpression(0);
    c->setProperty(k::EXPRESSION, expression.get());
    c->setProperty(k::NBRUNS, &runs);
    c->setProperty(k::HISTOWIDTH, &options.histogramWidth);
    c->setProperty(k::HISTOBARS, &options.histogramBars);
    c->setProperty(k::FEEDBACK, &feedback);
    c->setProperty(k::SMCCOVER, &options.coverage);
    c->setProperty(k::DELTATIME, &options.timeStep);
    return runChecker(run, c, compiledSystem.get(), currentJob, feedback, options.coverage);
}

CheckResult ModelChecker::checkMitl() {
    const bool silent = !options.progress;
    const double probability = currentJob->resultValue;
    StatisticalChecker *c = dynamic_cast<StatisticalChecker *>(ProbaMitl::newInstance(&filters));
    StatisticalRun run(runningChain, c);
    setCommonKeys(c, compiledSystem.get(), &silent, currentJob);
    base::Pointer<Expression> expression = currentJob->getExpression(0);
    c->setProperty(k::EXPRESSION, expression.get());
    c->setProperty(k::PROBABILITY, &probability);
    c->setProperty(k::DELTAMINUS, &options.deltaMinus);
    c->setProperty(k::DELTAPLUS, &options.deltaPlus);
    c->setProperty(k::DELTATIME, &options.timeStep);
    c->setProperty(k::ALPHA, &options.alpha);
    c->setProperty(k::BETA, &options.beta);
    c->setProperty(k::EPSILON, &options.epsilon);
    c->setProperty(k::HISTOWIDTH, &options.histogramWidth);
    c->setProperty(k::HISTOBARS, &options.histogramBars);
    c->setProperty(k::SMCCOVER, &options.coverage);
    c->setProperty(k::FEEDBACK, &feedback);
    c->setProperty(k::SMCLOG, &options.simulationLog);
    c->setProperty(k::SMCLOGFILENAME, &options.logFileName);
    c->setProperty(k::MEASUREMITLDEPTH, &options.measureMitlDepth);
    return runChecker(run, c, compiledSystem.get(), currentJob, feedback, options.coverage);
}
