#pragma once

// The main routine of kalmurcheck and the process-wide state it shares with the query loop and the
// result output.

#include "base/pointer.h"
#include "smc/jobbase.h"

#include <cstdint>
#include <cstdio>

class ModelChecker;
namespace ZEDA {
class TimedAutomataSystem;
}

/// The one model checker of the run; empty before the model is loaded and once driverMain returns.
extern base::Pointer<ModelChecker> modelChecker;
/// The model as parsed; owned by the main routine.
extern ZEDA::TimedAutomataSystem *parsedSystem;
/// The open query file, closed at exit.
extern FILE *queryFile;

/// Thrown to end the run with a status once the reason is printed: driverMain catches it and releases
/// the model checker while the statics it refers to are still alive, which exit() from deep inside
/// the run would not. Not a std::exception, so that no handler of errors takes it for one.
struct ExitRequest {
    int status;
};

/// Ends the run with status by unwinding to driverMain (see ExitRequest).
[[noreturn]] void exitRun(int status);

/// Records that something went wrong without stopping the run (an aborted or interrupted property,
/// a trace file that could not be written): the program ends with status 1.
void noteFailure();

/// Records the verdict of a property (a job status code): any but satisfied makes the status 2 under
/// --status-by-verdict.
void noteVerdict(JobStatus code);

/// Ends the run with status 1 (exitRun) after saying why when the trace options ask for a trace the
/// model checker cannot give for the model: a concrete or pre-stable trace of a model with
/// priorities. Needs the global model checker.
void refuseTracesForPriorities();

/// How the program ends after its last output.
enum class ExitMode {
    /// Free the model checker, its stores and the model piece by piece, then return.
    FREE_MEMORY,
    /// Flush the output and end the process at once: a store of millions of states would otherwise
    /// take seconds to free entry by entry. Only for a process with nothing to finalise at exit.
    LEAVE_MEMORY,
};

/// The whole program: options, model, query file, properties. Returns the exit status; refused
/// options end the process with status 1 directly, unreadable files and errors in the model or
/// queries end the run with status 1 through exitRun. Call once per process.
int driverMain(int argc, char **argv, ExitMode exitMode);
