/*
 * Checks how clock expressions evaluate, combine, negate and accept visitors. Most tests evaluate
 * against a recording state, which captures the raw constraints that reach tighten and answers a
 * preset verdict; the fixture tests use real zones and a concrete valuation instead. Raw bounds
 * encode strictness in the lowest bit: a strict bound c is 2c and a weak one is 2c + 1, so x < 3
 * appears as 6 and x <= 2 as 5. Clock numbers are indexes, with 0 as the reference clock.
 */
#include "base/exceptions.h"
#include "model/clockexpr.h"
#include "model/concretestate.h"
#include "model/symbolicstate.h"
#include "model/system.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using base::Pointer;

namespace {

// A state that records what reaches tighten and answers a fixed verdict; "neither symbolic nor
// concrete".
class RecordingState : public PublicState {
public:
    // Four slots, so a Word used with this state must name a slot from 0 to 3.
    std::vector<int32_t> words = std::vector<int32_t>(4, 0);
    // One entry for each call of tighten, so the outer size counts calls and the inner size tells
    // whether a conjunction arrived whole.
    std::vector<std::vector<constraint_t>> tightened;
    bool verdict = true;

    int32_t *getVariables() override { return words.data(); }
    const int32_t *getVariables() const override { return words.data(); }
    int32_t *getMetaVariables() override { return nullptr; }
    // Copies the constraints so that a test can compare them after the caller's array is gone. The
    // verdict does not depend on them, so even a contradictory conjunction can be answered with
    // true.
    bool tighten(const constraint_t *constraints, size_t n) override {
        tightened.emplace_back(constraints, constraints + n);
        return verdict;
    }
    bool satisfies(unsigned, unsigned, int32_t) override { return true; }
    void reset(unsigned, int32_t) override {}
    void assignClock(unsigned, unsigned) override {}
    Location *getLocation(unsigned) override { return nullptr; }
    System *getSystem() const override { return nullptr; }
    void setClock(unsigned, double) override {}
    void getClock(unsigned, double &) override {}
};

// Stands in for byte code: reads one word of the state's integers and counts its evaluations.
class Word : public TrivialExpression {
public:
    // Registers the slot as a read of this expression, which is what a sum collects from its
    // terms.
    explicit Word(unsigned slot) : slot(slot) { addRead(slot); }
    void accept(ExpressionVisitor &) override {}
    int32_t evaluate(PublicState *state) override {
        // Counted before the read, so a test can tell a skipped operand from one that merely
        // returned 0.
        ++evaluations;
        return state->getVariables()[slot];
    }
    unsigned slot;
    int evaluations = 0;
};

// A literal in all but its exact class.
class DerivedConstant : public Constant {
public:
    using Constant::Constant;
};

// Raises what the byte code raises for a division by zero.
class Failing : public TrivialExpression {
public:
    void accept(ExpressionVisitor &) override {}
    // Throws without touching the state, so a test can place the failure at a chosen position in a
    // conjunction.
    int32_t evaluate(PublicState *) override { throw CannotEvaluateExpression("$Division_by_zero", {}); }
};

// Records the visits that clock walks report.
class Trace : public ExpressionVisitor {
public:
    // Callback names in the order received; a walk appends to them, so a test clears the list
    // before reusing the trace.
    std::vector<std::string> calls;
    void visitConstant(Constant *) override { calls.push_back("Constant"); }
    void visitClockExpr(ClockExpr *) override { calls.push_back("ClockExpr"); }
    void visitAndExpr(AndExpr *) override { calls.push_back("And"); }
    void visitOrExpr(OrExpr *) override { calls.push_back("Or"); }
    void visitSumExpr(SumExpr *) override { calls.push_back("Sum"); }
    void visitClockSupExpr(ClockSupExpr *) override { calls.push_back("Sup"); }
    void visitClockInfExpr(ClockInfExpr *) override { calls.push_back("Inf"); }
};

Pointer<Expression> lit(int32_t value) {
    return new Constant(value);
}

// x_i - x_j < bound (strict) or <= bound; a clock number 0 is the reference clock with no clock set.
Constraint constraint(const Pointer<Expression> &i, const Pointer<Expression> &j,
                      const Pointer<Expression> &bound, bool strict, std::set<unsigned> reads = {}) {
    // The empty sets are the clock sets of the two sides, and -1000 to 1000 is a wide range for
    // tests that do not look at it. The reads are taken as given, not derived from the operands.
    return Constraint(i, j, bound, strict, {}, {}, -1000, 1000, reads);
}

// An upper bound on a clock is its difference to the reference clock: x < 3 is x - 0 < 3.
Constraint upper(uint32_t clock, int32_t bound, bool strict) {
    return constraint(lit(clock), lit(0), lit(bound), strict);
}

// A lower bound swaps the sides and negates the bound: x > 5 is 0 - x < -5.
Constraint lower(uint32_t clock, int32_t bound, bool strict) {
    return constraint(lit(0), lit(clock), lit(-bound), strict);
}

Pointer<ClockExpr> clocks(const std::vector<Constraint> &constraints) {
    return new ClockExpr(constraints);
}

// These numbers must match the order in which the fixture adds its clocks, where t(0) takes index
// 0.
constexpr uint32_t X = 1;
constexpr uint32_t Y = 2;

// Clocks "t(0)", "x", "y" and one state of the system's pool.
class ClockExprOnStates : public ::testing::Test {
protected:
    // The clocks are added before the state is allocated, and in the order that makes x number 1
    // and y number 2.
    ClockExprOnStates() {
        system = new System();
        system->addClock("t(0)");
        system->addClock("x");
        system->addClock("y");
        state = system->allocateState();
    }
    // The destructor body runs before the members are destroyed, so the state goes back while the
    // system that allocated it is still held.
    ~ClockExprOnStates() override { state->release(); }

