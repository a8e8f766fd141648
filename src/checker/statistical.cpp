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
    c->set(k::SYSTEM, system);
    c->set(k::SILENT, silent);
    c->set(k::JOB, job);
}

// The settings of the sequential tests: the indifference region, the time step and the error bounds.
void setTestKeys(StatisticalChecker *c, const Options &options) {
    c->set(k::DELTAMINUS, &options.deltaMinus);
    c->set(k::DELTAPLUS, &options.deltaPlus);
    c->set(k::DELTATIME, &options.timeStep);
    c->set(k::ALPHA, &options.alpha);
    c->set(k::BETA, &options.beta);
}

// What the probability checkers report besides the verdict: the histogram, the coverage, the feedback
// text (kept) and the run log.
void setOutputKeys(StatisticalChecker *c, const Options &options, std::string *feedback) {
    c->set(k::HISTOWIDTH, &options.histogramWidth);
    c->set(k::HISTOBARS, &options.histogramBars);
    c->set(k::SMCCOVER, &options.coverage);
    c->set(k::FEEDBACK, feedback);
    c->set(k::SMCLOG, &options.simulationLog);
    c->set(k::SMCLOGFILENAME, &options.logFileName);
}

CheckResult runChecker(StatisticalRun &run, StatisticalChecker *c, System *system, AbstractJob *job,
                       std::string &feedback) {
    if (job->statistics) {
        c->set(k::STATISTICS, job->statistics.get());
    }
    return run.run(system, job, feedback);
}

} // namespace

CheckResult ModelChecker::checkProbability() {
    const bool silent = !options.progress;
    const double probability = currentJob->resultValue;
    StatisticalChecker *c = dynamic_cast<StatisticalChecker *>(ProbaChecker::newInstance(&filters));
    StatisticalRun run(runningChain, c);
    setCommonKeys(c, compiledSystem.get(), &silent, currentJob);
    base::Pointer<Expression> expression = currentJob->getExpression(0);
    c->set(k::EXPRESSION, expression.get());
    c->set(k::PROBABILITY, &probability);
    setTestKeys(c, options);
    c->set(k::EPSILON, &options.epsilon);
    c->set(k::NBRUNS, &currentJob->runs);
    setOutputKeys(c, options, &feedback);
    c->set(k::OPTIONTRACE, &options.traceKind);
    return runChecker(run, c, compiledSystem.get(), currentJob, feedback);
}

CheckResult ModelChecker::checkProbaCompare() {
    const bool silent = !options.progress;
    StatisticalChecker *c = dynamic_cast<StatisticalChecker *>(ProbaCompareChecker::newInstance(&filters));
    StatisticalRun run(runningChain, c);
    setCommonKeys(c, compiledSystem.get(), &silent, currentJob);
    c->set(k::RATIO_U0, &options.ratioU0);
    c->set(k::RATIO_U1, &options.ratioU1);
    setTestKeys(c, options);
    c->set(k::HISTOWIDTH, &options.histogramWidth);
    c->set(k::HISTOBARS, &options.histogramBars);
    c->set(k::FEEDBACK, &feedback);
    c->set(k::CMPPARAM, &options.parametricComparison);
    c->set(k::SMCCOVER, &options.coverage);
    return runChecker(run, c, compiledSystem.get(), currentJob, feedback);
}

CheckResult ModelChecker::checkExpectation() {
    const bool silent = !options.progress;
    const int32_t runs = currentJob->runs;
    StatisticalChecker *c = dynamic_cast<StatisticalChecker *>(ProbaEChecker::newInstance(&filters));
    StatisticalRun run(runningChain, c);
    setCommonKeys(c, compiledSystem.get(), &silent, currentJob);
    base::Pointer<Expression> expression = currentJob->getExpression(0);
    c->set(k::EXPRESSION, expression.get());
    c->set(k::NBRUNS, &runs);
    c->set(k::HISTOWIDTH, &options.histogramWidth);
    c->set(k::HISTOBARS, &options.histogramBars);
    c->set(k::FEEDBACK, &feedback);
    c->set(k::SMCCOVER, &options.coverage);
    c->set(k::DELTATIME, &options.timeStep);
    return runChecker(run, c, compiledSystem.get(), currentJob, feedback);
}

CheckResult ModelChecker::checkMitl() {
    const bool silent = !options.progress;
    const double probability = currentJob->resultValue;
    StatisticalChecker *c = dynamic_cast<StatisticalChecker *>(ProbaMitl::newInstance(&filters));
    StatisticalRun run(runningChain, c);
    setCommonKeys(c, compiledSystem.get(), &silent, currentJob);
    base::Pointer<Expression> expression = currentJob->getExpression(0);
    c->set(k::EXPRESSION, expression.get());
    c->set(k::PROBABILITY, &probability);
    setTestKeys(c, options);
    c->set(k::EPSILON, &options.epsilon);
    setOutputKeys(c, options, &feedback);
    c->set(k::MEASUREMITLDEPTH, &options.measureMitlDepth);
    return runChecker(run, c, compiledSystem.get(), currentJob, feedback);
}
