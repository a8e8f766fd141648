#pragma once
// Implemented in model/symbolicstate.cpp, together with the state pool (System::allocateState,
// System::clearStatePool). collectGuards and collectInvariants are in model/decorators.cpp.
//
// A node of the zone graph: the discrete part plus a zone over all clocks.

#include "base/pointer.h"
#include "dbm/constraints.h"
#include "dbm/fed.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/state.h"
#include "model/system.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

/// Discrete state plus a federation over all clocks. Symbolic states come from their system's pool
/// (System::allocateState, the clone operations) and go back to it with release; users never create
/// or delete them. Copies share the zone body, which every zone operation copies before writing.
class SymbolicState : public DiscreteState {
public:
    using measure_t = StateMeasure;

    /// Empty federation over the system's clocks, keep 0, trace index -1. Used by the pool only.
    explicit SymbolicState(System *system);
    SymbolicState(const SymbolicState &) = delete;
    ~SymbolicState() override;

    /// Takes a reference to source's zone before dropping its own, so self-assignment is safe; copies
    /// the values, locations, trace index and keep flag.
    SymbolicState &operator=(const SymbolicState &source);

    /// Back to the system's pool; the caller must not use the state afterwards. Raises Bug "State
    /// released twice" for a state already in the pool.
    void release();
    SymbolicState *clone() const;
    SymbolicState *lazyClone() const;
    /// The zone is whatever the pool state held: the caller sets it before use.
    SymbolicState *cloneDiscrete() const;
    /// Locations, values and the two words; the target's zone is untouched.
    void copyDiscreteTo(SymbolicState &target) const;

    /// Lets time pass; clocks stopped by the locations' rates keep their values.
    void delay();
    relation_t relation(const SymbolicState &other) const;

    bool tighten(const constraint_t *constraints, size_t n) override;
    bool satisfies(unsigned i, unsigned j, int32_t raw) override;
    void reset(unsigned clock, int32_t value) override;
    void assignClock(unsigned i, unsigned j) override;
    /// Raises Bug "SymbolicState: clock <- double".
    void setClock(unsigned clock, double value) override;
    /// Raises Bug "SymbolicState: clock -> double".
    void getClock(unsigned clock, double &value) override;
    SymbolicState *getSymbolicState() override { return this; }
    ConcreteState *getConcreteState() override { return nullptr; }

    // A mask has one byte per process (non-zero selects, null selects all); a group below 0 selects
    // all processes, otherwise those of that group.
    bool isUrgent(const char *mask) const;
    bool isUrgent(int32_t group) const;
    bool isCommitted(int32_t group) const;
    bool hasUrgentSync(int32_t group, const char *mask);
    /// False for a null or empty array and when a process of the edges is in a loop entry.
    bool noLoopEntry(ConstEdgeArray edges) const;

    /// Hooks for the canonisation filters and the stores; they do nothing.
    void canonize(ConstEdgeArray edges);
    void zoneChanged();

    /// The measure its system installed (System::setMeasure) of this state, 0 when none.
    int32_t getMeasure();

    void printLocations(std::ostream &os, const char *mask = nullptr);
    void printValues(std::ostream &os);
    void printZone(std::ostream &os) const;
    void print(std::ostream &os, const char *mask = nullptr);
    /// The state record of a trace file.
    void writeXtr(std::ostream &os, bool minimal);

    /// Constraint-form guards of the edges, evaluated on a ConstraintRecorder into output.
    void collectGuards(std::vector<constraint_t> &output, ConstEdgeArray edges);
    /// Invariants of the selected processes' locations, evaluated on a ConstraintRecorder into output.
    void collectInvariants(std::vector<constraint_t> &output, const char *mask, int32_t group);

    dbm::fed_t &getZone() { return zone; }
    const dbm::fed_t &getZone() const { return zone; }
    void setZone(const dbm::fed_t &fed) { zone = fed; }
    int32_t getKeep() const { return keep; }
    void setKeep(int32_t value) { keep = value; }
    int32_t getTraceIndex() const { return traceIndex; }
    void setTraceIndex(int32_t index) { traceIndex = index; }

private:
    friend class System; // the pool

    dbm::fed_t zone;
    int32_t keep;
    int32_t traceIndex;
    bool pooled; ///< in the pool: guards against a second release
};

/// The item of the symbolic pipeline: a state, the transition that produced it and an optional
/// condition.
struct Successor {
    SymbolicState *state;
    ConstEdgeArray edges;
    base::Pointer<Expression> condition;

    Successor() : state(nullptr), edges(emptyEdgeArray) {}
    Successor(SymbolicState *state, ConstEdgeArray edges,
              const base::Pointer<Expression> &condition = nullptr)
        : state(state), edges(edges), condition(condition) {}
};
