#pragma once

// The machine-readable result of a run (--json): one JSON object a line for each decided property,
// then one with the totals.

#include "base/position.h"
#include "smc/jobbase.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

/// What the report says about one property; filled by the job when its verdict comes.
struct PropertyResult {
    int32_t number = 0; ///< 1-based place in the query file
    int32_t line = 0;
    PropertyType type = AG_PROPERTY;
    /// Where the property stands in the query text (the parser's positions, see setQueryText).
    base::position_t source;
    std::string text;     ///< the parsed formula, for a property whose source is not known
    std::string status;   ///< one of the statuses named in statusName
    std::string feedback; ///< the result text printed under the verdict
    int64_t statesExplored = 0;
    int64_t statesStored = -1; ///< -1 when the check keeps no count
    double cpuSeconds = 0;
    uint64_t peakMemoryKiB = 0;
    std::string traceFile; ///< empty when no trace file was written
};

/// The report file, open from the start of the run to its end. Each line is flushed as it is written,
/// so a script reading a pipe sees each property when it is decided.
class JsonReport {
public:
    /// Opens path for writing, "-" standing for standard output. For "-", standard output is first
    /// duplicated for the report, then made a copy of standard error, so that everything else the run
    /// prints goes to standard error. Prints "Error opening PATH: reason" and ends the process with
    /// status 1 when the file cannot be opened. Call before anything is printed.
    explicit JsonReport(const std::string &path);

    /// Keeps the query file's text, so that each property is named as it was written. textStart is the
    /// parser's position of the text's first character after a byte order mark
    /// (PropertyBuilder::getQueryTextStart).
    void setQueryText(const std::string &text, uint32_t textStart);

    /// The line of one decided property; false when it could not be written (reported on standard
    /// error).
    bool property(const PropertyResult &result);
    /// The totals line; exitStatus is the status the program is about to return.
    bool totals(int exitStatus);

    /// The name of a job status code in the report ("satisfied", ..., "aborted"); interrupted names an
    /// aborted property that an interrupt ended.
    static const char *statusName(JobStatus code, bool interrupted);

private:
    struct Closer {
        void operator()(FILE *file) const { fclose(file); }
    };
    bool writeLine(const std::string &line);
    /// The property's text as written, on one line and without comments; empty when the source lies
    /// outside the query text.
    std::string sourceText(const base::position_t &source) const;

    std::unique_ptr<FILE, Closer> file;
    std::string path;
    std::string queryText;       ///< without a byte order mark
    uint32_t queryTextStart = 0; ///< the parser's position of queryText[0]
    int64_t counts[6] = {};      ///< properties by status, in the order of statusName
    bool writeFailed = false;
    int64_t properties = 0;
    int64_t statesExplored = 0;
    /// Whole milliseconds, as each property's time is measured: a sum of their decimal fractions in
    /// binary floating point would print as 0.30000000000000004.
    int64_t cpuMilliseconds = 0;
};

/// The peak resident memory of the process so far, in KiB.
uint64_t peakResidentMemoryKiB();
