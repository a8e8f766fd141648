#pragma once

// One property of the query file as the model checker works on it, and the channel back to the driver.

#include "base/pointer.h"
#include "base/processinfo.h"
#include "checker/propertybuilder.h"
#include "checker/trace.h"
#include "model/expression.h"
#include "smc/jobbase.h"
#include "zeda/expression.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// Everything the checking of one property needs and produces: the parsed property, its compiled
/// entries and settings (written by ModelChecker::compileJob), and the status, traces, statistics and
/// sampled values the checking leaves (the parts the simulation checkers see are in JobBase). The
/// driver derives its own Job, which reports through the three virtual operations.
class AbstractJob : public JobBase {
public:
    /// (parsed formula, compiled form)
    using Entry = std::pair<ZEDA::expression_t, base::Pointer<Expression>>;

    explicit AbstractJob(const PropertyBuilder::property_t &property);
    ~AbstractJob() override;

    void addExpression(const ZEDA::expression_t &formula, const base::Pointer<Expression> &compiled);
    /// Empties the entries and the simulation data.
    void clearResults();
    /// Drops what only the checking and its report need, once the verdict is reported: the compiled
    /// expressions (which hold the model compiled for the property, and for deadlock a search of their
    /// own) and the traces. Jobs live until the last property is done, so keeping them would make
    /// every property add its compiled model to the memory of the run.
    void releaseChecking();
    size_t getExpressionCount() const override { return entries.size(); }
    base::Pointer<Expression> getExpression(size_t i) const override;
    base::Pointer<Expression> getLastExpression() const override { return entries.back().second; }
    ZEDA::expression_t getFormula(size_t i) const { return entries.at(i).first; }
    std::string getFormulaText(size_t i) const override { return entries.at(i).first.toString(); }
    ZEDA::expression_t getLastFormula() const { return entries.back().first; }
    void setFormula(const ZEDA::expression_t &value) { formula = value; }
    void setTraces(const base::Pointer<Trace> &first, const base::Pointer<Trace> &second);

    const base::Pointer<Trace> &getTrace() const { return trace; }
    const base::Pointer<Trace> &getLoopTrace() const { return loopTrace; }

    // The checking's results.
    base::Pointer<Trace> trace;
    base::Pointer<Trace> loopTrace;

    ZEDA::expression_t formula;
    std::vector<Entry> entries;
    /// The convex hull's trace to a goal was infeasible, and an exact search decided the property.
    bool exactSearch = false;
    /// A trace was asked for and the search kept one, but under an approximation that may have made
    /// it up: none is shown, and the driver says so as it does for a trace it cannot rebuild.
    bool traceWithheld = false;

    /// Read and written only by the driver's statistics report.
    ProcessInfo processInfo{};
    /// States reported through progress(), counted by the driver. A search repeated from scratch puts
    /// the count back to where it was before the first attempt.
    int64_t exploredStates = 0;
};
