#include "driver/options.h"

#include "checker/processgroup.h"
#include "driver/driver.h"
#include "smc/probasimulator.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <getopt.h>
#include <iostream>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

Options runOptions;

DriverSettings driverSettings = [] {
    DriverSettings settings;
    settings.seed = static_cast<int64_t>(time(nullptr));
    return settings;
}();

namespace {

const char *const optionString = "AB:CD:E:F:H:MP:R:S:TVWZa:bc:df:hi:j:n:o:p:qr:st:uvw:yYx:X:L:m";

/// Codes of the options that have only a long name; above every character getopt can return.
enum LongOption : int {
    JSON_OPTION = 256,
    STATUS_BY_VERDICT_OPTION,
    PROGRESS_OPTION,
};

const option longOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {"json", required_argument, nullptr, JSON_OPTION},
    {"status-by-verdict", no_argument, nullptr, STATUS_BY_VERDICT_OPTION},
    {"progress", no_argument, nullptr, PROGRESS_OPTION},
    {nullptr, 0, nullptr, 0},
};

#ifndef KALMUR_BUILD_TYPE
#define KALMUR_BUILD_TYPE "unknown"
#endif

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

/// Reads a whole argument as a finite real: false for an empty text or trailing characters.
bool readReal(const char *text, double &value) {
    errno = 0;
    char *end = nullptr;
    double v = strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

/// The values a real option accepts.
enum class RealRange { ANY, PROBABILITY, POSITIVE, NON_NEGATIVE };

/// The letters' side of the command line: every refusal prints its message and the hint line on
/// standard error and ends the process with status 1, before anything is loaded.
class OptionReader {
public:
    explicit OptionReader(const char *program) : program(program) {}

    [[noreturn]] void refuse(const std::string &message) const {
        // Every process of a group reads the same command line; process 0 speaks for them.
        if (processNumber() == 0) {
            std::cerr << message;
            if (message.empty() || message.back() != '\n') {
                std::cerr << '\n';
            }
            std::cerr << "Try `" << program << " -h' for more information.\n";
            std::cerr.flush();
        }
        // Parsing precedes the model and the checker: nothing to release, so the process ends here.
        exit(1);
    }

    /// The argument of option letter as an integer in [min, max].
    long long integer(char letter, const char *text, long long min, long long max) const {
        return integer(invalid(letter), text, min, max);
    }

    /// The same with the message of its own that the option has always had.
    long long integer(const std::string &message, const char *text, long long min, long long max) const {
        long long value = 0;
        if (!readInteger(text, min, max, value)) {
            refuse(message);
        }
        return value;
    }

    /// The argument of option letter as a finite real within range.
    double real(char letter, const char *text, RealRange range) const {
        double value = 0;
        bool ok = readReal(text, value);
        switch (range) {
        case RealRange::ANY:
            break;
        case RealRange::PROBABILITY:
            ok = ok && value > 0 && value < 1;
            break;
        case RealRange::POSITIVE:
            ok = ok && value > 0;
            break;
        case RealRange::NON_NEGATIVE:
            ok = ok && value >= 0;
            break;
        }
        if (!ok) {
            refuse(invalid(letter));
        }
        return value;
    }

    /// The argument of option letter as a file name or prefix: an empty one would name no file of its
    /// own (a trace prefix '' writes "-1.xtr" or "1.xml" into the working folder).
    const char *fileName(char letter, const char *text) const {
        if (text[0] == '\0') {
            refuse(invalid(letter));
        }
        return text;
    }

    static std::string invalid(char letter) {
        return std::string("-") + letter + " used with invalid argument.\n";
    }

private:
    const char *program;
};

/// The long option that argument names ("--help=x", "--js"), when getopt refused it with code; null
/// for a short option, which getopt reports by its letter.
const option *refusedLongOption(const char *argument, int code) {
    if (argument == nullptr || strncmp(argument, "--", 2) != 0) {
        return nullptr;
    }
    std::string_view given(argument + 2);
    given = given.substr(0, given.find('='));
    for (const option &candidate : longOptions) {
        if (candidate.name != nullptr && candidate.val == code && !given.empty() &&
            std::string_view(candidate.name).substr(0, given.size()) == given) {
            return &candidate;
        }
    }
    return nullptr;
}

/// The message for an option getopt did not accept: an unknown one, one without its argument, or a
/// long one given a value it does not take.
std::string unrecognisedOption(const char *argument, int code) {
    if (const option *refused = refusedLongOption(argument, code)) {
        const std::string name = std::string("--") + refused->name;
        if (refused->has_arg == no_argument) {
            return "Option " + name + " takes no argument.\n";
        }
        return "Missing argument for option " + name + ".\n";
    }
    std::string name;
    bool needsArgument = false;
    if (code > 0 && code < 256) {
        name = std::string("-") + static_cast<char>(code);
        const char *at = strchr(optionString, code);
        needsArgument = at != nullptr && at[1] == ':';
    } else {
        // A long option: unknown (code 0) or one of ours without its argument.
        const char *text = argument != nullptr ? argument : "--";
        name = std::string(text).substr(0, std::string(text).find('='));
        needsArgument = code != 0;
    }
    if (needsArgument) {
        return "Missing argument for option " + name + ".\n";
    }
    return "Unknown option: " + name + ".\n";
}

/// Whether both paths name one existing regular file, also through links or other spellings. Writing
/// to a terminal or /dev/null loses nothing of what is read from it.
bool sameFile(const std::string &a, const std::string &b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && S_ISREG(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

/// Whether two files the run writes are one: the same existing file, or, while neither exists yet, the
/// same name in the same folder.
bool sameOutput(const std::string &a, const std::string &b) {
    struct stat unused {};
    const bool aExists = stat(a.c_str(), &unused) == 0;
    const bool bExists = stat(b.c_str(), &unused) == 0;
    if (aExists || bExists) {
        return aExists && bExists && sameFile(a, b);
    }
    auto place = [](const std::string &path) {
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : path.substr(0, slash);
        char resolved[PATH_MAX];
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        return realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) + "/" + name : path;
    };
    return place(a) == place(b);
}

/// Refuses an output that another output of the run would overwrite: the report is open all through
/// the run, and the run log and the samples are rewritten by every property that makes them.
void refuseSharedOutput(const OptionReader &reader, const char *option, const std::string &output,
                        const char *otherKind, const std::string &other) {
    if (sameOutput(output, other)) {
        reader.refuse(std::string(option) + " " + output + " names the " + otherKind +
                      " file, which it would overwrite.\n");
    }
}

/// Refuses a file the run writes that is the model or the query file. A file name forgotten after
/// the option (kalmurcheck m.xta --json m.q) makes getopt take the next argument for it, and writing
/// the output would empty the input, for --json before it is even read.
void refuseInputAsOutput(const OptionReader &reader, const char *option, const char *output) {
    if (const char *kind = inputFileKind(output)) {
        reader.refuse(std::string(option) + " " + output + " names the " + kind +
                      " file, which it would overwrite.\n");
    }
}

} // namespace

const char *writtenFileKind(const std::string &path) {
    if (const char *kind = inputFileKind(path)) {
        return kind;
    }
    // The report is open from the start: a trace written over it would cut into its lines.
    const std::string &report = driverSettings.jsonPath;
    return !report.empty() && report != "-" && sameFile(path, report) ? "report" : nullptr;
}

const char *inputFileKind(const std::string &path) {
    const DriverSettings &s = driverSettings;
    for (const auto &[input, kind] : {std::pair{&s.modelPath, "model"}, std::pair{&s.queryPath, "query"}}) {
        if (sameFile(path, *input)) {
            return kind;
        }
    }
    return nullptr;
}

bool isXmlPath(const std::string &path) {
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".xml") == 0;
}

