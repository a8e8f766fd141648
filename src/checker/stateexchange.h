#pragma once

// One reachability search shared by every process of the group. Each discrete part has one owning
// process, chosen by its hash; the owner keeps all its zones, so inclusion is decided locally exactly
// as in a single store. Successors owned elsewhere travel to their owner in batches. The serial program
// links a form that never distributes.

#include "checker/trace.h"
#include "model/symbolicstate.h"

#include <cstdint>
#include <memory>
#include <vector>

class System;
struct SupFeedback;

/// What the exchange drives on this process: the local slice of the search.
class SearchSlice {
public:
    virtual ~SearchSlice() = default;
    /// Puts the initial state in, on the process that starts the search only; called by run, so that
    /// a model error it meets ends the search on every process as any other does.
    virtual void start() = 0;
    /// Explores one waiting state; false when none waits.
    virtual bool exploreOne() = 0;
    /// Puts a state that another process sent (a pool state, taken over) into the store; a goal it
    /// reaches stops the slice as a local one would. from is the state's step and its predecessor in
    /// the sender's trace store (the sender as process, a predecessor -1 for the initial state), null
    /// when no trace is kept.
    virtual void receive(SymbolicState *state, const TraceLink *from) = 0;
    /// A goal was reached here.
    virtual bool goalReached() const = 0;
    /// A search that keeps the cheapest goal (boundsCost) kept one here since it started.
    virtual bool goalKept() const = 0;
    /// Whether the waiting states can be explored by breadth-first levels.
    virtual bool hasLevels() = 0;
    /// Only when hasLevels: starts the next level, after which exploreOne explores only the states
    /// waiting now and answers false once they are explored, though their successors wait. Returns how
    /// many states the level holds, 0 when none waits (a waiting state the store dropped may still
    /// count as one).
    virtual uint64_t startLevel() = 0;
    /// Whether another process may explore this slice's waiting states of a level: it computes the same
    /// successors, which reach their owners as any forwarded state does. The same on every process.
    virtual bool sharesStates() const = 0;
    /// Only within a level: takes the next waiting state of the level out of the store as exploreOne
    /// does, but hands it to the caller (a pool state the caller releases) instead of exploring it;
    /// null when none is left.
    virtual SymbolicState *handOut() = 0;
    /// Explores a state that another process handed out (a pool state, taken over) as exploreOne
    /// explores a waiting state of its own.
    virtual void exploreHandedIn(SymbolicState *state) = 0;
    /// exploreOne explores every waiting state again.
    virtual void endLevels() = 0;
    /// Passed and waiting states of the local store.
    virtual uint64_t storedStates() = 0;
    /// Whether the search keeps the cheapest goal and prunes by its cost (the same on every process).
    virtual bool boundsCost() const = 0;
    /// The cost of the cheapest goal found here so far.
    virtual int32_t costBound() const = 0;
    /// Prunes by the cheapest goal of the whole group; only its cost, no goal, comes along.
    virtual void shareCostBound(int32_t bound) = 0;
};

/// What the whole group found; the same on every process.
struct ExchangeOutcome {
    bool found = false;       ///< some process reached a goal (or all sup/inf values)
    bool failed = false;      ///< some process met a model error; its slice is incomplete
    bool interrupted = false; ///< some process was interrupted
    bool stoppedClockSeen = false;
    uint64_t stored = 0;   ///< passed and waiting states of every store
    uint64_t explored = 0; ///< states explored by every process
};

/// The distribution of one search. Created by every process for the same property at the same point
/// (creation and destruction are collective), and used by one search at a time.
class StateExchange {
public:
    virtual ~StateExchange() = default;

    /// Whether this process starts the search with the initial state.
    virtual bool startsSearch() const = 0;
    /// Whether this process keeps states of the state's discrete part.
    virtual bool owns(const SymbolicState &state) const = 0;
    /// Queues every zone of state for its owner and releases state. When traces are kept, from is the
    /// state's own entry in this process's trace store: its step and local predecessor travel along.
    virtual void forward(SymbolicState *state, const TraceLink *from) = 0;
    /// Starts the search (on the process that starts it) and runs the local slice, exchanging states, until
    /// every process is idle with nothing in transit or one of them stops; in both cases every batch sent has
    /// been received when it returns. A model error of the slice ends the search on every process (outcome
    /// failed) instead of escaping.
    virtual ExchangeOutcome run(SearchSlice &slice) = 0;
    /// Combines the sup or inf records of every process, the same on each afterwards.
    virtual void reduce(std::vector<SupFeedback> &records) = 0;
    /// Collective, after run: whether any process kept a goal (goal: its entry in this process's store,
    /// or -1). The cheapest goal (ties: the lowest process) is followed back to the initial state by
    /// asking the owners along its chain in turn; on process 0 steps then holds the trace from the
    /// initial state, interned in its system. Needs an exchange created for traces.
    virtual bool collectTrace(const TraceStore &store, int32_t goal, int32_t cost,
                              std::vector<ConstEdgeArray> &steps) = 0;
};

/// How the job learns about explored states of the other processes: called on process 0 with the
/// number explored elsewhere since the last call.
using RemoteProgress = void (*)(void *context, uint64_t states);

/// The exchange for a search of system on this process group; null in the serial program and in a
/// group of one process, where the plain search runs. traced: the states carry their trace links.
std::unique_ptr<StateExchange> createStateExchange(System *system, bool traced, RemoteProgress progress,
                                                   void *progressContext);
