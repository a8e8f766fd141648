/*
 * Drives the builder the way a parser does and checks the trees, types, errors and exceptions that
 * result. Operands are pushed first, an operator call then replaces them with one node, and top(),
 * fragments() and errors() show the outcome. Types have a stack of their own, which topType()
 * reads. Wrong model text either records an error or throws a TypeException, and in the cases
 * tried here something stays on the stack for the caller to build on. Symbols, fragments and
 * errors pile up within a test, so an expected error list also contains what earlier steps of the
 * same test reported.
 */
#include "base/exceptions.h"
#include "builder_fixture.h"

#include <gtest/gtest.h>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

class BuilderExpressionBuilderTest : public BuilderFixture {
protected:
    // Works on a duplicate so that the typedef has a type of its own to take. The typedef's symbol
    // then gives access to the type, and index 0 steps from the typedef to the type it names.
    type_t topType() {
        // Declares a throw-away typedef to read the top type without reaching into the builder.
        b().typeDuplicate();
        // This name and the lookup after it must use the same number, so the counter moves on only
        // in the lookup: the first call declares and reads probe0, the second probe1.
        b().declTypeDef(("probe" + std::to_string(probes)).c_str());
        return lookup("probe" + std::to_string(probes++)).getType()[0];
    }
    // Number of the next probe typedef. It keeps the names distinct when one test reads several
    // types in the same scope.
    int probes = 0;

    int32_t value(const expression_t &e) { return e.getValue(); }
};

} // namespace

TEST_F(BuilderExpressionBuilderTest, NewBuilderSpansTheWholeModel) {
    EXPECT_EQ(0, b().position.start);
    EXPECT_EQ(2147483647, b().position.end);
    // A start beyond the end is kept as given; the two are neither swapped nor rejected.
    at(7, 3);
    EXPECT_EQ(7, b().position.start);
    EXPECT_EQ(3, b().position.end);
}

TEST_F(BuilderExpressionBuilderTest, IntegerTypesAndPrefixes) {
    // An int without a prefix carries the default range of -32767 to 32767, whereas the constant
    // int after it is a bare INT under its prefix, with no range.
    b().typeInt(0);
    type_t plain = topType();
    ASSERT_EQ(RANGE, plain.getKind());
    EXPECT_EQ(-32767, plain.getRange().first.getValue());
    EXPECT_EQ(32767, plain.getRange().second.getValue());

    b().typeInt(1);
    type_t constant = topType();
    EXPECT_EQ(CONSTANT, constant.getKind());
    EXPECT_EQ(INT, constant[0].getKind());

    b().typeInt(2);
    type_t urgent = topType();
    EXPECT_EQ(URGENT, urgent.getKind());
    EXPECT_EQ(RANGE, urgent[0].getKind());

    // Prefix 6 yields two wrappers, and their order matters to code that unwraps them: BROADCAST
    // outside, URGENT inside it, CHANNEL innermost.
    b().typeChannel(6);
    type_t chan = topType();
    EXPECT_EQ(BROADCAST, chan.getKind());
    EXPECT_EQ(URGENT, chan[0].getKind());
    EXPECT_EQ(CHANNEL, chan[0][0].getKind());

    b().typeBool(3); // not one of the flags: no prefix
    EXPECT_EQ(BOOL, topType().getKind());
    b().typeBool(8);
    EXPECT_EQ(META, topType().getKind());
}

TEST_F(BuilderExpressionBuilderTest, ScalarSetsAreNumberedAndLabelledPerTemplate) {
    declareConst("N", 3);
    declareConst("M", 0);
    b().exprId("N");
    b().typeScalar(0);
    type_t first = topType();
    ASSERT_EQ(LABEL, first.getKind());
    EXPECT_EQ("#scalarset0", first.getLabel(0));
    EXPECT_TRUE(first.is(SCALAR));
    // The upper bound is kept as an unevaluated subtraction and not folded to 2, although N is the
    // constant 3.
    EXPECT_EQ(MINUS, first[0].getRange().second.getKind());

    b().procBegin("P", true, "", "");
    // Initialiser of K reads M: the closure of a size over K holds K and M, not N.
    b().typeInt(1);
    b().exprId("M");
    b().declVar("K", true);
    b().exprId("K");
    b().typeScalar(0);
    type_t second = topType();
    // Inside a template the scalar set gets an extra outer label with the template's prefix. The
    // number goes on from the global set, so it is 1 here and does not restart per template.
    EXPECT_EQ("P::", second.getLabel(0));
    EXPECT_EQ("#scalarset1", second[0].getLabel(0));
    std::set<symbol_t> expected{lookup("K"), lookup("M")};
    EXPECT_EQ(expected, system.templates.back().restricted);
}

