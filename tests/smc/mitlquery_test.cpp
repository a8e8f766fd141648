// The MITL query sink over whole runs: formulas with temporal operators inside untils and releases,
// and those without, against the definition of MITL over the same run.

#include "smc/concretemitlquery.h"
#include "smc_support.h"
#include "support/mitloracle.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace {

using smctest::Model;
constexpr double INF = std::numeric_limits<double>::infinity();

/// Bit `bit` of the state's v.
class Bit : public TrivialExpression {
public:
    Bit(const Variable *v, int bit) : v(v), bit(bit) {}
    void accept(ExpressionVisitor &) override {}
    int32_t evaluate(PublicState *state) override { return (v->getValue(state) >> bit) & 1; }
    int bit;

private:
    const Variable *v;
};

/// A run: per stay its length (infinite for the last), whether a transition ends it, and v in it.
struct TimedRun {
    std::vector<mitloracle::Stay> stays;
    std::vector<int32_t> values;

    void add(double length, bool moved, int32_t value) {
        const double start = stays.empty() ? 0 : stays.back().start + stays.back().length;
        stays.push_back({start, length, moved});
        values.push_back(value);
    }
};

class MitlQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(model.compile("int v; process P() { state a; init a; } system P;"));
        v = model.system->findVariable("v");
        query.setFlags(&decided, &satisfied, &delay, &transitions);
    }

    base::Pointer<MitlExpr> atom(int bit) {
        return new MitlAtom(new Bit(v, bit), std::string(1, char('p' + bit)));
    }

    std::unique_ptr<ConcreteState> state(int32_t value) {
        auto s = std::unique_ptr<ConcreteState>(ConcreteState::createInitial(model.system.get()));
        v->setValue(s.get(), value);
        return s;
    }

    /// Feeds the run to the query as the delay stage would, a delay that passes the query's deadline
    /// cut there without a transition; the query's verdict, unknown when it stays undecided.
    mitloracle::Truth check(const base::Pointer<MitlExpr> &formula, const TimedRun &run) {
        decided = satisfied = false;
        transitions = 0;
        query.startRun(formula, *state(run.values[0]));
        for (size_t i = 0; i < run.stays.size() && !decided; ++i) {
            const std::unique_ptr<ConcreteState> here = state(run.values[i]);
            double remaining = run.stays[i].length;
            // A delay that passes the deadline stops there, and so does one that reaches it where a
            // transition follows.
            const auto cut = [&](double remaining) {
                const double deadline = *query.getDeadline();
                return std::isfinite(deadline) &&
                       (remaining > deadline || (remaining == deadline && run.stays[i].moved));
            };
            for (int cuts = 0; !decided && cut(remaining) && cuts < 1000; ++cuts) {
                delay = *query.getDeadline();
                remaining -= delay;
                query.tryPut(here.get());
            }
            if (decided) {
                break;
            }
            delay = remaining;
            const bool last = i + 1 == run.stays.size();
            transitions += run.stays[i].moved && !last;
            query.tryPut(last ? here.get() : state(run.values[i + 1]).get());
        }
        query.settle();
        return !decided    ? mitloracle::Truth::Unknown
               : satisfied ? mitloracle::Truth::True
                           : mitloracle::Truth::False;
    }

    mitloracle::Truth expected(const base::Pointer<MitlExpr> &formula, const TimedRun &run, double grain) {
        // A transition after a delay leaves from the point the delay reached.
        std::vector<mitloracle::Stay> stays;
        std::vector<int32_t> values;
        for (size_t i = 0; i < run.stays.size(); ++i) {
            const mitloracle::Stay &stay = run.stays[i];
            const bool point = stay.moved && stay.length > 0 && !std::isinf(stay.length);
            stays.push_back({stay.start, stay.length, stay.moved && !point});
            values.push_back(run.values[i]);
            if (point) {
                stays.push_back({stay.start + stay.length, 0, true});
                values.push_back(run.values[i]);
            }
        }
        mitloracle::Evaluator oracle(
            stays, grain, mitloracle::reachOf(*formula) + 2, [&values](const MitlAtom &a, size_t stay) {
                return ((values[stay] >> dynamic_cast<Bit &>(*a.getExpr()).bit) & 1) != 0;
            });
        return oracle(*formula);
    }

    Model model;
    Variable *v = nullptr;
    ConcreteMitlQuery query;
    bool decided = false;
    bool satisfied = false;
    double delay = 0;
    int64_t transitions = 0;
};

