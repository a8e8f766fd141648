/*
 * Drives the builder through the calls a parser would make and checks the types, symbols,
 * statement trees and messages that result. Type calls and expression calls push operands on two
 * separate stacks, and the declaration or statement call that follows takes them off, so operands
 * must be pushed first. A function's statements collect between declFuncBegin and declFuncEnd and
 * are read back through the function_t behind the name's symbol. Recoverable problems join the
 * system's error list and building goes on, while others are thrown as exceptions. The list
 * accumulates, so tests with several cases clear it in between.
 */
#include "base/exceptions.h"
#include "builder_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

class BuilderStatementBuilderTest : public BuilderFixture {
protected:
    /// Begins `int name(params...)` (or void) with the given parameter names of type int.
    void beginFunction(const char *name, bool isVoid, std::vector<const char *> params = {}) {
        // The return type is pushed first and stays at the bottom. Each declParameter takes the
        // int pushed just before it, so declFuncBegin finds the return type on top again.
        if (isVoid) {
            b().typeVoid();
        } else {
            b().typeInt(0);
        }
        for (const char *param : params) {
            b().typeInt(0);
            b().declParameter(param, false);
        }
        b().declFuncBegin(name);
    }
    function_t &function(const std::string &name) {
        // The cast is unchecked, so the name must be visible from the current scope and denote a
        // function.
        return *static_cast<function_t *>(lookup(name).getData());
    }
    type_t declaredType(const std::string &name) { return lookup(name).getType(); }
};

} // namespace

TEST_F(BuilderStatementBuilderTest, ArrayDimensions) {
    // int a[3];  the index type is int[0, 3 - 1].
    b().typeInt(0);
    b().exprNar(3);
    b().typeArrayOfSize(0);
    b().declVar("a", false);
    type_t a = declaredType("a");
    ASSERT_EQ(ARRAY, a.getKind());
    expression_t upper = a.getArraySize().getRange().second;
    // The bound stays an unfolded expression, 3 - 1, so the test looks at the operator and its
    // left operand instead of expecting the value 2.
    EXPECT_EQ(MINUS, upper.getKind());
    EXPECT_EQ(3, upper[0].getValue());
    EXPECT_EQ(0, a.getArraySize().getRange().first.getValue());
    EXPECT_EQ("int a[3]", system.getGlobals().variables.back().toString());

    // typeArrayOfType(1) wraps the type below the index type; bool and clock indices are reported.
    struct Case {
        const char *name;
        void (SystemBuilder::*index)(int32_t);
        bool reported;
    };
    for (auto [name, pushIndex, reported] :
         {Case{"b", &SystemBuilder::typeBool, true}, Case{"c", &SystemBuilder::typeInt, false}}) {
        // Cleared in each round because the bool index leaves one error behind, which would
        // otherwise be counted against the int index.
        system.clearErrors();
        b().typeInt(0);
        (b().*pushIndex)(0);
        b().typeArrayOfType(1);
        b().declVar(name, false);
        // An unsuitable index type is reported but does not stop the declaration: the variable is
        // an array in both cases.
        EXPECT_EQ(ARRAY, declaredType(name).getKind());
        EXPECT_EQ(reported ? 1u : 0u, errors().size()) << name;
    }
    system.clearErrors();
    b().typeInt(0);
    b().typeClock();
    b().typeArrayOfType(1);
    b().declVar("d", false);
    EXPECT_EQ((std::vector<std::string>{"$Array_must_be_defined_over_an_integer_range_or_a_scalar_set"}),
              errors());

    system.clearErrors();
    b().typeInt(0);
    b().exprNar(2);
    // A scalar set of size 2 is the other index type the message above names, so it must pass
    // without an error.
    b().typeScalar(0);
    b().typeArrayOfType(1);
    b().declVar("e", false);
    EXPECT_TRUE(errors().empty());
}

TEST_F(BuilderStatementBuilderTest, ArraySizesInATemplateRestrictTheirConstants) {
    declareConst("N", 2);
    b().typeInt(1);
    b().exprId("N");
    b().exprNar(1);
    b().exprBinary(PLUS);
    b().declVar("M", true);
    b().procBegin("P", true, "", "");
    b().typeInt(0);
    b().exprId("M");
    b().typeArrayOfSize(0);
    b().declVar("a", false);
    // The array size mentions M alone. N is in the set as well because M was initialised with N +
    // 1, so the dependency is followed through the initialisers of constants.
    EXPECT_EQ((std::set<symbol_t>{lookup("N"), lookup("M")}), system.templates.back().restricted);
}

