/*
 * Walks statement trees by double dispatch: accept calls the visit method for the concrete
 * statement, which goes on to its sub-statements. The first group supplies defaults, sending
 * simple statements to visitStatement and compound ones to their bodies. ExpressionVisitor also
 * hands the expressions it meets to visitExpression, through which the two collectors gather
 * changes or dependencies over a whole tree.
 */
#include "zeda/statementvisitor.h"

#include "zeda/statement.h"
#include "zeda/system.h"

namespace ZEDA {

// AbstractStatementVisitor

int32_t AbstractStatementVisitor::visitEmptyStatement(EmptyStatement *stat) {
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitExprStatement(ExprStatement *stat) {
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitAssertStatement(AssertStatement *stat) {
    return visitStatement(stat);
}
// Only the body is visited, and it must not be null; the three loop expressions are left to
// visitors that handle them.
int32_t AbstractStatementVisitor::visitForStatement(ForStatement *stat) {
    return stat->stat->accept(this);
}
int32_t AbstractStatementVisitor::visitIterationStatement(IterationStatement *stat) {
    // The body is null only in a loop abandoned after a syntax error.
    return stat->stat != nullptr ? stat->stat->accept(this) : 0;
}
int32_t AbstractStatementVisitor::visitWhileStatement(WhileStatement *stat) {
    return stat->stat->accept(this);
}
int32_t AbstractStatementVisitor::visitDoWhileStatement(DoWhileStatement *stat) {
    return stat->stat->accept(this);
}
int32_t AbstractStatementVisitor::visitBlockStatement(BlockStatement *stat) {
    // The last statement decides the result and earlier ones are discarded: results 0, 3, 1 give
    // 1. An empty block gives 0.
    int32_t result = 0;
    for (Statement *s : stat->stats) {
        result = s->accept(this);
    }
    return result;
}
int32_t AbstractStatementVisitor::visitSwitchStatement(SwitchStatement *stat) {
    // Goes through visitBlockStatement, so a visitor that overrides the block visit also covers
    // switch statements.
    return visitBlockStatement(stat);
}
int32_t AbstractStatementVisitor::visitCaseStatement(CaseStatement *stat) {
    return visitBlockStatement(stat);
}
int32_t AbstractStatementVisitor::visitDefaultStatement(DefaultStatement *stat) {
    return visitBlockStatement(stat);
}
int32_t AbstractStatementVisitor::visitIfStatement(IfStatement *stat) {
    if (stat->falseCase == nullptr) {
        return stat->trueCase->accept(this);
    }
    // With an else branch, the result of the true branch is dropped and the else branch decides.
    stat->trueCase->accept(this);
    return stat->falseCase->accept(this);
}
int32_t AbstractStatementVisitor::visitBreakStatement(BreakStatement *stat) {
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitContinueStatement(ContinueStatement *stat) {
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitReturnStatement(ReturnStatement *stat) {
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitStatement(Statement *) {
    return 0;
}

// ExpressionVisitor

int32_t ExpressionVisitor::visitExprStatement(ExprStatement *stat) {
    visitExpression(stat->expr);
    return 0;
}

int32_t ExpressionVisitor::visitAssertStatement(AssertStatement *stat) {
    visitExpression(stat->expr);
    return 0;
}

int32_t ExpressionVisitor::visitForStatement(ForStatement *stat) {
    visitExpression(stat->init);
    visitExpression(stat->cond);
    visitExpression(stat->step);
    return stat->stat->accept(this);
}

int32_t ExpressionVisitor::visitWhileStatement(WhileStatement *stat) {
    visitExpression(stat->cond);
    return stat->stat->accept(this);
}

int32_t ExpressionVisitor::visitDoWhileStatement(DoWhileStatement *stat) {
    // The condition is visited before the body although the loop runs its body first, so a derived
    // visitor must not take visiting order for execution order.
    visitExpression(stat->cond);
    return stat->stat->accept(this);
}

int32_t ExpressionVisitor::visitBlockStatement(BlockStatement *stat) {
    // Only local variables carry user data in a block's frame; parameters and type names do not.
    frame_t frame = stat->frame;
    // An initialiser is stored in the variable's record, not in stats, so it is reached through
    // the frame: for int a = g; the expression g is visited here, before the statements. The cast
    // relies on any data in a block's frame being a variable_t.
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        symbol_t symbol = frame[i];
        if (symbol.getData() != nullptr) {
            visitExpression(static_cast<variable_t *>(symbol.getData())->initialiser);
        }
    }
    for (Statement *s : stat->stats) {
        s->accept(this);
    }
    return 0;
}

int32_t ExpressionVisitor::visitSwitchStatement(SwitchStatement *stat) {
    visitExpression(stat->cond);
    return visitBlockStatement(stat);
}

int32_t ExpressionVisitor::visitCaseStatement(CaseStatement *stat) {
    visitExpression(stat->cond);
    return visitBlockStatement(stat);
}

int32_t ExpressionVisitor::visitDefaultStatement(DefaultStatement *stat) {
    return visitBlockStatement(stat);
}

int32_t ExpressionVisitor::visitIfStatement(IfStatement *stat) {
    visitExpression(stat->cond);
    stat->trueCase->accept(this);
    if (stat->falseCase != nullptr) {
        stat->falseCase->accept(this);
    }
    return 0;
}

int32_t ExpressionVisitor::visitReturnStatement(ReturnStatement *stat) {
    visitExpression(stat->value);
    return 0;
}

// Collectors

void CollectChangesVisitor::visitExpression(expression_t expr) {
    // Empty handles arrive from variables without an initialiser and from a return without value,
    // and are skipped before the expression is asked for its changes.
    if (!expr.empty()) {
        expr.collectChanges(changes);
    }
}

void CollectDependenciesVisitor::visitExpression(expression_t expr) {
    if (!expr.empty()) {
        expr.collectDependencies(dependencies);
    }
}

} // namespace ZEDA
