#pragma once

// The plain records in which the statistical checkers leave sampled values in a job.

#include "base/pointer.h"
#include "model/expression.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

/// A number of bars worked out from a bar width (whole, not negative) as a count. A width so small that
/// no array of counts that long can exist (or not a number) raises std::bad_alloc, as running out of
/// memory for a long one does.
uint64_t barCount(double bars);

/// The distribution of the values sampled over the runs of one property. Bucket i covers
/// [minimum + i * width, minimum + (i + 1) * width). Present once counts exists.
struct Histogram {
    std::string label;
    bool realValued = false;
    std::vector<uint64_t> *counts = nullptr; ///< owned
    uint64_t runs = 0;
    uint64_t runsWithoutSample = 0;
    uint64_t maximalCount = 0;
    double minimum = 0;
    double maximum = 0;
    double width = 0;
    double sum = 0;
    uint64_t buckets = 0;

    explicit Histogram(std::string label = "") : label(std::move(label)) {}
    Histogram(const Histogram &) = delete;
    Histogram &operator=(const Histogram &) = delete;
    ~Histogram() { delete counts; }

    bool isPresent() const { return counts != nullptr; }

    /// Fills the histogram from samples taken over runs runs; no samples leave it unchanged. A width
    /// above 0 is used as given, else bars (or, when 0, the square root of the sample count) decide it.
    void build(bool realValued, int32_t bars, const std::vector<double> &samples, uint64_t runs,
               const std::string &label, double width);
    /// The "C" comment lines of the plot text; alpha above 0 adds the parameter line.
    void comments(std::ostream &os, double alpha, double epsilon) const;
};

/// The value of an observed expression at a moment of a run.
struct SimulationPoint {
    double time;
    double value;
};

/// One observed expression of a simulate query and its sampled runs, one vector of points per run.
struct SimulationData {
    std::string name;
    bool clock = false;
    base::Pointer<Expression> expression; ///< evaluated with a double result
    std::vector<std::vector<SimulationPoint>> runs;
};

/// The values a comparison of two probabilities produced, one per bucket. Present once values exists.
struct ComparisonValues {
    std::string name;
    std::vector<double> *values = nullptr; ///< owned
    double lower = 0;
    double upper = 0;
    double step = 0;
    uint64_t count = 0;

    explicit ComparisonValues(std::string name = "") : name(std::move(name)) {}
    ComparisonValues(const ComparisonValues &) = delete;
    ComparisonValues &operator=(const ComparisonValues &) = delete;
    ~ComparisonValues() { delete values; }

    bool isPresent() const { return values != nullptr; }
};

/// Each record's name and ":", then one line per run: "[" run "]:" and " (time,value)" per point.
void printSimulationData(const std::vector<SimulationData> &data, std::ostream &os);
