/*
 * Builds small statement trees by hand and checks how they print, whether they count as returning,
 * how they delete their children and in what order visitors walk them. A parent statement owns the
 * children given to its constructor or to push, so trees are made with new and only the root is
 * held. Visitors enter through accept; the ones here record what they are handed and leave the
 * walk itself to the base class. The collector tests add a shared set that belongs to the caller.
 */
#include "base/exceptions.h"
#include "zeda/statement.h"
#include "zeda/statementvisitor.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <vector>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

class BuilderStatementTest : public ::testing::Test {
protected:
    frame_t frame = frame_t::createFrame();
    symbol_t x = frame.addSymbol("x", type_t::create(INT));
    symbol_t y = frame.addSymbol("y", type_t::create(INT));

    expression_t id(const symbol_t &s) { return expression_t::createIdentifier(s); }
    expression_t num(int v) { return expression_t::createConstant(v); }
    expression_t assign(const symbol_t &s, expression_t value) {
        return expression_t::createBinary(ASSIGN, id(s), value, position_t(), type_t());
    }
    // The new block owns the statements passed in, and the caller owns the block. Its frame is a
    // child of the fixture's, so x and y stay visible. Null entries are pushed as they are.
    BlockStatement *block(std::vector<Statement *> stats) {
        auto *b = new BlockStatement(frame_t::createFrame(frame));
        for (Statement *s : stats) {
            b->push(s);
        }
        return b;
    }
};

// Counts destructions, so ownership can be checked without relying on the leak checker alone.
struct Probe : EmptyStatement {
    static int destroyed;
    // Children are deleted through Statement pointers, so the count depends on the destructor
    // being virtual.
    ~Probe() override { ++destroyed; }
};
int Probe::destroyed = 0;

} // namespace

TEST_F(BuilderStatementTest, ToStringOfEveryForm) {
    frame_t loopFrame = frame_t::createFrame(frame);
    // The label gives the range 0 to 3 the name T. The iteration text below prints that name,
    // without the range or the const prefix added to i.
    type_t named = type_t::createLabel(type_t::createRange(type_t::create(INT), num(0), num(3)), "T");
    symbol_t i = loopFrame.addSymbol("i", type_t::createPrefix(named, CONSTANT));
    frame_t caseFrame = frame_t::createFrame(frame);

    struct Case {
        std::unique_ptr<Statement> stat;
        std::string prefix;
        std::string expected;
    };
    // The strings fix the spacing exactly. A single statement as body is indented four more than
    // the prefix, so prefix 2 puts x at column 6, and the closing brace follows it on the same
    // line. A block body prints one statement per line and gets its brace on a line of its own.
    // The last row shows that a block without statements prints nothing, even though its frame
    // holds x and y.
    Case cases[] = {
        {std::make_unique<EmptyStatement>(), "  ", ""},
        {std::make_unique<ExprStatement>(assign(x, num(1))), "  ", "  x = 1;"},
        {std::make_unique<AssertStatement>(id(x)), "", "assert(x);"},
        {std::make_unique<ReturnStatement>(), "  ", "  return ;"},
        {std::make_unique<ReturnStatement>(id(y)), "", "return y;"},
        {std::make_unique<BreakStatement>(), " ", " break;"},
        {std::make_unique<ContinueStatement>(), " ", " continue;"},
        {std::make_unique<ForStatement>(expression_t(), expression_t(), expression_t(),
                                        new ExprStatement(id(x))),
         "  ", "  for (; ; )\n{\n      x;}"},
        {std::make_unique<WhileStatement>(id(x), block({new ExprStatement(id(x)), new ExprStatement(id(y))})),
         "", "while(x)\n{\n    x;\n    y;\n}"},
        {std::make_unique<DoWhileStatement>(block({new ExprStatement(assign(x, num(0)))}), id(y)), "",
         "do {\n    x = 0;\n} while (y);"},
        {std::make_unique<IfStatement>(id(x), new ReturnStatement(num(1)), new ReturnStatement(num(2))), "  ",
         "  if (x)\n  {\n      return 1;  }else {\n      return 2;  }"},
        {std::make_unique<IfStatement>(id(x), new ExprStatement(id(y))), "", "if (x)\n{\n    y;}"},
        {std::make_unique<IterationStatement>(i, loopFrame, new ExprStatement(id(x))), "",
         "for (i : T)\n{\n    x;}"},
        {std::make_unique<BlockStatement>(frame), "", ""},
    };
    for (Case &c : cases) {
        EXPECT_EQ(c.expected, c.stat->toString(c.prefix));
    }

    // Indentation adds up through nesting: the switch prints its case at 4, and the case prints
    // its statement at 8.
    auto sw = std::make_unique<SwitchStatement>(caseFrame, id(x));
    auto *cs = new CaseStatement(caseFrame, num(1));
    cs->push(new ExprStatement(id(y)));
    sw->push(cs);
    auto *df = new DefaultStatement(caseFrame);
    df->push(new BreakStatement());
    sw->push(df);
    EXPECT_EQ("switch(x)\n{\n    case 1:\n        y;\n\n    break;\n\n}", sw->toString(""));
    // df belongs to sw by now, but the pointer stays valid as long as sw lives.
    EXPECT_EQ("  break;\n", df->toString("  "));
}

