#pragma once
// Implemented in checker/waitingstack.cpp.

#include "base/statistics.h"
#include "model/symbolicstate.h"
#include "pipeline/connectable.h"

#include <deque>

/// The waiting list of the liveness search: the transitions enabled in each new state, taken back last
/// in first out. A record holds the source state by reference (it belongs to the depth-first stack),
/// the interned edge array and the condition under which the transition may be taken. Reports its size
/// as "Waiting stack" / "Load" / "states" (statistics id 2).
class WaitingStack : public pipeline::Buffer<Successor, Successor>, public AbstractStatisticsProvider {
public:
    WaitingStack() = default;

    /// Only "verifier:STATISTICS" is handled.
    void setProperty(const int *key, const void *value) override;
    /// The closing call of an expansion (empty edge array) is not stored. Always true.
    bool tryPut(Successor *successor) override;
    size_t size() const override { return stack.size(); }
    /// False, argument unchanged, when empty; otherwise moves the top record into out.
    bool tryGet(Successor &out) override;
    /// Forgets every record; no state goes back to the pool.
    void clear() { stack.clear(); }
    /// Id 2: the size; Bug "Unknown statistics ID" otherwise.
    uint32_t getStatistic(int32_t id) override;

private:
    std::deque<Successor> stack;
};