    // All clocks >= 0, then the given constraints.
    dbm::fed_t zone(const std::vector<constraint_t> &constraints) const {
        // The dimension counts the reference clock, so it is 3 here, the same as in the empty
        // federations that tests build with fed_t(3).
        dbm::fed_t fed(static_cast<uint32_t>(system->getClockCount()));
        fed.setInit();
        for (const constraint_t &c : constraints) {
            fed.constrain(c.i, c.j, c.value);
        }
        return fed;
    }

    Pointer<System> system;
    SymbolicState *state;
};

// Compares the sets of points, so two federations that divide the same set into different zones
// count as equal.
bool sameSet(const dbm::fed_t &a, const dbm::fed_t &b) {
    return a.pointSetRelation(b) == EQUAL;
}

} // namespace

TEST(ClockExprTest, LiteralConstraintIsCachedAndHandedToTighten) {
    Pointer<ClockExpr> lessThan3 = new ClockExpr(upper(X, 3, true));
    RecordingState s;
    // The mode is settled by the first evaluation, not by construction.
    EXPECT_EQ(lessThan3->getMode(), ClockExpr::UNRESOLVED);
    EXPECT_EQ(lessThan3->evaluate(&s), 1);
    EXPECT_EQ(lessThan3->getMode(), ClockExpr::CONSTANT);
    // The cached constraint must still go to tighten again: the result is the state's answer, not
    // part of the cache.
    s.verdict = false;
    EXPECT_EQ(lessThan3->evaluate(&s), 0);
    ASSERT_EQ(s.tightened.size(), 2u);
    for (const auto &call : s.tightened) {
        ASSERT_EQ(call.size(), 1u);
        // The bound 3 is strict, so the raw value is 2 * 3 = 6.
        EXPECT_EQ(call[0], constraint_t(1, 0, 6));
    }
    EXPECT_FALSE(lessThan3->isTrivial());
    EXPECT_TRUE(lessThan3->isConvex());
}

