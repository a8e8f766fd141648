// The comparison's pair tests with the checker's own defaults (delta 0.01, alpha = beta = 0.001,
// u0 = 0.9, u1 = 1.1).

#include "base/exceptions.h"
#include "smc/probacomparechecker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

PairTest defaults() {
    return PairTest(0.01, 0.01, 0.001, 0.001, 0.9, 1.1);
}

/// Feeds the same pair until the bucket is decided; the pair count at which it entered state 1 (or -1).
int32_t pairsToDecide(const PairTest &test, ComparisonBucket &bucket, bool first, bool second,
                      int32_t &distinguishedAt) {
    distinguishedAt = -1;
    for (int32_t pairs = 1; pairs < 100000; ++pairs) {
        const bool decided = test.update(bucket, first, second);
        // The state has to be looked at after each update, before returning: a later decision
        // overwrites DISTINGUISHABLE, and the pair at which it was entered would be lost.
        if (distinguishedAt == -1 && bucket.state == ComparisonBucket::DISTINGUISHABLE) {
            distinguishedAt = pairs;
        }
        if (decided) {
            return pairs;
        }
    }
    return -1;
}

// The counts fit two sequential tests with thresholds at ln(999) = 6.907. Equal outcomes weigh
// ln(0.99 / 0.98) = 0.01015 each, so 681 make the bucket EQUAL; differing ones weigh ln(0.02 /
// 0.01) = 0.693, so 10 make it DISTINGUISHABLE. For the winner, u / (1 + u) turns 0.9 and 1.1 into
// 0.4737 and 0.5238: a first win weighs 0.1006 and a second win 0.1001, hence 69 and 70 pairs, the
// first 10 included.
TEST(PairTest, Decisions) {
    struct Case {
        bool first, second;
        int32_t pairs, distinguishedAt, state;
    } cases[] = {
        {true, true, 681, -1, ComparisonBucket::EQUAL},
        {false, false, 681, -1, ComparisonBucket::EQUAL},
        {true, false, 69, 10, ComparisonBucket::FIRST_LARGER},
        {false, true, 70, 10, ComparisonBucket::SECOND_LARGER}, // the lines are not symmetric
    };
    const PairTest test = defaults();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ' ' << c.second);
        ComparisonBucket bucket = test.makeBucket();
        int32_t distinguishedAt = 0;
        EXPECT_EQ(pairsToDecide(test, bucket, c.first, c.second, distinguishedAt), c.pairs);
        EXPECT_EQ(distinguishedAt, c.distinguishedAt);
        EXPECT_EQ(bucket.state, c.state);
        EXPECT_EQ(bucket.concordant + bucket.discordant, static_cast<uint64_t>(c.pairs));
    }
}

TEST(PairTest, MixedOutcomesStayWithinTheLines) {
    const PairTest test = defaults();
    ComparisonBucket bucket = test.makeBucket();
    // Alternating winners: the odds ratio stays near 1, between u0 and u1.
    for (int32_t i = 0; i < 200; ++i) {
        // Each two pairs shift the sum by only 0.1006 - 0.1001, far from either threshold after
        // 200.
        EXPECT_FALSE(test.update(bucket, i % 2 == 0, i % 2 != 0));
    }
    EXPECT_EQ(bucket.state, ComparisonBucket::DISTINGUISHABLE);
    EXPECT_EQ(bucket.firstWins, 100u);
}

// Signs are checked before the order: u1 = -1 is also below u0 = 0.9, but the message is about its
// sign. Equal ratios are refused as well, since no pair could then tell them apart.
TEST(PairTest, ParameterErrors) {
    auto message = [](double deltaPlus, double u0, double u1) {
        try {
            PairTest(0.01, deltaPlus, 0.05, 0.05, u0, u1);
        } catch (const RuntimeException &e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message(1, 0.9, 1.1), "Invalid theta+delta = 0");
    EXPECT_EQ(message(0.01, 0, 1.1), "u0 must be > 0");
    EXPECT_EQ(message(0.01, 0.9, -1), "u1 must be > 0");
    EXPECT_EQ(message(0.01, 1.1, 0.9), "u0 and u1 must respect u0 < u1");
    EXPECT_EQ(message(0.01, 1, 1), "u0 and u1 must respect u0 < u1");
}

} // namespace
