#pragma once
// Implemented in model/concretestate.cpp.
//
// A state of one simulation run: the discrete part plus a real value per clock.

#include "model/state.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>

/// The clock valuation of a concrete state, one double per clock, the reference clock 0 included.
struct ClockValues {
    double *values;
    uint64_t count;

    /// count values, all 0.0.
    explicit ClockValues(size_t count);
    ClockValues(const ClockValues &other);
    ClockValues &operator=(const ClockValues &) = delete;
    ~ClockValues();

    double &operator[](size_t clock) { return values[clock]; }
    double operator[](size_t clock) const { return values[clock]; }
};

/// Discrete state plus a clock valuation. Owned and deleted by the run that holds it (not pooled).
/// Clock constraints are tested against the valuation; non-strict ones with a one-sided tolerance.
class ConcreteState : public DiscreteState {
public:
    /// Tolerance of non-strict clock comparisons.
    static constexpr double TOLERANCE = 1e-14;

    /// All clocks 0.0; values zeroed; locations unset.
    explicit ConcreteState(System *system);
    ConcreteState(const ConcreteState &other);
    ConcreteState &operator=(const ConcreteState &) = delete;
    ~ConcreteState() override;

    /// A new initial state owned by the caller. Raises InitialStateUndefinedException when an
    /// invariant fails; the state is deleted on every exception.
    static ConcreteState *createInitial(System *system);

    /// Tests the constraints without changing anything.
    bool tighten(const constraint_t *constraints, size_t n) override;
    bool satisfies(unsigned i, unsigned j, int32_t raw) override;
    void reset(unsigned clock, int32_t value) override;
    void assignClock(unsigned i, unsigned j) override;
    void setClock(unsigned clock, double value) override;
    void getClock(unsigned clock, double &value) override;
    SymbolicState *getSymbolicState() override { return nullptr; }
    ConcreteState *getConcreteState() override { return this; }

    ClockValues &getClocks() { return clocks; }
    const ClockValues &getClocks() const { return clocks; }

    bool isCommitted() const;
    /// A mask has one byte per process; non-zero selects, null selects all.
    bool isCommitted(const char *mask) const;
    bool isUrgent(const char *mask) const;
    bool hasUrgentSync(const char *mask);
    bool canDelay(const char *mask);
    /// Adds 1 to the entry counter of every current location.
    void countEntries();
    void print(std::ostream &os, const char *mask = nullptr);

private:
    ClockValues clocks;
};
