// Typing of expressions and query formulas.

#include "zeda/typechecker.h"

#include "zeda/builtins.h"
#include "zeda/kinds.h"

#include <algorithm>
#include <optional>

using namespace ZEDA::Constants;

namespace ZEDA {

namespace {

// Gives types to expressions from the leaves upward and reports those that fit no rule.
// checkExpression handles the operands first and calls checkRule only when they all pass.
// checkRule asks groups of rules in turn: an empty optional means the kind belongs elsewhere,
// false means an error was reported. Types are set on one copy of an expression_t and read by the
// parent through another, so copies must share their node. Query forms end in checkPropertyForm,
// and checkProperty is the entry for a whole query, with limits that hold only at its top.
type_t make(kind_t kind) {
    return type_t::create(kind);
}

bool isFloat(const type_t &t) {
    return t.is(DOUBLE) || t.is(FLOATING);
}
bool isClock(const type_t &t) {
    return t.is(CLOCK);
}
bool isDiff(const type_t &t) {
    return t.is(DIFF);
}
bool isInt(const type_t &t) {
    return t.is(INT);
}
bool isNumber(const type_t &t) {
    return t.isIntegral() || isFloat(t);
}
bool isNumberOrClock(const type_t &t) {
    return isNumber(t) || isClock(t);
}
bool isFloatOrClock(const type_t &t) {
    return isFloat(t) || isClock(t);
}
// Wider than isInvariant, since plain invariants pass too. Rules that tell the two apart must
// therefore test isInvariant first.
bool isRateInvariant(const type_t &t) {
    return t.isInvariant() || t.is(RATE_INVARIANT);
}

/// Operands that make an arithmetic result a computed floating-point value.
bool isDoubleOperation(const type_t &a, const type_t &b) {
    return isNumberOrClock(a) && isNumberOrClock(b) && (isFloatOrClock(a) || isFloatOrClock(b));
}

/// Clock and clock, clock and int, or diff and int, in either order.
bool isClockComparison(const type_t &a, const type_t &b) {
    return (isClock(a) && isClock(b)) || (isClock(a) && isInt(b)) || (isInt(a) && isClock(b)) ||
           (isDiff(a) && isInt(b)) || (isInt(a) && isDiff(b));
}

// Relies on the order of the enumerators: a kind placed between COS and FLOOR counts as a function
// of one number. POW lies apart because it takes two operands and has its own rule.
bool isMathFunction(kind_t kind) {
    return kind >= COS && kind <= FLOOR && kind != POW;
}

bool isUnaryPathForm(kind_t kind) {
    return kind == EF || kind == EG || kind == AF || kind == AG || kind == AG_ROBUST || kind == EF_ROBUST ||
           kind == ROBUST_OTHER;
}

bool isBinaryPathForm(kind_t kind) {
    return kind == LEADS_TO || kind == A_UNTIL || kind == A_WEAK_UNTIL || kind == SCENARIO_PAIR;
}

// Another test on the order of the enumerators, as is isProbabilityForm below; moving or inserting
// kinds changes what these two accept.
bool isMitlForm(kind_t kind) {
    return kind >= MITL_FORMULA && kind <= MITL_ATOM;
}

bool isProbabilityForm(kind_t kind) {
    return kind >= PROBA_BOX_TEST && kind <= PROBA_EXPECTED;
}

/// Ends a rule by giving the expression the type of the kind.
auto typer(expression_t &expr) {
    return [&expr](kind_t kind) {
        expr.setType(make(kind));
        return true;
    };
}

} // namespace

bool TypeChecker::checkExpression(expression_t expr) {
    if (expr.empty()) {
        return true;
    }
    bool operandsPass = true;
    // The loop goes on after a failure, so errors in sibling operands are all reported in one
    // pass. Empty operands count as passing, which means rules may still meet them.
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (!checkExpression(expr[i])) {
            operandsPass = false;
        }
    }
    // A failed operand has been reported; nothing above it is examined.
    if (!operandsPass) {
        return false;
    }
    return checkRule(expr);
}

