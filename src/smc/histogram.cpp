/*
 * Sorts samples into equal-width buckets and writes them, or the runs of a simulation, as plot
 * text. The histogram printers return at once unless Histogram::build has filled the histogram
 * from at least one sample. They share one path: a header, one or more series whose y comes from
 * the bucket index, a vertical line at the average, then the comment lines. Probabilities are
 * relative to h.runs, which includes runs without a sample, so they need not add up to 1.
 */
#include "smc/histogram.h"

#include <boost/math/distributions/binomial.hpp>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <new>
#include <ostream>

namespace {

const double EPS = 2.220446049250313e-16; // 2^-52

void header(const Histogram &h, std::ostream &os, const char *title, const char *yLabel) {
    os << "P '" << title << "' '" << h.label << "' '" << yLabel << "'\\\n";
}

// Draws a vertical line from (a, 0) to (a, top). The mean is over the runs that gave a sample: 8
// values summing to 40 out of 10 runs give 5, not 4.
void average(const Histogram &h, std::ostream &os, double top) {
    const double a = h.sum / static_cast<double>(h.runs - h.runsWithoutSample);
    os << "D 'average' pl 0x00DD00 2 " << a << " 0 " << a << ' ' << top << " \\\n";
}

// Left edge of bucket i; i equal to the bucket count gives the right edge of the last one. With
// minimum 0, width 3 and 4 buckets that is 12.
double x(const Histogram &h, uint64_t i) {
    return h.minimum + static_cast<double>(i) * h.width;
}

/// One series of a point per bucket (or per bucket edge), y computed from the bucket index.
template <class F>
void series(const Histogram &h, std::ostream &os, const char *literal, uint64_t points, F y) {
    // The count follows the literal directly, so the literal must end in a space, and the count
    // must match the pairs written below.
    os << literal << points;
    for (uint64_t i = 0; i < points; ++i) {
        os << ' ' << x(h, i) << ' ' << y(i);
    }
    os << " \\\n";
}

std::vector<uint64_t> cumulativeCounts(const Histogram &h) {
    // Has one entry per bucket edge: below[i] counts the samples in the buckets before edge i.
    // Counts 2, 3, 1 give 0, 2, 5, 6.
    std::vector<uint64_t> below(h.buckets + 1, 0);
    for (uint64_t i = 0; i < h.buckets; ++i) {
        below[i + 1] = below[i] + (*h.counts)[i];
    }
    return below;
}

// Takes half of alpha, as lowerBound does, so that the two enclose the probability with confidence
// 1 - alpha. Runs without a sample are among the trials and count as failures.
double upperBound(const Histogram &h, uint64_t successes, double alpha) {
    return boost::math::binomial_distribution<>::find_upper_bound_on_p(
        static_cast<double>(h.runs), static_cast<double>(successes), alpha / 2);
}

double lowerBound(const Histogram &h, uint64_t successes, double alpha) {
    return boost::math::binomial_distribution<>::find_lower_bound_on_p(
        static_cast<double>(h.runs), static_cast<double>(successes), alpha / 2);
}

bool printable(const Histogram &h) {
    return h.isPresent() && h.buckets > 0 && h.runs > 0;
}

} // namespace

// Rejects the count before the cast, because casting a double outside the integer's range is
// undefined. The negated comparison also catches NaN, for which a plain >= test would be false.
uint64_t barCount(double bars) {
    if (!(bars < static_cast<double>(std::vector<uint64_t>().max_size()))) {
        throw std::bad_alloc();
    }
    return static_cast<uint64_t>(bars);
}