TEST_F(BuilderExpressionBuilderTest, TypeNamesAndIsType) {
    declareInt("v", 1);
    b().typeBool(0);
    b().declTypeDef("B");
    EXPECT_TRUE(b().isType("B"));
    EXPECT_FALSE(b().isType("v"));
    EXPECT_FALSE(b().isType("nothing"));

    // The prefix wraps the label, so the name B is found one level below CONSTANT.
    b().typeName(1, "B");
    type_t named = topType();
    EXPECT_EQ(CONSTANT, named.getKind());
    EXPECT_EQ(LABEL, named[0].getKind());
    EXPECT_EQ("B", named[0].getLabel(0));

    // A variable name pushes the void placeholder and throws.
    try {
        b().typeName(0, "v");
        FAIL();
    } catch (const TypeException &e) {
        EXPECT_STREQ("$Identifier_is_undeclared_or_not_a_type_name", e.what());
    }
    EXPECT_EQ(VOID_TYPE, topType().getKind());
}

TEST_F(BuilderExpressionBuilderTest, LeavesAndPositions) {
    at(10, 12).exprDouble(2.5);
    EXPECT_EQ(DOUBLE, top().getKind());
    EXPECT_EQ(10, top().getPosition().start);
    EXPECT_EQ(12, top().getPosition().end);

    at(10, 12).exprTrue();
    EXPECT_EQ(1, top().getValue());
    EXPECT_EQ(BOOL, top().getType().getKind());
    EXPECT_EQ(10, top().getPosition().start);

    at(3, 4).exprNar(5);
    // Operator 0 adds no node: the constant 5 is still on top afterwards.
    b().exprUnary(0);
    EXPECT_EQ(CONSTANT, top().getKind());
    // The binary MINUS is translated to UNARY_MINUS, while NOT below is used as it stands.
    b().exprUnary(MINUS);
    EXPECT_EQ(UNARY_MINUS, top().getKind());
    b().exprUnary(NOT);
    EXPECT_EQ(NOT, top().getKind());

    // A scenario over a name that does not resolve holds the empty symbol and reports nothing.
    at(5, 6).exprScenario("chart");
    EXPECT_EQ(SCENARIO, top().getKind());
    EXPECT_EQ(5, top().getPosition().start);
    EXPECT_TRUE(top()[0].getSymbol().empty());
    // The name inside the scenario does not take over the position 5 to 6 of the call; it keeps
    // the end of the whole-model span.
    EXPECT_EQ(2147483647, top()[0].getPosition().end);
    EXPECT_TRUE(errors().empty());
}

TEST_F(BuilderExpressionBuilderTest, UnknownIdentifierLeavesAPlaceholderAndThrows) {
    b().exprNar(1);
    try {
        b().exprId("nowhere");
        FAIL();
    } catch (const TypeException &e) {
        EXPECT_STREQ("$Unknown_identifier: nowhere", e.what());
    }
    // The stack went from [1] to [1, false]: the failed name still adds one fragment, so the
    // operator that follows finds its two operands.
    ASSERT_EQ(2u, fragments().size());
    EXPECT_EQ(0, top().getValue());
    EXPECT_EQ(BOOL, top().getType().getKind());
    b().exprBinary(PLUS); // the reader goes on with the placeholder in place
    EXPECT_EQ(1u, fragments().size());
}

TEST_F(BuilderExpressionBuilderTest, OverDeepExpressionLeavesAPlaceholderAndThrows) {
    // A left-associative chain 1-1-... grows the tree by one level per operator.
    b().exprNar(1);
    // A lone constant has depth 1, so the loop starts at 2. After the pass for a given depth the
    // tree is exactly that deep, which leaves it at the limit, still accepted, when the loop ends.
    for (uint32_t depth = 2; depth <= ExpressionBuilder::ExpressionFragments::MAX_DEPTH; ++depth) {
        b().exprNar(1);
        b().exprBinary(MINUS);
    }
    EXPECT_EQ(ExpressionBuilder::ExpressionFragments::MAX_DEPTH, top().getDepth());
    b().exprNar(1);
    try {
        b().exprBinary(MINUS);
        FAIL();
    } catch (const TypeException &e) {
        EXPECT_STREQ("$expression_nested_too_deeply", e.what());
    }
    // Both operands are gone and one false constant of depth 1 stands in for them, so an enclosing
    // expression can still be built without hitting the limit again at once.
    ASSERT_EQ(1u, fragments().size());
    EXPECT_EQ(0, top().getValue());
    EXPECT_EQ(BOOL, top().getType().getKind());
    EXPECT_EQ(1u, top().getDepth());
}

