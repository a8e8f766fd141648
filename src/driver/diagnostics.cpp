#include "driver/diagnostics.h"

#include "checker/processgroup.h"
#include "driver/driver.h"
#include "zeda/system.h"

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {

/// Whether c may stand in a name of the model language. A "$" after one is part of the name
/// (a$b_c), not the start of a key, so the name is printed as written.
bool isNameCharacter(char c) {
    return isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '#';
}

} // namespace

std::string formatMessage(const std::string &text) {
    std::string result;
    result.reserve(text.size() + 1);
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i++];
        if (c != '$' || (i >= 2 && isNameCharacter(text[i - 2]))) {
            result += c;
            continue;
        }
        // A key word: its underscores stand for blanks, up to the first delimiter, which is kept.
        while (i < text.size()) {
            char k = text[i];
            if (k == '\t' || k == '\n' || k == '\r' || k == ' ' || k == ':') {
                break;
            }
            result += k == '_' ? ' ' : k;
            ++i;
        }
    }
    if (!result.empty()) {
        char last = result.back();
        if (last != '.' && last != '!' && last != '?') {
            result += '.';
        }
    }
    return result;
}

const std::string &DiagnosticFiles::of(const ZEDA::error_t &error) const {
    return static_cast<uint32_t>(error.position.start) >= queryStart ? query : model;
}

namespace {

void printList(const std::vector<ZEDA::error_t> &list, const DiagnosticFiles &files, const char *kind) {
    for (const ZEDA::error_t &error : list) {
        // One write per line: the processes of the MPI program share standard error, and a line written
        // in pieces would interleave with theirs.
        std::ostringstream line;
        line << files.of(error) << ':';
        if (!error.start.path.empty()) {
            line << error.start.path << ':';
        }
        line << static_cast<uint32_t>(error.start.line) << ": [" << kind << "] "
             << formatMessage(error.message) << '\n';
        std::cerr << line.str();
    }
}

} // namespace

bool reportDiagnostics(ZEDA::TimedAutomataSystem &system, const DiagnosticFiles &files, bool quiet,
                       bool noWarnings) {
    if (processNumber() != 0) {
        // Every process reads the same files and meets the same diagnostics; one copy is enough.
        system.clearWarnings();
        return system.hasErrors();
    }
    if (system.hasErrors()) {
        printList(system.getErrors(), files, "error");
        std::cerr.flush();
        return true;
    }
    if (system.hasWarnings() && !quiet && !noWarnings) {
        printList(system.getWarnings(), files, "warning");
        system.clearWarnings();
    }
    return false;
}

void printDiagnostics(ZEDA::TimedAutomataSystem &system, const std::string &fileName, bool quiet,
                      bool noWarnings) {
    if (reportDiagnostics(system, DiagnosticFiles{fileName, fileName}, quiet, noWarnings)) {
        exitRun(1);
    }
}
