// The stores and filters the model checker selects for the options and the model, and the verdicts of
// the approximating representations against the exact one on random networks.

#include "checker_support.h"
#include "search/broadcastfilter.h"
#include "search/csptransitionfilter.h"
#include "search/priorityfilter.h"
#include "search/sortingfilter.h"
#include "search/symmetryfilter.h"
#include "storage/bitstatepassedwaitinglist.h"
#include "storage/chpassedwaitinglist.h"
#include "storage/passedlist.h"
#include "storage/sweeplinepassedwaitinglist.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using checkertest::CheckerFixture;

const char *const PLAIN =
    "clock x; process P() { state a, b; init a; trans a -> b { guard x >= 1; }; } system P;";
const char *const PROGRESS = "int[0,3] n; process P() { state a; init a; trans a -> a { guard n < 3; "
                             "assign n = n + 1; }; } system P; progress { n; }";
const char *const PRIORITIES =
    "chan a, b; chan priority a < b;\n"
    "process S() { state s; init s; trans s -> s { sync a!; }, s -> s { sync b!; }; }\n"
    "process R() { state r; init r; trans r -> r { sync a?; }, r -> r { sync b?; }; }\n"
    "system S, R;";
const char *const BROADCAST = "clock x; broadcast chan go;\n"
                              "process S() { state s; init s; trans s -> s { sync go!; }; }\n"
                              "process R() { state r; init r; trans r -> r { guard x >= 1; sync go?; }; }\n"
                              "system S, R;";
const char *const CSP = "chan c; process P() { state a, b; init a; trans a -> b { sync c; }; }\n"
                        "system P; IO P { c }";
const char *const SCALARS = "typedef scalar[2] S; process P(S id) { state a, b; init a; trans a -> b { }; }\n"
                            "system P;";

/// The dynamic type name of what the registry creates under name, or "" for nothing.
std::string created(const CheckerFixture &f, const char *name) {
    std::unique_ptr<pipeline::Connectable> element(f.checker->getFilters().create(name));
    return element ? typeid(*element).name() : "";
}

template <class T> std::string type() {
    return typeid(T).name();
}

TEST(Representations, registryFollowsOptionsAndModel) {
    const bool sweep = std::getenv("KALMUR_DISABLE_SWEEPLINE") == nullptr;
    const bool symmetry = std::getenv("KALMUR_DISABLE_SYMMETRY") == nullptr;
    const struct {
        const char *model;
        int32_t representation, order, traceKind;
        const char *name;
        std::string expected;
    } cases[] = {
        {PLAIN, 1, 0, 0, "passed-waiting-list", type<CSSPassedWaitingList>()},
        {PLAIN, 0, 1, 0, "passed-waiting-list", type<CSSPassedWaitingList>()},
        {PLAIN, 2, 0, 0, "passed-waiting-list", type<CSSBitStateHashingPassedWaitingList>()},
        {PLAIN, 3, 0, 0, "passed-waiting-list", type<CHPassedWaitingList>()},
        {PROGRESS, 1, 1, 0, "passed-waiting-list",
         sweep ? type<CSSSweepLinePassedWaitingList>() : type<CSSPassedWaitingList>()},
        {PROGRESS, 0, 0, 0, "passed-waiting-list",
         sweep ? type<CSSSweepLinePassedWaitingList>() : type<CSSPassedWaitingList>()},
        {PROGRESS, 2, 0, 0, "passed-waiting-list", type<CSSBitStateHashingPassedWaitingList>()},
        {PROGRESS, 3, 0, 0, "passed-waiting-list",
         sweep ? type<CHSweepLinePassedWaitingList>() : type<CHPassedWaitingList>()},
        {PLAIN, 1, 0, 0, "passed-list", type<CSSPassedList>()},
        {PLAIN, 2, 0, 0, "passed-list", type<BitStatePassedList>()},
        {PLAIN, 3, 0, 0, "passed-list", type<CHPassedList>()},
        {PLAIN, 1, 0, 0, "sorting-filter", ""},
        {PLAIN, 1, 2, 0, "sorting-filter", type<RandomSortingFilter>()},
        {PLAIN, 1, 0, 0, "symmetry-filter", ""},
        {SCALARS, 1, 0, 0, "symmetry-filter", symmetry ? type<SymmetryFilter>() : ""},
        {SCALARS, 1, 0, 1, "symmetry-filter", ""},
        {PRIORITIES, 1, 0, 0, "copy-filter", type<PriorityFilter>()},
        {BROADCAST, 1, 0, 0, "successor-filter", type<SuccessorFilterBroadcast>()},
        {CSP, 1, 0, 0, "transition-filter", type<CSPTransitionFilter>()},
        {CSP, 1, 0, 0, "transition-filter-liveness", type<CSPTransitionFilter>()},
    };
    for (const auto &c : cases) {
        Options options;
        options.representation = static_cast<Representation>(c.representation);
        options.searchOrder = static_cast<SearchOrder>(c.order);
        options.traceKind = static_cast<TraceKind>(c.traceKind);
        CheckerFixture f;
        ASSERT_TRUE(f.load(c.model, options));
        EXPECT_EQ(c.expected, created(f, c.name))
            << c.model << " -" << c.representation << c.order << c.traceKind << " " << c.name;
    }
    // Cost sorting needs a criterion, which needs a trace.
    Options options;
    options.searchOrder = SearchOrder::RANDOM_OPTIMAL_DEPTH_FIRST;
    options.traceKind = TraceKind::OPTIMAL;
    options.traceCriterion = TraceCriterion::SHORTEST;
    CheckerFixture f;
    ASSERT_TRUE(f.load(PLAIN, options));
    EXPECT_EQ(type<CostSortingFilter>(), created(f, "sorting-filter"));
}

