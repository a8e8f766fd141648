#include "model/channel.h"

#include <ostream>

int32_t ChannelTable::add(bool urgent, bool broadcast, const std::string &name) {
    const int32_t id = static_cast<int32_t>(channels.size()) + 1;
    channels.push_back(ChannelInfo{id, urgent, broadcast, name});
    if (urgent) {
        ++urgentCount;
    }
    return id;
}

void ChannelTable::print(std::ostream &os) const {
    os << "Number of channels: " << channels.size() << "\n";
    for (size_t p = 0; p < channels.size(); ++p) {
        os << "  " << channels[p].name << " (" << (channels[p].urgent ? "true" : "false") << ", " << p
           << ")\n";
    }
}
