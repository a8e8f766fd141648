/*
 * Lets an expression run against a state while choosing where its effects land. Two bases set the
 * defaults: one passes each call on, the other hides variables and drops clock changes, and their
 * subclasses reopen just the operations they need. Private buffers are filled at construction and
 * then take the writes; ModestState alone carries them back, and only when commit is called. The
 * recorders accept constraints without applying them, and the collect methods of SymbolicState use
 * one to list the clock constraints of guards and invariants.
 */
#include "model/decorators.h"

#include "base/exceptions.h"
#include "base/intutils.h"
#include "model/concretestate.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/symbolicstate.h"
#include "model/system.h"

#include <cstring>

namespace {

// Short arrays go through the unrolled copy, long ones through a block copy.
void copyValues(int32_t *to, const int32_t *from, size_t n) {
    // With n zero neither pointer is touched, so a state without variables may pass null here.
    if (n == 0)
        return;
    if (n < 180)
        base_copyInts(to, from, n);
    else
        std::memcpy(to, from, n * sizeof(int32_t));
}

} // namespace

// ---- StateDecorator --------------------------------------------------------------------------------

int32_t *StateDecorator::getVariables() {
    return state->getVariables();
}

// The member is a pointer to a non-const state, so the call picks the wrapped state's writable
// overload even from this const method. Around a ModestState, for example, a plain decorator
// therefore reads the buffer and not the old values.
const int32_t *StateDecorator::getVariables() const {
    return state->getVariables();
}

int32_t *StateDecorator::getMetaVariables() {
    return state->getMetaVariables();
}

bool StateDecorator::tighten(const constraint_t *constraints, size_t n) {
    return state->tighten(constraints, n);
}

bool StateDecorator::satisfies(unsigned i, unsigned j, int32_t raw) {
    return state->satisfies(i, j, raw);
}

void StateDecorator::reset(unsigned clock, int32_t value) {
    state->reset(clock, value);
}

void StateDecorator::assignClock(unsigned i, unsigned j) {
    state->assignClock(i, j);
}

Location *StateDecorator::getLocation(unsigned process) {
    return state->getLocation(process);
}

System *StateDecorator::getSystem() const {
    return state->getSystem();
}

void StateDecorator::setClock(unsigned clock, double value) {
    state->setClock(clock, value);
}

void StateDecorator::getClock(unsigned clock, double &value) {
    state->getClock(clock, value);
}

// This hands out the underlying state itself: work done through the result bypasses whatever a
// derived decorator redirects, such as ModestState's buffer.
SymbolicState *StateDecorator::getSymbolicState() {
    return state->getSymbolicState();
}

ConcreteState *StateDecorator::getConcreteState() {
    return state->getConcreteState();
}

// ---- ModestState -----------------------------------------------------------------------------------

ModestState::ModestState(PublicState *state, int32_t *buffer, size_t count)
    : StateDecorator(state), count(count), buffer(buffer) {
    // The buffer has to start as a full copy because commit writes back all count words, including
    // those no update touched. Take {x, y} = {1, 2} with x := y and y := x: both reads use the
    // const form and see 1 and 2, the buffer becomes {2, 1}, and commit completes the swap.
    copyValues(buffer, state->getVariables(), count);
}

int32_t *ModestState::getVariables() {
    return buffer;
}

// Overwrites the first count words, so a change made directly to the wrapped variables since
// construction is lost.
void ModestState::commit() {
    copyValues(state->getVariables(), buffer, count);
}

// ---- ConstStateDecorator ---------------------------------------------------------------------------

int32_t *ConstStateDecorator::getVariables() {
    // Null makes a stray access fail at once instead of reaching the wrapped values; subclasses
    // that support variables override all three getters.
    return nullptr;
}

const int32_t *ConstStateDecorator::getVariables() const {
    return nullptr;
}

int32_t *ConstStateDecorator::getMetaVariables() {
    return nullptr;
}

// Reporting success without looking at the constraints tells the evaluator that a valuation
// remains, so a conjunction is not cut short here.
bool ConstStateDecorator::tighten(const constraint_t *, size_t) {
    return true;
}

bool ConstStateDecorator::satisfies(unsigned, unsigned, int32_t) {
    return true;
}

void ConstStateDecorator::reset(unsigned, int32_t) {}

void ConstStateDecorator::assignClock(unsigned, unsigned) {}

Location *ConstStateDecorator::getLocation(unsigned process) {
    return state->getLocation(process);
}

System *ConstStateDecorator::getSystem() const {
    return state->getSystem();
}

void ConstStateDecorator::setClock(unsigned, double) {}

// Reading a clock changes nothing, so it is forwarded while setClock is ignored.
void ConstStateDecorator::getClock(unsigned clock, double &value) {
    state->getClock(clock, value);
}

// Null here and in getConcreteState keeps callers from reaching the wrapped state and changing it
// behind the decorator.
SymbolicState *ConstStateDecorator::getSymbolicState() {
    return nullptr;
}

ConcreteState *ConstStateDecorator::getConcreteState() {
    return nullptr;
}

// ---- SimulatingStateDecorator ----------------------------------------------------------------------

