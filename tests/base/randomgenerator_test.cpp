#include "base/randomgenerator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

// The process-wide seed is shared by all tests: each test sets it first.

TEST(RandomGenerator, DefaultSeedGivesThePublishedSequence) {
    RandomGenerator::setSeed(5489);
    RandomGenerator g;
    EXPECT_EQ(RandomGenerator::getSeed(), 5490);
    const uint32_t published[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
    for (uint32_t x : published) {
        EXPECT_EQ(g.uniform01(), x / 4294967296.0);
    }
}

TEST(RandomGenerator, ConsecutiveGeneratorsTakeConsecutiveSeeds) {
    RandomGenerator::setSeed(-7);
    RandomGenerator a, b;
    RandomGenerator::setSeed(-7);
    RandomGenerator a2, b2;
    std::mt19937 ra(static_cast<uint32_t>(-7)), rb(static_cast<uint32_t>(-6));
    for (int i = 0; i < 1000; ++i) {
        const double x = a.uniform01();
        EXPECT_EQ(x, ra() / 4294967296.0);
        EXPECT_EQ(x, a2.uniform01());
        const double y = b.uniform01();
        EXPECT_EQ(y, rb() / 4294967296.0);
        EXPECT_EQ(y, b2.uniform01());
    }
}

TEST(RandomGenerator, DistributionsFollowTheirFormulas) {
    RandomGenerator::setSeed(1234);
    RandomGenerator g;
    std::mt19937 r(1234);
    const double M = 4294967295.0;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t x = r();
        const double u = x / 4294967296.0;
        switch (i % 5) {
        case 0:
            EXPECT_EQ(g.uniform(-2.0, 3.0), -2.0 + (5.0 * (u * M)) / M);
            break;
        case 1: {
            const double e = g.exponential(0.5);
            EXPECT_EQ(e, -std::log(1.0 - u) / 0.5);
            EXPECT_TRUE(std::isfinite(e));
            break;
        }
        case 2:
            EXPECT_EQ(g.uniformInt(0), 0);
            break;
        case 3:
            EXPECT_EQ(g.uniformInt(1), static_cast<int32_t>(x >> 31));
            break;
        default: {
            const int32_t v = g.uniformInt(6);
            EXPECT_EQ(v, static_cast<int32_t>((uint64_t{x} * 7) >> 32));
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 6);
        }
        }
    }
}

} // namespace