TEST_F(BuilderExpressionBuilderTest, OperatorTypes) {
    declareInt("x", 0);
    b().exprId("x");
    b().exprPreIncrement();
    EXPECT_EQ(lookup("x").getType(), top().getType());
    // Applied to the ++x node left on top. Unlike the pre-increment, the result has an unknown
    // type.
    b().exprPostIncrement();
    EXPECT_TRUE(top().getType().isUnknown());

    b().exprId("x");
    b().exprNar(2);
    b().exprAssignment(ASSIGN);
    EXPECT_EQ(lookup("x").getType(), top().getType());

    b().exprTrue();
    b().exprId("x");
    b().exprNar(1);
    b().exprInlineIf();
    EXPECT_EQ(INLINE_IF, top().getKind());
    EXPECT_EQ(lookup("x").getType(), top().getType());

    b().exprNar(1);
    b().exprNar(2);
    // With the flag set, two operands are taken from the stack and they become children 0 and 2;
    // the builder supplies the middle child itself. Had it popped three, child 0 would be the
    // conditional built above.
    b().exprTernary(CONTROL_T_STAR_2, true);
    EXPECT_EQ(1, top()[0].getValue());
    EXPECT_EQ(2, top()[2].getValue());

    // A count of 0 pops nothing and still pushes an empty list.
    b().exprNary(LIST, 0);
    EXPECT_EQ(0u, top().getSize());
}

TEST_F(BuilderExpressionBuilderTest, MemberAccess) {
    // A field's type is pushed before structField names it, and typeStruct then gathers the given
    // number of fields, here two. Their order fixes the index: a is 0 and b is 1.
    b().typeInt(0);
    b().structField("a");
    b().typeBool(0);
    b().structField("b");
    b().typeStruct(0, 2);
    b().declVar("s", false);

    b().exprId("s");
    at(20, 21).exprDot("b");
    EXPECT_EQ(DOT, top().getKind());
    EXPECT_EQ(1, top().getIndex());
    EXPECT_EQ(BOOL, top().getType().getKind());

    // A failed member access records an error instead of throwing and leaves the operand in place,
    // hence the IDENTIFIER on top.
    b().exprId("s");
    at(30, 31).exprDot("c");
    EXPECT_EQ(IDENTIFIER, top().getKind());
    declareInt("i", 0);
    b().exprId("i");
    at(40, 41).exprDot("c");
    EXPECT_EQ(IDENTIFIER, top().getKind());
    EXPECT_EQ((std::vector<std::string>{"s $has_no_member_named c", "i $is_not_a_structure"}), errors());
    EXPECT_EQ(30, system.getErrors()[0].position.start);
}

TEST_F(BuilderExpressionBuilderTest, CallsCheckTheArgumentCount) {
    // This first type is the return type. It waits under the parameter types, which declParameter
    // takes, until declFuncBegin needs it.
    b().typeInt(0);
    b().typeInt(0);
    b().declParameter("a", false);
    b().typeInt(0);
    b().declParameter("b", false);
    b().declFuncBegin("f");
    b().exprNar(0);
    b().returnStatement(true);
    b().declFuncEnd();

    b().exprId("f");
    b().exprCallBegin();
    b().exprNar(1);
    b().exprCallEnd(1);
    EXPECT_EQ(FUNCALL, top().getKind());
    // The call is built despite the missing argument: its two children are the function and the
    // one argument given.
    EXPECT_EQ(2u, top().getSize());
    EXPECT_EQ(RANGE, top().getType().getKind());

    declareInt("x", 0);
    // Calling a variable leaves a constant in place of the call, so the caller still finds one
    // fragment.
    b().exprId("x");
    b().exprCallEnd(0);
    EXPECT_EQ(CONSTANT, top().getKind());
    EXPECT_EQ((std::vector<std::string>{"$Wrong_number_of_arguments", "$Function_expected"}), errors());
}

