#pragma once

// Plot text of histograms and simulated runs for a plotting front end: a "P" header line, "D" data
// series and "C" comment lines. The verifier itself prints only the value lines of the driver.

#include "smc/jobbase.h"
#include "smc/results.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

void printFrequencyHistogram(const Histogram &histogram, std::ostream &os);
void printCumulativeHistogram(const Histogram &histogram, std::ostream &os);
void printProbabilityHistogram(const Histogram &histogram, std::ostream &os);
void printDensityHistogram(const Histogram &histogram, std::ostream &os);
/// Clopper-Pearson bounds at alpha / 2 around the cumulative probability.
void printCumulativeConfidence(const Histogram &histogram, std::ostream &os, double alpha, double epsilon);
void printProbabilityConfidence(const Histogram &histogram, std::ostream &os, double alpha, double epsilon);
void printDensityConfidence(const Histogram &histogram, std::ostream &os, double alpha, double epsilon);

/// The runs of a simulate query, one coloured series per run. boundText names the x axis when the job's
/// bound is a clock expression (compiled entries carry no text).
void printSimulationPlot(const std::vector<SimulationData> &data, std::ostream &os, const JobBase &job,
                         const std::string &boundText = "");

/// 0xRRGGBB of a hue in degrees, a saturation and a value.
uint32_t hsvToRgb(float hue, float saturation, float value);