void Histogram::build(bool realValued, int32_t bars, const std::vector<double> &samples, uint64_t runs,
                      const std::string &label, double width) {
    if (samples.empty()) {
        return;
    }
    minimum = maximum = sum = samples[0];
    for (size_t i = 1; i < samples.size(); ++i) {
        minimum = std::min(minimum, samples[i]);
        maximum = std::max(maximum, samples[i]);
        sum += samples[i];
    }
    this->runs = runs;
    // runs must not be smaller than samples.size(): the subtraction is unsigned and would wrap.
    runsWithoutSample = runs - samples.size();
    this->realValued = realValued;
    this->label = label;

    // Samples of opposite signs near the largest double differ by more than a double holds; halved they
    // do not, and halving is exact, so the buckets are those of the exact differences.
    const double scale = std::isfinite(maximum - minimum) ? 1.0 : 0.5;
    const double range = maximum * scale - minimum * scale;
    if (width > 0) {
        this->width = width;
    } else {
        // With bars 0 the square root of the sample count decides, rounded up: 10 samples give 4
        // bars.
        const double g = bars != 0 ? bars : std::ceil(std::sqrt(static_cast<double>(samples.size())));
        if (realValued) {
            // Dividing by scale undoes the halving of range, so the stored width is in the
            // samples' own units. Equal samples make it 0.
            this->width = range / g / scale;
            if (this->width == 0) {
                this->width = EPS;
            }
        } else {
            // Rounding to a whole width can change the number of bars: range 10 with 3 bars gives
            // width 3 and, further down, 4 buckets.
            this->width = std::max(1.0, std::round(range / g));
        }
    }
    // Nearly equal samples share one bucket, even when the caller gave a width.
    if (range < EPS * scale) {
        buckets = 1;
        this->width = EPS;
    } else {
        // Both operands carry the scale, so it cancels out. At least one bucket is needed for
        // buckets - 1 not to wrap below.
        buckets = std::max<uint64_t>(1, barCount(std::ceil(range / (this->width * scale))));
    }

    delete counts;
    counts = new std::vector<uint64_t>(buckets, 0);
    for (double sample : samples) {
        // The maximum on a bucket edge lands one past the last bucket.
        const auto index =
            static_cast<uint64_t>(std::floor((sample * scale - minimum * scale) / (this->width * scale)));
        // Samples 0, 1, 2, 4 with width 2 make 2 buckets; 4 gets index 2, is moved to bucket 1,
        // and the counts become 2 and 2.
        ++(*counts)[std::min(index, buckets - 1)];
    }
    maximalCount = *std::max_element(counts->begin(), counts->end());
}

void Histogram::comments(std::ostream &os, double alpha, double epsilon) const {
    const auto all = static_cast<double>(runs);
    const auto rest = static_cast<double>(runsWithoutSample);
    if (alpha > 0) {
        os << "C Parameters: α=" << alpha << ", ε=" << epsilon << ", bucket width=" << width
           << ", bucket count=" << buckets << ".\\\n";
    }
    os << "C Runs: " << runs << " in total, " << runs - runsWithoutSample << " displayed, "
       << runsWithoutSample << " remaining.\\\n";
    os << "C Probability sums: " << 1 - rest / all << " displayed, " << rest / all << " remaining.\\\n";
    os << "C Minimum, maximum, average: " << minimum << ", " << maximum << ", "
       << sum / static_cast<double>(runs - runsWithoutSample) << ".\\\n";
}

void printFrequencyHistogram(const Histogram &h, std::ostream &os) {
    if (!printable(h)) {
        return;
    }
    header(h, os, "Frequency Histogram", "count");
    series(h, os, "D 'count' b 0x0000FF ", h.buckets, [&](uint64_t i) { return (*h.counts)[i]; });
    average(h, os, static_cast<double>(h.maximalCount));
    h.comments(os, -1, -1);
}

void printCumulativeHistogram(const Histogram &h, std::ostream &os) {
    if (!printable(h)) {
        return;
    }
    const auto runs = static_cast<double>(h.runs);
    const std::vector<uint64_t> below = cumulativeCounts(h);
    header(h, os, "Cumulative Probability Distribution", "probability");
    // The curve starts at 0 on the first edge and ends at the share of runs that gave a sample,
    // which is also the height of the average line.
    series(h, os, "D 'cumulative' l 0x000000 ", h.buckets + 1,
           [&](uint64_t i) { return static_cast<double>(below[i]) / runs; });
    average(h, os, 1 - static_cast<double>(h.runsWithoutSample) / runs);
    h.comments(os, -1, -1);
}

