// Checks of the statements of function bodies and of updates.

#include "zeda/kinds.h"
#include "zeda/statement.h"
#include "zeda/typechecker.h"

using namespace ZEDA::Constants;

namespace ZEDA {

bool TypeChecker::checkAssignmentExpression(expression_t expr) {
    // An empty clause (of a for loop, say) does nothing and needs no check.
    if (expr.empty()) {
        return true;
    }
    if (!checkExpression(expr)) {
        return false;
    }
    if (!isDataType(expr.getType()) && !hasVoidType(expr)) {
        handleError(expr, "$Invalid_assignment_expression");
        return false;
    }
    // The builders store the constant 1 for a missing update; it must not draw a warning.
    if (expr.getKind() == CONSTANT && expr.getValue() == 1) {
        return true;
    }
    warnIfNoEffect(expr);
    return true;
}

bool TypeChecker::checkBooleanCondition(expression_t expr) {
    if (expr.getType().isIntegral()) {
        return true;
    }
    handleError(expr, "$Boolean_expected");
    return false;
}

namespace {

int32_t visitBody(Statement *body, StatementVisitor *visitor) {
    return body ? body->accept(visitor) : 0;
}

} // namespace

int32_t TypeChecker::visitEmptyStatement(EmptyStatement *) {
    return 0;
}

int32_t TypeChecker::visitExprStatement(ExprStatement *stat) {
    checkAssignmentExpression(stat->expr);
    return 0;
}

int32_t TypeChecker::visitAssertStatement(AssertStatement *stat) {
    if (!stat->expr.empty() && checkExpression(stat->expr) && stat->expr.changesAnyVariable()) {
        handleError(stat->expr, "$Assertion_must_be_side-effect_free");
    }
    return 0;
}

int32_t TypeChecker::visitForStatement(ForStatement *stat) {
    checkAssignmentExpression(stat->init);
    if (!stat->cond.empty() && checkExpression(stat->cond)) {
        checkBooleanCondition(stat->cond);
    }
    checkAssignmentExpression(stat->step);
    return visitBody(stat->stat, this);
}

int32_t TypeChecker::visitIterationStatement(IterationStatement *stat) {
    type_t type = stat->symbol.getType();
    checkBoundVariableType(type);
    // The builder's const prefix carries no position of its own; the declared type below it does.
    type_t declared = type.getKind() == CONSTANT && type.getSize() > 0 ? type[0] : type;
    if (!type.is(SCALAR) && !type.is(INT)) {
        handleError(declared, "$Scalar_set_or_integer_expected");
    } else if (!type.is(RANGE)) {
        handleError(declared, "$Range_expected");
    }
    return visitBody(stat->stat, this);
}

int32_t TypeChecker::visitWhileStatement(WhileStatement *stat) {
    if (!stat->cond.empty() && checkExpression(stat->cond)) {
        checkBooleanCondition(stat->cond);
    }
    return visitBody(stat->stat, this);
}

int32_t TypeChecker::visitDoWhileStatement(DoWhileStatement *stat) {
    if (!stat->cond.empty() && checkExpression(stat->cond)) {
        checkBooleanCondition(stat->cond);
    }
    return visitBody(stat->stat, this);
}

int32_t TypeChecker::visitBlockStatement(BlockStatement *stat) {
    frame_t frame = stat->frame;
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        symbol_t symbol = frame.getSymbol(static_cast<int32_t>(i));
        type_t type = symbol.getType();
        checkType(type);
        // Only local variables carry a record; parameters and type names do not.
        auto *variable = static_cast<variable_t *>(symbol.getData());
        if (variable == nullptr || variable->initialiser.empty() || !checkExpression(variable->initialiser)) {
            continue;
        }
        if (variable->initialiser.changesAnyVariable()) {
            handleError(variable->initialiser, "$Initialiser_must_be_side-effect_free");
        } else {
            variable->initialiser = checkInitialiser(type, variable->initialiser);
        }
    }
    for (Statement *statement : stat->stats) {
        visitBody(statement, this);
    }
    return 0;
}

int32_t TypeChecker::visitIfStatement(IfStatement *stat) {
    if (!stat->cond.empty() && checkExpression(stat->cond)) {
        checkBooleanCondition(stat->cond);
    }
    visitBody(stat->trueCase, this);
    visitBody(stat->falseCase, this);
    return 0;
}

int32_t TypeChecker::visitReturnStatement(ReturnStatement *stat) {
    if (stat->value.empty() || currentFunction == nullptr) {
        return 0;
    }
    // A value that failed its own check has been reported; comparing it with the return type would only
    // repeat the fault.
    if (checkExpression(stat->value)) {
        checkArgument(currentFunction->symbol.getType()[0], stat->value);
    }
    return 0;
}

} // namespace ZEDA
