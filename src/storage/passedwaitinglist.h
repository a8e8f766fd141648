#pragma once
// Passed/waiting lists: the stores that drive an exhaustive symbolic search, and the exact store
// that keeps every zone of every state in the shared state table.

#include "base/object.h"
#include "base/pointer.h"
#include "base/statistics.h"
#include "model/symbolicstate.h"
#include "pipeline/connectable.h"
#include "pipeline/connectablecollection.h"
#include "storage/css.h"
#include "storage/stateorder.h"

#include <cstddef>
#include <cstdint>

class System;

/// A stored state handed out by a store (or an enumerator). Only one reference of a store is
/// outstanding at a time; it stays valid until it is released.
class SymbolicStateReference : public base::Object {
public:
    /// Writes the referenced stored state into state (a pool state of the store's System).
    virtual void read(SymbolicState *state) = 0;
    /// Finishes with the referenced entry: discard forgets it, otherwise it stays as passed.
    virtual void release(bool discard) = 0;
};

/// The store interface of every passed/waiting list. Successors enter by tryPut; those that add
/// something are passed to the sink. tryGet hands out the waiting states one at a time. The
/// exploring filter's protocol: tryGet, take a pool state, read, release(discard = !keep), explore.
class PassedWaitingList : public pipeline::Generator<Successor>,
                          public pipeline::Buffer<Successor, SymbolicStateReference *> {
public:
    void setSink(pipeline::Sink<Successor> *sink) override { this->sink = sink; }
    /// A source of references to every stored state, owned by the caller; null when the store
    /// cannot enumerate.
    virtual pipeline::Source<SymbolicStateReference *> *enumerate() { return nullptr; }
    /// Forgets all stored states.
    virtual void clear() = 0;
    /// Passed and waiting states.
    virtual size_t getTotalSize() { return 0; }
    /// The breadth-first levels of the waiting states; null when the order has none.
    virtual OrderLevels *levels() { return nullptr; }
    virtual void reinsert(SymbolicState *state) { (void)state; }
    virtual void remove(SymbolicState *state) { (void)state; }

protected:
    pipeline::Sink<Successor> *sink = nullptr;
};

/// A store that owns its search order (and any other member) in a collection; prepare, unprepare
/// and every property reach the members, most recently added first.
class CompoundPassedWaitingList : public PassedWaitingList {
public:
    void setProperty(const int *key, const void *value) override { members.setProperty(key, value); }
    void prepare() override { members.prepare(); }
    void unprepare() override { members.unprepare(); }

protected:
    pipeline::ConnectableCollection members;
};

/// The exact store: every zone of every kept state is an entry of the shared CSS, waiting (in the
/// order, in-order mark set) until handed out, then passed (without metas) or gone. Needs
/// "verifier:COLOR_STATE_SET" and "verifier:STATE_ORDER" before use, "verifier:SYSTEM" before a
/// pruning pass can run.
class CSSPassedWaitingList : public CompoundPassedWaitingList,
                             public AbstractStatisticsProvider,
                             public SymbolicStateReference {
public:
    typedef int32_t (*cost_t)(SymbolicState *);

    /// Payload of the store's entries.
    struct key_t {
        int32_t traceIndex;
        int32_t keep;
    };

    static CSSPassedWaitingList *newInstance() { return new CSSPassedWaitingList(); }
    ~CSSPassedWaitingList() override;

    pipeline::Source<SymbolicStateReference *> *enumerate() override;
    void clear() override;
    size_t getTotalSize() override;
    OrderLevels *levels() override { return dynamic_cast<OrderLevels *>(order); }
    void setProperty(const int *key, const void *value) override;
    void prepare() override;
    void read(SymbolicState *state) override;
    void release(bool discard) override;
    bool tryPut(Successor *successor) override;
    bool tryGet(SymbolicStateReference *&out) override;
    size_t size() const override;
    uint32_t getStatistic(int32_t id) override;

    /// Removes every stored state (of every store of the table) whose cost reaches the bound;
    /// returns how many.
    size_t prune();

    uint32_t getPassedColor() const { return passedColour; }
    uint32_t getWaitingColor() const { return waitingColour; }

    /// Enumerator over the entries of one store; release does nothing. Entries may be inserted
    /// while it is open (the states it hands out are expanded into other stores of the table).
    class Enum : public pipeline::Source<SymbolicStateReference *>, public SymbolicStateReference {
    public:
        Enum(CSS *table, const CSS::ColorSet &colours);
        ~Enum() override;
        Enum(const Enum &) = delete;
        Enum &operator=(const Enum &) = delete;
        bool tryGet(SymbolicStateReference *&out) override;
        void read(SymbolicState *state) override;
        void release(bool discard) override { (void)discard; }

    private:
        CSS *table;
        CSS::Cursor cursor;
        key_t *current;
        bool holding; ///< the table's growth is held until the end is reached
    };

protected:
    CSSPassedWaitingList();

    // The convex-hull store shares the table, colours and order.
    /// Throws Bug unless the store has a table and an order.
    void checkReady(const char *operation) const;
    bool pruningEnabled() const { return costFunction != nullptr && costBound <= 0x3ffffffe; }

    base::Pointer<CSS> table;
    StateOrder<key_t *> *order;
    bool orderWantsStates; ///< only a priority order looks at the state it is given
    key_t *current;
    CSS::ColorSet colours;
    uint32_t passedColour;
    uint32_t waitingColour;
    System *system;
    cost_t costFunction;
    int32_t pruneCountdown;
    int32_t costBound;
    int32_t countdownReload;
};
