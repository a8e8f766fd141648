/*
 * Defines the stream of calls by which readers hand over a model or query: a reader walks the text
 * and calls operations, and the builder behind the interface turns them into its own result.
 * AbstractBuilder sits between the interface and concrete builders, so these override what they
 * support plus the few operations left pure. Data flows almost wholly towards the builder; isType
 * and parse alone return a value. The interface holds no nesting state, so a builder must itself
 * match begin calls with end calls. A new operation has to be declared in both classes, or
 * builders that lack it become abstract and cannot be created.
 */
#pragma once

#include "zeda/position.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace ZEDA {

/// Thrown by a builder for an operation it does not implement. Readers do not catch it: it ends the
/// reading and reaches the caller of the reader.
class NotSupportedException : public std::exception {
public:
    // The pointer must not be null, because a std::string is built from it. Being explicit, the
    // constructor keeps a string literal from silently converting into this exception.
    explicit NotSupportedException(const char *message) : message(message) {}
    // The returned pointer refers to text inside this object and dies with it, so a handler that
    // needs the message after the catch block has to copy it.
    const char *what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

/// The interface through which the readers report the constructs of a model or query text, in source
/// order and postfix form (operands before the operation combining them). Name arguments are
/// zero-terminated strings owned by the caller and valid only during the call; implementations copy
/// what they keep. The operations stand in a fixed order; derived builders rely on it.
class ParserBuilder {
public:
    /// Names of the live-sequence-chart templates seen by the XML reader.
    std::vector<std::string> lscTemplateNames;

    // Virtual, so that deleting a builder through a ParserBuilder pointer runs the destructor of
    // the derived class.
    virtual ~ParserBuilder() = default;

    // Spans given to setPosition are bare numbers. Line and path arrive here, so a builder that
    // wants to report readable locations has to record these entries.
    virtual void addPosition(uint32_t position, int32_t offset, int32_t line, const std::string &path) = 0;
    // The span holds for the operations that follow until the next call, so it must be set before
    // the operation it is meant to mark.
    virtual void setPosition(uint32_t start, uint32_t end) = 0;
    // Has no result, so reporting an error does not by itself end the reading; more operations can
    // follow, among them the abandon calls made during error recovery.
    virtual void handleError(const std::string &message) = 0;
    virtual void handleWarning(const std::string &message) = 0;

    // Unlike the void operations around it, this one answers its caller in the middle of the
    // reading. A type name reported through declTypeDef therefore has to be known to the builder
    // at once, not only when the model is complete.
    virtual bool isType(const char *name) = 0;
    // With typePop this implies a stack of types. For "int a[2], b" a copy of int can become the
    // array type of a while the original stays available for b; typePop drops what is no longer
    // needed.
    virtual void typeDuplicate() = 0;
    virtual void typePop() = 0;
    virtual void typeBool(int32_t prefix) = 0;
    virtual void typeInt(int32_t prefix) = 0;
    /// The double type of the newer dialect, under the prefix (const, meta).
    virtual void typeDouble(int32_t prefix) = 0;
    // The bounds are not parameters. In postfix order they are reported as expressions first, so
    // for int[0,7] the expressions 0 and 7 precede this call.
    virtual void typeBoundedInt(int32_t prefix) = 0;
    virtual void typeChannel(int32_t prefix) = 0;
    virtual void typeClock() = 0;
    virtual void typeVoid() = 0;
    virtual void typeArrayOfSize(size_t n) = 0;
    virtual void typeArrayOfType(int32_t n) = 0;
    virtual void typeScalar(int32_t prefix) = 0;
    virtual void typeName(int32_t prefix, const char *name) = 0;
    // fields tells how many structField reports belong to this struct. For a struct with members a
    // and b the two structField calls come first, then typeStruct with fields = 2.
    virtual void typeStruct(int32_t prefix, uint32_t fields) = 0;
    virtual void structField(const char *name) = 0;
    virtual void declTypeDef(const char *name) = 0;
    // With hasInitialiser true the initialiser has already been reported and must be taken as an
    // operand. With false there is none, and taking one would steal from another construct.
    virtual void declVar(const char *name, bool hasInitialiser) = 0;
    // count covers direct entries only: for {{1, 2}, 3} the inner list reports 2 and is then
    // itself one of the 2 entries of the outer list. The spelling of the name is part of the
    // interface, and overrides must repeat it.
    virtual void declInitialieserList(uint32_t count) = 0;
    virtual void declFieldInit(const char *name) = 0;
    virtual void declProgress(bool hasGuard) = 0;
    virtual void ganttDeclStart(const char *name) = 0;
    virtual void ganttDeclSelect(const char *name) = 0;
    virtual void ganttDeclEnd() = 0;
    virtual void ganttStart() = 0;
    virtual void ganttEntrySelect(const char *name) = 0;
    virtual void ganttEntryEnd() = 0;
    virtual void declParameter(const char *name, bool byReference) = 0;
    virtual void declFuncBegin(const char *name) = 0;
    virtual void declFuncEnd() = 0;

