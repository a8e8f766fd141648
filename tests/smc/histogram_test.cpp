// Histogram::build, its value-line figures and the plot text writers.

#include "smc/histogram.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// The fields up to width, apart from the name, are the input of Histogram::build; the rest is what
// it should compute. A width of 0 asks build to derive one from bars, and bars of 0 to derive the
// bar count from the number of samples.
struct BuildCase {
    const char *name;
    bool realValued;
    int32_t bars;
    std::vector<double> samples;
    double width;
    double minimum;
    double maximum;
    double expectedWidth;
    std::vector<uint64_t> counts;
};

TEST(HistogramBuild, Cases) {
    // The width expected when all samples are equal: their range is 0 and would give a bucket of
    // no width. It replaces even a given width of 30.
    const double eps = 2.220446049250313e-16;
    std::vector<double> zeroToTen;
    for (int i = 0; i <= 10; ++i) {
        zeroToTen.push_back(i);
    }
    // A bucket includes its lower edge and excludes its upper one, except the last, which also
    // takes the maximum. With 0 to 8 in 4 bars the width is 8 / 4 = 2, and the last bucket, 6 to
    // 8, holds three samples. Nine samples without a bar count give 3 bars.
    const BuildCase cases[] = {
        {"maximum on an edge goes to the last bucket", true, 0, {1, 2, 3, 4}, 1, 1, 4, 1, {1, 1, 2}},
        {"equal samples make one tiny bucket", true, 100, {4, 4, 4, 4, 4, 4, 4, 4}, 0, 4, 4, eps, {8}},
        {"equal samples ignore a given width", false, 0, {3, 3}, 30, 3, 3, eps, {2}},
        {"integer width at least 1", false, 100, zeroToTen, 0, 0, 10, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 2}},
        {"square root of the sample count as bars",
         false,
         0,
         {0, 1, 2, 3, 4, 5, 6, 7, 8},
         0,
         0,
         8,
         3,
         {3, 3, 3}},
        {"real width from the bars", true, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 0, 8, 2, {2, 2, 2, 3}},
        // Their difference is beyond the largest double.
        {"samples of opposite signs near the largest double",
         true,
         4,
         {-1e308, 1e308, 0, 1e308},
         0,
         -1e308,
         1e308,
         5e307,
         {1, 0, 1, 2}},
    };
    for (const BuildCase &c : cases) {
        SCOPED_TRACE(c.name);
        Histogram h("values");
        // Two more runs than samples are passed, so runsWithoutSample must come out as 2 in every
        // case.
        h.build(c.realValued, c.bars, c.samples, c.samples.size() + 2, "label", c.width);
        ASSERT_TRUE(h.isPresent());
        EXPECT_EQ(h.minimum, c.minimum);
        EXPECT_EQ(h.maximum, c.maximum);
        EXPECT_DOUBLE_EQ(h.width, c.expectedWidth);
        EXPECT_EQ(*h.counts, c.counts);
        EXPECT_EQ(h.buckets, c.counts.size());
        EXPECT_EQ(h.runsWithoutSample, 2u);
        EXPECT_EQ(h.label, "label");
        EXPECT_EQ(h.realValued, c.realValued);
    }
}

// Without samples build returns with the object as it was: a new histogram keeps its constructor
// label and is not present, and a filled one keeps the label and the 4 runs of its earlier build.
TEST(HistogramBuild, NoSamplesLeaveItUnchanged) {
    Histogram h("values");
    h.build(true, 10, {}, 5, "label", 0);
    EXPECT_FALSE(h.isPresent());
    EXPECT_EQ(h.label, "values");

    h.build(true, 10, {1, 3}, 4, "first", 0);
    h.build(true, 10, {}, 9, "second", 0);
    EXPECT_EQ(h.label, "first");
    EXPECT_EQ(h.runs, 4u);
}

// Figures left over from the first build would show in the sum, 6 + 10 = 16 instead of 10, and in
// additional buckets.
TEST(HistogramBuild, RebuildReplacesCounts) {
    Histogram h;
    h.build(false, 0, {0, 1, 2, 3}, 4, "a", 1);
    h.build(false, 0, {5, 5}, 2, "b", 1);
    EXPECT_EQ(*h.counts, std::vector<uint64_t>{2});
    EXPECT_EQ(h.maximalCount, 2u);
    EXPECT_EQ(h.sum, 10);
}

// The count curve pairs each bucket's lower edge with its count: 1 1, 2 1, 3 2. The average is a
// vertical line at 2.5, up to the highest count of 2. Probabilities are shares of all 5 runs, so 4
// samples make 0.8.
TEST(HistogramPlot, FrequencyWriterAndComments) {
    Histogram h;
    h.build(true, 0, {1, 2, 3, 4}, 5, "run duration in time", 1);
    std::ostringstream os;
    printFrequencyHistogram(h, os);
    EXPECT_EQ(os.str(), "P 'Frequency Histogram' 'run duration in time' 'count'\\\n"
                        "D 'count' b 0x0000FF 3 1 1 2 1 3 2 \\\n"
                        "D 'average' pl 0x00DD00 2 2.5 0 2.5 2 \\\n"
                        "C Runs: 5 in total, 4 displayed, 1 remaining.\\\n"
                        "C Probability sums: 0.8 displayed, 0.2 remaining.\\\n"
                        "C Minimum, maximum, average: 1, 4, 2.5.\\\n");
}

TEST(HistogramPlot, ConfidenceBoundsEncloseTheEstimate) {
    Histogram h;
    // The buckets hold 2 and 4 samples, so the cumulative curve over 6 runs goes through 0, 2 / 6
    // = 0.333333 and 1 at the edges 0, 1 and 2.
    h.build(false, 0, {0, 0, 1, 1, 1, 2}, 6, "steps", 1);
    std::ostringstream os;
    printCumulativeConfidence(h, os, 0.05, 0.05);
    std::istringstream lines(os.str());
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) {
        all.push_back(line);
    }
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all[5], "C Parameters: α=0.05, ε=0.05, bucket width=1, bucket count=2.\\");
    EXPECT_NE(all[1].find("D 'upper limit' k 0x0000DD 3 0 "), std::string::npos);
    EXPECT_NE(all[2].find("D 'cumulative probability' l 0x000000 3 0 0 1 0.333333 2 1 \\"),
              std::string::npos);
    EXPECT_NE(all[3].find("D 'lower limit' k 0xDD0000 3 0 0 "), std::string::npos);
}

// A hue outside 0 up to but not including 360 gives grey of the same brightness instead of
// wrapping round, so 360 is not red. Brightness above 1 counts as 1. Channels are rounded: 0.5 *
// 255 = 127.5 becomes 0x80.
TEST(HistogramPlot, HsvToRgb) {
    EXPECT_EQ(hsvToRgb(0, 1, 1), 0xFF0000u);
    EXPECT_EQ(hsvToRgb(120, 1, 1), 0x00FF00u);
    EXPECT_EQ(hsvToRgb(240, 1, 0.5f), 0x000080u);
    EXPECT_EQ(hsvToRgb(360, 1, 0.5f), 0x808080u);
    EXPECT_EQ(hsvToRgb(-5, 1, 2), 0xFFFFFFu);
    EXPECT_EQ(hsvToRgb(400, 1, 0.2f), 0x333333u);
}

} // namespace
