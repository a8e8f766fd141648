/*
 * Stores and compares the discrete half of a state: one location pointer per process and two int32
 * arrays, with sizes read from the system once, at construction. Copies and comparisons use the
 * left side's sizes without checking the other side, so both states must come from the same layout
 * of one system. On top of this data it answers whether an urgent synchronisation is enabled, by
 * evaluating guards and channels on the state itself.
 */
#include "model/state.h"

#include "base/intutils.h"
#include "model/channel.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/system.h"

#include <cstring>
#include <memory>

IntArray::IntArray(int32_t n)
    : count(static_cast<uint32_t>(n)), values(n > 0 ? new int32_t[static_cast<size_t>(n)] : nullptr) {}

IntArray::IntArray(const IntArray &other)
    : count(other.count), values(other.count > 0 ? new int32_t[other.count] : nullptr) {
    if (count > 0)
        base_copyInts(values, other.values, count);
}

IntArray::~IntArray() {
    delete[] values;
}

bool IntArray::operator==(const IntArray &other) const {
    return count == 0 || std::memcmp(values, other.values, count * sizeof(int32_t)) == 0;
}

void IntArray::copyFrom(const IntArray &other) {
    // Self-copies happen on self-assignment of states; memcpy must not see overlapping ranges.
    if (count > 0 && values != other.values)
        base_copyInts(values, other.values, count);
}

// The empty parentheses after the new array null every location pointer; the integer arrays come
// up uninitialised and are filled below.
DiscreteState::DiscreteState(System *system)
    : system(system), locations(new Location *[system->getProcesses().size()]()),
      processCount(system->getProcesses().size()), variables(static_cast<int32_t>(system->getStateWords())),
      metaVariables(static_cast<int32_t>(system->getMetaWords())) {
    if (variables.count > 0)
        base_fillInts(variables.values, variables.count, 0);
    if (metaVariables.count > 0)
        base_fillInts(metaVariables.values, metaVariables.count, 0);
}

DiscreteState::DiscreteState(const DiscreteState &other)
    : PublicState(other), system(other.system), locations(new Location *[other.processCount]),
      processCount(other.processCount), variables(other.variables), metaVariables(other.metaVariables) {
    if (processCount > 0)
        std::memcpy(locations, other.locations, processCount * sizeof(Location *));
}

DiscreteState::~DiscreteState() {
    delete[] locations;
}

// Locations are compared by address, which is enough within one system.
bool DiscreteState::equalDiscrete(const DiscreteState &other) const {
    return (processCount == 0 ||
            std::memcmp(locations, other.locations, processCount * sizeof(Location *)) == 0) &&
           variables == other.variables;
}

// A mask wins over the group: when one is given, group is not looked at.
bool DiscreteState::isSelected(size_t process, int32_t group, const char *mask) const {
    if (mask != nullptr)
        return mask[process] != 0;
    return group < 0 || system->getProcesses()[process]->getGroup() == group;
}

bool DiscreteState::urgentSyncEnabled(int32_t group, const char *mask) {
    if (system->getChannelTable().getUrgentCount() == 0)
        return false;

    // Candidates live on the stack for ordinary models; the pair search below needs them in order.
    constexpr size_t LOCAL = 64;
    size_t local[LOCAL];
    std::unique_ptr<size_t[]> heap;
    size_t *candidates = local;
    if (processCount > LOCAL) {
        heap.reset(new size_t[processCount]);
        candidates = heap.get();
    }
    size_t n = 0;

    // An urgent broadcast needs no partner, so one true guard settles the answer; processes with
    // urgent channels are only collected for the pair search.
    for (size_t p = 0; p < processCount; ++p) {
        if (!isSelected(p, group, mask))
            continue;
        Location *location = locations[p];
        for (const base::Pointer<Edge> &edge : location->getUrgentBroadcastEdges())
            if (edge->evaluateGuard(this))
                return true;
        if (location->hasUrgentChannels())
            candidates[n++] = p;
    }

    for (size_t a = 0; a < n; ++a) {
        Location *first = locations[candidates[a]];
        // Starting at a + 1 visits each pair of processes once and never pairs a process with
        // itself; the sum test below is symmetric, so it does not matter which one sends.
        for (size_t b = a + 1; b < n; ++b) {
            Location *second = locations[candidates[b]];
            if (!first->canSyncUrgently(*second))
                continue;
            for (const base::Pointer<Edge> &e1 : first->getUrgentEdges()) {
                // Unsigned sum: channel values come from model expressions and must not overflow.
                const uint32_t c1 = static_cast<uint32_t>(e1->getSync()->evaluate(this));
                if (!e1->evaluateGuard(this))
                    continue;
                for (const base::Pointer<Edge> &e2 : second->getUrgentEdges()) {
                    const uint32_t c2 = static_cast<uint32_t>(e2->getSync()->evaluate(this));
                    // Matching ends have opposite channel values: 5 and -5 become 5 and
                    // 4294967291, whose sum wraps to 0. The second guard is evaluated only for a
                    // matching channel.
                    if (c1 + c2 == 0 && e2->evaluateGuard(this))
                        return true;
                }
            }
        }
    }
    return false;
}