    virtual void procBegin(const char *name, bool isTimedAutomaton, const std::string &type,
                           const std::string &mode) = 0;
    virtual void procEnd() = 0;
    // The two flags tell which expressions were reported for this state: none, one or two. A
    // builder has to check both before taking operands, since a single expression could be either
    // of them.
    virtual void procState(const char *name, bool hasInvariant, bool hasExponentialRate) = 0;
    virtual void procStateCommit(const char *name) = 0;
    virtual void procStateUrgent(const char *name) = 0;
    virtual void procStateInit(const char *name) = 0;
    // Opens an edge that stays open until procEdgeEnd, which repeats source and target. Parts
    // reported in between, such as a guard or an update, do not name their edge, so the builder
    // must remember the current one.
    virtual void procEdgeBegin(const char *source, const char *target, bool controllable,
                               const char *action) = 0;
    virtual void procEdgeEnd(const char *source, const char *target) = 0;
    virtual void procSelect(const char *name) = 0;
    virtual void procGuard() = 0;
    virtual void procSync(int32_t kind) = 0;
    virtual void procUpdate() = 0;
    virtual void procProb() = 0;
    virtual void procBranchpoint(const char *name) = 0;
    virtual void procInstanceLine() = 0;
    virtual void instanceName(const char *name, bool withArguments) = 0;
    virtual void instanceNameBegin(const char *name) = 0;
    // The argument count is known only here, after the arguments have been read; instanceNameBegin
    // cannot supply it. Overrides must keep this exact spelling.
    virtual void instancNameEnd(const char *name, size_t arguments) = 0;
    // Overloaded with the version taking only a kind. A derived class that declares just one of
    // the two hides the other for calls made through its own type, though both stay callable
    // through ParserBuilder.
    virtual void procMessage(const char *source, const char *target, int32_t location, bool inPrechart) = 0;
    virtual void procMessage(int32_t kind) = 0;
    // Takes a list of anchors because one condition can span several of them, whereas
    // procLscUpdate takes a single anchor.
    virtual void procCondition(const std::vector<std::string> &anchors, int32_t location, bool inPrechart,
                               bool hot) = 0;
    virtual void procCondition() = 0;
    virtual void procLscUpdate(const char *anchor, int32_t location, bool inPrechart) = 0;
    virtual void procLscUpdate() = 0;
    // Tells the builder a fact rather than asking for one, despite its name: the value comes in
    // and nothing is returned.
    virtual void hasPrechart(bool value) = 0;

    virtual void blockBegin() = 0;
    virtual void blockEnd() = 0;
    virtual void emptyStatement() = 0;
    virtual void forBegin() = 0;
    virtual void forEnd() = 0;
    // The loop variable must be in scope from here on, because the body is reported before
    // iterationEnd and may already refer to the name.
    virtual void iterationBegin(const char *name) = 0;
    virtual void iterationEnd(const char *name) = 0;
    /// Error recovery discarded a block or an iteration whose begin was reported and whose end never
    /// will be: the builder drops it, so that its open blocks and scopes stay balanced.
    virtual void blockAbandoned() = 0;
    // Carries no name, unlike iterationEnd, so the builder must find the innermost open iteration
    // from its own state. For two nested iterations where the inner one is discarded, the calls
    // are begin, begin, abandoned, end, and the depth returns to zero.
    virtual void iterationAbandoned() = 0;
    virtual void whileBegin() = 0;
    virtual void whileEnd() = 0;
    virtual void doWhileBegin() = 0;
    virtual void doWhileEnd() = 0;
    virtual void ifBegin() = 0;
    virtual void ifElse() = 0;
    // hasElse tells whether one or two branches lie under this statement, so the builder knows how
    // many to collect along with the condition.
    virtual void ifEnd(bool hasElse) = 0;
    virtual void breakStatement() = 0;
    virtual void continueStatement() = 0;
    // Opens a switch, although its name resembles those of complete statements such as
    // exprStatement; the matching close is switchEnd, and the cases lie between the two.
    virtual void switchStatement() = 0;
    virtual void switchEnd() = 0;
    virtual void caseBegin() = 0;
    virtual void caseEnd() = 0;
    virtual void defaultBegin() = 0;
    virtual void defaultEnd() = 0;
    virtual void exprStatement() = 0;
    // With hasValue true the returned expression was reported just before. With false no operand
    // belongs to this statement.
    virtual void returnStatement(bool hasValue) = 0;
    virtual void assertStatement() = 0;