TEST_F(BuilderStatementBuilderTest, StructFields) {
    // A local subclass gives the test access to the inherited field lists. It is a second builder
    // on the same system, so its errors show up in the fixture's errors().
    struct Exposed : SystemBuilder {
        using SystemBuilder::SystemBuilder;
        // Types and labels are counted together, so each pending field adds two.
        size_t pendingFields() const { return fieldTypes.size() + fieldLabels.size(); }
    } exposed(&system);

    exposed.typeClock();
    exposed.structField("c");
    exposed.typeInt(1);
    exposed.structField("k");
    // A nested struct: its fields are taken before the outer struct's.
    exposed.typeBool(0);
    exposed.structField("inner");
    // Takes just the last field, inner, and leaves c and k pending. The resulting struct type then
    // becomes the type of field s.
    exposed.typeStruct(0, 1);
    exposed.structField("s");
    // The fields c, k and s are pending: three types plus three labels make 6.
    EXPECT_EQ(6u, exposed.pendingFields());
    // The prefix 1 makes the whole struct constant, which is why declaring v without an
    // initialiser adds the third error below.
    exposed.typeStruct(1, 3);
    EXPECT_EQ(0u, exposed.pendingFields());
    exposed.declVar("v", false);

    EXPECT_EQ(
        (std::vector<std::string>{"$Invalid_type_in_structure", "$Constant_fields_not_allowed_in_struct",
                                  "$Constants_must_have_an_initialiser"}),
        errors());
    symbol_t v;
    ASSERT_TRUE(exposed.resolve("v", v));
    type_t record = v.getType();
    EXPECT_EQ(CONSTANT, record.getKind());
    // Index 0 steps through the constant wrapper to the record, which keeps all three fields,
    // including the two that were reported.
    EXPECT_EQ(3u, record[0].getSize());
    EXPECT_EQ("s", record[0].getLabel(2));
}

TEST_F(BuilderStatementBuilderTest, VariableDeclarationChecks) {
    b().typeInt(1);
    b().declVar("k", false); // constant without initialiser: reported, declared all the same
    EXPECT_EQ((std::vector<std::string>{"$Constants_must_have_an_initialiser"}), errors());
    EXPECT_TRUE(system.getGlobals().variables.back().initialiser.empty());
    EXPECT_EQ("k", system.getGlobals().variables.back().symbol.getName());

    // An array indexed by a scalar set allows no initialiser.
    system.clearErrors();
    b().typeInt(0);
    b().exprNar(2);
    b().typeScalar(0);
    b().typeArrayOfType(1);
    b().exprNar(0);
    // The initialiser 0 is on the expression stack and the flag says so. The objection is to the
    // scalar index, not to the value.
    b().declVar("s", true);
    EXPECT_EQ((std::vector<std::string>{"$Cannot_have_initialiser"}), errors());

    // Inside a function a clock is not allowed; with an initialiser it gets both reports.
    system.clearErrors();
    beginFunction("f", true);
    b().typeClock();
    b().declVar("c", false);
    b().typeClock();
    b().exprNar(0);
    b().declVar("d", true);
    b().declFuncEnd();
    // The first entry belongs to c and the other two to d. For d the initialiser is reported
    // before the scope rule.
    EXPECT_EQ((std::vector<std::string>{"$Type_is_not_allowed_in_functions", "$Cannot_have_initialiser",
                                        "$Type_is_not_allowed_in_functions"}),
              errors());
    // Both clocks are kept as locals in spite of the errors.
    EXPECT_EQ(2u, function("f").locals.size());
}

TEST_F(BuilderStatementBuilderTest, InitialiserLists) {
    b().exprNar(1);
    b().declFieldInit("");
    b().exprNar(2);
    b().declFieldInit("");
    // Folds the top two expressions into one list and moves their labels from the element types to
    // the fields of the record type.
    b().declInitialieserList(2);
    ASSERT_EQ(1u, fragments().size());
    expression_t list = top();
    EXPECT_EQ(LIST, list.getKind());
    ASSERT_EQ(2u, list.getSize());
    EXPECT_EQ(INT, list[0].getType().getKind()); // the label wrapper is gone
    type_t record = list.getType();
    EXPECT_EQ(RECORD, record.getKind());
    EXPECT_EQ(2u, record.getSize());
    EXPECT_EQ("", record.getLabel(1));

    b().exprNar(3);
    b().declFieldInit("f");
    b().declInitialieserList(1);
    // The earlier list is still on the stack below, so top() is the new one-element list.
    EXPECT_EQ("f", top().getType().getLabel(0));
}

