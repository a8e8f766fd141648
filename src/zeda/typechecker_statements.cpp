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

namespace {

bool isRelation(kind_t kind) {
    return kind == LT || kind == LE || kind == GE || kind == GT || kind == EQ || kind == NEQ;
}

/// Whether a constraint is built of clock relations and connectives only, so that it has a value.
bool hasClockValue(const expression_t &expr) {
    const type_t type = expr.getType();
    if (type.isIntegral()) {
        return true;
    }
    const kind_t kind = expr.getKind();
    if (isRelation(kind)) {
        // A rate (x' == 2) is no value.
        return !expr[0].getType().is(RATE) && !expr[1].getType().is(RATE);
    }
    if (kind != AND && kind != OR && kind != NOT) {
        return false;
    }
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (!hasClockValue(expr[i])) {
            return false;
        }
    }
    return true;
}

/// A difference of clocks (x - y, x - y + 1) becomes the floating-point value it computes.
void readDifferenceAsValue(expression_t expr) {
    if (!expr.getType().is(DIFF)) {
        return;
    }
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        readDifferenceAsValue(expr[i]);
    }
    expr.setType(type_t::create(FLOATING));
}

/// Types relations over clocks and the connectives above them as booleans.
void readConstraintAsValue(expression_t expr) {
    if (expr.getType().isIntegral()) {
        return;
    }
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (isRelation(expr.getKind())) {
            readDifferenceAsValue(expr[i]);
        } else {
            readConstraintAsValue(expr[i]);
        }
    }
    expr.setType(type_t::create(BOOL));
}

} // namespace

bool TypeChecker::readClocksAsValues(expression_t expr) {
    // Checked whole first, so that a constraint that cannot be read is left as its checks reported it.
    if (expr.empty() || !expr.getType().isConstraint() || !hasClockValue(expr)) {
        return !expr.empty() && expr.getType().isIntegral();
    }
    readConstraintAsValue(expr);
    return true;
}

bool TypeChecker::checkBooleanCondition(expression_t expr) {
    if (readClocksAsValues(expr)) {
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
        if (currentFunction->symbol.getType()[0].isIntegral()) {
            readClocksAsValues(stat->value);
        }
        checkArgument(currentFunction->symbol.getType()[0], stat->value);
    }
    return 0;
}

} // namespace ZEDA
