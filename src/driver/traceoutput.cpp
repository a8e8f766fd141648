#include "driver/traceoutput.h"

#include "base/exceptions.h"
#include "base/filestreambuffer.h"
#include "checker/fastest.h"
#include "checker/job.h"
#include "checker/liveness.h"
#include "checker/modelchecker.h"
#include "checker/path.h"
#include "checker/trace.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "driver/xmltrace.h"
#include "model/decorators.h"
#include "model/ownedstate.h"
#include "model/system.h"
#include "model/variable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace {

bool hasGoal(PropertyType type) {
    switch (type) {
    case AG_PROPERTY:
    case EF_PROPERTY:
    case EG_PROPERTY:
    case AF_PROPERTY:
    case AG_ROBUST_PROPERTY:
    case EF_ROBUST_PROPERTY:
        return true;
    default:
        return false;
    }
}

void printEdges(ConstEdgeArray edges, std::ostream &os) {
    for (ConstEdgeArray e = edges; *e != nullptr; ++e) {
        os << "  ";
        (*e)->print(os, 0);
        os << '\n';
    }
}

/// Restricts the last step to the part of its zone from which the goal is reached by waiting,
/// the pre-stable end of the trace. Waiting is as the state allows it: none in an urgent or committed
/// state, and clocks it stops keep their values.
void restrictToGoal(Path *last, const base::Pointer<Expression> &goal) {
    OwnedState copy(last->getState()->clone());
    if (goal->evaluate(copy.get()) == 0) {
        throw Bug("Goal state does not satisfy property");
    }
    dbm::fed_t past = copy.get()->getZone();
    // A fastest trace ends where the goal is reached earliest, not in whichever zone of it comes first.
    if (const int32_t tau = last->getState()->getSystem()->getTauClock(); tau >= 0) {
        past = dbm::fed_t(*earliestZone(past, uint32_t(tau)));
    }
    std::vector<uint32_t> scratch;
    pastIn(last->getState(), past, scratch);
    dbm::fed_t &zone = last->getState()->getZone();
    zone &= past;
    if (!zone.isEmpty()) {
        dbm::dbm_t first = zone.head()->zone;
        zone = first;
    }
}

/// Hands what is printed on to the target stream a block at a time. Standard error is unbuffered: a
/// trace printed to it field by field cost a system call for each, ten times the time of the search
/// on long traces. Whatever is held goes on when the buffer is destroyed, also while an exception
/// unwinds, so a trace cut short shows as far as it got.
class BlockBuffer : public std::streambuf {
public:
    explicit BlockBuffer(std::ostream &target) : target(target) { setp(block, block + sizeof block); }
    BlockBuffer(const BlockBuffer &) = delete;
    BlockBuffer &operator=(const BlockBuffer &) = delete;
    ~BlockBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        sync();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        target.write(pbase(), pptr() - pbase());
        setp(block, block + sizeof block);
        return target ? 0 : -1;
    }

private:
    std::ostream &target;
    char block[1 << 16];
};

void reportFileError(const char *what, const std::string &name, int error) {
    std::cerr << what << name << ": " << strerror(error) << std::endl;
    noteFailure();
}

/// Returns the file's name when it was written, else an empty text.
std::string writeTraceFile(Path *first, const AbstractJob &job) {
    std::string name = driverSettings.traceFilePrefix + "-" + std::to_string(job.number + 1) + ".xtr";
    if (!traceFileAllowed(name)) {
        return {};
    }
    // Opened before it is announced, so that an unwritable name is reported instead of a file that
    // never appears.
    FILE *file = fopen(name.c_str(), "w");
    if (file == nullptr) {
        reportFileError("Error opening ", name, errno);
        return {};
    }
    std::cerr << (reportsCounterExample(job.type) ? "Writing counter example to "
                                                  : "Writing example trace to ")
              << name << std::endl;
    {
        io::FileStreamBuffer buffer(file);
        std::ostream os(&buffer);
        first->getState()->writeXtr(os, true);
        for (Path *step = first->getSuccessor(); step != nullptr; step = step->getSuccessor()) {
            step->getState()->writeXtr(os, true);
            for (ConstEdgeArray e = step->getEdges(); *e != nullptr; ++e) {
                (*e)->writeXtr(os);
            }
            os << ".\n";
        }
        os << ".\n";
    }
    int error = ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    if (fclose(file) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        reportFileError("Error writing ", name, error);
        return {};
    }
    return name;
}

void printSymbolicTrace(Path *first, std::ostream &os) {
    os << "\nState\n";
    first->getState()->print(os);
    for (Path *step = first->getSuccessor(); step != nullptr; step = step->getSuccessor()) {
        os << "\nTransitions:\n";
        printEdges(step->getEdges(), os);
        os << "\nState\n";
        step->getState()->print(os);
    }
}

void printDelay(SymbolicState *state, Path *step, std::vector<double> &valuation, std::ostream &os) {
    double delay = step->getDelay();
    if (delay > 0) {
        os << "\nDelay: " << formatDoubleValue(delay) << '\n';
        // Clocks stopped in the state keep their values, as the delays were chosen.
        letTimePass(state, valuation, delay);
        printConcreteState(state, valuation, os);
    }
}

} // namespace

