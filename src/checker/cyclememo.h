#pragma once
// Implemented in checker/cyclememo.cpp.
//
// Reuse of the robust search's cycle analyses. The analysis of a cycle depends only on the discrete
// states, transitions and conditions along it and on the zone that closes it, not on where the cycle
// lies on the depth-first path; unrolled cycles meet the same analysis again and again.

#include "dbm/fed.h"
#include "model/symbolicstate.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

/// How the robust search treats cycles. Fast unrolls a cycle through a state at most as many times as
/// the state has transitions, takes the outcome of an equal cycle met before, ends the fixpoints as
/// soon as the outcome is known, skips the fixpoint steps that cannot narrow a zone, and lets the
/// analyses of one new state share the start of their cycle list. Reference lets the unrolling budget
/// grow along the whole path and works every analysis out from scratch to its fixpoints: the slow
/// search that the fast one must agree with.
enum class CycleAnalysis { Fast, Reference };

/// Numbers discrete parts: equal discrete parts get the same number. Holds a discrete copy of each.
class DiscreteNumbering {
public:
    DiscreteNumbering() = default;
    ~DiscreteNumbering() { clear(); }
    DiscreteNumbering(const DiscreteNumbering &) = delete;
    DiscreteNumbering &operator=(const DiscreteNumbering &) = delete;

    /// The number of state's discrete part; hash must be discreteHash(state).
    uint32_t number(const SymbolicState *state, uint32_t hash);
    /// Forgets every number; the copies go back to their pool.
    void clear();

private:
    struct Known {
        SymbolicState *state; ///< owned discrete copy
        uint32_t number;
    };
    std::unordered_map<uint32_t, std::vector<Known>> table;
    uint32_t next = 0;
};

/// The outcome of one cycle analysis, as RobustDFSStack::checkCycle returns it.
struct CycleOutcome {
    bool result = false;
    bool widened = false;
    dbm::fed_t reached; ///< what the closing zone was widened by, when widened
};

/// Outcomes of cycle analyses keyed exactly by the cycle's steps (numbers, edge arrays, conditions,
/// as words) and the closing zone. Bounded: once the stored keys exceed the word limit, it starts
/// afresh. Valid for one system and one property, since the analysis extrapolates against both.
class CycleMemo {
public:
    explicit CycleMemo(size_t wordLimit = size_t(1) << 22) : wordLimit(wordLimit) {}

    /// The outcome stored for the steps and zone, or null.
    const CycleOutcome *find(const std::vector<uintptr_t> &steps, const dbm::fed_t &zone) const;
    void store(const std::vector<uintptr_t> &steps, const dbm::fed_t &zone, const CycleOutcome &outcome);
    void clear();
    size_t size() const { return count; }

private:
    struct Record {
        std::vector<uintptr_t> steps;
        dbm::fed_t zone;
        CycleOutcome outcome;
    };
    static uint64_t key(const std::vector<uintptr_t> &steps, const dbm::fed_t &zone);

    std::unordered_map<uint64_t, std::vector<Record>> records;
    size_t wordLimit;
    size_t words = 0;
    size_t count = 0;
};
