#include "driver/driver.h"

#include "base/exceptions.h"
#include "base/interrupt.h"
#include "base/randomgenerator.h"
#include "checker/modelchecker.h"
#include "checker/processgroup.h"
#include "driver/diagnostics.h"
#include "driver/job.h"
#include "driver/jsonreport.h"
#include "driver/options.h"
#include "zeda/modelloader.h"
#include "zeda/parser.h"
#include "zeda/system.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Released by driverMain before it returns; fatal paths unwind to it (exitRun) instead of exiting.
base::Pointer<ModelChecker> modelChecker;
ZEDA::TimedAutomataSystem *parsedSystem = nullptr;
FILE *queryFile = nullptr;

namespace {

const bool oldSyntax = getenv("KALMUR_OLD_SYNTAX") != nullptr;
volatile sig_atomic_t interrupted = 0;
bool failed = false;
bool unsatisfied = false; ///< some property got a verdict other than satisfied

void closeQueryFile() {
    if (queryFile != nullptr) {
        fclose(queryFile);
        queryFile = nullptr;
    }
}

// Runs in signal context: only async-signal-safe calls. The search notices the request after its
// current state; a second Ctrl-C ends the process at once, without the at-exit clean-up.
void onInterrupt(int) {
    if (interrupted) {
        _exit(1);
    }
    interrupted = 1;
    requestInterrupt();
}

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    // Interrupted itself, mpirun ends the group with this signal and kills what is left a second later:
    // handled as Ctrl-C, the property ends without a verdict and process 0 says so.
    if (const int passedOn = groupInterruptSignal(); passedOn != 0) {
        sigaction(passedOn, &action, nullptr);
    }
}

/// Seeds the simulation streams of this process: process 0 draws as the serial program, and every
/// other process draws its own runs, whatever the seed.
void seedSimulation(int64_t seed) {
    RandomGenerator::setSeed(seed, processNumber());
}

/// Prints an error text on standard error from process 0 alone: every process of a group meets the
/// same one.
void printOnce(const std::string &text) {
    if (processNumber() == 0) {
        std::cerr << text << std::flush;
    }
}

/// Opens a model or query file for reading; a file that cannot be opened or is a directory prints
/// "Error opening PATH: reason" and ends the run with status 1.
FILE *openOrExit(const std::string &path) {
    FILE *file = fopen(path.c_str(), "r");
    struct stat status {};
    if (file != nullptr && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        fclose(file);
        file = nullptr;
        errno = EISDIR;
    }
    if (file == nullptr) {
        printOnce("Error opening " + path + ": " + strerror(errno) + "\n");
        exitRun(1);
    }
    return file;
}

/// Closes a file when it goes out of scope.
struct FileCloser {
    FILE *file;
    ~FileCloser() { fclose(file); }
};

/// The first characters of a model file that is read as text, to tell an XML model or a query file
/// given in its place.
std::string textStart(FILE *file) {
    char buffer[64] = {};
    rewind(file);
    size_t length = fread(buffer, 1, sizeof buffer - 1, file);
    std::string text(buffer, length);
    size_t first = text.find_first_not_of(" \t\r\n", ZEDA::byteOrderMarkLength(text));
    return first == std::string::npos ? std::string() : text.substr(first);
}

/// A one-line hint for a textual model with errors that looks like something else; empty when it
/// does not.
std::string hintAtModelKind(const std::string &path, const std::string &start) {
    if (start.rfind("<?xml", 0) == 0 || start.rfind("<nta", 0) == 0) {
        return "Hint: " + path + " is an XML model; its name must end in .xml to be read as one.\n";
    }
    static const char *const propertyStarts[] = {"A[]", "A<>", "E<>", "E[]",     "sup",
                                                 "inf", "Pr[", "Pr ", "simulate"};
    for (const char *property : propertyStarts) {
        if (start.rfind(property, 0) == 0) {
            return "Hint: " + path + " looks like a query file; give the model first: " +
                   "kalmurcheck [OPTION]... MODEL QUERY\n";
        }
    }
    return {};
}

