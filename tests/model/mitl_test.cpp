/*
 * Builds small formula trees by hand and checks their printed text, depth, flags, atomic
 * expressions, next and truth queries, and visitor dispatch. Two helpers make an atom and render a
 * formula as text; two test doubles stand in for a leaf and for a visitor. Formulas are held by
 * counted pointers, so one leaf can sit in several trees and lifetime itself is tested: the
 * visitor lets go of the node that is calling it.
 */
#include "base/exceptions.h"
#include "model/clockexpr.h"
#include "model/mitl.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

using base::Pointer;

namespace {

// The default argument is evaluated at each call, so two atoms made without an expression hold
// separate Constants. Tests that look for a particular expression pass their own.
Pointer<MitlExpr> atom(const std::string &text, const Pointer<Expression> &expr = new Constant(1)) {
    return new MitlAtom(expr, text);
}

std::string text(const Pointer<MitlExpr> &formula) {
    std::ostringstream os;
    os << *formula;
    return os.str();
}

// Counts how often hasNext is asked; a leaf formula otherwise.
class Probe : public MitlExpr {
public:
    explicit Probe(bool next) : MitlExpr(false, false, 0), next(next) {}
    using MitlExpr::accept;
    void obtainAtomicExpressions(std::vector<Pointer<Expression>> &) override {}
    // Does nothing, so a visitor gets no callback from this leaf. The using-declaration keeps this
    // overload from hiding any others named accept in the base.
    void accept(MitlVisitor &) override {}
    // The query is const, so the counter it raises has to be mutable.
    bool hasNext() const override {
        ++asked;
        return next;
    }
    void print(std::ostream &os) const override { os << "probe"; }
    bool next;
    mutable int asked = 0;
};

// Records which operation a formula dispatches to. Dropping the held formula during the visit must
// not end the visited node's life.
class Recorder : public MitlVisitor {
public:
    std::string last;
    Pointer<MitlExpr> held;

    void visitMitlConj(const Pointer<MitlConj> &f) override { visit("Conj", f.get()); }
    void visitMitlDisj(const Pointer<MitlDisj> &f) override { visit("Disj", f.get()); }
    void visitMitlUntil(const Pointer<MitlUntil> &f) override { visit("Until", f.get()); }
    void visitMitlRelease(const Pointer<MitlRelease> &f) override { visit("Release", f.get()); }
    void visitMitlAtom(const Pointer<MitlAtom> &f) override { visit("Atom", f.get()); }
    void visitMitlNext(const Pointer<MitlNext> &f) override { visit("Next", f.get()); }
    void visitMitlTrue(const Pointer<MitlTrue> &f) override { visit("True", f.get()); }
    void visitMitlFalse(const Pointer<MitlFalse> &f) override { visit("False", f.get()); }

private:
    // The reference is dropped first and the depth read afterwards; in the other order a node that
    // died early would go unnoticed. The result reads like "Conj/2": operation, slash, depth.
    void visit(const char *name, MitlExpr *formula) {
        held = nullptr;
        last = name;
        // Still alive: the accept that called us holds it.
        last += "/" + std::to_string(formula->getDepth());
    }
};

} // namespace

TEST(MitlTest, PrintedForms) {
    Pointer<MitlExpr> p = atom("p");
    Pointer<MitlExpr> q = atom("q");
    // The fourth argument of Until adds the "*" after the interval. Conj, Disj and the timed
    // operators bring their own parentheses, so nesting needs no precedence rules.
    const std::vector<std::pair<Pointer<MitlExpr>, std::string>> cases = {
        {new MitlUntil(p, q, false, 0, 5), "(pU[0;5]q)"},
        {new MitlUntil(p, q, true, 0, 5), "(pU[0;5]*q)"},
        {new MitlRelease(p, q, false, 2.5, 10), "(pR[2.5;10]q)"},
        {new MitlConj(p, q), "(p/\\q)"},
        {new MitlDisj(p, q), "(p\\/q)"},
        {new MitlNext(p), "(X p)"},
        {new MitlTrue(), "(true)"},
        {new MitlFalse(), "(false)"},
        {new MitlConj(new MitlNext(atom("x = 1")), new MitlDisj(p, new MitlTrue())),
         "((X x = 1)/\\(p\\/(true)))"},
    };
    for (const auto &[formula, expected] : cases) {
        EXPECT_EQ(text(formula), expected);
    }
    // Bounds follow the stream's number format.
    std::ostringstream os;
    // The temporary Pointer owns the new formula until the end of the full expression, which
    // covers the printing.
    os << std::fixed << std::setprecision(1) << *Pointer<MitlExpr>(new MitlUntil(p, q, false, 0, 5));
    EXPECT_EQ(os.str(), "(pU[0.0;5.0]q)");
}

