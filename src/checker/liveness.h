#pragma once
// Implemented in checker/liveness.cpp.
//
// The depth-first search for a maximal run inside a state formula, which decides E[] and A<> properties
// and the liveness half of leads-to properties.

#include "base/hashtable.h"
#include "base/pointer.h"
#include "checker/waitingstack.h"
#include "dbm/fed.h"
#include "model/expression.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/compound.h"
#include "pipeline/filterconfiguration.h"
#include "search/deadlock.h"

#include <cstdint>
#include <utility>
#include <vector>

class DeadlockHelper;
class PassedList;

using WitnessPair = std::pair<int32_t, int32_t>;

/// The 32-bit hash of a state's discrete part: locations, then integer values seeded with the first.
uint32_t discreteHash(const SymbolicState *state);

/// Whether state stops clocks (x' == 0 in an invariant); scratch then holds the stopped-clock words of
/// System::getStoppedClocks.
bool stoppedClocks(SymbolicState *state, std::vector<uint32_t> &scratch);

/// Lets time pass backwards in zone, a zone of state, unless state forbids delay (urgent or committed
/// locations, an enabled urgent synchronisation); clocks that state stops keep their values. scratch
/// holds the stopped-clock words.
void pastIn(SymbolicState *state, dbm::fed_t &zone, std::vector<uint32_t> &scratch);

/// Waiting inside a state formula that must hold at every point of a delay, end points included. A
/// formula whose valuations are not one zone (x <= 1 || x >= 2) can fail in the middle of a delay
/// between two points where it holds; these operators never let time run across such a point.
class WaitInside {
public:
    /// The formula (null: none); its negation is built when it is not convex.
    void setFormula(Expression *formula);
    bool hasFormula() const { return formula.get() != nullptr; }

    /// Restricts state to the formula; false when no valuation is left.
    bool restrict(SymbolicState *state) const { return formula->evaluate(state) != 0; }
    /// state's zone, whose valuations satisfy the formula, becomes what waiting reaches from it
    /// without leaving the formula.
    void future(SymbolicState *state);
    /// zone, valuations of state that satisfy the formula, becomes the valuations of state from which
    /// waiting reaches zone without leaving the formula (clocks that state stops stay).
    void past(SymbolicState *state, dbm::fed_t &zone);

private:
    /// zone restricted by expression in state's discrete part; state is not changed.
    static dbm::fed_t where(Expression *expression, SymbolicState *state, const dbm::fed_t &zone);

    base::Pointer<Expression> formula;
    base::Pointer<Expression> negation; ///< only for a formula that is not convex
    std::vector<uint32_t> scratch;
};

/// Hands a transition filter, which takes over what it is given, a clone of the source state, and
/// tells the ExpansionRestore behind the filter which state the transitions really come from; the
/// source thus stays its owner's also when the enumeration throws.
class ExpansionHandOver : public pipeline::AbstractFilter<Successor, SymbolicState> {
public:
    explicit ExpansionHandOver(SymbolicState **source) : source(source) {}
    bool tryPut(Successor *successor) override;

private:
    SymbolicState **source;
};

/// Puts the source state back into the transitions; the clone comes back with the closing call, goes
/// back to the pool, and the closing call goes on with the source.
class ExpansionRestore : public pipeline::AbstractFilter<Successor, Successor> {
public:
    bool tryPut(Successor *successor) override;

    SymbolicState *source = nullptr;
};

/// The current depth-first path. A new successor that has the discrete part of a path state and whose
/// zone can cycle back into it is a witness (the pair of their trace indices goes downstream, and the
/// successor is kept until forgetClosing); any other successor is pushed. A cycle must keep the formula
/// ("verifier:EXPRESSION") at every point of its delays.
class DFSStack : public pipeline::AbstractFilter<Successor, WitnessPair> {
public:
    struct Node : base::HashNode<Node> {
        SymbolicState *state; ///< owned
        ConstEdgeArray edges;
        base::Pointer<Expression> condition;
        Node *below;
    };

    explicit DFSStack(PassedList *passed) : passed(passed) {}
    ~DFSStack() override;
    DFSStack(const DFSStack &) = delete;
    DFSStack &operator=(const DFSStack &) = delete;

    void setProperty(const int *key, const void *value) override;
    /// Always true. The state passes to the stack (or is kept as the closing successor).
    bool tryPut(Successor *successor) override;

