#pragma once

// Scope ownership of one pooled symbolic state.

#include "model/symbolicstate.h"

/// Owns one pooled state for a scope: the state goes back to its pool when the guard dies, on a
/// return or an exception alike, unless handOn() passed it to a new owner first. A pointer and a test
/// in the destructor, cheap enough for the filters' hot paths. The guard may hold null.
class OwnedState {
public:
    explicit OwnedState(SymbolicState *state) noexcept : state(state) {}
    /// A state already in the pool (released twice) is a Bug, which ends the program from here.
    ~OwnedState() {
        if (state != nullptr) {
            state->release();
        }
    }
    OwnedState(const OwnedState &) = delete;
    OwnedState &operator=(const OwnedState &) = delete;

    SymbolicState *get() const noexcept { return state; }
    SymbolicState *operator->() const noexcept { return state; }

    /// Gives the state up to whoever the caller passes it to; the guard then holds nothing.
    SymbolicState *handOn() noexcept {
        SymbolicState *given = state;
        state = nullptr;
        return given;
    }

private:
    SymbolicState *state;
};