/// A random network of two processes over two clocks, an integer and a channel, with every
/// reachability question about its location pairs and the integer.
std::string randomNetwork(std::mt19937 &random, std::string &queries) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char *clocks[] = {"x", "y"};
    std::ostringstream out;
    out << "clock x, y;\nint[0,2] v;\nchan c;\n";
    for (int p = 0; p < 2; ++p) {
        out << "process P" << p << "() {\nstate ";
        for (int l = 0; l < 3; ++l) {
            out << (l > 0 ? ", " : "") << "L" << l;
            if (pick(3) == 0) {
                out << " { " << clocks[pick(2)] << " <= " << 1 + pick(3) << " }";
            }
        }
        out << ";\ninit L0;\ntrans ";
        const int edges = 2 + pick(3);
        for (int e = 0; e < edges; ++e) {
            out << (e > 0 ? ",\n  " : "") << "L" << pick(3) << " -> L" << pick(3) << " { ";
            std::string guard;
            if (pick(2) == 0) {
                guard =
                    std::string(clocks[pick(2)]) + (pick(2) == 0 ? " >= " : " <= ") + std::to_string(pick(4));
            }
            if (pick(3) == 0) {
                guard += (guard.empty() ? "" : " && ") + std::string("v == ") + std::to_string(pick(3));
            }
            if (!guard.empty()) {
                out << "guard " << guard << "; ";
            }
            if (pick(3) == 0) {
                out << "sync c" << (p == 0 ? "!" : "?") << "; ";
            }
            std::string assign;
            if (pick(2) == 0) {
                assign = std::string(clocks[pick(2)]) + " = 0";
            }
            if (pick(3) == 0) {
                assign += (assign.empty() ? "" : ", ") + std::string("v = ") + std::to_string(pick(3));
            }
            if (!assign.empty()) {
                out << "assign " << assign << "; ";
            }
            out << "}";
        }
        out << ";\n}\n";
    }
    out << "system P0, P1;\n";
    std::ostringstream q;
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            q << "E<> P0.L" << a << " && P1.L" << b << " && x - y > 1\n";
            q << "A[] not (P0.L" << a << " && P1.L" << b << " && v == " << (a + b) % 3 << ")\n";
        }
    }
    queries = q.str();
    return out.str();
}

std::vector<int32_t> statuses(const std::string &model, const std::string &queries, int32_t representation,
                              int32_t traceKind) {
    Options options;
    options.representation = static_cast<Representation>(representation);
    options.traceKind = static_cast<TraceKind>(traceKind);
    // Soundness alone is asserted, so a small table (cleared at every set-up) serves.
    options.hashTableBits = 16;
    CheckerFixture f;
    EXPECT_TRUE(f.load(model, options));
    return f.check(queries);
}