bool TypeChecker::checkRule(expression_t expr) {
    const auto typed = typer(expr);
    const auto untyped = [this, &expr] { return typeError(expr); };

    kind_t kind = expr.getKind();
    if (kind == BUILTIN) {
        // Its arguments are empty where the name is not called.
        return checkBuiltin(expr);
    }
    // Must come before the groups: d += 1.5 with a floating d would otherwise reach the
    // ASSIGN_PLUS rule, which takes only integers and costs on the left.
    if (isDoubleUpdateOrChoice(expr)) {
        return checkDoubleOperation(expr);
    }
    uint32_t size = expr.getSize();
    // A missing operand gets a default type_t, so the rules can take a and b without looking at
    // the size. A third operand is read from expr[2] where a rule needs it.
    type_t a = size > 0 ? expr[0].getType() : type_t();
    type_t b = size > 1 ? expr[1].getType() : type_t();
    // Each group of rules answers only for its own kinds.
    for (auto rule : {&TypeChecker::checkArithmeticRule, &TypeChecker::checkRelationRule,
                      &TypeChecker::checkConnectiveRule, &TypeChecker::checkAssignmentRule,
                      &TypeChecker::checkAccessRule}) {
        // The optional itself is tested, not the bool inside: a contained false still ends the
        // search, because that group owned the kind and has reported the error.
        if (const std::optional<bool> fits = (this->*rule)(expr, kind, a, b)) {
            return *fits;
        }
    }

    switch (kind) {
    // These kinds keep the type they already carry; nothing is set here.
    case IDENTIFIER:
    case CONSTANT:
    case DOUBLE:
    case DOT:
    case SYNC:
    case DEADLOCK:
    case LIST:
        return true;

    case RATE:
        if (isClock(a) || a.is(COST)) {
            return typed(RATE);
        }
        return untyped();

    case FRACTION:
        if (a.isIntegral() && b.isIntegral()) {
            return typed(FRACTION);
        }
        return untyped();

    case FORALL:
    case EXISTS:
    case SUM:
        return checkQuantifier(expr);

    default:
        break;
    }

    // Reached only by kinds that no group or case above has claimed. A clock is accepted as an
    // argument and read as a number, and the result is floating even for an integer.
    if (isMathFunction(kind)) {
        if (!isNumberOrClock(a)) {
            handleError(expr[0], "$Number_expected");
            return false;
        }
        return typed(FLOATING);
    }
    return checkPropertyForm(expr);
}

// Arithmetic: integers stay integers, clocks and differences shift by integers, the rest is floating.
std::optional<bool> TypeChecker::checkArithmeticRule(expression_t expr, kind_t kind, const type_t &a,
                                                     const type_t &b) {
    const auto typed = typer(expr);
    const auto untyped = [this, &expr] { return typeError(expr); };
    switch (kind) {
    case PLUS:
        // The order of the tests decides the type. With clocks x and y, x + 1 gives CLOCK and (x -
        // y) + 3 gives DIFF, while x + 0.5 fails the integer tests and ends as FLOATING.
        if (a.isIntegral() && b.isIntegral()) {
            return typed(INT);
        }
        if ((isInt(a) && isClock(b)) || (isClock(a) && isInt(b))) {
            return typed(CLOCK);
        }
        if ((isDiff(a) && isInt(b)) || (isInt(a) && isDiff(b))) {
            return typed(DIFF);
        }
        if (isDoubleOperation(a, b)) {
            return typed(FLOATING);
        }
        return untyped();

    case MINUS:
        if (a.isIntegral() && b.isIntegral()) {
            return typed(INT);
        }
        // Only clock minus integer remains a clock. x - y gives DIFF, and 5 - x matches neither
        // test, so isDoubleOperation makes it FLOATING.
        if (isClock(a) && isInt(b)) {
            return typed(CLOCK);
        }
        if ((isDiff(a) && isInt(b)) || (isInt(a) && isDiff(b)) || (isClock(a) && isClock(b))) {
            return typed(DIFF);
        }
        if (isDoubleOperation(a, b)) {
            return typed(FLOATING);
        }
        return untyped();

    case MULT:
    case DIV:
        if (a.isIntegral() && b.isIntegral()) {
            return typed(INT);
        }
        // Scaling a clock does not give a clock: 2 * x is FLOATING, so comparing it with an
        // integer gives BOOL and not INVARIANT.
        if (isDoubleOperation(a, b)) {
            return typed(FLOATING);
        }
        return untyped();

    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT:
    case MIN:
    case MAX:
        if (a.isIntegral() && b.isIntegral()) {
            return typed(INT);
        }
        return untyped();

    case UNARY_MINUS:
        if (a.isIntegral()) {
            return typed(INT);
        }
        // A negated clock is a computed number and no longer a clock, so -x cannot take part in a
        // clock comparison.
        if (isFloatOrClock(a)) {
            return typed(FLOATING);
        }
        return untyped();

    case POW: {
        // Both operands are tested before returning, so two bad operands give two errors.
        bool fits = true;
        if (!isNumberOrClock(b)) {
            handleError(expr[1], "$Number_expected");
            fits = false;
        }
        if (!isNumberOrClock(a)) {
            handleError(expr[0], "$Number_expected");
            fits = false;
        }
        return fits && typed(FLOATING);
    }

    default:
        return std::nullopt;
    }
}