void printProbabilityHistogram(const Histogram &h, std::ostream &os) {
    if (!printable(h)) {
        return;
    }
    const auto runs = static_cast<double>(h.runs);
    header(h, os, "Probability Distribution", "probability");
    series(h, os, "D 'probability' b 0x0000FF ", h.buckets,
           [&](uint64_t i) { return std::clamp(static_cast<double>((*h.counts)[i]) / runs, 0.0, 1.0); });
    average(h, os, static_cast<double>(h.maximalCount) / runs);
    h.comments(os, -1, -1);
}

void printDensityHistogram(const Histogram &h, std::ostream &os) {
    if (!printable(h)) {
        return;
    }
    const auto runs = static_cast<double>(h.runs);
    header(h, os, "Probability Density Distribution", "probability density");
    // Dividing by the width too makes a bar's area its probability: 5 of 10 runs in a bucket of
    // width 2 give height 0.25.
    series(h, os, "D 'density' b 0x0000FF ", h.buckets,
           [&](uint64_t i) { return std::max(0.0, static_cast<double>((*h.counts)[i]) / (runs * h.width)); });
    average(h, os, static_cast<double>(h.maximalCount) / runs / h.width);
    h.comments(os, -1, -1);
}

void printCumulativeConfidence(const Histogram &h, std::ostream &os, double alpha, double epsilon) {
    if (!printable(h)) {
        return;
    }
    const auto runs = static_cast<double>(h.runs);
    const std::vector<uint64_t> below = cumulativeCounts(h);
    header(h, os, "Cumulative Probability Confidence Intervals", "probability");
    // The first edge has no samples below it, yet its upper limit is above 0: about 0.31 for 10
    // runs and alpha 0.05.
    series(h, os, "D 'upper limit' k 0x0000DD ", h.buckets + 1,
           [&](uint64_t i) { return upperBound(h, below[i], alpha); });
    series(h, os, "D 'cumulative probability' l 0x000000 ", h.buckets + 1,
           [&](uint64_t i) { return static_cast<double>(below[i]) / runs; });
    series(h, os, "D 'lower limit' k 0xDD0000 ", h.buckets + 1,
           [&](uint64_t i) { return lowerBound(h, below[i], alpha); });
    average(h, os, 1 - static_cast<double>(h.runsWithoutSample) / runs);
    h.comments(os, alpha, epsilon);
}

void printProbabilityConfidence(const Histogram &h, std::ostream &os, double alpha, double epsilon) {
    if (!printable(h)) {
        return;
    }
    header(h, os, "Probability Confidence Intervals", "probability");
    series(h, os, "D 'upper limit' b 0xA0A0FF ", h.buckets,
           [&](uint64_t i) { return upperBound(h, (*h.counts)[i], alpha); });
    series(h, os, "D 'lower limit' b 0x0000FF ", h.buckets,
           [&](uint64_t i) { return lowerBound(h, (*h.counts)[i], alpha); });
    // The bound grows with the count, so the fullest bucket's upper limit is the height of the
    // tallest bar.
    average(h, os, upperBound(h, h.maximalCount, alpha));
    h.comments(os, alpha, epsilon);
}

void printDensityConfidence(const Histogram &h, std::ostream &os, double alpha, double epsilon) {
    if (!printable(h)) {
        return;
    }
    header(h, os, "Probability Density Confidence Intervals", "probability density");
    series(h, os, "D 'upper limit' b 0xA0A0FF ", h.buckets,
           [&](uint64_t i) { return upperBound(h, (*h.counts)[i], alpha) / h.width; });
    series(h, os, "D 'lower limit' b 0x0000FF ", h.buckets,
           [&](uint64_t i) { return lowerBound(h, (*h.counts)[i], alpha) / h.width; });
    average(h, os, upperBound(h, h.maximalCount, alpha) / h.width);
    h.comments(os, alpha, epsilon);
}

