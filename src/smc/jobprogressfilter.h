#pragma once

// The filter that reports progress to the job, for the symbolic searches and the simulation checkers.

#include "pipeline/connectable.h"
#include "pipeline/propertykeys.h"
#include "smc/jobbase.h"

class FilterConfiguration;

/// Passes every item through unchanged and counts it as one step of the job's progress. The job
/// ("verifier:JOB") and the sink must be given before the first item.
template <class T> class JobProgressFilter : public pipeline::AbstractFilter<T, T> {
public:
    /// The registry's "progress-filter" factory (for states).
    static pipeline::Connectable *newInstance(const FilterConfiguration * = nullptr) {
        return new JobProgressFilter();
    }

    /// Keeps the job; no key goes further downstream.
    void setProperty(const int *key, const void *value) override {
        if (key == pipeline::key::JOB) {
            job = pipeline::key::JOB.read(value);
        }
    }

    bool tryPut(T *item) override {
        job->progress();
        return this->sink->tryPut(item);
    }

private:
    JobBase *job = nullptr;
};