TEST_F(BuilderExpressionBuilderTest, CallOfAPartiallyInstantiatedProcess) {
    // process P(int[0,1] p, int[0,2] q) {}  system P;  then P(1) and P(1, 2).
    b().exprNar(0);
    b().exprNar(1);
    b().typeBoundedInt(0);
    b().declParameter("p", false);
    // The bounds of a bounded int come from the expression stack, lower before upper, so 0 and 2
    // give q the type int[0,2].
    b().exprNar(0);
    b().exprNar(2);
    b().typeBoundedInt(0);
    b().declParameter("q", false);
    b().procBegin("P", true, "", "");
    b().procEnd();
    b().process("P");
    symbol_t process = lookup("P");
    ASSERT_EQ(PROCESS_FROM_INSTANCE, process.getType().getKind());

    b().exprId("P");
    b().exprNar(1);
    b().exprCallEnd(1);
    EXPECT_EQ(ARRAY, top().getKind());
    // With p fixed to 1, the type left is an array indexed by q, whose range ends at 2, with
    // processes as elements.
    type_t remaining = top().getType();
    EXPECT_EQ(ARRAY, remaining.getKind());
    EXPECT_EQ(2, remaining[1].getRange().second.getValue());
    EXPECT_TRUE(remaining.getSub().is(PROCESS));
    // The count is compared with all parameters: a partial subscript is reported but built.
    EXPECT_EQ((std::vector<std::string>{"$Wrong_number_of_arguments"}), errors());

    b().exprId("P");
    b().exprNar(1);
    b().exprNar(2);
    b().exprCallEnd(2);
    EXPECT_EQ(PROCESS, top().getType().getKind());
    // Still the one error from the partial call: two arguments match the two parameters.
    EXPECT_EQ(1u, errors().size());

    b().exprId("P");
    b().exprNar(1);
    b().exprNar(2);
    b().exprNar(3);
    b().exprCallEnd(3); // too many: reported, built on with the unknown type
    EXPECT_EQ(2u, errors().size());
    EXPECT_TRUE(top().getType().isUnknown());
}

TEST_F(BuilderExpressionBuilderTest, QuantifierScopes) {
    b().typeInt(0);
    b().exprForAllBegin("i");
    b().typeInt(0);
    b().exprExistsBegin("j");
    b().exprId("i");
    b().exprId("j");
    b().exprBinary(LT);
    b().exprExistsEnd("j");
    // Fetched while the scope of i is open, because the name can no longer be looked up once
    // exprForAllEnd has closed it.
    symbol_t i = lookup("i");
    // The scope of j ended with exprExistsEnd. The throwing call still pushes its placeholder,
    // which the AND below takes as its right operand; that is why the EXISTS is found at
    // top()[1][0].
    EXPECT_THROW(b().exprId("j"), TypeException);
    b().exprBinary(AND);
    b().exprForAllEnd("i");
    EXPECT_EQ(FORALL, top().getKind());
    EXPECT_EQ(i, top()[0].getSymbol());
    EXPECT_EQ(EXISTS, top()[1][0].getKind());
    EXPECT_TRUE(top()[0].getType().is(CONSTANT));

    // A bool range is reported, yet the scope is opened all the same, so k resolves and the SUM is
    // completed.
    b().typeBool(0);
    b().exprSumBegin("k");
    EXPECT_EQ((std::vector<std::string>{"$Quantifier_must_range_over_integer_or_scalar_set"}), errors());
    b().exprId("k");
    b().exprSumEnd("k");
    EXPECT_EQ(SUM, top().getKind());
}

TEST_F(BuilderExpressionBuilderTest, OverridingForAllBeginCoversExistsAndSum) {
    // The begin calls for exists and sum go through the virtual exprForAllBegin. A subclass that
    // overrides this one method therefore sees both, and would miss them if they stopped
    // forwarding.
    struct Counting : SystemBuilder {
        using SystemBuilder::SystemBuilder;
        int calls = 0;
        void exprForAllBegin(const char *name) override {
            ++calls;
            SystemBuilder::exprForAllBegin(name);
        }
    } counting(&system);
    counting.typeInt(0);
    counting.exprSumBegin("s");
    counting.typeInt(0);
    counting.exprExistsBegin("e");
    EXPECT_EQ(2, counting.calls);
}

TEST_F(BuilderExpressionBuilderTest, NameNotOnTheInnermostParentChainIsNotFound) {
    frame_t unrelated = frame_t::createFrame();
    unrelated.addSymbol("hidden", type_t::create(INT));
    b().pushFrame(unrelated);
    // This frame has no parent. Lookup starts at the innermost frame and follows parent links, not
    // the order of pushing, so the frame just below it is not searched.
    b().pushFrame(frame_t::createFrame());
    symbol_t symbol;
    EXPECT_FALSE(b().resolve("hidden", symbol));
}

