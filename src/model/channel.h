#pragma once
// Implemented in model/channel.cpp.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

/// An entry of the process-wide channel registry, and the registry itself. Ids start at 1 for every
/// compiled model; entry id - 1 holds channel id, so |id| - 1 indexes the table for the signed ids
/// that edges store. The registry is valid for one compiled model: clearChannels empties it.
struct ChannelInfo {
    int32_t id;
    bool urgent;
    bool broadcast;
    std::string name;

    /// Appends a channel and returns its id (the table's size after the append).
    static int32_t addChannel(bool urgent, bool broadcast, const std::string &name);
    static void clearChannels();
    static const std::vector<ChannelInfo> &getChannels();
    /// Number of urgent channels; 0 lets the urgency tests answer at once.
    static int64_t getUrgentCount();
    static void printChannels(std::ostream &os);
};
