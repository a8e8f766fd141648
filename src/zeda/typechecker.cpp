/*
 * Decides how the types and expressions of a model may be combined: which types match, what can be
 * assigned, compared or passed, which expressions can be written, and which values are fixed
 * before the model runs. Construction collects the constants first; isCompileTimeComputable reads
 * that set, and refersToOneVariable reads it through that method. typesMatch is the strict
 * structural test, while canAssign, comparableTypes and argumentFits admit number conversions or
 * channel classes before falling back on it. Tests that read an expression's type need its
 * operands typed beforehand. parseAndCheckExpression runs the path from text to a typed
 * expression.
 */
#include "zeda/typechecker.h"

#include "zeda/assignmentkinds.h"
#include "zeda/expressionbuilder.h"
#include "zeda/kinds.h"
#include "zeda/parser.h"

using namespace ZEDA::Constants;

namespace ZEDA {

// Compile-time constants

void CompileTimeComputableValues::visitVariable(variable_t &variable) {
    if (variable.symbol.getType().isConstant()) {
        variables.insert(variable.symbol);
    }
}

// Constant value parameters join the set, so a bound written with a parameter such as const int N
// counts as computable although its value differs between instances.
void CompileTimeComputableValues::visitInstance(instance_t &instance) {
    frame_t parameters = instance.parameters;
    for (uint32_t i = 0; i < parameters.getSize(); ++i) {
        symbol_t parameter = parameters.getSymbol(i);
        type_t type = parameter.getType();
        // A reference may be bound to a variable, whatever its constness.
        if (type.is(REF)) {
            continue;
        }
        if (type.isConstant()) {
            variables.insert(parameter);
        }
    }
}

bool CompileTimeComputableValues::contains(const symbol_t &symbol) const {
    return variables.count(symbol) > 0;
}

// Construction

TypeChecker::TypeChecker(TimedAutomataSystem *system, bool refinementChecks)
    : system(system), refinementChecks(refinementChecks) {
    // The constants have to be collected before any expression is checked: with an empty set,
    // isCompileTimeComputable would reject each expression that reads a constant.
    system->accept(compileTimeValues);
    checkExpression(system->getBeforeUpdate());
    checkExpression(system->getAfterUpdate());
}

// Reporting

void TypeChecker::handleError(expression_t expr, const std::string &message) {
    system->addError(expr.empty() ? position_t() : expr.getPosition(), message);
}

void TypeChecker::handleError(type_t type, const std::string &message) {
    // The comparison is by node identity, so it singles out the empty handle, on which getPosition
    // must not be called. A real node of unknown kind still reports its own position.
    system->addError(type == type_t() ? position_t() : type.getPosition(), message);
}

void TypeChecker::handleWarning(expression_t expr, const std::string &message) {
    system->addWarning(expr.empty() ? position_t() : expr.getPosition(), message);
}

// Compile-time computability

bool TypeChecker::isCompileTimeComputable(expression_t expr) const {
    if (expr.empty()) {
        return true;
    }
    std::set<symbol_t> dependencies;
    expr.collectDependencies(dependencies);
    for (const symbol_t &symbol : dependencies) {
        // Function symbols pass without being in the set. One other symbol outside it, such as a
        // plain int variable, makes the whole expression non-computable.
        if (!symbol.getType().is(FUNCTION) && !compileTimeValues.contains(symbol)) {
            return false;
        }
    }
    return true;
}

// Type relations

namespace {

// The numeric order matters: argumentFits compares these values with >=, so a class with fewer
// restrictions needs a higher number.
enum channel_class_t { URGENT_CHANNEL = 0, BROADCAST_CHANNEL = 1, PLAIN_CHANNEL = 2 };

// Urgency is tested first, so a channel that is both urgent and broadcast is classed as urgent.
channel_class_t channelClass(const type_t &type) {
    if (type.is(URGENT)) {
        return URGENT_CHANNEL;
    }
    if (type.is(BROADCAST)) {
        return BROADCAST_CHANNEL;
    }
    return PLAIN_CHANNEL;
}

bool sameBounds(const type_t &a, const type_t &b) {
    auto ra = a.getRange();
    auto rb = b.getRange();
    return ra.first.equal(rb.first) && ra.second.equal(rb.second);
}

bool isFloat(const type_t &type) {
    return type.is(DOUBLE) || type.is(FLOATING);
}

} // namespace

bool TypeChecker::typesMatch(type_t a, type_t b) const {
    if (a.is(INT) && b.is(INT)) {
        // Bounds count only when both sides have a range. int[0,5] therefore matches int, and int
        // matches int[0,6], yet int[0,5] does not match int[0,6]: the relation is not transitive.
        if (a.is(RANGE) && b.is(RANGE)) {
            return sameBounds(a, b);
        }
        return true;
    }
    if ((a.is(BOOL) && b.is(BOOL)) || (a.is(CLOCK) && b.is(CLOCK)) || (a.is(FLOATING) && b.is(FLOATING))) {
        return true;
    }
    if (a.is(CHANNEL) && b.is(CHANNEL)) {
        return channelClass(a) == channelClass(b);
    }
    if (a.is(RECORD) && b.is(RECORD)) {
        size_t size = a.getRecordSize();
        if (size != b.getRecordSize()) {
            return false;
        }
        for (size_t i = 0; i < size; ++i) {
            // Fields are compared by position, name and type together, so two structs with the
            // same fields in a different order do not match.
            if (a.getRecordLabel(i) != b.getRecordLabel(i) ||
                !typesMatch(a.getFieldType(i), b.getFieldType(i))) {
                return false;
            }
        }
        return true;
    }
    if (a.is(ARRAY) && b.is(ARRAY)) {
        type_t sizeA = a.getArraySize();
        type_t sizeB = b.getArraySize();
        // An array is indexed by an integer range or by a scalar set. The index types must agree
        // in kind and in bounds or set before the element types are compared, so int[4] and int[5]
        // differ.
        if (sizeA.is(INT) && sizeB.is(INT)) {
            return sameBounds(sizeA, sizeB) && typesMatch(a.getSub(), b.getSub());
        }
        if (sizeA.is(SCALAR) && sizeB.is(SCALAR)) {
            return sameScalarSet(sizeA, sizeB) && typesMatch(a.getSub(), b.getSub());
        }
        return false;
    }
    if (a.is(SCALAR) && b.is(SCALAR)) {
        return sameScalarSet(a, b);
    }
    return false;
}

// Peels reference, const and meta prefixes from a, then from b, and after that compares both
// chains node by node. A label or range present on one side alone makes the sets different.
bool sameScalarSet(type_t a, type_t b) {
    auto stripped = [](kind_t kind) { return kind == REF || kind == CONSTANT || kind == META; };
    if (a.getSize() > 0 && stripped(a.getKind())) {
        return sameScalarSet(a[0], b);
    }
    if (b.getSize() > 0 && stripped(b.getKind())) {
        return sameScalarSet(a, b[0]);
    }
    // The label is what tells two scalar sets of equal size apart: with the same range below them,
    // sets labelled S and T are different, while S and S go on to the range comparison.
    if (a.getKind() == LABEL && b.getKind() == LABEL) {
        return a.getLabel(0) == b.getLabel(0) && sameScalarSet(a[0], b[0]);
    }
    if (a.getKind() == SCALAR && b.getKind() == SCALAR) {
        return true;
    }
    if (a.getKind() == RANGE && b.getKind() == RANGE) {
        return sameScalarSet(a[0], b[0]) && sameBounds(a, b);
    }
    return false;
}

bool TypeChecker::canAssign(type_t lhs, type_t rhs) const {
    if (lhs.is(CLOCK) && (rhs.isIntegral() || isFloat(rhs) || rhs.is(CLOCK))) {
        return true;
    }
    // Accepted before typesMatch can compare bounds, so int[0,5] takes a value of type int[0,10]
    // here; this test says nothing about whether the value fits.
    if (lhs.isIntegral() && rhs.isIntegral()) {
        return true;
    }
    // A double takes any number (and a clock's value); an int takes a double only through fint.
    if (lhs.is(FLOATING) && !lhs.is(ARRAY) && !lhs.is(RECORD) &&
        (rhs.isIntegral() || isFloat(rhs) || rhs.is(CLOCK))) {
        return true;
    }
    return typesMatch(lhs, rhs);
}

// Symmetric in its operands. Unlike canAssign it has no clause for a clock paired with a number;
// such a pair is left to typesMatch.
bool TypeChecker::comparableTypes(type_t a, type_t b) const {
    if (a.isIntegral() && b.isIntegral()) {
        return true;
    }
    if ((isFloat(a) && (b.isIntegral() || isFloat(b))) || (a.isIntegral() && isFloat(b))) {
        return true;
    }
    return typesMatch(a, b);
}

bool TypeChecker::branchTypesMatch(type_t a, type_t b) const {
    return comparableTypes(a, b);
}

bool TypeChecker::argumentFits(type_t parameter, expression_t argument) const {
    type_t argumentType = argument.getType();
    bool reference = parameter.is(REF);
    bool writable = isWritableLeftHandSide(argument);
    // A non-const reference must be able to write through its argument, so a literal or a constant
    // is refused before types are compared.
    if (reference && !parameter.isConstant() && !writable) {
        return false;
    }
    if (parameter.is(CHANNEL) && argumentType.is(CHANNEL)) {
        // The argument may be less restricted than the parameter, not more: a plain channel (2)
        // fits an urgent parameter (0), but an urgent channel (0) does not fit a plain parameter
        // (2).
        return channelClass(argumentType) >= channelClass(parameter);
    }
    // A reference to a writable argument shares its storage, so conversions are ruled out and the
    // types must match. A const reference to a non-writable argument falls through to the looser
    // value rule below.
    if (reference && writable) {
        return typesMatch(argumentType, parameter);
    }
    return canAssign(parameter, argumentType);
}

// Left-hand values

bool TypeChecker::isLeftHandSide(expression_t expr) const {
    if (expr.empty()) {
        return false;
    }
    kind_t kind = expr.getKind();
    if (isAssignment(kind) || kind == IDENTIFIER || kind == PRE_INCREMENT || kind == PRE_DECREMENT) {
        return true;
    }
    switch (kind) {
    case ARRAY:
    case DOT:
        return isLeftHandSide(expr[0]);
    case INLINE_IF:
        // Either branch may be the one selected, so both must qualify and have matching types;
        // operand 0 is the condition.
        return isLeftHandSide(expr[1]) && isLeftHandSide(expr[2]) &&
               typesMatch(expr[1].getType(), expr[2].getType());
    case COMMA:
        return isLeftHandSide(expr[1]);
    default:
        return false;
    }
}

bool TypeChecker::isWritableLeftHandSide(expression_t expr) const {
    if (expr.empty()) {
        return false;
    }
    kind_t kind = expr.getKind();
    if (isAssignment(kind) || kind == PRE_INCREMENT || kind == PRE_DECREMENT) {
        return true;
    }
    switch (kind) {
    case IDENTIFIER:
        return expr.getType().isNonConstant();
    case ARRAY:
        return isWritableLeftHandSide(expr[0]);
    case DOT:
        // Fields of processes are read-only.
        return !expr[0].getType().is(PROCESS) && isWritableLeftHandSide(expr[0]);
    case INLINE_IF:
        return isWritableLeftHandSide(expr[1]) && isWritableLeftHandSide(expr[2]) &&
               typesMatch(expr[1].getType(), expr[2].getType());
    case COMMA:
        return isWritableLeftHandSide(expr[1]);
    default:
        return false;
    }
}

bool TypeChecker::refersToOneVariable(expression_t expr) const {
    if (expr.empty()) {
        return false;
    }
    kind_t kind = expr.getKind();
    if (kind == IDENTIFIER) {
        return true;
    }
    if (isAssignment(kind) || kind == PRE_INCREMENT || kind == PRE_DECREMENT || kind == DOT) {
        return refersToOneVariable(expr[0]);
    }
    // The index must be known before the run for the element to be fixed: a[2] passes, while a[i]
    // with a variable i could name a different element each time.
    if (kind == ARRAY) {
        return refersToOneVariable(expr[0]) && isCompileTimeComputable(expr[1]);
    }
    if (kind == COMMA) {
        return refersToOneVariable(expr[1]);
    }
    // A conditional ends up here as well, since its two branches may name different variables.
    return false;
}

void TypeChecker::warnIfNoEffect(expression_t expr) {
    if (expr.empty()) {
        return;
    }
    if (!expr.changesAnyVariable()) {
        handleWarning(expr, "$Expression_does_not_have_any_effect");
    } else if (expr.getKind() == COMMA && !expr[1].changesAnyVariable()) {
        handleWarning(expr[1], "$Expression_does_not_have_any_effect");
    }
}

// Free predicates

bool namesProcess(expression_t expr) {
    return !expr.empty() && expr.getKind() == IDENTIFIER && expr.getType().is(PROCESS);
}

bool isProcessNameList(expression_t expr) {
    if (expr.empty() || expr.getKind() != LIST) {
        return false;
    }
    // A list without elements passes, so callers needing at least one process must check the size
    // themselves.
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (!namesProcess(expr[i])) {
            return false;
        }
    }
    return true;
}