// True and false have depth 0, an atom has 1, and an operator adds one to its deepest operand.
TEST(MitlTest, DepthIsTheHeightOfTheTree) {
    Pointer<MitlExpr> a = atom("a");
    EXPECT_EQ(a->getDepth(), 1);
    EXPECT_EQ(Pointer<MitlExpr>(new MitlTrue())->getDepth(), 0);
    // The atom gives 1 and Next makes it 2, so Until is 1 + max(1, 2) = 3.
    EXPECT_EQ(Pointer<MitlExpr>(new MitlUntil(a, new MitlNext(a), false, 0, 1))->getDepth(), 3);
    EXPECT_EQ(Pointer<MitlExpr>(new MitlConj(new MitlTrue(), new MitlFalse()))->getDepth(), 1);
    EXPECT_EQ(Pointer<MitlExpr>(new MitlRelease(new MitlNext(new MitlNext(a)), a, false, 0, 1))->getDepth(),
              4);
}

TEST(MitlTest, FlagsOfFormulas) {
    // An atom takes its trivial flag from the expression under it: the clock constraint gives
    // false, a Constant gives true.
    Pointer<Expression> clock =
        new ClockExpr(Constraint(new Constant(1), new Constant(0), new Constant(3), true, {1}, {}, 3, 3, {}));
    Pointer<MitlExpr> clockAtom = atom("x<3", clock);
    EXPECT_FALSE(clockAtom->isTrivial());
    EXPECT_TRUE(clockAtom->isConvex());
    Pointer<MitlExpr> trivialAtom = atom("b");
    EXPECT_TRUE(trivialAtom->isTrivial() && trivialAtom->isConvex());
    Pointer<MitlExpr> t = new MitlTrue();
    EXPECT_TRUE(t->isTrivial());
    EXPECT_FALSE(t->isConvex());
    // Operators do not inherit the flags: the operand is trivial and convex, the result neither.
    // Spelling out the Pointer type gives the braced list a single element type.
    for (Pointer<MitlExpr> f : {Pointer<MitlExpr>(new MitlNext(trivialAtom)),
                                Pointer<MitlExpr>(new MitlConj(trivialAtom, trivialAtom)),
                                Pointer<MitlExpr>(new MitlRelease(trivialAtom, trivialAtom, false, 0, 1))}) {
        EXPECT_FALSE(f->isTrivial() || f->isConvex() || f->isHybrid());
    }
}

TEST(MitlTest, AtomicExpressionsLeftToRight) {
    Pointer<Expression> a = new Constant(1);
    Pointer<Expression> b = new Constant(2);
    Pointer<MitlExpr> formula = new MitlConj(atom("a", a), new MitlDisj(atom("b", b), new MitlTrue()));
    // The entry already present shows that atoms are appended, not assigned. True adds none, so
    // the size is 1 + 2 = 3.
    std::vector<Pointer<Expression>> atoms{new Constant(0)};
    formula->obtainAtomicExpressions(atoms);
    ASSERT_EQ(atoms.size(), 3u);
    EXPECT_EQ(atoms[1], a);
    EXPECT_EQ(atoms[2], b);

    // The order follows the position in the tree, and Next is looked through: b comes first.
    Pointer<MitlExpr> until = new MitlUntil(new MitlNext(atom("b", b)), atom("a", a), false, 0, 1);
    atoms.clear();
    until->obtainAtomicExpressions(atoms);
    EXPECT_EQ(atoms, (std::vector<Pointer<Expression>>{b, a}));

    atoms.clear();
    Pointer<MitlExpr>(new MitlFalse())->obtainAtomicExpressions(atoms);
    EXPECT_TRUE(atoms.empty());
}

