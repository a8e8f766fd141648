/*
 * Drives single simulation runs and thins observed values into curves. prepare links the stages so
 * that a state goes through the progress filter, the delay, the transition and the query; startRun
 * then resets the run's data and copies the initial state, and step sends that copy through the
 * chain once. The stages report back through shared error and steps members and the delay's last
 * decision. A PostDelay placed between delay and transition records values through
 * addSimulationPoint, whose last skipped value keepPendingPoint can restore.
 */
#include "smc/statisticalchecker.h"

#include "base/exceptions.h"
#include "base/interrupt.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

double BoundClock::getBoundClockValue(ConcreteState *state) const {
    const ClockValues &clocks = state->getClocks();
    // The bound expression yields a clock's index, not its value. Without one the last clock is
    // read: index 4 of 5.
    const size_t clock = boundClock ? static_cast<size_t>(boundClock->evaluate(state)) : clocks.count - 1;
    return clocks[clock];
}

uint32_t RunLoad::getStatistic(int32_t id) {
    return id == 3 ? static_cast<uint32_t>(planned - runsDone) : 0;
}

void RunLoad::showLoad() {
    if (statistics) {
        setCollector(statistics);
        collector->add(StatisticsEntry(3, this, "SMC", "Load", "runs", false, true, 1));
    }
}

void RunLoad::hideLoad() {
    if (collector) {
        collector->remove(this);
    }
}

void ConcreteQuery::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::EXPRESSION) {
        expression = pipeline::key::EXPRESSION.read(value);
    }
}

// Raises the flags but never lowers them, so a condition met once stays met until the owner clears
// them before the next run.
bool ConcreteQuery::tryPut(ConcreteState *state) {
    if (!expression || expression->evaluate(state) == 0) {
        return false;
    }
    if (decided != nullptr) {
        *decided = true;
    }
    if (satisfied != nullptr) {
        *satisfied = true;
    }
    return true;
}

void ConcreteValue::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::EXPRESSION) {
        expression = pipeline::key::EXPRESSION.read(value);
    }
}

bool ConcreteValue::tryPut(ConcreteState *state) {
    if (result != nullptr && expression) {
        const int32_t value = expression->evaluate(state);
        // The evaluation above must come first for every kind: it gives the integer, the clock's
        // index, or leaves the real result in the state.
        switch (kind) {
        case SampleKind::INTEGER:
            *result = static_cast<double>(value);
            break;
        case SampleKind::CLOCK:
            *result = state->getClocks()[static_cast<size_t>(value)];
            break;
        case SampleKind::REAL:
            *result = state->getDoubleResult();
            break;
        }
    }
    return true;
}

namespace {

bool samePoint(const SimulationPoint &point, double time, double value) {
    return std::fabs(time - point.time) < 1e-9 && std::fabs(value - point.value) < 1e-9;
}

} // namespace

// Restores the latest observation if thinning left it out, so that a curve ends or bends where it
// was really observed.
void keepPendingPoint(std::vector<SimulationPoint> &run, const PendingPoint &pending) {
    // An observation equal to the curve's last point was dropped as adding nothing: putting it back
    // would draw that point twice.
    if (!pending.added && (run.empty() || !samePoint(run.back(), pending.time, pending.value))) {
        run.push_back({pending.time, pending.value});
    }
}

// NaN would fail every comparison in addSimulationPoint and slip into the curve as an ordinary
// point.
void requireFiniteObservation(double value) {
    if (!std::isfinite(value)) {
        throw CannotEvaluateExpression("Overflow on observed variable", base::position_t(0, 2147483647));
    }
}

