#pragma once

#include "zeda/builder.h"
#include "zeda/expression.h"
#include "zeda/symbols.h"
#include "zeda/system.h"
#include "zeda/type.h"

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace ZEDA {

/// The variable record a symbol names, or null when the symbol names no variable (a function, location,
/// template, process, parameter ...).
variable_t *variableOf(const symbol_t &symbol);

/// Adds to the set the symbols that the expression reads and, transitively, the symbols read by the
/// initialisers of the variables among them. Symbols already in the set are not expanded again.
void collectDependencyClosure(std::set<symbol_t> &closure, const expression_t &expr);

/// The first concrete builder: builds types and expressions on stacks, resolves names through a stack
/// of scopes, and reports errors and warnings to the parsed system at the current position.
///
/// The reader's operations work like a postfix evaluator: operands are pushed by earlier calls and
/// consumed from the top. Taking more from a stack than it holds is a fault of the caller and raises
/// Bug. The builder neither owns nor releases the system, which must outlive it.
class ExpressionBuilder : public AbstractBuilder {
public:
    /// The expression stack; the top is the last element.
    class ExpressionFragments : public std::vector<expression_t> {
    public:
        /// Expressions (and named types) nested deeper than this are refused: the recursive walks over
        /// them (checking, printing, collecting) would overflow the call stack. Left-associative chains
        /// such as a+b+c+... grow a tree without growing the parser's stack.
        static constexpr uint32_t MAX_DEPTH = 1000;

        /// Removes and releases the top n fragments. Raises Bug when fewer are there.
        void pop(uint32_t n);
        /// Pushes the fragment. One deeper than MAX_DEPTH is replaced by a false constant, which keeps
        /// the stack shape, and refused with TypeException "$expression_nested_too_deeply".
        void push_back(expression_t expr);
    };

    /// A named type whose tree, expanded, has more nodes than this is refused with "$memory_exhausted";
    /// one nested deeper than ExpressionFragments::MAX_DEPTH likewise.
    static constexpr uint32_t MAX_NAMED_TYPE_SIZE = 1 << 16;

    explicit ExpressionBuilder(TimedAutomataSystem *system);
    ~ExpressionBuilder() override;
    ExpressionBuilder(const ExpressionBuilder &) = delete;
    ExpressionBuilder &operator=(const ExpressionBuilder &) = delete;

    ExpressionFragments &getExpressions() { return fragments; }

    /// Pushes a copy of the frame handle as the innermost scope.
    void pushFrame(frame_t frame);
    /// Pops and releases the innermost scope. The global scope is never popped: raises Bug.
    void popFrame();
    /// Looks the name up in the innermost scope and through its parents.
    bool resolve(const std::string &name, symbol_t &symbol);
    /// A new integer constant at the current position.
    expression_t makeConstant(int32_t value);

    void addPosition(uint32_t position, int32_t offset, int32_t line, const std::string &path) override;
    void handleError(const std::string &message) override;
    void handleWarning(const std::string &message) override;
    bool isType(const char *name) override;

    // Types.
    void typeDuplicate() override;
    void typePop() override;
    void typeBool(int32_t prefix) override;
    void typeInt(int32_t prefix) override;
    void typeDouble(int32_t prefix) override;
    void typeBoundedInt(int32_t prefix) override;
    void typeChannel(int32_t prefix) override;
    void typeClock() override;
    void typeVoid() override;
    void typeScalar(int32_t prefix) override;
    void typeName(int32_t prefix, const char *name) override;

    // Expressions.
    void exprFalse() override;
    void exprTrue() override;
    void exprDouble(double value) override;
    void exprId(const char *name) override;
    void exprNar(int32_t value) override;
    void exprCallBegin() override;
    void exprCallEnd(uint32_t arguments) override;
    void exprArray() override;
    void exprPostIncrement() override;
    void exprPreIncrement() override;
    void exprPostDecrement() override;
    void exprPreDecrement() override;
    void exprAssignment(int32_t kind) override;
    void exprUnary(int32_t kind) override;
    void exprBinary(int32_t kind) override;
    void exprNary(int32_t kind, uint32_t count) override;
    void exprScenario(const char *name) override;
    void exprTernary(int32_t kind, bool firstIsTrue) override;
    void exprInlineIf() override;
    void exprComma() override;
    void exprDot(const char *name) override;
    void exprDeadlock() override;
    void exprForAllBegin(const char *name) override;
    void exprForAllEnd(const char *name) override;
    void exprExistsBegin(const char *name) override;
    void exprExistsEnd(const char *name) override;
    void exprSumBegin(const char *name) override;
    void exprSumEnd(const char *name) override;
    void exprBuiltinFunction1(int32_t kind) override;
    void exprBuiltinFunction2(int32_t kind) override;

    // Statistical, simulation and MITL queries.
    void exprProbaQualitative(int32_t boundKind, int32_t pathKind, int32_t comparison,
                              double probability) override;
    void exprProbaQuantitative(int32_t boundKind, int32_t pathKind, bool twoOperands) override;
    void exprProbaCompare(int32_t boundKind1, int32_t pathKind1, int32_t boundKind2,
                          int32_t pathKind2) override;
    void exprProbaExpected(int32_t boundKind, const char *aggregate) override;
    void exprProbaRuns(int32_t boundKind, int32_t pathKind, bool twoOperands) override;
    void exprSimulate(int32_t runs, int32_t boundKind, uint32_t count, bool filtered,
                      int32_t filterValue) override;
    void exprMitlFormula() override;
    void exprMitlUntil(int32_t low, int32_t high) override;
    void exprMitlRelease(int32_t low, int32_t high) override;
    void exprMitlDisj() override;
    void exprMitlConj() override;
    void exprMitlNext() override;
    void exprMitlAtom() override;
    void exprMitlDiamond(int32_t low, int32_t high) override;
    void exprMitlBox(int32_t low, int32_t high) override;

    /// Whether expressions may refer to processes; only the property builder allows it.
    virtual bool allowProcessReferences();

protected:
    ExpressionFragments fragments;
    std::vector<type_t> typeFragments;
    /// The scopes; the bottom one is the system's global frame, the innermost the last.
    std::deque<frame_t> frames;
    TimedAutomataSystem *system;
    /// The template being built, or null; set by the system builder.
    template_t *currentTemplate;
    int32_t scalarsetCount;

    /// The top fragment, still on the stack. Raises Bug when the stack is empty.
    expression_t &topExpression();
    /// Takes the top fragment off the stack. Raises Bug when the stack is empty.
    expression_t popExpression();
    /// The fragment `depth` below the top (0 is the top). Raises Bug when the stack is too short.
    expression_t &expressionAt(uint32_t depth);
    /// Takes the top type off the stack. Raises Bug when the stack is empty.
    type_t popType();
    /// The top type, still on the stack. Raises Bug when the stack is empty.
    type_t &topType();
    /// Wraps the type in the prefix nodes that the reader's flag value stands for.
    type_t applyPrefix(int32_t prefix, type_t type);

private:
    /// The call of a library function; a wrong argument count is reported and gives the constant 0.
    expression_t builtinCall(const expression_t &callee, const std::vector<expression_t> &list);
    expression_t boundKindChild(int32_t boundKind, uint32_t clockDepth);
    void quantifierEnd(Constants::kind_t kind);
};

} // namespace ZEDA
