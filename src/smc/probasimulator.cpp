#include "smc/probasimulator.h"

#include "base/exceptions.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char *const samplingName = SAMPLING_FILE;
const char *const tailName = "simulation_tail.log";

/// Closes the check's files however tryPut is left.
class FileCloser {
public:
    explicit FileCloser(FILE *&file) : file(file) {}
    ~FileCloser() {
        if (file != nullptr) {
            std::fflush(file);
            std::fclose(file);
            file = nullptr;
        }
    }
    FileCloser(const FileCloser &) = delete;
    FileCloser &operator=(const FileCloser &) = delete;

private:
    FILE *&file;
};

/// Opens one of the check's output files; one the user asked for that cannot be made is an error, not
/// a run that ends as if it had been written.
FILE *openOutput(const char *name) {
    FILE *file = std::fopen(name, "w");
    if (file == nullptr) {
        throw RuntimeException("Cannot open %s: %s", name, std::strerror(errno));
    }
    return file;
}

/// Closes an output file after the runs; a full disk that cut it short is an error too.
void closeOutput(FILE *&file, const char *name) {
    if (file == nullptr) {
        return;
    }
    int failure = std::fflush(file) != 0 || std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    if (std::fclose(file) != 0 && failure == 0) {
        failure = errno;
    }
    file = nullptr;
    if (failure != 0) {
        throw RuntimeException("Cannot write %s: %s", name, std::strerror(failure));
    }
}

} // namespace

pipeline::Connectable *ProbaSimulator::newInstance(const FilterConfiguration *) {
    return new ProbaSimulator();
}

ProbaSimulator::ProbaSimulator()
    : StatisticalChecker(false), postDelay(new PostDelay()), acceptQuery(new ConcreteQuery()),
      dummy(new SMCDummySink()) {
    members.add(postDelay);
    members.add(dummy);
    members.add(acceptQuery);
    postDelay->steps = &steps;
    postDelay->delayStage = delay;
    // The samples follow the curves: a value that a transition changes keeps its old value up to the
    // delay's end instead of sliding towards the new one over the whole delay. (Counted in steps, a
    // delay takes no time.)
    postDelay->afterObservation = [this](double time) {
        if (samplingFile != nullptr && timeBounded) {
            sample(time, false, false);
        }
    };
    query = dummy;
}

ProbaSimulator::~ProbaSimulator() {
    setCollector(nullptr);
}

void ProbaSimulator::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::STATISTICS) {
        statistics = pipeline::key::STATISTICS.read(value);
    } else if (key == pipeline::key::SMCRESOLUTION) {
        if (value != nullptr) {
            resolutionDivisor = *pipeline::key::SMCRESOLUTION.read(value);
        }
    } else if (key == pipeline::key::SMCSAMPLINGTIME) {
        if (value != nullptr) {
            samplingTime = *pipeline::key::SMCSAMPLINGTIME.read(value);
        }
    } else if (key == pipeline::key::JOB && value != nullptr) {
        const JobBase *given = pipeline::key::JOB.read(value);
        hasAcceptCondition = given->hasAcceptCondition;
        acceptCondition = given->acceptCondition;
    }
    StatisticalChecker::setProperty(key, value);
}

void ProbaSimulator::connect() {
    delay->setSink(postDelay);
    postDelay->setSink(trans);
    postDelay->timeBounded = timeBounded;
    if (hasAcceptCondition) {
        acceptQuery->setFlags(&decided, &satisfied);
        acceptQuery->set(pipeline::key::EXPRESSION, acceptCondition.get());
        delay->set(pipeline::key::EXPRESSION, acceptCondition.get());
        query = acceptQuery;
    } else {
        query = dummy;
    }
    trans->setSink(query);
    if (timeBounded) {
        delay->timeBound = boundValue;
    }
}

void ProbaSimulator::unprepare() {
    setCollector(nullptr);
    StatisticalChecker::unprepare();
}

uint32_t ProbaSimulator::getStatistic(int32_t id) {
    return id == 3 ? static_cast<uint32_t>(plannedRuns - triedRuns) : 0;
}

