#pragma once

// The fixed keys of pipeline properties, one per text "verifier:NAME". A key
// is the address of its text: elements compare keys by identity, never by
// text, and ignore every key they do not test for. "Kept" values must stay
// alive for the run; other pointed-to values are copied during the call.

namespace pipeline::key {

extern const int *const SYSTEM;          // the executable model's System, kept (counted where held)
extern const int *const EXPRESSION_INFO; // the property's ExtrapolationInfo, kept
extern const int *const TRACESTORE;      // the TraceStore, kept; not null also means traces are wanted
extern const int *const STOP;            // ignored: the arrival tells the receiver to stop
extern const int *const REACHEDSTATE;    // the SymbolicState that satisfied the property, kept
extern const int *const CHECKTRACE;      // ignored: the arrival switches trace checking on
extern const int *const SILENT;          // pointer to bool
extern const int *const REUSE;           // pointer to bool (reuse of the state space)
extern const int *const EXPRESSION;      // an Expression, counted
extern const int *const MINCOST;         // pointer to int (cost bound)
extern const int *const JOB;             // the AbstractJob of the property, kept
extern const int *const INFCOST;         // a function pointer (infimum-cost function)
extern const int *const SUPCOST;         // a function pointer (supremum-cost function)
extern const int *const PRUNING;         // a function pointer (cost function by which stores prune)
extern const int *const REMAINING;       // unused
extern const int *const PRUNE_SATISFYING_STATES; // unused
extern const int *const REDUCE;                  // pointer to bool (minimal-constraint-system representation)
extern const int *const PASSEDSIZE;              // pointer to int (hash bits of the bit-state table)
extern const int *const RANDOMISE;               // the pointer itself as a flag: not null means true
extern const int *const PRIORITYFUNCTION;        // a function pointer (priority of a state)
extern const int *const STATISTICS;              // the job's StatisticsCollector, kept
extern const int *const EDGESELECTOR;            // unused
extern const int *const EXTRAPOLATE_LU;          // pointer to bool (lower/upper-bound extrapolation)
extern const int *const REUSE_KEYS;              // pointer to bool
extern const int *const SCALARSET_INFO;          // the compiler's scalarset information, read during the call
extern const int *const SPACEOPT;                // pointer to int (space-optimisation level 0 to 3)
extern const int *const COLOR_STATE_SET;         // the shared state table, counted
extern const int *const STATE_ORDER;             // pointer to int: 0 queue, 1 stack, 2 priority
extern const int *const VELNO_DRIFT;             // pointer to bool (drift switched on)
extern const int *const TARGET_ORDER;            // ignored: the arrival switches target ordering on
extern const int *const SUP_FEEDBACK;            // the model checker's record for sup/inf results, kept
extern const int
    *const RECORD_SOURCE; // the pointer itself as a flag: not null keeps a copy of the source state
extern const int *const TURN_ACTION;         // unused
extern const int *const EXTRAPOLATOR_FILTER; // unused
extern const int *const ACTIVEPROC;          // pointer kept by the delay filter
extern const int *const PROBABILITY;         // pointer to double (probability bound of the job)
extern const int *const DELTAMINUS;          // pointer to double
extern const int *const DELTAPLUS;           // pointer to double
extern const int *const RUNBOUND;            // unused
extern const int *const ALPHA;               // pointer to double
extern const int *const BETA;                // pointer to double
extern const int *const EPSILON;             // pointer to double
extern const int *const HISTOBARS;           // pointer to int (number of histogram bars)
extern const int *const HISTOWIDTH;          // pointer to double (histogram bar width)
extern const int *const FEEDBACK;            // the model checker's feedback text, appended to, kept
extern const int *const NBRUNS;              // pointer to int (number of runs)
extern const int *const RATIO_U0;            // pointer to double
extern const int *const RATIO_U1;            // pointer to double
extern const int *const CMPPARAM;            // pointer to bool
extern const int *const SMCCOVER;            // pointer to bool
extern const int *const SMCLOG;              // pointer to bool (write a run log)
extern const int *const SMCLOGFILENAME;      // pointer to the log file's name (a C string pointer), kept
extern const int *const SMCSTOPCONDITION;    // an Expression ending a simulation run (or null), kept
extern const int *const SMCDELAYVARIABLE;    // pointer to the variable that receives delays, kept
extern const int *const MEASUREMITLDEPTH;    // pointer to bool
extern const int *const SMCRESOLUTION;       // pointer to int (resolution of sampled output)
extern const int *const DELTATIME;           // pointer to double
extern const int *const OPTIONTRACE;         // pointer to int (the trace option)
extern const int *const SMCSAMPLINGTIME;     // pointer to double (sampling period)

} // namespace pipeline::key
