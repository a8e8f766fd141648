#pragma once

#include <cstdint>

/// The settings of one verifier run that the model checker copies when it is created and passes on to
/// its searches and checkers; the driver fills it from the command line. Plain record: the log file
/// name points at text the driver keeps for the whole run.
struct Options {
    /// 0 difference bound matrices, 1 minimal constraint systems, 2 bit-state hashing, 3 convex-hull
    /// approximation.
    int32_t representation = 1;
    /// 0 breadth first, 1 depth first, 2 random depth first, 3 optimal first, 4 random optimal depth first.
    int32_t searchOrder = 0;
    /// 0 no trace, 1 some trace, 2 an optimal trace.
    int32_t traceKind = 0;
    /// 0 none, 1 fastest, 3 shortest.
    int32_t traceCriterion = 0;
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
    /// 0 automatic, 1 none, 2 difference, 3 location based, 4 lower/upper.
    int32_t extrapolation = 0;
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