void ProbaSimulator::sample(double time, bool first, bool settled) {
    const size_t n = pending.size();
    if (first || time == 0) {
        for (size_t i = 0; i < n; ++i) {
            samples[i] = pending[i].value;
        }
        previousTime = time;
        // A bound clock may start above 0 (an initial value): the first sample is the next multiple of
        // the period, not one before the run began.
        nextSample = samplingTime * (std::floor(time / samplingTime) + 1);
        return;
    }
    if (!sampledLine) {
        std::fprintf(samplingFile, "%g", previousTime);
        for (double value : samples) {
            std::fprintf(samplingFile, " %g", value);
        }
        std::fprintf(samplingFile, "\n");
        sampledLine = true;
    }
    // The run's last delay may end past its time bound; what lies beyond is no part of the run. A
    // sample due as a delay ends waits for the transitions of that moment, as a curve's value there
    // is the one after them.
    const bool pastBound = timeBounded && time > static_cast<double>(boundValue);
    const double until = pastBound ? static_cast<double>(boundValue) : time;
    while (nextSample < until || (nextSample == until && (settled || pastBound))) {
        std::fprintf(samplingFile, "%g", nextSample);
        const double share = time > previousTime ? (nextSample - previousTime) / (time - previousTime) : 1.0;
        for (size_t i = 0; i < n; ++i) {
            std::fprintf(samplingFile, " %g", samples[i] + (pending[i].value - samples[i]) * share);
        }
        std::fprintf(samplingFile, "\n");
        nextSample += samplingTime;
    }
    for (size_t i = 0; i < n; ++i) {
        samples[i] = pending[i].value;
    }
    previousTime = time;
}

bool ProbaSimulator::tryPut(ConcreteState *initial) {
    if (statistics) {
        setCollector(statistics);
        statistics->add(StatisticsEntry(3, this, "SMC", "Load", "runs", false, true, 1));
    }
    std::vector<SimulationData> &data = job->simulationData;
    const size_t n = data.size();
    postDelay->resolution = static_cast<double>(boundValue) / static_cast<double>(resolutionDivisor);
    pending.assign(n, PendingPoint());
    postDelay->pending = pending.data();

    triedRuns = 0;
    plannedRuns = job->simulationRuns;
    int64_t kept = 0;
    for (SimulationData &observed : data) {
        observed.runs.assign(static_cast<size_t>(std::max<int64_t>(plannedRuns, 0)), {});
    }

    FileCloser closeSampling(samplingFile);
    FileCloser closeTail(tailFile);
    if (samplingTime != 0) {
        // Sampling times are sums of the period: past 2^53 periods they stop growing.
        const double count = static_cast<double>(boundValue) / samplingTime;
        if (!(count < 9007199254740992.0)) {
            throw RuntimeException("Overflow in the number of samples: %g", count);
        }
        samplingFile = openOutput(samplingName);
        samples.assign(n, 0.0);
    }
    if (std::getenv("KALMUR_DUMP_STATE") != nullptr) {
        tailFile = openOutput(tailName);
    }

    bool finished = true;
    while (triedRuns < plannedRuns) {
        if (stopRequested()) {
            finished = false;
            break;
        }
        for (PendingPoint &slot : pending) {
            slot.added = true;
        }
        postDelay->run = kept;
        const std::unique_ptr<ConcreteState> owned = startRun(*initial);
        ConcreteState &state = *owned;
        decided = false;
        satisfied = false;
        if (hasAcceptCondition) {
            // The run starts in its initial state, which may already meet the condition.
            acceptQuery->tryPut(&state);
        }
        bool first = true;
        sampledLine = false;

        while (!endOfRun && !error) {
            double time;
            bool last = false;
            if (timeBounded) {
                time = getBoundClockValue(&state);
                if (time > static_cast<double>(boundValue)) {
                    endOfRun = true;
                    break;
                }
            } else {
                time = static_cast<double>(steps);
                last = steps >= boundValue;
            }
            postDelay->observe(&state, time);
            if (samplingFile != nullptr) {
                sample(time, first, true);
            }
            first = false;
            if (last) {
                break;
            }
            if (timeBounded && !timeProgresses()) {
                break;
            }
            if (hasAcceptCondition && satisfied) {
                break;
            }
            step(&state);
        }
        if (error || runCut()) {
            finished = false;
            break;
        }

        for (size_t i = 0; i < n; ++i) {
            keepPendingPoint(data[i].runs[static_cast<size_t>(kept)], pending[i]);
        }
        if (tailFile != nullptr) {
            for (const PendingPoint &slot : pending) {
                std::fprintf(tailFile, " %g %g", slot.time, slot.value);
            }
            std::fprintf(tailFile, "\n");
        }
        if (!hasAcceptCondition || (satisfied && !endOfRun)) {
            ++kept;
        } else {
            for (SimulationData &observed : data) {
                observed.runs[static_cast<size_t>(kept)].clear();
            }
        }
        ++triedRuns;
        if (job->acceptedRuns > 0 && kept >= job->acceptedRuns) {
            break;
        }
    }

    closeOutput(samplingFile, samplingName);
    closeOutput(tailFile, tailName);
    if (error) {
        // A model error or a run without time progress aborts the check: no verdict, no run count.
        return deliver(false);
    }
    if (finished) {
        for (SimulationData &observed : data) {
            observed.runs.resize(static_cast<size_t>(kept));
        }
    }
    const bool verdict = kept != 0;
    deliver(verdict);
    if (hasAcceptCondition && feedback != nullptr) {
        *feedback = "Tried " + std::to_string(triedRuns) + " runs in total and found " +
                    std::to_string(kept) + " accepting runs.\n";
    }
    return verdict;
}