TEST(ClockExprTest, BoundVariableIsReadAtEveryEvaluation) {
    Word *bound = new Word(2);
    // The declared read 7 differs on purpose from slot 2 that the bound really uses: getReads
    // reports the declared set alone.
    Pointer<ClockExpr> e = new ClockExpr(constraint(lit(X), lit(0), bound, false, {7}));
    EXPECT_EQ(e->getReads(), std::set<unsigned>{7});
    RecordingState s;
    s.words[2] = 4;
    e->evaluate(&s);
    EXPECT_EQ(e->getMode(), ClockExpr::VARIABLE);
    s.words[2] = -2;
    e->evaluate(&s);
    EXPECT_EQ(bound->evaluations, 2);
    ASSERT_EQ(s.tightened.size(), 2u);
    // Both bounds are weak: 4 becomes 2 * 4 + 1 = 9, and -2 becomes 2 * -2 + 1 = -3. A cached
    // first value would give 9 twice.
    EXPECT_EQ(s.tightened[0][0], constraint_t(1, 0, 9));
    EXPECT_EQ(s.tightened[1][0], constraint_t(1, 0, -3));
}

// Only the exact class Constant is a literal: anything else may depend on the state.
TEST(ClockExprTest, ModeIsVariableUnlessEverySideIsExactlyConstant) {
    struct Case {
        Constraint second;
        ClockExpr::mode_t mode;
    };
    // Each second constraint means y <= 2, raw 5, so the constraints handed over are the same and
    // only the mode may differ. The derived constant takes each of the three positions once.
    const std::vector<Case> cases = {
        {upper(Y, 2, false), ClockExpr::CONSTANT},
        {constraint(new DerivedConstant(Y), lit(0), lit(2), false), ClockExpr::VARIABLE},
        {constraint(lit(Y), new DerivedConstant(0), lit(2), false), ClockExpr::VARIABLE},
        {constraint(lit(Y), lit(0), new DerivedConstant(2), false), ClockExpr::VARIABLE},
    };
    for (const Case &c : cases) {
        Pointer<ClockExpr> e = clocks({upper(X, 3, true), c.second});
        RecordingState s;
        EXPECT_EQ(e->evaluate(&s), 1);
        EXPECT_EQ(e->getMode(), c.mode);
        ASSERT_EQ(s.tightened.size(), 1u);
        EXPECT_EQ(s.tightened[0], (std::vector<constraint_t>{{1, 0, 6}, {2, 0, 5}}));
    }
}

// Bounds beyond the zone range are doubled in 32 bits, wrapping instead of overflowing.
TEST(ClockExprTest, RawBoundDoublingWraps) {
    RecordingState s;
    // 0x40000000 is 2^30, and doubled it is 2^31, which wraps to INT32_MIN. The weak bound then
    // adds 1.
    s.words[0] = 0x40000000;
    Pointer<ClockExpr> variable = new ClockExpr(constraint(lit(X), lit(0), new Word(0), false));
    // The same bound as a literal takes the cached path, which must wrap in the same way.
    Pointer<ClockExpr> constant = new ClockExpr(upper(X, 0x40000000, true));
    variable->evaluate(&s);
    constant->evaluate(&s);
    EXPECT_EQ(s.tightened[0][0].value, INT32_MIN + 1);
    EXPECT_EQ(s.tightened[1][0].value, INT32_MIN);
}

