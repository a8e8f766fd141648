#pragma once

// The state budget of the harnesses that check whole models, and the check that a property whose
// search stopped on an error gets no verdict afterwards.

#include "base/interrupt.h"
#include "base/pointer.h"
#include "checker/job.h"
#include "checker/modelchecker.h"
#include "checker/propertybuilder.h"
#include "smc/jobbase.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

/// Counts a job's explored states (or runs) and interrupts the run when the budget is spent, which
/// ends the property without a verdict; aborts the process when a verdict follows an abort or a fatal
/// error of the same property. A job forwards its progress, setStatus and fatal calls here.
class JobBudget {
public:
    /// States (or runs) a search may pass before it is interrupted.
    static constexpr int32_t STATES = 1000;

    void progress() {
        if (++states == STATES) {
            requestInterrupt();
        }
    }
    void status(JobStatus code) {
        const bool verdict = code >= JOB_SATISFIED && code <= JOB_MAYBE_NOT_SATISFIED;
        if (verdict && stopped) {
            std::fprintf(stderr, "verdict %d for a property whose check stopped on an error\n", code);
            std::abort();
        }
        if (code == JOB_ABORTED) {
            stopped = true;
        }
    }
    void fatal() { stopped = true; }

private:
    int32_t states = 0;
    bool stopped = false;
};

/// A job that does nothing but keep to the budget.
class BudgetJob : public AbstractJob {
public:
    explicit BudgetJob(const PropertyBuilder::property_t &property) : AbstractJob(property) {}

    void setStatus(JobStatus code) override {
        AbstractJob::setStatus(code);
        budget.status(code);
    }
    void progress() override { budget.progress(); }
    void fatal(const std::string &) override { budget.fatal(); }

private:
    JobBudget budget;
};

/// Runs every property of builder through its own job of type J, made from the property.
template <class J> void runBudgetedJobs(ModelChecker &checker, PropertyBuilder &builder) {
    std::vector<base::Pointer<J>> jobs;
    std::vector<AbstractJob *> list;
    for (const PropertyBuilder::property_t &property : builder) {
        jobs.push_back(new J(property));
        list.push_back(jobs.back().get());
    }
    checker.runJobs(list);
}
