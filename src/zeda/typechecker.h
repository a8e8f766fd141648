#pragma once

#include "zeda/expression.h"
#include "zeda/statementvisitor.h"
#include "zeda/symbols.h"
#include "zeda/system.h"
#include "zeda/systemvisitor.h"
#include "zeda/type.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace ZEDA {

/// Collects the symbols whose values are known before the model runs: constants declared in the global
/// and template declarations, and the constant value parameters of templates and instances. Constants
/// declared inside function bodies are not collected.
class CompileTimeComputableValues : public SystemVisitor {
public:
    void visitVariable(variable_t &variable) override;
    void visitInstance(instance_t &instance) override;
    bool contains(const symbol_t &symbol) const;

private:
    std::set<symbol_t> variables;
};

/// Validates a parsed system and single query formulas. Every expression it checks gets its type; each
/// violation is reported as a message key into the system's error or warning list at the position of the
/// offending element, and checking goes on. Besides diagnostics a check leaves in the system: rewritten
/// initialisers, the change and dependency sets of functions, location invariants with the cost rate
/// moved out, the model flags for the compiler and the synchronisation mode.
///
/// The system must outlive the checker and must have at least one registered text position (diagnostics
/// are located through it). Construction checks the system-level update expressions; the walk of the
/// model is the system's `accept` with the checker as visitor.
class TypeChecker : public SystemVisitor, public AbstractStatementVisitor {
public:
    TypeChecker(TimedAutomataSystem *system, bool refinementChecks = false);
    ~TypeChecker() override = default;
    TypeChecker(const TypeChecker &) = delete;
    TypeChecker &operator=(const TypeChecker &) = delete;

    // System walk.
    void visitSystemAfter(TimedAutomataSystem *system) override;
    void visitVariable(variable_t &variable) override;
    void visitState(state_t &state) override;
    void visitEdge(edge_t &edge) override;
    void visitInstance(instance_t &instance) override;
    void visitProcess(instance_t &process) override;
    void visitFunction(function_t &function) override;
    void visitIODecl(iodecl_t &iodecl) override;
    void visitProgressMeasure(progress_t &progress) override;
    void visitGanttChart(gantt_t &gantt) override;
    void visitInstanceLine(instanceLine_t &line) override;
    void visitMessage(message_t &message) override;
    void visitCondition(condition_t &condition) override;
    void visitUpdate(update_t &update) override;

    /// Checks one query formula: typed, side-effect free, a formula, no path quantifier nested in another.
    /// Findings go to the system's error list.
    virtual void checkProperty(expression_t formula);

    // Statements of function bodies.
    int32_t visitEmptyStatement(EmptyStatement *stat) override;
    int32_t visitExprStatement(ExprStatement *stat) override;
    int32_t visitAssertStatement(AssertStatement *stat) override;
    int32_t visitForStatement(ForStatement *stat) override;
    int32_t visitIterationStatement(IterationStatement *stat) override;
    int32_t visitWhileStatement(WhileStatement *stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement *stat) override;
    int32_t visitBlockStatement(BlockStatement *stat) override;
    int32_t visitIfStatement(IfStatement *stat) override;
    int32_t visitReturnStatement(ReturnStatement *stat) override;

    /// Types the expression and its sub-expressions in place and checks the operator rules. False when
    /// the expression (or one of its operands) was rejected; a rejected operand silences every message
    /// about the expressions above it.
    bool checkExpression(expression_t expr);

    /// Whether every symbol the expression reads is a function or a compile-time constant.
    bool isCompileTimeComputable(expression_t expr) const;

    // Type relations; none reports anything.
    bool typesMatch(type_t a, type_t b) const;
    bool canAssign(type_t lhs, type_t rhs) const;
    bool comparableTypes(type_t a, type_t b) const;
    bool branchTypesMatch(type_t a, type_t b) const;
    bool argumentFits(type_t parameter, expression_t argument) const;

    // Expression predicates; none reports anything.
    bool isLeftHandSide(expression_t expr) const;
    bool isWritableLeftHandSide(expression_t expr) const;
    bool refersToOneVariable(expression_t expr) const;

    /// Warns "$Expression_does_not_have_any_effect" at the expression, or at the right operand of a comma
    /// expression, that changes nothing.
    void warnIfNoEffect(expression_t expr);