/// Exact stores agree with the reference; bit-state hashing only says "satisfied" for a reached goal or a
/// found violation where the reference does; the convex hull only says "NOT satisfied" for E<> or
/// "satisfied" for A[] where the reference does; with a trace the convex hull is exact.
// Where a guard that fails enables a move, every extrapolation keeps the bound it compares with: S
// must send while x <= 1, so R always receives, and the higher-priority b is always enabled with a.
TEST(Representations, everyExtrapolationKeepsTheBoundsOfFailingGuards) {
    struct Case {
        const char *model;
        const char *query; ///< unreachable
    };
    const Case cases[] = {
        {"clock x;\nbroadcast chan a;\n"
         "process S() { state s0 { x <= 1 }, s1; init s0; trans s0 -> s1 { sync a!; }; }\n"
         "process R() { state r0, r1; init r0; trans r0 -> r1 { guard x <= 1; sync a?; }; }\n"
         "system S, R;",
         "E<> S.s1 && R.r0\n"},
        {"clock x;\nchan a, b;\nchan priority a < b;\n"
         "process S() { state s0 { x <= 1 }, s1, s2; init s0;\n"
         "  trans s0 -> s1 { sync a!; }, s0 -> s2 { guard x <= 1; sync b!; }; }\n"
         "process R() { state r0; init r0; trans r0 -> r0 { sync a?; }, r0 -> r0 { sync b?; }; }\n"
         "system S, R;",
         "E<> S.s1\n"},
    };
    const ExtrapolationKind kinds[] = {ExtrapolationKind::AUTOMATIC, ExtrapolationKind::NONE,
                                       ExtrapolationKind::DIFFERENCE, ExtrapolationKind::LOCATION_BASED,
                                       ExtrapolationKind::LOWER_UPPER};
    for (const Case &c : cases) {
        for (const ExtrapolationKind kind : kinds) {
            Options options;
            options.extrapolation = kind;
            CheckerFixture f;
            ASSERT_TRUE(f.load(c.model, options)) << c.model;
            EXPECT_EQ(f.check(c.query), std::vector<int32_t>{JOB_NOT_SATISFIED})
                << c.model << "\nextrapolation " << static_cast<int>(kind);
        }
    }
}

// A clock copied into another meets that clock's constraints later, so every extrapolation must keep the
// copied clock's values as far as those constraints tell them apart: here y = x <= 3 is copied into x,
// and x >= 5 is never met, however the copy is written.
TEST(Representations, everyExtrapolationKeepsTheBoundsOfACopiedClock) {
    struct Case {
        const char *declarations;
        const char *x; ///< the clock that receives the copy
        const char *copy;
    };
    const Case cases[] = {
        {"clock x, y;", "x", "x = y"},
        {"clock x, y;\nvoid copy() { x = y; }", "x", "copy()"},
        {"clock x, y;\nvoid copy(clock &to, clock &from) { to = from; }", "x", "copy(x, y)"},
        {"clock x[2], y[2];", "x[1]", "x = y"},
    };
    const ExtrapolationKind kinds[] = {ExtrapolationKind::AUTOMATIC, ExtrapolationKind::NONE,
                                       ExtrapolationKind::DIFFERENCE, ExtrapolationKind::LOCATION_BASED,
                                       ExtrapolationKind::LOWER_UPPER};
    for (const Case &c : cases) {
        const std::string x = c.x;
        const std::string model = std::string(c.declarations) + "\nprocess P() { state l0 { " + x +
                                  " <= 3 }, l1, l2; commit l1; init l0;\n  trans l0 -> l1 { assign " +
                                  c.copy + "; }, l1 -> l2 { guard " + x + " >= 5; }; }\nsystem P;";
        for (const ExtrapolationKind kind : kinds) {
            Options options;
            options.extrapolation = kind;
            CheckerFixture f;
            ASSERT_TRUE(f.load(model, options)) << model;
            EXPECT_EQ(f.check("E<> P.l2\nE<> P.l1 && " + x + " > 3\nA[] P.l1 imply " + x + " <= 3\n"),
                      (std::vector<int32_t>{JOB_NOT_SATISFIED, JOB_NOT_SATISFIED, JOB_SATISFIED}))
                << model << "\nextrapolation " << static_cast<int>(kind);
        }
    }
}

