#pragma once

// The second stage of a concrete simulation step: the acting process takes one of its enabled edges,
// and every other process that can receive the synchronisation joins it.

#include "base/randomgenerator.h"
#include "model/concretestate.h"
#include "model/edge.h"
#include "pipeline/connectable.h"
#include "smc/concretedelay.h"
#include "smc/simuerror.h"

#include <cstdint>
#include <utility>
#include <vector>

class ConcreteTrace;

/// Takes one transition of the acting process. Every synchronisation counts as a broadcast: the sender
/// is joined by each other process with an enabled receiving edge on the channel. Reports input
/// non-determinism, invariants violated after a transition, and a process that had to act at once but
/// cannot. The buffers are sized in prepare so that a step allocates nothing.
class ConcreteTrans : public pipeline::AbstractFilter<ConcreteSuccessor, ConcreteState>, protected SimuError {
public:
    ConcreteTrans();
    ConcreteTrans(const ConcreteTrans &) = delete;
    ConcreteTrans &operator=(const ConcreteTrans &) = delete;
    ~ConcreteTrans() override;

    void setProperty(const int *key, const void *value) override;
    /// Sizes the buffers from the System and the channel table.
    void prepare() override;
    /// True when there is no acting process; false after a reported model error; else the query's
    /// answer.
    bool tryPut(ConcreteSuccessor *successor) override;

    // Set directly by the owning checker.
    int64_t *steps = nullptr;
    uint8_t *cacheFlags = nullptr; ///< the delay stage's valid flags, one per process
    ConcreteTrace *trace = nullptr;

    using SimuError::errorFlag;

private:
    struct Candidate {
        const Edge *edge;
        int32_t sync;
    };

    /// Whether an earlier enabled receiver of the channel belongs to the branch point of receiver r.
    bool sameBranchBefore(size_t channel, size_t r) const;
    /// The branch that the receiver of the channel at first takes, drawn by weight among the enabled
    /// receivers of its branch point; null when their weights are all 0.
    const Edge *pickReceivingBranch(size_t channel, size_t first, PublicState *state);
    /// One edge of branch point branch among edges (edgeOf gives an item's edge), drawn by the weights
    /// of that branch point's edges in state; null when they all weigh 0.
    template <typename Items, typename EdgeOf>
    const Edge *drawBranch(const Items &items, EdgeOf edgeOf, int32_t branch, PublicState *state);

    void clearCache(size_t process) {
        if (cacheFlags != nullptr) {
            cacheFlags[process] = 0;
        }
    }

    bool coverage = false;
    int32_t processCount = 0;
    int32_t channelCount = 0;
    /// Enabled receivers per channel: channel c's block starts at receiverStart[c - 1].
    std::vector<const Edge *> receivers;
    std::vector<size_t> receiverStart;
    std::vector<size_t> receiverFill;
    std::vector<Candidate> candidates;
    std::vector<std::pair<int32_t, const Edge *>> branches;
    std::vector<const Edge *> transition;
    std::vector<uint8_t> marks;
    RandomGenerator random;
};
