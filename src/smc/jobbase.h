#pragma once

// The part of a job that the simulation checkers and the progress filter see: the status channel back
// to the driver, the compiled entries, the settings of statistical queries and the records they fill.
// The model checker's AbstractJob adds the parsed formulas and the traces.

#include "base/object.h"
#include "base/pointer.h"
#include "base/statistics.h"
#include "model/expression.h"
#include "smc/results.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Property type codes, stored in the parsed property and the job. The statistical types are 7 to 14
/// and 44, a range that the checkers test.
enum PropertyType : int32_t {
    AG_PROPERTY = 0,               ///< A[] p
    EF_PROPERTY = 1,               ///< E<> p
    EG_PROPERTY = 2,               ///< E[] p
    AF_PROPERTY = 3,               ///< A<> p
    LEADSTO_PROPERTY = 4,          ///< p --> q
    AG_ROBUST_PROPERTY = 5,        ///< A[]* p
    EF_ROBUST_PROPERTY = 6,        ///< E<>* p
    PROBA_BOX_TEST = 7,            ///< Pr[T]([] p) >= x
    PROBA_DIAMOND_TEST = 8,        ///< Pr[T](<> p) >= x
    PROBA_BOX = 9,                 ///< Pr[T]([] p)
    PROBA_DIAMOND = 10,            ///< Pr[T](<> p)
    PROBA_COMPARE = 11,            ///< Pr[T1](..) >= Pr[T2](..)
    PROBA_EXPECTED = 12,           ///< E[T; N](min: e) or (max: e)
    SIMULATE_PROPERTY = 13,        ///< simulate N [T] {e1, ..., ek}
    SIMULATE_FILTER_PROPERTY = 14, ///< the same with an acceptance predicate and a count
    SUP_PROPERTY = 40,             ///< sup{p}: e1, ..., ek
    INF_PROPERTY = 41,             ///< inf{p}: e1, ..., ek
    SCENARIO_PROPERTY = 43,
    MITL_PROPERTY = 44,
};

/// Job status codes, the values of JobBase::status and of setStatus.
enum JobStatus : int32_t {
    JOB_NOT_STARTED = 0, ///< no status reported yet
    JOB_STARTED = 1,
    JOB_SATISFIED = 2,
    JOB_NOT_SATISFIED = 3,
    JOB_MAYBE_SATISFIED = 4,
    JOB_MAYBE_NOT_SATISFIED = 5,
    JOB_ABORTED = 6,
};

/// The answer of a symbolic check before the property's polarity is applied; the values order the four
/// from yes to no, so that inverting one is 3 minus its value.
enum class Verdict : int32_t {
    SATISFIED = 0,
    MAYBE_SATISFIED = 1,
    MAYBE_NOT_SATISFIED = 2,
    NOT_SATISFIED = 3,
};

/// What an expectation samples: an integer expression, a clock's value, or a double expression (which
/// may read clocks).
enum class SampleKind { INTEGER, CLOCK, REAL };

inline Verdict inverted(Verdict verdict) {
    return static_cast<Verdict>(3 - static_cast<int32_t>(verdict));
}

inline bool isPositive(Verdict verdict) {
    return verdict == Verdict::SATISFIED || verdict == Verdict::MAYBE_SATISFIED;
}

/// The job status that reports a verdict.
inline JobStatus statusOf(Verdict verdict) {
    switch (verdict) {
    case Verdict::SATISFIED:
        return JOB_SATISFIED;
    case Verdict::MAYBE_SATISFIED:
        return JOB_MAYBE_SATISFIED;
    case Verdict::MAYBE_NOT_SATISFIED:
        return JOB_MAYBE_NOT_SATISFIED;
    case Verdict::NOT_SATISFIED:
        break;
    }
    return JOB_NOT_SATISFIED;
}

/// A job as "verifier:JOB" hands it to pipeline elements. AbstractJob is its only subclass in the
/// program and derives from it first and alone, so the key's value may be read as either type. Fields
/// are public: the compilation, the checkers and the driver all fill or read them.
class JobBase : public base::Object {
public:
    JobBase(int32_t line, int32_t number, PropertyType type);
    ~JobBase() override;

    /// Stores the code; the driver's Job then prints the result.
    virtual void setStatus(JobStatus code) { status = code; }
    /// One state or run passed a progress filter.
    virtual void progress() = 0;
    /// A condition that ends the program; message may be a message key.
    virtual void fatal(const std::string &message) = 0;

    virtual size_t getExpressionCount() const = 0;
    /// The compiled entry i; a constant 1 (true) for an index at or past the end.
    virtual base::Pointer<Expression> getExpression(size_t i) const = 0;
    /// The job must have entries.
    virtual base::Pointer<Expression> getLastExpression() const = 0;
    /// The source text of entry i, for the labels of sampled values; empty when none is kept.
    virtual std::string getFormulaText(size_t i) const {
        (void)i;
        return {};
    }

    PropertyType getType() const { return type; }
    JobStatus getStatus() const { return status; }
    const base::Pointer<StatisticsCollector> &getStatistics() const { return statistics; }

    /// The compiled property reads a clock as a number or draws a random value, which only a concrete
    /// run gives.
    bool readsClockValues = false;
    bool drawsRandomValues = false;
    // Settings of statistical queries; the compilation writes them, the checkers read them.
    double resultValue = 0;
    SampleKind sampled = SampleKind::INTEGER;
    int32_t boundKind = 0; ///< 0 steps, 1 time, 2 a clock expression (the last entry)
    int32_t secondBoundKind = 0;
    int32_t boundValue = 0;
    int32_t runs = 0;
    int32_t maximise = 0;
    Histogram histogram{"values"};
    ComparisonValues comparisonValues{"values"};
    int32_t secondBoundValue = 0;
    int32_t firstOperator = 0; ///< 75 for [], anything else <>
    int32_t secondOperator = 0;
    int64_t simulationRuns = 0;
    int64_t acceptedRuns = 0;
    std::vector<SimulationData> simulationData;
    base::Pointer<Expression> acceptCondition;
    bool hasAcceptCondition = false;

    // The parsed property.
    int32_t line;
    int32_t number;
    PropertyType type;

    JobStatus status = JOB_NOT_STARTED;
    base::Pointer<StatisticsCollector> statistics;
};