// With difference constraints, an update that sets a clock to a value other than 0 or to another clock's
// value makes the extrapolation over-approximate, also when a function does it: the verdict is a MAY.
TEST(Representations, differencesWithClockValuesOrCopiesInFunctionsAreApproximated) {
    for (const char *update : {"void update() { x = 2; }", "void update() { x = y; }"}) {
        const std::string model = std::string("clock x, y;\n") + update +
                                  "\nprocess P() { state l0, l1; init l0;\n"
                                  "  trans l0 -> l1 { guard x - y <= 1; assign update(); }; }\nsystem P;";
        CheckerFixture f;
        ASSERT_TRUE(f.load(model)) << model;
        EXPECT_EQ(f.check("E<> P.l1\n"), std::vector<int32_t>{JOB_MAYBE_SATISFIED}) << model;
    }
}

// The passed list of the liveness and robust searches keeps the convex hull of the zones it stored. In
// gaps: l is first entered with x == 0 and y in [0, 3], which waits inside the formula to two zones (y - x
// in [1, 3], or below 1 with x <= 1); l is entered again at x == y == 2, between them, and only from
// there good is reached. In laps: the zone that drift around the a-b laps adds to a (y - x from 1 down
// to 0, where bad can be taken) lies between a's first zones. A state dropped there unexplored made the
// hull's answers certain and wrong: E[] NOT satisfied, A<> satisfied, E<>* NOT satisfied.
TEST(Representations, theConvexHullOfLivenessAndRobustSearchesIsExplored) {
    const char *const gaps = "clock x, y;\nprocess P() {\nstate i { y <= 3 }, m, l { x <= 3 }, good, bad;\n"
                             "urgent m;\ninit i;\n"
                             "trans i -> m { guard y == 2; }, i -> l { assign x = 0; }, m -> l { },\n"
                             "  l -> bad { }, l -> good { guard x >= 2 && y <= 2; };\n}\nsystem P;\n";
    const char *const laps =
        "clock x, y;\nprocess P() {\nstate i { x <= 1 }, a, b, bad;\ninit i;\n"
        "trans i -> a { guard x == 1; assign x = 0; },\n"
        "  a -> b { guard y == 2; assign y = 0; }, b -> a { guard x == 2; assign x = 0; },\n"
        "  a -> bad { guard x >= 2 && y <= 2; };\n}\nsystem P;\n";
    const struct {
        const char *model;
        const char *queries;
    } cases[] = {
        {gaps, "E[] !P.bad && (P.l imply (x <= 1 || y >= 2))\nA<> P.bad || (P.l && x > 1 && y < 2)\n"
               "P.l --> P.bad\n"},
        {laps, "E<>* P.bad\nA[]* !P.bad\n"},
    };
    for (const auto &c : cases) {
        CheckerFixture exact;
        ASSERT_TRUE(exact.load(c.model));
        const std::vector<int32_t> want = exact.check(c.queries);
        for (const SearchOrder order : {SearchOrder::BREADTH_FIRST, SearchOrder::DEPTH_FIRST}) {
            Options options;
            options.representation = Representation::CONVEX_HULL;
            options.searchOrder = order;
            CheckerFixture hull;
            ASSERT_TRUE(hull.load(c.model, options));
            const std::vector<int32_t> got = hull.check(c.queries);
            ASSERT_EQ(want.size(), got.size());
            for (size_t k = 0; k < got.size(); ++k) {
                ASSERT_TRUE(want[k] == JOB_SATISFIED || want[k] == JOB_NOT_SATISFIED);
                // Certain answers are the exact ones; the others must not lean the wrong way.
                EXPECT_NE(want[k] == JOB_SATISFIED ? JOB_NOT_SATISFIED : JOB_SATISFIED, got[k])
                    << c.model << c.queries << "property " << k + 1;
                EXPECT_NE(want[k] == JOB_SATISFIED ? JOB_MAYBE_NOT_SATISFIED : JOB_MAYBE_SATISFIED, got[k])
                    << c.model << c.queries << "property " << k + 1;
            }
        }
    }
}

