/*
 * Checks how small expression trees evaluate, negate themselves, report the variables they touch
 * and accept visitors. The trees are built from literals and from a fake byte code leaf that reads
 * or writes one word of a minimal state and logs its slot in a journal, so both the values and the
 * order of evaluation can be observed. Reads and writes are gathered from the operands when a node
 * is built, and operands that involve clocks are refused at that point. Nodes are reference
 * counted, which is why identity and counts are tested as well as values.
 */
#include "base/exceptions.h"
#include "model/clockexpr.h"
#include "model/expression.h"
#include "model/state.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

using base::Pointer;

namespace {

// A bare state: integer words and the double result cell; clocks are never touched here.
class WordState : public PublicState {
public:
    std::vector<int32_t> words = std::vector<int32_t>(2, 0);

    int32_t *getVariables() override { return words.data(); }
    const int32_t *getVariables() const override { return words.data(); }
    int32_t *getMetaVariables() override { return nullptr; }
    // The clock functions are stubs that satisfy the interface; no result in these tests depends
    // on them.
    bool tighten(const constraint_t *, size_t) override { return true; }
    bool satisfies(unsigned, unsigned, int32_t) override { return true; }
    void reset(unsigned, int32_t) override {}
    void assignClock(unsigned, unsigned) override {}
    Location *getLocation(unsigned) override { return nullptr; }
    System *getSystem() const override { return nullptr; }
    void setClock(unsigned, double) override {}
    void getClock(unsigned, double &) override {}
};

// Stands in for byte code: word[slot] := value, or a plain read of word[slot] when value is unset.
// Logs its evaluations into a shared journal to expose the order of operands.
class Code : public TrivialExpression {
public:
    // An assigning leaf declares a write but no read, although it returns the word afterwards:
    // what it returns is the value it has just stored.
    Code(unsigned slot, std::vector<unsigned> *journal, bool assigns = false, int32_t value = 0)
        : slot(slot), journal(journal), assigns(assigns), value(value) {
        if (assigns) {
            addWrite(slot);
        } else {
            addRead(slot);
        }
    }
    void accept(ExpressionVisitor &) override {}
    int32_t evaluate(PublicState *state) override {
        // Logged before the word is touched, so the journal gives the order in which operands
        // start.
        journal->push_back(slot);
        if (assigns) {
            state->getVariables()[slot] = value;
        }
        return state->getVariables()[slot];
    }

private:
    unsigned slot;
    // Not owned; the vector has to outlive every expression that logs into it.
    std::vector<unsigned> *journal;
    bool assigns;
    int32_t value;
};

// Records the visits in call order. Constants appear as their value, so equal node types stay
// distinguishable; kinds of node without an override here leave no entry.
class Trace : public ExpressionVisitor {
public:
    std::vector<std::string> calls;
    void visitProduct(Product *) override { calls.push_back("Product"); }
    void visitCommaExpression(CommaExpression *) override { calls.push_back("Comma"); }
    void visitConstant(Constant *c) override { calls.push_back(std::to_string(c->getValue())); }
    void visitNotExpression(NotExpression *) override { calls.push_back("Not"); }
};

Pointer<Expression> lit(int32_t value) {
    return new Constant(value);
}

} // namespace

TEST(ExpressionTest, ConstantsAndNot) {
    Pointer<Expression> seven = lit(7);
    // A literal does not read the state, so a null one is enough.
    EXPECT_EQ(seven->evaluate(nullptr), 7);
    EXPECT_TRUE(seven->isConstant());
    EXPECT_TRUE(seven->isTrivial() && seven->isConvex() && !seven->isHybrid());
    // The result is 0 or 1, and each non-zero operand counts as true: 7 and -4 both give 0, and
    // only 0 gives 1.
    EXPECT_EQ(Pointer<Expression>(new NotExpression(seven))->evaluate(nullptr), 0);
    EXPECT_EQ(Pointer<Expression>(new NotExpression(lit(0)))->evaluate(nullptr), 1);
    EXPECT_EQ(Pointer<Expression>(new NotExpression(lit(-4)))->evaluate(nullptr), 0);
    // The operand is a constant, yet the negation is not reported as one.
    EXPECT_FALSE(Pointer<Expression>(new NotExpression(seven))->isConstant());

    WordState s;
    Pointer<Expression> half = new DoubleConstant(0.5);
    EXPECT_TRUE(half->isConstant());
    // The integer result is only a placeholder; the real value goes into the result cell of the
    // state, so this literal, unlike an integer one, needs a state.
    EXPECT_EQ(half->evaluate(&s), 0);
    EXPECT_EQ(s.getDoubleResult(), 0.5);
}