// Returns true when the observation is stored and false when it is left out; the caller then keeps
// it as pending. Thinning looks at the last two or three stored points.
bool addSimulationPoint(std::vector<SimulationPoint> &run, PendingPoint &pending, double time, double value,
                        double resolution) {
    requireFiniteObservation(value);
    const size_t n = run.size();
    if (n >= 1 && samePoint(run[n - 1], time, value)) {
        return false;
    }
    if (n >= 2) {
        SimulationPoint &last = run[n - 1];
        SimulationPoint &before = run[n - 2];
        const double lastTime = last.time - before.time;
        const double lastValue = last.value - before.value;
        const double newTime = time - before.time;
        const double newValue = value - before.value;
        // The cross product is zero when the three points lie on one line: (0,0), (1,1), (2,2)
        // give 1*2 - 1*2 = 0, and the last point simply moves to (2,2).
        const double cross = lastTime * newValue - lastValue * newTime;
        if (std::fabs(cross) <= 1e-9 ||
            (std::fabs(lastTime) <= resolution && std::fabs(newTime) <= resolution)) {
            const double dot = lastTime * newTime + lastValue * newValue;
            // Seen from the point before last, the new one lies in the same direction: the farther
            // of the two is kept. With resolution 0.4 and points (0,0), (0.1,5), an observation
            // (0.2,3) is left out, as 9.04 is below 25.01.
            if (dot >= 0) {
                if (newTime * newTime + newValue * newValue > lastTime * lastTime + lastValue * lastValue) {
                    last = {time, value};
                    return true;
                }
                return false;
            }
            if (n >= 3) {
                const SimulationPoint &first = run[n - 3];
                const double span = std::max({std::fabs(time - first.time), std::fabs(last.time - first.time),
                                              std::fabs(before.time - first.time)});
                // The curve turned back within one resolution: dropping the point before last
                // keeps a quickly swinging value from growing the run.
                if (span <= resolution) {
                    before = last;
                    last = {time, value};
                    return true;
                }
            }
        }
    }
    // The skipped observation goes in first, or the line would run straight from an older point.
    // In the example above, (10,3) stores (0.2,3) before itself, which keeps the flat stretch.
    keepPendingPoint(run, pending);
    run.push_back({time, value});
    return true;
}

void reportZenoRun(std::string *feedback) {
    if (feedback != nullptr) {
        std::ostringstream text;
        text << "Run exceeds " << ZenoGuard::LIMIT << " steps: probably Zeno behavior.\n";
        *feedback = text.str();
    }
}

void PostDelay::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::JOB && value != nullptr) {
        JobBase *job = pipeline::key::JOB.read(value);
        data = &job->simulationData;
        timeBounded = job->boundKind != 0;
        if (job->boundKind >= 2) {
            boundClock = job->getLastExpression();
        }
    }
}

void PostDelay::observe(ConcreteState *state, double time) {
    if (data == nullptr) {
        return;
    }
    for (size_t i = 0; i < data->size(); ++i) {
        SimulationData &observed = (*data)[i];
        observed.expression->evaluate(state);
        const double value = state->getDoubleResult();
        PendingPoint &slot = pending[i];
        // The slot still holds the previous observation during this call, so its time and value
        // may be replaced only afterwards.
        slot.added =
            addSimulationPoint(observed.runs[static_cast<size_t>(run)], slot, time, value, resolution);
        slot.time = time;
        slot.value = value;
    }
}

bool PostDelay::tryPut(ConcreteSuccessor *successor) {
    // A delay that ends the run is passed on without an observation here.
    if (delayStage != nullptr && delayStage->lastDecision().endsRun()) {
        return sink->tryPut(successor);
    }
    const double time = timeBounded ? getBoundClockValue(successor->state)
                                    : static_cast<double>(steps != nullptr ? *steps : 0);
    // Observed before the transition fires, so the curve shows the old values at the delay's end;
    // afterObservation then finds them in pending.
    observe(successor->state, time);
    if (afterObservation) {
        afterObservation(time);
    }
    return sink->tryPut(successor);
}

StatisticalChecker::StatisticalChecker(bool watch)
    : delay(new ConcreteDelay(watch)), trans(new ConcreteTrans()),
      progressFilter(new JobProgressFilter<ConcreteState>()) {
    members.add(delay);
    members.add(trans);
    members.add(progressFilter);
    // Both stages write to the checker's own error flag, and the transition stage also shares its
    // step counter.
    delay->errorFlag = &error;
    trans->errorFlag = &error;
    trans->steps = &steps;
}

void StatisticalChecker::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
    } else if (key == pipeline::key::SILENT) {
        silent = value != nullptr && *pipeline::key::SILENT.read(value);
    } else if (key == pipeline::key::JOB) {
        job = pipeline::key::JOB.read(value);
        if (job != nullptr) {
            boundValue = job->boundValue;
            timeBounded = job->boundKind != 0;
            if (job->boundKind >= 2) {
                boundClock = job->getLastExpression();
            }
            // Kind 0 bounds steps, passed as -1; kind 1 bounds time on the default clock; from 2
            // on the job's last expression names the clock.
            delay->setRunBound(job->boundKind >= 2 ? boundClock : nullptr,
                               timeBounded ? static_cast<double>(boundValue) : -1.0);
        }
    } else if (key == pipeline::key::STOP) {
        stop = true;
    } else if (key == pipeline::key::FEEDBACK) {
        feedback = pipeline::key::FEEDBACK.read(value);
    } else if (key == pipeline::key::SMCCOVER) {
        coverage = value != nullptr && *pipeline::key::SMCCOVER.read(value);
    } else {
        readTestParameter(key, value);
    }
    CompoundFilter::setProperty(key, value);
}