    // Constants and names take no operands and add one, while operators replace theirs with a
    // result. For x + 1 the calls are exprId("x"), exprNar(1), exprBinary(kind).
    virtual void exprFalse() = 0;
    virtual void exprTrue() = 0;
    virtual void exprDouble(double value) = 0;
    virtual void exprId(const char *name) = 0;
    virtual void exprNar(int32_t value) = 0;
    virtual void exprCallBegin() = 0;
    // arguments counts the expressions reported since the matching exprCallBegin, so f(a, g(b))
    // closes the inner call with 1 and the outer one with 2, the result of g being a single
    // argument.
    virtual void exprCallEnd(uint32_t arguments) = 0;
    virtual void exprArray() = 0;
    virtual void exprPostIncrement() = 0;
    virtual void exprPreIncrement() = 0;
    virtual void exprPostDecrement() = 0;
    virtual void exprPreDecrement() = 0;
    // Operators arrive as plain int32_t codes, so the compiler cannot catch a code handed to the
    // wrong operation, such as a binary operator passed here.
    virtual void exprAssignment(int32_t kind) = 0;
    virtual void exprUnary(int32_t kind) = 0;
    virtual void exprBinary(int32_t kind) = 0;
    // Takes count operands and leaves one result. With count = 3 an operand stack shrinks by two.
    virtual void exprNary(int32_t kind, uint32_t count) = 0;
    virtual void exprScenario(const char *name) = 0;
    virtual void exprTernary(int32_t kind, bool firstIsTrue) = 0;
    // Combines three operands: for c ? a : b they are reported as c, a, b, so a stack yields them
    // in the reverse order.
    virtual void exprInlineIf() = 0;
    virtual void exprComma() = 0;
    virtual void exprDot(const char *name) = 0;
    virtual void exprDeadlock() = 0;
    // Introduces the bound name before the body is read, so that uses of it in the body resolve to
    // this quantifier; exprForAllEnd closes that scope. The exists and sum pairs work alike.
    virtual void exprForAllBegin(const char *name) = 0;
    virtual void exprForAllEnd(const char *name) = 0;
    virtual void exprExistsBegin(const char *name) = 0;
    virtual void exprExistsEnd(const char *name) = 0;
    virtual void exprSumBegin(const char *name) = 0;
    virtual void exprSumEnd(const char *name) = 0;
    virtual void exprSync(int32_t kind) = 0;
    virtual void declIO(const char *name, int32_t parameters, int32_t third) = 0;
    virtual void exprProbaQualitative(int32_t boundKind, int32_t pathKind, int32_t comparison,
                                      double probability) = 0;
    // twoOperands tells whether one or two path expressions were reported. Taking the wrong number
    // would leave one behind or consume part of the bound.
    virtual void exprProbaQuantitative(int32_t boundKind, int32_t pathKind, bool twoOperands) = 0;
    virtual void exprProbaCompare(int32_t boundKind1, int32_t pathKind1, int32_t boundKind2,
                                  int32_t pathKind2) = 0;
    // aggregate arrives as text, so it has to be compared by its characters, not by its pointer.
    virtual void exprProbaExpected(int32_t boundKind, const char *aggregate) = 0;
    /// Pr[bound; N](...): as exprProbaQuantitative, with the run count N below the path operands.
    virtual void exprProbaRuns(int32_t boundKind, int32_t pathKind, bool twoOperands) = 0;
    virtual void exprBuiltinFunction1(int32_t kind) = 0;
    virtual void exprBuiltinFunction2(int32_t kind) = 0;
    virtual void exprMitlFormula() = 0;
    // low and high are plain integers, not operands on the expression stack, so only the two
    // formulas have to be taken from it.
    virtual void exprMitlUntil(int32_t low, int32_t high) = 0;
    virtual void exprMitlRelease(int32_t low, int32_t high) = 0;
    virtual void exprMitlDisj() = 0;
    virtual void exprMitlConj() = 0;
    virtual void exprMitlNext() = 0;
    virtual void exprMitlAtom() = 0;
    virtual void exprMitlDiamond(int32_t low, int32_t high) = 0;
    virtual void exprMitlBox(int32_t low, int32_t high) = 0;
    // count is the number of expressions to collect. An int32_t filterValue cannot itself show
    // that no filter was given, so filtered has to be tested before it is used.
    virtual void exprSimulate(int32_t runs, int32_t boundKind, uint32_t count, bool filtered,
                              int32_t filterValue) = 0;