// Comparisons: booleans on data, invariants, guards and constraints on clocks.
std::optional<bool> TypeChecker::checkRelationRule(expression_t expr, kind_t kind, const type_t &a,
                                                   const type_t &b) {
    const auto typed = typer(expr);
    const auto untyped = [this, &expr] { return typeError(expr); };
    switch (kind) {
    case LT:
    case LE:
    case GE:
    case GT:
        if (a.isIntegral() && b.isIntegral()) {
            return typed(BOOL);
        }
        // x <= 5 and x < y become INVARIANT, since both sides are clocks or integers. x < 2.5 is
        // no such comparison and falls to the next test, which makes it BOOL.
        if (isClockComparison(a, b)) {
            return typed(INVARIANT);
        }
        if ((isFloat(a) && isInt(b)) || (isInt(a) && isFloat(b)) ||
            (isFloatOrClock(a) && isFloatOrClock(b))) {
            return typed(BOOL);
        }
        return untyped();

    case EQ:
        // Equality on clocks is typed as a guard and not as an invariant: x == 5 gives GUARD where
        // x <= 5 gives INVARIANT. x' == 0 fails both this test and the data comparison and ends as
        // RATE_INVARIANT.
        if (isClockComparison(a, b)) {
            return typed(GUARD);
        }
        if (comparableTypes(a, b)) {
            return typed(BOOL);
        }
        if ((a.is(RATE) && isNumber(b)) || (isNumber(a) && b.is(RATE))) {
            return typed(RATE_INVARIANT);
        }
        return untyped();

    case NEQ:
        if (comparableTypes(a, b)) {
            return typed(BOOL);
        }
        // Unlike in isClockComparison, a pair of two clocks is not listed, so x != y passes only
        // if comparableTypes accepts it above.
        if ((isClock(a) && isInt(b)) || (isInt(a) && isClock(b)) || (isDiff(a) && isInt(b)) ||
            (isInt(a) && isDiff(b))) {
            return typed(CONSTRAINT);
        }
        return untyped();

    default:
        return std::nullopt;
    }
}

// Boolean connectives over data and clock constraints.
std::optional<bool> TypeChecker::checkConnectiveRule(expression_t expr, kind_t kind, const type_t &a,
                                                     const type_t &b) {
    const auto typed = typer(expr);
    const auto untyped = [this, &expr] { return typeError(expr); };
    switch (kind) {
    case AND:
        // The first match wins, and the tests run from the narrowest type to the widest, so the
        // result keeps the narrowest type that fits both sides. x <= 5 && x' == 0 fails the
        // invariant test because of the rate and becomes RATE_INVARIANT.
        if (a.isIntegral() && b.isIntegral()) {
            return typed(BOOL);
        }
        if (a.isInvariant() && b.isInvariant()) {
            return typed(INVARIANT);
        }
        if (isRateInvariant(a) && isRateInvariant(b)) {
            return typed(RATE_INVARIANT);
        }
        if (a.isGuard() && b.isGuard()) {
            return typed(GUARD);
        }
        if (a.isConstraint() && b.isConstraint()) {
            return typed(CONSTRAINT);
        }
        if (a.isFormula() && b.isFormula()) {
            return typed(FORMULA);
        }
        return untyped();

    case OR:
        if (a.isIntegral() && b.isIntegral()) {
            return typed(BOOL);
        }
        // Must stay ahead of the rate test below. isRateInvariant also accepts plain invariants,
        // so in the other order b || x <= 5 would be refused as a rate in a disjunction.
        if ((a.isIntegral() && b.isInvariant()) || (a.isInvariant() && b.isIntegral())) {
            return typed(INVARIANT);
        }
        if ((a.isIntegral() && isRateInvariant(b)) || (isRateInvariant(a) && b.isIntegral())) {
            // A location's clock rates are fixed while it is compiled, whatever the condition says: b || x'
            // == 0 (or b imply x' == 0) stopped x also where b held. A rate that depends on data is
            // written as its value, x' == (b ? 1 : 0).
            handleError(expr, "$Clock_rates_in_disjunctions_are_not_supported");
            return false;
        }
        if ((a.isIntegral() && b.isGuard()) || (a.isGuard() && b.isIntegral())) {
            return typed(GUARD);
        }
        if (a.isConstraint() && b.isConstraint()) {
            return typed(CONSTRAINT);
        }
        return untyped();

    case XOR:
        if (a.isIntegral() && b.isIntegral()) {
            return typed(BOOL);
        }
        return untyped();

    case NOT:
        if (a.isIntegral()) {
            return typed(BOOL);
        }
        // The result is the wide CONSTRAINT whatever the operand was, so negating a comparison
        // such as x <= 5 does not give an invariant.
        if (a.isConstraint()) {
            return typed(CONSTRAINT);
        }
        return untyped();

    default:
        return std::nullopt;
    }
}

