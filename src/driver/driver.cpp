#include "driver/driver.h"

#include "base/exceptions.h"
#include "base/interrupt.h"
#include "base/randomgenerator.h"
#include "checker/modelchecker.h"
#include "checker/processgroup.h"
#include "driver/diagnostics.h"
#include "driver/job.h"
#include "driver/options.h"
#include "zeda/modelloader.h"
#include "zeda/system.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <strings.h>
#include <unistd.h>

// Never destroyed: an exit from deep inside a run leaves the checker to the operating system, since
// the statics it refers to (the model's tables) may already be gone by then.
base::Pointer<ModelChecker> &modelChecker = *new base::Pointer<ModelChecker>();
ZEDA::TimedAutomataSystem *parsedSystem = nullptr;
FILE *queryFile = nullptr;

namespace {

const bool oldSyntax = getenv("KALMUR_OLD_SYNTAX") != nullptr;
volatile sig_atomic_t interrupted = 0;
bool failed = false;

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
}

/// Seeds the simulation streams of this process: process 0 draws as the serial program, and every
/// other process draws its own runs, whatever the seed.
void seedSimulation(int64_t seed) {
    RandomGenerator::setSeed(seed, processNumber());
}

bool isXmlPath(const std::string &path) {
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".xml") == 0;
}

FILE *openOrExit(const std::string &path) {
    FILE *file = fopen(path.c_str(), "r");
    if (file == nullptr) {
        perror(("Error opening " + path).c_str());
        exit(1);
    }
    return file;
}

void loadModel(const std::string &path) {
    if (isXmlPath(path)) {
        if (ZEDA::loadXmlModel(path.c_str(), parsedSystem, !oldSyntax) != 0) {
            std::cerr << "Error reading " << path << std::endl;
            exit(1);
        }
        return;
    }
    FILE *file = openOrExit(path);
    try {
        ZEDA::loadTextModel(file, parsedSystem, !oldSyntax);
    } catch (...) {
        fclose(file);
        throw;
    }
    fclose(file);
}

/// The trace the run will produce: some trace when the checker drops the criterion, which it does
/// for every search order but the optimal ones.
const char *traceName(const Options &o) {
    if (o.traceKind == 0) {
        return "no trace";
    }
    bool optimal = o.traceKind == 2 || o.searchOrder == 3 || o.searchOrder == 4;
    if (o.traceCriterion == 0 || !optimal) {
        return "some trace";
    }
    return o.traceCriterion == 1 ? "fastest trace" : "shortest trace";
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
              << "  Search order is " << orders[o.searchOrder] << '\n'
              << "  Using " << spaces[o.spaceOptimisation < 3 ? o.spaceOptimisation : 3]
              << " space optimisation\n";
    if (o.reuse) {
        std::cout << "  Using reuse optimisation\n";
    }
    std::cout << "  Seed is " << driverSettings.seed << '\n';
    if (o.representation == 2) {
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
    std::cout << "  State space representation uses " << representations[o.representation] << '\n';
    std::cout.flush();
}

void run(int argc, char **argv) {
    parseCommandLine(argc, argv);
    srand48(driverSettings.seed);
    seedSimulation(driverSettings.seed);
    if (processNumber() != 0) {
        // Only process 0 prints progress; the others still count explored states.
        driverSettings.progressIndicator = false;
    }

    atexit(closeQueryFile);
    installInterruptHandler();

    parsedSystem = new ZEDA::TimedAutomataSystem();
    loadModel(driverSettings.modelPath);
    if (!parsedSystem->hasErrors()) {
        modelChecker = new ModelChecker(parsedSystem, runOptions);
    }
    printDiagnostics(*parsedSystem, driverSettings.modelPath, driverSettings.quiet, !runOptions.warnings);

    base::Pointer<System> system = modelChecker->getSystem();
    if (system && system->getHasPriorities() && runOptions.traceKind != 0 &&
        (!driverSettings.symbolicTraces || driverSettings.preStableTraces)) {
        std::cerr << "Can only generate symbolic non-prestable traces for models with priorities."
                  << std::endl;
        exit(1);
    }
    system.release();

    queryFile = openOrExit(driverSettings.queryPath);
    if (processNumber() == 0 && !driverSettings.quiet) {
        printOptionSummary();
    }
    verifyQueries();
}

/// Frees the model in order once the stack has unwound: the checker refers to the parsed system.
void releaseModel() {
    modelChecker.release();
    delete parsedSystem;
    parsedSystem = nullptr;
}

} // namespace

void noteFailure() {
    failed = true;
}

int driverMain(int argc, char **argv) {
    srand(static_cast<unsigned>(driverSettings.seed));
    seedSimulation(driverSettings.seed);
    bool caught = true;
    try {
        run(argc, argv);
        caught = false;
    } catch (const InitialStateUndefinedException &) {
        std::cout << "The initial state is undefined." << std::endl;
    } catch (const std::bad_alloc &) {
        std::cout << "Out of memory. See \n"
                  << "  README.md, section \"Running the verifier\"\n"
                  << "for more information." << std::endl;
    } catch (const std::exception &e) {
        std::cout.flush();
        std::cerr << "EXCEPTION: " << formatMessage(e.what()) << std::endl;
    } catch (...) {
        std::cout.flush();
        std::cerr << "UNKNOWN EXCEPTION" << std::flush;
    }
    if (caught) {
        // The other processes may be waiting for this one in a collective operation.
        abortProcessGroup();
    }
    releaseModel();
    return caught || failed || interruptRequested() ? 1 : 0;
}
