/*
 * Builds expression and type trees from a sequence of callbacks, in postfix order: operands are
 * pushed first, and each operation pops what it needs and pushes one result. Expressions and types
 * live on two separate stacks, while a third stack of frames decides what a name means. Nodes take
 * the builder's current position, so that must be set before each call. Mistakes in the model are
 * reported through handleError, or thrown as TypeException, often after a placeholder has been
 * pushed so that later operations still find their operands. Too few entries on a stack is a
 * caller's error and throws Bug.
 */
#include "zeda/expressionbuilder.h"

#include "base/exceptions.h"
#include "zeda/builtins.h"

#include <boost/format.hpp>

namespace ZEDA {

using namespace Constants;

namespace {

// Nodes that the builder stamps with the whole-model span rather than the current position.
const position_t WHOLE_MODEL;

// A bounded MITL operator: the left formula, the interval ends as constants, the right formula.
expression_t boundedMitl(kind_t kind, expression_t left, int32_t low, int32_t high, expression_t right,
                         const position_t &position) {
    // The four children sit at fixed indices: left formula 0, lower end 1, upper end 2, right
    // formula 3. Until and release share this layout, so code that reads one can read the other.
    return expression_t::createNary(kind,
                                    {std::move(left), expression_t::createConstant(low, WHOLE_MODEL),
                                     expression_t::createConstant(high, WHOLE_MODEL), std::move(right)},
                                    position, type_t());
}

// The atom over the constant 1 (true) or 0 (false) that stands for the missing side of eventually and
// always.
expression_t mitlConstantAtom(int32_t value) {
    return expression_t::createUnary(MITL_ATOM, expression_t::createConstant(value, WHOLE_MODEL), WHOLE_MODEL,
                                     type_t());
}

// Whether the checker will type the operand as an integer: an integer constant, a name of an integer
// or boolean or an element of an array of them, or a sum of such names and constants already regrouped.
bool isPlainInteger(const expression_t &e) {
    // This runs while the tree is still being built, before the checker has set types, so the
    // answer comes from the node's kind and the declared type of its symbol. Kinds not listed give
    // false, which merely keeps the ordinary binary node.
    switch (e.getKind()) {
    case CONSTANT:
        return true;
    case IDENTIFIER:
        return e.getSymbol().getType().isIntegral();
    case ARRAY:
        return isPlainInteger(e[0]);
    case PLUS:
        // A regrouped sum carries its operand count as a nonzero value. With integers a, b and c,
        // a + b becomes a chain link, so adding c extends the chain. With a clock x, x + 1 is an
        // ordinary binary node without a count, so x + 1 + 2 stays ordinary as well.
        return e.getValue() != 0;
    default:
        return false;
    }
}

// Whether `left kind right` may be regrouped: && and || always, since both are associative along with
// their short-circuit, and + over integers, whose sum wraps; a sum of doubles or clocks keeps its
// grouping.
bool isRegroupable(kind_t kind, const expression_t &left, const expression_t &right) {
    // Both sides must qualify for a sum: one operand that is not a plain integer is enough to keep
    // the grouping as written.
    return kind == AND || kind == OR || (kind == PLUS && isPlainInteger(left) && isPlainInteger(right));
}

} // namespace

// Dependency closure over variable initialisers.

variable_t *variableOf(const symbol_t &symbol) {
    // Only variables carry a variable record; every other kind of declaration is told by its type.
    symbol_t s = symbol;
    // A symbol without a record, such as the bound name added by exprForAllBegin, ends here.
    void *data = s.getData();
    if (data == nullptr) {
        return nullptr;
    }
    // The data pointer is untyped, so this list is what keeps the cast below valid. A new kind of
    // declaration that stores some other record in its symbol must be added here, or its record
    // would be read as a variable_t.
    switch (s.getType().strip().getKind()) {
    case FUNCTION:
    case LOCATION:
    case BRANCHPOINT:
    case INSTANCE:
    case LSC_INSTANCE:
    case PROCESS:
    case PROCESS_FROM_INSTANCE:
    case INSTANCE_LINE:
    case TYPEDEF:
        return nullptr;
    default:
        return static_cast<variable_t *>(data);
    }
}

// Adds to the closure the symbols the expression may read, then those read by the initialisers of
// the variables found, and so on. If N is initialised with M + 1 and M with 2, the expression N -
// 1 adds both N and M. An empty expression adds nothing.
void collectDependencyClosure(std::set<symbol_t> &closure, const expression_t &expr) {
    std::set<symbol_t> work;
    if (!expr.empty()) {
        expr.collectDependencies(work);
    }
    while (!work.empty()) {
        symbol_t symbol = *work.begin();
        work.erase(work.begin());
        // Only a newly inserted symbol is expanded, which skips repeats and ends the loop even if
        // initialisers refer to each other. It also means that symbols already in the set on entry
        // are not followed again, so the caller must pass a set whose members were expanded
        // before, or an empty one.
        if (closure.insert(symbol).second) {
            variable_t *variable = variableOf(symbol);
            if (variable != nullptr && !variable->initialiser.empty()) {
                variable->initialiser.collectDependencies(work);
            }
        }
    }
}

// Construction and stacks

void ExpressionBuilder::ExpressionFragments::pop(uint32_t n) {
    // The sizes are unsigned, so without this test the subtraction below would wrap to a huge size
    // instead of failing.
    if (n > size()) {
        throw Bug("ExpressionFragments::pop: fewer fragments than requested");
    }
    resize(size() - n);
}

// Hides the vector's own push_back so that the depth limit is applied wherever the builder pushes
// an expression. The recursive walks over expressions use call stack in proportion to the depth,
// which this limit bounds.
void ExpressionBuilder::ExpressionFragments::push_back(expression_t expr) {
    if (expr.getDepth() <= MAX_DEPTH) {
        // The qualified name selects the vector's function; an unqualified call would call this
        // method again without end.
        std::vector<expression_t>::push_back(std::move(expr));
        return;
    }
    // The stack grows by one even on failure: a boolean 0 takes the place of the deep tree before
    // the exception leaves. Code that follows a push in the calling method does not run in that
    // case.
    expression_t placeholder = expression_t::createConstant(0, expr.getPosition());
    placeholder.setType(type_t::create(BOOL, expr.getPosition()));
    std::vector<expression_t>::push_back(std::move(placeholder));
    throw TypeException("$expression_nested_too_deeply");
}

// The global frame is the bottom of the scope stack, and popFrame refuses to remove it, so
// frames.back() is valid from here until the destructor.
ExpressionBuilder::ExpressionBuilder(TimedAutomataSystem *system)
    : system(system), currentTemplate(nullptr), scalarsetCount(0) {
    frames.push_back(system->getGlobals().frame);
}

ExpressionBuilder::~ExpressionBuilder() {
    frames.clear();
    typeFragments.clear();
    fragments.clear();
}

void ExpressionBuilder::pushFrame(frame_t frame) {
    frames.push_back(frame);
}

void ExpressionBuilder::popFrame() {
    if (frames.size() <= 1) {
        throw Bug("ExpressionBuilder::popFrame: no scope open above the global one");
    }
    frames.pop_back();
}

// Asks only the innermost frame. Names of outer scopes are reached through the parent a frame was
// created with, as exprForAllBegin does, and not by walking this stack.
bool ExpressionBuilder::resolve(const std::string &name, symbol_t &symbol) {
    return frames.back().resolve(name, symbol);
}

expression_t ExpressionBuilder::makeConstant(int32_t value) {
    return expression_t::createConstant(value, position);
}

expression_t &ExpressionBuilder::topExpression() {
    return expressionAt(0);
}

// The handle is copied before the pop, because topExpression returns a reference into the vector
// that the pop makes invalid. Operands come off in reverse, so callers take the right operand
// first and the left one second.
expression_t ExpressionBuilder::popExpression() {
    expression_t top = topExpression();
    fragments.pop_back();
    return top;
}

// Counts from the top: depth 0 is the last expression pushed. With a, b, c pushed in that order,
// depth 2 gives a. The reference is valid only until the stack next changes.
expression_t &ExpressionBuilder::expressionAt(uint32_t depth) {
    if (depth >= fragments.size()) {
        throw Bug("ExpressionBuilder: expression stack holds too few fragments");
    }
    return fragments[fragments.size() - 1 - depth];
}

type_t ExpressionBuilder::popType() {
    type_t top = topType();
    typeFragments.pop_back();
    return top;
}

type_t &ExpressionBuilder::topType() {
    if (typeFragments.empty()) {
        throw Bug("ExpressionBuilder: type stack is empty");
    }
    return typeFragments.back();
}

// The prefix is a set of bits for the channel prefixes: 2 is urgent, 4 is broadcast, and 6 is
// both, with broadcast as the outer wrapper. Values without a case, such as 0 or 3, return the
// type unchanged.
type_t ExpressionBuilder::applyPrefix(int32_t prefix, type_t type) {
    switch (prefix) {
    case 1:
        return type_t::createPrefix(type, CONSTANT, position);
    case 2:
        return type_t::createPrefix(type, URGENT, position);
    case 4:
        return type_t::createPrefix(type, BROADCAST, position);
    case 6:
        return type_t::createPrefix(type_t::createPrefix(type, URGENT, position), BROADCAST, position);
    case 8:
        return type_t::createPrefix(type, META, position);
    default:
        return type;
    }
}

bool ExpressionBuilder::allowProcessReferences() {
    return false;
}

// Positions and diagnostics

void ExpressionBuilder::addPosition(uint32_t position, int32_t offset, int32_t line,
                                    const std::string &path) {
    system->addPosition(position, offset, line, path);
}

// Records the message at the current position and returns. Unlike a thrown TypeException it does
// not stop the calling method, which must still leave the stack in the shape later operations
// expect.
void ExpressionBuilder::handleError(const std::string &message) {
    system->addError(position, message);
}

void ExpressionBuilder::handleWarning(const std::string &message) {
    system->addWarning(position, message);
}

bool ExpressionBuilder::isType(const char *name) {
    symbol_t symbol;
    return resolve(name, symbol) && symbol.getType().getKind() == TYPEDEF;
}

// Types

void ExpressionBuilder::typeDuplicate() {
    // The type is copied out first, since topType gives a reference into the vector that the push
    // may reallocate.
    type_t top = topType();
    typeFragments.push_back(top);
}

void ExpressionBuilder::typePop() {
    popType();
}

void ExpressionBuilder::typeBool(int32_t prefix) {
    typeFragments.push_back(applyPrefix(prefix, type_t::create(BOOL, position)));
}

void ExpressionBuilder::typeInt(int32_t prefix) {
    // A constant integer gets no range, so its initialiser is not held to the default bounds; any
    // other plain integer is limited to -32767 to 32767 below.
    if (prefix == 1) {
        typeFragments.push_back(type_t::createPrefix(type_t::create(INT, position), CONSTANT, position));
        return;
    }
    type_t range = type_t::createRange(type_t::create(INT, position), makeConstant(-32767),
                                       makeConstant(32767), position);
    typeFragments.push_back(applyPrefix(prefix, range));
}

void ExpressionBuilder::typeDouble(int32_t prefix) {
    typeFragments.push_back(applyPrefix(prefix, type_t::create(FLOATING, position)));
}

void ExpressionBuilder::typeBoundedInt(int32_t prefix) {
    // The upper bound was pushed last and so comes off first. For the bounds 0 and 7 the stack
    // holds 0 below 7, and swapping these two lines would give the range from 7 to 0.
    expression_t upper = popExpression();
    expression_t lower = popExpression();
    type_t range = type_t::createRange(type_t::create(INT, position), lower, upper, position);
    typeFragments.push_back(applyPrefix(prefix, range));
}

void ExpressionBuilder::typeChannel(int32_t prefix) {
    typeFragments.push_back(applyPrefix(prefix, type_t::create(CHANNEL, position)));
}

void ExpressionBuilder::typeClock() {
    typeFragments.push_back(type_t::create(CLOCK, position));
}

void ExpressionBuilder::typeVoid() {
    typeFragments.push_back(type_t::create(VOID_TYPE, position));
}

// Turns the size on top of the expression stack into a range that starts at 0: size 3 becomes 0 to
// 3 - 1. The numbered label gives each declaration its own name, so two scalar sets of equal size
// can still be told apart.
void ExpressionBuilder::typeScalar(int32_t prefix) {
    // Through the virtual interface, so that overrides of the expression operations apply.
    exprNar(1);
    exprBinary(MINUS);
    expression_t upper = popExpression();
    expression_t lower = makeConstant(0);

    type_t type = type_t::createRange(type_t::create(SCALAR, position), lower, upper, position);
    type = applyPrefix(prefix, type);
    type = type_t::createLabel(type, "#scalarset" + std::to_string(scalarsetCount++), position);
    if (currentTemplate != nullptr) {
        // Each process gets its own copy of a scalar set declared in a template (renamed on access).
        type = type_t::createLabel(type, currentTemplate->symbol.getName() + "::", position);
        // The symbols that decide the size of the set, directly or through initialisers, are added
        // to the template's restricted set. The set grows over several declarations, which suits
        // the closure function because earlier members were already expanded by it.
        collectDependencyClosure(currentTemplate->restricted, upper);
    }
    typeFragments.push_back(type);
}

void ExpressionBuilder::typeName(int32_t prefix, const char *name) {
    symbol_t symbol;
    if (!resolve(name, symbol) || symbol.getType().getKind() != TYPEDEF) {
        // The void type fills the slot of the missing type before the throw, so a later popType
        // still finds one entry.
        typeFragments.push_back(type_t::create(VOID_TYPE, WHOLE_MODEL));
        throw TypeException("$Identifier_is_undeclared_or_not_a_type_name");
    }
    type_t type = type_t::createLabel(symbol.getType()[0], name, position);
    // Depth and size are tested separately because they grow in different ways. If each record has
    // two fields of the previous record type, twenty steps add only a modest depth but about a
    // million nodes when the tree is walked.
    if (type.getDepth() > ExpressionFragments::MAX_DEPTH || type.getTreeSize() > MAX_NAMED_TYPE_SIZE) {
        // Each use of a type name wraps it once more, so chains of type definitions nest without bound
        // and records of records double in size at each step; the recursive walks over types would
        // overflow the call stack or take exponential time on them.
        typeFragments.push_back(type_t::create(VOID_TYPE, WHOLE_MODEL));
        throw TypeException("$memory_exhausted");
    }
    typeFragments.push_back(applyPrefix(prefix, type));
}

// Leaves

void ExpressionBuilder::exprFalse() {
    expression_t expr = makeConstant(0);
    expr.setType(type_t::create(BOOL, WHOLE_MODEL));
    fragments.push_back(expr);
}

void ExpressionBuilder::exprTrue() {
    expression_t expr = makeConstant(1);
    expr.setType(type_t::create(BOOL, WHOLE_MODEL));
    fragments.push_back(expr);
}

void ExpressionBuilder::exprDouble(double value) {
    fragments.push_back(expression_t::createDouble(value, position));
}

void ExpressionBuilder::exprNar(int32_t value) {
    fragments.push_back(makeConstant(value));
}

void ExpressionBuilder::exprDeadlock() {
    fragments.push_back(expression_t::createDeadlock(position));
}

// Declarations of the model are tried first, so a model may reuse the name of a library function
// and then gets its own symbol.
void ExpressionBuilder::exprId(const char *name) {
    symbol_t symbol;
    if (resolve(name, symbol)) {
        fragments.push_back(expression_t::createIdentifier(symbol, position));
        return;
    }
    // A library function is found only where the model declares nothing of its name; the call that
    // follows gives it its arguments.
    int32_t builtin = findBuiltin(name);
    if (builtin >= 0) {
        // The node starts without arguments and serves as the callee; exprCallEnd recognises it by
        // its kind and has builtinCall replace it with a complete one.
        fragments.push_back(expression_t::createBuiltin(builtin, {}, position));
        return;
    }
    // A placeholder keeps the stack shape the following operations expect.
    exprFalse();
    throw TypeException(boost::format("$Unknown_identifier: %1%") % name);
}

void ExpressionBuilder::exprScenario(const char *name) {
    symbol_t symbol;
    resolve(name, symbol);
    expression_t id = expression_t::createIdentifier(symbol, WHOLE_MODEL);
    fragments.push_back(expression_t::createUnary(SCENARIO, id, position, type_t()));
}

// Operators

void ExpressionBuilder::exprUnary(int32_t kind) {
    // Kind 0 stands for an operator without effect, so the operand simply stays on the stack.
    if (kind == 0) {
        return;
    }
    expression_t operand = popExpression();
    // The caller passes the same MINUS for negation as for subtraction; the tree needs a separate
    // kind to tell the one-child node from the two-child node.
    kind_t nodeKind = kind == MINUS ? UNARY_MINUS : static_cast<kind_t>(kind);
    fragments.push_back(expression_t::createUnary(nodeKind, operand, position, type_t()));
}

void ExpressionBuilder::exprBinary(int32_t kind) {
    expression_t right = popExpression();
    expression_t left = popExpression();
    const auto k = static_cast<kind_t>(kind);
    // The left operand may itself be the last chain link, which is how a && b && c grows by one
    // operand per call. Kinds that cannot be regrouped get a node nested as they were read.
    if (isRegroupable(k, left, right)) {
        fragments.push_back(expression_t::createChainLink(k, std::move(left), std::move(right), position));
    } else {
        fragments.push_back(expression_t::createBinary(k, left, right, position, type_t()));
    }
}

void ExpressionBuilder::exprNary(int32_t kind, uint32_t count) {
    if (count > fragments.size()) {
        throw Bug("ExpressionBuilder::exprNary: expression stack holds too few fragments");
    }
    // Children are copied from the stack in the order they were pushed, before the pop removes
    // them. A count of 0 gives a node without children.
    std::vector<expression_t> children(fragments.end() - count, fragments.end());
    fragments.pop(count);
    fragments.push_back(expression_t::createNary(static_cast<kind_t>(kind), children, position, type_t()));
}

void ExpressionBuilder::exprTernary(int32_t kind, bool firstIsTrue) {
    expression_t third = popExpression();
    expression_t second = popExpression();
    expression_t first = firstIsTrue ? makeConstant(1) : popExpression();
    fragments.push_back(
        expression_t::createTernary(static_cast<kind_t>(kind), first, second, third, position, type_t()));
}

void ExpressionBuilder::exprInlineIf() {
    expression_t third = popExpression();
    expression_t second = popExpression();
    expression_t cond = popExpression();
    // The type of the second operand is attached now, not left to the type checker, because
    // exprDot needs a type while the tree is being built. The comma and assignment below pass on a
    // type for the same use.
    fragments.push_back(
        expression_t::createTernary(INLINE_IF, cond, second, third, position, second.getType()));
}

void ExpressionBuilder::exprComma() {
    expression_t right = popExpression();
    expression_t left = popExpression();
    fragments.push_back(expression_t::createBinary(COMMA, left, right, position, right.getType()));
}

void ExpressionBuilder::exprAssignment(int32_t kind) {
    expression_t value = popExpression();
    expression_t place = popExpression();
    fragments.push_back(
        expression_t::createBinary(static_cast<kind_t>(kind), place, value, position, place.getType()));
}

void ExpressionBuilder::exprArray() {
    expression_t index = popExpression();
    expression_t array = popExpression();
    type_t arrayType = array.getType();
    // Gives the element its type at once, so that a field can be selected from an element of an
    // array of records. If the operand is not an array the type stays unknown, and no error is
    // reported here.
    type_t element = arrayType.is(ARRAY) ? arrayType.getSub() : type_t();
    fragments.push_back(expression_t::createBinary(ARRAY, array, index, position, element));
}

void ExpressionBuilder::exprPostIncrement() {
    expression_t operand = popExpression();
    fragments.push_back(expression_t::createUnary(POST_INCREMENT, operand, position, type_t()));
}

void ExpressionBuilder::exprPreIncrement() {
    expression_t operand = popExpression();
    fragments.push_back(expression_t::createUnary(PRE_INCREMENT, operand, position, operand.getType()));
}

void ExpressionBuilder::exprPostDecrement() {
    expression_t operand = popExpression();
    fragments.push_back(expression_t::createUnary(POST_DECREMENT, operand, position, type_t()));
}

void ExpressionBuilder::exprPreDecrement() {
    expression_t operand = popExpression();
    fragments.push_back(expression_t::createUnary(PRE_DECREMENT, operand, position, operand.getType()));
}

void ExpressionBuilder::exprBuiltinFunction1(int32_t kind) {
    expression_t operand = popExpression();
    fragments.push_back(expression_t::createUnary(static_cast<kind_t>(kind), operand, position, type_t()));
}

void ExpressionBuilder::exprBuiltinFunction2(int32_t kind) {
    expression_t right = popExpression();
    expression_t left = popExpression();
    fragments.push_back(
        expression_t::createBinary(static_cast<kind_t>(kind), left, right, position, left.getType()));
}

// Replaces the top expression with a selection of the named field. The type must already be known,
// since it decides between a record field and a member of a process. On an error the top is left
// as it was, so the stack keeps its size.
void ExpressionBuilder::exprDot(const char *name) {
    expression_t expr = topExpression();
    type_t type = expr.getType();
    if (type.is(RECORD)) {
        int32_t index = type.findIndexOf(name);
        if (index < 0) {
            handleFormattedError("%s $has_no_member_named %s", expr.toString(true).c_str(), name);
            return;
        }
        topExpression() = expression_t::createDot(expr, index, position, type.getFieldType(index));
    } else if (type.is(PROCESS)) {
        symbol_t symbol = expr.getSymbol();
        auto *process = static_cast<instance_t *>(symbol.getData());
        int32_t index = type.findIndexOf(name);
        if (index < 0) {
            handleFormattedError("%s $has_no_member_named %s", expr.toString(true).c_str(), name);
            return;
        }
        type_t field = type.getFieldType(index);
        type_t fieldType;
        if (field.is(LOCATION)) {
            // A location of a process is read as a boolean in an expression, namely whether the
            // process is in it.
            fieldType = type_t::create(BOOL, WHOLE_MODEL);
        } else {
            fieldType = field;
            if (process != nullptr && process->instantiated != nullptr) {
                // Scalar sets declared in the template become distinct per process, and bounds over
                // template parameters become the process's arguments.
                fieldType =
                    fieldType.rename(process->instantiated->symbol.getName() + "::", symbol.getName() + "::");
                // The field's type was written in terms of the template's parameters. If a field
                // has the range 0 to n and the process was made with n as 4, the substitution
                // turns its range into 0 to 4.
                for (const auto &[parameter, argument] : process->mapping) {
                    fieldType = fieldType.subst(parameter, argument);
                }
            }
        }
        topExpression() = expression_t::createDot(expr, index, position, fieldType);
    } else {
        handleFormattedError("%s $is_not_a_structure", expr.toString(true).c_str());
    }
}

// Needs no preparation: the callee is already on the expression stack, and exprCallEnd is told how
// many arguments lie above it.
void ExpressionBuilder::exprCallBegin() {}

expression_t ExpressionBuilder::builtinCall(const expression_t &callee,
                                            const std::vector<expression_t> &list) {
    const builtin_info_t &info = builtinInfo(callee.getValue());
    // The list includes the callee, hence the extra one. The second test rejects a call on a node
    // that already has its arguments, as in f(x)(y). Either error yields the constant 0 in place
    // of the call.
    if (list.size() != info.arity + 1 || (callee.getSize() > 0 && !callee[0].empty())) {
        handleError("$Wrong_number_of_arguments");
        return makeConstant(0);
    }
    return expression_t::createBuiltin(callee.getValue(), {list.begin() + 1, list.end()}, position);
}

// Replaces the callee and its n arguments with one result. What the result is depends on the
// callee: a library call, a function call, or a process picked from a set of processes by its
// arguments.
void ExpressionBuilder::exprCallEnd(uint32_t n) {
    if (n + 1 > fragments.size()) {
        throw Bug("ExpressionBuilder::exprCallEnd: expression stack holds too few fragments");
    }
    std::vector<expression_t> list(fragments.end() - (n + 1), fragments.end());
    fragments.pop(n + 1);

    expression_t callee = list[0];
    if (callee.getKind() == BUILTIN) {
        fragments.push_back(builtinCall(callee, list));
        return;
    }
    type_t type = callee.getType();
    expression_t result;
    switch (type.getKind()) {
    case FUNCTION:
        // Entry 0 of a function type is its result, so a function with two parameters has size 3
        // and is called with n equal to 2. A wrong count is reported, yet the call node is still
        // built with the result type.
        if (n + 1 != type.getSize()) {
            handleError("$Wrong_number_of_arguments");
        }
        result = expression_t::createNary(FUNCALL, list, position, type[0]);
        break;
    case PROCESS_FROM_INSTANCE: {
        if (n != type.getSize()) {
            handleError("$Wrong_number_of_arguments");
        }
        symbol_t symbol = callee.getSymbol();
        auto *instance = static_cast<instance_t *>(symbol.getData());
        type_t process;
        if (instance != nullptr && instance->instantiated != nullptr) {
            process = type_t::createProcess(instance->instantiated->frame, WHOLE_MODEL);
            // Parameter 0 gives the outermost dimension.
            for (size_t i = instance->unbound; i-- > 0;) {
                process = type_t::createArray(process, instance->parameters[i].getType(), WHOLE_MODEL);
            }
        }
        callee.setType(process);
        result = callee;
        // The call is rewritten as subscripts: P(1, 2) becomes P[1][2]. Each step peels one
        // dimension off the type, so after the last argument the type is the process itself and
        // exprDot can select its members.
        for (uint32_t i = 1; i <= n; ++i) {
            // Arguments beyond the dimensions get the unknown type; the count was reported above.
            process = process.is(ARRAY) ? process.getSub() : type_t();
            result = expression_t::createBinary(ARRAY, result, list[i], position, process);
        }
        break;
    }
    default:
        handleError("$Function_expected");
        result = makeConstant(0);
        break;
    }
    fragments.push_back(result);
}

// Quantifiers

void ExpressionBuilder::exprForAllBegin(const char *name) {
    type_t type = popType();
    if (!type.is(CONSTANT)) {
        type = type_t::createPrefix(type, CONSTANT, WHOLE_MODEL);
    }
    // The new frame has the current one as its parent, so the body sees the bound name first and
    // the outer names behind it. The matching end call reads the name back from this frame.
    pushFrame(frame_t::createFrame(frames.back()));
    frames.back().addSymbol(name, type, nullptr);
    // The check comes after the scope has been opened: a wrong range is reported, but the body can
    // still resolve the name and the end call still finds its scope.
    if (!type.is(INT) && !type.is(SCALAR)) {
        handleError("$Quantifier_must_range_over_integer_or_scalar_set");
    }
}

void ExpressionBuilder::exprExistsBegin(const char *name) {
    exprForAllBegin(name);
}

void ExpressionBuilder::exprSumBegin(const char *name) {
    exprForAllBegin(name);
}

void ExpressionBuilder::quantifierEnd(kind_t kind) {
    if (frames.size() <= 1 || frames.back().getSize() == 0) {
        throw Bug("ExpressionBuilder: quantifier end without its scope");
    }
    expression_t body = popExpression();
    // The bound name is entry 0 of the innermost frame, so this must be read while that frame is
    // still on top. The name passed to the end call is not used.
    expression_t bound = expression_t::createIdentifier(frames.back()[0], position);
    fragments.push_back(expression_t::createBinary(kind, bound, body, position, type_t()));
    popFrame();
}

void ExpressionBuilder::exprForAllEnd(const char *) {
    quantifierEnd(FORALL);
}

void ExpressionBuilder::exprExistsEnd(const char *) {
    quantifierEnd(EXISTS);
}

void ExpressionBuilder::exprSumEnd(const char *) {
    quantifierEnd(SUM);
}

// Statistical, simulation and MITL queries

expression_t ExpressionBuilder::boundKindChild(int32_t boundKind, uint32_t clockDepth) {
    // Kind 2 means that the bound is measured on an expression, which lies just below the bound on
    // the stack; other kinds are stored as a plain constant. Nothing is popped here, so the caller
    // must count the extra entry.
    if (boundKind == 2) {
        return expressionAt(clockDepth);
    }
    return expression_t::createConstant(boundKind, WHOLE_MODEL);
}

void ExpressionBuilder::exprProbaQualitative(int32_t boundKind, int32_t pathKind, int32_t comparison,
                                             double probability) {
    uint32_t consumed = boundKind == 2 ? 3 : 2;
    expression_t formula = expressionAt(0);
    expression_t bound = expressionAt(1);
    // An upper bound on the probability becomes a lower bound on the negated formula over the other path.
    bool upper = comparison == LE;
    // Having at most 0.25 probability that the formula holds throughout equals having at least
    // 0.75 that its negation holds at some point. LE with BOX and 0.25 therefore gives a diamond
    // test of the negated formula with 0.75, and only lower bounds need to be represented.
    std::vector<expression_t> children = {
        boundKindChild(boundKind, 2), bound,
        upper ? expression_t::createUnary(NOT, formula, position, type_t()) : formula,
        expression_t::createDouble(upper ? 1 - probability : probability, position)};
    kind_t kind;
    if (upper) {
        kind = pathKind == BOX ? PROBA_DIAMOND_TEST : PROBA_BOX_TEST;
    } else {
        kind = pathKind == BOX ? PROBA_BOX_TEST : PROBA_DIAMOND_TEST;
    }
    fragments.pop(consumed);
    fragments.push_back(expression_t::createNary(kind, children, position, type_t()));
}

void ExpressionBuilder::exprProbaQuantitative(int32_t boundKind, int32_t pathKind, bool twoOperands) {
    uint32_t operands = twoOperands ? 3 : 2;
    uint32_t consumed = operands + (boundKind == 2 ? 1 : 0);
    std::vector<expression_t> children;
    if (twoOperands) {
        // The stack order is bound, left, right, but the children are ordered left, bound, right.
        // The form with one operand puts a true condition in the place of left, so both forms have
        // the same four children.
        children = {boundKindChild(boundKind, 3), expressionAt(1), expressionAt(2), expressionAt(0)};
    } else {
        expression_t condition = makeConstant(1);
        condition.setType(type_t::create(BOOL, WHOLE_MODEL));
        children = {boundKindChild(boundKind, 2), condition, expressionAt(1), expressionAt(0)};
    }
    fragments.pop(consumed);
    kind_t kind = pathKind == BOX ? PROBA_BOX : PROBA_DIAMOND;
    fragments.push_back(expression_t::createNary(kind, children, position, type_t()));
}

void ExpressionBuilder::exprProbaRuns(int32_t boundKind, int32_t pathKind, bool twoOperands) {
    // The run count lies between the bound and the path operands; it becomes a fifth child.
    uint32_t operands = twoOperands ? 2 : 1;
    expression_t runs = expressionAt(operands);
    std::vector<expression_t> above;
    // The operands above the run count and the count itself are taken off, then the operands alone
    // go back in their old order. With two operands the list holds right, left, runs; left and
    // then right are pushed again, which leaves the layout exprProbaQuantitative expects.
    for (uint32_t i = 0; i <= operands; ++i) {
        above.push_back(popExpression());
    }
    for (uint32_t i = operands; i > 0; --i) {
        fragments.push_back(above[i - 1]);
    }
    exprProbaQuantitative(boundKind, pathKind, twoOperands);
    expression_t estimate = popExpression();
    std::vector<expression_t> children;
    for (uint32_t i = 0; i < estimate.getSize(); ++i) {
        children.push_back(estimate[i]);
    }
    children.push_back(runs);
    fragments.push_back(expression_t::createNary(estimate.getKind(), children, position, type_t()));
}

void ExpressionBuilder::exprProbaCompare(int32_t boundKind1, int32_t pathKind1, int32_t boundKind2,
                                         int32_t pathKind2) {
    // The second probability lies on top of the first, so its size gives the offset of the first.
    // If only the second uses kind 2, it takes 3 entries, and the first has its formula at depth 3
    // and its bound at depth 4.
    uint32_t second = boundKind2 == 2 ? 3 : 2; // operands of the second probability
    uint32_t first = boundKind1 == 2 ? 3 : 2;
    std::vector<expression_t> children = {boundKindChild(boundKind1, second + 2),
                                          expressionAt(second + 1),
                                          expression_t::createConstant(pathKind1, WHOLE_MODEL),
                                          expressionAt(second),
                                          boundKindChild(boundKind2, 2),
                                          expressionAt(1),
                                          expression_t::createConstant(pathKind2, WHOLE_MODEL),
                                          expressionAt(0)};
    fragments.pop(first + second);
    fragments.push_back(expression_t::createNary(PROBA_COMPARE, children, position, type_t()));
}

void ExpressionBuilder::exprProbaExpected(int32_t boundKind, const char *aggregate) {
    std::string which = aggregate;
    if (which != "min" && which != "max") {
        throw TypeException("min or max expected");
    }
    uint32_t consumed = boundKind == 2 ? 4 : 3;
    std::vector<expression_t> children = {boundKindChild(boundKind, 3), expressionAt(2), expressionAt(1),
                                          expressionAt(0),
                                          expression_t::createConstant(which == "max" ? 1 : 0, WHOLE_MODEL)};
    fragments.pop(consumed);
    fragments.push_back(expression_t::createNary(PROBA_EXPECTED, children, position, type_t()));
}

void ExpressionBuilder::exprSimulate(int32_t runs, int32_t boundKind, uint32_t count, bool filtered,
                                     int32_t filterValue) {
    uint32_t filter = filtered ? 1 : 0;
    // From the top down the stack holds the optional filter, the observed expressions in reverse,
    // the bound and, for kind 2, the measured expression. With two expressions and a filter the
    // bound is at depth 3 and four entries are consumed, or five for kind 2.
    uint32_t boundDepth = filter + count;
    uint32_t consumed = boundDepth + 1 + (boundKind == 2 ? 1 : 0);
    std::vector<expression_t> children = {expression_t::createConstant(runs, WHOLE_MODEL),
                                          boundKindChild(boundKind, boundDepth + 1),
                                          expressionAt(boundDepth)};
    for (uint32_t i = 0; i < count; ++i) {
        // Starts at the deepest of the observed expressions, so the children follow the order in
        // which they were pushed.
        children.push_back(expressionAt(boundDepth - 1 - i));
    }
    if (filtered) {
        children.push_back(expressionAt(0));
        children.push_back(expression_t::createConstant(filterValue, WHOLE_MODEL));
    }
    fragments.pop(consumed);
    fragments.push_back(
        expression_t::createNary(filtered ? SIMULATE_FILTER : SIMULATE, children, position, type_t()));
}

void ExpressionBuilder::exprMitlFormula() {
    expression_t formula = popExpression();
    fragments.push_back(expression_t::createUnary(MITL_FORMULA, formula, position, type_t()));
}

void ExpressionBuilder::exprMitlUntil(int32_t low, int32_t high) {
    expression_t right = popExpression();
    expression_t left = popExpression();
    fragments.push_back(boundedMitl(MITL_UNTIL, left, low, high, right, position));
}

void ExpressionBuilder::exprMitlRelease(int32_t low, int32_t high) {
    expression_t right = popExpression();
    expression_t left = popExpression();
    fragments.push_back(boundedMitl(MITL_RELEASE, left, low, high, right, position));
}

void ExpressionBuilder::exprMitlDiamond(int32_t low, int32_t high) {
    // Eventually within [low, high] is "true until" within the same bounds.
    expression_t formula = popExpression();
    // For the bounds 0 and 5 the result is an until whose left side is the atom over 1, with 0 and
    // 5 as its interval ends. No separate kind for eventually reaches later stages from here.
    fragments.push_back(boundedMitl(MITL_UNTIL, mitlConstantAtom(1), low, high, formula, position));
}

void ExpressionBuilder::exprMitlBox(int32_t low, int32_t high) {
    // Always within [low, high] is "false release" within the same bounds.
    expression_t formula = popExpression();
    fragments.push_back(boundedMitl(MITL_RELEASE, mitlConstantAtom(0), low, high, formula, position));
}

void ExpressionBuilder::exprMitlDisj() {
    expression_t right = popExpression();
    expression_t left = popExpression();
    fragments.push_back(expression_t::createBinary(MITL_DISJ, left, right, position, type_t()));
}

void ExpressionBuilder::exprMitlConj() {
    expression_t right = popExpression();
    expression_t left = popExpression();
    fragments.push_back(expression_t::createBinary(MITL_CONJ, left, right, position, type_t()));
}

void ExpressionBuilder::exprMitlNext() {
    expression_t formula = popExpression();
    fragments.push_back(expression_t::createUnary(MITL_NEXT, formula, position, type_t()));
}

void ExpressionBuilder::exprMitlAtom() {
    expression_t expr = popExpression();
    fragments.push_back(expression_t::createUnary(MITL_ATOM, expr, position, type_t()));
}

} // namespace ZEDA
