/*
 * Makes the simulation runs of a probability property, turning each into one bit, and feeds the
 * bits to a sequential hypothesis test or a fixed-size estimate. Properties are set first; begin
 * then picks the test or the number of runs, the caller repeats run while it needs more bits, and
 * end closes the log and delivers the verdict. A Check carries log, samples, successes and kept
 * trace between these calls. For an estimate, planned must hold the total number of runs before
 * estimate divides by it.
 */
#include "smc/probachecker.h"

#include "base/exceptions.h"
#include "pipeline/propertykeys.h"
#include "smc/concretetrace.h"
#include "smc/rounding.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

namespace {

bool dumpState() {
    static const bool set = getenv("KALMUR_DUMP_STATE") != nullptr;
    return set;
}

} // namespace

// Each 1 adds success and each 0 adds failure to a log-likelihood ratio, which is compared with
// lower and upper. With p0 = 0.6, p1 = 0.4 and alpha = beta = 0.05, the steps are -0.405 and
// +0.405 and the limits -2.944 and +2.944, so a surplus of eight ones passes lower.
SequentialTest SequentialTest::make(double p0, double p1, double alpha, double beta) {
    // Both probabilities must lie strictly between 0 and 1, or a logarithm or quotient below would
    // not be finite.
    if (p0 <= 0 || p0 >= 1) {
        throw RuntimeException("Invalid theta+delta = %g", p0);
    }
    if (p1 <= 0 || p1 >= 1) {
        throw RuntimeException("Invalid theta-delta = %g", p1);
    }
    SequentialTest test;
    test.success = std::log(p1 / p0);
    test.failure = std::log((1 - p1) / (1 - p0));
    test.lower = std::log(beta / (1 - alpha));
    test.upper = std::log((1 - beta) / alpha);
    return test;
}

// Hoeffding's bound: alpha = 0.05 and epsilon = 0.05 give 737.8, rounded up to 738 runs. Halving
// epsilon takes four times as many.
uint64_t estimationRuns(double alpha, double epsilon) {
    const double n = std::log(2 / alpha) / (2 * epsilon * epsilon);
    // Not (n <= 2^63) so that a NaN from a zero epsilon and alpha is refused as well.
    if (!(n <= 9.223372036854776e18)) {
        throw RuntimeException("Overflow in the number of runs: %g", n);
    }
    return static_cast<uint64_t>(std::ceil(n));
}

// Inverse of estimationRuns, for a given number of runs: alpha = 0.05 and 738 runs give just under
// 0.05.
double estimationEpsilon(double alpha, uint64_t runs) {
    return std::sqrt(std::log(2 / alpha) / (2 * static_cast<double>(runs)));
}

// Closes the log when an exception skipped end, which otherwise clears logFile after closing it.
ProbaChecker::Check::~Check() {
    if (logFile != nullptr) {
        fclose(logFile);
    }
    delete kept;
}

pipeline::Connectable *ProbaChecker::newInstance(const FilterConfiguration *) {
    return new ProbaChecker();
}

// The goal stage gets the addresses of decided and satisfied; run clears both before each run and
// stops stepping once decided is set.
ProbaChecker::ProbaChecker() : StatisticalChecker(true), goal(endWithGoal(&decided, &satisfied)) {}

ProbaChecker::~ProbaChecker() = default;

void ProbaChecker::setProperty(const int *key, const void *value) {
    namespace k = pipeline::key;
    if (key == k::JOB && value != nullptr) {
        const auto *job = k::JOB.read(value);
        if (job->getType() == PROBA_DIAMOND) {
            base::Pointer<Expression> condition = job->getExpression(1);
            delay->set(k::SMCSTOPCONDITION, condition.get());
        }
    } else if (key == k::STATISTICS) {
        statistics = k::STATISTICS.read(value);
    } else if (key == k::PROBABILITY) {
        theta = *k::PROBABILITY.read(value);
    } else if (key == k::NBRUNS) {
        fixedRuns = *k::NBRUNS.read(value);
    } else if (key == k::SMCLOG) {
        logRuns = *k::SMCLOG.read(value);
    } else if (key == k::SMCLOGFILENAME) {
        logFileName = *k::SMCLOGFILENAME.read(value);
    } else if (key == k::OPTIONTRACE) {
        traceKind = *k::OPTIONTRACE.read(value);
    }
    // Keys handled above are passed on too, since the base class may need the same value.
    StatisticalChecker::setProperty(key, value);
}

void ProbaChecker::unprepare() {
    hideLoad();
    StatisticalChecker::unprepare();
}

void ProbaChecker::begin(Check &check) {
    showLoad();
    planned = 0;
    runsDone = 0;
    // The query's form chooses the test, not its bound: with the bound 0.0 a test made an estimate, whose
    // value plus the indifference then read as the bound it had accepted.
    check.hypothesis = job->getType() == PROBA_BOX_TEST || job->getType() == PROBA_DIAMOND_TEST;
    if (check.hypothesis) {
        check.test = SequentialTest::make(theta + deltaPlus, theta - deltaMinus, alpha, beta);
    } else {
        // A number of runs set explicitly takes precedence over epsilon. In a hypothesis test
        // planned stays 0, as the test itself decides when to stop.
        planned = fixedRuns > 0 ? static_cast<uint64_t>(fixedRuns) : estimationRuns(alpha, epsilon);
    }
    if (logRuns) {
        const char *name = logFileName != nullptr ? logFileName : "";
        check.logFile = fopen(name, "w");
        if (check.logFile == nullptr) {
            throw RuntimeException("Cannot open the run log file %s: %s", name, strerror(errno));
        }
    }
}

