#pragma once
// Implemented in search/distancefilter.cpp.

#include "base/pointer.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/connectable.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

class FilterConfiguration;
class Location;
class Variable;

/// Static analysis for guided search: gives every edge and location of the model a distance towards
/// a target formula, built from a cost per edge taken and costs per other process involved, and
/// writes it into the model's edges and locations. 2147483647 means unreachable; sums saturate at
/// 2147483646. Clocks are left out unless KALMUR_DIST_CLOCKS is defined. The analysis ignores clock
/// values and invariants, so its "unreachable" is a hint, not a fact.
///
/// Callers guarantee: the System is compiled and analysed, and outlives the calculator.
class DistanceCalculator {
public:
    static constexpr int32_t unreachable = 2147483647;

    /// Reads KALMUR_DIST_EDGE, _PROC, _PROCL, _PROCE and _CLOCKS, indexes the edges and marks the
    /// locations reachable when channels and partners are ignored beyond their existence.
    explicit DistanceCalculator(System *system);

    /// Computes all distances for the target; whether the heuristic applies (the target reads a
    /// variable some edge writes, or a location, or at least does not use the deadlock predicate).
    bool setTarget(Expression *target);
    /// The analysis as a Graphviz graph of processes, shared variables and channels.
    void writeMap(std::ostream &os) const;

    /// x + y, staying at 2147483647 when x is there and saturating at 2147483646.
    static int32_t add(int32_t x, int64_t y);

private:
    using EdgeList = std::vector<const Edge *>; ///< in process and edge order, no repeats

    void buildIndices(const Expression *expression, const Edge *edge);
    void markReachable();
    bool isEnabled(const Edge *edge) const;
    void propagate(const Edge *edge, int32_t distance);
    int32_t processCosts(int32_t distance, const Process *process) const;
    bool isPrivate(size_t variable, const Process *process) const;
    bool counts(size_t variable) const;

    std::map<size_t, EdgeList> writers; ///< by variable index
    std::map<size_t, EdgeList> readers;
    std::map<uint32_t, EdgeList> senders; ///< by channel id
    std::map<uint32_t, EdgeList> receivers;
    int32_t edgeCost;
    int32_t processCost;
    int32_t processLocationCost;
    int32_t processEdgeCost;
    bool analyseClocks;
    base::Pointer<System> system;
    size_t processCount;
};

/// Writes the meta variable "#dist" of every successor from the distances of the edges just taken,
/// for the target-directed search order. Without "verifier:TARGET_ORDER" it passes everything on
/// untouched. A successor from which the analysis sees no way to the target is passed on with
/// "#dist" 2147483647, to be explored last: the analysis ignores clocks, so dropping it could lose
/// the target.
///
/// Callers guarantee: "verifier:SYSTEM" and "verifier:EXPRESSION" are set before prepare, and with
/// the target order the System has the "#dist" variable.
class DistanceFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    static pipeline::Connectable *newInstance(const FilterConfiguration *configuration);

    DistanceFilter() = default;
    DistanceFilter(const DistanceFilter &) = delete;
    DistanceFilter &operator=(const DistanceFilter &) = delete;
    ~DistanceFilter() override;

    void setProperty(const int *key, const void *value) override;
    /// Runs the analysis (and writes KALMUR_DIST_MAP) when the target order is set.
    void prepare() override;
    bool tryPut(Successor *successor) override;

    bool isActive() const { return active; }

private:
    bool targetOrder = false;
    bool active = false;
    DistanceCalculator *calculator = nullptr;
    base::Pointer<System> system;
    base::Pointer<Expression> target;
    Variable *distVariable = nullptr;
    int32_t cost = 0;
    int32_t extraCost = 1;
};