// Assignments, increments and decrements: a writable left-hand side of a fitting type.
std::optional<bool> TypeChecker::checkAssignmentRule(expression_t expr, kind_t kind, const type_t &a,
                                                     const type_t &b) {
    const auto typed = typer(expr);
    switch (kind) {
    case ASSIGN:
        // An integer or boolean takes the value of a clock constraint, read from the clocks.
        if (a.isIntegral()) {
            readClocksAsValues(expr[1]);
        }
        // The right-hand type is read again instead of using b, which was taken before
        // readClocksAsValues had its chance to change it.
        if (!canAssign(a, expr[1].getType())) {
            handleError(expr, "$Incompatible_types");
            return false;
        }
        if (!checkWritable(expr[0])) {
            return false;
        }
        // Channels are no values: one cannot be given another's identity, not even inside an expression
        // (an update or statement of one is refused alike by the assignment-expression check).
        if (!isDataType(a)) {
            handleError(expr, "$Invalid_assignment_expression");
            return false;
        }
        // The whole takes the left-hand type, so in i = j = 2 the outer assignment is checked
        // against the type of j.
        expr.setType(a);
        return true;

    case ASSIGN_PLUS:
        // Soft errors: the whole keeps the left-hand type.
        if (!((isInt(a) || a.is(COST)) && b.isIntegral())) {
            handleError(expr, "$Increment_operator_can_only_be_used_for_integers_and_cost_variables");
        } else {
            checkWritable(expr[0]);
        }
        expr.setType(a);
        return true;

    case ASSIGN_MINUS:
    case ASSIGN_DIV:
    case ASSIGN_MOD:
    case ASSIGN_MULT:
    case ASSIGN_AND:
    case ASSIGN_OR:
    case ASSIGN_XOR:
    case ASSIGN_LSHIFT:
    case ASSIGN_RSHIFT:
        // Here a failure does stop the check, unlike for ASSIGN_PLUS, and a cost on the left is
        // refused.
        if (!a.isIntegral() || !b.isIntegral()) {
            handleError(expr, "$Non-integer_types_must_use_regular_assignment_operator");
            return false;
        }
        if (!checkWritable(expr[0])) {
            return false;
        }
        expr.setType(a);
        return true;

    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT:
        if (!checkWritable(expr[0])) {
            return false;
        }
        if (!isInt(a)) {
            handleError(expr, "$Integer_expected");
            return false;
        }
        return typed(INT);

    default:
        return std::nullopt;
    }
}

