// Property compilation and the property builder: entries, settings and rejections per property type.

#include "base/exceptions.h"
#include "checker_support.h"
#include "zeda/kinds.h"

#include <gtest/gtest.h>

namespace {

using checkertest::CheckerFixture;

// P can move from a to b once x is at least 2, and may stay in a no longer than x 5. The channel
// is broadcast because statistical queries are refused for other channels.
const char *const MODEL =
    "clock x; int i = 2; int[0,5] j; broadcast chan go;\n"
    "process P() { state a { x <= 5 }, b; init a; trans a -> b { guard x >= 2; sync go!; }; }\n"
    "system P;";

// Loads MODEL afresh for each test. compile() takes one query as far as a compiled job without
// running it, and onInitial() evaluates an entry where P.a holds and P.b does not.
class CompileJob : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(f.load(MODEL)); }

    /// The one job of the query, compiled.
    AbstractJob &compile(const std::string &query) {
        // Parsing drops the previous query's jobs, so a reference returned by an earlier compile()
        // must not be used after the next call.
        EXPECT_TRUE(f.parse(query));
        AbstractJob &job = *f.jobs.at(0);
        f.checker->compileJob(&job);
        return job;
    }

    /// Entry i evaluated on the initial state.
    int32_t onInitial(AbstractJob &job, size_t i) {
        SymbolicState *state = f.checker->getSystem()->getInitialState();
        const int32_t value = job.getExpression(i)->evaluate(state);
        state->release();
        return value;
    }

    CheckerFixture f;
};

// The universal forms are compiled to their negation: P.a holds initially, yet the entry of A[]
// P.a gives 0, and that of A<> P.b gives 1. E<> and E[] keep their predicate. Leads-to has two
// entries, P.a as it stands and P.b negated, hence 1 and 1.
TEST_F(CompileJob, entriesOfTheSymbolicTypes) {
    const struct {
        const char *query;
        int32_t type;
        std::vector<int32_t> onInitial; // one per entry
    } cases[] = {
        {"A[] P.a", AG_PROPERTY, {0}},
        {"E<> P.a", EF_PROPERTY, {1}},
        {"E[] P.b", EG_PROPERTY, {0}},
        {"A<> P.b", AF_PROPERTY, {1}},
        {"P.a --> P.b", LEADSTO_PROPERTY, {1, 1}},
    };
    for (const auto &c : cases) {
        AbstractJob &job = compile(c.query);
        EXPECT_EQ(c.type, job.getType()) << c.query;
        ASSERT_EQ(c.onInitial.size(), job.getExpressionCount()) << c.query;
        for (size_t i = 0; i < c.onInitial.size(); ++i) {
            EXPECT_EQ(c.onInitial[i], onInitial(job, i) != 0) << c.query << " entry " << i;
        }
        // Compiling again starts from scratch.
        f.checker->compileJob(&job);
        EXPECT_EQ(c.onInitial.size(), job.getExpressionCount()) << c.query;
    }
}

TEST_F(CompileJob, supRecordsStartAtTheRanges) {
    AbstractJob &job = compile("sup{P.a}: x, j");
    EXPECT_EQ(SUP_PROPERTY, job.getType());
    // The condition P.a and the two watched expressions make three entries, but just the
    // expressions get a record.
    EXPECT_EQ(3u, job.getExpressionCount());
    const std::vector<SupFeedback> &records = *f.checker->getSupFeedback();
    ASSERT_EQ(2u, records.size());
    // first is 1 for the clock x and 0 for the integer j. For j, second starts at 5, the top of
    // int[0,5]; seen is 0 as no search has run.
    EXPECT_EQ(1, records[0].first);
    EXPECT_EQ(2147483646, records[0].second);
    EXPECT_EQ(0, records[0].seen);
    EXPECT_EQ(0, records[1].first);
    EXPECT_EQ(5, records[1].second);
    EXPECT_EQ(0, records[1].seen);
    EXPECT_EQ(INF_PROPERTY, compile("inf: j").getType());
}

