/*
 * Builds types, declarations and function bodies from a sequence of calls, using stacks: the call
 * that completes a construct pops the types, expressions or statements left by earlier calls and
 * puts the result back. declFuncBegin opens a scope and the body block, the statement calls fill
 * that block, and declFuncEnd checks it and unwinds. A construct that ends or is abandoned must
 * leave the block stack and the scope stack as it found them. Apart from a repeated type name,
 * which throws, language errors are reported and building goes on, whereas a broken call sequence
 * raises Bug.
 */
#include "zeda/statementbuilder.h"

#include "base/exceptions.h"

#include <unordered_set>

#include <boost/format.hpp>

namespace ZEDA {

using namespace Constants;

namespace {

const position_t WHOLE_MODEL;

std::string duplicateDefinition(const char *name) {
    return boost::str(boost::format("$Duplicate_definition_of %1%") % name);
}

} // namespace

// Type and dependency functions

bool containsConstant(type_t type) {
    // A record is constant as soon as one field is, so its fields are tried in turn. Other kinds
    // are followed through their first child only, and a type without children gives false.
    switch (type.getKind()) {
    case CONSTANT:
        return true;
    case RECORD:
        for (size_t i = 0; i < type.getSize(); ++i) {
            if (containsConstant(type[i])) {
                return true;
            }
        }
        return false;
    default:
        return type.getSize() > 0 && containsConstant(type[0]);
    }
}

// Judges the stripped type, going through arrays to the element and requiring every record field
// to pass. An array indexed by a scalar set is refused whatever its elements are, and one
// unsuitable field refuses the whole record.
bool allowsInitialiser(type_t type) {
    type = type.strip();
    switch (type.getKind()) {
    case ARRAY:
        if (type.getArraySize().is(SCALAR)) {
            return false;
        }
        return allowsInitialiser(type.getSub());
    case RECORD:
        for (size_t i = 0; i < type.getSize(); ++i) {
            if (!allowsInitialiser(type[i])) {
                return false;
            }
        }
        return true;
    default:
        return type.isIntegral() || type.is(FLOATING);
    }
}

// Recurses until it meets a range, whose two bounds are the expressions that carry dependencies,
// then searches the type below it. Other kinds pass on each child, so a range inside a record
// field is found too.
void collectTypeDependencies(std::set<symbol_t> &closure, type_t type) {
    if (type.getKind() == RANGE) {
        auto [lower, upper] = type.getRange();
        collectDependencyClosure(closure, lower);
        collectDependencyClosure(closure, upper);
        if (type.getSize() > 0) {
            collectTypeDependencies(closure, type[0]);
        }
        return;
    }
    for (size_t i = 0; i < type.getSize(); ++i) {
        collectTypeDependencies(closure, type[i]);
    }
}

// Construction

StatementBuilder::StatementBuilder(TimedAutomataSystem *system)
    : ExpressionBuilder(system), params(frame_t::createFrame()), currentFun(nullptr), functionScopeDepth(0) {
    currentTemplate = nullptr;
}

StatementBuilder::~StatementBuilder() {
    // The body block belongs to its function. Blocks still open above it (a reading that stopped inside
    // them) were never pushed into an enclosing block, so nothing else would delete them.
    for (size_t i = blocks.size(); i-- > 1;) {
        delete blocks[i];
    }
}

void StatementBuilder::openScope() {
    pushFrame(frame_t::createFrame(frames.back()));
}

// Searches from the innermost scope outwards and cuts the stack at the match: with four frames and
// a match at index 2, indexes 2 and 3 go. Index 0 is never compared, so the outermost scope cannot
// be closed here.
void StatementBuilder::closeScope(const frame_t &frame) {
    for (size_t i = frames.size(); i-- > 1;) {
        if (frames[i] == frame) {
            frames.resize(i);
            return;
        }
    }
}

BlockStatement *StatementBuilder::currentBlock() {
    if (blocks.empty()) {
        throw Bug("StatementBuilder: statement outside a function body");
    }
    return blocks.back();
}

void StatementBuilder::requireStatements(size_t n) {
    if (currentBlock()->stats.size() < n) {
        throw Bug("StatementBuilder: the current block holds too few statements");
    }
}

void StatementBuilder::requireFragments(size_t n) {
    if (fragments.size() < n) {
        throw Bug("StatementBuilder: expression stack holds too few fragments");
    }
}

// Child 0 of the function type is the result. Needs a current function, since currentFun is not
// tested here.
type_t StatementBuilder::returnType() {
    return currentFun->symbol.getType()[0];
}

// Types

void StatementBuilder::typeArrayOfSize(size_t n) {
    // The size is taken off so that 0 can go below it: the stack becomes 0, size, 1 and, after the
    // subtraction, 0, size - 1. A size of 5 gives the index range 0 to 4.
    expression_t size = popExpression();
    // Through the virtual interface, so that overrides apply: the index type is int[0, size - 1].
    exprNar(0);
    fragments.push_back(size);
    exprNar(1);
    exprBinary(MINUS);
    typeBoundedInt(0);
    // Here n counts the types above the element, while typeArrayOfType counts from 1 once the
    // index is popped. With n = 0 the element is the top type, so 1 is passed.
    typeArrayOfType(static_cast<int32_t>(n + 1));
}

void StatementBuilder::typeArrayOfType(int32_t n) {
    type_t index = popType();
    if (n < 1 || static_cast<size_t>(n) > typeFragments.size()) {
        throw Bug("StatementBuilder::typeArrayOfType: no element type at that depth");
    }
    // A reference into the stack, so the array replaces its element type in place and the types
    // above it keep their positions.
    type_t &element = typeFragments[typeFragments.size() - n];
    element = type_t::createArray(element, index, position);
    if (currentTemplate != nullptr) {
        collectTypeDependencies(currentTemplate->restricted, index);
    }
    if (!((index.is(INT) || index.is(SCALAR)) && index.is(RANGE))) {
        handleError("$Array_must_be_defined_over_an_integer_range_or_a_scalar_set");
    }
}

void StatementBuilder::structField(const char *name) {
    type_t type = popType();
    if (type.is(CONSTANT)) {
        handleError("$Constant_fields_not_allowed_in_struct");
    }
    // A refused field is still recorded, because typeStruct takes a fixed number of fields and
    // would otherwise pick up one of an enclosing struct.
    fieldTypes.push_back(type);
    fieldLabels.push_back(name);
    fieldPositions.push_back(position);
    type_t base = type.stripArray();
    if (!base.is(RECORD) && !base.is(SCALAR) && !base.isIntegral() && !base.is(FLOATING)) {
        handleError("$Invalid_type_in_structure");
    }
}

void StatementBuilder::typeStruct(int32_t prefix, uint32_t n) {
    if (n > fieldTypes.size()) {
        throw Bug("StatementBuilder::typeStruct: fewer fields than announced");
    }
    // Takes only the last n fields, leaving those of an enclosing struct. For a, b, c with b and c
    // in a nested struct, n = 2 removes b and c, and a stays for the outer one.
    std::vector<type_t> types(fieldTypes.end() - n, fieldTypes.end());
    std::vector<std::string> labels(fieldLabels.end() - n, fieldLabels.end());
    std::vector<position_t> positions(fieldPositions.end() - n, fieldPositions.end());
    fieldTypes.resize(fieldTypes.size() - n);
    fieldLabels.resize(fieldLabels.size() - n);
    fieldPositions.resize(fieldPositions.size() - n);
    // A field selection finds the first of two fields of one name; the second could never be read.
    std::unordered_set<std::string> seen;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (!seen.insert(labels[i]).second) {
            system->addError(positions[i], duplicateDefinition(labels[i].c_str()));
        }
    }
    typeFragments.push_back(applyPrefix(prefix, type_t::createRecord(types, labels, position)));
}

