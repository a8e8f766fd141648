#pragma once
// Implemented in search/transitionfilter.cpp.

#include "base/pointer.h"
#include "model/edge.h"
#include "model/ownedstate.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/connectable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FilterConfiguration;
class Process;

/// First stage of every symbolic expansion: emits, for one source state, one Successor per enabled
/// combination of edges (internal edges, binary pairs, broadcast combinations), then one closing call
/// {source, empty edge array}. Items carry the source state itself and the filter's working edge
/// buffer, valid only during the call. The state and its zone are not changed; with the closing call
/// the source state passes downstream.
///
/// Callers guarantee: "verifier:SYSTEM" is set and the model is compiled and analysed before prepare,
/// and every edge's set of possible channel ids holds every value its synchronisation can take.
class TransitionFilter : public pipeline::AbstractFilter<SymbolicState, Successor> {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    TransitionFilter();
    TransitionFilter(const TransitionFilter &) = delete;
    TransitionFilter &operator=(const TransitionFilter &) = delete;
    ~TransitionFilter() override;

    /// Sizes the channel regions, the edge buffer and the broadcast rows. Raises Bug without a System.
    void prepare() override;
    void setProperty(const int *key, const void *value) override;
    /// Returns the closing call's answer; the answers for the transitions are not consulted. On an
    /// exception before the closing call the source state goes back to its pool.
    bool tryPut(SymbolicState *state) override;
    /// Edges whose synchronisation value is refused are left out; this filter accepts every value.
    virtual bool acceptSync(int32_t value);

protected:
    /// Takes the processes and the channel count from the System; raises Bug naming filter without one.
    void bindSystem(const char *filter);
    /// The closing call {source, empty edge array}, after every transition of the source was emitted;
    /// the source passes downstream with it.
    bool close(OwnedState &source) {
        edgeBuffer[0] = nullptr;
        Successor closing(source.handOn(), emptyEdgeArray);
        return sink->tryPut(&closing);
    }

    base::Pointer<System> system;
    uint32_t processCount;
    uint32_t channelCount;
    std::vector<Process *> processes;
    /// The edges of the item being emitted, null-terminated; sized by prepare.
    std::unique_ptr<const Edge *[]> edgeBuffer;

private:
    /// Enumerates every combination; everything but the closing call.
    void enumerate(SymbolicState *state);
    void emitBinary(SymbolicState *state, size_t channel, bool committed);
    void emitBroadcast(SymbolicState *state, size_t channel, bool committed);
    bool emit(SymbolicState *state);

    uint64_t maxReceivers;
    std::unique_ptr<const Edge *[]> slots;
    /// 2 * channelCount + 1 region starts: the sender regions of channels 1.. first, then their
    /// receiver regions, then the end of the slots; region k ends where region k + 1 starts.
    std::unique_ptr<const Edge **[]> regionStart;
    std::unique_ptr<const Edge **[]> regionEnd;
    const Edge ***senderStart;   ///< = regionStart; index channel - 1
    const Edge ***receiverStart; ///< = regionStart + channelCount
    const Edge ***senderEnd;
    const Edge ***receiverEnd;
    /// Broadcast scratch: per process a count and a row of maxReceivers receiving edges.
    std::unique_ptr<uint64_t[]> receiverCount;
    std::unique_ptr<const Edge *[]> receiverRows;
};
