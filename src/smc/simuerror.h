#pragma once

// Reports of model errors met during a simulation run: no exception, but the owner's error flag and a
// description of the offending state in the feedback text.

#include "model/concretestate.h"
#include "model/edge.h"

#include <string>

class System;

/// The report half of the simulation stages. The flag and the feedback text belong to the owning
/// checker and the model checker; a null feedback pointer means only the flag is set.
class SimuError {
public:
    /// "is time-locked."; process -1 names the whole state.
    void reportTimeLock(ConcreteState *state, int process);
    void reportHybridGuard(ConcreteState *state, int process);
    /// No transition can be taken any more and the clocks must be followed in small steps (their rates
    /// change as time passes, or the property observes their values): a run bounded by steps cannot
    /// be followed to its end.
    void reportStepless(ConcreteState *state);
    void reportNondeterminism(ConcreteState *state, int process);
    void reportSanityViolation(ConcreteState *state, ConstEdgeArray transition, int process);

    bool *errorFlag = nullptr;
    System *system = nullptr;
    std::string *feedback = nullptr;

private:
    /// Sets the flag and replaces the feedback with the place, the clocks, the values and message.
    void report(ConcreteState *state, int process, const char *message, ConstEdgeArray transition);
};
