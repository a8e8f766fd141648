#pragma once
// Implemented in model/decorators.cpp.
//
// States that wrap another state for one evaluation and decide, operation by operation, what is
// forwarded, redirected, recorded or ignored. Built on the caller's stack; the wrapped state and every
// buffer passed in belong to the caller and must outlive the decorator.

#include "dbm/constraints.h"
#include "model/state.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class SymbolicState;

/// Forwards every operation to the wrapped state.
class StateDecorator : public PublicState {
public:
    explicit StateDecorator(PublicState *state) : state(state) {}

    int32_t *getVariables() override;
    /// The wrapped state's writable form, so that a derived class redirecting it redirects both.
    const int32_t *getVariables() const override;
    int32_t *getMetaVariables() override;
    bool tighten(const constraint_t *constraints, size_t n) override;
    bool satisfies(unsigned i, unsigned j, int32_t raw) override;
    void reset(unsigned clock, int32_t value) override;
    void assignClock(unsigned i, unsigned j) override;
    Location *getLocation(unsigned process) override;
    System *getSystem() const override;
    void setClock(unsigned clock, double value) override;
    void getClock(unsigned clock, double &value) override;
    SymbolicState *getSymbolicState() override;
    ConcreteState *getConcreteState() override;

protected:
    PublicState *state;
};

/// Simultaneous assignment: reads of the integer variables (const form) give the values from before,
/// writes (writable form) go to the buffer, and commit makes the buffer the state's values. Meta
/// variables are not buffered.
class ModestState : public StateDecorator {
public:
    /// Copies count values of the wrapped state into buffer (at least count words).
    ModestState(PublicState *state, int32_t *buffer, size_t count);
    int32_t *getVariables() override;
    using StateDecorator::getVariables;
    /// Copies the buffer back into the wrapped state.
    void commit();

private:
    uint64_t count;
    int32_t *buffer;
};

/// Leaves the wrapped state alone: variables are null, clock tests hold, clock changes are ignored.
class ConstStateDecorator : public PublicState {
public:
    explicit ConstStateDecorator(PublicState *state) : state(state) {}

    int32_t *getVariables() override;
    const int32_t *getVariables() const override;
    int32_t *getMetaVariables() override;
    bool tighten(const constraint_t *constraints, size_t n) override;
    bool satisfies(unsigned i, unsigned j, int32_t raw) override;
    void reset(unsigned clock, int32_t value) override;
    void assignClock(unsigned i, unsigned j) override;
    Location *getLocation(unsigned process) override;
    System *getSystem() const override;
    void setClock(unsigned clock, double value) override;
    void getClock(unsigned clock, double &value) override;
    SymbolicState *getSymbolicState() override;
    ConcreteState *getConcreteState() override;

protected:
    PublicState *state;
};

/// Evaluation without effect: integer and meta writes go to private copies taken at construction.
/// The wrapped state must be a DiscreteState; the copies hold at least its array counts.
class SimulatingStateDecorator : public ConstStateDecorator {
public:
    SimulatingStateDecorator(PublicState *state, int32_t *variables, int32_t *metaVariables);
    int32_t *getVariables() override;
    const int32_t *getVariables() const override;
    int32_t *getMetaVariables() override;

protected:
    int32_t *variables;
    int32_t *metaVariables;
};

/// Updates on a separate clock valuation: resets and clock copies act on clockValues.
class ResetIndicator : public SimulatingStateDecorator {
public:
    ResetIndicator(PublicState *state, int32_t *variables, int32_t *metaVariables,
                   std::vector<double> *clockValues);
    void reset(unsigned clock, int32_t value) override;
    void assignClock(unsigned i, unsigned j) override;

private:
    std::vector<double> *clockValues;
};

/// One step backwards: records the clock constraints it is given and the resets and copies applied to
/// it, for System::computePredecessor.
class StepBackRecorder : public SimulatingStateDecorator {
public:
    /// A reset of clock to value (value >= 0), or a copy of clock -value into clock.
    struct reset_t {
        uint32_t clock;
        int32_t value;
    };

    StepBackRecorder(PublicState *state, int32_t *variables, int32_t *metaVariables);
    bool tighten(const constraint_t *constraints, size_t n) override;
    /// Records (clock, value).
    void reset(unsigned clock, int32_t value) override;
    /// The interpreter copies clocks through here: records (i, -j) like copyClock.
    void assignClock(unsigned i, unsigned j) override;
    /// Records (i, -j).
    virtual void copyClock(unsigned i, unsigned j);

    const std::vector<constraint_t> &getConstraints() const { return constraints; }
    const std::vector<reset_t> &getResets() const { return resets; }

private:
    std::vector<constraint_t> constraints;
    std::vector<reset_t> resets;
};

/// Works on the wrapped symbolic state's own values but diverts clock constraints into output.
class ConstraintRecorder : public ConstStateDecorator {
public:
    ConstraintRecorder(SymbolicState *state, std::vector<constraint_t> *output);
    int32_t *getVariables() override;
    const int32_t *getVariables() const override;
    int32_t *getMetaVariables() override;
    /// Appends the constraints to output; true.
    bool tighten(const constraint_t *constraints, size_t n) override;

private:
    int32_t *variables;
    int32_t *metaVariables;
    std::vector<constraint_t> *output;
};
