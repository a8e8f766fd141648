#include "driver/jsonreport.h"

#include "checker/processgroup.h"
#include "checker/propertybuilder.h"
#include "smc/jobbase.h"
#include "zeda/parser.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Keys in the order written, so that a line reads in the order of the human-readable output.
using json = nlohmann::ordered_json;

const char *const statusNames[] = {"satisfied",           "not-satisfied", "maybe-satisfied",
                                   "maybe-not-satisfied", "aborted",       "interrupted"};

/// A number as the result text printed it, or the text itself when it is none ("inf", "nan"):
/// JSON has no infinity, and the writer would turn it into null, which means "no state counted".
json number(const std::string &text) {
    char *end = nullptr;
    double value = strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) {
        return text;
    }
    if (text.find_first_of(".eE") == std::string::npos && std::fabs(value) < 9e15) {
        return static_cast<int64_t>(value);
    }
    return value;
}

/// Reading a result text piece by piece; each step answers false and leaves nothing taken when the
/// text does not go on as expected.
class TextCursor {
public:
    explicit TextCursor(std::string_view text) : rest(text) {}

    bool take(std::string_view literal) {
        if (rest.substr(0, literal.size()) != literal) {
            return false;
        }
        rest.remove_prefix(literal.size());
        return true;
    }

    /// The text up to the next end, which is taken too.
    bool upTo(std::string_view end, std::string &value) {
        size_t at = rest.find(end);
        if (at == std::string_view::npos) {
            return false;
        }
        value = rest.substr(0, at);
        rest.remove_prefix(at + end.size());
        return true;
    }

    /// One of the relations "<=", ">=", "<" and ">", the longer ones first.
    bool relation(std::string &value) {
        for (const char *name : {"<=", ">=", "<", ">"}) {
            if (take(name)) {
                value = name;
                return true;
            }
        }
        return false;
    }

private:
    std::string_view rest;
};

/// The bounds of a sup or inf result text: one line per expression after the "sup{...}:" line,
/// "EXPR <= N", "EXPR < N", "EXPR < inf", "EXPR >= N", "EXPR > N" or "EXPR ???" when no state counted.
json boundValues(const std::string &feedback) {
    json bounds = json::array();
    std::istringstream lines(feedback);
    std::string line;
    std::getline(lines, line);
    const std::string unknown = " ???";
    while (std::getline(lines, line)) {
        if (line.size() > unknown.size() &&
            line.compare(line.size() - unknown.size(), unknown.size(), unknown) == 0) {
            bounds.push_back({{"expression", line.substr(0, line.size() - unknown.size())},
                              {"relation", nullptr},
                              {"bound", nullptr}});
            continue;
        }
        size_t valueAt = line.rfind(' ');
        size_t relationAt =
            valueAt == std::string::npos || valueAt == 0 ? std::string::npos : line.rfind(' ', valueAt - 1);
        if (relationAt == std::string::npos) {
            continue;
        }
        std::string relation;
        TextCursor cursor(std::string_view(line).substr(relationAt + 1, valueAt - relationAt - 1));
        if (cursor.relation(relation) && relation.size() == valueAt - relationAt - 1) {
            bounds.push_back({{"expression", line.substr(0, relationAt)},
                              {"relation", relation},
                              {"bound", number(line.substr(valueAt + 1))}});
        }
    }
    return bounds;
}

/// "... in [LOWER,UPPER]\nwith confidence C.\n" of a probability estimate.
json estimateValues(const std::string &feedback) {
    size_t at = feedback.find(" in [");
    if (at == std::string::npos) {
        return nullptr;
    }
    TextCursor cursor(std::string_view(feedback).substr(at + 5));
    std::string lower, upper, confidence;
    if (cursor.upTo(",", lower) && cursor.upTo("]\nwith confidence ", upper) &&
        cursor.upTo(".\n", confidence)) {
        return {{"estimate",
                 {{"lower", number(lower)}, {"upper", number(upper)}, {"confidence", number(confidence)}}}};
    }
    return nullptr;
}

