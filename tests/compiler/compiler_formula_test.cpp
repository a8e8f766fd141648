// State formulas, clock constraints, rates, sup/inf and MITL formulas.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/programexpression.h"
#include "model/clockexpr.h"
#include "model/mitl.h"
#include "model/variable.h"
#include "support/compiledmodel.h"

#include <gtest/gtest.h>

namespace K = ZEDA::Constants;
using support::CompiledModel;
using ZEDA::expression_t;

namespace {

// Every model in these tests starts with these declarations, so the guards can use the names
// without declaring them. N is a constant, which lets it appear in bounds that are evaluated
// without a state.
const char *const declarations = "clock x, y; clock z[2]; int[0,3] i; const int N = 10;\n";

/// A model with one edge per guard; guards() gives the parsed guards in order.
struct Guards : CompiledModel {
    ::testing::AssertionResult build(const std::vector<std::string> &guards,
                                     const std::string &invariant = "") {
        std::string edges;
        // As each guard becomes one edge, in order, k in guard(k) and formula(k) is the position
        // in the list passed to build().
        for (const std::string &g : guards) {
            edges += (edges.empty() ? "" : ", ") + std::string("S -> S { guard ") + g + "; }";
        }
        return compile(std::string(declarations) + "process P() { state S" +
                       (invariant.empty() ? "" : " { " + invariant + " }") + "; init S; trans " + edges +
                       "; } system P;");
    }
    expression_t guard(size_t k) {
        auto it = parsed->getProcesses().front().instantiated->edges.begin();
        std::advance(it, k);
        return it->guard;
    }
    base::Pointer<Expression> formula(size_t k) { return compiler->compileFormula(guard(k), nullptr); }
    unsigned clockOf(const char *name) {
        // The cast is not checked, so the name must be that of a clock, and it must exist.
        return unsigned(static_cast<ClockVariable *>(system->findVariable(name))->getClockNumber());
    }
};

// Gives null when the formula is not a clock expression. The result points into the object that e
// holds, so the caller must keep that pointer as long as the result is used. This is why the tests
// below name the formula before they call asClock().
ClockExpr *asClock(const base::Pointer<Expression> &e) {
    return dynamic_cast<ClockExpr *>(e.get());
}

} // namespace

TEST(CompilerFormula, ConstraintShapes) {
    Guards m;
    ASSERT_TRUE(m.build({"i < 3", "x <= 5 && y < 3", "x <= 5 && i == 2", "x > 3", "x == y",
                         "forall (k : int[1,0]) z[k] < 5", "x + 2 < N"}));
    EXPECT_EQ(asClock(m.formula(0)), nullptr);
    const base::Pointer<Expression> bothFormula = m.formula(1);
    ClockExpr *both = asClock(bothFormula);
    ASSERT_NE(both, nullptr);
    // Two clock constraints joined by "and" are merged into one clock expression. As soon as one
    // side is a condition on an int, as in the next formula, the two stay separate under an
    // AndExpr.
    EXPECT_EQ(both->getConstraints().size(), 2u);
    EXPECT_NE(dynamic_cast<AndExpr *>(m.formula(2).get()), nullptr);

    const base::Pointer<Expression> greaterFormula = m.formula(3);
    ClockExpr *greater = asClock(greaterFormula);
    ASSERT_NE(greater, nullptr);
    // Constraints bound a difference i - j from above, so x > 3 is stored as 0 - x < -3: the first
    // clock is the reference clock 0, the second is x, and the bound is negated.
    const Constraint &c = greater->getConstraints().front();
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.i->evaluate(nullptr), 0);
    EXPECT_EQ(c.j->evaluate(nullptr), int32_t(m.clockOf("x")));
    EXPECT_EQ(c.bound->evaluate(nullptr), -3);
    EXPECT_EQ(c.clocksJ, std::set<unsigned>{m.clockOf("x")});
    // The bound is a constant, so both ends of its range are the same -3.
    EXPECT_EQ(c.range.lower, -3);
    EXPECT_EQ(c.range.upper, -3);

    const base::Pointer<Expression> equalFormula = m.formula(4);
    ClockExpr *equal = asClock(equalFormula);
    ASSERT_NE(equal, nullptr);
    // An equality needs a bound in each direction: x - y <= 0 and y - x <= 0.
    EXPECT_EQ(equal->getConstraints().size(), 2u);
    const expression_t greaterThan = m.guard(3);
    // The inequality is built from the two sides of x > 3. The values x != 3 lie on both sides of
    // 3, which one conjunction of clock bounds can't describe, so the result is a disjunction.
    const expression_t notEqual = expression_t::createBinary(
        K::NEQ, greaterThan[0], greaterThan[1], greaterThan.getPosition(), greaterThan.getType());
    EXPECT_NE(dynamic_cast<OrExpr *>(m.compiler->compileFormula(notEqual, nullptr).get()), nullptr);
    base::Pointer<Expression> empty = m.formula(5);
    // The range int[1,0] is empty, so the quantifier holds whatever the clocks are, and a constant
    // 1 takes the place of a clock expression.
    ASSERT_NE(dynamic_cast<Constant *>(empty.get()), nullptr);
    EXPECT_EQ(empty->evaluate(nullptr), 1);

    const base::Pointer<Expression> differenceFormula = m.formula(6);
    ClockExpr *difference = asClock(differenceFormula);
    ASSERT_NE(difference, nullptr);
    // The 2 added to the clock moves over to the bound: x + 2 < 10 becomes x < 8.
    EXPECT_EQ(difference->getConstraints().front().bound->evaluate(nullptr), 8);
    EXPECT_TRUE(difference->getConstraints().front().strict);
    EXPECT_EQ(difference->getConstraints().front().clocksI, std::set<unsigned>{m.clockOf("x")});
}

