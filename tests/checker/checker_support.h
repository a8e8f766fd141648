#pragma once

// Shared helpers of the model checker's tests: a job that records what the checker reports, and a
// fixture that loads a model text, creates the model checker and runs query texts through it.

#include "base/interrupt.h"
#include "checker/job.h"
#include "checker/modelchecker.h"
#include "checker/options.h"
#include "checker/propertybuilder.h"
#include "model/channel.h"
#include "model/symbolicstate.h"
#include "support/modelerrors.h"
#include "zeda/modelloader.h"
#include "zeda/system.h"

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <string>
#include <vector>

namespace checkertest {

/// Records every status with the feedback text at that moment, progress calls and fatal messages.
class RecordingJob : public AbstractJob {
public:
    RecordingJob(const PropertyBuilder::property_t &property, ModelChecker *checker)
        : AbstractJob(property), checker(checker) {}

    void setStatus(JobStatus code) override {
        AbstractJob::setStatus(code);
        statuses.push_back(code);
        feedbacks.push_back(checker != nullptr ? checker->getFeedback() : "");
        if (onStatus) {
            onStatus(code);
        }
    }
    void progress() override {
        ++progressCount;
        if (onProgress) {
            onProgress();
        }
    }
    void fatal(const std::string &message) override { fatals.push_back(message); }

    /// The feedback text reported with the final status.
    std::string feedback() const { return feedbacks.empty() ? "" : feedbacks.back(); }

    ModelChecker *checker;
    std::function<void(int32_t)> onStatus; ///< called after each status is recorded
    std::function<void()> onProgress;      ///< called from within the search, at each item
    std::vector<int32_t> statuses;
    std::vector<std::string> feedbacks;
    std::vector<std::string> fatals;
    int progressCount = 0;
};

/// The format of a model text.
enum class ModelFormat { text, xml };

/// A parsed model, its model checker and the jobs of the last query text.
class CheckerFixture {
public:
    // The interrupt flag is process-wide: a test that raised it must not end the next one's search.
    CheckerFixture() { clearInterrupt(); }
    ~CheckerFixture() {
        jobs.clear();
        builder = nullptr;
        checker = nullptr;
        clearInterrupt();
    }
    CheckerFixture(const CheckerFixture &) = delete;
    CheckerFixture &operator=(const CheckerFixture &) = delete;

    /// Loads the model and creates the model checker; fails when the model or its compilation has errors.
    ::testing::AssertionResult load(const std::string &text, const Options &options = Options(),
                                    ModelFormat format = ModelFormat::text) {
        parsed = std::make_unique<ZEDA::TimedAutomataSystem>();
        const bool read =
            format == ModelFormat::text
                ? ZEDA::loadTextModelString(text.c_str(), parsed.get(), true)
                : ZEDA::loadXmlModelString(text.c_str(), parsed.get(), true) == 0 && !parsed->hasErrors();
        if (!read) {
            return ::testing::AssertionFailure() << "model errors: " << errors();
        }
        checker = new ModelChecker(parsed.get(), options);
        if (parsed->hasErrors()) {
            return ::testing::AssertionFailure() << "compile errors: " << errors();
        }
        return ::testing::AssertionSuccess();
    }

    /// Parses the queries into fresh jobs; fails on query errors.
    ::testing::AssertionResult parse(const std::string &queries) {
        jobs.clear();
        builder = checker->createPropertyBuilder();
        builder->parse(queries.c_str());
        if (parsed->hasErrors()) {
            return ::testing::AssertionFailure() << "query errors: " << errors();
        }
        for (const PropertyBuilder::property_t &property : *builder) {
            jobs.push_back(new RecordingJob(property, checker.get()));
        }
        return ::testing::AssertionSuccess();
    }

    void run() {
        std::vector<AbstractJob *> list;
        for (const base::Pointer<RecordingJob> &job : jobs) {
            list.push_back(job.get());
        }
        checker->runJobs(list);
    }

    /// Parses and runs the queries; the final status of each job in order (0 for a job never run).
    std::vector<int32_t> check(const std::string &queries) {
        EXPECT_TRUE(parse(queries));
        run();
        std::vector<int32_t> result;
        for (const base::Pointer<RecordingJob> &job : jobs) {
            result.push_back(job->getStatus());
        }
        return result;
    }

    std::string errors() const { return support::errorText(*parsed); }

    std::unique_ptr<ZEDA::TimedAutomataSystem> parsed;
    base::Pointer<ModelChecker> checker;
    base::Pointer<PropertyBuilder> builder;
    std::vector<base::Pointer<RecordingJob>> jobs;
};

/// A property record for jobs made without a parser.
inline PropertyBuilder::property_t property(PropertyType type) {
    PropertyBuilder::property_t p;
    p.line = 1;
    p.number = 0;
    p.type = type;
    return p;
}

} // namespace checkertest
