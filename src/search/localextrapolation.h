#pragma once
// Implemented in search/localextrapolation.cpp.
//
// Extrapolation against bounds gathered from the current locations of all processes.

#include "base/pointer.h"
#include "dbm/fed.h"
#include "model/extrapolation.h"
#include "model/modelvisitor.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/connectable.h"
#include "search/extrapolationfilter.h"

#include <cstdint>
#include <vector>

class FilterConfiguration;

/// Max-bounds extrapolation of every successor with, per clock, the largest bound that the current
/// locations (each with the bounds holding from it on) and the property give it. Frees no clocks.
/// prepare raises RuntimeException "$Local_extrapolation_is_used_with_diagonal_constraints" when a
/// location's bounds hold a difference constraint, and Bug without a System.
///
/// Callers guarantee: "verifier:SYSTEM" before prepare; the model's locations were analysed.
class LocalExtrapolationFilter : public pipeline::AbstractFilter<Successor, Successor>,
                                 public ModelVisitor,
                                 public Extrapolator {
public:
    struct Bound {
        uint32_t clock;
        int32_t bound;
    };

    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    LocalExtrapolationFilter() : drift(false), clockCount(1) {}

    void prepare() override;
    void setProperty(const int *key, const void *value) override;
    bool tryPut(Successor *successor) override;
    void extrapolate(const SymbolicState *state, dbm::fed_t &zone) override;
    void visitLocation(Location &location) override;

    const std::vector<Bound> &getLocalBounds(size_t location) const { return localBounds[location]; }

private:
    bool drift;
    base::Pointer<System> system;
    std::vector<std::vector<Bound>> localBounds;
    ExtrapolationInfo info;
    uint32_t clockCount;
    std::vector<int32_t> bounds; ///< working array, one per clock, sized in prepare
};

/// Lower/upper-bound extrapolation of every successor with per-clock bounds gathered like those of
/// LocalExtrapolationFilter. With "verifier:EXTRAPOLATE_LU" false, or in a model with priorities or
/// broadcast receivers with clock guards, every clock but "#tau" gets the larger of its two bounds as
/// both. Same failures and guarantees as LocalExtrapolationFilter.
class LULocalExtrapolationFilter : public pipeline::AbstractFilter<Successor, Successor>,
                                   public ModelVisitor,
                                   public Extrapolator {
public:
    struct Bound {
        uint32_t clock;
        int32_t lower;
        int32_t upper;
    };

    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    LULocalExtrapolationFilter() : drift(false), clockCount(0), processCount(0), lu(true) {}

    void prepare() override;
    void setProperty(const int *key, const void *value) override;
    bool tryPut(Successor *successor) override;
    void extrapolate(const SymbolicState *state, dbm::fed_t &zone) override;
    void visitLocation(Location &location) override;

    const std::vector<Bound> &getLocalBounds(size_t location) const { return localBounds[location]; }

private:
    bool drift;
    base::Pointer<System> system;
    std::vector<std::vector<Bound>> localBounds;
    ExtrapolationInfo info;
    uint32_t clockCount;
    uint32_t processCount;
    bool lu;
    std::vector<int32_t> lower; ///< working arrays, one entry per clock, sized in prepare
    std::vector<int32_t> upper;
};
