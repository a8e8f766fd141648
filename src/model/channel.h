#pragma once
// Implemented in model/channel.cpp.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class System;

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

/// The end of a synchronisation that an edge's channel ids name: positive ids send, negative ones
/// receive.
enum class SyncEnd { Send, Receive };

/// How many edges may synchronise on each channel in one end at once: a process is in one location,
/// so its share is the most edges that one of its locations has on the channel.
struct ChannelLoad {
    /// Per channel (id - 1): the shares of all processes, summed.
    std::vector<size_t> total;
    /// The most edges that one location has on one channel.
    size_t widest = 0;
};

/// Time linear in the channels, the locations and the edges' channel ids, so that a model with a
/// channel per process stays linear. Ids outside the table are skipped: the callers refuse them when
/// they occur. The system's processes must be analysed (their outgoing lists filled).
ChannelLoad channelLoad(const System &system, SyncEnd end);
