#pragma once

// The fixed keys of pipeline properties, one per text "verifier:NAME". A key
// is the address of its text: elements compare keys by identity, never by
// text, and ignore every key they do not test for. Each key's type names the
// value that comes with it; receivers take it with read(). "Kept" values must
// stay alive for the run; other pointed-to values are copied during the call.

#include "pipeline/key.h"

#include <cstdint>
#include <string>
#include <vector>

// The value types of the keys belong to the libraries above this one.
class CSS;
class Expression;
class ExtrapolationInfo;
class JobBase;
class StatisticsCollector;
class SymbolicState;
class System;
class TraceStore;
struct ScalarsetRecord;
struct SupFeedback;
enum class TraceKind : int32_t;

namespace pipeline::key {

/// A state's cost or priority, as the optimising orders and the pruning stores compute it.
using StateCost = int32_t (*)(SymbolicState *);

extern const Key<System *> SYSTEM; // the executable model's System, kept (counted where held)
extern const Key<const ExtrapolationInfo *> EXPRESSION_INFO; // the property's ExtrapolationInfo, kept
extern const Key<TraceStore *> TRACESTORE;      // the TraceStore, kept; not null also means traces are wanted
extern const Key<const void *> STOP;            // ignored: the arrival tells the receiver to stop
extern const Key<SymbolicState *> REACHEDSTATE; // the SymbolicState that satisfied the property, kept
extern const Key<const void *> CHECKTRACE;      // ignored: the arrival switches trace checking on
extern const Key<const bool *> SILENT;          // pointer to bool
extern const Key<const bool *> REUSE;           // pointer to bool (reuse of the state space)
extern const Key<Expression *> EXPRESSION;      // an Expression, counted
extern const Key<const int32_t *> MINCOST;      // pointer to int (cost bound)
extern const Key<JobBase *> JOB;                // the AbstractJob of the property, kept
extern const Key<StateCost> INFCOST;            // a function pointer (infimum-cost function)
extern const Key<StateCost> SUPCOST;            // a function pointer (supremum-cost function)
extern const Key<StateCost> PRUNING;            // a function pointer (cost function by which stores prune)
extern const Key<const void *> REMAINING;       // unused
extern const Key<const void *> PRUNE_SATISFYING_STATES; // unused
extern const Key<const bool *> REDUCE;        // pointer to bool (minimal-constraint-system representation)
extern const Key<const int32_t *> PASSEDSIZE; // pointer to int (hash bits of the bit-state table)
extern const Key<const void *> RANDOMISE;     // the pointer itself as a flag: not null means true
extern const Key<StateCost> PRIORITYFUNCTION; // a function pointer (priority of a state)
extern const Key<StatisticsCollector *> STATISTICS; // the job's StatisticsCollector, kept
extern const Key<const void *> EDGESELECTOR;        // unused
extern const Key<const bool *> EXTRAPOLATE_LU;      // pointer to bool (lower/upper-bound extrapolation)
extern const Key<const bool *> REUSE_KEYS;          // pointer to bool
extern const Key<const std::vector<ScalarsetRecord> *>
    SCALARSET_INFO;                            // the compiler's scalarset information, read during the call
extern const Key<const int32_t *> SPACEOPT;    // pointer to int (space-optimisation level 0 to 3)
extern const Key<CSS *> COLOR_STATE_SET;       // the shared state table, counted
extern const Key<const int32_t *> STATE_ORDER; // pointer to int: 0 queue, 1 stack, 2 priority
extern const Key<const bool *> VELNO_DRIFT;    // pointer to bool (drift switched on)
extern const Key<const void *> TARGET_ORDER;   // ignored: the arrival switches target ordering on
extern const Key<SupFeedback *> SUP_FEEDBACK;  // the model checker's record for sup/inf results, kept
extern const Key<SymbolicState *>
    RECORD_SOURCE; // the pointer itself as a flag: not null keeps a copy of the source state
extern const Key<const void *> TURN_ACTION;         // unused
extern const Key<const void *> EXTRAPOLATOR_FILTER; // unused
extern const Key<const char *> ACTIVEPROC;          // pointer kept by the delay filter
extern const Key<const double *> PROBABILITY;       // pointer to double (probability bound of the job)
extern const Key<const double *> DELTAMINUS;        // pointer to double
extern const Key<const double *> DELTAPLUS;         // pointer to double
extern const Key<const void *> RUNBOUND;            // unused
extern const Key<const double *> ALPHA;             // pointer to double
extern const Key<const double *> BETA;              // pointer to double
extern const Key<const double *> EPSILON;           // pointer to double
extern const Key<const int32_t *> HISTOBARS;        // pointer to int (number of histogram bars)
extern const Key<const double *> HISTOWIDTH;        // pointer to double (histogram bar width)
extern const Key<std::string *> FEEDBACK;           // the model checker's feedback text, appended to, kept
extern const Key<const int32_t *> NBRUNS;           // pointer to int (number of runs)
extern const Key<const double *> RATIO_U0;          // pointer to double
extern const Key<const double *> RATIO_U1;          // pointer to double
extern const Key<const bool *> CMPPARAM;            // pointer to bool
extern const Key<const bool *> SMCCOVER;            // pointer to bool
extern const Key<const bool *> SMCLOG;              // pointer to bool (write a run log)
extern const Key<const char *const *>
    SMCLOGFILENAME;                               // pointer to the log file's name (a C string pointer), kept
extern const Key<Expression *> SMCSTOPCONDITION;  // an Expression ending a simulation run (or null), kept
extern const Key<double *> SMCDELAYVARIABLE;      // pointer to the variable that receives delays, kept
extern const Key<const bool *> MEASUREMITLDEPTH;  // pointer to bool
extern const Key<const int32_t *> SMCRESOLUTION;  // pointer to int (resolution of sampled output)
extern const Key<const double *> DELTATIME;       // pointer to double
extern const Key<const TraceKind *> OPTIONTRACE;  // pointer to the trace kind of the run
extern const Key<const double *> SMCSAMPLINGTIME; // pointer to double (sampling period)

} // namespace pipeline::key