TEST_F(CompileJob, statisticalSettings) {
    AbstractJob &test = compile("Pr[<=10]([] P.a) >= 0.9");
    EXPECT_EQ(PROBA_BOX_TEST, test.getType());
    EXPECT_DOUBLE_EQ(0.9, test.resultValue);
    // The queries in this test show the bound kinds: 1 for time as in <=10, 0 for steps as in
    // #<=0, 2 for a named clock as in x<=0.
    EXPECT_EQ(1, test.boundKind);
    EXPECT_EQ(10, test.boundValue);
    ASSERT_EQ(1u, test.getExpressionCount());
    EXPECT_EQ(0, onInitial(test, 0)); // not P.a

    AbstractJob &estimate = compile("Pr[<=10](<> P.b)");
    // With no probability to compare against, resultValue is -1, which cannot be a real threshold.
    EXPECT_DOUBLE_EQ(-1.0, estimate.resultValue);
    EXPECT_EQ(2u, estimate.getExpressionCount());

    // A bound of 0 is accepted for steps, and for a named clock below, while a time bound of 0 is
    // refused in invalidBoundsAndRuns.
    AbstractJob &steps = compile("Pr[#<=0](<> P.b)");
    EXPECT_EQ(0, steps.boundKind);
    EXPECT_EQ(0, steps.boundValue);

    AbstractJob &clockBound = compile("Pr[x<=0](<> P.b)");
    EXPECT_EQ(2, clockBound.boundKind);
    EXPECT_EQ(clockBound.getLastFormula().toString(), "x");

    AbstractJob &expected = compile("E[<=10; 1](max: x)");
    EXPECT_EQ(1, expected.runs);
    EXPECT_NE(0, expected.maximise);
    // A bare clock is sampled as a clock, a sum of integers as an integer, and a product with 0.5
    // as a real.
    EXPECT_EQ(SampleKind::CLOCK, expected.sampled);
    EXPECT_EQ(SampleKind::INTEGER, compile("E[<=10; 1](min: i + j)").sampled);
    EXPECT_EQ(SampleKind::REAL, compile("E[<=10; 1](max: i * 0.5)").sampled);

    AbstractJob &simulate = compile("simulate 4 [<=10] {x, i, j + 1}");
    EXPECT_EQ(SIMULATE_PROPERTY, simulate.getType());
    EXPECT_EQ(4, simulate.simulationRuns);
    // The watched expressions go to simulationData and not to the entries. Each is named by its
    // source text, and runs is empty because nothing has been simulated yet.
    EXPECT_EQ(0u, simulate.getExpressionCount());
    ASSERT_EQ(3u, simulate.simulationData.size());
    EXPECT_EQ("x", simulate.simulationData[0].name);
    EXPECT_TRUE(simulate.simulationData[0].clock);
    EXPECT_EQ("j + 1", simulate.simulationData[2].name);
    EXPECT_TRUE(simulate.simulationData[2].runs.empty());
}

TEST_F(CompileJob, comparisonBoundsAreEvaluated) {
    // Bounds computed at compile time, as the other statistical forms take them: read as literals, a
    // named constant or a sum gave "Invalid bound value" or a bound of 0.
    AbstractJob &job = compile("Pr[<=2 * 5](<> P.b) >= Pr[#<=10 - 7]([] P.a)");
    EXPECT_EQ(PROBA_COMPARE, job.getType());
    // Each side is worked out by itself: 2 * 5 gives 10 in time, kind 1, and 10 - 7 gives 3 in
    // steps, kind 0.
    EXPECT_EQ(std::make_tuple(1, 10, 0, 3),
              std::make_tuple(job.boundKind, job.boundValue, job.secondBoundKind, job.secondBoundValue));
    AbstractJob &clocks = compile("Pr[x<=4 - 1](<> P.b) >= Pr[<=3](<> P.b)");
    EXPECT_EQ(std::make_tuple(2, 3, 1, 3), std::make_tuple(clocks.boundKind, clocks.boundValue,
                                                           clocks.secondBoundKind, clocks.secondBoundValue));
}

