#pragma once
// Implemented in checker/robust.cpp.
//
// Robust reachability (A[]* and E<>*): a depth-first search that analyses every cycle it closes under
// an infinitesimal clock drift and explores again the states whose zones drift enlarges.

#include "base/hashtable.h"
#include "base/pointer.h"
#include "checker/liveness.h"
#include "checker/stepcache.h"
#include "dbm/fed.h"
#include "model/decorators.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/compound.h"
#include "pipeline/filterconfiguration.h"

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

class PassedList;

/// A pending transition or an enlarged state of the robust search.
struct RSuccessor : Successor {
    int64_t siblings = 1; ///< transitions enumerated together with this one from the same source
    int64_t budget = 1;   ///< cycles through the same last transition allowed before it is not expanded
    bool revisit = false; ///< the source was itself included in a state of the path
};

/// The robust search's waiting stack: the transitions of one expansion are collected and moved onto the
/// stack at the closing call, all with the batch size as their sibling count.
class RWaitingStack : public pipeline::Buffer<Successor, RSuccessor> {
public:
    /// Always true.
    bool tryPut(Successor *successor) override;
    size_t size() const override { return stack.size(); }
    bool tryGet(RSuccessor &out) override;
    /// Puts an element on top directly.
    void pushTop(const RSuccessor &element) { stack.push_back(element); }
    /// Forgets everything; with release the states go back to the pool.
    void clear(bool release);

    void setBudget(int64_t value) { budget = value; }
    void setFlag(bool value) { flag = value; }

private:
    std::deque<RSuccessor> stack;
    std::deque<RSuccessor> batch;
    int64_t budget = 1;
    bool flag = false;
};

/// Records, without narrowing anything, which clocks get an upper bound and which are set.
class StepRecorder : public SimulatingStateDecorator {
public:
    StepRecorder(PublicState *state, int32_t *variables, int32_t *metaVariables, std::vector<bool> &read,
                 std::vector<bool> &reset)
        : SimulatingStateDecorator(state, variables, metaVariables), read(read), resetSet(reset) {}

    bool tighten(const constraint_t *constraints, size_t n) override;
    void reset(unsigned clock, int32_t value) override;
    void assignClock(unsigned i, unsigned j) override;

private:
    std::vector<bool> &read;
    std::vector<bool> &resetSet;
};

/// The clocks one step of a cycle bounds from above (in invariants or guards) and sets, and whether
/// time may pass in its source state. Worked out once per step, however many cycles include it.
struct StepClocks {
    std::vector<uint64_t> read;  ///< bit c of word c / 64 for clock c
    std::vector<uint64_t> reset; ///< as read
    bool delay = false;
    bool known = false;

    /// Records the step from source across edges.
    void record(System *system, SymbolicState *source, ConstEdgeArray edges);
    /// Adds other's clocks to these.
    void add(const StepClocks &other);
    /// Whether some clock other than the reference clock is read and never reset.
    bool readWithoutReset() const;
    static bool has(const std::vector<uint64_t> &set, size_t clock) {
        return (set[clock / 64] >> (clock % 64)) & 1;
    }
};

/// Answers true and does nothing else.
class DummySink : public pipeline::Sink<Successor> {
public:
    bool tryPut(Successor *) override { return true; }
};

/// Passes on a copy of the state with the same transition and condition.
class StateDuplicator : public pipeline::AbstractFilter<Successor, Successor> {
public:
    bool tryPut(Successor *successor) override;
};

/// The depth-first path of the robust search and its cycle analysis.
class RobustDFSStack : public pipeline::CompoundFilter<Successor, Successor> {
public:
    struct Entry : base::HashNode<Entry> {
        SymbolicState *state; ///< owned
        ConstEdgeArray edges;
        base::Pointer<Expression> condition;
        Entry *below;
        size_t depth;    ///< the number of entries below
        StepClocks step; ///< of the step from below into this entry, once a cycle needed it
        /// Per clock, 1 + the depth of the highest entry at or below this one whose step from below
        /// bounds it (readAt) or sets it (resetAt), 0 when none does; delayAt likewise for the steps
        /// whose source lets time pass. Empty until a cycle needed them.
        std::vector<uint32_t> readAt, resetAt;
        uint32_t delayAt = 0;
        StepCache steps; ///< zone operations of cycle analyses on the steps into this entry
    };

    RobustDFSStack(const FilterConfiguration *configuration, PassedList *passed, RWaitingStack *pending,
                   RWaitingStack *enlarged);
    ~RobustDFSStack() override;
    RobustDFSStack(const RobustDFSStack &) = delete;
    RobustDFSStack &operator=(const RobustDFSStack &) = delete;

