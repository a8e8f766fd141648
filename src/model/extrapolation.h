#pragma once
// Implemented in model/extrapolation.cpp.
//
// Per-clock extrapolation bounds collected from guards, invariants and properties, and the clock names
// of a system for the zone library's text output.

#include "dbm/constraints.h"
#include "dbm/zone.h"
#include "model/expression.h"
#include "model/modelvisitor.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <string>

class PublicState;

/// The maximal lower and upper bound of every clock (plain integers, not raw) and the difference
/// constraints that occur. A clock absent from a map has no bound (BOUND_MINUS_INFINITY). Visiting a
/// system, process, location or edge, or accepting it on an expression, collects bounds. Value
/// semantics.
class ExtrapolationInfo : public ModelVisitor, public ExpressionVisitor {
public:
    /// Clock 0 with lower and upper bound 0, no constraints.
    ExtrapolationInfo();

    /// Raises the upper bound of clock to b; false when it already was at least b.
    bool addUpperBound(unsigned clock, int32_t b);
    bool addLowerBound(unsigned clock, int32_t b);

    /// Raises every bound to other's and adds its constraints; true when anything changed.
    bool merge(const ExtrapolationInfo &other);
    /// The same, skipping the bounds of the excluded clocks.
    bool merge(const ExtrapolationInfo &other, const std::set<unsigned> &excluded);

    bool operator==(const ExtrapolationInfo &other) const;
    bool operator!=(const ExtrapolationInfo &other) const { return !(*this == other); }

    void print(std::ostream &os) const;

    const std::map<uint32_t, int32_t> &getLowerBounds() const { return lowerBounds; }
    const std::map<uint32_t, int32_t> &getUpperBounds() const { return upperBounds; }
    const std::set<constraint_t> &getConstraints() const { return constraints; }
    /// The clocks whose values a sup or inf query asks for. They get no bound here: the model checker
    /// gives them one from the model's constants, so that the zone graph stays finite.
    const std::set<uint32_t> &getQueriedClocks() const { return queriedClocks; }

    void visitLocation(Location &location) override;
    void visitEdge(Edge &edge) override;
    void visitSimpleConstraintExpr(SimpleConstraintExpr *expr) override;
    void visitClockExpr(ClockExpr *expr) override;
    void visitClockSupExpr(ClockSupExpr *expr) override;
    void visitClockInfExpr(ClockInfExpr *expr) override;

private:
    std::map<uint32_t, int32_t> lowerBounds;
    std::map<uint32_t, int32_t> upperBounds;
    std::set<constraint_t> constraints;
    std::set<uint32_t> queriedClocks;
};

/// Names the clocks of a system for the zone library's text output.
class SystemClockAccessor : public dbm::ClockAccessor {
public:
    /// Maps every clock position to the clock number its variable evaluates to on state.
    SystemClockAccessor(System *system, PublicState *state);
    SystemClockAccessor(const SystemClockAccessor &) = delete;
    SystemClockAccessor &operator=(const SystemClockAccessor &) = delete;
    ~SystemClockAccessor() override;

    std::string getClockName(uint32_t clock) const override;

private:
    System *system;
    uint32_t *map;
};