TEST_F(BuilderStatementBuilderTest, TypeDefinitions) {
    b().typeInt(0);
    b().declTypeDef("T");
    EXPECT_TRUE(b().isType("T"));
    b().typeBool(0);
    // Two bools are pushed so that the test can tell how many the failing definition takes. It
    // must take one even though it throws, or the type stack would be out of step for the reader.
    b().typeBool(0);
    try {
        b().declTypeDef("T");
        FAIL();
    } catch (const TypeException &e) {
        EXPECT_STREQ("$Duplicate_definition_of T", e.what());
    }
    EXPECT_EQ(RANGE, lookup("T").getType()[0].getKind()); // the first definition stays
    b().declVar("one", false);                            // exactly one bool was left
    // The variable used up the remaining bool, so the stack is now empty and popping it raises
    // Bug.
    EXPECT_THROW(b().typePop(), Bug);
}

TEST_F(BuilderStatementBuilderTest, FunctionsAndReturns) {
    auto expr = [this](int v) { b().exprNar(v); };
    struct Case {
        const char *name;
        bool isVoid;
        std::function<void()> body;
        std::vector<std::string> errors;
    };
    Case cases[] = {
        {"bothBranches",
         false,
         [&] {
             // The condition 1 stays on the stack while both branches are built. Each return takes
             // the value pushed just before it, and ifEnd then takes the condition and the last
             // two statements.
             expr(1);
             expr(2);
             b().returnStatement(true);
             expr(3);
             b().returnStatement(true);
             b().ifEnd(true);
         },
         {}},
        {"loopReturns",
         false,
         [&] {
             // A loop body may run zero times, so a return inside it does not satisfy the
             // function, even though the condition here is the constant 1.
             expr(1);
             expr(2);
             b().returnStatement(true);
             b().whileEnd();
         },
         {"$Return_statement_expected"}},
        {"voidAnything", true, [&] { b().emptyStatement(); }, {}},
        {"valueInVoid",
         true,
         [&] {
             expr(4);
             b().returnStatement(true);
         },
         {"$return_with_a_value_in_function_returning_void"}},
        {"noValue",
         false,
         [&] { b().returnStatement(false); },
         {"$return_with_no_value_in_function_returning_non-void"}},
    };
    for (Case &c : cases) {
        system.clearErrors();
        beginFunction(c.name, c.isVoid);
        c.body();
        b().declFuncEnd();
        // Compared after declFuncEnd so that messages raised while closing the function are
        // included. A return without a value still counts as a return: noValue gets its own
        // message and not the one about an expected return.
        EXPECT_EQ(c.errors, errors()) << c.name;
        EXPECT_TRUE(fragments().empty()) << c.name;
    }
    ReturnStatement *withValue = dynamic_cast<ReturnStatement *>(function("valueInVoid").body->back());
    ASSERT_NE(nullptr, withValue);
    // The value stays in the tree although a void function may not return one.
    EXPECT_EQ(4, withValue->value.getValue());
    ReturnStatement *without = dynamic_cast<ReturnStatement *>(function("noValue").body->back());
    ASSERT_NE(nullptr, without);
    EXPECT_TRUE(without->value.empty());

    system.clearErrors();
    // With no function open the return is refused, but its value must still leave the stack, as
    // the empty fragments show.
    at(5, 6).exprNar(1);
    b().returnStatement(true);
    EXPECT_EQ((std::vector<std::string>{"$Cannot_return_outside_of_function_declaration"}), errors());
    EXPECT_TRUE(fragments().empty());
}

TEST_F(BuilderStatementBuilderTest, ParametersMoveIntoTheBodyScope) {
    b().typeInt(0);
    // The int pushed before this one is the return type. This one belongs to r, whose flag true
    // makes it a reference.
    b().typeInt(0);
    b().declParameter("r", true);
    b().typeInt(0);
    b().declParameter("v", false);
    b().declFuncBegin("f");
    symbol_t r = lookup("r");
    EXPECT_EQ(REF, r.getType().getKind());
    function_t &f = function("f");
    EXPECT_EQ(2u, f.body->frame.getSize());
    // The body frame holds the very symbol that the name resolves to, so uses in the body and the
    // parameter compare equal.
    EXPECT_EQ(r, f.body->frame[0]);
    // Slot 0 of a function type is the result, so parameter labels start at 1. The same offset
    // makes the size 1 for g, which has no parameters.
    EXPECT_EQ("r", f.symbol.getType().getLabel(1));
    b().exprId("r");
    b().returnStatement(true);
    b().declFuncEnd();

    // The parameter frame was emptied: the next function has none.
    b().typeVoid();
    b().declFuncBegin("g");
    EXPECT_EQ(1u, function("g").symbol.getType().getSize());
    b().declFuncEnd();
    EXPECT_THROW(b().exprId("r"), TypeException);
}