// Subscripts, conditionals, comma expressions and calls.
std::optional<bool> TypeChecker::checkAccessRule(expression_t expr, kind_t kind, const type_t &a,
                                                 const type_t &b) {
    const auto untyped = [this, &expr] { return typeError(expr); };
    const uint32_t size = expr.getSize();
    switch (kind) {
    case ARRAY: {
        if (!a.is(ARRAY)) {
            handleError(expr[0], "$Array_expected");
            return false;
        }
        type_t index = a.getArraySize();
        // An integer index fits an array sized by integers. An array over scalars needs a scalar
        // of the same set, because values of different sets are not interchangeable.
        if (index.is(INT) && b.isIntegral()) {
            // accepted
        } else if (index.is(SCALAR) && b.is(SCALAR)) {
            if (!sameScalarSet(index, b)) {
                handleError(expr[1], "$Incompatible_type");
                return false;
            }
        } else {
            handleError(expr[1], "$Incompatible_type");
        }
        // Also reached after the error in the last branch above, so that whatever uses the element
        // is still checked against the element type.
        expr.setType(a.getSub());
        return true;
    }

    case INLINE_IF:
        if (!a.isIntegral()) {
            handleError(expr, "$First_argument_of_inline_if_must_be_an_integer");
            return false;
        }
        // Both branches must agree because the whole takes the type of the first one. Conditionals
        // with a floating branch were handled earlier, so 1 and 2.5 are not compared here.
        if (!branchTypesMatch(b, expr[2].getType())) {
            handleError(expr, "$Incompatible_arguments_to_inline_if");
            return false;
        }
        expr.setType(b);
        return true;

    case COMMA:
        if (!isDataType(a) && !a.is(VOID_TYPE)) {
            handleError(expr[0], "$Incompatible_type_for_comma_expression");
            return false;
        }
        if (!isDataType(b) && !b.is(VOID_TYPE)) {
            handleError(expr[1], "$Incompatible_type_for_comma_expression");
            return false;
        }
        // The left value is thrown away, so only its effect can matter. The type of the whole is
        // that of the right side.
        warnIfNoEffect(expr[0]);
        expr.setType(b);
        return true;

    case FUNCALL: {
        // Prefixes are stripped first, as getKind would otherwise give the prefix and not
        // FUNCTION. Part 0 is the return type and operand 0 the callee, so argument i goes with
        // part i, starting at 1.
        type_t function = a.strip();
        if (function.getKind() != FUNCTION) {
            return untyped();
        }
        // After a wrong argument count (already reported by the builder) only the pairs that exist are
        // compared.
        uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(function.getSize()), size);
        bool fits = true;
        for (uint32_t i = 1; i < count; ++i) {
            if (!checkArgument(function[i], expr[i])) {
                fits = false;
            }
        }
        // No type is set: a call keeps the one it already has. Each compared argument was examined
        // even after an earlier one failed.
        return fits;
    }

    default:
        return std::nullopt;
    }
}

bool TypeChecker::checkWritable(expression_t expr) {
    if (isWritableLeftHandSide(expr)) {
        return true;
    }
    handleError(expr, "$Left_hand_side_value_expected");
    return false;
}

// Gives back false so that a rule can report and fail in one return statement.
bool TypeChecker::typeError(expression_t expr) {
    handleError(expr, "$Type_error");
    return false;
}

// Operand 0 is the bound variable and operand 1 the body, whose type decides the result. FORALL
// tests from narrow to wide, as AND does. UNKNOWN stands for a body that fits nothing.
bool TypeChecker::checkQuantifier(expression_t expr) {
    checkBoundVariableType(expr[0].getType());
    expression_t body = expr[1];
    type_t t = body.getType();
    kind_t result = UNKNOWN;
    switch (expr.getKind()) {
    case FORALL:
        if (t.isIntegral()) {
            result = BOOL;
        } else if (t.isInvariant()) {
            result = INVARIANT;
        } else if (isRateInvariant(t)) {
            result = RATE_INVARIANT;
        } else if (t.isGuard()) {
            result = GUARD;
        } else if (t.isConstraint()) {
            result = CONSTRAINT;
        } else {
            handleError(body, "$Boolean_expected");
        }
        break;
    case EXISTS:
        if (t.isIntegral()) {
            // EXISTS has no invariant result, since it is a disjunction over the values: with a
            // clock x, exists over x <= i is typed CONSTRAINT, where FORALL gives INVARIANT.
            result = BOOL;
        } else if (t.isConstraint()) {
            result = CONSTRAINT;
        } else {
            handleError(body, "$Boolean_expected");
        }
        break;
    default:
        if (t.isIntegral()) {
            result = INT;
        } else if (isFloatOrClock(t)) {
            result = FLOATING;
        } else {
            handleError(body, "$Integer_expected");
        }
        break;
    }
    // A side effect is reported but does not fail the quantifier, which still gets its type below.
    if (body.changesAnyVariable()) {
        handleError(body, "$Expression_must_be_side-effect_free");
    }
    // The body has already been reported by then; this adds a second error at the quantifier
    // itself and stops the checks above it.
    if (result == UNKNOWN) {
        handleError(expr, "$Type_error");
        return false;
    }
    expr.setType(make(result));
    return true;
}

