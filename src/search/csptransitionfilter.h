#pragma once
// Implemented in search/csptransitionfilter.cpp.

#include "base/pointer.h"
#include "model/edge.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "search/transitionfilter.h"

#include <cstdint>
#include <memory>
#include <vector>

class FilterConfiguration;
class Process;

/// Transition enumeration for multi-way (CSP-style) synchronisation: every process that declares a
/// channel must take part in each synchronisation on it, so one item is emitted per choice of one
/// enabled edge in each declaring process, the lowest-index process's choice varying fastest. A
/// channel that fewer than two processes declare, and every internal or receiving edge, is taken
/// alone. Items and the closing call follow the transition filter's conventions.
///
/// Callers guarantee: "verifier:SYSTEM" is set before prepare, and every edge's set of possible
/// channel ids holds every value its synchronisation can take.
class CSPTransitionFilter : public TransitionFilter {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    CSPTransitionFilter() = default;

    /// Sizes the regions and builds the set of channels shared by two processes or more. Raises Bug
    /// without a System.
    void prepare() override;
    bool tryPut(SymbolicState *state) override;

private:
    void enumerate(SymbolicState *state);
    void emitChannel(SymbolicState *state, size_t channel, bool committed);
    bool shared(int64_t channel) const {
        return (sharedChannels[size_t(channel) / 32] >> (channel % 32)) & 1;
    }

    std::unique_ptr<const Edge *[]> slots;
    /// channelCount + 1 region starts (the last is the end of the slots); index channel - 1.
    std::unique_ptr<const Edge **[]> regionStart;
    std::unique_ptr<const Edge **[]> regionEnd;
    /// Bit c set: two processes or more declare channel c.
    std::unique_ptr<uint32_t[]> sharedChannels;
    /// Per channel visit: the number of edges and the first edge of each process.
    std::unique_ptr<uint64_t[]> counts;
    std::unique_ptr<const Edge **[]> starts;
};