TEST_F(BuilderExpressionBuilderTest, ProbabilityLayouts) {
    // One qualitative query and its expected form. An upper bound is rewritten as a lower bound on
    // the complement: P([] f) <= 0.25 becomes P(<> not f) >= 0.75, so path kind, formula and
    // threshold change together. A query with GE keeps all three.
    struct Case {
        int32_t boundKind, pathKind, comparison;
        double probability;
        kind_t kind;
        bool negated;
        double threshold;
    };
    Case cases[] = {
        {1, BOX, LE, 0.25, PROBA_DIAMOND_TEST, true, 0.75},
        {0, DIAMOND, GE, 0.9, PROBA_DIAMOND_TEST, false, 0.9},
        {0, BOX, GE, 0.9, PROBA_BOX_TEST, false, 0.9},
        {1, DIAMOND, LE, 0.5, PROBA_BOX_TEST, true, 0.5},
    };
    for (const Case &c : cases) {
        // Emptied so that fragments 0 and 1 are this case's bound and formula.
        fragments().clear();
        b().exprNar(10);
        b().exprTrue();
        expression_t bound = fragments()[0], formula = fragments()[1];
        b().exprProbaQualitative(c.boundKind, c.pathKind, c.comparison, c.probability);
        ASSERT_EQ(1u, fragments().size());
        expression_t e = top();
        EXPECT_EQ(c.kind, e.getKind());
        EXPECT_EQ(c.boundKind, e[0].getValue());
        EXPECT_EQ(bound, e[1]);
        if (c.negated) {
            EXPECT_EQ(NOT, e[2].getKind());
            EXPECT_EQ(formula, e[2][0]);
        } else {
            EXPECT_EQ(formula, e[2]);
        }
        EXPECT_DOUBLE_EQ(c.threshold, e[3].getDoubleValue());
    }

    // A clock bound is consumed below the bound and becomes child 0.
    fragments().clear();
    b().exprNar(7); // the clock expression
    b().exprNar(10);
    b().exprTrue();
    expression_t clock = fragments()[0];
    // Bound kinds 0 and 1 are stored as a constant in child 0. Kind 2 has the clock expression
    // there, so this call takes three operands instead of two.
    b().exprProbaQualitative(2, DIAMOND, GE, 0.5);
    ASSERT_EQ(1u, fragments().size());
    EXPECT_EQ(clock, top()[0]);

    fragments().clear();
    b().exprNar(10);
    b().exprTrue();
    // Without a condition on the stack the builder fills child 1 with the constant true.
    b().exprProbaQuantitative(1, DIAMOND, false);
    EXPECT_EQ(PROBA_DIAMOND, top().getKind());
    EXPECT_EQ(1, top()[1].getValue());
    EXPECT_EQ(BOOL, top()[1].getType().getKind());
    EXPECT_EQ(10, top()[2].getValue());

    fragments().clear();
    b().exprNar(10); // bound
    b().exprNar(3);  // condition g
    b().exprNar(4);  // formula f
    // The children are not in stack order: bound 10, condition 3, formula 4 are pushed, but the
    // condition comes before the bound in the node.
    b().exprProbaQuantitative(1, BOX, true);
    EXPECT_EQ(PROBA_BOX, top().getKind());
    EXPECT_EQ(3, top()[1].getValue());
    EXPECT_EQ(10, top()[2].getValue());
    EXPECT_EQ(4, top()[3].getValue());

    // Compare: bound 1, formula 1, clock 2, bound 2, formula 2.
    fragments().clear();
    for (int v : {11, 12, 20, 21, 22}) {
        b().exprNar(v);
    }
    // Four children per side: bound kind or clock, bound, path kind, formula. The first side has
    // kind 0, so no clock is on the stack for it; the second has kind 2 and finds its clock 20
    // there.
    b().exprProbaCompare(0, BOX, 2, DIAMOND);
    ASSERT_EQ(1u, fragments().size());
    std::vector<int32_t> children;
    for (uint32_t i = 0; i < top().getSize(); ++i) {
        children.push_back(top()[i].getValue());
    }
    EXPECT_EQ((std::vector<int32_t>{0, 11, BOX, 12, 20, 21, DIAMOND, 22}), children);
}

