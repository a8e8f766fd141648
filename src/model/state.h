#pragma once
// Implemented in model/state.cpp.
//
// The interface through which expressions see a state, and the discrete part shared by symbolic and
// concrete states.

#include "dbm/constraints.h"

#include <cstddef>
#include <cstdint>

class System;
class Location;
class SymbolicState;
class ConcreteState;

/// What an expression sees of a state: integer and meta variables, current locations, the system and
/// the clocks (a zone or real values). Clock numbers are positions in the system's clock list, clock 0
/// the reference clock; bounds are raw (bound * 2, plus 1 when not strict).
///
/// The one data member is the double result cell: evaluating a double-valued expression on a state
/// writes it, and the caller reads the cell of the same object right after. No constructor initialises
/// or copies it.
class PublicState {
public:
    PublicState() {}
    PublicState(const PublicState &) {}
    PublicState &operator=(const PublicState &) { return *this; }
    virtual ~PublicState() = default;

    virtual int32_t *getVariables() = 0;
    virtual const int32_t *getVariables() const = 0;
    virtual int32_t *getMetaVariables() = 0;
    /// Conjoins n constraints; false when no clock valuation remains.
    virtual bool tighten(const constraint_t *constraints, size_t n) = 0;
    /// Whether x_i - x_j within raw can hold; the state is not changed.
    virtual bool satisfies(unsigned i, unsigned j, int32_t raw) = 0;
    /// clock := value
    virtual void reset(unsigned clock, int32_t value) = 0;
    /// clock i := clock j
    virtual void assignClock(unsigned i, unsigned j) = 0;
    virtual Location *getLocation(unsigned process) = 0;
    virtual System *getSystem() const = 0;
    /// Concrete states only.
    virtual void setClock(unsigned clock, double value) = 0;
    /// Concrete states only.
    virtual void getClock(unsigned clock, double &value) = 0;
    virtual SymbolicState *getSymbolicState() { return nullptr; }
    virtual ConcreteState *getConcreteState() { return nullptr; }

    double getDoubleResult() const { return doubleResult; }
    void setDoubleResult(double value) { doubleResult = value; }

private:
    double doubleResult;
};

/// Counted int32 array: the integer or the meta variables of a discrete state. Arrays of one system
/// always have equal counts; copies and comparisons rely on it.
struct IntArray {
    uint32_t count;
    int32_t *values;

    /// count n, values not initialised.
    explicit IntArray(int32_t n);
    IntArray(const IntArray &other);
    IntArray &operator=(const IntArray &) = delete;
    ~IntArray();

    /// The first count values (this array's count) are equal; an empty array equals anything.
    bool operator==(const IntArray &other) const;
    /// Copies this array's count values from other.
    void copyFrom(const IntArray &other);
};

/// The discrete part of a state: its system, the current location of every process, the integer
/// variables (compared) and the meta variables (carried, never compared). Array sizes come from the
/// system and never change.
class DiscreteState : public PublicState {
public:
    /// Values zeroed; the locations are unset until the creator sets them.
    explicit DiscreteState(System *system);
    DiscreteState(const DiscreteState &other);
    DiscreteState &operator=(const DiscreteState &) = delete;
    ~DiscreteState() override;

    int32_t *getVariables() override { return variables.values; }
    const int32_t *getVariables() const override { return variables.values; }
    int32_t *getMetaVariables() override { return metaVariables.values; }
    /// No range check.
    Location *getLocation(unsigned process) override { return locations[process]; }
    System *getSystem() const override { return system; }

    void setLocation(unsigned process, Location *location) { locations[process] = location; }
    /// The contiguous array of current locations, one per process, in process order.
    Location *const *getLocations() const { return locations; }
    size_t getProcessCount() const { return processCount; }

    IntArray &getIntArray() { return variables; }
    const IntArray &getIntArray() const { return variables; }
    IntArray &getMetaArray() { return metaVariables; }
    const IntArray &getMetaArray() const { return metaVariables; }

    /// Same locations and integer values; meta variables are not compared.
    bool equalDiscrete(const DiscreteState &other) const;

protected:
    /// Selection of the urgency queries: the mask when given, else the group (below 0: every process).
    bool isSelected(size_t process, int32_t group, const char *mask) const;
    /// Whether an urgent synchronisation is enabled among the selected processes; guards and
    /// synchronisations are evaluated on this state.
    bool urgentSyncEnabled(int32_t group, const char *mask);

    System *system;
    Location **locations;
    uint64_t processCount;
    IntArray variables;
    IntArray metaVariables;
};
