#include "base/exceptions.h"
#include "base/interrupt.h"
#include "base/randomgenerator.h"
#include "checker/modelchecker.h"
#include "checker/processgroup.h"
#include "compiler/program.h"
#include "dbm/constraints.h"
#include "smc/probachecker.h"
#include "zeda/kinds.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>

namespace {

/// The kinds whose runs every process makes: probability estimates and tests, expected values, MITL.
bool sharedByProcesses(PropertyType type) {
    return (type >= PROBA_BOX_TEST && type <= PROBA_DIAMOND) || type == PROBA_EXPECTED ||
           type == MITL_PROPERTY;
}

void collectBounds(ExtrapolationInfo &info, AbstractJob *job) {
    for (AbstractJob::Entry &entry : job->entries) {
        if (entry.second) {
            entry.second->accept(info);
        }
    }
}

/// The types whose hits under the convex hull are re-checked along their traces: the reachability
/// properties. A sup or inf has no hit to re-check: its values are those of the hull's zones.
bool hullHitsRechecked(PropertyType type) {
    return type == AG_PROPERTY || type == EF_PROPERTY || isStatisticalProperty(type);
}

/// How often the bound of a queried clock is doubled before a sup beyond it counts as unbounded.
constexpr int32_t MAX_QUERIED_CLOCK_ROUND = 6;

/// Switches the options to the exact representation for the rest of one property and back at its
/// end, when the next property must not reuse the exact chain.
class ExactRepresentation {
public:
    ExactRepresentation(Options &options, std::optional<PropertyType> &previousType)
        : options(options), previousType(previousType), saved(options.representation) {}
    ~ExactRepresentation() {
        if (options.representation != saved) {
            options.representation = saved;
            previousType.reset();
        }
    }
    ExactRepresentation(const ExactRepresentation &) = delete;
    ExactRepresentation &operator=(const ExactRepresentation &) = delete;
    void engage() { options.representation = Representation::MINIMAL_CONSTRAINT_SYSTEMS; }

private:
    Options &options;
    std::optional<PropertyType> &previousType;
    Representation saved;
};

/// Sets a flag for as long as it lives.
class SetForScope {
public:
    explicit SetForScope(bool &flag) : flag(flag) { flag = true; }
    ~SetForScope() { flag = false; }
    SetForScope(const SetForScope &) = delete;
    SetForScope &operator=(const SetForScope &) = delete;

private:
    bool &flag;
};

double clamp01(double value) {
    return std::min(1.0, std::max(0.0, value));
}

} // namespace

void ModelChecker::runJobs(const std::vector<AbstractJob *> &jobs) {
    stopRequested = false;
    if (!options.reuse) {
        for (AbstractJob *job : jobs) {
            compileAndRunJob(job);
            if (stopRequested || interruptRequested()) {
                break;
            }
        }
        return;
    }
    ExtrapolationInfo info;
    std::vector<std::optional<CompileFailure>> failures;
    for (AbstractJob *job : jobs) {
        failures.push_back(compileOrFail(job));
        if (!failures.back()) {
            collectBounds(info, job);
        }
    }
    for (size_t k = 0; k < jobs.size(); ++k) {
        if (stopRequested || interruptRequested()) {
            break;
        }
        if (failures[k]) {
            abortUncompiledJob(jobs[k], *failures[k]);
        } else {
            runJob(info, jobs[k]);
        }
    }
}

void ModelChecker::compileAndRunJob(AbstractJob *job) {
    stopRequested = false;
    if (const std::optional<CompileFailure> failure = compileOrFail(job)) {
        abortUncompiledJob(job, *failure);
        return;
    }
    ExtrapolationInfo info;
    collectBounds(info, job);
    runJob(info, job);
}

std::optional<ModelChecker::CompileFailure> ModelChecker::compileOrFail(AbstractJob *job) {
    try {
        compileJob(job);
    } catch (const CannotEvaluateExpression &e) {
        return CompileFailure{e.getPosition(), e.what()};
    } catch (const ClockBoundOutOfRange &e) {
        return CompileFailure{e.getPosition(), e.what()};
    }
    return std::nullopt;
}

void ModelChecker::abortUncompiledJob(AbstractJob *job, const CompileFailure &failure) {
    // As an error met while the property runs: the property is aborted with its diagnostic and the
    // next one is checked.
    synchroniseProcesses();
    job->setStatus(JOB_STARTED);
    // The driver prints the feedback with the status: the previous property's sup or inf lines are not
    // this one's.
    forgetPreviousResult();
    abortJob(job, failure.position, failure.message.c_str());
}