// The table entry decides what is accepted: with integerArgument a clock or a double is refused,
// otherwise any number or clock will do. Arguments are all tested, except that an empty one ends
// the check at once, and the result type is set only if they all fit.
bool TypeChecker::checkBuiltin(expression_t expr) {
    const builtin_info_t &info = builtinInfo(expr.getValue());
    bool fits = true;
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (expr[i].empty()) {
            // The name without a call.
            handleError(expr, "$Type_error");
            return false;
        }
        type_t t = expr[i].getType();
        if (info.integerArgument ? !t.isIntegral() : !isNumberOrClock(t)) {
            handleError(expr[i], info.integerArgument ? "$Integer_expected" : "$Number_expected");
            fits = false;
        }
    }
    if (fits) {
        expr.setType(make(info.integerResult ? INT : FLOATING));
    }
    return fits;
}

bool TypeChecker::isDoubleUpdateOrChoice(expression_t expr) {
    switch (expr.getKind()) {
    case ASSIGN_PLUS:
    case ASSIGN_MINUS:
    case ASSIGN_MULT:
    case ASSIGN_DIV:
        return expr[0].getType().is(FLOATING);
    case INLINE_IF:
        return isFloat(expr[1].getType()) || isFloat(expr[2].getType());
    default:
        return false;
    }
}

bool TypeChecker::checkDoubleOperation(expression_t expr) {
    type_t a = expr[0].getType();
    if (expr.getKind() == INLINE_IF) {
        if (!a.isIntegral()) {
            handleError(expr, "$First_argument_of_inline_if_must_be_an_integer");
            return false;
        }
        // Clocks are not accepted in a branch here, so c ? x : 2.5 is an error, whereas the right
        // side of an update may be a clock.
        if (!isNumber(expr[1].getType()) || !isNumber(expr[2].getType())) {
            handleError(expr, "$Incompatible_arguments_to_inline_if");
            return false;
        }
        expr.setType(make(FLOATING));
        return true;
    }
    // The left side is known to be FLOATING by now, so any number or clock may be added,
    // subtracted, multiplied or divided in. Writability is tested last and reported only if the
    // operand fits.
    if (!isNumberOrClock(expr[1].getType())) {
        handleError(expr[1], "$Number_expected");
        return false;
    }
    if (!checkWritable(expr[0])) {
        return false;
    }
    expr.setType(a);
    return true;
}

// Query forms

bool TypeChecker::checkPropertyForm(expression_t expr) {
    kind_t kind = expr.getKind();
    // A path form with the wrong operands leaves the chain without a return and gets the common
    // type error at the end, as does a kind that nothing here knows.
    if (isUnaryPathForm(kind)) {
        if (expr.getSize() == 1 && expr[0].getType().isFormula()) {
            expr.setType(make(FORMULA));
            return true;
        }
    } else if (isBinaryPathForm(kind)) {
        if (expr.getSize() == 2 && expr[0].getType().isFormula() && expr[1].getType().isFormula()) {
            expr.setType(make(FORMULA));
            return true;
        }
    } else if (kind == SCENARIO || isMitlForm(kind)) {
        // An atom is compiled as a state condition: a clock, a double or a channel is none.
        if (kind == MITL_ATOM && !checkBooleanOperand(expr[0])) {
            return false;
        }
        // Operands need no further test, as checkExpression has passed them; only an atom has a
        // demand of its own.
        expr.setType(make(FORMULA));
        return true;
    } else if (isProbabilityForm(kind)) {
        return checkProbabilityForm(expr);
    } else if (kind == SIMULATE || kind == SIMULATE_FILTER) {
        return checkSimulation(expr);
    } else if (kind == SUP || kind == INF) {
        return checkValueProperty(expr);
    }
    handleError(expr, "$Type_error");
    return false;
}