std::string text(const MitlExpr &formula) {
    std::ostringstream os;
    formula.print(os);
    return os.str();
}

/// The run as "length value" per stay, a "-" after a stay that no transition ends.
std::string text(const TimedRun &run) {
    std::ostringstream os;
    for (size_t i = 0; i < run.stays.size(); ++i) {
        os << run.stays[i].length << (run.stays[i].moved ? " " : "- ") << run.values[i] << ", ";
    }
    return os.str();
}

// P waits 3 in a and visits c for no time, over and over: c comes at 3, 6, 9, ..., so at 2.5 no c
// lies within [4;6] and [][0;3] (<>[4;6] c) fails, and between 1 and 2 c comes neither within [0;1]
// nor within [2;3], though both hold at every point where P moves or an interval starts or ends.
TEST_F(MitlQueryTest, nestedOperatorsHoldAtEveryMoment) {
    TimedRun run;
    for (int k = 0; k < 5; ++k) {
        run.add(3, true, 0);
        run.add(0, true, 1);
    }
    run.add(INF, true, 0);
    const base::Pointer<MitlExpr> c = atom(0);
    const base::Pointer<MitlExpr> never = new MitlFalse();
    const base::Pointer<MitlExpr> always = new MitlTrue();
    const auto eventually = [&](double lower, double upper) -> base::Pointer<MitlExpr> {
        return new MitlUntil(always, c, false, lower, upper);
    };
    const base::Pointer<MitlExpr> either = new MitlDisj(eventually(0, 1), eventually(2, 3));
    struct Case {
        base::Pointer<MitlExpr> formula;
        mitloracle::Truth truth;
    };
    using mitloracle::Truth;
    const std::vector<Case> cases{
        {new MitlRelease(never, eventually(4, 6), false, 0, 3), Truth::False},
        {new MitlRelease(never, eventually(4, 6), false, 0, 2), Truth::True},
        {new MitlRelease(never, either, false, 0, 3), Truth::False},
        {new MitlRelease(never, either, false, 0, 1), Truth::True},
        {new MitlUntil(either, c, false, 2, 3), Truth::False},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(text(*c.formula));
        EXPECT_EQ(c.truth, expected(c.formula, run, 0.5));
        EXPECT_EQ(c.truth, check(c.formula, run));
    }
}

// Random formulas, many with untils and releases inside others, on random runs with stays of no
// duration, whole and half lengths and delays cut without a transition.
TEST_F(MitlQueryTest, randomFormulasAgreeWithTheDefinition) {
    std::mt19937 random(soak::seed(20261217));
    const auto makeAtom = [this](int bit) { return atom(bit); };
    int nested = 0;
    int decidedCases = 0;
    const int cases = soak::cases(3000, 30000);
    for (int k = 0; k < cases; ++k) {
        const base::Pointer<MitlExpr> formula =
            mitloracle::randomFormula(random, 1 + int(random() % 3), 3, makeAtom);
        TimedRun run;
        // Now and then a long run, over which deciding is put off and settled at its end.
        const int stays = random() % 5 == 0 ? 20 + int(random() % 40) : 2 + int(random() % 10);
        for (int i = 0; i + 1 < stays; ++i) {
            static const double lengths[] = {0, 0, 0.5, 1, 1, 1.5, 2, 3};
            run.add(lengths[random() % 8], random() % 8 != 0, int32_t(random() % 8));
        }
        run.add(INF, true, int32_t(random() % 8));
        nested += nestsTemporalOperators(*formula);
        const mitloracle::Truth truth = expected(formula, run, 0.5);
        decidedCases += truth != mitloracle::Truth::Unknown;
        ASSERT_EQ(truth, check(formula, run))
            << "case " << k << ": " << text(*formula) << " on " << text(run);
    }
    EXPECT_GT(nested, cases / 5);
    EXPECT_GT(decidedCases, cases / 2);
}

} // namespace