// Long conjunctions leave the stack buffer for the heap; nothing leaks when evaluation fails.
TEST(ClockExprTest, LongVariableConjunctionsAreComplete) {
    // 64 and 65 lie on either side of the buffer limit; 1 and 300 are far from it.
    for (size_t n : {1u, 64u, 65u, 300u}) {
        std::vector<Constraint> all;
        for (size_t k = 0; k < n; ++k) {
            // Clock numbers cycle through 0, 1 and 2, and even positions are strict. For k = 4
            // this gives clock 1 and raw 8, for k = 5 clock 2 and raw 11. The second side is a
            // Word, which keeps the whole conjunction variable.
            all.push_back(constraint(lit(static_cast<int32_t>(k % 3)), new Word(1),
                                     lit(static_cast<int32_t>(k)), k % 2 == 0));
        }
        Pointer<ClockExpr> e = clocks(all);
        RecordingState s;
        s.words[1] = 0;
        ASSERT_EQ(e->evaluate(&s), 1);
        ASSERT_EQ(s.tightened.size(), 1u);
        ASSERT_EQ(s.tightened[0].size(), n);
        for (size_t k = 0; k < n; ++k) {
            EXPECT_EQ(s.tightened[0][k],
                      constraint_t(k % 3, 0, static_cast<int32_t>(2 * k + (k % 2 == 0 ? 0 : 1))));
        }

        // The failing bound comes last, so the constraints before it have already been computed
        // when the exception is thrown.
        all.push_back(constraint(lit(X), lit(0), new Failing(), false));
        Pointer<ClockExpr> failing = clocks(all);
        EXPECT_THROW(failing->evaluate(&s), CannotEvaluateExpression);
        // Still the single call from before: a conjunction that fails part way must not tighten
        // the state with what it has so far.
        EXPECT_EQ(s.tightened.size(), 1u);
    }
}

TEST(ClockExprTest, AppendDropsTheCacheAndJoinsReads) {
    Pointer<ClockExpr> e = new ClockExpr(upper(X, 3, true));
    RecordingState s;
    e->evaluate(&s);
    ASSERT_EQ(e->getMode(), ClockExpr::CONSTANT);

    // A cache kept across the append would hand over x < 3 alone and lose the new constraint.
    e->append(new ClockExpr(constraint(lit(Y), lit(0), new Word(0), true, {4})));
    EXPECT_EQ(e->getMode(), ClockExpr::UNRESOLVED);
    EXPECT_EQ(e->getConstraints().size(), 2u);
    EXPECT_EQ(e->getReads(), std::set<unsigned>{4});
    s.words[0] = 5;
    e->evaluate(&s);
    EXPECT_EQ(e->getMode(), ClockExpr::VARIABLE);
    // The literal keeps raw 6, and the word's 5 is strict, giving 10. Appended constraints follow
    // the existing ones.
    EXPECT_EQ(s.tightened.back(), (std::vector<constraint_t>{{1, 0, 6}, {2, 0, 10}}));

    // Appending an expression to itself reads the same list that grows, and must double it from
    // two to four instead of reading moved elements or running on.
    e->append(e);
    EXPECT_EQ(e->getConstraints().size(), 4u);
    e->evaluate(&s);
    EXPECT_EQ(s.tightened.back(), (std::vector<constraint_t>{{1, 0, 6}, {2, 0, 10}, {1, 0, 6}, {2, 0, 10}}));
}

TEST(ClockExprTest, ConjoinMergesOnlyExactClockExprs) {
    Pointer<Expression> one = clocks({constraint(lit(X), lit(0), lit(3), true, {1})});
    Pointer<Expression> two = clocks({upper(Y, 2, false), constraint(lit(X), lit(Y), lit(1), false, {2})});
    Pointer<Expression> none;
    // An empty conjunction is refused, so a ClockExpr that exists has at least one constraint.
    EXPECT_THROW(Pointer<ClockExpr>(new ClockExpr(std::vector<Constraint>{})), Bug);

    // An absent side yields the other operand itself, not a copy, and two absent sides yield null.
    EXPECT_EQ(AndExpr::conjoin(none, one), one);
    EXPECT_EQ(AndExpr::conjoin(one, none), one);
    EXPECT_FALSE(AndExpr::conjoin(none, none));

    Pointer<Expression> merged = AndExpr::conjoin(one, two);
    auto *m = dynamic_cast<ClockExpr *>(merged.get());
    ASSERT_NE(m, nullptr);
    // Merging builds a new expression. The operands may be shared elsewhere, so their constraint
    // counts are checked again below.
    EXPECT_NE(merged, one);
    EXPECT_EQ(m->getMode(), ClockExpr::UNRESOLVED);
    EXPECT_EQ(m->getReads(), (std::set<unsigned>{1, 2}));
    RecordingState s;
    merged->evaluate(&s);
    // The left operand's constraints come first: x < 3 is 6, y <= 2 is 5 and x - y <= 1 is 3.
    EXPECT_EQ(s.tightened.back(), (std::vector<constraint_t>{{1, 0, 6}, {2, 0, 5}, {1, 2, 3}}));
    EXPECT_EQ(static_cast<ClockExpr &>(*one).getConstraints().size(), 1u);
    EXPECT_EQ(static_cast<ClockExpr &>(*two).getConstraints().size(), 2u);

    // Neither an AndExpr that holds clock expressions nor a SimpleConstraintExpr is merged; both
    // end up under a new AndExpr.
    Pointer<Expression> both = new AndExpr(one, two);
    EXPECT_NE(dynamic_cast<AndExpr *>(AndExpr::conjoin(one, both).get()), nullptr);
    EXPECT_NE(dynamic_cast<AndExpr *>(AndExpr::conjoin(new SimpleConstraintExpr({1, 0, 6}), one).get()),
              nullptr);
}