    // Shared checks of declarations and statements.
    void checkType(type_t type, bool constOrMeta = false);
    /// Checks an initialiser against the declared type and returns the initialiser to store: the given
    /// one or a list rebuilt from the checked elements.
    expression_t checkInitialiser(type_t type, expression_t init);
    bool checkArgument(type_t parameter, expression_t argument);
    bool checkAssignmentExpression(expression_t expr);
    bool checkBooleanCondition(expression_t expr);
    /// Retypes a constraint over clocks met in a function body or an update (x > 1, x - y <= 2 && b) as
    /// a boolean that reads the clocks' current values; leaves anything else as it is and returns
    /// whether the expression is integral now.
    static bool readClocksAsValues(expression_t expr);

    // Reporting into the system.
    void handleError(expression_t expr, const std::string &message);
    void handleError(type_t type, const std::string &message);
    void handleWarning(expression_t expr, const std::string &message);

private:
    TimedAutomataSystem *system;
    CompileTimeComputableValues compileTimeValues;
    function_t *currentFunction = nullptr;
    bool refinementChecks;
    /// Synchronisation style seen so far: 0 none, 1 input/output, 2 CSP, -1 both mixed.
    int32_t syncStyle = 0;

    /// Types one node whose operands are typed: reports errors and returns whether it fits.
    bool checkRule(expression_t expr);
    // The rules of checkRule by group, each empty for a kind outside its group; a and b are the first
    // two operands' types.
    std::optional<bool> checkArithmeticRule(expression_t expr, Constants::kind_t kind, const type_t &a,
                                            const type_t &b);
    std::optional<bool> checkRelationRule(expression_t expr, Constants::kind_t kind, const type_t &a,
                                          const type_t &b);
    std::optional<bool> checkConnectiveRule(expression_t expr, Constants::kind_t kind, const type_t &a,
                                            const type_t &b);
    std::optional<bool> checkAssignmentRule(expression_t expr, Constants::kind_t kind, const type_t &a,
                                            const type_t &b);
    std::optional<bool> checkAccessRule(expression_t expr, Constants::kind_t kind, const type_t &a,
                                        const type_t &b);
    /// Whether the expression may be written; reports "$Left_hand_side_value_expected" at it when not.
    bool checkWritable(expression_t expr);
    /// Reports "$Type_error" at the expression; false.
    bool typeError(expression_t expr);
    bool checkPropertyForm(expression_t expr);
    bool checkProbabilityForm(expression_t expr);
    bool checkSimulation(expression_t expr);
    bool checkValueProperty(expression_t expr);
    bool checkQuantifier(expression_t expr);
    /// A library function call: abs takes an int, the others numbers or clocks; fint and abs give ints.
    bool checkBuiltin(expression_t expr);
    /// Whether the expression is an operation whose typing doubles change: a compound assignment of a
    /// double or a conditional with a double branch.
    static bool isDoubleUpdateOrChoice(expression_t expr);
    /// Types such an operation: +=, -=, *= and /= of a double take a number; a conditional with a double
    /// and a number branch is a double.
    bool checkDoubleOperation(expression_t expr);
    bool checkBoundVariable(expression_t expr);
    /// A bound or run count of a statistical form: an integer computable at compile time.
    bool checkComputableBound(expression_t expr);
    bool checkBooleanOperand(expression_t expr);
    void checkBoundVariableType(type_t type);
    void checkChannelReference(expression_t expr);
    void advanceSyncStyle(int32_t syncKind);
    /// Refuses what an edge leaving a branch point cannot carry.
    void checkBranch(edge_t &edge);
    void checkArraySize(type_t type, expression_t init);
    bool evaluateConstant(expression_t expr, int64_t &value, int depth = 0) const;
};

/// Whether two types name the same scalar set (looking through reference, const and meta prefixes).
bool sameScalarSet(type_t a, type_t b);

// Predicates on an expression's type (through prefixes) or on a type.
bool namesProcess(expression_t expr);
bool isProcessNameList(expression_t expr);
bool hasCostType(expression_t expr);
bool hasFloatType(expression_t expr);
bool hasVoidType(expression_t expr);
bool hasDiffType(expression_t expr);
bool hasClockType(expression_t expr);
bool hasIntType(expression_t expr);
bool isIntLiteral(expression_t expr);
bool hasNumberType(expression_t expr);
bool hasFloatOrClockType(expression_t expr);
bool hasRateInvariantType(expression_t expr);
/// Clock, int, bool, scalar, cost, and arrays and structs of them.
bool isDataType(type_t type);
/// Int, bool, scalar, ranges and labels of them, and structs of them.
bool isReturnableType(type_t type);

/// Parses one expression against a loaded system and, when the system then has no errors, type-checks
/// it. Returns the parsed expression (typed when checked), or the empty expression when the parse left
/// none.
expression_t parseAndCheckExpression(const char *text, TimedAutomataSystem *system, bool newSyntax);

} // namespace ZEDA
