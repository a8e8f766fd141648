#pragma once

#include "zeda/expressionbuilder.h"
#include "zeda/statement.h"

#include <set>
#include <string>
#include <vector>

namespace ZEDA {

/// Whether a type is constant in itself or in one of its parts.
bool containsConstant(type_t type);
/// Whether a variable of the type may have an initialiser (and may be declared inside a function).
bool allowsInitialiser(type_t type);
/// Adds to the set the dependency closures of all range bounds inside the type.
void collectTypeDependencies(std::set<symbol_t> &closure, type_t type);

/// Builds declarations and function bodies: array and struct types, type definitions, variables with
/// their initialisers, parameters, functions, blocks and statements. Checks the language rules that can
/// be judged at the call and reports violations at the current position.
///
/// Declaring a variable or function is left to the derived builders (addVariable, addFunction), which
/// decide where it goes. Statement operations need an open function body and the statements and
/// fragments the reader built for them; a call without them is a fault of the caller and raises Bug.
class StatementBuilder : public ExpressionBuilder {
public:
    explicit StatementBuilder(TimedAutomataSystem *system);
    ~StatementBuilder() override;

    void typeArrayOfSize(size_t n) override;
    void typeArrayOfType(int32_t n) override;
    void typeStruct(int32_t prefix, uint32_t n) override;
    void structField(const char *name) override;
    void declTypeDef(const char *name) override;
    void declVar(const char *name, bool init) override;
    void declInitialieserList(uint32_t n) override;
    void declFieldInit(const char *name) override;
    void declParameter(const char *name, bool reference) override;
    void declFuncBegin(const char *name) override;
    void declFuncEnd() override;
    void blockBegin() override;
    void blockEnd() override;
    void emptyStatement() override;
    void forBegin() override;
    void forEnd() override;
    void iterationBegin(const char *name) override;
    void iterationEnd(const char *name) override;
    void blockAbandoned() override;
    void iterationAbandoned() override;
    void whileBegin() override;
    void whileEnd() override;
    void doWhileBegin() override;
    void doWhileEnd() override;
    void ifBegin() override;
    void ifElse() override;
    void ifEnd(bool hasElse) override;
    void exprStatement() override;
    void returnStatement(bool hasValue) override;
    void assertStatement() override;
    void exprCallBegin() override;

    /// Declares a variable (initialiser empty when there is none) and returns its record.
    virtual variable_t *addVariable(type_t type, const char *name, expression_t initialiser) = 0;
    /// Declares a function of the function type, makes `currentFun` designate its record, and answers
    /// false when the name was already declared in the scope that receives it.
    virtual bool addFunction(type_t type, const char *name) = 0;

protected:
    /// Parameters declared for the function, template or instantiation whose header is being read.
    frame_t params;
    /// The function whose body is being built; null outside a body.
    function_t *currentFun;
    /// Open blocks, innermost last; inside a function body the first is the body block, which its function
    /// owns. Blocks above it are owned here until blockEnd hands them to the enclosing block.
    std::vector<BlockStatement *> blocks;
    /// Field types and names of the struct types being read (shared by nested struct types).
    std::vector<type_t> fieldTypes;
    std::vector<std::string> fieldLabels;
    /// Where each of these fields was declared, for a repeated name.
    std::vector<position_t> fieldPositions;

    /// Leaves the current function: deletes the blocks still open above its body and closes the scopes it
    /// opened. Call only while a function body is open (`blocks` not empty).
    void closeFunction();

private:
    /// Depth of the scope stack before the current function's scope was opened.
    size_t functionScopeDepth;

    void openScope();
    /// Pops the scopes down to and including frame, also those left open above it by abandoned
    /// constructs; nothing when frame is not open.
    void closeScope(const frame_t &frame);
    /// The innermost open block. Raises Bug outside a function body.
    BlockStatement *currentBlock();
    /// Raises Bug unless the current block holds at least n statements.
    void requireStatements(size_t n);
    /// Raises Bug unless the fragment stack holds at least n expressions.
    void requireFragments(size_t n);
    /// The return type of the current function.
    type_t returnType();
};

} // namespace ZEDA