TEST(ClockExprTest, FlagsOfAndOrAndSum) {
    Pointer<Expression> trivial = lit(1);
    Pointer<Expression> clock = clocks({upper(X, 3, true)});

    Pointer<Expression> conj = new AndExpr(trivial, clock);
    EXPECT_FALSE(conj->isTrivial());
    EXPECT_TRUE(conj->isConvex());
    // The order of the operands matters: with the trivial side on the left the disjunction counts
    // as convex, with the clock side on the left it does not.
    EXPECT_TRUE(Pointer<Expression>(new OrExpr(trivial, clock))->isConvex());
    EXPECT_FALSE(Pointer<Expression>(new OrExpr(clock, trivial))->isConvex());
    EXPECT_TRUE(Pointer<Expression>(new OrExpr(trivial, trivial))->isTrivial());

    Pointer<SumExpr> sum = new SumExpr();
    EXPECT_TRUE(sum->isTrivial() && sum->isConvex());
    sum->add(clock);
    EXPECT_FALSE(sum->isTrivial());
    EXPECT_TRUE(sum->isConvex());
    // One clock term leaves the sum convex, but a further term added after it ends that, even a
    // trivial one.
    sum->add(trivial);
    EXPECT_FALSE(sum->isConvex());
}

TEST(ClockExprTest, NegationOfConstraints) {
    // The negation of x < 3 and y <= 2 is x >= 3 or y > 2, one OrExpr with a clock expression on
    // each side.
    Pointer<Expression> negated = clocks({upper(X, 3, true), upper(Y, 2, false)})->negate();
    auto *orExpr = dynamic_cast<OrExpr *>(negated.get());
    ASSERT_NE(orExpr, nullptr);
    RecordingState s;
    orExpr->getLeft()->evaluate(&s);
    orExpr->getRight()->evaluate(&s);
    // 0 - x <= -3 and 0 - y < -2, the negated bounds evaluated as products.
    ASSERT_EQ(s.tightened.size(), 2u);
    // The weak bound -3 is 2 * -3 + 1 = -5, and the strict bound -2 below is 2 * -2 = -4.
    EXPECT_EQ(s.tightened[0], (std::vector<constraint_t>{{0, 1, -5}}));
    EXPECT_EQ(s.tightened[1], (std::vector<constraint_t>{{0, 2, -4}}));
    // A negated bound is no longer exactly a Constant, so it is computed at each evaluation
    // although its operands are literals.
    EXPECT_EQ(static_cast<ClockExpr &>(*orExpr->getLeft()).getMode(), ClockExpr::VARIABLE);

    // Three constraints nest to the left: (not c0 or not c1) or not c2.
    Pointer<Expression> three = clocks({upper(X, 1, true), upper(X, 2, true), upper(X, 3, true)})->negate();
    auto *outer = dynamic_cast<OrExpr *>(three.get());
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(dynamic_cast<OrExpr *>(outer->getLeft().get()), nullptr);
    EXPECT_NE(dynamic_cast<ClockExpr *>(outer->getRight().get()), nullptr);

    // Negation swaps the sides with their clock sets, flips strictness and mirrors the range, so 3
    // to 5 becomes -5 to -3 with lower and upper exchanged. The reads stay as they are.
    Constraint c(lit(X), lit(0), lit(3), true, {1}, {}, 3, 5, {9});
    Constraint n = c.negation();
    EXPECT_EQ(n.i, c.j);
    EXPECT_EQ(n.j, c.i);
    EXPECT_FALSE(n.strict);
    EXPECT_EQ(n.clocksI, std::set<unsigned>{});
    EXPECT_EQ(n.clocksJ, std::set<unsigned>{1});
    EXPECT_EQ(n.range.lower, -5);
    EXPECT_EQ(n.range.upper, -3);
    EXPECT_EQ(n.reads, std::set<unsigned>{9});

    Pointer<Expression> simple = Pointer<Expression>(new SimpleConstraintExpr({1, 0, 6}))->negate();
    // On raw values negation is 1 - raw with the clocks swapped: x < 3 is 6, and 1 - 6 = -5 says 0
    // - x <= -3.
    EXPECT_EQ(static_cast<SimpleConstraintExpr &>(*simple).getConstraint(), constraint_t(0, 1, -5));

    // De Morgan through conjoin: not (a or b) is one ClockExpr.
    Pointer<Expression> disj = new OrExpr(clocks({upper(X, 3, true)}), clocks({upper(Y, 2, false)}));
    Pointer<Expression> negatedDisj = disj->negate();
    auto *merged = dynamic_cast<ClockExpr *>(negatedDisj.get());
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->getConstraints().size(), 2u);
    Pointer<Expression> conj = new AndExpr(clocks({upper(X, 3, true)}), lit(1));
    EXPECT_NE(dynamic_cast<OrExpr *>(conj->negate().get()), nullptr);
}

