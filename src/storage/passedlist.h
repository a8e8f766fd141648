#pragma once
// Passed lists: filters that drop the successors already covered by the states their owner has
// added, for the depth-first searches that decide for themselves when a state counts as passed.

#include "base/pointer.h"
#include "model/symbolicstate.h"
#include "pipeline/connectable.h"
#include "storage/bitstate.h"
#include "storage/css.h"

#include <cstdint>

/// A filter over successors. tryPut drops (returning the state to the pool, answering false) what
/// the stored states cover and forwards the rest (answering true whatever the sink says); add
/// stores a state as passed and never returns it to the pool. A sink must be set before tryPut.
class PassedList : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// Forgets every stored state.
    virtual void clear() = 0;
    virtual void add(SymbolicState *state) = 0;
};

/// Zones kept exactly as header-only entries of the shared CSS under a colour of the list's own.
/// Needs "verifier:COLOR_STATE_SET" before tryPut or add.
class CSSPassedList : public PassedList {
public:
    static CSSPassedList *newInstance() { return new CSSPassedList(); }
    ~CSSPassedList() override;

    /// "verifier:COLOR_STATE_SET" empties the list and moves it to the new table.
    void setProperty(const int *key, const void *value) override;
    /// Forwards the successor with only the zones no stored entry covers; deletes nothing.
    bool tryPut(Successor *successor) override;
    /// Stores the zones of the state no entry covers, deleting the entries they dominate; the
    /// covered zones are removed from the state's federation.
    void add(SymbolicState *state) override;
    void clear() override;

    uint32_t getColor() const { return colour; }

protected:
    CSSPassedList();
    void checkTable(const char *operation) const;
    /// A header-only entry for the zone, not held by any order.
    void insert(const CSS::Key &key, const dbm::dbm_t &zone);

    base::Pointer<CSS> table;
    CSS::ColorSet colours;
    const CSS::ColorSet noDeletion;
    uint32_t colour;
};

/// One entry per discrete part holding the convex hull of the zones added for it: a successor
/// inside the hull is dropped even when no added zone holds it. Set up as CSSPassedList.
class CHPassedList : public CSSPassedList {
public:
    static CHPassedList *newInstance() { return new CHPassedList(); }

    /// A successor is forwarded as the hull of its zones, widened by the stored hull when it overlaps it.
    bool tryPut(Successor *successor) override;
    /// Widens the stored hull by the state's zones; the state's federation becomes that hull.
    void add(SymbolicState *state) override;

protected:
    CHPassedList() = default;
};

/// One bit per zone (the bit-state store's index): a successor whose zones' bits are all set is
/// dropped, including by collision with states never added. Needs prepare before tryPut or add;
/// "verifier:PASSEDSIZE" gives the 2^n bits.
class BitStatePassedList : public PassedList {
public:
    static BitStatePassedList *newInstance() { return new BitStatePassedList(); }

    void setProperty(const int *key, const void *value) override;
    void prepare() override;
    /// Forwards the successor with the zones whose bits are clear; sets no bit.
    bool tryPut(Successor *successor) override;
    void add(SymbolicState *state) override;
    void clear() override;

    const storage::BitTable &getBitTable() const { return bitTable; }

protected:
    BitStatePassedList() = default;

private:
    void checkPrepared(const char *operation) const;

    storage::BitTable bitTable;
};