/// "H0: Pr(PATH) >= BOUND\nwith confidence C.\n" (or H1 with "<=") of a hypothesis test.
json hypothesisValues(const std::string &feedback) {
    TextCursor cursor(feedback);
    std::string accepted = feedback.substr(0, 2), path, relation, bound, confidence;
    if ((cursor.take("H0: Pr(") || cursor.take("H1: Pr(")) && cursor.upTo(") ", path) &&
        cursor.relation(relation) && cursor.take(" ") && cursor.upTo("\nwith confidence ", bound) &&
        cursor.upTo(".\n", confidence)) {
        return {{"hypothesis",
                 {{"accepted", accepted},
                  {"relation", relation},
                  {"bound", number(bound)},
                  {"confidence", number(confidence)}}}};
    }
    return nullptr;
}

/// "Pr(..)/Pr(..) >= RATIO with confidence C.\n" of a comparison.
json comparisonValues(const std::string &feedback) {
    TextCursor cursor(feedback);
    std::string relation, ratio, confidence;
    if (cursor.take("Pr(..)/Pr(..) ") && cursor.relation(relation) && cursor.take(" ") &&
        cursor.upTo(" with confidence ", ratio) && cursor.upTo(".\n", confidence)) {
        return {{"comparison",
                 {{"relation", relation}, {"ratio", number(ratio)}, {"confidence", number(confidence)}}}};
    }
    return nullptr;
}

/// "E(max) = VALUE\n" (or min) of an expected value.
json expectedValues(const std::string &feedback) {
    TextCursor cursor(feedback);
    std::string value;
    for (const char *kind : {"max", "min"}) {
        if (cursor.take(std::string("E(") + kind + ") = ") && cursor.upTo("\n", value)) {
            return {{"expected", {{"kind", kind}, {"value", number(value)}}}};
        }
    }
    return nullptr;
}

/// The values of a result text: sup/inf bounds, a probability interval, an accepted hypothesis, a
/// comparison or an expected value; null for the texts without any.
json resultValues(PropertyType type, const std::string &feedback) {
    if (type == SUP_PROPERTY || type == INF_PROPERTY) {
        // An aborted or interrupted sup or inf has no result text: no bounds, not an empty list of them.
        json bounds = boundValues(feedback);
        return bounds.empty() ? json(nullptr) : json{{"bounds", std::move(bounds)}};
    }
    // The statistical checkers put "(N runs) " before their result.
    TextCursor cursor(feedback);
    std::string runs;
    std::string text = feedback;
    if (cursor.take("(") && cursor.upTo(" runs) ", runs)) {
        text = feedback.substr(std::string("(").size() + runs.size() + std::string(" runs) ").size());
    }
    for (json (*values)(const std::string &) :
         {estimateValues, hypothesisValues, comparisonValues, expectedValues}) {
        json found = values(text);
        if (!found.is_null()) {
            if (!runs.empty()) {
                found.begin().value()["runs"] = number(runs);
            }
            return found;
        }
    }
    return nullptr;
}

/// The text with its comments ("//" to the end of the line, "/* */" across lines) taken out, each block
/// comment leaving a blank and the line ends inside it.
std::string withoutComments(const std::string &text) {
    std::string kept;
    kept.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            i = std::min(text.find('\n', i), text.size());
        } else if (text.compare(i, 2, "/*") == 0) {
            size_t end = text.find("*/", i + 2);
            end = end == std::string::npos ? text.size() : end + 2;
            // A comment parts the tokens around it, as a blank does.
            kept += ' ';
            kept.append(
                static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                               text.begin() + static_cast<std::ptrdiff_t>(end), '\n')),
                '\n');
            i = end;
        } else {
            kept += text[i++];
        }
    }
    return kept;
}

/// A property written over several lines (a line ending in a backslash goes on on the next one, and a
/// block comment may hold line ends) on one line: each line end, with the backslash before it and the
/// blanks around it, becomes one blank. Blanks within a line stay as written.
std::string onOneLine(const std::string &text) {
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // The scanner continues a line after a backslash before either line end.
        const size_t continuation = text.compare(i, 2, "\\\n") == 0     ? 2
                                    : text.compare(i, 3, "\\\r\n") == 0 ? 3
                                                                        : 0;
        if (continuation == 0 && text[i] != '\n') {
            line += text[i++];
            continue;
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
            line.pop_back();
        }
        i = std::min(text.find_first_not_of(" \t\r\n", i + continuation), text.size());
        line += ' ';
    }
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

