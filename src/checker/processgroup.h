#pragma once

// The processes that verify one query file together. The serial program is one process; each
// process of kalmurcheck-mpi runs the whole program, and process 0 alone prints the results. Each
// program links its own form of these functions.

#include <cstdint>

/// Joins the group (MPI start-up in kalmurcheck-mpi, with its finalisation registered to run at exit).
/// Call once, first thing in main; may change the arguments.
void startProcessGroup(int *argc, char ***argv);

/// This process's number, 0 for the one that prints; 0 in the serial program.
int32_t processNumber();
/// The number of processes; 1 in the serial program.
int32_t processCount();

/// Returns when every process has arrived here (before each property). A process other than 0, idle
/// while process 0 answers a property alone, sleeps in growing pauses and so may return up to 4 ms
/// after process 0; process 0 waits without pauses.
void synchroniseProcesses();

/// Before a process other than 0 reports an exception that ends it: every process runs the same model
/// and properties, so process 0 mostly meets the same one, prints it and ends the group; this waits a
/// while for that, so that the text is printed once, and returns when it does not come (the failure was
/// this process's alone). Returns at once on process 0 and in the serial program.
void awaitAbortByFirstProcess();

/// After a failure that the other processes do not meet at the same moment (an exception that reaches
/// main, a fatal report): flushes the output and ends every process with status 1, since they may wait
/// for this one forever. Returns at once in the serial program, whose caller ends normally.
void abortProcessGroup();

/// The signal by which the launcher passes Ctrl-C on: mpirun ends its processes with SIGTERM when it is
/// interrupted itself. 0 in the serial program, which sees Ctrl-C as SIGINT alone.
int groupInterruptSignal();