TEST_F(CompileJob, runCountsInsideTheBound) {
    // Each newer form compiles as the older one with the same run count; an estimation keeps its count.
    const struct {
        const char *newer;
        const char *older;
        // Expected runs of the newer form. A simulation puts its count in simulationRuns, 1 when
        // left out, so runs stays 0; an estimate keeps it here, with 2 * 2 worked out to 4.
        int32_t runs;
    } cases[] = {
        {"simulate [<=10] {x, i}", "simulate 1 [<=10] {x, i}", 0},
        {"simulate [#<=3; 4] {x} : P.b", "simulate 4 [#<=3] {x} : P.b", 0},
        {"simulate [x<=5; 6] {i, j + 1} : 2 : P.b", "simulate 6 [x<=5] {i, j + 1} : 2 : P.b", 0},
        {"Pr[<=10; 30](<> P.b)", "Pr[<=10](<> P.b)", 30},
        {"Pr[#<=4; 7]([] P.a)", "Pr[#<=4]([] P.a)", 7},
        {"Pr[x<=5; 2 * 2](P.a U P.b)", "Pr[x<=5](P.a U P.b)", 4},
    };
    for (const auto &c : cases) {
        AbstractJob &older = compile(c.older);
        // Values are copied out now, since compiling the newer form drops the older job.
        const auto settings =
            std::make_tuple(older.getType(), older.boundKind, older.boundValue, older.simulationRuns,
                            older.hasAcceptCondition, older.acceptedRuns, older.getExpressionCount(),
                            older.simulationData.size());
        EXPECT_EQ(0, older.runs) << c.older;
        AbstractJob &newer = compile(c.newer);
        EXPECT_EQ(settings,
                  std::make_tuple(newer.getType(), newer.boundKind, newer.boundValue, newer.simulationRuns,
                                  newer.hasAcceptCondition, newer.acceptedRuns, newer.getExpressionCount(),
                                  newer.simulationData.size()))
            << c.newer;
        EXPECT_EQ(c.runs, newer.runs) << c.newer;
    }
    EXPECT_EQ("Pr[<=10; 30](<> P.b) ?", compile("Pr[<=10; 30](<> P.b)").formula.toString());
}

TEST_F(CompileJob, invalidBoundsAndRuns) {
    const struct {
        const char *query;
        const char *message;
    } cases[] = {
        {"Pr[<=0](<> P.b)", "$Invalid_bound_value"},       {"Pr[<=0](<> P.b) >= 0.5", "$Invalid_bound_value"},
        {"E[<=10; 0](max: x)", "$Invalid_run_value"},      {"Pr[<=10; 0](<> P.b)", "$Invalid_run_value"},
        {"Pr[<=10; 1 - 1]([] P.a)", "$Invalid_run_value"},
    };
    // These queries parse without error; the exception comes from compileJob. 1 - 1 is worked out
    // first and then refused like a literal 0.
    for (const auto &c : cases) {
        try {
            compile(c.query);
            ADD_FAILURE() << c.query;
        } catch (const SystemException &e) {
            EXPECT_STREQ(c.message, e.what()) << c.query;
        }
    }
    // Through the job loop the bad bound ends the run before any status.
    ASSERT_TRUE(f.parse("Pr[<=0](<> P.b)\nE<> P.b"));
    EXPECT_THROW(f.run(), SystemException);
    EXPECT_TRUE(f.jobs[1]->statuses.empty());
}

TEST_F(CompileJob, scenarioHasNoRule) {
    ASSERT_TRUE(f.parse("E<> P.b"));
    PropertyBuilder::property_t scenario = checkertest::property(SCENARIO_PROPERTY);
    // The record is made by hand with a formula borrowed from a valid query, so the type is what
    // compileJob has to refuse.
    scenario.formula = f.jobs[0]->formula;
    base::Pointer<checkertest::RecordingJob> job = new checkertest::RecordingJob(scenario, nullptr);
    try {
        f.checker->compileJob(job.get());
        ADD_FAILURE();
    } catch (const Bug &e) {
        EXPECT_STREQ("Invalid property type", e.what());
    }
}

