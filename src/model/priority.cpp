// The channel priority operations of System.
#include "model/system.h"

#include "base/exceptions.h"

#include <boost/format.hpp>

namespace {

// Side of the square matrix held in bits.
size_t matrixSide(const std::vector<bool> &bits) {
    // The result is the largest n with n * n <= bits.size(): 9 bits give 3, an empty matrix gives
    // 0.
    size_t n = 0;
    while ((n + 1) * (n + 1) <= bits.size()) {
        ++n;
    }
    return n;
}

} // namespace

void System::addChannelPriorities(const std::vector<int32_t> &higher, const std::vector<int32_t> &lower) {
    const size_t n = matrixSide(channelPriorities);
    for (int32_t a : higher) {
        for (int32_t b : lower) {
            // Checked pair by pair, so pairs handled before a bad index stay set when Bug is
            // thrown.
            if (a < 0 || b < 0 || size_t(a) >= n || size_t(b) >= n) {
                throw Bug("System::addChannelPriorities: index outside the priority matrix");
            }
            // Row a, column b set means that a lies above b.
            channelPriorities[size_t(a) * n + size_t(b)] = true;
        }
    }
}

void System::setDefaultChannelPriority(const std::vector<bool> &mentioned) {
    const size_t n = matrixSide(channelPriorities);
    auto isMentioned = [&](size_t i) { return i < mentioned.size() && mentioned[i]; };
    for (size_t i = 1; i < n; ++i) {
        if (!isMentioned(i)) {
            continue;
        }
        for (size_t j = 1; j < n; ++j) {
            if (isMentioned(j)) {
                continue;
            }
            // Index 0 stands for the channels not mentioned: j takes over its column and row
            // relative to i. This must happen before checkChannelPriorities, whose closure has to
            // see the copied bits.
            channelPriorities[i * n + j] = bool(channelPriorities[i * n + 0]);
            channelPriorities[j * n + i] = bool(channelPriorities[0 * n + i]);
        }
    }
}

bool System::checkChannelPriorities(std::string &message) {
    const size_t n = matrixSide(channelPriorities);
    std::vector<bool> &m = channelPriorities;

    // Transitive closure.
    for (size_t k = 0; k < n; ++k) {
        for (size_t i = 0; i < n; ++i) {
            if (!m[i * n + k]) {
                continue;
            }
            for (size_t j = 0; j < n; ++j) {
                if (m[k * n + j]) {
                    m[i * n + j] = true;
                }
            }
        }
    }

    // Consistency: the first pair in row-major order that lies above each other.
    for (size_t a = 0; a < n; ++a) {
        for (size_t b = 0; b < n; ++b) {
            // The diagonal is tested too. With 0 above 1 and 1 above 0 the closure also sets (0,
            // 0), so the message names 0 and 0.
            if (m[a * n + b] && m[b * n + a]) {
                message = (boost::format("$Inconsistent_priorities_for_channels %1% $and %2%") % a % b).str();
                return false;
            }
        }
    }

    // Levels.
    std::vector<size_t> level(n, 0);
    // Levels are labels, not ranks. With n = 3 and only 0 above 1, entry 1 moves to level 1 and
    // entry 2 stays at 0 beside entry 0.
    for (size_t l = 0; l + 1 < n; ++l) {
        for (size_t i = l + 1; i < n; ++i) {
            if (level[i] == level[l] && (m[l * n + i] || m[i * n + l])) {
                level[i] = l + 1;
            }
        }
    }

    // Totality.
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            // Entries on different levels must be comparable. In that example 1 and 2 are not, so
            // the priorities are consistent but totalChannelOrder is not set.
            if (level[i] != level[j] && !m[i * n + j] && !m[j * n + i]) {
                return true;
            }
        }
    }
    totalChannelOrder = true;
    return true;
}
