#pragma once

// Rendering of message keys and printing of the diagnostics that the parsed model collects.

#include <cstdint>
#include <string>

namespace ZEDA {
class TimedAutomataSystem;
struct error_t;
} // namespace ZEDA

/// The files that diagnostics name: a diagnostic whose span starts at or after queryStart (a global
/// position, see PropertyBuilder::getQueryTextStart) lies in the query file, any other in the model.
struct DiagnosticFiles {
    std::string model;
    std::string query;
    uint32_t queryStart = UINT32_MAX;

    /// The file name for the diagnostic.
    const std::string &of(const ZEDA::error_t &error) const;
};

/// Renders a message for output: every word that follows a "$" (up to the next tab, line feed,
/// carriage return, blank or ":") gets blanks for its underscores, the "$" goes, and a full stop is
/// added when the text does not end in ".", "!" or "?". An empty result stays empty. A "$" within a
/// name (after a letter, digit, "_", "$" or "#") is kept with the name.
std::string formatMessage(const std::string &text);

/// Prints the errors of system on standard error as "<fileName>:[<path>:]<line>: [error] <message>"
/// and ends the run with status 1 (exitRun) when there are any. Otherwise prints the warnings the same way,
/// unless quiet or noWarnings holds, and then clears them; unprinted warnings stay in the list. Only
/// process 0 of a group prints.
void printDiagnostics(ZEDA::TimedAutomataSystem &system, const std::string &fileName, bool quiet,
                      bool noWarnings);

/// As printDiagnostics, but each diagnostic names the file it lies in, and the answer is true after
/// printing errors instead of ending the run. In a group of processes only process 0 prints; the
/// others answer the same and drop their warnings.
bool reportDiagnostics(ZEDA::TimedAutomataSystem &system, const DiagnosticFiles &files, bool quiet,
                       bool noWarnings);