void ModelChecker::forgetPreviousResult() {
    delete supFeedback;
    supFeedback = nullptr;
    feedback.clear();
}

namespace {

/// Why a symbolic property cannot be checked on the system (null when it can, urgent clock guards aside):
/// doubles that change, random draws or clocks used as real values, in the model or the property, give
/// no zone graph.
const char *symbolicRefusal(const System &system, const AbstractJob &job) {
    if (job.readsClockValues) {
        return "clocks read as numbers, outside clock constraints, are not supported in symbolic queries.";
    }
    if (job.drawsRandomValues || system.getRandomDraws()) {
        return "random draws are not supported in symbolic queries.";
    }
    if (system.getChangingDoubles()) {
        return "double variables that change are not supported in symbolic queries.";
    }
    if (system.getFractionalClockInitials()) {
        return "clocks with initial values that are not integers are not supported in symbolic queries.";
    }
    if (system.getUsesFloatingPoint()) {
        return "$Property_cannot_be_checked_on_this_system";
    }
    return nullptr;
}

} // namespace

void ModelChecker::runJob(const ExtrapolationInfo &info, AbstractJob *job) {
    const PropertyType type = job->getType();
    synchroniseProcesses();
    // Each property draws from streams of its own, the same on every process whatever ran before.
    RandomGenerator::startProperty(static_cast<uint64_t>(job->number) + 1);
    if (compiledSystem && compiledSystem->getRandomDraws()) {
        // The model's draws come from a stream of this property, as the simulation's own choices do.
        compiler->getProgram()->restartRandom();
    }
    const bool worker = processNumber() != 0;
    if (worker && !sharedByProcesses(type) && !sharesSearch(type)) {
        return;
    }
    if (compiledSystem && !isStatisticalProperty(type)) {
        const char *refusal = symbolicRefusal(*compiledSystem, *job);
        if (worker && (refusal != nullptr || compiledSystem->getUrgentClockGuards())) {
            // Process 0 reports it and ends the group.
            return;
        }
        if (refusal != nullptr) {
            throw SystemException("%s", refusal);
        }
        if (compiledSystem->getUrgentClockGuards()) {
            throw SystemException("$Clock_guards_are_not_allowed_on_urgent_edges");
        }
    }
    try {
        currentJob = job;
        job->setStatus(JOB_STARTED);
        const bool deadlock = containsDeadlock(job->formula);
        if (deadlock) {
            previousType.reset();
        }
        forgetPreviousResult();

        const bool onlyReachability = (type == AG_PROPERTY || type == EF_PROPERTY ||
                                       type == AG_ROBUST_PROPERTY || type == EF_ROBUST_PROPERTY) &&
                                      !deadlock;
        ExactRepresentation exact(options, previousType);
        queriedClockRound = 0;
        // Set once a shared search failed: process 0 then searches the property's further rounds alone.
        std::optional<SetForScope> alone;
        bool approximate;
        bool mayBe;
        CheckResult result;
        for (uint64_t round = 0;; ++round) {
            setup(ExtrapolationInfo(info), onlyReachability);
            if (deadlock) {
                previousType.reset();
            }
            compileJob(job);
            RandomGenerator::seedSearchOrder(round);

            approximate = extrapolationApproximates();
            // Under the convex hull a witness of a liveness, leads-to or robust search may be one of the
            // approximation alone: only a reachability hit has its trace re-checked. Bit-state hashing
            // may drop states unexplored, so a sup or inf is only as large or as small as what it kept.
            const bool supInf = type == SUP_PROPERTY || type == INF_PROPERTY;
            mayBe = approximate ||
                    (options.representation == Representation::CONVEX_HULL &&
                     (!traceStore || !hullHitsRechecked(type))) ||
                    (options.representation == Representation::BIT_STATE_HASHING && supInf);
            if (options.representation == Representation::BIT_STATE_HASHING && approximate) {
                if (worker) {
                    return;
                }
                job->fatal(
                    "$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_"
                    "non-zero_assignments_to_clocks");
                return;
            }

            if (worker && type == MITL_PROPERTY) {
                // A worker's MITL runs are its own and decide nothing: process 0 makes the runs that are
                // reported, so a model error met only here must neither abort nor end the group.
                try {
                    check();
                } catch (const std::bad_alloc &) {
                    throw;
                } catch (const std::exception &) {
                }
                return;
            }
            if (worker && !sharesSearch(type)) {
                // Workers only share the runs; process 0 decides and reports.
                check();
                return;
            }
            const int64_t exploredBefore = job->exploredStates;
            result = check();
            if (sharedSearchUndecided) {
                // A model error ended the shared search, or its answer rests on the order of the processes:
                // the search on process 0 alone answers (or meets the error and reports it) as the serial
                // program does, and any further round of the property stays alone.
                sharedSearchUndecided = false;
                if (worker) {
                    return;
                }
                // Its figures are those of the search alone, as in the serial program.
                job->exploredStates = exploredBefore;
                groupFigures.reset();
                alone.emplace(searchAlone);
                setup(ExtrapolationInfo(info), onlyReachability);
                compileJob(job);
                RandomGenerator::seedSearchOrder(round);
                result = check();
            }
            if (result.aborted || interruptRequested()) {
                break;
            }
            // The hull's hit rests on the approximation alone: an exact search decides instead. A hull
            // merges the zones of one discrete part reached along several paths and keeps the length or
            // time of only one of them: a hit whose trace holds need not be the shortest or the fastest,
            // and the exact search finds that trace; the hull has shown that there is one.
            const bool optimalHullHit = result.result &&
                                        options.representation == Representation::CONVEX_HULL &&
                                        options.traceKind == TraceKind::OPTIMAL && traceStore &&
                                        !isStatisticalProperty(type) && hullHitsRechecked(type);
            if (result.hullRefuted || optimalHullHit) {
                exact.engage();
                job->exactSearch = job->exactSearch || result.hullRefuted;
                // The hull's search with its trace was process 0's alone; the others left the property.
                alone.emplace(searchAlone);
                previousType.reset();
                continue;
            }
            // A sup or inf beyond the exact range of its clock: again with a bound twice as large. An inf
            // is finite, so the doubling bound passes it and the rounds end; a sup may grow without end, so
            // past the last round it is unbounded. The reduced values of a shared search make every process
            // of the group take the same decision.
            const bool lastRound = type == SUP_PROPERTY ? queriedClockRound >= MAX_QUERIED_CLOCK_ROUND
                                                        : queriedClockBound >= BOUND_INFINITY - 1;
            if (!queriedClockBeyondBound(job) || lastRound) {
                break;
            }
            ++queriedClockRound;
            previousType.reset();
        }
        if (worker) {
            // The shared search's figures are process 0's to report.
            return;
        }
        // A model error ended a statistical check: its report stays the feedback, and there is no verdict.
        if (result.aborted) {
            job->setStatus(JOB_ABORTED);
            return;
        }
        // An interrupted search that found nothing deciding has no verdict; sup and inf values are partial.
        if (interruptRequested() && (type == SUP_PROPERTY || type == INF_PROPERTY || !result.result)) {
            feedback.clear();
            job->setStatus(JOB_ABORTED);
            return;
        }

        if (result.traceIndex != -1 && traceStore) {
            if (mayBe) {
                job->traceWithheld = true;
            } else {
                job->setTraces(traceStore->createTrace(result.traceIndex),
                               traceStore->createTrace(result.traceIndex, result.loopIndex));
            }
        }
        if (!mayBe) {
            mayBe = compiledSystem->getStoppedClockSeen();
        }
        // Bit-state hashing may miss states, so a negative answer is only a maybe.
        Verdict verdict = result.result ? (mayBe ? Verdict::MAYBE_SATISFIED : Verdict::SATISFIED)
                          : options.representation == Representation::BIT_STATE_HASHING
                              ? Verdict::MAYBE_NOT_SATISFIED
                              : Verdict::NOT_SATISFIED;
        if (reportsCounterExample(type)) {
            verdict = inverted(verdict);
        }
        writeResultText(job, verdict);
        job->setStatus(statusOf(verdict));
    } catch (const CompileError &e) {
        abortJob(job, e.getPosition(), e.what());
    } catch (const CannotEvaluateExpression &e) {
        abortJob(job, e.getPosition(), e.what());
    }
}

