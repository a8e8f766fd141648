/*
 * Implements the statement tree: visitor dispatch, a check for whether a statement is sure to
 * return, and printing back to source text. Compound statements own their children and delete
 * them, so a child must belong to one parent only. The return check and the printing both recurse
 * from a statement into its children, with the indentation prefix growing on the way down. Blocks
 * are filled through push and are the base of the switch, case and default statements, which reuse
 * the child list and its clean-up.
 */
#include "zeda/statement.h"

#include "base/exceptions.h"
#include "zeda/statementvisitor.h"

namespace ZEDA {

namespace {

const std::string INDENT = "    ";

std::string text(const expression_t &expr) {
    return expr.toString(false);
}

// Puts a line end after each child, so children return their text without one at the end. The
// prefix is passed on unchanged; a caller that wants deeper indentation adds INDENT first.
std::string blockText(const std::vector<Statement *> &stats, const std::string &prefix) {
    std::string result;
    for (Statement *stat : stats) {
        result += stat->toString(prefix);
        result += "\n";
    }
    return result;
}

} // namespace

// Empty

int32_t EmptyStatement::accept(StatementVisitor *visitor) {
    return visitor->visitEmptyStatement(this);
}
bool EmptyStatement::returns() {
    return false;
}
// The prefix is ignored, so within a block an empty statement shows up as a blank line.
std::string EmptyStatement::toString(std::string) {
    return "";
}

// Expression

ExprStatement::ExprStatement(expression_t expr) : expr(expr) {}
int32_t ExprStatement::accept(StatementVisitor *visitor) {
    return visitor->visitExprStatement(this);
}
bool ExprStatement::returns() {
    return false;
}
std::string ExprStatement::toString(std::string prefix) {
    return prefix + text(expr) + ";";
}

// Assert

AssertStatement::AssertStatement(expression_t expr) : expr(expr) {}
int32_t AssertStatement::accept(StatementVisitor *visitor) {
    return visitor->visitAssertStatement(this);
}
bool AssertStatement::returns() {
    return false;
}
std::string AssertStatement::toString(std::string prefix) {
    return prefix + "assert(" + text(expr) + ");";
}

// For

ForStatement::ForStatement(expression_t init, expression_t cond, expression_t step, Statement *stat)
    : init(init), cond(cond), step(step), stat(stat) {}
// The loop owns its body, which must therefore be allocated with new and not be deleted elsewhere.
ForStatement::~ForStatement() {
    delete stat;
}
int32_t ForStatement::accept(StatementVisitor *visitor) {
    return visitor->visitForStatement(this);
}
// The body may run zero times, so a return inside it guarantees nothing. The same holds for the
// iteration and while loops.
bool ForStatement::returns() {
    return false;
}
std::string ForStatement::toString(std::string prefix) {
    return prefix + "for (" + text(init) + "; " + text(cond) + "; " + text(step) + ")\n{\n" +
           stat->toString(prefix + INDENT) + "}";
}

// Iteration

IterationStatement::IterationStatement(symbol_t symbol, frame_t frame, Statement *stat)
    : frame(frame), symbol(symbol), stat(stat) {}
IterationStatement::~IterationStatement() {
    delete stat;
}
int32_t IterationStatement::accept(StatementVisitor *visitor) {
    return visitor->visitIterationStatement(this);
}
bool IterationStatement::returns() {
    return false;
}
std::string IterationStatement::toString(std::string prefix) {
    // The loop variable's type is a const prefix over the declared range type; the first label of
    // that type names the range (a typedef name, a scalar-set label, or empty for a range in place).
    std::string label;
    type_t type = symbol.getType();
    // Both sizes are tested before indexing, so a type without the expected nesting prints an
    // empty label instead of reading a child that is not there.
    if (type.getSize() > 0) {
        type_t range = type[0];
        if (range.getSize() > 0) {
            label = range.getLabel(0);
        }
    }
    // Unlike in the other loops, a missing body is accepted here and prints as nothing.
    std::string body = stat ? stat->toString(prefix + INDENT) : "";
    return prefix + "for (" + symbol.getName() + " : " + label + ")\n{\n" + body + "}";
}

// While

WhileStatement::WhileStatement(expression_t cond, Statement *stat) : cond(cond), stat(stat) {}
WhileStatement::~WhileStatement() {
    delete stat;
}
int32_t WhileStatement::accept(StatementVisitor *visitor) {
    return visitor->visitWhileStatement(this);
}
bool WhileStatement::returns() {
    return false;
}
std::string WhileStatement::toString(std::string prefix) {
    return prefix + "while(" + text(cond) + ")\n" + prefix + "{\n" + stat->toString(prefix + INDENT) +
           prefix + "}";
}

// Do-while

DoWhileStatement::DoWhileStatement(Statement *stat, expression_t cond) : stat(stat), cond(cond) {}
DoWhileStatement::~DoWhileStatement() {
    delete stat;
}
int32_t DoWhileStatement::accept(StatementVisitor *visitor) {
    return visitor->visitDoWhileStatement(this);
}
// The body runs at least once before the condition is tested, so a body that returns makes the
// whole loop return.
bool DoWhileStatement::returns() {
    return stat->returns();
}
std::string DoWhileStatement::toString(std::string prefix) {
    // The condition is part of the loop; leaving it out would print a different program.
    return prefix + "do {\n" + stat->toString(prefix + INDENT) + prefix + "} while (" + text(cond) + ");";
}

// Block

BlockStatement::BlockStatement(frame_t frame) : frame(frame) {}
BlockStatement::~BlockStatement() {
    // Children are deleted in reverse order, the last one pushed first. Null entries do no harm,
    // as deleting null has no effect.
    for (auto it = stats.rbegin(); it != stats.rend(); ++it) {
        delete *it;
    }
}
int32_t BlockStatement::accept(StatementVisitor *visitor) {
    return visitor->visitBlockStatement(this);
}
// Only the last statement is looked at. A block that has a return followed by another statement
// which does not return gives false, and so does an empty block or one ending in a null entry.
bool BlockStatement::returns() {
    return !stats.empty() && stats.back() && stats.back()->returns();
}
std::string BlockStatement::toString(std::string prefix) {
    return blockText(stats, prefix);
}

// The block takes ownership: its destructor deletes whatever is still in the list.
void BlockStatement::push(Statement *stat) {
    stats.push_back(stat);
}

// Ownership goes back to the caller, since the block no longer holds the statement and will not
// delete it. An empty block is a programming error and raises Bug.
Statement *BlockStatement::pop() {
    if (stats.empty()) {
        throw Bug("BlockStatement::pop on an empty block");
    }
    Statement *stat = stats.back();
    stats.pop_back();
    return stat;
}

// The statement stays in the block, which still owns it, so the caller must not delete it. Use pop
// to take it out.
Statement *BlockStatement::back() {
    if (stats.empty()) {
        throw Bug("BlockStatement::back on an empty block");
    }
    return stats.back();
}

// Switch, case, default

SwitchStatement::SwitchStatement(frame_t frame, expression_t cond) : BlockStatement(frame), cond(cond) {}
int32_t SwitchStatement::accept(StatementVisitor *visitor) {
    return visitor->visitSwitchStatement(this);
}
// Replaces the rule inherited from BlockStatement: a switch is never taken as sure to return, even
// when its last child is.
bool SwitchStatement::returns() {
    return false;
}
std::string SwitchStatement::toString(std::string prefix) {
    // The cases are printed one level deeper than the switch, and their statements one level
    // deeper again, because CaseStatement adds its own INDENT.
    return prefix + "switch(" + text(cond) + ")\n" + prefix + "{\n" + blockText(stats, prefix + INDENT) +
           prefix + "}";
}

CaseStatement::CaseStatement(frame_t frame, expression_t cond) : BlockStatement(frame), cond(cond) {}
int32_t CaseStatement::accept(StatementVisitor *visitor) {
    return visitor->visitCaseStatement(this);
}
// Also false when the case ends in a return, in contrast to a plain block with the same
// statements.
bool CaseStatement::returns() {
    return false;
}
std::string CaseStatement::toString(std::string prefix) {
    return prefix + "case " + text(cond) + ":\n" + blockText(stats, prefix + INDENT);
}

DefaultStatement::DefaultStatement(frame_t frame) : BlockStatement(frame) {}
int32_t DefaultStatement::accept(StatementVisitor *visitor) {
    return visitor->visitDefaultStatement(this);
}
bool DefaultStatement::returns() {
    return false;
}
std::string DefaultStatement::toString(std::string prefix) {
    return blockText(stats, prefix);
}

// If

IfStatement::IfStatement(expression_t cond, Statement *trueCase, Statement *falseCase)
    : cond(cond), trueCase(trueCase), falseCase(falseCase) {}
IfStatement::~IfStatement() {
    // Either branch may be deleted first; falseCase is null for an if without else, which delete
    // accepts.
    delete falseCase;
    delete trueCase;
}
int32_t IfStatement::accept(StatementVisitor *visitor) {
    return visitor->visitIfStatement(this);
}
bool IfStatement::returns() {
    // Both branches must return. Without an else the condition may fail and control passes on, so
    // the answer is false. The true branch is used without a null test and must be present.
    return trueCase->returns() && falseCase != nullptr && falseCase->returns();
}
std::string IfStatement::toString(std::string prefix) {
    std::string result = prefix + "if (" + text(cond) + ")\n" + prefix + "{\n" +
                         trueCase->toString(prefix + INDENT) + prefix + "}";
    // The else part goes on the same line as the closing brace of the true branch, and is left out
    // when there is no false branch.
    if (falseCase) {
        result += "else {\n" + falseCase->toString(prefix + INDENT) + prefix + "}";
    }
    return result;
}

// Break, continue, return

int32_t BreakStatement::accept(StatementVisitor *visitor) {
    return visitor->visitBreakStatement(this);
}
bool BreakStatement::returns() {
    return false;
}
std::string BreakStatement::toString(std::string prefix) {
    return prefix + "break;";
}

int32_t ContinueStatement::accept(StatementVisitor *visitor) {
    return visitor->visitContinueStatement(this);
}
bool ContinueStatement::returns() {
    return false;
}
std::string ContinueStatement::toString(std::string prefix) {
    return prefix + "continue;";
}

ReturnStatement::ReturnStatement(expression_t value) : value(value) {}
int32_t ReturnStatement::accept(StatementVisitor *visitor) {
    return visitor->visitReturnStatement(this);
}
// The one statement that returns by itself; blocks, if statements and do-while loops derive their
// answer from their children and so finally from here.
bool ReturnStatement::returns() {
    return true;
}
std::string ReturnStatement::toString(std::string prefix) {
    return prefix + "return " + text(value) + ";";
}

} // namespace ZEDA
