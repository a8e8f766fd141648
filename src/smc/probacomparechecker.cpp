/*
 * Compares two bounded path formulas by simulating them in pairs until a sequential decision is
 * reached for each bound under test. A pair comes from two runs out of the same initial state, and
 * its two outcomes are fed to one bucket per bound. A bucket is settled either because the
 * outcomes agree often enough or because, among the disagreeing pairs, one side wins clearly more
 * often. Both sides share one delay stage and one goal query, so these are set up again before
 * each run, and the error flag must be checked before an outcome is used.
 */
#include "smc/probacomparechecker.h"

#include "base/exceptions.h"
#include "pipeline/propertykeys.h"
#include "smc/probachecker.h"
#include "smc/rounding.h"

#include <cmath>
#include <memory>

// The agreement test takes 1 - deltaPlus as its accepted agreement rate and a rate lower by
// deltaMinus as the alternative. Requiring 0 < u0 < u1 keeps both logarithms defined and ratioSpan
// above zero, which the divisions by it need. With u0 = 0.9 and u1 = 1.1 the slope is ln(2.1 /
// 1.9) / ln(1.1 / 0.9), about 0.499 wins per discordant pair.
PairTest::PairTest(double deltaMinus, double deltaPlus, double alpha, double beta, double u0, double u1) {
    const double p0 = 1 - deltaPlus;
    const SequentialTest agreement = SequentialTest::make(p0, p0 - deltaMinus, alpha, beta);
    if (u0 <= 0) {
        throw RuntimeException("u0 must be > 0");
    }
    if (u1 <= 0) {
        throw RuntimeException("u1 must be > 0");
    }
    if (u0 >= u1) {
        throw RuntimeException("u0 and u1 must respect u0 < u1");
    }
    success = agreement.success;
    failure = agreement.failure;
    lower = agreement.lower;
    upper = agreement.upper;
    ratioSpan = std::log(u1) - std::log(u0);
    slope = std::log((1 + u1) / (1 + u0)) / ratioSpan;
}

// Dividing the thresholds by ratioSpan turns them from log-likelihoods into counts of first wins,
// so update can compare firstWins with the lines directly.
ComparisonBucket PairTest::makeBucket() const {
    ComparisonBucket bucket;
    bucket.lowerLine = lower / ratioSpan;
    bucket.upperLine = upper / ratioSpan;
    return bucket;
}

bool PairTest::update(ComparisonBucket &bucket, bool first, bool second) const {
    const bool agree = first == second;
    if (agree) {
        ++bucket.concordant;
    } else {
        ++bucket.discordant;
    }
    // The agreement test stops once it leaves UNDECIDED. A DISTINGUISHABLE bucket can then be
    // settled only by the ratio lines, which have moved with each discordant pair from the start.
    if (bucket.state == ComparisonBucket::UNDECIDED) {
        bucket.llr += agree ? success : failure;
        if (bucket.llr <= lower) {
            bucket.state = ComparisonBucket::EQUAL;
            return true;
        }
        if (bucket.llr >= upper) {
            bucket.state = ComparisonBucket::DISTINGUISHABLE;
        }
    }
    // A concordant pair says nothing about which side is more probable, so it leaves the ratio
    // lines where they are.
    if (agree) {
        return false;
    }
    bucket.firstWins += first ? 1 : 0;
    bucket.lowerLine += slope;
    bucket.upperLine += slope;
    if (static_cast<double>(bucket.firstWins) <= bucket.lowerLine) {
        bucket.state = ComparisonBucket::SECOND_LARGER;
        return true;
    }
    if (static_cast<double>(bucket.firstWins) >= bucket.upperLine) {
        bucket.state = ComparisonBucket::FIRST_LARGER;
        return true;
    }
    return false;
}

namespace {

const int32_t BOX_OPERATOR = 75;

} // namespace

pipeline::Connectable *ProbaCompareChecker::newInstance(const FilterConfiguration *) {
    return new ProbaCompareChecker();
}

ProbaCompareChecker::ProbaCompareChecker()
    : StatisticalChecker(true), goal(endWithGoal(&decided, &satisfied)) {}

ProbaCompareChecker::~ProbaCompareChecker() = default;

void ProbaCompareChecker::setProperty(const int *key, const void *value) {
    namespace k = pipeline::key;
    if (key == k::RATIO_U0) {
        u0 = *k::RATIO_U0.read(value);
    } else if (key == k::RATIO_U1) {
        u1 = *k::RATIO_U1.read(value);
    } else if (key == k::CMPPARAM) {
        parametric = *k::CMPPARAM.read(value);
    }
    StatisticalChecker::setProperty(key, value);
}

// The clock expression yields an index into the clock values, not the value itself; without one,
// the last clock is read.
double ProbaCompareChecker::clockValue(const Side &side, ConcreteState *state) {
    const ClockValues &clocks = state->getClocks();
    if (!side.clock) {
        return clocks[clocks.count - 1];
    }
    return clocks[static_cast<size_t>(side.clock->evaluate(state))];
}