TEST(ClockExprTest, NonNegatableExpressionsRaiseBug) {
    const std::vector<std::pair<Pointer<Expression>, std::string>> cases = {
        {new SumExpr(), "SumExpr cannot be negated."},
        {new ClockSupExpr(lit(X), {X}), "ClockSupExpr cannot be negated."},
        {new ClockInfExpr(lit(X), {X}), "ClockSupExpr cannot be negated."},
    };
    for (const auto &[expression, message] : cases) {
        try {
            // The failure after this call is reached only if negate returns; the exception skips
            // it.
            expression->negate();
            ADD_FAILURE() << message;
        } catch (const Bug &bug) {
            EXPECT_EQ(std::string(bug.what()), message);
        }
    }
}

TEST(ClockExprTest, AndShortCircuits) {
    Word *right = new Word(0);
    Pointer<Expression> conj = new AndExpr(clocks({upper(X, 3, true)}), right);
    RecordingState s;
    // A refused left side decides the result, so the word on the right must not be evaluated at
    // all.
    s.verdict = false;
    EXPECT_EQ(conj->evaluate(&s), 0);
    EXPECT_EQ(right->evaluations, 0);
    s.verdict = true;
    s.words[0] = 42;
    // The right side yields 42, yet the conjunction answers 1: results are reduced to 0 or 1.
    EXPECT_EQ(conj->evaluate(&s), 1);
    EXPECT_EQ(right->evaluations, 1);
}