/// Loads the model into the parsed system; returns a hint to print after its errors, or an empty text.
std::string loadModel(const std::string &path) {
    FileCloser file{openOrExit(path)};
    if (isXmlPath(path)) {
        try {
            if (ZEDA::loadXmlModel(path.c_str(), parsedSystem, !oldSyntax, file.file) != 0) {
                printOnce("Error reading " + path + "\n");
                exitRun(1);
            }
        } catch (const std::runtime_error &) {
            // A document that is not well formed: the reader put libxml2's reason at its line.
            if (!parsedSystem->hasErrors()) {
                throw;
            }
        }
        return {};
    }
    ZEDA::loadTextModel(file.file, parsedSystem, !oldSyntax);
    return parsedSystem->hasErrors() ? hintAtModelKind(path, textStart(file.file)) : std::string();
}

/// The trace the run will produce: some trace when the checker drops the criterion, which it does
/// for every search order but the optimal ones.
const char *traceName(const Options &o) {
    if (o.traceKind == TraceKind::NONE) {
        return "no trace";
    }
    bool optimal = o.traceKind == TraceKind::OPTIMAL || isOptimalOrder(o.searchOrder);
    if (o.traceCriterion == TraceCriterion::NONE || !optimal) {
        return "some trace";
    }
    return o.traceCriterion == TraceCriterion::FASTEST ? "fastest trace" : "shortest trace";
}

void printOptionSummary() {
    static const char *const orders[] = {"breadth first", "depth first", "random depth first",
                                         "optimal first", "random optimal depth first"};
    static const char *const spaces[] = {"no", "conservative", "aggressive", "extreme"};
    static const char *const representations[] = {"difference bound matrices", "minimal constraint systems",
                                                  "bit state hashing", "convex hull approximation"};
    const Options &o = runOptions;
    std::cout << "Options for the verification:\n"
              << "  Generating " << traceName(o) << '\n'
              << "  Search order is " << orders[static_cast<int32_t>(o.searchOrder)] << '\n'
              << "  Using " << spaces[o.spaceOptimisation < 3 ? o.spaceOptimisation : 3]
              << " space optimisation\n";
    if (o.reuse) {
        std::cout << "  Using reuse optimisation\n";
    }
    std::cout << "  Seed is " << driverSettings.seed << '\n';
    if (o.representation == Representation::BIT_STATE_HASHING) {
        uint32_t h = o.hashTableBits;
        std::cout << "  Hash table size for bit state hashing is ";
        if (h <= 12) {
            std::cout << (uint64_t{1} << (h - 3)) << " bytes\n";
        } else if (h <= 22) {
            std::cout << (uint64_t{1} << (h - 13)) << " KB\n";
        } else {
            std::cout << (uint64_t{1} << (h - 23)) << " MB\n";
        }
    }
    std::cout << "  State space representation uses "
              << representations[static_cast<int32_t>(o.representation)] << '\n';
    std::cout.flush();
}

/// The report of --json, opened before anything is printed (for "-" it moves the rest of the output to
/// standard error); null without --json.
std::unique_ptr<JsonReport> openReport() {
    if (driverSettings.jsonPath.empty() || processNumber() != 0) {
        return nullptr;
    }
    return std::make_unique<JsonReport>(driverSettings.jsonPath);
}

void printGuessedQueryFile() {
    if (!driverSettings.queryGuessed || getenv("KALMUR_COMPILE_ONLY") != nullptr || processNumber() != 0) {
        return;
    }
    if (driverSettings.terminalOutput) {
        std::cout << "\33[1;34mGuessed query file: \33[0;0m" << driverSettings.queryPath << '\n';
    } else {
        std::cout << "Guessed query file: " << driverSettings.queryPath << '\n';
    }
}

void run(JsonReport *report) {
    printGuessedQueryFile();
    srand48(driverSettings.seed);
    seedSimulation(driverSettings.seed);
    if (processNumber() != 0) {
        // Only process 0 prints progress; the others still count explored states.
        driverSettings.progressIndicator = false;
    }

    atexit(closeQueryFile);
    installInterruptHandler();

    parsedSystem = new ZEDA::TimedAutomataSystem();
    const std::string hint = loadModel(driverSettings.modelPath);
    if (!parsedSystem->hasErrors()) {
        modelChecker = new ModelChecker(parsedSystem, runOptions);
        if (modelChecker->printCompileOnlyDump(std::cout)) {
            // Nothing else is printed, not even the model's warnings or the report's totals.
            exitRun(0);
        }
    }
    if (reportDiagnostics(*parsedSystem, {driverSettings.modelPath, driverSettings.modelPath},
                          driverSettings.quiet, !runOptions.warnings)) {
        printOnce(hint);
        exitRun(1);
    }

    refuseTracesForPriorities();

    queryFile = openOrExit(driverSettings.queryPath);
    if (processNumber() == 0 && !driverSettings.quiet) {
        printOptionSummary();
    }
    verifyQueries(report);
}

