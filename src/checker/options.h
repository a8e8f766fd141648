#pragma once

#include "smc/tracekind.h"

#include <cstdint>

// The values are those of the command line's digits and of the option summary's tables.

/// How the passed and waiting states are stored: -C, the default, -Z and -A.
enum class Representation : int32_t {
    DIFFERENCE_BOUND_MATRICES = 0,
    MINIMAL_CONSTRAINT_SYSTEMS = 1,
    BIT_STATE_HASHING = 2,
    CONVEX_HULL = 3,
};

/// The order in which waiting states are explored: -b, -d, -o N.
enum class SearchOrder : int32_t {
    BREADTH_FIRST = 0,
    DEPTH_FIRST = 1,
    RANDOM_DEPTH_FIRST = 2,
    OPTIMAL_FIRST = 3,
    RANDOM_OPTIMAL_DEPTH_FIRST = 4,
};

/// The orders that explore by a cost, which need an optimality criterion.
inline bool isOptimalOrder(SearchOrder order) {
    return order == SearchOrder::OPTIMAL_FIRST || order == SearchOrder::RANDOM_OPTIMAL_DEPTH_FIRST;
}

/// What an optimal trace minimises. -t1 asks for the shortest trace and -t2 for the fastest.
enum class TraceCriterion : int32_t {
    NONE = 0,
    FASTEST = 1,
    SHORTEST = 3,
};

/// The extrapolation of zones: -n N. AUTOMATIC lets the model checker choose one of the others.
enum class ExtrapolationKind : int32_t {
    AUTOMATIC = 0,
    NONE = 1,
    DIFFERENCE = 2,
    LOCATION_BASED = 3,
    LOWER_UPPER = 4,
};

/// The settings of one verifier run that the model checker copies when it is created and passes on to
/// its searches and checkers; the driver fills it from the command line. Plain record: the log file
/// name points at text the driver keeps for the whole run.
struct Options {
    Representation representation = Representation::MINIMAL_CONSTRAINT_SYSTEMS;
    SearchOrder searchOrder = SearchOrder::BREADTH_FIRST;
    TraceKind traceKind = TraceKind::NONE;
    TraceCriterion traceCriterion = TraceCriterion::NONE;
    int32_t spaceOptimisation = 1; ///< 0 to 3
    uint32_t hashTableBits = 27;   ///< 5 to 32
    bool warnings = true;
    bool reuse = false;
    bool progress = true;
    bool parametricComparison = false;
    bool coverage = false;
    bool simulationLog = false;
    bool modestUpdates = false; ///< update semantics of Modest: updates read a snapshot
    bool measureMitlDepth = false;
    ExtrapolationKind extrapolation = ExtrapolationKind::AUTOMATIC;
    double deltaMinus = 0.01;
    double deltaPlus = 0.01;
    double timeStep = 0.01;
    double alpha = 0.05;
    double beta = 0.05;
    double epsilon = 0.05;
    double ratioU0 = 0.9;
    double ratioU1 = 1.1;
    double histogramWidth = 0;
    int32_t histogramBars = 100;
    int32_t resolution = 4000;
    const char *logFileName = nullptr;
    double samplingTime = 0;
};
