#include "smc/probamitl.h"

#include "base/interrupt.h"
#include "pipeline/propertykeys.h"
#include "smc/probachecker.h"

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

namespace {

/// Growth that the time of a run must show over each stretch of steps.
const double MITL_ZENO_GROWTH = 1.0;

void writeSamples(std::ostream &os, const char *name, const std::vector<double> &values) {
    double sum = 0;
    double squares = 0;
    os << name << ": ";
    for (double value : values) {
        os << value << ' ';
        sum += value;
        squares += value * value;
    }
    const auto n = static_cast<double>(values.size());
    const double mean = sum / n;
    os << "\nAverage size: " << mean << "\nVariance: " << squares / n - mean * mean << '\n';
}

} // namespace

pipeline::Connectable *ProbaMitl::newInstance(const FilterConfiguration *) {
    return new ProbaMitl();
}

ProbaMitl::ProbaMitl()
    : StatisticalChecker(false), progression(new ConcreteMitlQuery()), unused(new SMCDummySink()) {
    members.add(progression);
    members.add(unused);
    query = progression;
    zeno = ZenoGuard(MITL_ZENO_GROWTH);
}

ProbaMitl::~ProbaMitl() = default;

void ProbaMitl::setProperty(const int *key, const void *value) {
    namespace k = pipeline::key;
    if (key == k::STATISTICS) {
        statistics = k::STATISTICS.read(value);
    } else if (key == k::MEASUREMITLDEPTH) {
        measureDepth = *k::MEASUREMITLDEPTH.read(value);
    } else if (key == k::JOB && value != nullptr) {
        const auto *job = k::JOB.read(value);
        delay->set(k::SMCDELAYVARIABLE, &delayVariable);
        formula = dynamic_cast<MitlExpr *>(job->getExpression(0).get());
        // An atom over clocks may change its value during a delay: the delay ends there, so that the
        // progression sees every atom constant over each stretch of time it is given.
        std::vector<base::Pointer<Expression>> atoms;
        if (formula) {
            formula->obtainAtomicExpressions(atoms);
        }
        delay->changing.clear();
        for (const base::Pointer<Expression> &atom : atoms) {
            if (!atom->isTrivial()) {
                delay->changing.push_back(atom);
            }
        }
        delay->observed = atoms;
    }
    StatisticalChecker::setProperty(key, value);
    if (key == k::JOB) {
        // Runs end with the formula's decision, not at a bound: the time clock alone measures them.
        timeBounded = true;
        boundValue = 0;
        boundClock = nullptr;
        delay->setRunBound(nullptr, -1);
    }
}

void ProbaMitl::prepare() {
    delay->timeBound = boundValue;
    progression->setFlags(&decided, &satisfied, &delayVariable, &steps);
    delay->deadline = progression->getDeadline();
    StatisticalChecker::prepare();
}

void ProbaMitl::unprepare() {
    hideLoad();
    StatisticalChecker::unprepare();
}

bool ProbaMitl::tryPut(ConcreteState *initial) {
    showLoad();
    planned = estimationRuns(alpha, epsilon);
    runsDone = 0;
    std::vector<double> durations;
    std::vector<double> sizes;
    std::vector<double> rewrites;
    base::Pointer<MitlExpr> largest;
    int32_t largestDepth = -1;
    uint64_t successes = 0;

    while (runsDone < planned && !interruptRequested()) {
        std::unique_ptr<ConcreteState> state = startRun(*initial);
        satisfied = false;
        decided = false;
        progression->startRun(formula, *state);

        int64_t stepCount = 0;
        double t = 0;
        while (!endOfRun && !decided) {
            delayVariable = 0;
            t = getBoundClockValue(state.get());
            // A time-lock that comes only once the formula's every interval has passed lies outside
            // what decides it: the run ends there.
            const double horizon = progression->getHorizon();
            delay->runBound = std::isfinite(horizon) ? t + horizon : -1.0;
            step(state.get());
            ++stepCount;
            // A stage that reported a model error leaves the run undecided.
            if (error) {
                break;
            }
            if (endOfRun && !decided && delay->lastDecision().kind == DelayDecision::Kind::AtBound) {
                // Time stops past the horizon: the state the run ends in stands for the moments after.
                delayVariable = std::numeric_limits<double>::infinity();
                progression->tryPut(state.get());
            }
            if (!timeProgresses()) {
                break;
            }
        }
        if (error || runCut()) {
            break;
        }
        if (!decided) {
            progression->settle();
        }
        if (satisfied) {
            durations.push_back(std::isinf(t) ? std::numeric_limits<double>::max() : t);
            ++successes;
        }
        rewrites.push_back(static_cast<double>(stepCount));
        const int32_t depth = progression->getLargest()->getDepth();
        sizes.push_back(depth);
        if (depth >= largestDepth) {
            largestDepth = depth;
            largest = progression->getLargest();
        }
        progression->clearLargest();
        ++runsDone;
    }

    // After an error or an interrupt the runs do not make an estimate.
    const bool complete = !error && runsDone == planned;
    if (complete) {
        job->resultValue = static_cast<double>(successes) / static_cast<double>(planned);
        job->histogram.build(true, bars, durations, planned, "run duration in time", width);
    }
    if (!error && feedback != nullptr) {
        *feedback = "(" + std::to_string(runsDone) + " runs) ";
    }
    if (!error && measureDepth && feedback != nullptr && largest) {
        std::ostringstream report;
        report << "Maximal depth of intermediate formulas: " << largestDepth << '\n'
               << "Largest formula was: " << *largest << '\n';
        writeSamples(report, "Size of formulas", sizes);
        writeSamples(report, "Number of rewrites", rewrites);
        *feedback = report.str();
    }
    return deliver(!error);
}
