#include "driver/options.h"

#include "checker/processgroup.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <unistd.h>

Options runOptions;

DriverSettings driverSettings = [] {
    DriverSettings settings;
    settings.seed = static_cast<int64_t>(time(nullptr));
    return settings;
}();

namespace {

const char *const optionString = "AB:CD:E:F:H:NMP:R:S:TVWZa:bc:df:hi:j:k:l:n:o:p:qr:st:uvw:yYx:X:L:m";

/// Reads a whole argument as a decimal integer: false for an empty text, trailing characters or
/// a value outside [min, max].
bool readInteger(const char *text, long long min, long long max, long long &value) {
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < min || v > max) {
        return false;
    }
    value = v;
    return true;
}

/// A lenient integer for options that silently ignore what they cannot use: leading digits count,
/// and the value saturates instead of overflowing.
int32_t leadingInteger(const char *text) {
    long long v = strtoll(text, nullptr, 10);
    if (v > INT32_MAX) {
        return INT32_MAX;
    }
    if (v < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

/// Sets field to the value of text when it lies strictly between 0 and 1.
void readProbability(const char *text, double &field) {
    double v = atof(text);
    if (v > 0 && v < 1) {
        field = v;
    }
}

[[noreturn]] void refuse(const char *message) {
    std::cerr << message;
    std::cerr.flush();
    exit(1);
}

[[noreturn]] void refuseArguments(const char *program, const char *message) {
    std::cerr << program << message << "Try `" << program << " -h' for more information.\n";
    std::cerr.flush();
    exit(1);
}

} // namespace

std::string guessQueryPath(const std::string &modelPath) {
    for (const char *suffix : {".xml", ".xta", ".ta"}) {
        size_t at = modelPath.rfind(suffix);
        if (at != std::string::npos) {
            return modelPath.substr(0, at) + ".q" + modelPath.substr(at + strlen(suffix));
        }
    }
    return {};
}

void printUsage(const char *programName) {
    std::cout << "Usage: " << programName << " [OPTION]... MODEL QUERY\n"
              << "where MODEL is a model file and QUERY is a query file.\n"
              << "If QUERY is missing it will be guessed.\n"
              << "\nTuning options:\n"
              << "  -A  Use convex-hull approximation.\n"
              << "  -C  Disable most memory reduction techniques.\n"
              << "  -H n \n"
              << "      Set hash table size for bit state hashing to 2**n\n"
              << "      (default = " << runOptions.hashTableBits << ")\n"
              << "  -n <0|1|2|3|4>\n"
              << "      Select extrapolation operator.\n"
              << "        0: Automatic\n"
              << "        1: No extrapolation (use with care)\n"
              << "        2: Difference extrapolation\n"
              << "        3: Location based extrapolation\n"
              << "        4: Lower/upper extrapolation\n"
              << "  -o <0|1|2|3|4>\n"
              << "      Select search order.\n"
              << "        0: Breadth first (default, -b too)\n"
              << "        1: Depth first (-d too)\n"
              << "        2: Random depth first\n"
              << "        3: Optimal first (requires -t1 or -t2)\n"
              << "        4: Random optimal depth first (requires -t1 or -t2)\n"
              << "  -S <0|1|2>\n"
              << "      Optimize space consumption (0 = none, 1 = default, 2 = most)\n"
              << "  -T  Reuse state space when several properties are examined.\n"
              << "  -Z  Use bit-state hashing.\n"
              << "\nOptions for trace generation:\n"
              << "  -f prefix\n"
              << "      Write symbolic traces to files 'prefix-n.xtr' rather than to stderr.\n"
              << "  -t <0|1|2>\n"
              << "      Generate diagnostic information on stderr.\n"
              << "        0: Some trace\n"
              << "        1: Shortest trace (disables reuse)\n"
              << "        2: Fastest trace (disables reuse)\n"
              << "  -y  Display traces symbolically (post-stable).\n"
              << "  -Y  Display traces symbolically (pre- and post-stable).\n"
              << "\nMiscellaneous options:\n"
              << "  -h  Shows this help screen.\n"
              << "  -q  Do not display the option summary.\n"
              << "  -r seed\n"
              << "      Set seed for random number generator (default is current time).\n"
              << "  -s  Do not display the progress indicator.\n"
              << "  -u  Show summary after verification (incorrect for liveness properties).\n"
              << "  -v  Show version number.\n"
              << "  -x filename\n"
              << "      Save the (modified) system in XML format, in file 'filename'.\n"
              << "      If the system has been modified, an associated query file is created.\n"
              << "  -X prefix\n"
              << "      Save the symbolic trace in file 'prefixPropertynumber.xml'\n"
              << "  -p double\n"
              << "      lower (delta) probabilistic uncertainty.\n"
              << "  -P double\n"
              << "      upper (delta) probabilistic uncertainty.\n"
              << "  -a double\n"
              << "      probability of false negatives (alpha).\n"
              << "  -B double\n"
              << "      probability of false positives (beta).\n"
              << "  -E double\n"
              << "      probability uncertainty (epsilon).\n"
              << "  -i double\n"
              << "      threshold u0 for comparing probabilities.\n"
              << "  -j double\n"
              << "      threshold u1 for comparing probabilities.\n"
              << "  -w double\n"
              << "      histogram bar width.\n"
              << "  -c 0|1\n"
              << "      activate (1) or not (0) the SMC parametric comparison.\n"
              << "  -V activate SMC coverage.\n"
              << "  -R simulation resolution (pixels).\n"
              << "  -D discretization step size (time) for hybrid systems.\n"
              << "  -M activate snapshot semantics for updates.\n"
              << "  -L filename\n"
              << "     logs the outcomes of the simulations for probability evaluations.\n"
              << "  -F double\n"
              << "     outputs to a file a sampling of simulations (when simulate is used).\n"
              << "\nThe ordering of options is significant.\n"
              << "\nEnvironment variables:\n"
              << "  KALMUR_DUMP_STATE          output a state satisfying the property.\n"
              << "  KALMUR_DISABLE_SWEEPLINE   disable sweepline method\n"
              << "  KALMUR_DISABLE_OPTIMISER   disable peephole optimiser\n"
              << "  KALMUR_DISABLE_SYMMETRY    disable symmetry reduction\n"
              << "  KALMUR_COMPILE_ONLY        write compiled model to stdout and stop\n"
              << "  KALMUR_OLD_SYNTAX          use the old model syntax\n"
              << "\nThe value of these variables does not matter. Defining them is\n"
              << "enough to activate the feature in question.\n";
    std::cout.flush();
}

void parseCommandLine(int argc, char **argv) {
    Options &o = runOptions;
    DriverSettings &s = driverSettings;
    // Unknown letters and missing arguments are reported below, in our own words.
    opterr = 0;
    int c;
    long long value;
    while ((c = getopt(argc, argv, optionString)) != -1) {
        switch (c) {
        case 'A':
            o.representation = 3;
            break;
        case 'B':
            readProbability(optarg, o.beta);
            break;
        case 'C':
            o.representation = 0;
            break;
        case 'D':
            readProbability(optarg, o.timeStep);
            break;
        case 'E':
            readProbability(optarg, o.epsilon);
            break;
        case 'F': {
            double v = atof(optarg);
            if (v > 0) {
                o.samplingTime = v;
            }
            break;
        }
        case 'H':
            if (!readInteger(optarg, 5, 32, value)) {
                refuse("-H used with invalid argument.\n");
            }
            o.hashTableBits = static_cast<uint32_t>(value);
            break;
        case 'L':
            o.simulationLog = true;
            o.logFileName = optarg;
            break;
        case 'M':
            o.modestUpdates = true;
            break;
        case 'P':
            readProbability(optarg, o.deltaPlus);
            break;
        case 'R': {
            int32_t v = leadingInteger(optarg);
            if (v > 255) {
                o.resolution = v;
            }
            break;
        }
        case 'S':
            if (!readInteger(optarg, 0, 3, value)) {
                refuse("-S used with invalid integer argument.\n");
            }
            o.spaceOptimisation = static_cast<int32_t>(value);
            break;
        case 'T':
            o.reuse = true;
            break;
        case 'V':
            o.coverage = true;
            break;
        case 'W':
            o.warnings = false;
            break;
        case 'X':
            s.xmlTraces = true;
            s.xmlTracePrefix = optarg;
            break;
        case 'Y':
            s.symbolicTraces = true;
            s.preStableTraces = true;
            break;
        case 'Z':
            o.representation = 2;
            break;
        case 'a':
            readProbability(optarg, o.alpha);
            break;
        case 'b':
            o.searchOrder = 0;
            break;
        case 'c':
            o.parametricComparison = leadingInteger(optarg) != 0;
            break;
        case 'd':
            o.searchOrder = 1;
            break;
        case 'f':
            s.traceFilePrefix = std::string(optarg).substr(0, 255);
            s.traceFiles = true;
            s.symbolicTraces = true;
            break;
        case 'h': {
            const char *slash = strrchr(argv[0], '/');
            printUsage(slash != nullptr ? slash + 1 : argv[0]);
            exit(1);
        }
        case 'i':
            o.ratioU0 = atof(optarg);
            break;
        case 'j':
            o.ratioU1 = atof(optarg);
            break;
        case 'm':
            o.measureMitlDepth = true;
            break;
        case 'n':
            if (!readInteger(optarg, 0, 4, value)) {
                refuse("-n used with invalid argument\n");
            }
            o.extrapolation = static_cast<int32_t>(value);
            break;
        case 'o':
            if (!readInteger(optarg, 0, 4, value)) {
                refuse("-o used with invalid argument");
            }
            o.searchOrder = static_cast<int32_t>(value);
            break;
        case 'p':
            readProbability(optarg, o.deltaMinus);
            break;
        case 'q':
            s.quiet = true;
            break;
        case 'r':
            if (!readInteger(optarg, INT64_MIN, INT64_MAX, value)) {
                refuse("-r used with invalid argument.\n");
            }
            s.seed = value;
            break;
        case 's':
            s.progressIndicator = false;
            break;
        case 't':
            if (!readInteger(optarg, 0, 2, value)) {
                refuse("-t used with invalid argument.\n");
            }
            if (value == 0) {
                o.traceKind = 1;
            } else {
                o.traceKind = 2;
                o.traceCriterion = value == 1 ? 3 : 1;
            }
            break;
        case 'u':
            s.summaryAfter = true;
            break;
        case 'v':
            std::cout << "kalmurcheck " KALMUR_VERSION "\n";
            std::cout.flush();
            exit(0);
        case 'w': {
            double v = atof(optarg);
            o.histogramWidth = v < 0 ? 0 : v;
            break;
        }
        case 'x':
            if (optarg[0] == '\0') {
                refuse("-x used with invalid argument.\n");
            }
            s.systemFileName = optarg;
            break;
        case 'y':
            s.symbolicTraces = true;
            s.preStableTraces = false;
            break;
        default:
            // '?' stands for an unknown letter or a missing argument; N, k and l have no handler.
            std::cerr << "Unknown option: -" << static_cast<char>(c == '?' ? optopt : c) << ".\n";
            break;
        }
    }

    // The explored-states count of -u needs the per-state reports even under -s.
    o.progress = s.summaryAfter || s.progressIndicator;
    if (o.traceCriterion != 0 && o.reuse) {
        std::cerr << "Cannot reuse state space when trace length optimisation is used.\n";
    }
    if (o.reuse && o.representation == 2) {
        refuse("Cannot optimize time consumption when bit-state hashing is used.");
    }

    int rest = argc - optind;
    if (rest == 2) {
        s.modelPath = argv[optind];
        s.queryPath = argv[optind + 1];
    } else if (rest == 1) {
        s.modelPath = argv[optind];
        s.queryPath = guessQueryPath(s.modelPath);
        if (s.queryPath.empty()) {
            refuseArguments(argv[0], ": unrecognized input format, can't guess the query file\n");
        }
        if (getenv("KALMUR_COMPILE_ONLY") == nullptr && processNumber() == 0) {
            std::cout << "\33[1;34mGuessed query file: \33[0;0m" << s.queryPath << '\n';
        }
    } else {
        refuseArguments(argv[0], ": invalid number of arguments\n");
    }
}