bool traceFileAllowed(const std::string &name) {
    if (const char *kind = writtenFileKind(name)) {
        std::cerr << "Error opening " << name << ": it is the " << kind
                  << " file, which the trace would overwrite." << std::endl;
        noteFailure();
        return false;
    }
    return true;
}

void printConcreteState(SymbolicState *state, const std::vector<double> &valuation, std::ostream &os) {
    System *system = state->getSystem();
    os << "\nState:\n";
    state->printLocations(os);
    os << '\n';
    const std::vector<size_t> &clocks = system->getClocks();
    for (size_t i = 1; i < clocks.size() && i < valuation.size(); ++i) {
        // Adding +0 turns a -0 that going back in time may leave into 0, which is how it reads. All the
        // digits it needs: six significant ones showed a delay of 1234567 as 1.23457e+06.
        os << system->getVariables()[clocks[i]]->getName() << '=' << formatDoubleValue(valuation[i] + 0.0)
           << ' ';
    }
    state->printValues(os);
    os << '\n';
}

std::vector<double> concreteStart(Path *last, const base::Pointer<Expression> &goal) {
    OwnedState copy(last->getState()->clone());
    if (goal && goal->evaluate(copy.get()) == 0) {
        throw Bug("Last state of trace did not satisfy the property. Please report this.");
    }
    std::vector<double> valuation =
        earliestValuation(copy.get()->getZone(), last->getState()->getSystem()->getTauClock());
    Path::concretize(last, valuation);
    return valuation;
}

void printConcreteTrace(Path *first, Path *last, std::vector<double> valuation, std::ostream &os) {
    System *system = first->getState()->getSystem();
    printConcreteState(first->getState(), valuation, os);
    printDelay(first->getState(), first, valuation, os);
    for (Path *step = first; step != last && step->getSuccessor() != nullptr;) {
        Path *next = step->getSuccessor();
        os << "\nTransitions:\n";
        printEdges(next->getEdges(), os);
        // Resets set the clock values; the scratch arrays keep the step's own state unchanged.
        SymbolicState *state = step->getState();
        std::vector<int32_t> variables(state->getIntArray().values,
                                       state->getIntArray().values + state->getIntArray().count);
        std::vector<int32_t> meta(state->getMetaArray().values,
                                  state->getMetaArray().values + state->getMetaArray().count);
        ResetIndicator indicator(state, variables.data(), meta.data(), &valuation);
        system->applyUpdates(&indicator, next->getEdges());
        step = next;
        printConcreteState(step->getState(), valuation, os);
        printDelay(step->getState(), step, valuation, os);
    }
}

std::string outputTrace(AbstractJob &job) {
    base::Pointer<System> system = modelChecker->getSystem();
    OwnedState initial(system->getInitialState());
    base::Pointer<Trace> trace = ConcatTrace::create(job.trace, job.loopTrace);

    const PropertyType type = job.type;
    if ((type >= PROBA_BOX_TEST && type <= PROBA_DIAMOND) || type == SUP_PROPERTY || type == INF_PROPERTY) {
        std::cout << "Cannot generate trace.\n";
        return {};
    }
    base::Pointer<Expression> goal;
    if (hasGoal(type)) {
        goal = job.getExpression(0);
    }
    base::Pointer<Path> last = modelChecker->createPath(initial.get(), trace, goal);
    if (!last) {
        std::cout << "Cannot generate trace.\n";
        return {};
    }
    if (driverSettings.preStableTraces) {
        if (goal) {
            restrictToGoal(last.get(), goal);
        }
        Path::refineZones(last.get());
    }
    Path *first = Path::linkForward(last.get());
    if (first->getState()->getZone().isEmpty()) {
        std::cerr << "Trace generation failed.\n";
        return {};
    }

    if (driverSettings.traceFiles) {
        return writeTraceFile(first, job);
    }
    if (driverSettings.xmlTraces) {
        return saveXMLTrace(first, last.get());
    }
    const bool symbolic = driverSettings.symbolicTraces || type == EG_PROPERTY || type == AF_PROPERTY ||
                          type == LEADSTO_PROPERTY;
    std::vector<double> valuation;
    if (!symbolic) {
        // A zone that over-approximates (stopwatches: a MAY answer) can hold points no run reaches, and
        // then no delays fit: that trace cannot be shown, but the properties after it are still checked.
        try {
            valuation = concreteStart(last.get(), goal);
        } catch (const std::out_of_range &) {
            std::cout << "Cannot generate trace.\n";
            return {};
        }
    }
    std::cout << (reportsCounterExample(type) ? "Showing counter example." : "Showing example trace.")
              << std::endl;
    {
        BlockBuffer buffer(std::cerr);
        std::ostream os(&buffer);
        if (symbolic) {
            printSymbolicTrace(first, os);
        } else {
            printConcreteTrace(first, last.get(), std::move(valuation), os);
        }
    }
    std::cerr.flush();
    if (!std::cerr) {
        // The trace was lost with standard error (a full device, a closed stream), as a trace file that
        // cannot be written is: the run fails, and only its status can still say so.
        std::cerr.clear();
        noteFailure();
    }
    return {};
}