bool TypeChecker::checkBoundVariable(expression_t expr) {
    // The run is bounded on a clock's own value: a shifted clock such as x + 1 is clock-typed too, but
    // names no clock to read the bound on.
    const kind_t kind = expr.getKind();
    // An integer literal may take the place of the clock. A size of 0 means a plain name, and
    // ARRAY and DOT allow forms like x[2] and P.x, while x + 1 has two operands and is refused.
    if (isIntLiteral(expr) || (hasClockType(expr) && (expr.getSize() == 0 || kind == ARRAY || kind == DOT))) {
        return true;
    }
    handleError(expr, "$Clock_expected");
    return false;
}

bool TypeChecker::checkComputableBound(expression_t expr) {
    // Tested first, so a bound that is neither known nor an integer gives one error, not two.
    if (!isCompileTimeComputable(expr)) {
        handleError(expr, "$Must_be_computable_at_compile_time");
        return false;
    }
    // Bounds and run counts are whole numbers: a fraction has no meaning for the run's step or time
    // counters, and the property compilation reads them as integers.
    if (expr.getType().isIntegral()) {
        return true;
    }
    handleError(expr, "$Integer_expected");
    return false;
}

bool TypeChecker::checkBooleanOperand(expression_t expr) {
    // checkExpression lets empty operands through, so emptiness has to be tested before the type
    // is read.
    if (!expr.empty() && expr.getType().isConstraint()) {
        return true;
    }
    handleError(expr, "$Boolean_expected");
    return false;
}

bool TypeChecker::checkProbabilityForm(expression_t expr) {
    kind_t kind = expr.getKind();
    // The forms have fixed layouts and are read by position below, so the size must be right
    // before any operand is touched. Only PROBA_BOX and PROBA_DIAMOND may have one operand more
    // than their four.
    uint32_t expected = kind == PROBA_COMPARE ? 8 : kind == PROBA_EXPECTED ? 5 : 4;
    // An estimation may carry a fixed run count as a fifth child.
    bool fixedRuns = (kind == PROBA_BOX || kind == PROBA_DIAMOND) && expr.getSize() == 5;
    if (expr.getSize() != expected && !fixedRuns) {
        handleError(expr, "$Type_error");
        return false;
    }
    // Every requirement is tested; each failure is reported at its operand.
    bool ok = true;
    switch (kind) {
    case PROBA_BOX_TEST:
    case PROBA_DIAMOND_TEST:
        // ok &= makes the call whatever ok holds, where && would skip the calls after the first
        // failure and lose their errors.
        ok &= checkBoundVariable(expr[0]);
        ok &= checkComputableBound(expr[1]);
        ok &= checkBooleanOperand(expr[2]);
        break;
    case PROBA_BOX:
    case PROBA_DIAMOND:
        ok &= checkBoundVariable(expr[0]);
        if (kind == PROBA_DIAMOND) {
            ok &= checkBooleanOperand(expr[1]);
        }
        ok &= checkComputableBound(expr[2]);
        ok &= checkBooleanOperand(expr[3]);
        if (fixedRuns) {
            ok &= checkComputableBound(expr[4]);
        }
        break;
    case PROBA_COMPARE:
        // Two runs of four operands lie side by side: 0 to 3 for the first and 4 to 7 for the
        // second, each with its variable first, its bound second and its condition last.
        ok &= checkBoundVariable(expr[0]);
        ok &= checkBoundVariable(expr[4]);
        ok &= checkComputableBound(expr[1]);
        ok &= checkBooleanOperand(expr[3]);
        ok &= checkComputableBound(expr[5]);
        ok &= checkBooleanOperand(expr[7]);
        break;
    default: // PROBA_EXPECTED
        ok &= checkBoundVariable(expr[0]);
        ok &= checkComputableBound(expr[1]);
        ok &= checkComputableBound(expr[2]);
        // The value to be estimated may be a number or a clock, and needs no value at compile
        // time, unlike the two bounds before it.
        if (!hasNumberType(expr[3]) && !hasClockType(expr[3])) {
            handleError(expr[3], "$Integer_expected");
            ok = false;
        }
        break;
    }
    if (ok) {
        expr.setType(make(FORMULA));
    }
    return ok;
}