bool ProbaChecker::run(Check &check, ConcreteState *initial) {
    std::unique_ptr<ConcreteState> state = startRun(*initial);
    decided = false;
    satisfied = false;
    std::unique_ptr<ConcreteTrace> trace;
    // SOME needs a trace only until one is kept; OPTIMAL records every run, because any later one
    // may be shorter.
    if (traceKind != TraceKind::NONE && (traceKind == TraceKind::OPTIMAL || check.kept == nullptr)) {
        trace = std::make_unique<ConcreteTrace>(initial);
    }
    delay->trace = trace.get();
    trans->trace = trace.get();

    // The initial state is offered before any step, so a goal that already holds there can decide
    // the run at length 0.
    goal->tryPut(state.get());
    while (!decided && !endOfRun && !stopCondition && !boundReached(state.get())) {
        if (timeBounded && !timeProgresses()) {
            break;
        }
        step(state.get());
        if (error) {
            break;
        }
    }
    // The stages only borrow the trace, which is freed on return or handed to check.kept.
    delay->trace = nullptr;
    trans->trace = nullptr;
    // A failed or cut run is neither logged nor counted, and its false is no result: callers must
    // test error and runCut() before using the bit.
    if (error || runCut()) {
        return false;
    }

    const double end = timeBounded ? getBoundClockValue(state.get()) : static_cast<double>(steps);
    // The query looks for q at a state before the stop condition does: a state where q starts to hold
    // as p stops holding satisfies p U q.
    bool outcome = satisfied && !endOfRun;
    if (outcome && timeBounded) {
        outcome = boundValue + BOUND_SLACK >= end;
    }
    if (outcome && trace) {
        bool keep = traceKind == TraceKind::SOME;
        if (traceKind == TraceKind::OPTIMAL) {
            // The first success is kept, later ones only if strictly shorter in time or steps, so
            // a tie leaves the earlier trace.
            keep =
                check.kept == nullptr || (timeBounded ? getBoundClockValue(check.kept->getFinalState()) > end
                                                      : steps < check.kept->getTransitionCount());
        }
        if (keep) {
            trace->setFinalState(*state);
            delete check.kept;
            check.kept = trace.release();
        }
    }
    const bool always = job->getType() == PROBA_BOX_TEST || job->getType() == PROBA_BOX;
    // For the box forms the goal counts against the property, so reaching it gives 0 and missing
    // it gives 1; the other forms give the reverse.
    const bool bit = outcome != always;
    const char mark = bit ? '1' : '0';
    if (check.logFile != nullptr) {
        check.log += mark;
        if (fputc(mark, check.logFile) == EOF && check.logError == 0) {
            // Keeps the first write error only, with EIO in place of a zero errno so that end
            // still sees a failure.
            check.logError = errno != 0 ? errno : EIO;
        }
    }
    if (dumpState()) {
        std::cerr << mark << ' ';
        state->print(std::cerr);
    }
    ++runsDone;
    if (!check.hypothesis) {
        // Samples follow outcome, not bit: for a box form they are the lengths of the runs that
        // gave 0.
        if (outcome) {
            check.samples.push_back(end);
        }
        check.successes += bit ? 1 : 0;
    }
    return bit;
}

void ProbaChecker::estimate(Check &check) {
    // With 30 successes in 120 planned runs the result is 0.25.
    job->resultValue = static_cast<double>(check.successes) / static_cast<double>(planned);
    std::string label;
    switch (job->boundKind) {
    case 0:
        label = "run length in steps";
        break;
    case 1:
        label = "run duration in time";
        break;
    default:
        label = job->getFormulaText(job->getExpressionCount() - 1);
        break;
    }
    job->histogram.build(timeBounded, bars, check.samples, runsDone, label, width);
}

bool ProbaChecker::end(Check &check, bool verdict) {
    if (!error && feedback != nullptr) {
        *feedback = "(" + std::to_string(runsDone) + " runs) ";
    }
    if (check.logFile != nullptr) {
        // A log that a full disk cut short is an error, as one that could not be opened.
        int failure = check.logError;
        // Closing flushes buffered marks, so it can fail even when each fputc succeeded; an
        // earlier error takes precedence.
        if (fclose(check.logFile) != 0 && failure == 0) {
            failure = errno;
        }
        // Cleared before the throw below, so that the destructor does not close the file a second
        // time.
        check.logFile = nullptr;
        std::cout << "Simulations log: [" << check.log << "]\n";
        if (failure != 0) {
            throw RuntimeException("Cannot write the run log file %s: %s",
                                   logFileName != nullptr ? logFileName : "", strerror(failure));
        }
    }
    if (check.kept != nullptr) {
        ConsoleSerializer serializer;
        check.kept->print(std::cout, serializer);
    }
    return deliver(verdict);
}
