/*
 * Turns one symbolic state into the transitions it offers by sorting its enabled edges by channel
 * and combining them. bindSystem needs the System from setProperty, and prepare must run before
 * the first tryPut, because it carves one slot array into a sender and a receiver region per
 * channel. For each state, enumerate emits internal edges during its scan and files the others
 * into their regions, then passes each channel that has a sender to emitBroadcast or emitBinary.
 * These write their combinations into the shared edgeBuffer, which the next emission overwrites,
 * and close ends the sequence.
 */
#include "search/transitionfilter.h"

#include "base/exceptions.h"
#include "model/channel.h"
#include "model/location.h"
#include "model/ownedstate.h"
#include "model/process.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

pipeline::Connectable *TransitionFilter::newInstance(const FilterConfiguration *) {
    return new TransitionFilter();
}

TransitionFilter::TransitionFilter()
    : processCount(0), channelCount(0), maxReceivers(0), senderStart(nullptr), receiverStart(nullptr),
      senderEnd(nullptr), receiverEnd(nullptr) {}

TransitionFilter::~TransitionFilter() = default;

void TransitionFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
    }
}

bool TransitionFilter::acceptSync(int32_t) {
    return true;
}

void TransitionFilter::bindSystem(const char *filter) {
    if (!system) {
        throw Bug(std::string(filter) + "::prepare without \"verifier:SYSTEM\"");
    }
    // Cleared first so that a repeated prepare does not list the processes twice.
    processes.clear();
    for (const base::Pointer<Process> &process : system->getProcesses()) {
        processes.push_back(process.get());
    }
    processCount = static_cast<uint32_t>(processes.size());
    channelCount = static_cast<uint32_t>(system->getChannelTable().size());
}

void TransitionFilter::prepare() {
    bindSystem("TransitionFilter");

    // Per channel the most edges of one location of one process that may send (receive) on it,
    // summed over the processes: a process is in one location, so its region share never overflows.
    const size_t C = channelCount;
    const ChannelLoad senders = channelLoad(*system, SyncEnd::Send);
    const ChannelLoad receivers = channelLoad(*system, SyncEnd::Receive);
    const std::vector<size_t> &senderTotal = senders.total;
    const std::vector<size_t> &receiverTotal = receivers.total;
    maxReceivers = receivers.widest;

    size_t total = 0;
    for (size_t c = 0; c < C; ++c) {
        total += senderTotal[c] + receiverTotal[c];
    }
    slots.reset(new const Edge *[std::max<size_t>(total, 1)]);
    regionStart.reset(new const Edge **[2 * C + 1]);
    regionEnd.reset(new const Edge **[std::max<size_t>(2 * C, 1)]);
    // Lays the regions out back to back. With two channels, sender totals 1 and 2 and receiver
    // totals 3 and 0, the starts are at offsets 0, 1, 3, 6 and the end mark at 6, so the last
    // region is empty.
    const Edge **next = slots.get();
    for (size_t c = 0; c < C; ++c) {
        regionStart[c] = next;
        next += senderTotal[c];
    }
    for (size_t c = 0; c < C; ++c) {
        regionStart[C + c] = next;
        next += receiverTotal[c];
    }
    regionStart[2 * C] = next;
    senderStart = regionStart.get();
    receiverStart = regionStart.get() + C;
    senderEnd = regionEnd.get();
    receiverEnd = regionEnd.get() + C;

    // A broadcast takes at most one edge per process plus the terminator. The minimum of 3 leaves
    // room for a binary pair and its terminator, and for the entries enumerate clears, even with
    // fewer than two processes.
    edgeBuffer.reset(new const Edge *[std::max<size_t>(processCount + 1, 3)]());
    receiverCount.reset(new uint64_t[std::max<size_t>(processCount, 1)]);
    receiverRows.reset(new const Edge *[std::max<size_t>(processCount * maxReceivers, 1)]);
}

bool TransitionFilter::emit(SymbolicState *state) {
    Successor item(state, edgeBuffer.get());
    return sink->tryPut(&item);
}

bool TransitionFilter::tryPut(SymbolicState *state) {
    // Nothing downstream owns the source before the closing call.
    OwnedState owned(state);
    enumerate(state);
    return close(owned);
}