    void prepare() override;
    void setProperty(const int *key, const void *value) override;
    /// successor must be the element given to expect(); Bug otherwise.
    bool tryPut(Successor *successor) override;
    /// The element the checker puts into its chain.
    void expect(const RSuccessor *element) { expected = element; }

    /// Whether iterating the cycle from entry to the new element can leave the element's zone; enlarged
    /// tells that the zone was widened by what drift reaches.
    bool checkCycle(Entry *entry, RSuccessor *element, bool &enlarged);

    void setCycleAnalysis(CycleAnalysis value) { analysis = value; }

    Entry *getTop() const { return top; }
    void pop();
    void removeAll();

private:
    struct Node {
        ConstEdgeArray edges;
        Expression *condition;
        SymbolicState *state;
        dbm::fed_t zone;
        StepCache *steps; ///< of the steps into the state
    };

    void unlinkTop(bool store);
    /// Frees the fastest trace's clock, when the model has one.
    void forgetElapsedTime(dbm::fed_t &zone) const;
    /// As checkCycle, with the closing step's clocks (from the top state across the element's edges)
    /// worked out by the caller once for all entries; within one tryPut, so the cycle list's shared
    /// start belongs to the element.
    bool checkCycle(Entry *entry, RSuccessor *element, const StepClocks &closing, bool &enlarged);
    /// The analysis proper, of a cycle on which time can pass and every bounded clock is reset.
    bool analyseCycle(Entry *entry, RSuccessor *element, const std::vector<uint64_t> &resets, bool &enlarged);
    /// The clocks of the cycle from entry closed by the closing step.
    StepClocks cycleClocks(Entry *entry, const StepClocks &closing);
    /// Works out the marks (readAt, resetAt, delayAt) of entry and of those below it that lack them.
    void mark(Entry *entry);
    /// Sets up the cycle from the element back to the entry: the new state's node (its zone with the
    /// cycle's resets freed) and the chain of what leads into it down to the entry; false when a node
    /// is already empty. The element's analyses against several entries with the same resets share
    /// the chain, and so do new states whose chains meet the last one's on the same zone body.
    bool buildCycle(Entry *entry, RSuccessor *element, const std::vector<uint64_t> &resets);
    /// Works the chain out from the new state's node down the path until it meets the chain kept from
    /// an earlier new state, or reaches depth lowest; false when a node it needs is empty.
    bool chainFromHead(size_t lowest);
    /// Works the chain on down to depth lowest; false when a node it needs is empty.
    bool extendChain(size_t lowest);
    /// The chain's zone at depth, and the node's zone.
    void setChain(size_t depth, const dbm::fed_t &zone);
    /// Gives the nodes the last analysis changed their chain zones back.
    void restoreChain();
    /// Notes that node k's zone may leave its chain zone.
    void noteChanged(size_t k);
    /// The backward fixpoint over the cycle; false when a node's zone becomes empty.
    bool backwardFixpoint();
    /// The same, every node worked out on each pass (reference mode).
    bool referenceBackwardFixpoint();
    /// The zones of source's state that lead into target's zone across target's edges, time passing in
    /// target's state first. source must be the state the steps into target come from.
    dbm::fed_t predecessor(SymbolicState *source, const Node &target);
    /// The first forward pass (fast mode): the steps the trail knows from the same zones are not
    /// taken again. False when nothing is reached.
    bool firstPass();
    /// From node k (its first-pass zone set), skips the steps into the nodes below it that the trail
    /// records from the same zones; returns the node reached, its zone set.
    size_t skipKnownSteps(size_t k);
    /// Gives the nodes the first pass skipped the zones that pass reached.
    void settleSkipped();
    /// Records the first-pass step from node k into the trail.
    void remember(size_t k, const dbm::fed_t &result);
    /// The depth of node k's path state (k >= 1).
    size_t depthOf(size_t k) const { return top->depth + 1 - k; }
    /// A step of a forward pass: what node k reaches in its time successor (across the successor's
    /// edges, after delay and extrapolation with drift) narrows the successor's zone, unless kept
    /// tells that after the first pass the zone already lay inside it. False when nothing is reached.
    bool forwardStep(size_t k, bool first, bool &kept);
    /// Node k's zone &= other.
    void intersect(size_t k, const dbm::fed_t &other);
    /// Whether a <= b, for zones of node's state.
    bool included(const Node &node, const dbm::fed_t &a, const dbm::fed_t &b);
    /// A freshly worked out zone as the cache holds it.
    dbm::fed_t hold(const dbm::fed_t &zone) { return cached() ? zones.hold(zone) : zone; }
    /// The zone operations above take their results from the step caches (fast mode only).
    bool cached() const { return analysis == CycleAnalysis::Fast; }
    /// Node k's successor in time: the last node for the first, the one before it otherwise.
    size_t timeSuccessor(size_t k) const { return k == 0 ? length - 1 : k - 1; }
    /// Node k of the cycle: the new state's for 0, else that of the path state at depthOf(k).
    Node &node(size_t k) { return k == 0 ? head : path[depthOf(k)]; }