TEST_F(BuilderExpressionBuilderTest, ExpectedValueAndSimulation) {
    b().exprNar(10);
    b().exprNar(100);
    b().exprNar(5);
    b().exprProbaExpected(1, "max");
    EXPECT_EQ(PROBA_EXPECTED, top().getKind());
    // The aggregate name is stored as a number, with "max" as 1.
    EXPECT_EQ(1, top()[4].getValue());
    EXPECT_EQ(10, top()[1].getValue());

    fragments().clear();
    b().exprNar(10);
    b().exprNar(100);
    b().exprNar(5);
    EXPECT_THROW(b().exprProbaExpected(1, "avg"), TypeException);
    // The unknown aggregate is refused before anything is popped, so the three operands remain.
    EXPECT_EQ(3u, fragments().size());

    fragments().clear();
    for (int v : {10, 1, 2}) {
        b().exprNar(v);
    }
    // The last argument, 0, does not show up among the children; it is part of the node only in
    // the filtered form below.
    b().exprSimulate(100, 1, 2, false, 0);
    std::vector<int32_t> children;
    for (uint32_t i = 0; i < top().getSize(); ++i) {
        children.push_back(top()[i].getValue());
    }
    EXPECT_EQ(SIMULATE, top().getKind());
    EXPECT_EQ((std::vector<int32_t>{100, 1, 10, 1, 2}), children);

    fragments().clear();
    for (int v : {9, 10, 1, 2, 3}) { // clock, bound, e1, e2, condition
        b().exprNar(v);
    }
    // Kind 2 puts the clock 9 where the kind would stand, and the filter appends the condition 3
    // and then the argument 4.
    b().exprSimulate(50, 2, 2, true, 4);
    ASSERT_EQ(1u, fragments().size());
    // The vector still holds the five children of the first simulation, which would otherwise
    // precede the new ones.
    children.clear();
    for (uint32_t i = 0; i < top().getSize(); ++i) {
        children.push_back(top()[i].getValue());
    }
    EXPECT_EQ(SIMULATE_FILTER, top().getKind());
    EXPECT_EQ((std::vector<int32_t>{50, 9, 10, 1, 2, 3, 4}), children);
}

TEST_F(BuilderExpressionBuilderTest, MitlFormulas) {
    b().exprNar(7);
    // Diamond is written as an until whose left side is the atom true, with the bounds in children
    // 1 and 2 and the operand in child 3. Box is the dual: a release whose left side is the atom
    // false.
    b().exprMitlDiamond(0, 5);
    expression_t diamond = top();
    EXPECT_EQ(MITL_UNTIL, diamond.getKind());
    EXPECT_EQ(MITL_ATOM, diamond[0].getKind());
    EXPECT_EQ(1, diamond[0][0].getValue());
    EXPECT_EQ(5, diamond[2].getValue());
    EXPECT_EQ(7, diamond[3].getValue());

    b().exprMitlBox(0, 5);
    EXPECT_EQ(MITL_RELEASE, top().getKind());
    EXPECT_EQ(0, top()[0][0].getValue());

    b().exprNar(1);
    b().exprMitlAtom();
    // Joins the box left on the stack with the new atom. The conjunction below takes its constant
    // without exprMitlAtom.
    b().exprMitlDisj();
    EXPECT_EQ(MITL_DISJ, top().getKind());
    b().exprNar(1);
    b().exprMitlConj();
    EXPECT_EQ(MITL_CONJ, top().getKind());
    b().exprMitlNext();
    b().exprMitlFormula();
    EXPECT_EQ(MITL_FORMULA, top().getKind());
    EXPECT_EQ(MITL_NEXT, top()[0].getKind());
    EXPECT_EQ(1u, fragments().size());
}

// A call without its operands is a mistake of the calling code, not of the model, and raises Bug
// rather than TypeException.
TEST_F(BuilderExpressionBuilderTest, EmptyStacksRaiseBug) {
    EXPECT_THROW(b().exprBinary(PLUS), Bug);
    EXPECT_THROW(b().typePop(), Bug);
    EXPECT_THROW(b().typeDuplicate(), Bug);
    EXPECT_THROW(b().getExpressions().pop(1), Bug);
    EXPECT_THROW(b().exprCallEnd(2), Bug);
    EXPECT_THROW(b().exprMitlFormula(), Bug);
    EXPECT_THROW(b().popFrame(), Bug); // the global scope stays
    b().exprNar(1);
    // Kind 2 needs clock, bound and formula but finds one fragment. The count is checked before
    // popping, so that fragment survives.
    EXPECT_THROW(b().exprProbaQualitative(2, BOX, GE, 0.5), Bug);
    EXPECT_EQ(1u, fragments().size());
}