TEST(MitlTest, NextTruthAndFalsity) {
    Pointer<MitlExpr> a = atom("a");
    EXPECT_TRUE(Pointer<MitlExpr>(new MitlNext(new MitlTrue()))->hasNext());
    EXPECT_TRUE(Pointer<MitlExpr>(new MitlConj(a, new MitlNext(a)))->hasNext());
    EXPECT_FALSE(Pointer<MitlExpr>(new MitlUntil(a, a, false, 0, 1))->hasNext());

    // The disjunction owns both probes, so these raw pointers are valid as long as disj lives.
    Probe *left = new Probe(true);
    Probe *right = new Probe(true);
    Pointer<MitlExpr> disj = new MitlDisj(left, right);
    EXPECT_TRUE(disj->hasNext());
    EXPECT_EQ(left->asked, 1);
    // The left operand has settled the answer, so the right one is not asked.
    EXPECT_EQ(right->asked, 0);

    // Each pair is isTrue, isFalse. Both ask for the node's kind and evaluate nothing: even the
    // conjunction of two trues gives false for both.
    const std::vector<std::pair<Pointer<MitlExpr>, std::pair<bool, bool>>> cases = {
        {new MitlTrue(), {true, false}},
        {new MitlFalse(), {false, true}},
        {a, {false, false}},
        {new MitlNext(new MitlTrue()), {false, false}},
        {new MitlConj(new MitlTrue(), new MitlTrue()), {false, false}},
    };
    for (const auto &[formula, expected] : cases) {
        EXPECT_EQ(formula->isTrue(), expected.first) << text(formula);
        EXPECT_EQ(formula->isFalse(), expected.second) << text(formula);
    }
}

TEST(MitlTest, FormulasAreNotStateExpressions) {
    Pointer<MitlExpr> formula = new MitlConj(atom("a"), new MitlTrue());
    Expression *asExpression = formula.get();
    try {
        asExpression->getReads();
        // Reached only when getReads returns normally, which would otherwise pass unnoticed.
        ADD_FAILURE();
    } catch (const Bug &bug) {
        EXPECT_EQ(std::string(bug.what()), "getReads should not be called on MitlExpressions");
    }
    EXPECT_EQ(asExpression->evaluate(nullptr), 0);
    EXPECT_FALSE(asExpression->isConstant());
    EXPECT_TRUE(asExpression->getWrites().empty());

    // negate hands back the same object, so the single extra reference is the one held by negated.
    const int before = formula->getRefCount();
    Pointer<Expression> negated = asExpression->negate();
    EXPECT_EQ(negated.get(), asExpression);
    EXPECT_EQ(formula->getRefCount(), before + 1);
}

TEST(MitlTest, VisitorDispatchKeepsTheNodeAlive) {
    Pointer<MitlExpr> a = atom("a");
    const std::vector<std::pair<Pointer<MitlExpr>, std::string>> cases = {
        {new MitlConj(a, a), "Conj/2"},
        {new MitlDisj(a, a), "Disj/2"},
        {new MitlUntil(a, a, false, 0, 1), "Until/2"},
        {new MitlRelease(a, a, false, 0, 1), "Release/2"},
        {a, "Atom/1"},
        {new MitlNext(a), "Next/2"},
        {new MitlTrue(), "True/0"},
        {new MitlFalse(), "False/0"},
    };
    for (const auto &[formula, expected] : cases) {
        Recorder recorder;
        // The table still holds the formula here, so this loop checks names and depths; the
        // single-reference case follows below.
        recorder.held = formula;
        MitlExpr *raw = formula.get();
        raw->accept(recorder);
        EXPECT_EQ(recorder.last, expected);
    }

    // The visitor drops the only reference: the node survives the call and goes with its end.
    Recorder recorder;
    recorder.held = new MitlNext(a);
    MitlExpr *raw = recorder.held.get();
    // Counted while the Next still refers to the atom. Its destruction gives that reference back,
    // hence one less; raw dangles once accept returns.
    const int atomRefs = a->getRefCount();
    raw->accept(recorder);
    EXPECT_EQ(recorder.last, "Next/2");
    EXPECT_EQ(a->getRefCount(), atomRefs - 1);
}