    virtual void instantiationBegin(const char *name, size_t parameters, const char *templateName) = 0;
    // Repeats the data of instantiationBegin and adds the number of arguments read in between: P =
    // T(a, b) ends with arguments = 2.
    virtual void instantiationEnd(const char *name, size_t parameters, const char *templateName,
                                  size_t arguments) = 0;
    virtual void process(const char *name) = 0;
    virtual void done() = 0;
    virtual void property() = 0;
    virtual void scenario(const char *name) = 0;
    virtual int parse(const char *text) = 0;
    virtual void beforeUpdate() = 0;
    virtual void afterUpdate() = 0;
    virtual void beginChanPriority() = 0;
    // The channel is not a parameter; it is reported beforehand as an expression, and only the
    // separator character comes with this call.
    virtual void addChanPriority(char separator) = 0;
    virtual void defaultChanPriority() = 0;
    // procPriority receives no level, so the builder keeps the current one and advances it here.
    // For procPriority("A"), incProcPriority(), procPriority("B") the two names end up on
    // different levels.
    virtual void incProcPriority() = 0;
    virtual void procPriority(const char *name) = 0;

    /// Formats printf-style into 256 characters (longer output is cut) and reports it as an error.
    void handleFormattedError(const char *format, ...) __attribute__((format(printf, 2, 3)));
    /// As handleFormattedError, reporting a warning.
    void handleFormattedWarning(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

/// Keeps the current source position and refuses, by throwing NotSupportedException, every operation a
/// derived builder does not override. addPosition, handleError, handleWarning, exprProbaQuantitative,
/// exprMitlDiamond, exprMitlBox and exprSimulate stay pure.
class AbstractBuilder : public ParserBuilder {
public:
    /// Span stamped on what the derived builders create and report; the whole model until set.
    position_t position;

    // Runs only as part of constructing a derived builder, since the operations left pure keep
    // this class from being created on its own.
    AbstractBuilder();

    // Updates position instead of refusing. A derived builder that overrides it has to call this
    // version too, or later items carry an outdated span.
    void setPosition(uint32_t start, uint32_t end) override;

    bool isType(const char *name) override;
    void typeDuplicate() override;
    void typePop() override;
    void typeBool(int32_t prefix) override;
    void typeInt(int32_t prefix) override;
    void typeDouble(int32_t prefix) override;
    void typeBoundedInt(int32_t prefix) override;
    void typeChannel(int32_t prefix) override;
    void typeClock() override;
    void typeVoid() override;
    void typeArrayOfSize(size_t n) override;
    void typeArrayOfType(int32_t n) override;
    void typeScalar(int32_t prefix) override;
    void typeName(int32_t prefix, const char *name) override;
    void typeStruct(int32_t prefix, uint32_t fields) override;
    void structField(const char *name) override;
    void declTypeDef(const char *name) override;
    void declVar(const char *name, bool hasInitialiser) override;
    void declInitialieserList(uint32_t count) override;
    void declFieldInit(const char *name) override;
    void declProgress(bool hasGuard) override;
    void ganttDeclStart(const char *name) override;
    void ganttDeclSelect(const char *name) override;
    void ganttDeclEnd() override;
    void ganttStart() override;
    void ganttEntrySelect(const char *name) override;
    void ganttEntryEnd() override;
    void declParameter(const char *name, bool byReference) override;
    void declFuncBegin(const char *name) override;
    void declFuncEnd() override;

    void procBegin(const char *name, bool isTimedAutomaton, const std::string &type,
                   const std::string &mode) override;
    void procEnd() override;
    void procState(const char *name, bool hasInvariant, bool hasExponentialRate) override;
    void procStateCommit(const char *name) override;
    void procStateUrgent(const char *name) override;
    void procStateInit(const char *name) override;
    void procEdgeBegin(const char *source, const char *target, bool controllable,
                       const char *action) override;
    void procEdgeEnd(const char *source, const char *target) override;
    void procSelect(const char *name) override;
    void procGuard() override;
    void procSync(int32_t kind) override;
    void procUpdate() override;
    void procProb() override;
    void procBranchpoint(const char *name) override;
    void procInstanceLine() override;
    void instanceName(const char *name, bool withArguments) override;
    void instanceNameBegin(const char *name) override;
    void instancNameEnd(const char *name, size_t arguments) override;
    void procMessage(const char *source, const char *target, int32_t location, bool inPrechart) override;
    void procMessage(int32_t kind) override;
    void procCondition(const std::vector<std::string> &anchors, int32_t location, bool inPrechart,
                       bool hot) override;
    void procCondition() override;
    void procLscUpdate(const char *anchor, int32_t location, bool inPrechart) override;
    void procLscUpdate() override;
    void hasPrechart(bool value) override;

    void blockBegin() override;
    void blockEnd() override;
    void emptyStatement() override;
    void forBegin() override;
    void forEnd() override;
    void iterationBegin(const char *name) override;
    void iterationEnd(const char *name) override;
    // A builder that supports blocks needs this override as well as blockBegin and blockEnd;
    // otherwise a recoverable syntax error inside a block ends the whole reading with an
    // exception.
    void blockAbandoned() override;
    void iterationAbandoned() override;
    void whileBegin() override;
    void whileEnd() override;
    void doWhileBegin() override;
    void doWhileEnd() override;
    void ifBegin() override;
    void ifElse() override;
    void ifEnd(bool hasElse) override;
    void breakStatement() override;
    void continueStatement() override;
    void switchStatement() override;
    void switchEnd() override;
    void caseBegin() override;
    void caseEnd() override;
    void defaultBegin() override;
    void defaultEnd() override;
    void exprStatement() override;
    void returnStatement(bool hasValue) override;
    void assertStatement() override;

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
    void exprSync(int32_t kind) override;
    void declIO(const char *name, int32_t parameters, int32_t third) override;
    void exprProbaQualitative(int32_t boundKind, int32_t pathKind, int32_t comparison,
                              double probability) override;
    void exprProbaCompare(int32_t boundKind1, int32_t pathKind1, int32_t boundKind2,
                          int32_t pathKind2) override;
    void exprProbaExpected(int32_t boundKind, const char *aggregate) override;
    // Refused by default although exprProbaQuantitative is pure, so a builder can handle
    // probability queries in general and still reject those that give a run count.
    void exprProbaRuns(int32_t boundKind, int32_t pathKind, bool twoOperands) override;
    void exprBuiltinFunction1(int32_t kind) override;
    void exprBuiltinFunction2(int32_t kind) override;
    void exprMitlFormula() override;
    void exprMitlUntil(int32_t low, int32_t high) override;
    void exprMitlRelease(int32_t low, int32_t high) override;
    void exprMitlDisj() override;
    void exprMitlConj() override;
    void exprMitlNext() override;
    // The diamond and box operations are absent from this group because they stay pure: even a
    // builder without any MITL support must define those two.
    void exprMitlAtom() override;

    // Override begin and end operations together. With only this one overridden, an instantiation
    // is accepted, its arguments are reported, and the refusal comes halfway, leaving partial
    // state in the builder.
    void instantiationBegin(const char *name, size_t parameters, const char *templateName) override;
    void instantiationEnd(const char *name, size_t parameters, const char *templateName,
                          size_t arguments) override;
    void process(const char *name) override;
    void done() override;
    void property() override;
    void scenario(const char *name) override;
    int parse(const char *text) override;
    void beforeUpdate() override;
    void afterUpdate() override;
    void beginChanPriority() override;
    void addChanPriority(char separator) override;
    void defaultChanPriority() override;
    void incProcPriority() override;
    void procPriority(const char *name) override;
};

} // namespace ZEDA
