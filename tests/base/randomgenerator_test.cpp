#include "base/randomgenerator.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

// The process-wide seed is shared by all tests: each test sets it first.

std::vector<uint32_t> firstOutputs(RandomGenerator &g, int n = 8) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(static_cast<uint32_t>(g.uniform01() * 4294967296.0));
    }
    return out;
}

TEST(RandomGenerator, SameSeedProcessAndPropertyRepeatTheStreams) {
    RandomGenerator::setSeed(-7, 2);
    RandomGenerator::startProperty(3);
    RandomGenerator a, b;
    RandomGenerator::setSeed(-7, 2);
    RandomGenerator::startProperty(3);
    RandomGenerator a2, b2;
    EXPECT_EQ(firstOutputs(a, 1000), firstOutputs(a2, 1000));
    EXPECT_EQ(firstOutputs(b, 1000), firstOutputs(b2, 1000));
    EXPECT_NE(firstOutputs(a2), firstOutputs(b2));
}

// Seed 0 used to give every process the same stream.
TEST(RandomGenerator, ProcessesPropertiesAndGeneratorsNeverShareAStream) {
    for (int64_t seed : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{1} << 40}) {
        std::set<std::vector<uint32_t>> seen;
        size_t made = 0;
        for (int64_t process = 0; process < 8; ++process) {
            RandomGenerator::setSeed(seed, process);
            for (uint64_t property = 1; property <= 4; ++property) {
                RandomGenerator::startProperty(property);
                for (int k = 0; k < 3; ++k) {
                    RandomGenerator g;
                    seen.insert(firstOutputs(g));
                    ++made;
                }
            }
        }
        EXPECT_EQ(seen.size(), made) << "seed " << seed;
    }
    // Property k + 1 under seed s no longer repeats property k under seed s + 3.
    RandomGenerator::setSeed(10);
    RandomGenerator::startProperty(2);
    RandomGenerator later;
    RandomGenerator::setSeed(13);
    RandomGenerator::startProperty(1);
    RandomGenerator earlier;
    EXPECT_NE(firstOutputs(later), firstOutputs(earlier));
}

std::vector<long> searchDraws(int64_t process, uint64_t property, uint64_t round) {
    RandomGenerator::setSeed(5, process);
    RandomGenerator::startProperty(property);
    RandomGenerator::seedSearchOrder(round);
    std::vector<long> out;
    for (int i = 0; i < 8; ++i) {
        out.push_back(lrand48());
    }
    return out;
}

// A search draws its order from its property and round whatever was drawn before: process 0, repeating
// alone a search that the group left undecided, drew on from the group's draws, not the serial ones.
TEST(RandomGenerator, SearchOrderStreamsFollowProcessPropertyAndRound) {
    const std::vector<long> reference = searchDraws(0, 3, 1);
    srand48(99);
    lrand48();
    EXPECT_EQ(searchDraws(0, 3, 1), reference);
    EXPECT_NE(searchDraws(1, 3, 1), reference);
    EXPECT_NE(searchDraws(0, 4, 1), reference);
    EXPECT_NE(searchDraws(0, 3, 0), reference);
}

TEST(RandomGenerator, StreamKeysOfDistinctProcessesDiffer) {
    std::set<uint64_t> keys;
    for (int64_t process = 0; process < 4096; ++process) {
        keys.insert(RandomGenerator::streamKey(0, process, 1, 0));
    }
    EXPECT_EQ(keys.size(), 4096u);
}

TEST(RandomGenerator, UniformIndexCoversCountsPast32Bits) {
    // Within 32 bits it is uniformInt's draw; past them every part of the range is reached alike.
    RandomGenerator::setSeed(99);
    RandomGenerator g;
    RandomGenerator::setSeed(99);
    RandomGenerator r;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(g.uniformIndex(7), static_cast<uint64_t>(r.uniformInt(6)));
    }
    const uint64_t count = uint64_t{3} << 32;
    int thirds[3] = {0, 0, 0};
    for (int i = 0; i < 3000; ++i) {
        const uint64_t v = g.uniformIndex(count);
        ASSERT_LT(v, count);
        ++thirds[v >> 32];
    }
    for (const int third : thirds) {
        EXPECT_NEAR(1000, third, 120);
    }
}

TEST(RandomGenerator, DistributionsFollowTheirFormulas) {
    // A second generator on the same stream gives the engine outputs.
    RandomGenerator::setSeed(1234);
    RandomGenerator g;
    RandomGenerator::setSeed(1234);
    RandomGenerator r;
    const double M = 4294967295.0;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t x = static_cast<uint32_t>(r.uniform01() * 4294967296.0);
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