    base::HashTable<Entry> table;
    Entry *top = nullptr;
    base::Pointer<System> system;
    PassedList *passed;
    RWaitingStack *pending;
    RWaitingStack *enlarged;
    const RSuccessor *expected = nullptr;
    pipeline::Filter<Successor, Successor> *successor;
    pipeline::Filter<Successor, Successor> *delay;
    pipeline::Filter<Successor, Successor> *extrapolation;
    DummySink *dummy;
    static constexpr size_t NO_CHAIN = ~size_t{0};
    static constexpr size_t HEAD = ~size_t{0}; ///< the new state's node in changed
    /// The cycle's nodes: the new state's (head) and the path states' by depth, whose zones the
    /// analyses narrow and restoreChain gives back; length counts the current cycle's nodes.
    Node head;
    std::vector<Node> path;
    size_t length = 0;
    /// Depths (HEAD for the new state's node) whose zones the last analysis may have narrowed.
    std::vector<size_t> changed;
    std::vector<uint32_t> scratch;
    /// The chain by depth: what leads into the zone above, from headChain (the new state's zone with
    /// headResets freed) down. Between chainLow and chainHigh each zone is what leads into the one
    /// above it over the path's steps; headChained tells that chainHigh's zone leads into headChain.
    /// A new state starts its chain afresh (headKnown false) and keeps the part below where it meets
    /// the earlier one.
    std::vector<dbm::fed_t> chainZones;
    size_t chainLow = NO_CHAIN;
    size_t chainHigh = NO_CHAIN;
    dbm::fed_t headChain;
    std::vector<uint64_t> headResets;
    bool headKnown = false;
    bool headChained = false;
    /// The latest first-pass forward step into the path state at each depth: the bodies it went from
    /// and to and the zone it reached, held so that their addresses name them. A new state at a depth
    /// forgets its record.
    struct Trail {
        dbm::fed_t source;
        dbm::fed_t target;
        dbm::fed_t result;
        bool valid = false;
    };
    std::vector<Trail> trail;
    /// Ranges of nodes, lowest and highest, whose first-pass zones are still in the trail.
    std::vector<std::pair<size_t, size_t>> skipped;
    CycleAnalysis analysis = CycleAnalysis::Fast;
    ZoneTable zones;
    StepCache elementSteps; ///< of the steps into the new state, valid within one element's tryPut
};

/// The robust search: a stop sink downstream receives the first goal state ("verifier:EXPRESSION").
class RobustReachabilityChecker : public pipeline::CompoundFilter<Successor, Successor> {
public:
    static RobustReachabilityChecker *newInstance(const FilterConfiguration *configuration);

    explicit RobustReachabilityChecker(const FilterConfiguration *configuration);
    RobustReachabilityChecker(const RobustReachabilityChecker &) = delete;
    RobustReachabilityChecker &operator=(const RobustReachabilityChecker &) = delete;

    void prepare() override;
    void unprepare() override;
    void setProperty(const int *key, const void *value) override;
    /// The whole search from the initial successor, whose state passes to the checker; true.
    bool tryPut(Successor *initial) override;
    void setCycleAnalysis(CycleAnalysis value) { dfs->setCycleAnalysis(value); }

private:
    bool stopping() const;

    PassedList *passed;
    pipeline::Filter<Successor, Successor> *successor;
    pipeline::Filter<Successor, Successor> *traceStore;
    pipeline::Filter<SymbolicState, Successor> *transition;
    pipeline::Filter<Successor, Successor> *delay;
    pipeline::Filter<Successor, Successor> *query;
    pipeline::Filter<Successor, Successor> *extrapolation;
    pipeline::Filter<Successor, Successor> *progress;
    /// Where a transition taken from the waiting stack enters: the progress filter unless silent.
    pipeline::Sink<Successor> *head = nullptr;
    ExpansionHandOver *handOver;
    ExpansionRestore *restore;
    RWaitingStack *pending;
    RWaitingStack *enlarged;
    RobustDFSStack *dfs;
    pipeline::While<Successor> *branch;
    StateDuplicator *duplicator;
    bool stop = false;
    bool traceStoreGiven = false;
    bool silent = false;
    bool branchWired = false;
};
