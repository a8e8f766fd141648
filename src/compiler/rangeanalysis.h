#pragma once

// Static analysis of model expressions: value ranges, the variables an lvalue may denote, and the
// variables an expression reads and surely writes.

#include "base/object.h"
#include "zeda/statementvisitor.h"
#include "zeda/symbols.h"

#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class Compiler;
class Symbol;

/// An expression or type without a value range.
class UndefinedRangeException : public std::logic_error {
public:
    explicit UndefinedRangeException(const std::string &message) : std::logic_error(message) {}
};

/// A variable of the state layout an lvalue may denote: its Symbol and the index of its first entry.
using PossibleIndex = std::pair<Symbol *, unsigned>;

/// Answers range and read/write questions about parsed expressions, resolving names in the scope last
/// set. Every range it gives holds every value the byte code can compute for the expression. Keeps no
/// results; the compiler must outlive it.
class ExpressionAnalyser : public base::Object {
public:
    explicit ExpressionAnalyser(Compiler *compiler);

    void setScope(Symbol *scope) { this->scope = scope; }
    Symbol *getScope() const { return scope; }
    Compiler *getCompiler() const { return compiler; }

    /// Throws UndefinedRangeException for expressions without a range (floating point, say).
    ZEDA::range_t getRange(const ZEDA::expression_t &expr);
    ZEDA::range_t getRange(const ZEDA::type_t &type);
    ZEDA::range_t getDeclaredRange(const ZEDA::expression_t &expr);
    /// The range of the cells an lvalue may denote, from their declared bounds; the range of its
    /// Symbol's type where it denotes none or others than integer cells.
    ZEDA::range_t rangeOfCells(const ZEDA::expression_t &expr, Symbol *s);
    ZEDA::range_t rangeOfBinary(const ZEDA::expression_t &left, int32_t kind,
                                const ZEDA::expression_t &right);
    /// The binary rule on operand ranges; throws UndefinedRangeException for a kind without one.
    static ZEDA::range_t binaryRange(ZEDA::range_t a, int32_t kind, ZEDA::range_t b);

    Symbol *findSymbol(const ZEDA::expression_t &expr);
    /// Whether expr's value can be computed while compiling: literals, constants and the parameters
    /// of the process being compiled whose arguments are such values.
    bool computesConstant(const ZEDA::expression_t &expr);
    void collectPossibleIndex(const ZEDA::expression_t &expr, std::set<PossibleIndex> &result);
    /// The possible index when there is exactly one, else (null, 0).
    PossibleIndex uniqueIndex(const ZEDA::expression_t &expr);
    void collectReads(const ZEDA::expression_t &expr, std::set<unsigned> &reads);
    void collectWrites(const ZEDA::expression_t &expr, std::set<unsigned> &writes);
    /// Adds the reads of every expression of the function's body, and of the functions it calls.
    void collectBody(Symbol *function, std::set<unsigned> &reads);
    /// Adds every variable that the expression may designate; none when that cannot be told (a reference
    /// parameter of a function, bound at each call).
    void addDesignated(const ZEDA::expression_t &expr, std::set<unsigned> &reads);

private:
    Symbol *scope;
    Compiler *compiler;
    /// The function bodies met since the outermost collectBody began, those still to walk with the set
    /// their reads go to, and whether that walk is under way.
    std::set<Symbol *> walkedBodies;
    std::vector<std::pair<Symbol *, std::set<unsigned> *>> pendingBodies;
    bool walkingBodies = false;
};

/// Hands every expression of a function body to the analyser's read collection.
class FunctionAnalyserRead : public ZEDA::ExpressionVisitor {
public:
    FunctionAnalyserRead(ExpressionAnalyser *analyser, std::set<unsigned> *reads)
        : analyser(analyser), reads(reads) {}
    void visitExpression(ZEDA::expression_t expr) override;

private:
    ExpressionAnalyser *analyser;
    std::set<unsigned> *reads;
};