TEST(Representations, approximationsNeverContradictTheExactVerdict) {
    std::mt19937 random(soak::seed(20261213));
    for (int round = 0; round < soak::cases(2, 60); ++round) {
        std::string queries;
        const std::string model = randomNetwork(random, queries);
        SCOPED_TRACE(model);
        const std::vector<int32_t> reference = statuses(model, queries, 1, 0);
        EXPECT_EQ(reference, statuses(model, queries, 0, 0));
        EXPECT_EQ(reference, statuses(model, queries, 3, 1));
        const std::vector<int32_t> bits = statuses(model, queries, 2, 0);
        const std::vector<int32_t> hull = statuses(model, queries, 3, 0);
        ASSERT_EQ(reference.size(), bits.size());
        ASSERT_EQ(reference.size(), hull.size());
        for (size_t i = 0; i < reference.size(); ++i) {
            const bool reach = i % 2 == 0;
            const int32_t exact = reference[i];
            ASSERT_TRUE(exact == JOB_SATISFIED || exact == JOB_NOT_SATISFIED) << i;
            // E<> found a goal, or A[] found a violation.
            const bool found = (exact == JOB_SATISFIED) == reach;
            if (reach) {
                EXPECT_TRUE(bits[i] == JOB_SATISFIED || bits[i] == JOB_MAYBE_NOT_SATISFIED) << i;
                EXPECT_TRUE(hull[i] == JOB_MAYBE_SATISFIED || hull[i] == JOB_NOT_SATISFIED) << i;
            } else {
                EXPECT_TRUE(bits[i] == JOB_NOT_SATISFIED || bits[i] == JOB_MAYBE_SATISFIED) << i;
                EXPECT_TRUE(hull[i] == JOB_MAYBE_NOT_SATISFIED || hull[i] == JOB_SATISFIED) << i;
            }
            const bool bitsFound = bits[i] == (reach ? JOB_SATISFIED : JOB_NOT_SATISFIED);
            const bool hullFound = hull[i] == (reach ? JOB_MAYBE_SATISFIED : JOB_MAYBE_NOT_SATISFIED);
            EXPECT_TRUE(!bitsFound || found) << "bit-state hashing found what is not there: " << i;
            EXPECT_TRUE(hullFound || !found) << "the convex hull missed a state: " << i;
        }
    }
}

// Depth first, the hull of P0.l1's zones takes the length of a long path to it and hides the one-step
// path, so a hit whose trace holds came four steps too late: with a shortest trace asked for, the
// trace is the exact search's, two steps by P2.l0 -> l1 and P0.l1 -> l2 (or the like).
TEST(Representations, theConvexHullGivesTheShortestTrace) {
    const char *const model = R"(clock x0, x1;
int[0,2] v = 0;
urgent broadcast chan a, b;
process P0() {
  state l0, l1, l2;
  init l0;
  trans l0 -> l1 { sync a!; assign x1 = 0, v = 1; },
        l1 -> l2 { assign v = 1; },
        l2 -> l0 { assign x0 = 0, v = 1; },
        l2 -> l0 { guard x1 <= 0; },
        l2 -> l1 { sync a!; assign x1 = 0; };
}
process P1() {
  state l0, l1;
  init l0;
  trans l0 -> l1 { sync b!; assign x1 = 0, v = 0; },
        l1 -> l0 { assign v = 1; },
        l1 -> l0 { guard x0 == 3; },
        l0 -> l1 { assign x1 = 0, v = 2; };
}
process P2() {
  state l0, l1 { x1 <= 9 }, l2;
  init l0;
  trans l0 -> l2 { guard x0 <= 3; assign x1 = 0, v = 0; },
        l1 -> l2 { sync b?; },
        l2 -> l0 { guard x0 <= 9; assign x1 = 0; },
        l2 -> l0 { assign v = 2; },
        l0 -> l1 { guard x0 == 0 && v == 0; assign x1 = 0, v = 1; };
}
system P0, P1, P2;
)";
    for (const SearchOrder order : {SearchOrder::DEPTH_FIRST, SearchOrder::RANDOM_DEPTH_FIRST,
                                    SearchOrder::RANDOM_OPTIMAL_DEPTH_FIRST}) {
        Options options;
        options.representation = Representation::CONVEX_HULL;
        options.traceKind = TraceKind::OPTIMAL;
        options.traceCriterion = TraceCriterion::SHORTEST;
        options.searchOrder = order;
        CheckerFixture f;
        ASSERT_TRUE(f.load(model, options));
        EXPECT_EQ(f.check("E<> P0.l2\nA[] !P0.l2\n"),
                  (std::vector<int32_t>{JOB_SATISFIED, JOB_NOT_SATISFIED}));
        for (const auto &job : f.jobs) {
            ASSERT_TRUE(job->trace) << "order " << int(order);
            EXPECT_EQ(2u, job->trace->length()) << "order " << int(order);
        }
    }
}
} // namespace