TEST(CompilerFormula, ClockPartDropsDiscreteConjuncts) {
    Guards m;
    ASSERT_TRUE(m.build({"i < 3 && x <= 5 && i > 0", "i < 3"}));
    // Both conditions on i go, and the clock constraint between them remains as it was written. A
    // guard without clocks leaves an empty expression, which callers have to test for.
    EXPECT_EQ(m.compiler->clockPart(m.guard(0)).toString(false), "x <= 5");
    EXPECT_TRUE(m.compiler->clockPart(m.guard(1)).empty());
}

TEST(CompilerFormula, RateOfInvariantIsRecorded) {
    Guards m;
    ASSERT_TRUE(m.build({"true"}, "x <= 5 && y' == 2"));
    const Location &location = m.system->getLocations().at(0);
    // Of the two conjuncts only y' == 2 is a rate. The bound x <= 5 must not show up in this list.
    ASSERT_EQ(location.getRates().size(), 1u);
    EXPECT_EQ(location.getRates().front().clock->evaluate(nullptr), int32_t(m.clockOf("y")));
    EXPECT_EQ(location.getRates().front().isDouble, 0);
}

TEST(CompilerFormula, SupInfAndMitl) {
    Guards m;
    ASSERT_TRUE(m.build({"x > 1", "z[i] < 2", "i < 2"}));
    // The first child of the comparison z[i] < 2 is z[i] alone.
    const expression_t overArray = m.guard(1)[0];
    base::Pointer<Expression> sup = m.compiler->compileSupExpression(overArray);
    auto *clockSup = dynamic_cast<ClockSupExpr *>(sup.get());
    ASSERT_NE(clockSup, nullptr);
    // The value of i is not known while compiling, so the clocks of all the cells of z are listed.
    EXPECT_EQ(clockSup->getClocks(), (std::set<unsigned>{m.clockOf("z[0]"), m.clockOf("z[1]")}));
    base::Pointer<Expression> inf = m.compiler->compileInfExpression(m.guard(2)[0]);
    ASSERT_NE(dynamic_cast<ClockInfExpr *>(inf.get()), nullptr);
    // i is an int, so no clocks are involved. The static_cast is unchecked and needs ClockInfExpr
    // to be derived from ClockSupExpr.
    EXPECT_TRUE(static_cast<ClockSupExpr *>(inf.get())->getClocks().empty());

    const ZEDA::type_t formula = ZEDA::type_t::create(K::FORMULA);
    expression_t atomClock = expression_t::createUnary(K::MITL_ATOM, m.guard(0), {}, formula);
    expression_t atomInt = expression_t::createUnary(K::MITL_ATOM, m.guard(2), {}, formula);
    // N is looked up in the global frame to make an identifier of it, so the bounds of the until
    // are expressions to be evaluated and not bare numbers.
    const ZEDA::frame_t globals = m.parsed->getGlobals().frame;
    expression_t n = expression_t::createIdentifier(globals[globals.getIndexOf("N")]);
    expression_t upper = expression_t::createBinary(K::PLUS, n, expression_t::createConstant(5), {},
                                                    ZEDA::type_t::create(K::INT));
    // The operands are the left formula, the lower bound, the upper bound and the right formula. N
    // gives 10 and N + 5 gives 15.
    expression_t until = expression_t::createNary(K::MITL_UNTIL, {atomInt, n, upper, atomClock}, {}, formula);
    expression_t root = expression_t::createUnary(K::MITL_NEXT, until, {}, formula);
    base::Pointer<MitlExpr> compiled = m.compiler->compileMitlFormula(root);
    auto *next = dynamic_cast<MitlNext *>(compiled.get());
    ASSERT_NE(next, nullptr);
    auto *u = dynamic_cast<MitlUntil *>(next->getSub().get());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->getLower(), 10.0);
    EXPECT_EQ(u->getUpper(), 15.0);
    EXPECT_FALSE(u->getFlag());
    auto *right = dynamic_cast<MitlAtom *>(u->getRight().get());
    ASSERT_NE(right, nullptr);
    EXPECT_NE(asClock(right->getExpr()), nullptr);
    // The atom keeps the text of its expression next to the compiled form.
    EXPECT_EQ(right->getSource(), "x > 1");
    // i < 2 is an ordinary comparison that was never wrapped in an MITL atom, so the compiler
    // refuses it with a Bug exception.
    try {
        m.compiler->compileMitlFormula(m.guard(2));
        FAIL() << "no exception";
    } catch (const Bug &e) {
        EXPECT_STREQ(e.what(), "Not an MITL formula");
    }
}
