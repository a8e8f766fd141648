#pragma once

// The command line of kalmurcheck: the options record that the model checker copies, the settings
// only the driver reads, and the parser that fills both.

#include "checker/options.h"

#include <cstdint>
#include <string>

/// What the driver itself reads of the command line. One process-wide instance, `driverSettings`.
struct DriverSettings {
    bool progressIndicator = true; ///< -s clears it; off when the output is no terminal, unless --progress
    bool summaryAfter = false;     ///< -u: statistics after each property
    bool quiet = false;            ///< -q: no option summary, no warnings
    bool symbolicTraces = false;   ///< -y, -Y, -f
    bool preStableTraces = false;  ///< -Y
    bool traceFiles = false;       ///< -f
    std::string traceFilePrefix;   ///< -f
    bool xmlTraces = false;        ///< -X
    std::string xmlTracePrefix;    ///< -X
    int32_t xmlTraceCounter = 1;   ///< number of the next XML trace file of the run
    std::string jsonPath;          ///< --json; "-" for standard output
    bool statusByVerdict = false;  ///< --status-by-verdict
    bool terminalOutput = false;   ///< the human-readable output goes to a terminal
    bool queryGuessed = false;     ///< the query path was guessed from the model path
    int64_t seed = 0;              ///< -r; the start time by default
    std::string modelPath;
    std::string queryPath;
};

/// The options record handed to the model checker.
extern Options runOptions;
extern DriverSettings driverSettings;

/// Reads the options of argv in order into runOptions and driverSettings, then the model and query
/// paths. An unknown option, a missing argument or a refused value prints its message and the hint
/// line on standard error and ends the process with status 1; -v and -h (--version, --help) print the
/// version or the usage and end the run with status 0 (exitRun; 1 when the text could not be written).
/// argv must hold argc arguments, the program name first.
void parseCommandLine(int argc, char **argv);

/// The usage text on standard output; the "(default = n)" line shows the current hash-table bits.
void printUsage(const char *programName);

/// The query path guessed from a model path: the extension of its file name, when it is ".xml",
/// ".xta" or ".ta" in any case, becomes ".q". Empty for any other file name.
std::string guessQueryPath(const std::string &modelPath);

/// "model" or "query" when path names the run's model or query file (also through a link or another
/// spelling), else null: an output written there would destroy the input.
const char *inputFileKind(const std::string &path);

/// As inputFileKind, and "report" when path names the open --json report.
const char *writtenFileKind(const std::string &path);

/// True when the path ends in ".xml" in any case: such a model is read as XML.
bool isXmlPath(const std::string &path);
