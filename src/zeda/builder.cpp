/*
 * Supplies the default behaviour of a parser builder: printf-style reporting of errors and
 * warnings, and an answer for callbacks that a concrete builder does not provide itself. The
 * reporting methods finish the text first and then hand it to handleError or handleWarning. Nearly
 * all default callbacks throw NotSupportedException through one helper, so an unsupported
 * construct shows at the first callback it needs instead of being dropped silently. The position
 * setter, the type-name test, done and the two abandon callbacks return normally. The source
 * position is the only state these defaults write.
 */
#include "zeda/builder.h"

#include <cstdarg>
#include <cstdio>

namespace ZEDA {

namespace {

// Being noreturn, it lets a callback with a result type end in a refusal without a return
// statement.
[[noreturn]] void refuse(const char *text) {
    throw NotSupportedException(text);
}

// Uses up args, so the caller may only call va_end on it afterwards. The text is copied into the
// returned string before the buffer goes out of scope.
std::string formatMessage(const char *format, va_list args) {
    char buffer[256];
    // At most 255 characters and the terminator fit; a message of 300 characters is cut after the
    // 255th without any sign of it.
    vsnprintf(buffer, sizeof(buffer), format, args);
    return buffer;
}

} // namespace

// The arguments must match the format as for printf: %s takes a char pointer, not a std::string.
void ParserBuilder::handleFormattedError(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = formatMessage(format, args);
    // Ends the argument list before the handler runs, so a handler that throws cannot skip it.
    va_end(args);
    handleError(message);
}

// Differs from the error form only in the handler that receives the text; the length limit is the
// same.
void ParserBuilder::handleFormattedWarning(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = formatMessage(format, args);
    va_end(args);
    handleWarning(message);
}

// Until setPosition is called the position spans 0 to the largest int32_t, so it covers any place
// in the input rather than a wrong one.
AbstractBuilder::AbstractBuilder() : position(0, 2147483647) {}

// Stored signed: offsets up to 2147483647 keep their value. The order of start and end is not
// checked.
void AbstractBuilder::setPosition(uint32_t start, uint32_t end) {
    position.start = static_cast<int32_t>(start);
    position.end = static_cast<int32_t>(end);
}

// Knows no type names, so every name is answered false. A builder that records type definitions
// has to override this for its names to count as types.
bool AbstractBuilder::isType(const char *) {
    return false;
}

// Returns quietly, so a builder with nothing to finish need not override it.
void AbstractBuilder::done() {}

// A refusal names the refused operation; the system-section and property operations name it bare.
void AbstractBuilder::typeDuplicate() {
    // Refusing changes nothing in the builder: whoever catches the exception still finds the
    // position that was last set.
    refuse("typeDuplicate is not supported");
}
void AbstractBuilder::typePop() {
    refuse("typePop is not supported");
}
// Parameters are left unnamed in the refusals because no value affects the outcome; an override
// has to repeat their types exactly.
void AbstractBuilder::typeBool(int32_t) {
    refuse("typeBool is not supported");
}
void AbstractBuilder::typeInt(int32_t) {
    refuse("typeInt is not supported");
}
void AbstractBuilder::typeBoundedInt(int32_t) {
    refuse("typeBoundedInt is not supported");
}
void AbstractBuilder::typeChannel(int32_t) {
    refuse("typeChannel is not supported");
}
void AbstractBuilder::typeDouble(int32_t) {
    refuse("typeDouble is not supported");
}
void AbstractBuilder::typeClock() {
    refuse("typeClock is not supported");
}
void AbstractBuilder::typeVoid() {
    refuse("typeVoid is not supported");
}
// Array types come in two forms, by size and by type, refused separately; overriding one leaves
// the other throwing.
void AbstractBuilder::typeArrayOfSize(size_t) {
    refuse("typeArrayOfSize is not supported");
}
void AbstractBuilder::typeArrayOfType(int32_t) {
    refuse("typeArrayOfType is not supported");
}
void AbstractBuilder::typeScalar(int32_t) {
    refuse("typeScalar is not supported");
}
// The type's name is not put into the message, so a handler that wants to show it must take it
// from the source position.
void AbstractBuilder::typeName(int32_t, const char *) {
    refuse("typeName is not supported");
}
void AbstractBuilder::typeStruct(int32_t, uint32_t) {
    refuse("typeStruct is not supported");
}
void AbstractBuilder::structField(const char *) {
    refuse("structField is not supported");
}
void AbstractBuilder::declTypeDef(const char *) {
    refuse("declTypeDef is not supported");
}
void AbstractBuilder::declVar(const char *, bool) {
    refuse("declVar is not supported");
}
// The spelling is part of the interface: an override must use the same one, and the message
// repeats it.
void AbstractBuilder::declInitialieserList(uint32_t) {
    refuse("declInitialieserList is not supported");
}
void AbstractBuilder::declFieldInit(const char *) {
    refuse("declFieldInit is not supported");
}
void AbstractBuilder::declProgress(bool) {
    refuse("declProgress is not supported");
}
// The gantt callbacks are refused one by one, so a builder that overrides only the start still
// throws at the first select, entry or end.
void AbstractBuilder::ganttDeclStart(const char *) {
    refuse("ganttDeclStart is not supported");
}
void AbstractBuilder::ganttDeclSelect(const char *) {
    refuse("ganttDeclSelect is not supported");
}
void AbstractBuilder::ganttDeclEnd() {
    refuse("ganttDeclEnd is not supported");
}
void AbstractBuilder::ganttStart() {
    refuse("ganttStart is not supported");
}
void AbstractBuilder::ganttEntrySelect(const char *) {
    refuse("ganttEntrySelect is not supported");
}
void AbstractBuilder::ganttEntryEnd() {
    refuse("ganttEntryEnd is not supported");
}
void AbstractBuilder::declParameter(const char *, bool) {
    refuse("declParameter is not supported");
}
// A function needs both this and declFuncEnd; the default end does not assume that the begin was
// refused, so half an implementation is noticed at the end.
void AbstractBuilder::declFuncBegin(const char *) {
    refuse("declFuncBegin is not supported");
}
void AbstractBuilder::declFuncEnd() {
    refuse("declFuncEnd is not supported");
}
// Throws before looking at any argument, so a process is refused whatever its name or flag.
void AbstractBuilder::procBegin(const char *, bool, const std::string &, const std::string &) {
    refuse("procBegin is not supported");
}
void AbstractBuilder::procEnd() {
    refuse("procEnd is not supported");
}
void AbstractBuilder::procState(const char *, bool, bool) {
    refuse("procState is not supported");
}
// The commit, urgent and init markings do not forward to procState; a builder that supports plain
// states must override each marking it wants to accept.
void AbstractBuilder::procStateCommit(const char *) {
    refuse("procStateCommit is not supported");
}
void AbstractBuilder::procStateUrgent(const char *) {
    refuse("procStateUrgent is not supported");
}
void AbstractBuilder::procStateInit(const char *) {
    refuse("procStateInit is not supported");
}
// An edge's parts (select, guard, sync, update, probability) have their own callbacks below, so
// accepting the edge alone does not admit an edge that has a guard.
void AbstractBuilder::procEdgeBegin(const char *, const char *, bool, const char *) {
    refuse("procEdgeBegin is not supported");
}
void AbstractBuilder::procEdgeEnd(const char *, const char *) {
    refuse("procEdgeEnd is not supported");
}
void AbstractBuilder::procSelect(const char *) {
    refuse("procSelect is not supported");
}
void AbstractBuilder::procGuard() {
    refuse("procGuard is not supported");
}
void AbstractBuilder::procSync(int32_t) {
    refuse("procSync is not supported");
}
void AbstractBuilder::procUpdate() {
    refuse("procUpdate is not supported");
}
void AbstractBuilder::procProb() {
    refuse("procProb is not supported");
}
void AbstractBuilder::procBranchpoint(const char *) {
    refuse("procBranchpoint is not supported");
}
void AbstractBuilder::procInstanceLine() {
    refuse("procInstanceLine is not supported");
}
void AbstractBuilder::instanceName(const char *, bool) {
    refuse("instanceName is not supported");
}
void AbstractBuilder::instanceNameBegin(const char *) {
    refuse("instanceNameBegin is not supported");
}
// Here too the odd spelling has to be kept: an override written differently would be a new
// function, and this refusal would still be called.
void AbstractBuilder::instancNameEnd(const char *, size_t) {
    refuse("instancNameEnd is not supported");
}
void AbstractBuilder::procMessage(const char *, const char *, int32_t, bool) {
    refuse("procMessage is not supported");
}
// Both overloads give the same text, so the message alone does not tell which form was called.
void AbstractBuilder::procMessage(int32_t) {
    refuse("procMessage is not supported");
}
void AbstractBuilder::procCondition(const std::vector<std::string> &, int32_t, bool, bool) {
    refuse("procCondition is not supported");
}
// Overriding the form with arguments does not cover this one; in the derived class it even hides
// this overload unless a using-declaration brings it back.
void AbstractBuilder::procCondition() {
    refuse("procCondition is not supported");
}
void AbstractBuilder::procLscUpdate(const char *, int32_t, bool) {
    refuse("procLscUpdate is not supported");
}
// As with the two overloads above, the forms with and without arguments are independent and share
// one message.
void AbstractBuilder::procLscUpdate() {
    refuse("procLscUpdate is not supported");
}
void AbstractBuilder::hasPrechart(bool) {
    refuse("hasPrechart is not supported");
}
// The usual first refusal for a builder without statements: a braced body stops here before its
// contents are reported.
void AbstractBuilder::blockBegin() {
    refuse("blockBegin is not supported");
}
void AbstractBuilder::blockEnd() {
    refuse("blockEnd is not supported");
}
void AbstractBuilder::emptyStatement() {
    refuse("emptyStatement is not supported");
}
void AbstractBuilder::forBegin() {
    refuse("forBegin is not supported");
}
void AbstractBuilder::forEnd() {
    refuse("forEnd is not supported");
}
void AbstractBuilder::iterationBegin(const char *) {
    refuse("iterationBegin is not supported");
}
void AbstractBuilder::iterationEnd(const char *) {
    refuse("iterationEnd is not supported");
}
// A builder without blocks began none: nothing to drop.
void AbstractBuilder::blockAbandoned() {}
// A builder that opens something in iterationBegin must override this to drop it, since the
// default leaves it open.
void AbstractBuilder::iterationAbandoned() {}
void AbstractBuilder::whileBegin() {
    refuse("whileBegin is not supported");
}
void AbstractBuilder::whileEnd() {
    refuse("whileEnd is not supported");
}
void AbstractBuilder::doWhileBegin() {
    refuse("doWhileBegin is not supported");
}
void AbstractBuilder::doWhileEnd() {
    refuse("doWhileEnd is not supported");
}
void AbstractBuilder::ifBegin() {
    refuse("ifBegin is not supported");
}
void AbstractBuilder::ifElse() {
    refuse("ifElse is not supported");
}
// Throws for either value of the flag, so a builder of conditionals needs this even when it
// ignores else branches.
void AbstractBuilder::ifEnd(bool) {
    refuse("ifEnd is not supported");
}
void AbstractBuilder::breakStatement() {
    refuse("breakStatement is not supported");
}
void AbstractBuilder::continueStatement() {
    refuse("continueStatement is not supported");
}
void AbstractBuilder::switchStatement() {
    refuse("switchStatement is not supported");
}
void AbstractBuilder::switchEnd() {
    refuse("switchEnd is not supported");
}
// Case and default branches have separate pairs of callbacks; a switch with a default branch needs
// both pairs overridden.
void AbstractBuilder::caseBegin() {
    refuse("caseBegin is not supported");
}
void AbstractBuilder::caseEnd() {
    refuse("caseEnd is not supported");
}
void AbstractBuilder::defaultBegin() {
    refuse("defaultBegin is not supported");
}
void AbstractBuilder::defaultEnd() {
    refuse("defaultEnd is not supported");
}
void AbstractBuilder::exprStatement() {
    refuse("exprStatement is not supported");
}
void AbstractBuilder::returnStatement(bool) {
    refuse("returnStatement is not supported");
}
void AbstractBuilder::assertStatement() {
    refuse("assertStatement is not supported");
}
void AbstractBuilder::exprFalse() {
    refuse("exprFalse is not supported");
}
void AbstractBuilder::exprTrue() {
    refuse("exprTrue is not supported");
}
void AbstractBuilder::exprDouble(double) {
    refuse("exprDouble is not supported");
}
// Refused without looking the name up, so a declared and an undeclared identifier get the same
// answer.
void AbstractBuilder::exprId(const char *) {
    refuse("exprId is not supported");
}
void AbstractBuilder::exprNar(int32_t) {
    refuse("exprNar is not supported");
}
void AbstractBuilder::exprCallBegin() {
    refuse("exprCallBegin is not supported");
}
void AbstractBuilder::exprCallEnd(uint32_t) {
    refuse("exprCallEnd is not supported");
}
void AbstractBuilder::exprArray() {
    refuse("exprArray is not supported");
}
// The four increment and decrement forms are not mapped to exprAssignment; supporting assignments
// does not make them work.
void AbstractBuilder::exprPostIncrement() {
    refuse("exprPostIncrement is not supported");
}
void AbstractBuilder::exprPreIncrement() {
    refuse("exprPreIncrement is not supported");
}
void AbstractBuilder::exprPostDecrement() {
    refuse("exprPostDecrement is not supported");
}
void AbstractBuilder::exprPreDecrement() {
    refuse("exprPreDecrement is not supported");
}
void AbstractBuilder::exprAssignment(int32_t) {
    refuse("exprAssignment is not supported");
}
void AbstractBuilder::exprUnary(int32_t) {
    refuse("exprUnary is not supported");
}
// One refusal serves all binary operators: the kind is dropped, so the message reads "exprBinary
// is not supported" whatever the operator was.
void AbstractBuilder::exprBinary(int32_t) {
    refuse("exprBinary is not supported");
}
// The count is ignored, so even an expression with no operands is refused.
void AbstractBuilder::exprNary(int32_t, uint32_t) {
    refuse("exprNary is not supported");
}
void AbstractBuilder::exprScenario(const char *) {
    refuse("exprScenario is not supported");
}
void AbstractBuilder::exprTernary(int32_t, bool) {
    refuse("exprTernary is not supported");
}
void AbstractBuilder::exprInlineIf() {
    refuse("exprInlineIf is not supported");
}
void AbstractBuilder::exprComma() {
    refuse("exprComma is not supported");
}
void AbstractBuilder::exprDot(const char *) {
    refuse("exprDot is not supported");
}
void AbstractBuilder::exprDeadlock() {
    refuse("exprDeadlock is not supported");
}
// Forall, exists and sum have a begin and an end each, six separate refusals: supporting one
// quantifier enables no other.
void AbstractBuilder::exprForAllBegin(const char *) {
    refuse("exprForAllBegin is not supported");
}
void AbstractBuilder::exprForAllEnd(const char *) {
    refuse("exprForAllEnd is not supported");
}
void AbstractBuilder::exprExistsBegin(const char *) {
    refuse("exprExistsBegin is not supported");
}
void AbstractBuilder::exprExistsEnd(const char *) {
    refuse("exprExistsEnd is not supported");
}
void AbstractBuilder::exprSumBegin(const char *) {
    refuse("exprSumBegin is not supported");
}
void AbstractBuilder::exprSumEnd(const char *) {
    refuse("exprSumEnd is not supported");
}
// The message is just "exprSync"; code that recognises refusals by the usual suffix would miss it,
// so catch the exception type instead.
void AbstractBuilder::exprSync(int32_t) {
    refuse("exprSync");
}
void AbstractBuilder::declIO(const char *, int32_t, int32_t) {
    refuse("declIO");
}
void AbstractBuilder::exprProbaQualitative(int32_t, int32_t, int32_t, double) {
    refuse("exprProbaQualitative is not supported");
}
void AbstractBuilder::exprProbaCompare(int32_t, int32_t, int32_t, int32_t) {
    refuse("exprProbaCompare is not supported");
}
void AbstractBuilder::exprProbaExpected(int32_t, const char *) {
    refuse("exprProbaExpected is not supported");
}
void AbstractBuilder::exprProbaRuns(int32_t, int32_t, bool) {
    refuse("exprProbaRuns is not supported");
}
// The digit in the name goes into the message, so unlike the overloads above, these two forms can
// be told apart.
void AbstractBuilder::exprBuiltinFunction1(int32_t) {
    refuse("exprBuiltinFunction1 is not supported");
}
void AbstractBuilder::exprBuiltinFunction2(int32_t) {
    refuse("exprBuiltinFunction2 is not supported");
}
// No formula callback falls back on the ordinary expression callbacks; each one has to be
// overridden for formulas to be accepted.
void AbstractBuilder::exprMitlFormula() {
    refuse("exprMitlFormula is not supported");
}
void AbstractBuilder::exprMitlUntil(int32_t, int32_t) {
    refuse("exprMitlUntil is not supported");
}
void AbstractBuilder::exprMitlRelease(int32_t, int32_t) {
    refuse("exprMitlRelease is not supported");
}
void AbstractBuilder::exprMitlDisj() {
    refuse("exprMitlDisj is not supported");
}
void AbstractBuilder::exprMitlConj() {
    refuse("exprMitlConj is not supported");
}
void AbstractBuilder::exprMitlNext() {
    refuse("exprMitlNext is not supported");
}
void AbstractBuilder::exprMitlAtom() {
    refuse("exprMitlAtom is not supported");
}
// Begin and end are refused independently; neither the argument counts nor the names are checked
// first.
void AbstractBuilder::instantiationBegin(const char *, size_t, const char *) {
    refuse("instantiationBegin is not supported");
}
void AbstractBuilder::instantiationEnd(const char *, size_t, const char *, size_t) {
    refuse("instantiationEnd is not supported");
}
void AbstractBuilder::process(const char *) {
    refuse("process is not supported");
}
void AbstractBuilder::property() {
    refuse("property");
}
void AbstractBuilder::scenario(const char *) {
    refuse("scenario is not supported");
}
// Never yields a result: the exception leaves before any int is returned, so callers cannot test
// for a failure code.
int AbstractBuilder::parse(const char *) {
    refuse("parse is not supported");
}
void AbstractBuilder::beforeUpdate() {
    refuse("beforeUpdate");
}
void AbstractBuilder::afterUpdate() {
    refuse("afterUpdate");
}
void AbstractBuilder::beginChanPriority() {
    refuse("beginChanPriority");
}
// The separator character is not reported, so the text is the same for any of them.
void AbstractBuilder::addChanPriority(char) {
    refuse("addChanPriority");
}
void AbstractBuilder::defaultChanPriority() {
    refuse("defaultChanPriority");
}
void AbstractBuilder::incProcPriority() {
    refuse("incProcPriority");
}
// Setting a process's priority and raising the level with incProcPriority are separate steps; a
// builder that accepts priority lists has to override both.
void AbstractBuilder::procPriority(const char *) {
    refuse("procPriority");
}
} // namespace ZEDA
