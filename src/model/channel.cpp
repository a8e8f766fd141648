/*
 * Numbers channels in the order they are added and computes, for one end of synchronisation, how
 * many edges may use each channel at once. channelLoad counts edges per location, keeps the
 * largest count per process and sums these over the processes. Its results are indexed by id - 1,
 * the position that add gives a channel.
 */
#include "model/channel.h"

#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

#include <algorithm>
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
        // The number printed is the position p, which is the channel's id less 1.
        os << "  " << channels[p].name << " (" << (channels[p].urgent ? "true" : "false") << ", " << p
           << ")\n";
    }
}

ChannelLoad channelLoad(const System &system, SyncEnd end) {
    const size_t count = system.getChannelTable().size();
    ChannelLoad load;
    load.total.assign(count, 0);
    // Counts of the current location and shares of the current process, with the channels they touch,
    // so that each is cleared in time proportional to what was counted.
    std::vector<size_t> here(count, 0);
    std::vector<size_t> share(count, 0);
    std::vector<size_t> touchedHere;
    std::vector<size_t> touchedShare;
    for (const base::Pointer<Process> &process : system.getProcesses()) {
        for (size_t l = 0; l < process->getLocations().size(); ++l) {
            for (const base::Pointer<Edge> &edge : process->getOutgoing(l)) {
                for (int32_t id : edge->getChannels()) {
                    // Makes ids of the wanted end positive: for Receive, -3 becomes 3 and counts
                    // at index 2, while 3 becomes -3 and fails the range test. Widening before the
                    // negation avoids overflow for the smallest int32_t.
                    const int64_t c = end == SyncEnd::Send ? int64_t(id) : -int64_t(id);
                    if (c >= 1 && c <= int64_t(count) && here[size_t(c - 1)]++ == 0) {
                        touchedHere.push_back(size_t(c - 1));
                    }
                }
            }
            for (size_t c : touchedHere) {
                if (share[c] == 0) {
                    touchedShare.push_back(c);
                }
                // Locations with 2 and 3 edges on a channel give a share of 3, not 5.
                share[c] = std::max(share[c], here[c]);
                load.widest = std::max(load.widest, here[c]);
                here[c] = 0;
            }
            touchedHere.clear();
        }
        for (size_t c : touchedShare) {
            load.total[c] += share[c];
            share[c] = 0;
        }
        touchedShare.clear();
    }
    return load;
}
