#pragma once
// Implemented in model/channelpriorities.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// The priority relation over channels. Index 0 stands for the default level, channel id i for i.
/// Declarations relate groups of channels, and channels named in exactly the same groups relate to
/// everything alike, so the relation is kept over those classes: its cost follows the groups written,
/// not the square of the channel count (an array of 16,000 channels is one class).
class ChannelPriorities {
public:
    /// Forgets every declaration and sizes the relation for indices 0 to channels.
    void reset(size_t channels);
    /// Whether reset was called: a model without channel priorities leaves the relation unsized.
    bool sized() const { return side != 0; }
    /// Every channel of higher above every channel of lower. Throws Bug on an index outside the relation.
    void add(const std::vector<int32_t> &higher, const std::vector<int32_t> &lower);
    /// Channels that no declaration mentions stand where the default stands. Such channels must not
    /// have been added.
    void setDefault(const std::vector<bool> &mentioned);
    /// Closes the relation. False with "$Inconsistent_priorities_for_channels a $and a" for the smallest
    /// index a that lies above itself. total tells whether the closed relation ranks every index on
    /// levels, indices on one level unrelated and every index on a higher level above each lower one.
    bool close(std::string &message, bool &total);
    /// Whether index a lies above index b; false while the relation is unsized. Needs close().
    bool above(size_t a, size_t b) const;

private:
    using Row = std::vector<uint64_t>;

    void classify();
    std::vector<Row> directEdges() const;
    bool closeAcyclic(const std::vector<Row> &direct);
    void closeAny(const std::vector<Row> &direct);
    bool ranked() const;
    bool test(const Row &row, size_t c) const { return (row[c / 64] >> (c % 64) & 1) != 0; }
    void set(Row &row, size_t c) const { row[c / 64] |= uint64_t(1) << (c % 64); }

    size_t side = 0;
    std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> declared;
    std::vector<bool> defaultTakers; ///< channels that stand where the default stands
    bool closed = false;
    std::vector<uint32_t> classOf; ///< by index
    size_t classes = 0;
    size_t words = 0;
    std::vector<Row> below; ///< by class: the classes it lies above, closed
};
