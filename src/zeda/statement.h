#pragma once

#include "zeda/expression.h"
#include "zeda/symbols.h"
#include "zeda/system.h"

#include <string>
#include <vector>

namespace ZEDA {

class StatementVisitor;

/// Root of the statements of user function bodies. Statements are built bottom-up by the statement
/// builder and are immutable afterwards (except the body of an iteration, set once when its body is
/// complete). A statement owns the sub-statements it holds.
class Statement {
public:
    virtual ~Statement() = default;
    /// Calls the visitor operation named after the concrete class and returns its result.
    virtual int32_t accept(StatementVisitor *visitor) = 0;
    /// Whether every execution of the statement ends in a return.
    virtual bool returns() = 0;
    /// The statement as source text, every line starting with the prefix.
    virtual std::string toString(std::string prefix) = 0;
};

class EmptyStatement : public Statement {
public:
    EmptyStatement() = default;
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

class ExprStatement : public Statement {
public:
    expression_t expr;
    explicit ExprStatement(expression_t expr);
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

class AssertStatement : public Statement {
public:
    expression_t expr;
    explicit AssertStatement(expression_t expr);
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

/// A C-style loop. Owns its body.
class ForStatement : public Statement {
public:
    expression_t init;
    expression_t cond;
    expression_t step;
    Statement *stat;
    ForStatement(expression_t init, expression_t cond, expression_t step, Statement *stat);
    ~ForStatement() override;
    ForStatement(const ForStatement &) = delete;
    ForStatement &operator=(const ForStatement &) = delete;
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

/// A loop over the values of a range type; `frame` is the loop's scope holding `symbol`.
/// Owns its body, which may be null until the builder completes the loop.
class IterationStatement : public Statement {
public:
    frame_t frame;
    symbol_t symbol;
    Statement *stat;
    IterationStatement(symbol_t symbol, frame_t frame, Statement *stat);
    ~IterationStatement() override;
    IterationStatement(const IterationStatement &) = delete;
    IterationStatement &operator=(const IterationStatement &) = delete;
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

/// Owns its body.
class WhileStatement : public Statement {
public:
    expression_t cond;
    Statement *stat;
    WhileStatement(expression_t cond, Statement *stat);
    ~WhileStatement() override;
    WhileStatement(const WhileStatement &) = delete;
    WhileStatement &operator=(const WhileStatement &) = delete;
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

/// Owns its body.
class DoWhileStatement : public Statement {
public:
    Statement *stat;
    expression_t cond;
    DoWhileStatement(Statement *stat, expression_t cond);
    ~DoWhileStatement() override;
    DoWhileStatement(const DoWhileStatement &) = delete;
    DoWhileStatement &operator=(const DoWhileStatement &) = delete;
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

/// A sequence of statements in its own scope. Owns the statements it holds. The declarations part
/// stays empty: local variables are recorded in the enclosing function and in `frame`.
class BlockStatement : public Statement, public declarations_t {
public:
    using iterator = std::vector<Statement *>::const_iterator;

    std::vector<Statement *> stats;
    frame_t frame;

    explicit BlockStatement(frame_t frame);
    ~BlockStatement() override;
    BlockStatement(const BlockStatement &) = delete;
    BlockStatement &operator=(const BlockStatement &) = delete;

    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;

    /// Appends a statement; the block owns it from then on.
    void push(Statement *stat);
    /// Removes the last statement and hands it to the caller. Raises Bug on an empty block.
    Statement *pop();
    /// The last statement, still owned by the block. Raises Bug on an empty block.
    Statement *back();
    iterator begin() const { return stats.begin(); }
    iterator end() const { return stats.end(); }
};

class SwitchStatement : public BlockStatement {
public:
    expression_t cond;
    SwitchStatement(frame_t frame, expression_t cond);
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

class CaseStatement : public BlockStatement {
public:
    expression_t cond;
    CaseStatement(frame_t frame, expression_t cond);
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

class DefaultStatement : public BlockStatement {
public:
    explicit DefaultStatement(frame_t frame);
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

/// Owns both branches; `falseCase` is null without an else branch.
class IfStatement : public Statement {
public:
    expression_t cond;
    Statement *trueCase;
    Statement *falseCase;
    IfStatement(expression_t cond, Statement *trueCase, Statement *falseCase = nullptr);
    ~IfStatement() override;
    IfStatement(const IfStatement &) = delete;
    IfStatement &operator=(const IfStatement &) = delete;
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

class BreakStatement : public Statement {
public:
    BreakStatement() = default;
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

class ContinueStatement : public Statement {
public:
    ContinueStatement() = default;
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

/// `value` is the empty handle for a return without value.
class ReturnStatement : public Statement {
public:
    expression_t value;
    ReturnStatement() = default;
    explicit ReturnStatement(expression_t value);
    int32_t accept(StatementVisitor *visitor) override;
    bool returns() override;
    std::string toString(std::string prefix) override;
};

} // namespace ZEDA
