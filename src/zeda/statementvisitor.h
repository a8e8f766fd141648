#pragma once

#include "zeda/expression.h"
#include "zeda/symbols.h"

#include <cstdint>
#include <set>

namespace ZEDA {

class Statement;
class EmptyStatement;
class ExprStatement;
class AssertStatement;
class ForStatement;
class IterationStatement;
class WhileStatement;
class DoWhileStatement;
class BlockStatement;
class SwitchStatement;
class CaseStatement;
class DefaultStatement;
class IfStatement;
class BreakStatement;
class ContinueStatement;
class ReturnStatement;

/// Double dispatch over the statement classes: a statement's `accept` calls the operation named after
/// its class. Results have no meaning at this level; passes that need one define their own.
class StatementVisitor {
public:
    virtual ~StatementVisitor() = default;
    virtual int32_t visitEmptyStatement(EmptyStatement *stat) = 0;
    virtual int32_t visitExprStatement(ExprStatement *stat) = 0;
    virtual int32_t visitAssertStatement(AssertStatement *stat) = 0;
    virtual int32_t visitForStatement(ForStatement *stat) = 0;
    virtual int32_t visitIterationStatement(IterationStatement *stat) = 0;
    virtual int32_t visitWhileStatement(WhileStatement *stat) = 0;
    virtual int32_t visitDoWhileStatement(DoWhileStatement *stat) = 0;
    virtual int32_t visitBlockStatement(BlockStatement *stat) = 0;
    virtual int32_t visitSwitchStatement(SwitchStatement *stat) = 0;
    virtual int32_t visitCaseStatement(CaseStatement *stat) = 0;
    virtual int32_t visitDefaultStatement(DefaultStatement *stat) = 0;
    virtual int32_t visitIfStatement(IfStatement *stat) = 0;
    virtual int32_t visitBreakStatement(BreakStatement *stat) = 0;
    virtual int32_t visitContinueStatement(ContinueStatement *stat) = 0;
    virtual int32_t visitReturnStatement(ReturnStatement *stat) = 0;
};

/// Default walk: compound statements visit their sub-statements; leaves go to `visitStatement`.
/// Switch, case and default bodies go through the virtual `visitBlockStatement`, so a pass that
/// overrides it (to open a scope, say) sees them too.
class AbstractStatementVisitor : public StatementVisitor {
public:
    int32_t visitEmptyStatement(EmptyStatement *stat) override;
    int32_t visitExprStatement(ExprStatement *stat) override;
    int32_t visitAssertStatement(AssertStatement *stat) override;
    int32_t visitForStatement(ForStatement *stat) override;
    int32_t visitIterationStatement(IterationStatement *stat) override;
    int32_t visitWhileStatement(WhileStatement *stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement *stat) override;
    int32_t visitBlockStatement(BlockStatement *stat) override;
    int32_t visitSwitchStatement(SwitchStatement *stat) override;
    int32_t visitCaseStatement(CaseStatement *stat) override;
    int32_t visitDefaultStatement(DefaultStatement *stat) override;
    int32_t visitIfStatement(IfStatement *stat) override;
    int32_t visitBreakStatement(BreakStatement *stat) override;
    int32_t visitContinueStatement(ContinueStatement *stat) override;
    int32_t visitReturnStatement(ReturnStatement *stat) override;
    virtual int32_t visitStatement(Statement *stat);
};

/// Hands every expression of a statement tree to `visitExpression`, including the initialisers of
/// the local variables of each block (before the block's statements) and empty handles.
class ExpressionVisitor : public AbstractStatementVisitor {
public:
    int32_t visitExprStatement(ExprStatement *stat) override;
    int32_t visitAssertStatement(AssertStatement *stat) override;
    int32_t visitForStatement(ForStatement *stat) override;
    int32_t visitWhileStatement(WhileStatement *stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement *stat) override;
    int32_t visitBlockStatement(BlockStatement *stat) override;
    int32_t visitSwitchStatement(SwitchStatement *stat) override;
    int32_t visitCaseStatement(CaseStatement *stat) override;
    int32_t visitDefaultStatement(DefaultStatement *stat) override;
    int32_t visitIfStatement(IfStatement *stat) override;
    int32_t visitReturnStatement(ReturnStatement *stat) override;
    virtual void visitExpression(expression_t expr) = 0;
};

/// Adds to a caller-owned set every symbol that the visited statements may assign.
class CollectChangesVisitor : public ExpressionVisitor {
public:
    explicit CollectChangesVisitor(std::set<symbol_t> &changes) : changes(changes) {}
    void visitExpression(expression_t expr) override;

private:
    std::set<symbol_t> &changes;
};

/// Adds to a caller-owned set every symbol that the visited statements may read.
class CollectDependenciesVisitor : public ExpressionVisitor {
public:
    explicit CollectDependenciesVisitor(std::set<symbol_t> &dependencies) : dependencies(dependencies) {}
    void visitExpression(expression_t expr) override;

private:
    std::set<symbol_t> &dependencies;
};

} // namespace ZEDA
