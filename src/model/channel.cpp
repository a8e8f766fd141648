#include "model/channel.h"

#include <ostream>

namespace {

// The registry of the compiled model: entry p has id p + 1.
std::vector<ChannelInfo> &channelTable() {
    static std::vector<ChannelInfo> table;
    return table;
}

int64_t urgentChannels = 0;

} // namespace

int32_t ChannelInfo::addChannel(bool urgent, bool broadcast, const std::string &name) {
    std::vector<ChannelInfo> &table = channelTable();
    const int32_t id = static_cast<int32_t>(table.size()) + 1;
    table.push_back(ChannelInfo{id, urgent, broadcast, name});
    if (urgent) {
        ++urgentChannels;
    }
    return id;
}

void ChannelInfo::clearChannels() {
    channelTable().clear();
    urgentChannels = 0;
}

const std::vector<ChannelInfo> &ChannelInfo::getChannels() {
    return channelTable();
}

int64_t ChannelInfo::getUrgentCount() {
    return urgentChannels;
}

void ChannelInfo::printChannels(std::ostream &os) {
    const std::vector<ChannelInfo> &table = channelTable();
    os << "Number of channels: " << table.size() << "\n";
    for (size_t p = 0; p < table.size(); ++p) {
        os << "  " << table[p].name << " (" << (table[p].urgent ? "true" : "false") << ", " << p << ")\n";
    }
}