// On a model error or when time stops progressing, this returns early and leaves end unwritten.
// For an always side, meeting the goal within the bound counts as failure and not meeting it as
// success.
bool ProbaCompareChecker::run(const Side &side, ConcreteState *initial, double &end) {
    const bool timed = side.kind != 0;
    delay->setRunBound(side.clock, timed ? static_cast<double>(side.bound) : -1.0);
    delay->bounded = timed;
    delay->set(pipeline::key::EXPRESSION, side.formula.get());
    goal->set(pipeline::key::EXPRESSION, side.formula.get());
    std::unique_ptr<ConcreteState> state = startRun(*initial);
    // Each side counts its runs up to its own bound.
    delay->coverageLimit = timed ? static_cast<double>(side.bound) : std::numeric_limits<double>::infinity();
    decided = false;
    satisfied = false;
    // The initial state is tried first, so a run can be decided before it takes a step.
    goal->tryPut(state.get());
    while (!decided && !endOfRun) {
        if (timed) {
            const double now = clockValue(side, state.get());
            if (now > side.bound) {
                break;
            }
            if (!timeProgresses()) {
                return false;
            }
        } else if (steps >= side.bound) {
            break;
        }
        step(state.get());
        if (error) {
            return false;
        }
    }
    end = timed ? clockValue(side, state.get()) : static_cast<double>(steps);
    bool outcome = !endOfRun && satisfied;
    if (outcome && timed) {
        // The last step may carry the run beyond its bound; a goal met there by more than
        // BOUND_SLACK does not count.
        outcome = side.bound + BOUND_SLACK >= end;
    }
    return outcome != side.always;
}

bool ProbaCompareChecker::tryPut(ConcreteState *initial) {
    const PairTest test(deltaMinus, deltaPlus, alpha, beta, u0, u1);

    Side first;
    Side second;
    first.formula = job->getExpression(0);
    second.formula = job->getExpression(1);
    first.kind = job->boundKind;
    second.kind = job->secondBoundKind;
    first.bound = job->boundValue;
    second.bound = job->secondBoundValue;
    first.always = job->firstOperator == BOX_OPERATOR;
    second.always = job->secondOperator == BOX_OPERATOR;
    const size_t count = job->getExpressionCount();
    // Clock expressions stand at the end of the job's list, the second side's last. With four
    // expressions and two clock bounds, the first side takes index 2 and the second index 3.
    if (second.kind == 2) {
        second.clock = job->getExpression(count - 1);
    }
    if (first.kind == 2) {
        first.clock = job->getExpression(second.kind == 2 ? count - 2 : count - 1);
    }

    size_t bucketCount = 1;
    double bucketWidth = 0;
    // A series needs one common scale: equal bounds, and either steps on both sides or time or a
    // clock on both. Otherwise a single bucket judges the full bound.
    if (parametric && first.bound == second.bound && (first.kind == 0) == (second.kind == 0)) {
        if (width > 0) {
            bucketCount = static_cast<size_t>(barCount(std::floor(first.bound / width))) + 1;
            bucketWidth = width;
        } else {
            // With neither width nor bars given, a bound of 100 is split into 200 buckets of width
            // 0.5.
            if (bars == 0) {
                bars = 200;
            }
            bucketCount = static_cast<size_t>(bars);
            bucketWidth = static_cast<double>(first.bound) / bars;
        }
    }
    std::vector<ComparisonBucket> buckets(bucketCount, test.makeBucket());

    uint64_t runs = 0;
    bool complete = false;
    while (!complete && !stopRequested()) {
        double firstEnd = 0;
        double secondEnd = 0;
        const bool firstOutcome = run(first, initial, firstEnd);
        // An error or a cut run discards the whole pair, so runs counts complete pairs only and
        // the verdict stays false.
        if (error || runCut()) {
            break;
        }
        const bool secondOutcome = run(second, initial, secondEnd);
        if (error || runCut()) {
            break;
        }
        runs += 2;
        complete = true;
        for (size_t j = 0; j < bucketCount; ++j) {
            ComparisonBucket &bucket = buckets[j];
            // A settled bucket takes no more pairs, so its result stands while others are still
            // sampling.
            if (bucket.isDecided()) {
                continue;
            }
            bool a = firstOutcome;
            bool b = secondOutcome;
            if (bucketCount > 1) {
                // An always formula holds up to X when it was not broken by X, an eventually formula
                // when it was met by X: a run meets the moment X itself, as it meets its bound. X is
                // a product of the width, so moments within rounding of it are X.
                const double x = static_cast<double>(j + 1) * bucketWidth;
                // With width 1 and a goal met at 4.2, an eventually side fails for X = 4 and holds
                // for X = 5; an always side does the reverse.
                a = first.always ? a || firstEnd > x + SAME_MOMENT : a && firstEnd <= x + SAME_MOMENT;
                b = second.always ? b || secondEnd > x + SAME_MOMENT : b && secondEnd <= x + SAME_MOMENT;
            }
            if (!test.update(bucket, a, b)) {
                complete = false;
            }
        }
    }

    bool verdict = false;
    if (complete) {
        if (bucketCount > 1) {
            ComparisonValues &values = job->comparisonValues;
            values.name = first.kind != 0 ? "time" : "steps";
            // The job holds this vector by raw pointer, so the previous one is freed before being
            // replaced.
            delete values.values;
            values.values = new std::vector<double>();
            for (const ComparisonBucket &bucket : buckets) {
                values.values->push_back(bucket.state == ComparisonBucket::FIRST_LARGER    ? 1
                                         : bucket.state == ComparisonBucket::SECOND_LARGER ? 0
                                                                                           : 0.5);
            }
            values.lower = 0;
            values.upper = static_cast<double>(bucketCount) * bucketWidth;
            values.step = bucketWidth;
            values.count = bucketCount;
        }
        // The last bucket has the largest bound and gives the overall verdict; EQUAL also passes,
        // since the question is whether the first is at least as probable.
        verdict = buckets.back().state != ComparisonBucket::SECOND_LARGER;
    }
    if (!error && feedback != nullptr) {
        *feedback = "(" + std::to_string(runs) + " runs) ";
    }
    return deliver(verdict);
}