TEST(ClockExprTest, SumEvaluatesNewestTermFirstAndWraps) {
    Pointer<SumExpr> empty = new SumExpr();
    // With no terms there is nothing to evaluate, so the null state is not touched.
    EXPECT_EQ(empty->evaluate(nullptr), 0);

    Pointer<SumExpr> sum = new SumExpr();
    std::vector<Word *> terms;
    for (unsigned slot : {0u, 1u, 2u}) {
        terms.push_back(new Word(slot));
        sum->add(terms.back());
    }
    EXPECT_EQ(sum->getReads(), (std::set<unsigned>{0, 1, 2}));
    RecordingState s;
    s.words = {1, 2, 3, 0};
    EXPECT_EQ(sum->evaluate(&s), 6);
    std::vector<unsigned> order;
    // Add puts a term at the front of the list, so walking it gives the slots in reverse order of
    // insertion.
    for (const SumExpr::Node *n = sum->getFirst(); n != nullptr; n = n->next) {
        order.push_back(static_cast<Word &>(*n->term).slot);
    }
    EXPECT_EQ(order, (std::vector<unsigned>{2, 1, 0}));

    // INT32_MAX + 1 must wrap to INT32_MIN, as the bounds do, and not overflow as signed
    // arithmetic would.
    s.words = {INT32_MAX, 1, 0, 0};
    EXPECT_EQ(sum->evaluate(&s), INT32_MIN);

    Trace trace;
    Pointer<SumExpr> visited = new SumExpr();
    visited->add(lit(1));
    visited->add(clocks({upper(X, 3, true)}));
    visited->accept(trace);
    // The clock expression was added last and is therefore visited first; the sum reports itself
    // after its terms.
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"ClockExpr", "Constant", "Sum"}));
}

TEST(ClockExprTest, VisitsAreOperandsFirst) {
    Trace trace;
    Pointer<Expression> tree =
        new OrExpr(new AndExpr(lit(1), clocks({upper(X, 3, true)})), new ClockInfExpr(lit(X), {X}));
    tree->accept(trace);
    // No Constant comes before Inf: the walk does not enter the clock index of an infimum, nor
    // that of a supremum below.
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"Constant", "ClockExpr", "And", "Inf", "Or"}));
    trace.calls.clear();
    Pointer<Expression>(new ClockSupExpr(lit(X), {X}))->accept(trace);
    EXPECT_EQ(trace.calls, std::vector<std::string>{"Sup"});
}

TEST(ClockExprTest, SupAndInfNeedASymbolicOrConcreteState) {
    RecordingState s;
    for (Pointer<Expression> e : {Pointer<Expression>(new ClockSupExpr(lit(X), {X})),
                                  Pointer<Expression>(new ClockInfExpr(lit(X), {X}))}) {
        try {
            // The recording state is neither of the two kinds that have clock values, so
            // evaluation must raise instead of returning a number.
            e->evaluate(&s);
            ADD_FAILURE();
        } catch (const Bug &bug) {
            EXPECT_EQ(std::string(bug.what()), "ClockIndexExp cannot be evaluated");
        }
    }
}

TEST_F(ClockExprOnStates, OrUnitesWhatEachSideLeaves) {
    Pointer<Expression> either = new OrExpr(clocks({upper(X, 3, true)}), clocks({lower(X, 5, true)}));
    struct Case {
        std::vector<constraint_t> incoming;
        int32_t result;
        dbm::fed_t expected;
    };
    dbm::fed_t unionZone = zone({{X, 0, dbm_LT(3)}});
    // Starting from x <= 10, the left side leaves x < 3 and the right side 5 < x <= 10; the gap
    // from 3 to 5 must stay out.
    unionZone |= zone({{0, X, dbm_LT(-5)}, {X, 0, dbm_LE(10)}});
    // In the second case x lies between 4 and 5, which satisfies neither side, so the result is 0
    // and the zone empty. In the third, x <= 2 already fits the left side and comes back
    // unchanged.
    const std::vector<Case> cases = {
        {{{X, 0, dbm_LE(10)}}, 1, unionZone},
        {{{0, X, dbm_LE(-4)}, {X, 0, dbm_LE(5)}}, 0, dbm::fed_t(3)},
        {{{X, 0, dbm_LE(2)}}, 1, zone({{X, 0, dbm_LE(2)}})},
    };
    for (const Case &c : cases) {
        // Evaluation narrows the state's zone, so each case has to set its own first.
        state->setZone(zone(c.incoming));
        EXPECT_EQ(either->evaluate(state), c.result);
        EXPECT_TRUE(sameSet(state->getZone(), c.expected));
    }
}