// Must be called before prepare, which hands query to the stages. The new query joins members,
// like the other stages.
ConcreteQuery *StatisticalChecker::endWithGoal(bool *decided, bool *satisfied) {
    auto *goal = new ConcreteQuery();
    members.add(goal);
    goal->setFlags(decided, satisfied);
    query = goal;
    return goal;
}

// Values are read without a null check, so these keys need one that is not null.
void StatisticalChecker::readTestParameter(const int *key, const void *value) {
    namespace k = pipeline::key;
    if (key == k::DELTAMINUS) {
        deltaMinus = *k::DELTAMINUS.read(value);
    } else if (key == k::DELTAPLUS) {
        deltaPlus = *k::DELTAPLUS.read(value);
    } else if (key == k::ALPHA) {
        alpha = *k::ALPHA.read(value);
    } else if (key == k::BETA) {
        beta = *k::BETA.read(value);
    } else if (key == k::EPSILON) {
        epsilon = *k::EPSILON.read(value);
    } else if (key == k::HISTOBARS) {
        bars = *k::HISTOBARS.read(value);
    } else if (key == k::HISTOWIDTH) {
        width = *k::HISTOWIDTH.read(value);
    }
}

void StatisticalChecker::connect() {
    delay->setSink(trans);
    trans->setSink(query);
}

void StatisticalChecker::prepare() {
    progressFilter->setSink(delay);
    head = silent ? static_cast<pipeline::Sink<ConcreteState> *>(delay) : progressFilter;
    // Has to precede the next line, as an override may choose another query while connecting.
    connect();
    delay->query = query;
    delay->bounded = timeBounded;
    // Paired with removeTimeClock in unprepare.
    system->addTimeClock();
    system->resetCounters();
    members.prepare();
    // The cache is sized by the System key, so its address is taken only now.
    trans->cacheFlags = delay->getCacheFlags();
}

void StatisticalChecker::unprepare() {
    if (system != nullptr) {
        system->removeTimeClock();
    }
    members.unprepare();
}

// A stop request is honoured between runs, so the current run still finishes and counts; an
// interrupt also cuts the run itself, which runCut tells apart.
bool StatisticalChecker::stopRequested() const {
    return stop || interruptRequested();
}

bool StatisticalChecker::runCut() const {
    return interruptRequested();
}

std::unique_ptr<ConcreteState> StatisticalChecker::startRun(const ConcreteState &initial) {
    endOfRun = false;
    stopCondition = false;
    steps = 0;
    zeno.start();
    delay->reset();
    delay->coverageLimit =
        timeBounded ? static_cast<double>(boundValue) : std::numeric_limits<double>::infinity();
    // Each run works on its own copy, leaving the initial state unchanged for the next.
    auto state = std::make_unique<ConcreteState>(initial);
    if (coverage) {
        state->countEntries();
    }
    return state;
}

// Time may equal its bound, steps may not: with bound 10 a clock at 10.0 goes on, while a count of
// 10 ends the run.
bool StatisticalChecker::boundReached(ConcreteState *state) const {
    if (timeBounded) {
        return getBoundClockValue(state) > static_cast<double>(boundValue);
    }
    return steps >= boundValue;
}

// A run whose time hardly advances is treated as a model error, so callers must test error after a
// false answer.
bool StatisticalChecker::timeProgresses() {
    if (zeno.check(delay->boundClockAdvance())) {
        return true;
    }
    reportZenoRun(feedback);
    error = true;
    return false;
}

bool StatisticalChecker::step(ConcreteState *state) {
    // Counts over all runs, unlike steps, which startRun sets back to 0.
    ++stepsTaken;
    const bool answer = head->tryPut(state);
    const DelayDecision &decision = delay->lastDecision();
    // A run may take millions of steps: an interrupt ends it here, and the checker drops it (runCut).
    endOfRun = endOfRun || decision.endsRun() || interruptRequested();
    // Both flags stay set once raised, until startRun clears them.
    stopCondition = stopCondition || decision.stopReached;
    return answer;
}

bool StatisticalChecker::deliver(bool verdict) {
    bool value = verdict;
    if (sink != nullptr) {
        // The sink gets the address of a local copy, valid during this call only; the returned
        // verdict is unaffected by what it does there.
        sink->tryPut(&value);
    }
    return verdict;
}