// Declarations

void StatementBuilder::declTypeDef(const char *name) {
    // Looked up first but thrown after popType, so a repeated name still takes its type off the
    // stack. Only the innermost scope is searched, so an outer name may be hidden.
    bool duplicate = frames.back().getIndexOf(name) != -1;
    type_t type = type_t::createTypeDef(name, popType(), position);
    if (duplicate) {
        throw TypeException(duplicateDefinition(name));
    }
    frames.back().addSymbol(name, type, nullptr);
}

void StatementBuilder::declVar(const char *name, bool init) {
    expression_t initialiser = init ? popExpression() : expression_t();
    type_t type = popType();
    // A clock may start at another value than 0 (newer dialect).
    if (init && !allowsInitialiser(type) && !(currentFun == nullptr && type.strip().is(CLOCK))) {
        handleError("$Cannot_have_initialiser");
    }
    if (!init && containsConstant(type)) {
        handleError("$Constants_must_have_an_initialiser");
    }
    if (currentFun != nullptr && !allowsInitialiser(type)) {
        handleError("$Type_is_not_allowed_in_functions");
    }
    addVariable(type, name, initialiser);
}

void StatementBuilder::declFieldInit(const char *name) {
    expression_t &element = topExpression();
    // Carries the field name in the type of the top expression, as a label that
    // declInitialieserList takes off again.
    element.setType(type_t::createLabel(element.getType(), name, position));
}