// Saturation and value above 1 count as 1, and a hue outside 0 to 360 gives a grey. Hue 90 at full
// saturation and value falls in sector 1 with q = 0.5, hence 0x80FF00.
uint32_t hsvToRgb(float hue, float saturation, float value) {
    const bool bright = value > 1;
    const float v = std::min(value, 1.0f);
    const float s = std::min(saturation, 1.0f);
    auto byte = [](float c) { return static_cast<uint32_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255)); };
    auto pack = [&](float r, float g, float b) { return byte(r) << 16 | byte(g) << 8 | byte(b); };
    if (hue < 0 || hue > 360) {
        return bright ? 0xFFFFFFu : pack(v, v, v);
    }
    if (hue == 360) {
        return pack(v, v, v);
    }
    const float h = hue / 60;
    // The hue is at least 0 and below 360 here, so sector is 0 to 5 and the default case below is
    // sector 5.
    const int sector = static_cast<int>(std::floor(h));
    const float f = h - static_cast<float>(sector);
    const float p = v * (1 - s);
    const float q = v * (1 - s * f);
    const float t = v * (1 - s * (1 - f));
    switch (sector) {
    case 0:
        return pack(v, t, p);
    case 1:
        return pack(q, v, p);
    case 2:
        return pack(p, v, t);
    case 3:
        return pack(p, q, v);
    case 4:
        return pack(t, p, v);
    default:
        return pack(v, p, q);
    }
}

void printSimulationPlot(const std::vector<SimulationData> &data, std::ostream &os, const JobBase &job,
                         const std::string &boundText) {
    if (data.empty() || data[0].runs.empty()) {
        return;
    }
    const char *xLabel = job.boundKind == 0 ? "steps" : job.boundKind == 1 ? "time" : nullptr;
    os << "P 'Simulations (" << data[0].runs.size() << ")' '" << (xLabel != nullptr ? xLabel : boundText)
       << "' 'value'\\\n";
    // Spreads the entries evenly over the colour circle: three entries get the hues 0, 120 and
    // 240.
    const double hueStep = 360.0 / static_cast<double>(data.size());
    for (size_t k = 0; k < data.size(); ++k) {
        const auto &runs = data[k].runs;
        for (size_t r = 0; r < runs.size(); ++r) {
            const double v = 1 - static_cast<double>(r) * 0.4 / static_cast<double>(runs.size());
            const uint32_t rgb =
                hsvToRgb(static_cast<float>(static_cast<double>(k) * hueStep), 1, static_cast<float>(v));
            // Scaled to length 255 so that darker runs stay saturated.
            const double c[3] = {static_cast<double>(rgb >> 16 & 0xFF), static_cast<double>(rgb >> 8 & 0xFF),
                                 static_cast<double>(rgb & 0xFF)};
            const double length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            uint32_t colour = 0;
            for (double component : c) {
                // Yellow 0xFFFF00 has length 360.6, so its components become 180 and the colour
                // 0xB4B400. The test keeps a black colour from dividing by zero.
                const double scaled = length > 0 ? component * 255 / length : 0;
                colour = colour << 8 | static_cast<uint32_t>(std::min(255L, std::lround(scaled)));
            }
            // The entry's name goes on its first run; the others get an empty one. Base and fill
            // are set back because the numbers that follow are decimal.
            os << (r == 0 ? "D '" + data[k].name + "' " : std::string("D '' ")) << "l 0x" << std::hex
               << std::setw(6) << std::setfill('0') << colour << std::dec << std::setfill(' ') << ' '
               << runs[r].size();
            for (const SimulationPoint &point : runs[r]) {
                os << ' ' << point.time << ' ' << point.value;
            }
            os << " \\\n";
        }
    }
}
