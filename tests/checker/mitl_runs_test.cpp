// MITL properties through the model checker on models whose run is fixed, against the definition of
// MITL over that run: random formulas, many with untils and releases inside others, whose every run
// gives the same verdict, so the estimate is exactly 0 or 1.

#include "checker_support.h"
#include "smc/mitlrun.h"
#include "support/mitloracle.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using checkertest::CheckerFixture;

/// P goes round its locations l0, l1, ..., staying delays[i] in li (committed for 0), x reset on each
/// edge.
struct Cycle {
    std::vector<int> delays;

    std::string text() const {
        const size_t n = delays.size();
        std::string states;
        std::string committed;
        std::string edges;
        for (size_t i = 0; i < n; ++i) {
            const std::string l = "l" + std::to_string(i);
            states += (i > 0 ? ", " : "") + l +
                      (delays[i] > 0 ? " { x <= " + std::to_string(delays[i]) + " }" : "");
            if (delays[i] == 0) {
                committed += (committed.empty() ? "" : ", ") + l;
            }
            edges += (i > 0 ? ", " : "") + l + " -> l" + std::to_string((i + 1) % n) +
                     " { guard x >= " + std::to_string(delays[i]) + "; assign x = 0; }";
        }
        return "clock x;\nprocess P() {\n    state " + states + ";\n" +
               (committed.empty() ? "" : "    commit " + committed + ";\n") + "    init l0;\n    trans " +
               edges + ";\n}\nsystem P;\n";
    }

    /// The run up to time `until`, each stay cut where x reaches a whole value and ending in the point
    /// where x meets the guard; per stay the location and x at its start.
    void stays(double until, std::vector<mitloracle::Stay> &run,
               std::vector<std::pair<int, int>> &where) const {
        double t = 0;
        for (size_t i = 0; t <= until; i = (i + 1) % delays.size()) {
            if (delays[i] == 0) {
                run.push_back({t, 0, true});
                where.emplace_back(int(i), 0);
            }
            const bool point = delays[i] > 0;
            for (int u = 0; u < delays[i]; ++u) {
                run.push_back({t + u, 1, !point && u + 1 == delays[i]});
                where.emplace_back(int(i), u);
            }
            if (point) {
                // P moves on from where x meets the guard.
                run.push_back({t + delays[i], 0, true});
                where.emplace_back(int(i), delays[i]);
            }
            t += delays[i];
        }
    }
};

const char *const ATOMS[] = {"P.l0", "P.l1", "x >= 1", "x < 2"};

bool atomHolds(int atom, const std::pair<int, int> &where) {
    switch (atom) {
    case 0:
    case 1:
        return where.first == atom;
    case 2:
        return where.second >= 1;
    default:
        return where.second < 2;
    }
}

TEST(MitlRuns, fixedRunsGiveTheDefinitionsVerdicts) {
    std::mt19937 random(soak::seed(20261219));
    Options options;
    options.progress = false;
    // Every run is the same: a few make the estimate.
    options.alpha = 0.05;
    options.epsilon = 0.45;
    int nested = 0;
    int checked = 0;
    const int models = soak::cases(12, 100);
    for (int m = 0; m < models; ++m) {
        Cycle cycle;
        const size_t n = 2 + random() % 3;
        for (size_t i = 0; i < n; ++i) {
            cycle.delays.push_back(i == 0 ? 1 + int(random() % 3) : int(random() % 4));
        }
        SCOPED_TRACE(cycle.text());
        std::vector<base::Pointer<MitlExpr>> formulas;
        std::string queries;
        const auto atom = [](int which) -> base::Pointer<MitlExpr> {
            return new MitlAtom(new Constant(0), ATOMS[which]);
        };
        while (formulas.size() < 12) {
            formulas.push_back(mitloracle::randomFormula(random, 1 + int(random() % 3), 4, atom));
            queries += "Pr " + mitloracle::queryText(*formulas.back()) + "\n";
        }
        CheckerFixture f;
        ASSERT_TRUE(f.load(cycle.text(), options));
        f.check(queries);
        ASSERT_EQ(f.jobs.size(), formulas.size());
        for (size_t k = 0; k < formulas.size(); ++k) {
            const MitlExpr &formula = *formulas[k];
            std::vector<mitloracle::Stay> run;
            std::vector<std::pair<int, int>> where;
            int period = 0;
            for (int d : cycle.delays) {
                period += d;
            }
            cycle.stays(mitloracle::reachOf(formula) + 4 * period + 4, run, where);
            mitloracle::Evaluator oracle(run, 1, 0, [&where](const MitlAtom &a, size_t stay) {
                for (int i = 0; i < 4; ++i) {
                    if (a.getSource() == ATOMS[i]) {
                        return atomHolds(i, where[stay]);
                    }
                }
                ADD_FAILURE() << "no atom " << a.getSource();
                return false;
            });
            const mitloracle::Truth truth = oracle(formula);
            ASSERT_NE(mitloracle::Truth::Unknown, truth) << mitloracle::queryText(formula);
            EXPECT_EQ(truth == mitloracle::Truth::True ? 1.0 : 0.0, f.jobs[k]->resultValue)
                << mitloracle::queryText(formula);
            nested += nestsTemporalOperators(formula);
            ++checked;
        }
    }
    EXPECT_EQ(checked, models * 12);
    EXPECT_GT(nested, checked / 5);
}

} // namespace