[[noreturn]] void refuseReport(const std::string &path) {
    std::cerr << "Error opening " << path << ": " << strerror(errno) << std::endl;
    // Only process 0 opens the report: the others of a group would wait for it at the first property,
    // and it for them as it finalises, so the group ends here. Nothing is built yet that needs releasing.
    abortProcessGroup();
    exit(1);
}

} // namespace

JsonReport::JsonReport(const std::string &path) : path(path) {
    if (path != "-") {
        file.reset(fopen(path.c_str(), "w"));
        if (!file) {
            refuseReport(path);
        }
        return;
    }
    int copy = dup(STDOUT_FILENO);
    if (copy < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        refuseReport("standard output");
    }
    file.reset(fdopen(copy, "w"));
    if (!file) {
        close(copy);
        refuseReport("standard output");
    }
}

const char *JsonReport::statusName(JobStatus code, bool interrupted) {
    if (code == JOB_ABORTED && interrupted) {
        return statusNames[5];
    }
    return code >= JOB_SATISFIED && code <= JOB_ABORTED ? statusNames[code - JOB_SATISFIED] : "unknown";
}

bool JsonReport::writeLine(const std::string &line) {
    if (writeFailed) {
        return false;
    }
    if (fputs(line.c_str(), file.get()) < 0 || fputc('\n', file.get()) == EOF || fflush(file.get()) != 0) {
        writeFailed = true;
        std::cerr << "Error writing " << (path == "-" ? "standard output" : path) << ": " << strerror(errno)
                  << std::endl;
        return false;
    }
    return true;
}

void JsonReport::setQueryText(const std::string &text, uint32_t textStart) {
    queryText = text.substr(ZEDA::byteOrderMarkLength(text));
    queryTextStart = textStart;
}

std::string JsonReport::sourceText(const base::position_t &source) const {
    if (source.start < 0 || source.end < source.start ||
        static_cast<uint32_t>(source.start) < queryTextStart) {
        return {};
    }
    const size_t start = static_cast<uint32_t>(source.start) - queryTextStart;
    const size_t end = static_cast<uint32_t>(source.end) - queryTextStart;
    if (end > queryText.size()) {
        return {};
    }
    return onOneLine(withoutComments(queryText.substr(start, end - start)));
}

bool JsonReport::property(const PropertyResult &result) {
    for (size_t i = 0; i < std::size(statusNames); ++i) {
        if (result.status == statusNames[i]) {
            ++counts[i];
        }
    }
    ++properties;
    statesExplored += result.statesExplored;
    cpuMilliseconds += std::llround(result.cpuSeconds * 1000.0);
    const std::string written = sourceText(result.source);
    json line = {
        {"property", result.number},
        {"line", result.line},
        {"text", written.empty() ? result.text : written},
        {"status", result.status},
        {"values", resultValues(result.type, result.feedback)},
        {"result", result.feedback},
        {"states_explored", result.statesExplored},
        {"states_stored", result.statesStored < 0 ? json(nullptr) : json(result.statesStored)},
        {"cpu_seconds", result.cpuSeconds},
        {"peak_memory_kib", result.peakMemoryKiB},
        {"trace_file", result.traceFile.empty() ? json(nullptr) : json(result.traceFile)},
    };
    return writeLine(line.dump(-1, ' ', false, json::error_handler_t::replace));
}

bool JsonReport::totals(int exitStatus) {
    json byStatus = json::object();
    for (size_t i = 0; i < std::size(statusNames); ++i) {
        byStatus[statusNames[i]] = counts[i];
    }
    json line = {
        {"totals", true},
        {"properties", properties},
        {"by_status", byStatus},
        {"states_explored", statesExplored},
        {"cpu_seconds", static_cast<double>(cpuMilliseconds) / 1000.0},
        {"peak_memory_kib", peakResidentMemoryKiB()},
        {"exit_status", exitStatus},
    };
    return writeLine(line.dump(-1, ' ', false, json::error_handler_t::replace));
}

uint64_t peakResidentMemoryKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss);
}