void TransitionFilter::enumerate(SymbolicState *state) {
    // The buffer is null until prepare allocates it, so it doubles as the mark that prepare has
    // run.
    if (!edgeBuffer) {
        throw Bug("TransitionFilter::tryPut before prepare");
    }
    edgeBuffer[1] = nullptr;
    edgeBuffer[2] = nullptr;
    const size_t C = channelCount;
    // Setting each end back to its start empties the regions; old slot contents stay but are not
    // read. The last entry of regionStart is only an end mark and is not copied.
    std::memcpy(regionEnd.get(), regionStart.get(), 2 * C * sizeof(const Edge **));
    const bool committed = state->isCommitted(-1);
    bool anySender = false;

    for (uint32_t p = 0; p < processCount; ++p) {
        const Location *location = state->getLocation(p);
        const bool here = location->isCommitted();
        for (const base::Pointer<Edge> &edge : processes[p]->getOutgoing(size_t(location->getLocalIndex()))) {
            if (!edge->evaluateGuard(state)) {
                continue;
            }
            const int32_t value = edge->getSync() ? edge->getSync()->evaluate(state) : 0;
            if (!acceptSync(value)) {
                continue;
            }
            if (value == 0) {
                // In a committed state an internal edge needs its own process in a committed
                // location. Synchronising edges are filed regardless, since their partner may be
                // the committed one; the emit methods check that.
                if (!committed || here) {
                    edgeBuffer[0] = edge.get();
                    edgeBuffer[1] = nullptr;
                    emit(state);
                }
                continue;
            }
            // A value outside the table, or more edges than the model declared, would write past
            // the regions.
            const int64_t c = value < 0 ? -int64_t(value) : int64_t(value);
            // c is 64 bits wide, so negating the smallest int32_t does not overflow ahead of this
            // check.
            if (c > int64_t(C)) {
                throw Bug("TransitionFilter: synchronisation value " + std::to_string(value) +
                          " outside the channel table");
            }
            // Positive values send and negative ones receive: with C = 3, value 2 goes to region 1
            // and value -2 to region 4.
            const size_t region = value > 0 ? size_t(c - 1) : C + size_t(c - 1);
            if (regionEnd[region] == regionStart[region + 1]) {
                throw Bug("TransitionFilter: more edges on channel " + std::to_string(c) +
                          " than its possible ids declare");
            }
            *regionEnd[region]++ = edge.get();
            anySender = anySender || value > 0;
        }
    }
    if (!anySender) {
        return;
    }

    const std::vector<ChannelInfo> &channels = system->getChannelTable().getChannels();
    for (size_t c = 0; c < C; ++c) {
        if (senderEnd[c] == senderStart[c]) {
            continue;
        }
        // A broadcast can happen without receivers, while a binary send needs at least one.
        if (channels[c].broadcast) {
            emitBroadcast(state, c, committed);
            edgeBuffer[2] = nullptr;
        } else if (receiverEnd[c] != receiverStart[c]) {
            emitBinary(state, c, committed);
        }
    }
}

void TransitionFilter::emitBinary(SymbolicState *state, size_t c, bool committed) {
    // The loops change only entries 0 and 1, so the terminator is set once.
    edgeBuffer[2] = nullptr;
    for (const Edge **s = senderStart[c]; s != senderEnd[c]; ++s) {
        for (const Edge **r = receiverStart[c]; r != receiverEnd[c]; ++r) {
            // One location may both send and receive on a channel, but a process cannot
            // synchronise with itself.
            if ((*r)->getProcess() == (*s)->getProcess()) {
                continue;
            }
            if (committed && !(*s)->getSource()->isCommitted() && !(*r)->getSource()->isCommitted()) {
                continue;
            }
            edgeBuffer[0] = *s;
            edgeBuffer[1] = *r;
            emit(state);
        }
    }
}

// Every other process with an enabled receiving edge must join with exactly one of them, so each
// sender yields as many transitions as the product of the receiver counts.
void TransitionFilter::emitBroadcast(SymbolicState *state, size_t c, bool committed) {
    for (const Edge **s = senderStart[c]; s != senderEnd[c]; ++s) {
        const Process *sender = (*s)->getProcess();
        // Counted anew for each sender, because the sender's own process is left out. The rows
        // need no clearing, as only the counted entries are read.
        std::fill(receiverCount.get(), receiverCount.get() + processCount, 0);
        bool committedOK = (*s)->getSource()->isCommitted();
        for (const Edge **r = receiverStart[c]; r != receiverEnd[c]; ++r) {
            const Process *receiver = (*r)->getProcess();
            if (receiver == sender) {
                continue;
            }
            const size_t q = size_t(receiver->getIndex());
            // A longer row would run into that of the next process.
            if (receiverCount[q] == maxReceivers) {
                throw Bug("TransitionFilter: more receivers on broadcast channel " + std::to_string(c + 1) +
                          " than its possible ids declare");
            }
            receiverRows[q * maxReceivers + receiverCount[q]++] = *r;
            committedOK = committedOK || (*r)->getSource()->isCommitted();
        }
        // One check covers all combinations: each receiving process takes part in every one, and
        // its edges all leave its current location.
        if (committed && !committedOK) {
            continue;
        }
        uint64_t total = 1;
        for (uint32_t q = 0; q < processCount; ++q) {
            // Processes without receivers are skipped, as a zero would wipe out the product. With
            // no receivers at all, total stays 1 and the sender is emitted alone.
            if (receiverCount[q] != 0 && __builtin_mul_overflow(total, receiverCount[q], &total)) {
                std::ostringstream text;
                state->print(text);
                throw SuccessorException(text.str().c_str(),
                                         system->getChannelTable().getChannels()[c].name.c_str(),
                                         "$Combinatorial_explosion_caused_overflow");
            }
        }
        edgeBuffer[0] = *s;
        // Reads k as a number with one digit per receiving process, whose base is that process's
        // count. With counts 2 and 3, k = 5 picks edge 5 % 2 = 1, leaves 2, then picks edge 2 % 3
        // = 2; k from 0 to 5 gives each pair once.
        for (uint64_t k = 0; k < total; ++k) {
            uint64_t rest = k;
            size_t n = 1;
            for (uint32_t q = 0; q < processCount; ++q) {
                const uint64_t count = receiverCount[q];
                if (count != 0) {
                    edgeBuffer[n++] = receiverRows[q * maxReceivers + rest % count];
                    rest /= count;
                }
            }
            // The sender's process has no receiver here, so n is at most processCount and the
            // terminator fits.
            edgeBuffer[n] = nullptr;
            emit(state);
        }
    }
}
