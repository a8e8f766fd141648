#pragma once

// Diagnostic traces: printed on standard error, symbolically or with concrete delays, or written to
// trace files or XML trace files.

#include "base/pointer.h"
#include "model/expression.h"

#include <ostream>
#include <string>
#include <vector>

class AbstractJob;
class Path;
class SymbolicState;

/// Rebuilds the path of the job's traces and prints or writes it as the trace settings ask. Needs the
/// global model checker with the compiled model the traces were found on. A trace file that cannot be
/// opened or written is reported and counted as a failure of the run; the run goes on. Returns the
/// name of the trace file written, or an empty text when the trace was printed or not written.
std::string outputTrace(AbstractJob &job);

/// Whether a trace may be written to the file name: not when it names the model, the query file or
/// the report, which it would destroy; that is reported on standard error and counted as a failure of the
/// run.
bool traceFileAllowed(const std::string &name);

/// Chooses a concrete delay for every step of the path ending at last and returns the clock values at
/// its first step. goal may be null; when given, last's state must satisfy it (Bug otherwise). Raises
/// std::out_of_range when no delays fit the path's zones.
std::vector<double> concreteStart(Path *last, const base::Pointer<Expression> &goal);

/// Prints the path from first to last (linked forward) with the delays concreteStart chose and valuation,
/// the clock values it returned: the clocks advanced by the delays and reset by the transitions.
void printConcreteTrace(Path *first, Path *last, std::vector<double> valuation, std::ostream &os);

/// "\nState:\n", the locations, then every clock but the reference clock as "name=value " and the
/// variables as "name=value ", and a line end. valuation holds one value per clock.
void printConcreteState(SymbolicState *state, const std::vector<double> &valuation, std::ostream &os);