    Node *getTop() const { return top; }
    /// Stores the top state as passed and frees the node.
    void pop();
    /// Frees every node without storing its state.
    void removeAll();
    /// Returns the successor that closed a cycle to the pool.
    void forgetClosing();
    size_t depth() const { return table.size(); }

private:
    struct Entry {
        SymbolicState *state;
        ConstEdgeArray edges;
        Expression *condition;
        dbm::fed_t zone;
    };

    bool cycle(Successor *successor, Node *candidate);
    /// zone, of the target of entry's transition, becomes the valuations of source from which the
    /// transition and waiting inside the formula lead into it.
    void stepBack(const Entry &entry, SymbolicState *source, dbm::fed_t &zone);
    void unlinkTop(bool store);

    base::HashTable<Node> table;
    Node *top = nullptr;
    base::Pointer<System> system;
    PassedList *passed;
    SymbolicState *closing = nullptr;
    std::vector<Node *> spare; ///< freed nodes, reused so that a push allocates nothing
    std::vector<Entry> path;   ///< the cycle test's entries, kept for their capacity
    WaitInside inside;
};

/// Reports a successor containing valuations that can neither take a transition nor let time pass.
/// Only looks at the successor: its state stays with the sender.
class DeadlockDetector : public pipeline::CompoundFilter<Successor, WitnessPair> {
public:
    explicit DeadlockDetector(const FilterConfiguration *configuration);
    DeadlockDetector(const DeadlockDetector &) = delete;
    DeadlockDetector &operator=(const DeadlockDetector &) = delete;

    void setProperty(const int *key, const void *value) override;
    /// Always true; the state stays the caller's.
    bool tryPut(Successor *successor) override;

private:
    bool subtract(dbm::fed_t *fed);

    DeadlockHelper *helper;
    dbm::fed_t candidate;
    std::vector<uint32_t> scratch;
};

/// Reports a successor in which time can pass without bound.
class UnboundednessDetector : public pipeline::AbstractFilter<Successor, WitnessPair> {
public:
    /// Always true; the state stays the caller's.
    bool tryPut(Successor *successor) override;

private:
    std::vector<uint32_t> scratch;
};

/// Restricts a successor to the formula ("verifier:EXPRESSION"), lets time pass as long as the formula
/// holds and applies the invariants.
class DelayInsideFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void setProperty(const int *key, const void *value) override;
    bool hasFormula() const { return inside.hasFormula(); }
    /// False (state back to the pool) when nothing is left.
    bool tryPut(Successor *successor) override;

private:
    WaitInside inside;
};

/// The liveness search ("verifier:EXPRESSION" the formula that must hold for ever). Each tryPut searches
/// depth-first from one successor and reports the first witness, a pair of trace indices, to its sink:
/// (stack state, closing successor) for a cycle, (s, s) for a time-locked or unbounded state s. The
/// passed list keeps the fully explored states until unprepare.
class LivenessChecker : public pipeline::CompoundFilter<Successor, WitnessPair> {
public:
    static LivenessChecker *newInstance(const FilterConfiguration *configuration);

    explicit LivenessChecker(const FilterConfiguration *configuration);
    LivenessChecker(const LivenessChecker &) = delete;
    LivenessChecker &operator=(const LivenessChecker &) = delete;

    void prepare() override;
    void unprepare() override;
    void setProperty(const int *key, const void *value) override;
    /// One search from successor, whose state passes to the checker; true.
    bool tryPut(Successor *successor) override;

    const WaitingStack *getWaitingStack() const { return waiting; }

private:
    class Branch;

    bool stopping() const;

    PassedList *passed;
    pipeline::Filter<Successor, Successor> *successor;
    pipeline::Filter<Successor, Successor> *traceStore;
    pipeline::Filter<Successor, Successor> *extrapolation;
    pipeline::Filter<SymbolicState, Successor> *transition;
    pipeline::Filter<Successor, SymbolicState> *expansion;
    ExpansionRestore *swap;
    WaitingStack *waiting;
    DFSStack *dfs;
    DeadlockDetector *deadlock;
    UnboundednessDetector *unbounded;
    DelayInsideFilter *delay;
    pipeline::Filter<Successor, Successor> *progress;
    Branch *branch;

    pipeline::Sink<Successor> *head = nullptr;
    bool silent = false;
    bool traceStoreGiven = false;
    bool stop = false;
};