std::string guessQueryPath(const std::string &modelPath) {
    size_t slash = modelPath.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = modelPath.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) {
        return {};
    }
    const char *extension = modelPath.c_str() + dot;
    for (const char *known : {".xml", ".xta", ".ta"}) {
        if (strcasecmp(extension, known) == 0) {
            return modelPath.substr(0, dot) + ".q";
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
              << "  -X prefix\n"
              << "      Save the symbolic traces in files 'prefixN.xml', N counting\n"
              << "      the traces written (not the property's number).\n"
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
              << "  -M activate Modest semantics for updates.\n"
              << "  -L filename\n"
              << "     logs the outcomes of the simulations for probability evaluations.\n"
              << "  -F double\n"
              << "     outputs to a file a sampling of simulations (when simulate is used).\n"
              << "  --help, --version\n"
              << "      The same as -h and -v.\n"
              << "  --json file\n"
              << "      Write each result as a line of JSON to 'file'; with '-' to stdout,\n"
              << "      and the other output goes to stderr.\n"
              << "  --status-by-verdict\n"
              << "      Exit with 0 when every property is satisfied, 2 when one is not\n"
              << "      and 1 on errors.\n"
              << "  --progress\n"
              << "      Show the progress indicator also when the output is no terminal.\n"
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
    const OptionReader reader(argv[0]);
    bool progressAsked = false;
    // Unknown letters and missing arguments are reported below, in our own words.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, optionString, longOptions, nullptr)) != -1) {
        switch (c) {
        case 'A':
            o.representation = Representation::CONVEX_HULL;
            break;
        case 'B':
            o.beta = reader.real('B', optarg, RealRange::PROBABILITY);
            break;
        case 'C':
            o.representation = Representation::DIFFERENCE_BOUND_MATRICES;
            break;
        case 'D':
            o.timeStep = reader.real('D', optarg, RealRange::PROBABILITY);
            break;
        case 'E':
            o.epsilon = reader.real('E', optarg, RealRange::PROBABILITY);
            break;
        case 'F':
            o.samplingTime = reader.real('F', optarg, RealRange::POSITIVE);
            break;
        case 'H':
            o.hashTableBits = static_cast<uint32_t>(reader.integer('H', optarg, 5, 32));
            break;
        case 'L':
            o.simulationLog = true;
            o.logFileName = reader.fileName('L', optarg);
            break;
        case 'M':
            o.modestUpdates = true;
            break;
        case 'P':
            o.deltaPlus = reader.real('P', optarg, RealRange::PROBABILITY);
            break;
        case 'R':
            o.resolution = static_cast<int32_t>(reader.integer('R', optarg, 256, INT32_MAX));
            break;
        case 'S': {
            // Level 3 would drop every explored state, so a search with a cycle would never end.
            long long value = 0;
            if (!readInteger(optarg, 0, 3, value)) {
                reader.refuse("-S used with invalid integer argument.\n");
            }
            if (value == 3) {
                reader.refuse("-S 3 is not supported: it keeps no explored state, so a search with a cycle "
                              "never ends. Use -S 2 to keep the fewest states.\n");
            }
            o.spaceOptimisation = static_cast<int32_t>(value);
            break;
        }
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
            s.xmlTracePrefix = reader.fileName('X', optarg);
            break;
        case 'Y':
            s.symbolicTraces = true;
            s.preStableTraces = true;
            break;
        case 'Z':
            o.representation = Representation::BIT_STATE_HASHING;
            break;
        case 'a':
            o.alpha = reader.real('a', optarg, RealRange::PROBABILITY);
            break;
        case 'b':
            o.searchOrder = SearchOrder::BREADTH_FIRST;
            break;
        case 'c':
            o.parametricComparison = reader.integer('c', optarg, 0, 1) != 0;
            break;
        case 'd':
            o.searchOrder = SearchOrder::DEPTH_FIRST;
            break;
        case 'f':
            s.traceFilePrefix = reader.fileName('f', optarg);
            s.traceFiles = true;
            s.symbolicTraces = true;
            break;
        case 'h': {
            const char *slash = strrchr(argv[0], '/');
            if (processNumber() == 0) {
                printUsage(slash != nullptr ? slash + 1 : argv[0]);
            }
            exitRun(0); // the status is 1 when the text could not be written
        }
        case 'i':
            o.ratioU0 = reader.real('i', optarg, RealRange::ANY);
            break;
        case 'j':
            o.ratioU1 = reader.real('j', optarg, RealRange::ANY);
            break;
        case 'm':
            o.measureMitlDepth = true;
            break;
        case 'n':
            o.extrapolation = static_cast<ExtrapolationKind>(
                reader.integer("-n used with invalid argument\n", optarg, 0, 4));
            break;
        case 'o':
            o.searchOrder =
                static_cast<SearchOrder>(reader.integer("-o used with invalid argument\n", optarg, 0, 4));
            break;
        case 'p':
            o.deltaMinus = reader.real('p', optarg, RealRange::PROBABILITY);
            break;
        case 'q':
            s.quiet = true;
            break;
        case 'r':
            s.seed = reader.integer('r', optarg, INT64_MIN, INT64_MAX);
            break;
        case 's':
            s.progressIndicator = false;
            break;
        case 't': {
            long long value = reader.integer('t', optarg, 0, 2);
            if (value == 0) {
                o.traceKind = TraceKind::SOME;
            } else {
                o.traceKind = TraceKind::OPTIMAL;
                o.traceCriterion = value == 1 ? TraceCriterion::SHORTEST : TraceCriterion::FASTEST;
            }
            break;
        }
        case 'u':
            s.summaryAfter = true;
            break;
        case 'v':
            if (processNumber() == 0) {
                std::cout << "kalmurcheck " KALMUR_VERSION " (" KALMUR_BUILD_TYPE " build)\n";
                std::cout.flush();
            }
            exitRun(0); // the status is 1 when the text could not be written
        case 'w':
            // 0 lets the checker choose the width.
            o.histogramWidth = reader.real('w', optarg, RealRange::NON_NEGATIVE);
            break;
        case 'x':
            // Accepted once but never written: refused rather than leave a user waiting for a file.
            reader.refuse("-x is not supported: the system cannot be saved in XML.\n");
        case 'y':
            s.symbolicTraces = true;
            s.preStableTraces = false;
            break;
        case JSON_OPTION:
            if (optarg[0] == '\0') {
                reader.refuse("--json used with invalid argument.\n");
            }
            s.jsonPath = optarg;
            break;
        case STATUS_BY_VERDICT_OPTION:
            s.statusByVerdict = true;
            break;
        case PROGRESS_OPTION:
            progressAsked = true;
            break;
        default:
            reader.refuse(unrecognisedOption(argv[optind - 1], c == '?' ? optopt : c));
        }
    }

    // The progress line rewrites itself with terminal codes: only for a terminal, unless asked for.
    const int humanOutput = s.jsonPath == "-" ? STDERR_FILENO : STDOUT_FILENO;
    // mpirun forwards each process's output through a pseudo-terminal, whatever its own output is.
    s.terminalOutput = isatty(humanOutput) == 1 && getenv("OMPI_COMM_WORLD_SIZE") == nullptr;
    if (!progressAsked && !s.terminalOutput) {
        s.progressIndicator = false;
    }
    // The explored-states count of -u and --json needs the per-state reports even without a progress line.
    o.progress = s.summaryAfter || s.progressIndicator || !s.jsonPath.empty();
    if (o.traceCriterion != TraceCriterion::NONE && o.reuse && processNumber() == 0) {
        std::cerr << "Cannot reuse state space when trace length optimisation is used.\n";
    }
    if (o.reuse && o.representation == Representation::BIT_STATE_HASHING) {
        reader.refuse("Cannot optimize time consumption when bit-state hashing is used.\n");
    }

    int rest = argc - optind;
    if (rest == 2) {
        s.modelPath = argv[optind];
        s.queryPath = argv[optind + 1];
    } else if (rest == 1) {
        s.modelPath = argv[optind];
        s.queryPath = guessQueryPath(s.modelPath);
        if (s.queryPath.empty()) {
            reader.refuse(std::string(argv[0]) + ": unrecognized input format, can't guess the query file\n");
        }
        s.queryGuessed = true;
    } else {
        reader.refuse(std::string(argv[0]) + ": invalid number of arguments\n");
    }
    if (!s.jsonPath.empty() && s.jsonPath != "-") {
        refuseInputAsOutput(reader, "--json", s.jsonPath.c_str());
    }
    if (o.simulationLog) {
        refuseInputAsOutput(reader, "-L", o.logFileName);
    }
    const bool report = !s.jsonPath.empty() && s.jsonPath != "-";
    if (report && o.simulationLog) {
        refuseSharedOutput(reader, "--json", s.jsonPath, "run log", o.logFileName);
    }
    if (report && o.samplingTime != 0) {
        refuseSharedOutput(reader, "--json", s.jsonPath, "sampling", SAMPLING_FILE);
    }
    if (o.simulationLog && o.samplingTime != 0) {
        refuseSharedOutput(reader, "-L", o.logFileName, "sampling", SAMPLING_FILE);
    }
}