void StatementBuilder::declInitialieserList(uint32_t n) {
    requireFragments(n);
    std::vector<expression_t> elements(fragments.end() - n, fragments.end());
    fragments.pop(n);
    std::vector<type_t> types;
    std::vector<std::string> labels;
    for (expression_t &element : elements) {
        type_t type = element.getType();
        if (type.getKind() == LABEL && type.getSize() > 0) {
            types.push_back(type[0]);
            labels.push_back(type.getLabel(0));
            // The label moves to the record and the element gets its plain type back. A list such
            // as { a: 1, 2 } yields the label a and an empty label.
            element.setType(type[0]);
        } else {
            types.push_back(type);
            labels.push_back("");
        }
    }
    type_t record = type_t::createRecord(types, labels, position);
    fragments.push_back(expression_t::createNary(LIST, elements, position, record));
}

void StatementBuilder::declParameter(const char *name, bool reference) {
    type_t type = popType();
    if (reference) {
        type = type_t::createPrefix(type, REF, WHOLE_MODEL);
    }
    // Both stay, so the argument count still matches; the error stops the model all the same.
    if (params.getIndexOf(name) != -1) {
        handleError(duplicateDefinition(name));
    }
    params.addSymbol(name, type, nullptr);
}

// Functions

void StatementBuilder::closeFunction() {
    // Blocks left open above the body were never pushed into an enclosing block: they are ours to delete.
    while (blocks.size() > 1) {
        delete blocks.back();
        blocks.pop_back();
    }
    // The remaining entry is the body, owned by its function, so it leaves the stack without being
    // deleted.
    blocks.clear();
    // Unwind every scope the function opened, also those left open by abandoned blocks and iterations.
    while (frames.size() > functionScopeDepth) {
        popFrame();
    }
    currentFun = nullptr;
}

void StatementBuilder::declFuncBegin(const char *name) {
    if (!blocks.empty()) {
        // Error recovery dropped the previous function without its end.
        closeFunction();
    }
    type_t result = popType();
    std::vector<type_t> types;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < params.getSize(); ++i) {
        symbol_t parameter = params[i];
        types.push_back(parameter.getType());
        names.push_back(parameter.getName());
    }
    type_t type = type_t::createFunction(result, types, names, position);
    if (!addFunction(type, name)) {
        handleError(duplicateDefinition(name));
    }
    if (currentFun == nullptr) {
        throw Bug("StatementBuilder::declFuncBegin: addFunction designated no function");
    }

    // Recorded before openScope, so that closeFunction also removes the function's own scope: with
    // depth 2 that scope is the third frame, and unwinding stops at 2.
    functionScopeDepth = frames.size();
    openScope();
    params.moveTo(frames.back());

    // The body block uses the scope that receives the parameters rather than one of its own.
    auto *body = new BlockStatement(frames.back());
    delete currentFun->body;
    currentFun->body = body;
    blocks.push_back(body);
}

void StatementBuilder::declFuncEnd() {
    if (currentFun == nullptr || blocks.empty()) {
        throw Bug("StatementBuilder::declFuncEnd without an open function");
    }
    if (!returnType().is(VOID_TYPE) && !blocks.front()->returns()) {
        handleError("$Return_statement_expected");
    }
    closeFunction();
}

void StatementBuilder::exprCallBegin() {
    ExpressionBuilder::exprCallBegin();
    // Compares the callee on top of the stack with the function being built, so what is reported
    // here is a function calling itself directly.
    if (currentFun != nullptr && !fragments.empty() && topExpression().getSymbol() == currentFun->symbol) {
        handleError("$Recursion_is_not_allowed");
    }
}

// Blocks and statements

void StatementBuilder::blockBegin() {
    currentBlock(); // blocks exist only inside a function body
    openScope();
    // Not yet part of the enclosing block: blockEnd attaches it, and until then blockAbandoned can
    // delete it on its own.
    blocks.push_back(new BlockStatement(frames.back()));
}

void StatementBuilder::blockEnd() {
    if (blocks.size() < 2) {
        throw Bug("StatementBuilder::blockEnd without an open block");
    }
    BlockStatement *block = blocks.back();
    blocks.pop_back();
    blocks.back()->push(block);
    // Also the scopes that abandoned expressions inside the block left open.
    closeScope(block->frame);
}

void StatementBuilder::emptyStatement() {
    currentBlock()->push(new EmptyStatement());
}

void StatementBuilder::exprStatement() {
    BlockStatement *block = currentBlock();
    expression_t expr = popExpression();
    block->push(new ExprStatement(expr));
}

void StatementBuilder::assertStatement() {
    BlockStatement *block = currentBlock();
    expression_t expr = popExpression();
    block->push(new AssertStatement(expr));
}

// Nothing to prepare: the loop's expressions wait on the fragment stack and its body in the
// current block until forEnd joins them.
void StatementBuilder::forBegin() {}