TEST_F(BuilderStatementTest, Returns) {
    // Makes a fresh statement per call, since each tree deletes its own children and sharing one
    // would delete it twice.
    auto returning = [this] { return new ReturnStatement(num(1)); };
    struct Case {
        std::unique_ptr<Statement> stat;
        bool returns;
    };
    // A block answers for its last statement, so a return followed by an empty statement gives
    // false, and so does an empty block. An if needs both branches to return. The body of a
    // do-while runs at least once, so its answer stands; while and for may run zero times and give
    // false whatever the body holds.
    Case cases[] = {
        {std::make_unique<ReturnStatement>(), true},
        {std::unique_ptr<Statement>(block({})), false},
        {std::unique_ptr<Statement>(block({returning(), new EmptyStatement()})), false},
        {std::unique_ptr<Statement>(block({new EmptyStatement(), returning()})), true},
        // An if without else does not return, even when its branch does.
        {std::unique_ptr<Statement>(block({new IfStatement(id(x), returning())})), false},
        {std::make_unique<IfStatement>(id(x), returning(), returning()), true},
        {std::make_unique<IfStatement>(id(x), new EmptyStatement(), returning()), false},
        {std::make_unique<DoWhileStatement>(returning(), id(x)), true},
        {std::make_unique<DoWhileStatement>(new EmptyStatement(), id(x)), false},
        {std::make_unique<WhileStatement>(id(x), returning()), false},
        {std::make_unique<ForStatement>(id(x), id(x), id(x), returning()), false},
        {std::make_unique<DefaultStatement>(frame), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The rows have no names, so the index identifies a failing one.
        EXPECT_EQ(cases[i].returns, cases[i].stat->returns()) << "case " << i;
    }
}

TEST_F(BuilderStatementTest, PopAndBackOfAnEmptyBlockRaiseBug) {
    BlockStatement empty(frame);
    // An empty block reports misuse with an exception instead of touching a missing element.
    EXPECT_THROW(empty.pop(), Bug);
    EXPECT_THROW(empty.back(), Bug);

    BlockStatement one(frame);
    auto *s = new EmptyStatement();
    one.push(s);
    EXPECT_EQ(s, one.back());
    EXPECT_EQ(s, one.pop());
    // pop hands ownership back, so the block no longer deletes s and the caller has to.
    delete s;
}

TEST_F(BuilderStatementTest, CompoundStatementsDeleteTheirSubStatements) {
    // The counter is static and would carry over if the test ran more than once in a process.
    Probe::destroyed = 0;
    {
        // The null entry checks that a block can be destroyed with a missing child. This block is
        // nested in the tree below, which deletes it.
        auto *b = block({new Probe(), nullptr, new Probe()});
        std::unique_ptr<Statement> tree(block({
            new ForStatement(id(x), id(x), id(x), new Probe()),
            new WhileStatement(id(x), new Probe()),
            new DoWhileStatement(new Probe(), id(x)),
            new IfStatement(id(x), new Probe(), new Probe()),
            new IfStatement(id(x), new Probe()),
            new IterationStatement(x, frame, new Probe()),
            new IterationStatement(x, frame, nullptr),
            b,
        }));
    }
    // The for, while and do-while hold one probe each, the two ifs three together, the first
    // iteration one and the nested block two: 3 + 3 + 1 + 2 = 9. The null children add nothing.
    EXPECT_EQ(9, Probe::destroyed);
}

namespace {

// Answers a distinct number per leaf statement and records which blocks it was handed.
struct NumberingVisitor : AbstractStatementVisitor {
    std::map<Statement *, int32_t> numbers;
    std::vector<BlockStatement *> blocks;
    bool overrideBlocks = false;

    // A statement without an entry answers 0, because the map lookup inserts a zero for it.
    int32_t visitStatement(Statement *stat) override { return numbers[stat]; }
    int32_t visitBlockStatement(BlockStatement *stat) override {
        blocks.push_back(stat);
        // The qualified call runs the default walk over the children; without it nested blocks
        // would never be recorded.
        return AbstractStatementVisitor::visitBlockStatement(stat);
    }
};

} // namespace

TEST_F(BuilderStatementTest, DefaultWalkResults) {
    NumberingVisitor visitor;
    auto *a = new ExprStatement(id(x));
    auto *c = new ExprStatement(id(y));
    visitor.numbers = {{a, 7}, {c, 9}};

    std::unique_ptr<BlockStatement> empty(block({}));
    // With no statement to visit, the result is 0.
    EXPECT_EQ(0, empty->accept(&visitor));

    std::unique_ptr<BlockStatement> two(block({a, c}));
    // The result of the last statement wins: 9, not 7.
    EXPECT_EQ(9, two->accept(&visitor));

    auto *t = new ExprStatement(id(x));
    auto *f = new ExprStatement(id(y));
    visitor.numbers[t] = 3;
    visitor.numbers[f] = 4;
    IfStatement withElse(id(x), t, f);
    // With an else, its result replaces that of the then branch; without one, the then branch
    // decides, as the 5 below shows.
    EXPECT_EQ(4, withElse.accept(&visitor));
    auto *only = new ExprStatement(id(x));
    visitor.numbers[only] = 5;
    IfStatement withoutElse(id(x), only);
    EXPECT_EQ(5, withoutElse.accept(&visitor));
}

TEST_F(BuilderStatementTest, SwitchCaseAndDefaultGoThroughVisitBlockStatement) {
    SwitchStatement sw(frame, id(x));
    auto *cs = new CaseStatement(frame, num(1));
    auto *df = new DefaultStatement(frame);
    sw.push(cs);
    sw.push(df);

    NumberingVisitor walk;
    sw.accept(&walk);
    // The switch is recorded before its children, which follow in the order they were pushed. Case
    // and default reach the same override, so a visitor that handles blocks there sees all three.
    EXPECT_EQ((std::vector<BlockStatement *>{&sw, cs, df}), walk.blocks);

    struct Blocks : ExpressionVisitor {
        std::vector<BlockStatement *> blocks;
        std::vector<expression_t> seen;
        void visitExpression(expression_t e) override { seen.push_back(e); }
        int32_t visitBlockStatement(BlockStatement *stat) override {
            blocks.push_back(stat);
            // Leaving this call out would stop the walk at the switch, and the condition of the
            // case would not be seen.
            return ExpressionVisitor::visitBlockStatement(stat);
        }
    } expressions;
    sw.accept(&expressions);
    EXPECT_EQ((std::vector<BlockStatement *>{&sw, cs, df}), expressions.blocks);
    // The switch and the case each hand over a condition; the default has none.
    ASSERT_EQ(2u, expressions.seen.size());
    EXPECT_EQ(sw.cond, expressions.seen[0]);
    EXPECT_EQ(cs->cond, expressions.seen[1]);
}

namespace {

// Keeps expressions in the order they arrive, so a test can compare the whole sequence.
struct Recorder : ExpressionVisitor {
    std::vector<expression_t> seen;
    void visitExpression(expression_t e) override { seen.push_back(e); }
};

} // namespace

TEST_F(BuilderStatementTest, ExpressionVisitorOrder) {
    // Do-while: the condition before any expression of the body.
    expression_t cond = id(x);
    // The body runs before the condition at run time, so the order checked here is that of the
    // visitor, not of execution.
    expression_t inBody = assign(y, num(1));
    DoWhileStatement loop(new ExprStatement(inBody), cond);
    Recorder r1;
    loop.accept(&r1);
    EXPECT_EQ((std::vector<expression_t>{cond, inBody}), r1.seen);

    // Block: local initialisers in declaration order (parameters without user data skipped), then
    // the statements; an empty return value is handed over too.
    std::list<variable_t> locals;
    frame_t scope = frame_t::createFrame(frame);
    scope.addSymbol("p", type_t::create(INT));
    // The element must exist before its symbol is added, since the symbol stores its address. A
    // list keeps elements in place as it grows, so the first address stays valid after the second
    // insertion.
    locals.emplace_back();
    locals.back().symbol = scope.addSymbol("a", type_t::create(INT), &locals.back());
    locals.back().initialiser = num(1);
    locals.emplace_back();
    locals.back().symbol = scope.addSymbol("b", type_t::create(INT), &locals.back());
    locals.back().initialiser = num(2);
    BlockStatement body(scope);
    expression_t statement = id(x);
    body.push(new ExprStatement(statement));
    body.push(new ReturnStatement());
    Recorder r2;
    body.accept(&r2);
    // Two initialisers, the expression statement and the empty return value make four; p adds
    // none.
    ASSERT_EQ(4u, r2.seen.size());
    EXPECT_EQ(locals.front().initialiser, r2.seen[0]);
    EXPECT_EQ(locals.back().initialiser, r2.seen[1]);
    EXPECT_EQ(statement, r2.seen[2]);
    EXPECT_TRUE(r2.seen[3].empty());

    // For: init, cond, step, then the body; if: cond, then both branches.
    expression_t i = id(x), c = id(y), s = num(3), t = num(4), e = num(5);
    ForStatement loop2(i, c, s, new IfStatement(id(y), new ExprStatement(t), new ExprStatement(e)));
    Recorder r3;
    loop2.accept(&r3);
    // The loop gives three expressions and the nested if three more. Index 3 is the condition of
    // the if.
    ASSERT_EQ(6u, r3.seen.size());
    EXPECT_EQ(i, r3.seen[0]);
    EXPECT_EQ(c, r3.seen[1]);
    EXPECT_EQ(s, r3.seen[2]);
    EXPECT_EQ(t, r3.seen[4]);
    EXPECT_EQ(e, r3.seen[5]);
}

TEST_F(BuilderStatementTest, CollectorsAddToTheCallersSet) {
    BlockStatement body(frame_t::createFrame(frame));
    // The statement x = y writes x and reads y, which lets the two collectors be told apart.
    body.push(new ExprStatement(assign(x, id(y))));

    std::set<symbol_t> changes;
    CollectChangesVisitor collectChanges(changes);
    body.accept(&collectChanges);
    // Only the assigned symbol is a change; y is merely read.
    EXPECT_EQ(std::set<symbol_t>{x}, changes);

    std::set<symbol_t> dependencies{y};
    CollectDependenciesVisitor collectDependencies(dependencies);
    body.accept(&collectDependencies);
    // The assigned x is added as a dependency too, beside y.
    EXPECT_EQ((std::set<symbol_t>{x, y}), dependencies);

    std::set<symbol_t> untouched{x};
    CollectDependenciesVisitor onReturn(untouched);
    BlockStatement returnsOnly(frame);
    returnsOnly.push(new ReturnStatement());
    returnsOnly.accept(&onReturn);
    // A return without a value hands over an empty expression. The collector has to accept it,
    // adds nothing and keeps what the caller had put in the set.
    EXPECT_EQ(std::set<symbol_t>{x}, untouched);
}
