#pragma once
// Implemented in search/extrapolationfilter.cpp.
//
// The global extrapolation of the symbolic search and the active-clock reduction that goes with it.

#include "base/pointer.h"
#include "dbm/constraints.h"
#include "dbm/fed.h"
#include "model/extrapolation.h"
#include "model/modelvisitor.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/connectable.h"

#include <cstdint>
#include <memory>
#include <vector>

class FilterConfiguration;

/// Extrapolates one zone in place; the state supplies the current locations to those that need them.
class Extrapolator {
public:
    virtual ~Extrapolator() = default;
    virtual void extrapolate(const SymbolicState *state, dbm::fed_t &zone) = 0;
};

/// Frees in every successor the clocks that no current location needs: a clock is active in a
/// location when the property or the bounds that hold from that location on compare it. Clock 0 and
/// "#tau" are never freed. Runs only as the base of ExtrapolationFilter.
///
/// Callers guarantee: "verifier:SYSTEM" before prepare; an "verifier:EXPRESSION_INFO" value is read
/// during the call only.
class ActiveClockReductionFilter : public pipeline::AbstractFilter<Successor, Successor>,
                                   public ModelVisitor {
public:
    ActiveClockReductionFilter() : clockCount(0) {}

    /// Rebuilds the active sets. Raises Bug without a System.
    void prepare() override;
    void setProperty(const int *key, const void *value) override;
    bool tryPut(Successor *successor) override;
    void visitLocation(Location &location) override;

    /// Per location of the table, its name, ":" and a tab and the name of each active clock.
    void printActiveClocks() const;

    /// The active clocks of a location (global index), increasing.
    const std::vector<uint32_t> &getActiveClocks(size_t location) const { return activeClocks[location]; }
    const ExtrapolationInfo &getInfo() const { return info; }

protected:
    ExtrapolationInfo info;
    base::Pointer<System> system;
    uint32_t clockCount;
    std::vector<std::vector<uint32_t>> activeClocks;

private:
    std::vector<uint8_t> marks; ///< one per clock, sized in prepare
};

/// The largest constant each clock is compared with in the model and in info, per clock index.
std::unique_ptr<int32_t[]> globalMaxBounds(const ExtrapolationInfo &info, System &system,
                                           uint32_t clockCount);

/// Adds to every unbounded federation its unbounded box, the valuations an infinitesimal clock drift
/// reaches beyond the largest constants (model and property). The robust search puts it where no
/// extrapolation filter, which adds them itself, runs.
///
/// Callers guarantee: "verifier:SYSTEM" before prepare.
class DriftFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// Raises Bug without a System.
    void prepare() override;
    void setProperty(const int *key, const void *value) override;
    bool tryPut(Successor *successor) override;

private:
    base::Pointer<System> system;
    ExtrapolationInfo info;
    std::unique_ptr<int32_t[]> maxBounds;
};

/// Extrapolates every successor's zone against the largest constant of each clock in the whole model
/// and property, without crossing any difference constraint that occurs there, then frees the
/// inactive clocks. With "verifier:VELNO_DRIFT" an unbounded federation also gets its unbounded box.
/// The fastest trace's "#tau" keeps only its lower bounds.
class ExtrapolationFilter : public ActiveClockReductionFilter, public Extrapolator {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    ExtrapolationFilter() : drift(false), tau(-1), constraintsEnd(nullptr) {}

    void prepare() override;
    void setProperty(const int *key, const void *value) override;
    bool tryPut(Successor *successor) override;
    void extrapolate(const SymbolicState *state, dbm::fed_t &zone) override;

    const int32_t *getMaxBounds() const { return maxBounds.get(); }
    const constraint_t *getConstraints() const { return constraints.get(); }
    size_t getConstraintCount() const { return size_t(constraintsEnd - constraints.get()); }

private:
    bool drift;
    int32_t tau; ///< the fastest trace's clock, or -1
    std::unique_ptr<constraint_t[]> constraints;
    constraint_t *constraintsEnd;
    std::unique_ptr<int32_t[]> maxBounds;
};