// Like the predicates after it, answers false for an empty expression rather than reading a type
// from it.
bool hasCostType(expression_t expr) {
    return !expr.empty() && expr.getType().is(COST);
}
bool hasFloatType(expression_t expr) {
    return !expr.empty() && isFloat(expr.getType());
}
bool hasVoidType(expression_t expr) {
    return !expr.empty() && expr.getType().is(VOID_TYPE);
}
bool hasDiffType(expression_t expr) {
    return !expr.empty() && expr.getType().is(DIFF);
}
bool hasClockType(expression_t expr) {
    return !expr.empty() && expr.getType().is(CLOCK);
}
bool hasIntType(expression_t expr) {
    return !expr.empty() && expr.getType().is(INT);
}

bool isIntLiteral(expression_t expr) {
    // CONSTANT is the kind of a literal here, whereas in sameScalarSet the same enumerator marks a
    // const prefix on a type.
    return !expr.empty() && expr.getKind() == CONSTANT && expr.getType().is(INT);
}

bool hasNumberType(expression_t expr) {
    return !expr.empty() && (isFloat(expr.getType()) || expr.getType().isIntegral());
}

bool hasFloatOrClockType(expression_t expr) {
    return !expr.empty() && (isFloat(expr.getType()) || expr.getType().is(CLOCK));
}

