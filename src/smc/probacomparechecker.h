#pragma once

// Comparison of the probabilities of two bounded path formulas by simulating runs in pairs.

#include "base/pointer.h"
#include "model/concretestate.h"
#include "model/expression.h"
#include "smc/statisticalchecker.h"

#include <cstdint>
#include <string>
#include <vector>

class FilterConfiguration;

/// One bound of the comparison's run bound series and the tests' state on the pairs seen for it.
struct ComparisonBucket {
    /// 0 undecided, 1 the outcomes disagree too often to call the probabilities equal (the ratio test
    /// goes on), 2 indistinguishable, 3 the first probability is the larger, 4 the second is.
    enum State : int32_t {
        UNDECIDED = 0,
        DISTINGUISHABLE = 1,
        EQUAL = 2,
        FIRST_LARGER = 3,
        SECOND_LARGER = 4
    };

    uint64_t discordant = 0;
    uint64_t concordant = 0;
    uint64_t firstWins = 0; ///< discordant pairs in which the first run succeeded
    double lowerLine = 0;
    double upperLine = 0;
    double llr = 0; ///< of the agreement test
    int32_t state = UNDECIDED;

    bool isDecided() const { return state == EQUAL || state == FIRST_LARGER || state == SECOND_LARGER; }
};

/// The two sequential tests applied to the pairs of outcomes: one on how often the outcomes agree, and
/// Wald's test of the odds ratio with bounds u0 < u1 on the pairs that disagree.
class PairTest {
public:
    /// Raises RuntimeException for parameters outside their ranges, before any run.
    PairTest(double deltaMinus, double deltaPlus, double alpha, double beta, double u0, double u1);

    /// A fresh bucket with its ratio lines at their start.
    ComparisonBucket makeBucket() const;
    /// Takes one pair of outcomes into an undecided bucket; true when the bucket is decided.
    bool update(ComparisonBucket &bucket, bool first, bool second) const;

private:
    double success;
    double failure;
    double lower;
    double upper;
    double slope;
    double ratioSpan;
};

/// Decides whether one bounded path formula is at least as probable as another (type 11) by runs in
/// pairs, one for each formula. With the comparison option and equal bounds the pairs are judged for a
/// series of growing bounds at once and the per-bound verdicts go into the job's comparison values.
class ProbaCompareChecker : public StatisticalChecker {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *registry);

    ProbaCompareChecker();
    ~ProbaCompareChecker() override;

    void setProperty(const int *key, const void *value) override;
    bool tryPut(ConcreteState *initial) override;

private:
    /// How one side of the comparison is run.
    struct Side {
        base::Pointer<Expression> formula;
        base::Pointer<Expression> clock; ///< empty: the time clock
        int32_t kind = 0;                ///< 0 steps, 1 time, 2 a clock
        int32_t bound = 0;
        bool always = false;
    };

    /// One run of side: its outcome, and in end where the run ended (the bound clock's value, or the
    /// steps under a step bound). Sets the error flag on a model error or a Zeno run.
    bool run(const Side &side, ConcreteState *initial, double &end);
    static double clockValue(const Side &side, ConcreteState *state);

    bool decided = false;
    bool satisfied = false;

    double u0 = 0.9;
    double u1 = 1.1;
    bool parametric = false;

    ConcreteQuery *goal;
};
