#pragma once
// The bit-state passed/waiting list: waiting states in the shared table, explored states only as one
// bit each. Two states whose bits collide count as one, so a search with it may miss states.

#include "base/statistics.h"
#include "storage/bitstate.h"
#include "storage/css.h"
#include "storage/passedwaitinglist.h"

#include <cstdint>

/// Waiting entries live in the CSS under the store's one colour and cover later successors; once
/// handed out an entry leaves the table, and unless discarded its zone's bit is set. A waiting entry
/// whose bit is set by then is skipped, never handed out. Needs "verifier:COLOR_STATE_SET" and
/// "verifier:STATE_ORDER" before prepare; "verifier:PASSEDSIZE" gives the table's 2^n bits.
class CSSBitStateHashingPassedWaitingList : public CompoundPassedWaitingList,
                                            public AbstractStatisticsProvider,
                                            public SymbolicStateReference {
public:
    typedef int32_t (*cost_t)(SymbolicState *);

    /// A waiting entry as the order holds it; the table entry itself has no payload.
    struct Element {
        uint32_t bit;
        int32_t keep;
        int32_t traceIndex; ///< restored by read: the pool state's own index belongs to another state
        void *payload;      ///< identifies the table entry
    };

    static CSSBitStateHashingPassedWaitingList *newInstance() {
        return new CSSBitStateHashingPassedWaitingList();
    }
    ~CSSBitStateHashingPassedWaitingList() override;

    void clear() override;
    OrderLevels *levels() override { return dynamic_cast<OrderLevels *>(order); }
    void setProperty(const int *key, const void *value) override;
    void prepare() override;
    void read(SymbolicState *state) override;
    void release(bool discard) override;
    bool tryPut(Successor *successor) override;
    bool tryGet(SymbolicStateReference *&out) override;
    /// Entries of the waiting colour, skipped ones included.
    size_t size() const override;
    /// Only 1, the waiting size.
    uint32_t getStatistic(int32_t id) override;

    const storage::BitTable &getBitTable() const { return bitTable; }
    uint32_t getWaitingColor() const { return waitingColour; }

protected:
    CSSBitStateHashingPassedWaitingList();

private:
    void checkReady(const char *operation) const;
    /// Frees an entry the table dropped while the order held it, or takes back the in-order mark.
    void letGo(void *payload);

    base::Pointer<CSS> table;
    storage::BitTable bitTable;
    StateOrder<Element> *order;
    bool orderWantsStates;
    Element current; ///< payload null when nothing is handed out
    int32_t costBound;
    cost_t costFunction;
    uint32_t waitingColour;
    CSS::ColorSet colours;
};