void ModelChecker::abortJob(AbstractJob *job, const base::position_t &position, const char *message) {
    parsedSystem->addError(position, message);
    job->setStatus(JOB_ABORTED);
    // The error ended the search midway: the states it left unexplored are lost, so the next property
    // may not build on its store.
    previousType.reset();
}

bool ModelChecker::extrapolationApproximates() const {
    // The split on difference constraints knows the clocks they name, not the clocks copied into those.
    if (differenceConstraints && (nonZeroClockResets || compiledSystem->getClockCopies())) {
        return true;
    }
    switch (options.extrapolation) {
    case ExtrapolationKind::LOWER_UPPER:
        return !reachabilityOnly || differenceConstraints;
    case ExtrapolationKind::LOCATION_BASED:
        return differenceConstraints;
    default:
        return false;
    }
}

void ModelChecker::writeResultText(AbstractJob *job, Verdict verdict) {
    const PropertyType type = job->getType();
    const bool positive = isPositive(verdict);
    std::ostringstream out;
    switch (type) {
    case SUP_PROPERTY:
    case INF_PROPERTY:
        writeSupInfText(job);
        return;
    case PROBA_BOX_TEST:
    case PROBA_DIAMOND_TEST: {
        const char *path = type == PROBA_BOX_TEST ? "[] ..." : "<> ...";
        if (positive) {
            out << "H0: Pr(" << path << ") >= " << job->resultValue + options.deltaPlus
                << "\nwith confidence " << 1 - options.beta << ".\n";
        } else {
            out << "H1: Pr(" << path << ") <= " << job->resultValue - options.deltaMinus
                << "\nwith confidence " << 1 - options.alpha << ".\n";
        }
        break;
    }
    case PROBA_BOX:
    case PROBA_DIAMOND:
        if (positive) {
            const double epsilon = job->runs > 0
                                       ? estimationEpsilon(options.alpha, static_cast<uint64_t>(job->runs))
                                       : options.epsilon;
            out << "Pr(" << (type == PROBA_BOX ? "[] ..." : "<> ...") << ") in ["
                << clamp01(job->resultValue - epsilon) << "," << clamp01(job->resultValue + epsilon)
                << "]\nwith confidence " << 1 - options.alpha << ".\n";
        }
        break;
    case PROBA_COMPARE:
        out << "Pr(..)/Pr(..) " << (positive ? ">= " : "<= ")
            << (positive ? options.ratioU1 : options.ratioU0) << " with confidence " << 1 - options.alpha
            << ".\n";
        break;
    case PROBA_EXPECTED:
        if (positive) {
            out << (job->maximise != 0 ? "E(max) = " : "E(min) = ") << job->resultValue << "\n";
        }
        break;
    case MITL_PROPERTY:
        if (positive) {
            out << "Pr(MITL ) in [" << clamp01(job->resultValue - options.epsilon) << ","
                << clamp01(job->resultValue + options.epsilon) << "]\nwith confidence " << 1 - options.alpha
                << ".\n";
        }
        break;
    default:
        break;
    }
    feedback += out.str();
    if (type >= PROBA_BOX_TEST && type <= PROBA_EXPECTED && options.coverage) {
        compiledSystem->printStatistics(std::cout);
    }
}

void ModelChecker::writeSupInfText(AbstractJob *job) {
    const bool sup = job->getType() == SUP_PROPERTY;
    std::ostringstream out;
    out << (sup ? "sup{" : "inf{") << job->getFormula(0) << "}:\n";
    for (size_t i = 1; i < job->getExpressionCount(); ++i) {
        const SupFeedback &record = (*supFeedback)[i - 1];
        const ZEDA::expression_t formula = job->getFormula(i);
        out << formula;
        // No state satisfied the condition: there is no value to report, for clocks or not.
        if (record.seen == 0) {
            out << " ???\n";
        } else if (!formula.getType().is(ZEDA::Constants::CLOCK)) {
            out << (sup ? " <= " : " >= ") << (sup ? record.first : record.second) << "\n";
        } else if (sup) {
            const int32_t raw = record.first;
            if (raw == 2147483646) {
                out << " < inf\n";
            } else {
                out << ((raw & 1) != 0 ? " <= " : " < ") << (raw >> 1) << "\n";
            }
        } else {
            const int32_t raw = record.second;
            out << ((raw & 1) != 0 ? " >= " : " > ") << (raw >> 1) << "\n";
        }
    }
    feedback = out.str();
}
