#pragma once
// The convex-hull passed/waiting list: one zone per discrete part, the convex hull of every zone
// reached with it. A search with it over-approximates the reachable states.

#include "storage/passedwaitinglist.h"

/// The exact store with one entry per discrete part, waiting or passed, holding the hull of the
/// zones seen for it. A successor inside that hull is dropped even when no reached zone holds it;
/// reinsert and remove let the reachability check repair the store after a spurious goal. Set up as
/// the exact store.
class CHPassedWaitingList : public CSSPassedWaitingList {
public:
    static CHPassedWaitingList *newInstance() { return new CHPassedWaitingList(); }

    bool tryPut(Successor *successor) override;
    /// Replaces the stored hull of the state's discrete part by the state's own zones, keeping the
    /// entry's colour (passed stays passed, waiting is queued again).
    void reinsert(SymbolicState *state) override;
    /// Forgets the stored hull of the state's discrete part.
    void remove(SymbolicState *state) override;

protected:
    CHPassedWaitingList() = default;

private:
    void store(const CSS::Key &key, SymbolicState *state, const dbm::dbm_t &zone, uint32_t colour,
               int32_t keep);
};
