// Checks of declared types, initialisers, functions, instances and processes.

#include "zeda/kinds.h"
#include "zeda/statement.h"
#include "zeda/typechecker.h"

#include <iostream>
#include <limits>

using namespace ZEDA::Constants;

namespace ZEDA {

// Walks declared types through their prefixes and parts, and checks initialisers, function bodies,
// template instances and processes, reporting problems through handleError and carrying on.
// checkType hands constOrMeta down its recursion to tell inner layers that an outer one restricts
// them. visitVariable checks the type first, then has checkExpression type the initialiser, and
// only then lets checkInitialiser match the two and stores the result. evaluateConstant follows
// the initialisers of compile-time variables to work out array sizes. visitFunction leaves in the
// function_t the changes and dependencies that callers see.
void TypeChecker::checkType(type_t type, bool constOrMeta) {
    switch (type.getKind()) {
    case CONSTANT:
    case META:
        // The flag stays on below the prefix, so a const clock reaches the default case with
        // constOrMeta true and is refused, while a const int ends at INT and passes.
        checkType(type[0], true);
        break;
    case ARRAY:
        if (type[1].is(RANGE)) {
            // The size is a type of its own, so it is checked with the flag off; a const or meta
            // prefix is passed on to the elements instead.
            checkType(type[1], false);
        } else {
            handleError(type, "$Invalid_array_size");
        }
        checkType(type[0], constOrMeta);
        break;
    case INT:
    case BOOL:
    case FLOATING:
        break;
    case RANGE: {
        if (!type.is(INT) && !type.is(SCALAR)) {
            handleError(type, "$Range_over_this_type_not_allowed");
        }
        auto bounds = type.getRange();
        for (expression_t bound : {bounds.first, bounds.second}) {
            // An absent bound is skipped, and one that fails checkExpression has already been
            // reported. The two tests below are independent, so one bound can draw both errors.
            if (bound.empty() || !checkExpression(bound)) {
                continue;
            }
            if (!bound.getType().is(INT)) {
                handleError(bound, "$Integer_expected");
            }
            if (!isCompileTimeComputable(bound)) {
                handleError(bound, "$Must_be_computable_at_compile_time");
            }
        }
        break;
    }
    case LABEL:
        checkType(type[0], constOrMeta);
        break;
    case RECORD:
        for (size_t i = 0; i < type.getSize(); ++i) {
            // Fields are checked with the flag on even when the struct has no prefix, so a field
            // whose kind falls to the default case, such as a clock, is refused.
            checkType(type[i], true);
        }
        break;
    case REF:
        // getKind gives the outermost layer, here REF, while is() also looks below it, which is
        // how the same type object can answer for what it refers to.
        if (!type.isIntegral() && !type.is(ARRAY) && !type.is(RECORD) && !type.is(CHANNEL) &&
            !type.is(CLOCK) && !type.is(SCALAR) && !type.is(FLOATING)) {
            handleError(type, "$Reference_to_this_type_not_allowed");
        }
        checkType(type[0], constOrMeta);
        break;
    case URGENT:
        if (!type.is(LOCATION) && !type.is(CHANNEL)) {
            handleError(type, "$Prefix_urgent_only_allowed_for_locations_and_channels");
        }
        checkType(type[0], constOrMeta);
        break;
    case COMMITTED:
        if (!type.is(LOCATION)) {
            handleError(type, "$Prefix_committed_only_allowed_for_locations");
        }
        checkType(type[0], constOrMeta);
        break;
    case BROADCAST:
        if (!type.is(CHANNEL)) {
            handleError(type, "$Prefix_broadcast_only_allowed_for_channels");
        }
        checkType(type[0], constOrMeta);
        break;
    default:
        if (constOrMeta) {
            handleError(type, "$This_type_cannot_be_declared_const_or_meta");
        }
        break;
    }
}

/// The builders make the type of a bound variable (quantifier, iteration) constant; the declared type is
/// what the user wrote under that prefix.
void TypeChecker::checkBoundVariableType(type_t type) {
    // Passing type[0] steps over the builder's prefix, so the CONSTANT case of checkType does not
    // raise the flag for it.
    if (type.getKind() == CONSTANT && type.getSize() > 0) {
        checkType(type[0]);
    } else {
        checkType(type);
    }
}

// Folds an expression to a number by recursion and returns false once a needed part is unknown.
// value may already be written when the result is false, so callers may read it only after true.
// For 2 + 3 * 4 the recursion gives a = 2 and b = 12, then value = 14.
bool TypeChecker::evaluateConstant(expression_t expr, int64_t &value, int depth) const {
    // Deep enough for any sensible constant definition, shallow enough to stop on a cycle.
    if (expr.empty() || depth > 64) {
        return false;
    }
    int64_t a = 0;
    int64_t b = 0;
    kind_t kind = expr.getKind();
    switch (kind) {
    case CONSTANT:
        value = expr.getValue();
        return true;
    case IDENTIFIER: {
        symbol_t symbol = expr.getSymbol();
        if (!compileTimeValues.contains(symbol) || symbol.getData() == nullptr) {
            return false;
        }
        // Compile-time symbols with a record are variables (constant parameters carry none).
        const auto *variable = static_cast<const variable_t *>(symbol.getData());
        // A name is worth what its initialiser folds to: with N = 4 and M = N + 1, M gives 5.
        // Passing depth + 1 is what ends a cycle of names.
        return evaluateConstant(variable->initialiser, value, depth + 1);
    }
    case UNARY_MINUS:
        if (!evaluateConstant(expr[0], a, depth + 1)) {
            return false;
        }
        value = -a;
        break;
    case PLUS:
    case MINUS:
    case MULT:
    case DIV:
    case MOD:
    case MIN:
    case MAX:
        if (!evaluateConstant(expr[0], a, depth + 1) || !evaluateConstant(expr[1], b, depth + 1)) {
            return false;
        }
        switch (kind) {
        case PLUS:
            value = a + b;
            break;
        case MINUS:
            value = a - b;
            break;
        case MULT:
            value = a * b;
            break;
        case DIV:
        case MOD:
            // Zero must be caught before dividing, which would be undefined. Division truncates
            // towards zero, so -7 / 2 gives -3 and -7 % 2 gives -1.
            if (b == 0) {
                return false;
            }
            value = kind == DIV ? a / b : a % b;
            break;
        case MIN:
            value = a < b ? a : b;
            break;
        default:
            value = a > b ? a : b;
            break;
        }
        break;
    case INLINE_IF:
        if (!evaluateConstant(expr[0], a, depth + 1)) {
            return false;
        }
        // Only the chosen branch is folded, so 1 ? 5 : 1 / 0 gives 5. The condition must fold too,
        // and a comparison has no case here, so it makes the whole unknown.
        return evaluateConstant(a != 0 ? expr[1] : expr[2], value, depth + 1);
    default:
        return false;
    }
    // Working in 64 bits lets an overflow show instead of wrapping: -2147483648 / -1 gives
    // 2147483648, one above the 32-bit maximum, and the result is false.
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

/// An array initialiser must give exactly one element per array element. The size is compared only when
/// it is known here (a size that depends on a template parameter is not).
void TypeChecker::checkArraySize(type_t type, expression_t init) {
    type_t index = type.getArraySize();
    if (!index.is(RANGE)) {
        return;
    }
    auto bounds = index.getRange();
    int64_t lower = 0;
    int64_t upper = 0;
    if (!evaluateConstant(bounds.first, lower) || !evaluateConstant(bounds.second, upper)) {
        return;
    }
    // Both bounds are inclusive: [0,3] gives 3 - 0 + 1 = 4, so a list of three elements is
    // reported. Bounds in reverse, such as [0,-3], count as empty and not as -2.
    int64_t size = upper < lower ? 0 : upper - lower + 1;
    if (size != static_cast<int64_t>(init.getSize())) {
        handleError(init, "$Wrong_number_of_elements_in_array_initialiser");
    }
}

// Fits an initialiser to the declared type by walking both together. What can be assigned comes
// back unchanged; other lists are rebuilt, nested ones included, and carry the declared type.
// Something is returned even after an error, and a struct's list may then hold empty slots.
expression_t TypeChecker::checkInitialiser(type_t type, expression_t init) {
    type_t initType = init.getType();
    if (canAssign(type, initType)) {
        return init;
    }
    // Element labels of a list initialiser are the field labels of its type.
    auto labelOf = [&initType](uint32_t i) {
        return initType != type_t() && i < initType.getRecordSize() ? initType.getRecordLabel(i)
                                                                    : std::string();
    };
    if (type.is(ARRAY) && init.getKind() == LIST) {
        type_t element = type.getSub();
        std::vector<expression_t> result(init.getSize());
        checkArraySize(type, init);
        for (uint32_t i = 0; i < init.getSize(); ++i) {
            if (!labelOf(i).empty()) {
                handleError(init[i], "$Field_name_not_allowed_in_array_initialiser");
            }
            result[i] = checkInitialiser(element, init[i]);
        }
        return expression_t::createNary(LIST, result, init.getPosition(), type);
    }
    // Only a struct has fields; reading a list against any other type would take the parts of that
    // type (the bounds of a range, say) for fields.
    if (type.is(RECORD)) {
        size_t fields = type.getRecordSize();
        std::vector<expression_t> result(fields);
        size_t field = 0;
        // An initialiser that is not a list supplies no elements, so the slots stay empty and the
        // struct is reported as incomplete below.
        uint32_t elements = init.getKind() == LIST ? init.getSize() : 0;
        for (uint32_t n = 0; n < elements; ++n) {
            std::string label = labelOf(n);
            if (!label.empty()) {
                // A label moves the cursor and unlabelled elements go on from there. For fields a,
                // b, c the list {b: 1, 2, a: 3} fills b with 1, c with 2 and a with 3.
                int32_t index = type.findIndexOf(label);
                if (index < 0) {
                    handleError(init[n], "$Unknown_field");
                    break;
                }
                field = static_cast<size_t>(index);
            }
            if (field >= fields) {
                handleError(init[n], "$Too_many_elements_in_initialiser");
                break;
            }
            // The first value given for a field is kept. The cursor moves on after a duplicate as
            // well, so later elements keep their places.
            if (result[field].empty()) {
                result[field] = checkInitialiser(type.getFieldType(field), init[n]);
            } else {
                handleError(init[n], "$Multiple_initialisers_for_field");
            }
            ++field;
        }
        for (const expression_t &slot : result) {
            if (slot.empty()) {
                handleError(init, "$Incomplete_initialiser");
                break;
            }
        }
        return expression_t::createNary(LIST, result, init.getPosition(), type);
    }
    handleError(init, "$Invalid_initialiser");
    return init;
}

bool TypeChecker::checkArgument(type_t parameter, expression_t argument) {
    if (argumentFits(parameter, argument)) {
        return true;
    }
    handleError(argument, "$Incompatible_argument");
    return false;
}

void TypeChecker::visitVariable(variable_t &variable) {
    type_t type = variable.symbol.getType();
    checkType(type);
    expression_t init = variable.initialiser;
    if (init.empty() || !checkExpression(init)) {
        return;
    }
    // The tests form one chain, so a variable gets at most one of these two errors, and its
    // initialiser is replaced only when both tests pass.
    if (!isCompileTimeComputable(init)) {
        try {
            std::cerr << init.toString() << std::endl;
        } catch (const std::exception &) {
            // The text is only an aid; the error below is what counts.
        }
        handleError(init, "$Must_be_computable_at_compile_time");
    } else if (init.changesAnyVariable()) {
        handleError(init, "$Initialiser_must_be_side-effect_free");
    } else {
        variable.initialiser = checkInitialiser(type, init);
    }
}

void TypeChecker::visitFunction(function_t &function) {
    type_t type = function.symbol.getType();
    type_t returnType = type[0];
    checkType(returnType);
    if (!returnType.is(VOID_TYPE) && !isReturnableType(returnType)) {
        handleError(returnType, "$Invalid_return_type");
    }
    // A parameter passed by value is stored as a local of the function, and void has no storage.
    for (uint32_t i = 1; i < type.getSize(); ++i) {
        if (!type[i].is(REF) && type[i].stripArray().is(VOID_TYPE)) {
            handleError(type[i], "$Type_is_not_allowed_in_functions");
        }
    }
    if (function.body == nullptr) {
        return;
    }
    // Set only while the body is being visited and cleared straight after, so that checks outside
    // a function do not find a stale one.
    currentFunction = &function;
    function.body->accept(this);
    currentFunction = nullptr;

    CollectChangesVisitor changes(function.changes);
    function.body->accept(&changes);
    CollectDependenciesVisitor dependencies(function.dependencies);
    function.body->accept(&dependencies);

    // What the function does to its own locals and parameters is invisible to its callers.
    for (variable_t &local : function.locals) {
        function.changes.erase(local.symbol);
        function.dependencies.erase(local.symbol);
    }
    frame_t frame = function.body->frame;
    // type[0] is the return type, so there is one parameter fewer than parts; the test keeps the
    // unsigned subtraction from wrapping. The loop relies on the body's frame opening with the
    // parameters.
    uint32_t parameters = type.getSize() > 0 ? static_cast<uint32_t>(type.getSize() - 1) : 0;
    for (uint32_t i = 0; i < parameters && i < frame.getSize(); ++i) {
        symbol_t parameter = frame.getSymbol(i);
        function.changes.erase(parameter);
        function.dependencies.erase(parameter);
    }
    // Callers need only the variables a call may read. Keeping the functions it calls as well made each
    // function of a chain of calls hold every function below it: memory quadratic in the chain's length.
    std::erase_if(function.dependencies,
                  [](const symbol_t &symbol) { return symbol.getType().strip().is(FUNCTION); });
}

void TypeChecker::visitInstance(instance_t &instance) {
    type_t type = instance.symbol.getType();
    // The parts of the instance's type are the parameters still free, and the bound ones follow
    // them in instance.parameters. With one free and two arguments, the second loop visits indices
    // 1 and 2.
    size_t free = type.getSize();
    for (size_t i = 0; i < free; ++i) {
        checkType(type[i]);
    }
    frame_t parameters = instance.parameters;
    for (size_t i = free; i < free + instance.arguments && i < parameters.getSize(); ++i) {
        symbol_t parameter = parameters.getSymbol(static_cast<int32_t>(i));
        auto bound = instance.mapping.find(parameter);
        if (bound == instance.mapping.end()) {
            continue;
        }
        expression_t argument = bound->second;
        if (!checkExpression(argument)) {
            continue;
        }
        if (argument.changesAnyVariable()) {
            handleError(argument, "$Argument_must_be_side-effect_free");
            continue;
        }
        type_t parameterType = parameter.getType();
        // A reference that is not constant needs a variable to stand for. A value or a constant
        // reference needs an argument known at compile time.
        bool acceptable = parameterType.is(REF) && !parameterType.isConstant()
                              ? refersToOneVariable(argument)
                              : isCompileTimeComputable(argument);
        if (!acceptable) {
            handleError(argument, "$Incompatible_argument");
        } else {
            checkArgument(parameterType, argument);
        }
    }
}

void TypeChecker::visitProcess(instance_t &process) {
    for (size_t i = 0; i < process.unbound && i < process.parameters.getSize(); ++i) {
        symbol_t parameter = process.parameters.getSymbol(static_cast<int32_t>(i));
        type_t type = parameter.getType();
        // REF is excluded on its own because a reference to a range can also answer to RANGE. The
        // test on restricted is separate, so one parameter can draw both errors.
        if ((!type.is(SCALAR) && !type.is(RANGE)) || type.is(REF)) {
            handleError(type, "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar");
        }
        if (process.restricted.count(parameter) > 0) {
            handleError(type, "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                              "declaration_or_select_expression");
        }
    }
}

void TypeChecker::visitInstanceLine(instanceLine_t &) {}

} // namespace ZEDA
