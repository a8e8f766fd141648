// The channel priority relation against a plain matrix over every index, closed pair by pair: random
// declarations must give the same relation, the same verdict and message, and the same answer on
// whether levels order every index.

#include "model/channelpriorities.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

/// The relation as a full matrix: closure, first mutual pair, and levels laid greedily by index.
struct MatrixPriorities {
    size_t n;
    std::vector<bool> m;
    explicit MatrixPriorities(size_t channels) : n(channels + 1), m(n * n, false) {}
    void add(const std::vector<int32_t> &higher, const std::vector<int32_t> &lower) {
        for (int32_t a : higher) {
            for (int32_t b : lower) {
                m[size_t(a) * n + size_t(b)] = true;
            }
        }
    }
    void setDefault(const std::vector<bool> &mentioned) {
        for (size_t i = 1; i < n; ++i) {
            for (size_t j = 1; i < n && mentioned[i] && j < n; ++j) {
                if (!mentioned[j]) {
                    m[i * n + j] = bool(m[i * n]);
                    m[j * n + i] = bool(m[i]);
                }
            }
        }
    }
    bool close(std::string &message, bool &total) {
        total = false;
        for (size_t k = 0; k < n; ++k) {
            for (size_t i = 0; i < n; ++i) {
                for (size_t j = 0; m[i * n + k] && j < n; ++j) {
                    m[i * n + j] = m[i * n + j] || m[k * n + j];
                }
            }
        }
        for (size_t a = 0; a < n; ++a) {
            for (size_t b = 0; b < n; ++b) {
                if (m[a * n + b] && m[b * n + a]) {
                    message = "$Inconsistent_priorities_for_channels " + std::to_string(a) + " $and " +
                              std::to_string(b);
                    return false;
                }
            }
        }
        std::vector<size_t> level(n, 0);
        for (size_t l = 0; l + 1 < n; ++l) {
            for (size_t i = l + 1; i < n; ++i) {
                if (level[i] == level[l] && (m[l * n + i] || m[i * n + l])) {
                    level[i] = l + 1;
                }
            }
        }
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < n; ++j) {
                if (level[i] != level[j] && !m[i * n + j] && !m[j * n + i]) {
                    return true;
                }
            }
        }
        total = true;
        return true;
    }
};

TEST(ChannelPriorities, RandomDeclarationsGiveTheMatrixRelation) {
    std::mt19937 random(soak::seed(20261217));
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    int consistent = 0, total = 0;
    for (int round = 0; round < soak::cases(3000, 100000); ++round) {
        const size_t channels = size_t(pick(1, 6));
        ChannelPriorities fast;
        fast.reset(channels);
        MatrixPriorities slow(channels);
        std::vector<bool> mentioned(channels + 1, false);
        std::string text; // for the failure message
        // Declarations as the compiler makes them: chains of groups, each group above the one before.
        for (int d = pick(1, 3); d > 0; --d) {
            std::vector<int32_t> previous;
            for (int g = pick(1, 3); g > 0; --g) {
                std::vector<int32_t> current;
                for (int k = pick(1, 3); k > 0; --k) {
                    const int32_t id = pick(0, int(channels));
                    current.push_back(id);
                    mentioned[size_t(id)] = true;
                    text += std::to_string(id) + " ";
                }
                fast.add(current, previous);
                slow.add(current, previous);
                previous = current;
                text += "< ";
            }
            text += "; ";
        }
        if (mentioned[0]) {
            fast.setDefault(mentioned);
            slow.setDefault(mentioned);
        }
        std::string fastMessage, slowMessage;
        bool fastTotal = false, slowTotal = false;
        const bool ok = slow.close(slowMessage, slowTotal);
        ASSERT_EQ(fast.close(fastMessage, fastTotal), ok) << text;
        EXPECT_EQ(fastMessage, slowMessage) << text;
        EXPECT_EQ(fastTotal, slowTotal) << text;
        consistent += ok ? 1 : 0;
        total += slowTotal ? 1 : 0;
        for (size_t a = 0; ok && a <= channels; ++a) {
            for (size_t b = 0; b <= channels; ++b) {
                ASSERT_EQ(fast.above(a, b), bool(slow.m[a * slow.n + b])) << text << a << " " << b;
            }
        }
    }
    // The draw must reach every kind of answer.
    EXPECT_GT(total, 0);
    EXPECT_GT(consistent - total, 0);
    EXPECT_LT(consistent, soak::cases(3000, 100000));
}

TEST(ChannelPriorities, AnArrayAgainstTheDefaultStaysOneClass) {
    // The default and 16,000 channels nobody names share one level: lookups must not depend on a
    // square of the channel count, and every unnamed channel answers as the default does.
    ChannelPriorities p;
    p.reset(16000);
    p.add({0}, {1});
    std::vector<bool> mentioned(16001, false);
    mentioned[0] = mentioned[1] = true;
    p.setDefault(mentioned);
    std::string message;
    bool total = false;
    ASSERT_TRUE(p.close(message, total));
    EXPECT_TRUE(total);
    EXPECT_TRUE(p.above(15999, 1));
    EXPECT_FALSE(p.above(1, 15999));
    EXPECT_FALSE(p.above(2, 15999));
    EXPECT_FALSE(p.above(0, 2));
}

} // namespace