void StatementBuilder::forEnd() {
    // Both counts are tested before anything is taken, since a popped body has no owner and would
    // leak if a later pop failed.
    requireStatements(1);
    requireFragments(3);
    Statement *body = currentBlock()->pop();
    // Popped in reverse: for (i = 0; i < 3; i++) leaves i++ on top, then i < 3, then i = 0.
    expression_t step = popExpression();
    expression_t cond = popExpression();
    expression_t init = popExpression();
    currentBlock()->push(new ForStatement(init, cond, step, body));
}

void StatementBuilder::whileBegin() {}

void StatementBuilder::whileEnd() {
    requireStatements(1);
    requireFragments(1);
    Statement *body = currentBlock()->pop();
    expression_t cond = popExpression();
    currentBlock()->push(new WhileStatement(cond, body));
}

void StatementBuilder::doWhileBegin() {}

void StatementBuilder::doWhileEnd() {
    requireStatements(1);
    requireFragments(1);
    Statement *body = currentBlock()->pop();
    expression_t cond = popExpression();
    currentBlock()->push(new DoWhileStatement(body, cond));
}

void StatementBuilder::ifBegin() {}

void StatementBuilder::ifElse() {}

void StatementBuilder::ifEnd(bool hasElse) {
    requireStatements(hasElse ? 2 : 1);
    requireFragments(1);
    // The else branch was read last, so it comes off first; the other order would swap the
    // branches.
    Statement *falseCase = hasElse ? currentBlock()->pop() : nullptr;
    Statement *trueCase = currentBlock()->pop();
    expression_t cond = popExpression();
    currentBlock()->push(new IfStatement(cond, trueCase, falseCase));
}

void StatementBuilder::iterationBegin(const char *name) {
    BlockStatement *block = currentBlock();
    type_t type = popType();
    if (!type.is(CONSTANT)) {
        type = type_t::createPrefix(type, CONSTANT, WHOLE_MODEL);
    }
    openScope();
    symbol_t symbol = addVariable(type, name, expression_t())->symbol;
    // Entered before its body is read. The null body marks the loop as open for iterationEnd and
    // iterationAbandoned, which close its scope through the stored frame.
    block->push(new IterationStatement(symbol, frames.back(), nullptr));
}

void StatementBuilder::iterationEnd(const char *) {
    requireStatements(2);
    BlockStatement *block = currentBlock();
    // The body follows its iteration directly, so the iteration is second from the end. In nested
    // loops without blocks, the inner one is completed first and is then the last statement, ready
    // to become the outer body.
    auto *iteration = dynamic_cast<IterationStatement *>(block->stats[block->stats.size() - 2]);
    if (iteration == nullptr || iteration->stat != nullptr) {
        throw Bug("StatementBuilder::iterationEnd without its iteration");
    }
    iteration->stat = block->pop();
    closeScope(iteration->frame);
}

void StatementBuilder::blockAbandoned() {
    // The function's body block is closed with its function.
    if (blocks.size() < 2) {
        return;
    }
    BlockStatement *block = blocks.back();
    blocks.pop_back();
    // closeScope receives a reference into the block, so it must run before the block is deleted.
    closeScope(block->frame);
    delete block;
}

void StatementBuilder::iterationAbandoned() {
    if (blocks.empty()) {
        return;
    }
    // The innermost iteration still without its body; what follows it are parts of that body.
    std::vector<Statement *> &stats = blocks.back()->stats;
    // Searching backwards finds the inner loop first: with open loops at indexes 3 and 4, one call
    // removes index 4 and the next removes index 3.
    for (size_t i = stats.size(); i-- > 0;) {
        auto *iteration = dynamic_cast<IterationStatement *>(stats[i]);
        if (iteration != nullptr && iteration->stat == nullptr) {
            closeScope(iteration->frame);
            for (size_t j = stats.size(); j-- > i;) {
                delete stats[j];
            }
            stats.resize(i);
            return;
        }
    }
}

void StatementBuilder::returnStatement(bool hasValue) {
    if (currentFun == nullptr) {
        handleError("$Cannot_return_outside_of_function_declaration");
        // The value is popped even though no statement is built, so nothing stays behind on the
        // fragment stack.
        if (hasValue) {
            popExpression();
        }
        return;
    }
    BlockStatement *block = currentBlock();
    bool isVoid = returnType().is(VOID_TYPE);
    if (hasValue) {
        if (isVoid) {
            handleError("$return_with_a_value_in_function_returning_void");
        }
        expression_t value = popExpression();
        block->push(new ReturnStatement(value));
    } else {
        if (!isVoid) {
            handleError("$return_with_no_value_in_function_returning_non-void");
        }
        block->push(new ReturnStatement());
    }
}

} // namespace ZEDA