TEST_F(ClockExprOnStates, TrueTrivialSideLeavesTheZoneAlone) {
    Pointer<Expression> lessThan3 = clocks({upper(X, 3, true)});
    const dbm::fed_t incoming = zone({{X, 0, dbm_LE(10)}});
    // The clock side alone would cut x <= 10 down to x < 3, so an unchanged zone shows that the
    // true side prevailed in either position.
    for (Pointer<Expression> e : {Pointer<Expression>(new OrExpr(lit(1), lessThan3)),
                                  Pointer<Expression>(new OrExpr(lessThan3, lit(1)))}) {
        state->setZone(incoming);
        EXPECT_EQ(e->evaluate(state), 1);
        EXPECT_TRUE(sameSet(state->getZone(), incoming));
    }
    // A false trivial side leaves the decision to the clock side.
    state->setZone(incoming);
    EXPECT_EQ(Pointer<Expression>(new OrExpr(lessThan3, lit(0)))->evaluate(state), 1);
    EXPECT_TRUE(sameSet(state->getZone(), zone({{X, 0, dbm_LT(3)}})));
}

TEST_F(ClockExprOnStates, SupremumAndInfimumAreRawBounds) {
    Pointer<Expression> sup = new ClockSupExpr(lit(X), {X});
    Pointer<Expression> inf = new ClockInfExpr(lit(X), {X});
    struct Case {
        Pointer<Expression> expression;
        std::vector<constraint_t> zone;
        int32_t expected;
    };
    // The supremum of x <= 7 is 2 * 7 + 1 = 15, and of x < 7 it is 14. The infimum is given as a
    // positive bound: x >= 2 is 5 and x > 2 is 4. Without constraints x >= 0 remains, which is 1.
    const std::vector<Case> cases = {
        {sup, {{X, 0, dbm_LE(7)}}, 15}, {sup, {{X, 0, dbm_LT(7)}}, 14}, {sup, {}, RAW_INFINITY},
        {inf, {{0, X, dbm_LE(-2)}}, 5}, {inf, {{0, X, dbm_LT(-2)}}, 4}, {inf, {}, 1},
    };
    for (const Case &c : cases) {
        state->setZone(zone(c.zone));
        EXPECT_EQ(c.expression->evaluate(state), c.expected);
    }
    // The largest bound over the zones of a federation.
    dbm::fed_t two = zone({{X, 0, dbm_LE(1)}, {0, X, dbm_LE(-1)}});
    // The zones are x = 1 and 4 < x < 9. The suprema are 3 and 18, of which the larger counts; the
    // infima are 3 and 8, of which the smaller counts.
    two |= zone({{X, 0, dbm_LT(9)}, {0, X, dbm_LT(-4)}});
    state->setZone(two);
    EXPECT_EQ(sup->evaluate(state), 18);
    EXPECT_EQ(inf->evaluate(state), 3);

    // An empty federation has no bound to offer, and both expressions answer INT32_MIN.
    state->setZone(dbm::fed_t(3));
    EXPECT_EQ(sup->evaluate(state), INT32_MIN);
    EXPECT_EQ(inf->evaluate(state), INT32_MIN);
}

TEST_F(ClockExprOnStates, SupremumAndInfimumOfAConcreteValuation) {
    ConcreteState concrete(system.get());
    // 2.5 lies between integers, so the supremum rounds up to 3, raw 7, and the infimum down to 2,
    // raw 5. The whole value 4.0 gives 9 for both.
    concrete.getClocks()[X] = 2.5;
    concrete.getClocks()[Y] = 4.0;
    EXPECT_EQ(Pointer<Expression>(new ClockSupExpr(lit(X), {X}))->evaluate(&concrete), 7);
    EXPECT_EQ(Pointer<Expression>(new ClockInfExpr(lit(X), {X}))->evaluate(&concrete), 5);
    EXPECT_EQ(Pointer<Expression>(new ClockSupExpr(lit(Y), {Y}))->evaluate(&concrete), 9);
    EXPECT_EQ(Pointer<Expression>(new ClockInfExpr(lit(Y), {Y}))->evaluate(&concrete), 9);
}