bool hasRateInvariantType(expression_t expr) {
    return !expr.empty() && (expr.getType().isInvariant() || expr.getType().is(RATE_INVARIANT));
}

// Looks at the node's own kind and descends by hand. For an array just the element type (child 0)
// is examined, not the index type; prefixes, ranges and labels reach their inner type through the
// default case.
bool isDataType(type_t type) {
    switch (type.getKind()) {
    case FLOATING:
    case DOUBLE:
    case CLOCK:
    case INT:
    case BOOL:
    case SCALAR:
    case COST:
        return true;
    case ARRAY:
        return isDataType(type[0]);
    case RECORD:
        for (size_t i = 0; i < type.getSize(); ++i) {
            if (!isDataType(type[i])) {
                return false;
            }
        }
        return true;
    default:
        return type.getSize() > 0 && isDataType(type[0]);
    }
}

// Stricter than isDataType: prefixes are not looked through, so a const int is refused, as are
// arrays and clocks. Floating-point values of kind FLOATING are accepted.
bool isReturnableType(type_t type) {
    switch (type.getKind()) {
    case FLOATING:
    case INT:
    case BOOL:
    case SCALAR:
        return true;
    case RANGE:
    case LABEL:
        return isReturnableType(type[0]);
    case RECORD:
        for (size_t i = 0; i < type.getSize(); ++i) {
            if (!isReturnableType(type[i])) {
                return false;
            }
        }
        return true;
    default:
        return false;
    }
}

// Single expressions

expression_t parseAndCheckExpression(const char *text, TimedAutomataSystem *system, bool newSyntax) {
    expression_t result;
    {
        ExpressionBuilder builder(system);
        parseModelPart(text, &builder, newSyntax, PART_EXPRESSION, "");
        if (!builder.getExpressions().empty()) {
            result = builder.getExpressions().back();
        }
    }
    // Errors already in the system before this call also skip the check, and the expression then
    // comes back unchecked. Building the checker collects the constants and checks the system's
    // update expressions again on each call.
    if (!system->hasErrors()) {
        TypeChecker checker(system, false);
        // The verdict is not returned, so a caller learns of a rejected expression from the
        // system's error list.
        checker.checkExpression(result);
    }
    return result;
}

} // namespace ZEDA