TEST_F(BuilderStatementBuilderTest, RecursionAndDuplicates) {
    beginFunction("f", false);
    // The name is declared by declFuncBegin, so the body can already refer to it. That is how the
    // call is recognised as recursive.
    b().exprId("f");
    at(12, 13).exprCallBegin();
    b().exprCallEnd(0);
    b().returnStatement(true);
    b().declFuncEnd();
    ASSERT_EQ((std::vector<std::string>{"$Recursion_is_not_allowed"}), errors());
    // The message carries the span set for exprCallBegin, not that of a later call, and the call
    // expression is still built.
    EXPECT_EQ(12, system.getErrors()[0].position.start);
    auto *ret = dynamic_cast<ReturnStatement *>(function("f").body->back());
    ASSERT_NE(nullptr, ret);
    EXPECT_EQ(FUNCALL, ret->value.getKind());

    beginFunction("f", true);
    b().declFuncEnd();
    EXPECT_EQ("$Duplicate_definition_of f", errors().back());
    // The duplicate is reported and added all the same, so both functions are in the list.
    EXPECT_EQ(2u, system.getGlobals().functions.size());

    // Two parameters of one name: which one the body reads cannot be told.
    beginFunction("g", true, {"a", "b", "a"});
    b().declFuncEnd();
    EXPECT_EQ("$Duplicate_definition_of a", errors().back());
    EXPECT_EQ(4u, function("g").symbol.getType().getSize()); // the result and three parameters
}

TEST_F(BuilderStatementBuilderTest, NestedStatementsAndIteration) {
    beginFunction("f", true);
    b().blockBegin();
    declareInt("local", 1);
    b().exprId("local");
    b().exprStatement();
    b().blockEnd();
    EXPECT_THROW(b().exprId("local"), TypeException); // the block's scope is closed
    // The failed lookup still left a fragment on the stack. It is removed so that it cannot be
    // taken as an operand by the statements below.
    fragments().pop(1);

    b().typeInt(0);
    b().iterationBegin("i");
    b().exprId("i");
    b().assertStatement();
    b().iterationEnd("i");
    // A for statement takes its three expressions from the stack and the latest statement as its
    // body.
    b().exprNar(1);
    b().exprNar(2);
    b().exprNar(3);
    b().emptyStatement();
    b().forEnd();
    // For do-while the body is built before the condition, the reverse of the for statement above.
    b().emptyStatement();
    b().exprNar(0);
    b().doWhileEnd();
    b().declFuncEnd();

    BlockStatement *body = function("f").body;
    // Enclosing statements absorb their bodies, so the assertion and the two empty statements do
    // not count: block, iteration, for and do-while remain.
    ASSERT_EQ(4u, body->stats.size());
    EXPECT_NE(nullptr, dynamic_cast<BlockStatement *>(body->stats[0]));
    auto *iteration = dynamic_cast<IterationStatement *>(body->stats[1]);
    ASSERT_NE(nullptr, iteration);
    EXPECT_NE(nullptr, dynamic_cast<AssertStatement *>(iteration->stat));
    EXPECT_EQ(CONSTANT, iteration->symbol.getType().getKind());
    EXPECT_EQ(RANGE, iteration->symbol.getType()[0].getKind()); // not wrapped twice
    EXPECT_EQ(iteration->frame, iteration->symbol.getFrame());
    EXPECT_NE(nullptr, dynamic_cast<ForStatement *>(body->stats[2]));
    EXPECT_NE(nullptr, dynamic_cast<DoWhileStatement *>(body->stats[3]));
    EXPECT_EQ(2u, function("f").locals.size()); // local and i
    EXPECT_TRUE(errors().empty());

    // A range that is already constant is used unchanged.
    beginFunction("g", true);
    b().typeInt(1);
    b().iterationBegin("j");
    EXPECT_EQ(CONSTANT, lookup("j").getType().getKind());
    // An INT directly below the constant shows that no second wrapper was added. The plain int
    // above gave a RANGE there instead.
    EXPECT_EQ(INT, lookup("j").getType()[0].getKind());
}