/// Whether everything printed on standard output reached it; says why not on standard error. A full
/// disk or a closed output would otherwise lose the results of a run that returns 0.
bool outputWritten() {
    std::cout.flush();
    if (fflush(stdout) != 0) {
        std::cerr << "Error writing standard output: " << strerror(errno) << std::endl;
        return false;
    }
    if (ferror(stdout) != 0 || !std::cout.good()) {
        // An earlier write failed; its reason is gone.
        std::cerr << "Error writing standard output." << std::endl;
        return false;
    }
    return true;
}

/// Gives each standard stream that the caller left closed a descriptor that refuses writes: a file the
/// run opens (the report, a trace file) would otherwise take its number and receive what is printed
/// there, and the failed writes now say that the output was lost.
void holdClosedStandardStreams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // Opened in order, each takes the lowest free number: the one just found closed.
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            open("/dev/null", O_RDONLY);
        }
    }
}

/// Frees the model in order once the stack has unwound: the checker refers to the parsed system.
void releaseModel() {
    modelChecker.release();
    delete parsedSystem;
    parsedSystem = nullptr;
}

} // namespace

void refuseTracesForPriorities() {
    base::Pointer<System> system = modelChecker->getSystem();
    if (system && system->getHasPriorities() && runOptions.traceKind != TraceKind::NONE &&
        (!driverSettings.symbolicTraces || driverSettings.preStableTraces)) {
        printOnce("Can only generate symbolic non-prestable traces for models with priorities.\n");
        exitRun(1);
    }
}

void exitRun(int status) {
    throw ExitRequest{status};
}

void noteFailure() {
    failed = true;
}

void noteVerdict(JobStatus code) {
    if (code != JOB_SATISFIED) {
        unsatisfied = true;
    }
}

int driverMain(int argc, char **argv, ExitMode exitMode) {
    holdClosedStandardStreams();
    srand(static_cast<unsigned>(driverSettings.seed));
    seedSimulation(driverSettings.seed);
    bool caught = true;
    int requestedStatus = -1; ///< the status of an ExitRequest
    std::unique_ptr<JsonReport> report;
    try {
        parseCommandLine(argc, argv);
        report = openReport();
        run(report.get());
        caught = false;
    } catch (const ExitRequest &request) {
        // The reason is printed; as with an exit, the report gets no totals. Every process of a group
        // meets the same request, so none is left waiting for this one.
        caught = false;
        requestedStatus = request.status;
    } catch (const InitialStateUndefinedException &) {
        awaitAbortByFirstProcess();
        std::cout << "The initial state is undefined." << std::endl;
    } catch (const std::bad_alloc &) {
        // Memory runs out on one process, which says so at once.
        std::cout << "Out of memory. See \n"
                  << "  README.md, section \"Running the verifier\"\n"
                  << "for more information." << std::endl;
    } catch (const std::exception &e) {
        awaitAbortByFirstProcess();
        std::cout.flush();
        // One write: mpirun forwards standard error in pieces and would put its own notes between them.
        std::cerr << "EXCEPTION: " + formatMessage(e.what()) + "\n" << std::flush;
    } catch (...) {
        awaitAbortByFirstProcess();
        std::cout.flush();
        std::cerr << "UNKNOWN EXCEPTION" << std::flush;
    }
    // A run that ends early with status 0 (help, version, the compiled model) also fails when its
    // output was lost.
    int status = caught || failed || interruptRequested() || !outputWritten() ? 1 : 0;
    if (requestedStatus > 0) {
        status = requestedStatus;
    } else if (requestedStatus < 0) {
        if (status == 0 && unsatisfied && driverSettings.statusByVerdict) {
            status = 2;
        }
        if (report && !report->totals(status)) {
            status = 1;
        }
    }
    if (caught) {
        // The other processes may be waiting for this one in a collective operation. The report got its
        // totals first, as in the serial program.
        abortProcessGroup();
    }
    if (exitMode == ExitMode::LEAVE_MEMORY) {
        std::cout.flush();
        std::cerr.flush();
        fflush(nullptr);
        _exit(status);
    }
    releaseModel();
    return status;
}