bool TypeChecker::checkSimulation(expression_t expr) {
    bool filtered = expr.getKind() == SIMULATE_FILTER;
    uint32_t size = expr.getSize();
    // Three operands come first: a literal run count, the bounded variable and the bound. A
    // filtered simulation adds its filter and another literal count at the end, which makes five.
    if (size < (filtered ? 5u : 3u)) {
        handleError(expr, "$Type_error");
        return false;
    }
    // These checks stop at the first failure.
    if (!isIntLiteral(expr[0])) {
        handleError(expr[0], "$Integer_expected");
        return false;
    }
    if (!checkBoundVariable(expr[1])) {
        return false;
    }
    if (!checkComputableBound(expr[2])) {
        return false;
    }
    uint32_t end = size;
    if (filtered) {
        // The recorded expressions lie between the fixed front and the filter. With seven operands
        // end is 5, so 3 and 4 are recorded, 5 is the filter and 6 the count.
        end = size - 2;
        expression_t runs = expr[size - 1];
        expression_t filter = expr[size - 2];
        if (!isIntLiteral(runs)) {
            handleError(runs, "$Integer_expected");
            return false;
        }
        // Type and side effects are both reported for the filter before the check stops. The loop
        // over recorded expressions does the same, one expression at a time.
        bool fits = true;
        if (!filter.getType().isConstraint()) {
            handleError(filter, "$Boolean_expected");
            fits = false;
        }
        if (filter.changesAnyVariable()) {
            handleError(filter, "$Property_must_be_side-effect_free");
            fits = false;
        }
        if (!fits) {
            return false;
        }
    }
    for (uint32_t i = 3; i < end; ++i) {
        expression_t recorded = expr[i];
        bool fits = true;
        if (!hasNumberType(recorded) && !hasClockType(recorded)) {
            handleError(recorded, "$Integer_or_clock_expected");
            fits = false;
        }
        if (recorded.changesAnyVariable()) {
            handleError(recorded, "$Property_must_be_side-effect_free");
            fits = false;
        }
        if (!fits) {
            return false;
        }
    }
    expr.setType(make(FORMULA));
    return true;
}

bool TypeChecker::checkValueProperty(expression_t expr) {
    if (expr.getSize() != 2) {
        handleError(expr, "$Type_error");
        return false;
    }
    if (!expr[0].getType().isConstraint()) {
        handleError(expr[0], "$Boolean_expected");
        return false;
    }
    expression_t list = expr[1];
    std::vector<expression_t> elements;
    // A single expression is treated as a list of one, so the loop below serves both forms.
    if (list.getKind() == LIST) {
        for (uint32_t i = 0; i < list.getSize(); ++i) {
            elements.push_back(list[i]);
        }
    } else {
        elements.push_back(list);
    }
    // Stops at the first element that fails. Integers and clocks are accepted, while a floating
    // element is a type error.
    for (expression_t &element : elements) {
        type_t t = element.getType();
        if (t.isIntegral() && element.changesAnyVariable()) {
            handleError(element, "$Expression_must_be_side-effect_free");
            return false;
        }
        if (!t.isIntegral() && !t.is(CLOCK)) {
            handleError(element, "$Type_error");
            return false;
        }
    }
    expr.setType(make(FORMULA));
    return true;
}

void TypeChecker::checkProperty(expression_t formula) {
    // Nothing more is tested after a failure, because the type read below would not have been set.
    // The tests that follow are independent and can each add an error.
    if (!checkExpression(formula)) {
        return;
    }
    if (formula.changesAnyVariable()) {
        handleError(formula, "$Property_must_be_side-effect_free");
    }
    if (!formula.getType().isFormula()) {
        handleError(formula, "$Property_must_be_a_valid_formula");
    }
    kind_t kind = formula.getKind();
    // These forms carry bounds, clocks or value lists that are not conditions, and the nesting
    // test below would wrongly report them.
    bool ownRules = isProbabilityForm(kind) || kind == SIMULATE || kind == SIMULATE_FILTER || kind == SUP ||
                    kind == INF || kind == SCENARIO || isMitlForm(kind);
    if (!ownRules) {
        for (uint32_t i = 0; i < formula.getSize(); ++i) {
            // The path rules accept any formula as operand, so nesting gets past them and is
            // caught here. In A[] E<> p the inner part is typed FORMULA and not a constraint, so
            // it is reported.
            if (!formula[i].getType().isConstraint()) {
                handleError(formula[i], "$Nesting_of_path_quantifiers_is_not_allowed");
            }
        }
    }
}

} // namespace ZEDA