TEST_F(BuilderStatementBuilderTest, UnsupportedStatementsAreRefusedByName) {
    beginFunction("f", true);
    struct Case {
        void (ParserBuilder::*op)();
        const char *text;
    };
    for (auto [op, text] : {Case{&ParserBuilder::breakStatement, "breakStatement is not supported"},
                            Case{&ParserBuilder::continueStatement, "continueStatement is not supported"},
                            Case{&ParserBuilder::switchStatement, "switchStatement is not supported"}}) {
        try {
            (b().*op)();
            FAIL() << text;
        } catch (const NotSupportedException &e) {
            EXPECT_STREQ(text, e.what());
        }
    }
    b().declFuncEnd();
}

TEST_F(BuilderStatementBuilderTest, ReadingAbandonedInsideANestedBlockLeaksNothing) {
    // A refused statement ends the reading: the builder goes away with blocks still open.
    beginFunction("f", true);
    b().blockBegin();
    b().blockBegin();
    b().emptyStatement();
    // The refusal leaves both blocks open, so the builder still holds unfinished statements when
    // it is destroyed on the next line.
    EXPECT_THROW(b().breakStatement(), NotSupportedException);
    builder.reset();
    // Read directly from the system, which outlives the builder.
    EXPECT_NE(nullptr, system.getGlobals().functions.back().body);
}

TEST_F(BuilderStatementBuilderTest, FunctionBegunWhileAnotherWasLeftOpen) {
    // Error recovery may drop a function without its end; the next function starts from a clean state.
    beginFunction("f", false);
    declareInt("local", 1);
    b().blockBegin();
    beginFunction("g", true);
    b().emptyStatement();
    b().declFuncEnd();
    BlockStatement *body = function("g").body;
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(1u, body->stats.size());
    // Dropping f reports nothing, not even the return it lacks, because that function was not
    // closed by declFuncEnd.
    EXPECT_TRUE(errors().empty());
    symbol_t local;
    // resolve answers false instead of throwing, which shows that the scopes of f are gone.
    EXPECT_FALSE(b().resolve("local", local));
}

TEST_F(BuilderStatementBuilderTest, DeclFuncEndUnwindsScopesLeftOpenAfterErrors) {
    beginFunction("f", true);
    b().blockBegin();
    declareInt("inner", 1);
    b().blockBegin();
    b().typeInt(0);
    b().iterationBegin("i");
    // The reader abandons the statements here and closes the function.
    b().declFuncEnd();
    EXPECT_THROW(b().exprId("inner"), TypeException);
    EXPECT_THROW(b().exprId("i"), TypeException);
    b().typeInt(0);
    b().declTypeDef("T");
    // An index of -1 means absent. Finding T among the globals shows that the block and iteration
    // scopes were all closed.
    EXPECT_NE(-1, system.getGlobals().frame.getIndexOf("T"));
    // The unfinished blocks are discarded and not attached to the body.
    EXPECT_TRUE(function("f").body->stats.empty());
}

TEST_F(BuilderStatementBuilderTest, StatementOperationsOutOfOrderRaiseBug) {
    b().exprNar(1);
    EXPECT_THROW(b().exprStatement(), Bug); // no function body
    EXPECT_THROW(b().blockBegin(), Bug);
    EXPECT_THROW(b().declFuncEnd(), Bug);
    // Each refused call must leave the stack as it was, so the expression pushed at the start is
    // still there.
    EXPECT_EQ(1u, fragments().size());

    beginFunction("f", true);
    EXPECT_THROW(b().blockEnd(), Bug); // the body itself is not a nested block
    b().emptyStatement();
    EXPECT_THROW(b().iterationEnd("i"), Bug); // no iteration before the body
    b().emptyStatement();
    // A statement does precede the body now, but it is an empty statement and not an iteration.
    EXPECT_THROW(b().iterationEnd("i"), Bug);
    fragments().clear();
    EXPECT_THROW(b().ifEnd(true), Bug); // two statements but no condition
    EXPECT_THROW(b().whileEnd(), Bug);
    // The failed calls took no statements away: the two empty ones are still in the body.
    EXPECT_EQ(2u, function("f").body->stats.size());
    EXPECT_THROW(b().forEnd(), Bug);
    b().declFuncEnd();
}
