#pragma once
// Sweep-line passed/waiting lists: states grouped into frontiers by their progress vectors and
// explored frontier by frontier, forgetting the passed states of each frontier the sweep leaves.

#include "base/pointer.h"
#include "base/statistics.h"
#include "model/expression.h"
#include "storage/css.h"
#include "storage/passedwaitinglist.h"
#include "storage/progress.h"
#include "storage/stateorder.h"

#include <cstdint>
#include <list>

class System;

/// A state reached with a vector that does not dominate the frontier being explored (a regress
/// step) is stored persistent: it survives the sweep and makes a later sweep from the first
/// frontier explore its frontier again; ordinary (transient) states go when the sweep leaves their
/// frontier. Inclusion is checked only within the state's own frontier.
///
/// Needs "verifier:COLOR_STATE_SET", "verifier:STATE_ORDER" (0, 1 or 2) and "verifier:SYSTEM"
/// (its progress measures) before prepare, which makes the initial frontier; tryPut needs a current
/// frontier, so after tryGet has answered false the store is used again only after clear, prepare
/// or unprepare. Offers no enumeration; getTotalSize is 0.
class CSSSweepLinePassedWaitingList : public PassedWaitingList,
                                      public AbstractStatisticsProvider,
                                      public SymbolicStateReference {
public:
    typedef int32_t (*cost_t)(SymbolicState *);

    /// Payload of the store's entries.
    struct key_t {
        uint32_t traceIndex;
        uint32_t keep;
    };

    /// One layer of the sweep: the states of one progress vector, under two table colours.
    struct Frontier {
        progress_t value;
        StateOrder<key_t *> *order; ///< owned
        bool orderWantsStates;      ///< a priority order computes on the stored zone
        uint32_t transient;
        uint32_t persistent;
        CSS::ColorSet colours;

        /// Empties the order (freeing entries the table dropped), removes the frontier's entries
        /// from the table and deletes the order.
        void erase(CSS *table);
    };

    static CSSSweepLinePassedWaitingList *newInstance() { return new CSSSweepLinePassedWaitingList(); }
    ~CSSSweepLinePassedWaitingList() override;

    /// Drops every frontier and makes the initial one (Bug without a table or an order).
    void clear() override;
    void setProperty(const int *key, const void *value) override;
    void prepare() override;
    void unprepare() override;
    /// The entry's keep flag and trace index come with it.
    void read(SymbolicState *state) override;
    /// Discard forgets a transient entry; persistent ones always stay.
    void release(bool discard) override;
    bool tryPut(Successor *successor) override;
    bool tryGet(SymbolicStateReference *&out) override;
    /// States waiting in every frontier.
    size_t size() const override;
    /// 1: entries of every frontier; 2: the waiting size.
    uint32_t getStatistic(int32_t id) override;

    const std::list<Frontier> &getFrontiers() const { return frontiers; }
    /// The frontier being explored; null after a sweep has run dry or before prepare.
    const Frontier *getCurrentFrontier() const { return current == frontiers.end() ? nullptr : &*current; }

protected:
    CSSSweepLinePassedWaitingList();

    bool costPrunes(SymbolicState *state);
    /// The frontier of the state's progress vector, made when there is none; behind tells whether it
    /// lies before the current frontier (the state is then a regress state).
    std::list<Frontier>::iterator findFrontier(SymbolicState *state, bool &behind);
    /// Throws Bug unless there is a current frontier to compare with.
    void checkCurrent(const char *operation) const;
    std::list<Frontier>::iterator makeFrontier(std::list<Frontier>::iterator before, const progress_t &value);

    base::Pointer<CSS> table;
    std::list<Frontier> frontiers;
    std::list<Frontier>::iterator current; ///< into frontiers, the list end after a dry sweep

private:
    bool getNextWaiting();
    void eraseAll();

    key_t *handedOut;
    StateOrder<key_t *> *prototype;
    bool prototypeWantsStates;
    std::list<base::Pointer<Expression>> measures;
    int32_t costBound;
    cost_t costFunction;
    progress_t scratch;
};

/// The sweep-line store over convex hulls: within a frontier one hull per discrete part, a state
/// that overlaps a stored one merging with it. Set up as the exact sweep-line store.
class CHSweepLinePassedWaitingList : public CSSSweepLinePassedWaitingList {
public:
    static CHSweepLinePassedWaitingList *newInstance() { return new CHSweepLinePassedWaitingList(); }
    bool tryPut(Successor *successor) override;

protected:
    CHSweepLinePassedWaitingList() = default;
};
