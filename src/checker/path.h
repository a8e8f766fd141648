#pragma once

// Symbolic traces rebuilt from a Trace: the steps' states, zones and delays, for printing traces and for
// re-checking a trace found under an over-approximation.

#include "base/object.h"
#include "base/pointer.h"
#include "checker/trace.h"
#include "dbm/fed.h"
#include "model/decorators.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/symbolicstate.h"
#include "model/system.h"

#include <cstdint>
#include <deque>
#include <list>
#include <vector>

class FilterConfiguration;

/// One step of a regenerated trace. A list of steps is held through its last step; the predecessor
/// links keep the earlier steps alive, the successor links (set by linkForward) do not.
class Path : public base::Object {
public:
    /// Takes over state (a pool state holding one zone); it returns to the pool with the step. condition
    /// is the transition's own, besides its guards (the receivers a broadcast leaves out cannot receive).
    Path(const base::Pointer<Path> &predecessor, ConstEdgeArray edges, SymbolicState *state,
         const base::Pointer<Expression> &condition = nullptr);
    ~Path() override;
    Path(const Path &) = delete;
    Path &operator=(const Path &) = delete;

    /// Sets the successor links from last back to the first step, which it returns.
    static Path *linkForward(Path *last);
    /// Narrows every earlier step's zone to the valuations from which the rest of the trace can be taken.
    static void refineZones(Path *last);
    /// Chooses a delay for every step from last back to the first, starting from valuation (one double
    /// per clock, clock 0 included, inside last's zone), which ends as the valuation at the start of the
    /// first step. Raises std::out_of_range "Failed to generate trace" after 19 failed attempts.
    static void concretize(Path *last, std::vector<double> &valuation);

    const base::Pointer<Path> &getPredecessor() const { return predecessor; }
    Path *getSuccessor() const { return successor; }
    ConstEdgeArray getEdges() const { return edges; }
    SymbolicState *getState() const { return state; }
    double getDelay() const { return delay; }
    void setDelay(double value) { delay = value; }

private:
    base::Pointer<Path> predecessor;
    Path *successor;
    ConstEdgeArray edges;
    SymbolicState *state;
    base::Pointer<Expression> condition;
    double delay;
};

using PathList = std::list<base::Pointer<Path>>;

/// Replays trace from initial (not taken over) through a private chain of the configuration's filters
/// and gives the last step of the first replayed path whose state satisfies goal (the first path without
/// goal), or null. With a cost, the path whose state where goal holds costs least, the first of those
/// that cost as little: an optimal search keeps only the transitions of its trace, and their zones may
/// split on the way into paths of different costs. With the two lists given, a replay that fails leaves
/// in lastGeneration the steps from which the failing transition could not be taken and in relaxed the
/// ends of the replay continued from them with unconstrained zones. Raises Bug "Cannot generate the
/// trace" when the trace cannot be followed and no lists are given.
base::Pointer<Path> selectPath(const FilterConfiguration &configuration, SymbolicState *initial,
                               const base::Pointer<Trace> &trace, const base::Pointer<Expression> &goal,
                               PathList *lastGeneration = nullptr, PathList *relaxed = nullptr,
                               int32_t (*cost)(SymbolicState *) = nullptr);

/// Fills candidates with the last steps of every way of following trace.
void replayTrace(const FilterConfiguration &configuration, SymbolicState *initial,
                 const base::Pointer<Trace> &trace, std::deque<base::Pointer<Path>> &candidates,
                 PathList *lastGeneration, PathList *relaxed);

/// Lets delay pass in state on valuation (one double per clock): the clocks that run there advance by
/// it, the stopped ones keep their values. A negative delay goes back in time.
void letTimePass(SymbolicState *state, std::vector<double> &valuation, double delay);

/// The delay to go back in time in state from valuation (inside the state's first zone, for the clocks
/// that run), subtracted from the valuation. factor keeps a strict lower bound at a distance.
double chooseConcreteDelay(SymbolicState *state, System *system, std::vector<double> &valuation,
                           double factor);

/// Evaluates guards and clock updates on a federation held elsewhere instead of the wrapped state's own
/// zone.
class ProxyState : public StateDecorator {
public:
    ProxyState(PublicState *state, dbm::fed_t *zone) : StateDecorator(state), zone(zone) {}
    bool tighten(const constraint_t *constraints, size_t n) override;
    void reset(unsigned clock, int32_t value) override;
    void assignClock(unsigned i, unsigned j) override;

private:
    dbm::fed_t *zone;
};

/// Records which clocks the updates applied through it set, and where each clock's value after them comes
/// from, leaving the state unchanged; integer and meta values go to the caller's buffers.
class ResetRecorder : public SimulatingStateDecorator {
public:
    /// flags: one per clock (clocks of them), cleared by the caller.
    ResetRecorder(PublicState *state, int32_t *variables, int32_t *metaVariables, bool *flags, size_t clocks);
    void reset(unsigned clock, int32_t value) override;
    void assignClock(unsigned i, unsigned j) override;

    /// Per clock, the clock whose value before the updates it holds after them (itself when they leave it
    /// alone), or -1 when they set it to a constant.
    const std::vector<int32_t> &getOrigins() const { return origins; }
    /// Per clock, the constant the updates set it to; meaningful where getOrigins() is -1.
    const std::vector<int32_t> &getConstants() const { return constants; }

private:
    bool *flags;
    std::vector<int32_t> origins;
    std::vector<int32_t> constants;
};