TEST(PropertyBuilder, typesLinesAndNumbers) {
    CheckerFixture f;
    ASSERT_TRUE(f.load(MODEL));
    ASSERT_TRUE(f.parse("E<> P.b\n\nA[] P.a\nsup{P.a}: x\ninf{P.b}: x\nE<> deadlock\nA[] not deadlock"));
    std::vector<std::tuple<int32_t, int32_t, int32_t>> found;
    for (const PropertyBuilder::property_t &p : *f.builder) {
        found.emplace_back(p.line, p.number, p.type);
    }
    EXPECT_EQ((std::vector<std::tuple<int32_t, int32_t, int32_t>>{
                  {1, 0, 1}, {3, 1, 0}, {4, 2, 40}, {5, 3, 41}, {6, 4, 1}, {7, 5, 0}}),
              found);
}

TEST(PropertyBuilder, rejections) {
    // Deadlock is refused here in forms other than E<> deadlock and A[] not deadlock, which pass
    // in the test above. The channel and priority cases depend on the model. For run counts, Pr
    // takes a constant integer expression, simulate just a literal number inside the brackets.
    const struct {
        const char *model;
        const char *query;
        const char *message;
    } cases[] = {
        {MODEL, "E[] deadlock", "$Cannot_handle_this_deadlock_predicate"},
        {MODEL, "A<> deadlock", "$Cannot_handle_this_deadlock_predicate"},
        {MODEL, "deadlock --> P.b", "$Cannot_handle_this_deadlock_predicate"},
        {MODEL, "Pr[<=10](<> deadlock)", "$Cannot_handle_this_deadlock_predicate"},
        {"chan c; process P() { state a; init a; trans a -> a { sync c!; }; } system P;", "Pr[<=10](<> P.a)",
         "All channels must be broadcast"},
        // The runs would let the sender go alone.
        {"chan c; process P() { state a, b; init a; trans a -> b { sync c!; }; } system P;",
         "Pr (true U[0;20] P.b)", "All channels must be broadcast"},
        {"broadcast chan c, d; chan priority c < d;\n"
         "process P() { state a, b; init a; trans a -> b { sync c!; }, a -> a { sync d!; }; } system P;",
         "Pr (true U[0;20] P.b)", "Priorities are not supported"},
        {MODEL, "Pr[<=10; 1.5](<> P.b)", "$Integer_expected"},
        {MODEL, "Pr[<=10; j](<> P.b)", "$Must_be_computable_at_compile_time"},
        {MODEL, "Pr[<=10; ](<> P.b)", "$syntax_error: $unexpected ']'"},
        {MODEL, "simulate [<=10; i] {x}", "$syntax_error: $unexpected identifier 'i', $expecting number"},
        {MODEL, "simulate [<=10] 3 {x}", "$syntax_error: $unexpected number '3', $expecting '{'"},
    };
    for (const auto &c : cases) {
        CheckerFixture f;
        ASSERT_TRUE(f.load(c.model));
        // The builder is driven directly because the raw message is checked. Errors collect in the
        // parsed system instead of being thrown, and a new fixture for each case keeps their count
        // at 1.
        f.builder = f.checker->createPropertyBuilder();
        f.builder->parse(c.query);
        ASSERT_EQ(1u, f.parsed->getErrors().size()) << c.query << ": " << f.errors();
        EXPECT_EQ(c.message, f.parsed->getErrors()[0].message) << c.query;
    }
}

TEST(PropertyBuilder, aTypeErrorStopsLaterProperties) {
    CheckerFixture f;
    ASSERT_TRUE(f.load(MODEL));
    f.builder = f.checker->createPropertyBuilder();
    // i = 3 is an assignment, not a comparison, so the second property is refused. The first is
    // kept and the valid third is not added, which leaves one.
    f.builder->parse("E<> P.b\nE<> i = 3\nA[] P.a");
    EXPECT_TRUE(f.parsed->hasErrors());
    EXPECT_EQ(1u, f.builder->size());
}

} // namespace
