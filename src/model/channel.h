#pragma once
// Implemented in model/channel.cpp.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

/// One declared channel. Ids start at 1 for every compiled model; entry id - 1 of the model's
/// ChannelTable holds channel id, so |id| - 1 indexes the table for the signed ids that edges store.
struct ChannelInfo {
    int32_t id;
    bool urgent;
    bool broadcast;
    std::string name;
};

/// The channels of one compiled model, owned by its System and filled by the compiler in declaration
/// order.
class ChannelTable {
public:
    /// Appends a channel and returns its id (the table's size after the append).
    int32_t add(bool urgent, bool broadcast, const std::string &name);
    const std::vector<ChannelInfo> &getChannels() const { return channels; }
    size_t size() const { return channels.size(); }
    /// Number of urgent channels; 0 lets the urgency tests answer at once.
    int64_t getUrgentCount() const { return urgentCount; }
    /// Whether id (a positive channel id) names a broadcast channel; false outside the table.
    bool isBroadcast(int64_t id) const {
        return id > 0 && static_cast<uint64_t>(id) <= channels.size() && channels[size_t(id - 1)].broadcast;
    }
    void print(std::ostream &os) const;

private:
    std::vector<ChannelInfo> channels;
    int64_t urgentCount = 0;
};