SimulatingStateDecorator::SimulatingStateDecorator(PublicState *state, int32_t *variables,
                                                   int32_t *metaVariables)
    : ConstStateDecorator(state), variables(variables), metaVariables(metaVariables) {
    // The counts come from the discrete state underneath, the values through the wrapped state's own
    // operations (a decorator in between may redirect them).
    DiscreteState *discrete = state->getSymbolicState();
    // The two getters act as a type query: a state that is not symbolic is tried as a concrete
    // one.
    if (discrete == nullptr)
        discrete = state->getConcreteState();
    // A wrapped ConstStateDecorator answers null to both questions, so simulating decorators
    // cannot be stacked on one another.
    if (discrete == nullptr)
        throw Bug("SimulatingStateDecorator needs a symbolic or concrete state");
    // This is the writable form: around a ModestState it copies the buffer with its pending
    // writes, not the values from before. Both target arrays must have room for the discrete
    // state's counts, since nothing checks their size.
    copyValues(variables, state->getVariables(), discrete->getIntArray().count);
    copyValues(metaVariables, state->getMetaVariables(), discrete->getMetaArray().count);
}

int32_t *SimulatingStateDecorator::getVariables() {
    return variables;
}

const int32_t *SimulatingStateDecorator::getVariables() const {
    return variables;
}

int32_t *SimulatingStateDecorator::getMetaVariables() {
    return metaVariables;
}

// ---- ResetIndicator --------------------------------------------------------------------------------

ResetIndicator::ResetIndicator(PublicState *state, int32_t *variables, int32_t *metaVariables,
                               std::vector<double> *clockValues)
    : SimulatingStateDecorator(state, variables, metaVariables), clockValues(clockValues) {}

// The clock indexes the vector unchecked, so clockValues must already have an entry for each clock
// that can be reset.
void ResetIndicator::reset(unsigned clock, int32_t value) {
    (*clockValues)[clock] = value;
}

// Takes the value clock j has now, so earlier updates count: from {0, 5, 7}, reset(1, 0) followed
// by assignClock(2, 1) leaves {0, 0, 0}.
void ResetIndicator::assignClock(unsigned i, unsigned j) {
    (*clockValues)[i] = (*clockValues)[j];
}

// ---- StepBackRecorder ------------------------------------------------------------------------------

StepBackRecorder::StepBackRecorder(PublicState *state, int32_t *variables, int32_t *metaVariables)
    : SimulatingStateDecorator(state, variables, metaVariables) {}

// Constraints pile up over successive calls in the order given, and true lets the evaluation go on
// to supply the rest.
bool StepBackRecorder::tighten(const constraint_t *c, size_t n) {
    constraints.insert(constraints.end(), c, c + n);
    return true;
}

// Entries stay in execution order, because a copy depends on the resets before it. The value must
// not be negative, as the sign marks a copy.
void StepBackRecorder::reset(unsigned clock, int32_t value) {
    resets.push_back({clock, value});
}

// Goes through the virtual copyClock, so a subclass that overrides it catches these copies too.
void StepBackRecorder::assignClock(unsigned i, unsigned j) {
    // The interpreter copies clocks through this operation: dropping it would lose x := y.
    copyClock(i, j);
}

// The sign tells the two kinds of entry apart: copying clock 3 into clock 2 stores {2, -3}, while
// resetting clock 2 to 3 stores {2, 3}.
void StepBackRecorder::copyClock(unsigned i, unsigned j) {
    resets.push_back({i, -static_cast<int32_t>(j)});
}

// ---- ConstraintRecorder ----------------------------------------------------------------------------

ConstraintRecorder::ConstraintRecorder(SymbolicState *state, std::vector<constraint_t> *output)
    : ConstStateDecorator(state), variables(state->getVariables()), metaVariables(state->getMetaVariables()),
      output(output) {}

// Points at the state's live values, not at a copy, so a write through it changes the state.
int32_t *ConstraintRecorder::getVariables() {
    return variables;
}

const int32_t *ConstraintRecorder::getVariables() const {
    return variables;
}

int32_t *ConstraintRecorder::getMetaVariables() {
    return metaVariables;
}

// The wrapped zone stays as it was; the constraints only reach the caller's vector, behind what it
// already holds.
bool ConstraintRecorder::tighten(const constraint_t *constraints, size_t n) {
    output->insert(output->end(), constraints, constraints + n);
    return true;
}

// ---- Collecting constraints of a symbolic state ----------------------------------------------------

void SymbolicState::collectGuards(std::vector<constraint_t> &output, ConstEdgeArray edges) {
    ConstraintRecorder recorder(this, &output);
    // The array must be non-null and end in null. Each result is ignored, since the aim is what
    // the guards pass to tighten.
    for (; *edges != nullptr; ++edges)
        const_cast<Edge *>(*edges)->applyGuard(&recorder);
}

void SymbolicState::collectInvariants(std::vector<constraint_t> &output, const char *mask, int32_t group) {
    ConstraintRecorder recorder(this, &output);
    for (size_t p = 0; p < processCount; ++p) {
        // Processes that the mask and group leave out contribute nothing.
        if (!isSelected(p, group, mask))
            continue;
        const base::Pointer<Expression> &invariant = locations[p]->getInvariant();
        // A location may have no invariant, which adds no constraint.
        if (invariant)
            invariant->evaluate(&recorder);
    }
}
