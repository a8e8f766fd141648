#pragma once

// The command line of kalmurcheck: the options record that the model checker copies, the settings
// only the driver reads, and the parser that fills both.

#include "checker/options.h"

#include <cstdint>
#include <string>

/// What the driver itself reads of the command line. One process-wide instance, `driverSettings`.
struct DriverSettings {
    bool progressIndicator = true; ///< -s clears it
    bool summaryAfter = false;     ///< -u: statistics after each property
    bool quiet = false;            ///< -q: no option summary, no warnings
    bool symbolicTraces = false;   ///< -y, -Y, -f
    bool preStableTraces = false;  ///< -Y
    bool traceFiles = false;       ///< -f
    std::string traceFilePrefix;   ///< -f, at most 255 characters
    bool xmlTraces = false;        ///< -X
    std::string xmlTracePrefix;    ///< -X
    int32_t xmlTraceCounter = 1;   ///< number of the next XML trace file of the run
    std::string systemFileName;    ///< -x; stored only
    int64_t seed = 0;              ///< -r; the start time by default
    std::string modelPath;
    std::string queryPath;
};

/// The options record handed to the model checker.
extern Options runOptions;
extern DriverSettings driverSettings;

/// Reads the options of argv in order into runOptions and driverSettings, then the model and query
/// paths. A refused option or argument prints its message and ends the process with status 1; -v
/// prints the version and ends it with status 0; -h prints the usage and ends it with status 1.
/// Unknown letters are reported and skipped. argv must hold argc arguments, the program name first.
void parseCommandLine(int argc, char **argv);

/// The usage text on standard output; the "(default = n)" line shows the current hash-table bits.
void printUsage(const char *programName);

/// The query path guessed from a model path: its last ".xml" becomes ".q", or else its last ".xta",
/// or else its last ".ta". Empty when none of them occurs.
std::string guessQueryPath(const std::string &modelPath);
