/*
 * Enumerates the transitions of a state where a channel synchronises all processes that declare
 * it. prepare cuts one array of edge slots into a region per channel and works out which channels
 * are shared. For each state, enumerate emits unshared and internal edges at once and sorts
 * enabled edges on shared channels into their regions; emitChannel then emits the combinations of
 * a non-empty region. Regions, counts and edge buffer are reused, so prepare must run first and
 * states are handled one at a time.
 */
#include "search/csptransitionfilter.h"

#include "base/exceptions.h"
#include "model/channel.h"
#include "model/location.h"
#include "model/ownedstate.h"
#include "model/process.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

pipeline::Connectable *CSPTransitionFilter::newInstance(const FilterConfiguration *) {
    return new CSPTransitionFilter();
}

void CSPTransitionFilter::prepare() {
    bindSystem("CSPTransitionFilter");

    const size_t C = channelCount;
    const std::vector<size_t> total = channelLoad(*system, SyncEnd::Send).total;
    size_t size = 0;
    for (size_t c = 0; c < C; ++c) {
        size += total[c];
    }
    slots.reset(new const Edge *[std::max<size_t>(size, 1)]);
    regionStart.reset(new const Edge **[C + 1]);
    regionEnd.reset(new const Edge **[std::max<size_t>(C, 1)]);
    const Edge **next = slots.get();
    for (size_t c = 0; c < C; ++c) {
        // Starts are running sums: totals 2, 0, 3 give starts 0, 2, 2 and the end 5, so region c
        // ends where region c + 1 starts.
        regionStart[c] = next;
        next += total[c];
    }
    regionStart[C] = next;
    // Room for one edge per process and the closing null; at least 3 because enumerate clears
    // entries 1 and 2 even with a single process.
    edgeBuffer.reset(new const Edge *[std::max<size_t>(processCount + 1, 3)]());
    counts.reset(new uint64_t[std::max<size_t>(processCount, 1)]);
    starts.reset(new const Edge **[std::max<size_t>(processCount, 1)]);

    // A channel is shared when two different processes declare it.
    const size_t words = (C + 32) / 32;
    // Bit C itself needs a place: C = 32 gives 2 words, and id 32 falls on bit 0 of the second.
    sharedChannels.reset(new uint32_t[words]());
    std::vector<bool> seen(words * 32, false);
    for (Process *process : processes) {
        for (uint32_t id : process->getCSPChannels()) {
            if (id / 32 >= words) {
                continue;
            }
            // The first listing of an id sets seen and the second sets the shared bit, so this
            // counts on a process listing an id once.
            if (seen[id]) {
                sharedChannels[id / 32] |= uint32_t(1) << (id % 32);
            }
            seen[id] = true;
        }
    }
}

bool CSPTransitionFilter::tryPut(SymbolicState *state) {
    OwnedState owned(state);
    enumerate(state);
    return close(owned);
}

void CSPTransitionFilter::enumerate(SymbolicState *state) {
    if (!edgeBuffer) {
        throw Bug("CSPTransitionFilter::tryPut before prepare");
    }
    edgeBuffer[1] = nullptr;
    edgeBuffer[2] = nullptr;
    const size_t C = channelCount;
    std::memcpy(regionEnd.get(), regionStart.get(), C * sizeof(const Edge **));
    const bool committed = state->isCommitted(-1);
    bool anyShared = false;

    for (uint32_t p = 0; p < processCount; ++p) {
        const Location *location = state->getLocation(p);
        const bool here = location->isCommitted();
        for (const base::Pointer<Edge> &edge : processes[p]->getOutgoing(size_t(location->getLocalIndex()))) {
            if (!edge->evaluateGuard(state)) {
                continue;
            }
            const int32_t value = edge->getSync() ? edge->getSync()->evaluate(state) : 0;
            // A value outside the table would be read from past the shared set.
            if (value > int32_t(C)) {
                throw Bug("CSPTransitionFilter: synchronisation value " + std::to_string(value) +
                          " outside the channel table");
            }
            // Testing for values below 1 first keeps shared from indexing with them. In a
            // committed state an edge taken alone must leave a committed location; for shared
            // channels emitChannel decides this, as one committed participant is enough.
            if (value < 1 || !shared(value)) {
                if (!committed || here) {
                    edgeBuffer[0] = edge.get();
                    edgeBuffer[1] = nullptr;
                    Successor item(state, edgeBuffer.get());
                    sink->tryPut(&item);
                }
                continue;
            }
            const size_t region = size_t(value - 1);
            // A full region ends at the next one's start; another write would land in the
            // neighbour's slots.
            if (regionEnd[region] == regionStart[region + 1]) {
                throw Bug("CSPTransitionFilter: more edges on channel " + std::to_string(value) +
                          " than its possible ids declare");
            }
            *regionEnd[region]++ = edge.get();
            anyShared = true;
        }
    }
    if (!anyShared) {
        return;
    }
    for (size_t c = 0; c < C; ++c) {
        if (regionEnd[c] != regionStart[c]) {
            emitChannel(state, c, committed);
        }
    }
}

void CSPTransitionFilter::emitChannel(SymbolicState *state, size_t c, bool committed) {
    std::fill(counts.get(), counts.get() + processCount, 0);
    for (const Edge **e = regionStart[c]; e != regionEnd[c]; ++e) {
        // enumerate visits processes in ascending order, so one process's edges lie side by side
        // and a start and a count describe them.
        const size_t q = size_t((*e)->getProcess()->getIndex());
        if (counts[q]++ == 0) {
            starts[q] = e;
        }
    }
    bool committedOK = false;
    for (uint32_t q = 0; q < processCount; ++q) {
        if (counts[q] == 0) {
            if (processes[q]->hasCSPChannel(uint32_t(c + 1))) {
                return; // a declaring process cannot take part: the channel is blocked
            }
        } else {
            committedOK = committedOK || state->getLocation(q)->isCommitted();
        }
    }
    if (committed && !committedOK) {
        return;
    }
    uint64_t total = 1;
    for (uint32_t q = 0; q < processCount; ++q) {
        if (counts[q] != 0 && __builtin_mul_overflow(total, counts[q], &total)) {
            std::ostringstream text;
            state->print(text);
            throw SuccessorException(text.str().c_str(),
                                     system->getChannelTable().getChannels()[c].name.c_str(),
                                     "$Combinatorial_explosion_caused_overflow");
        }
    }
    for (uint64_t k = 0; k < total; ++k) {
        // k is read as a number with one digit per participant, in base counts[q]: with counts 2
        // and 3, k = 3 gives digits 1 and 1, the second edge of both.
        uint64_t rest = k;
        size_t n = 0;
        for (uint32_t q = 0; q < processCount; ++q) {
            if (counts[q] != 0) {
                edgeBuffer[n++] = starts[q][rest % counts[q]];
                rest /= counts[q];
            }
        }
        edgeBuffer[n] = nullptr;
        Successor item(state, edgeBuffer.get());
        sink->tryPut(&item);
    }
}