TEST(ExpressionTest, NegationOfTrivialExpressions) {
    Pointer<Expression> seven = lit(7);
    Pointer<Expression> notSeven = seven->negate();
    auto *asNot = dynamic_cast<NotExpression *>(notSeven.get());
    ASSERT_NE(asNot, nullptr);
    // Compares the objects, not their values: the operand is shared rather than cloned.
    EXPECT_EQ(asNot->getOperand(), seven);
    // Negating twice is the very first object, not a new expression.
    EXPECT_EQ(notSeven->negate(), seven);

    // A product has no special negation and is wrapped in a NotExpression too.
    Pointer<Expression> product = new Product(lit(2), lit(3));
    EXPECT_NE(dynamic_cast<NotExpression *>(product->negate().get()), nullptr);
}

TEST(ExpressionTest, ProductWrapsIn32Bits) {
    struct Case {
        int32_t left, right, product;
    };
    // The result is the product modulo 2^32 read as a signed number: 65536 * 65536 = 2^32 gives 0,
    // and INT32_MAX * 2 = 2^32 - 2 gives -2. Plain int32_t multiplication would be undefined in
    // the overflowing cases.
    const std::vector<Case> cases = {
        {65536, 65536, 0},
        {-3, 4, -12},
        {INT32_MIN, -1, INT32_MIN},
        {INT32_MAX, 2, -2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Pointer<Expression>(new Product(lit(c.left), lit(c.right)))->evaluate(nullptr), c.product)
            << c.left << " * " << c.right;
    }
}

TEST(ExpressionTest, OperandsAreEvaluatedLeftFirstWithTheirEffects) {
    std::vector<unsigned> journal;
    WordState s;
    s.words = {3, 1};
    Pointer<Expression> product = new Product(new Code(0, &journal), new Code(1, &journal));
    EXPECT_EQ(product->evaluate(&s), 3);
    EXPECT_EQ(journal, (std::vector<unsigned>{0, 1}));

    // The right operand sees what the left one wrote.
    journal.clear();
    // The left operand stores 9 before the right one reads slot 0, and the comma returns the right
    // value. In the opposite order the read would give the old 3.
    Pointer<Expression> comma = new CommaExpression(new Code(0, &journal, true, 9), new Code(0, &journal));
    EXPECT_EQ(comma->evaluate(&s), 9);
    EXPECT_EQ(journal, (std::vector<unsigned>{0, 0}));
    EXPECT_EQ(comma->getReads(), std::set<unsigned>{0});
    EXPECT_EQ(comma->getWrites(), std::set<unsigned>{0});

    // The sets are the unions over the operands, and the negation below passes them on unchanged.
    Pointer<Expression> both = new Product(new Code(0, &journal, true), new Code(1, &journal));
    EXPECT_EQ(both->getReads(), std::set<unsigned>{1});
    EXPECT_EQ(both->getWrites(), std::set<unsigned>{0});
    Pointer<Expression> negated = new NotExpression(both);
    EXPECT_EQ(negated->getReads(), std::set<unsigned>{1});
    EXPECT_EQ(negated->getWrites(), std::set<unsigned>{0});
}

TEST(ExpressionTest, ClockOperandsAreRefused) {
    Pointer<Expression> clock = new ClockExpr(Constraint(lit(1), lit(0), lit(3), true, {1}, {}, 3, 3, {}));
    Pointer<Expression> one = lit(1);
    // Each case is a function, so that the constructor runs inside the try block; clocks are tried
    // on either side of the binary nodes.
    const std::vector<std::pair<std::string, std::function<Expression *()>>> cases = {
        {"NotExpression used with non-trivial expression.", [&] { return new NotExpression(clock); }},
        {"Product used with non-trivial expressions.", [&] { return new Product(one, clock); }},
        {"Product used with non-trivial expressions.", [&] { return new Product(clock, one); }},
        {"CommaExpression used with non-trivial expressions.",
         [&] { return new CommaExpression(clock, one); }},
        {"CommaExpression used with non-trivial expressions.",
         [&] { return new CommaExpression(one, clock); }},
    };
    for (const auto &[message, build] : cases) {
        try {
            Pointer<Expression> built = build();
            // Reached only if the constructor accepted the clock operand.
            ADD_FAILURE() << message;
        } catch (const Bug &bug) {
            EXPECT_EQ(std::string(bug.what()), message);
        }
    }
    // The refused constructors released their hold on the operands.
    EXPECT_EQ(clock->getRefCount(), 1);
    // One reference is left, the local one. A constructor that took a reference and lost it while
    // throwing would leave a higher count.
    EXPECT_EQ(one->getRefCount(), 1);
}

TEST(ExpressionTest, VisitsAreOperandsFirst) {
    Trace trace;
    // Read as (1 * !2), 3: each node is reported after its operands, left before right, so the
    // root comes last.
    Pointer<Expression> tree = new CommaExpression(new Product(lit(1), new NotExpression(lit(2))), lit(3));
    tree->accept(trace);
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"1", "2", "Not", "Product", "3", "Comma"}));

    // A double literal is a leaf that no walk reports.
    trace.calls.clear();
    Pointer<Expression>(new NotExpression(new DoubleConstant(1.5)))->accept(trace);
    EXPECT_EQ(trace.calls, std::vector<std::string>{"Not"});
}
