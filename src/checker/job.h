#pragma once

// One property of the query file as the model checker works on it, and the channel back to the driver.

#include "base/object.h"
#include "base/pointer.h"
#include "base/processinfo.h"
#include "base/statistics.h"
#include "checker/propertybuilder.h"
#include "checker/results.h"
#include "checker/trace.h"
#include "model/expression.h"
#include "zeda/expression.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// Job status codes, the values of AbstractJob::status and of setStatus.
enum JobStatus : int32_t {
    JOB_STARTED = 1,
    JOB_SATISFIED = 2,
    JOB_NOT_SATISFIED = 3,
    JOB_MAYBE_SATISFIED = 4,
    JOB_MAYBE_NOT_SATISFIED = 5,
    JOB_ABORTED = 6,
};

/// Everything the checking of one property needs and produces: the parsed property, its compiled
/// entries and settings (written by ModelChecker::compileJob), and the status, traces, statistics and
/// sampled values the checking leaves. The driver derives its own Job, which reports through the three
/// virtual operations. Fields are public: the compilation, the checkers and the driver all fill or read
/// them.
class AbstractJob : public base::Object {
public:
    /// (parsed formula, compiled form)
    using Entry = std::pair<ZEDA::expression_t, base::Pointer<Expression>>;

    explicit AbstractJob(const PropertyBuilder::property_t &property);
    ~AbstractJob() override;

    /// Stores the code; the driver's Job then prints the result.
    virtual void setStatus(int32_t code) { status = code; }
    /// One state or run passed a progress filter.
    virtual void progress() = 0;
    /// A condition that ends the program; message may be a message key.
    virtual void fatal(const std::string &message) = 0;

    void addExpression(const ZEDA::expression_t &formula, const base::Pointer<Expression> &compiled);
    /// Empties the entries and the simulation data.
    void clearResults();
    size_t getExpressionCount() const { return entries.size(); }
    /// The compiled entry i; a constant 1 (true) for an index at or past the end.
    base::Pointer<Expression> getExpression(size_t i) const;
    /// The job must have entries.
    base::Pointer<Expression> getLastExpression() const { return entries.back().second; }
    ZEDA::expression_t getFormula(size_t i) const { return entries.at(i).first; }
    ZEDA::expression_t getLastFormula() const { return entries.back().first; }
    void setFormula(const ZEDA::expression_t &value) { formula = value; }
    void setTraces(const base::Pointer<Trace> &first, const base::Pointer<Trace> &second);

    int32_t getType() const { return type; }
    int32_t getStatus() const { return status; }
    const base::Pointer<Trace> &getTrace() const { return trace; }
    const base::Pointer<Trace> &getLoopTrace() const { return loopTrace; }
    const base::Pointer<StatisticsCollector> &getStatistics() const { return statistics; }

    // Settings of statistical queries; the compilation writes them, the checkers read them.
    double resultValue = 0;
    bool clockValued = false;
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

    // The checking's results.
    base::Pointer<Trace> trace;
    base::Pointer<Trace> loopTrace;

    // The parsed property.
    int32_t line;
    int32_t number;
    int32_t type;
    ZEDA::expression_t formula;

    int32_t status = 0;
    base::Pointer<StatisticsCollector> statistics;
    std::vector<Entry> entries;

    /// Read and written only by the driver's statistics report.
    ProcessInfo processInfo{};
};
