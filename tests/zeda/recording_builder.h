/*
 * Turns the calls that a reader makes on a builder into a list of strings. The overrides format
 * their arguments with the private helpers and pass them to record, which appends one line to
 * calls. Line starts and diagnostics also go into lists of their own, the latter with the span in
 * force at that moment. Tests compare these lines literally, so a change to a helper or to a
 * logged name changes the expected texts in the tests.
 */
#pragma once

#include "zeda/builder.h"
#include "zeda/position.h"

#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

/// A builder that accepts every operation and logs it as one line, e.g. `declVar("x", true)`, so that a
/// test can compare the calls a reader makes with an expected list. Positions are logged only when
/// recordPositions is set; errors and warnings are logged and also kept with their span.
class RecordingBuilder : public ZEDA::AbstractBuilder {
public:
    struct Diagnostic {
        std::string message;
        // A copy of the span that was current when the message came in; later setPosition calls do
        // not change it.
        ZEDA::position_t position;
    };
    // One addPosition call as it was received.
    struct Line {
        // Counted across texts, so the first entry serves as the base for turning spans into
        // offsets.
        uint32_t position;
        // Counted from the start of its own text, which is 0 in the first entry of a text.
        int32_t offset;
        int32_t line;
        std::string path;
    };

    // Errors and warnings are in here too, which lets a test check where among the building calls
    // they came.
    std::vector<std::string> calls;
    std::vector<Diagnostic> errors;
    std::vector<Diagnostic> warnings;
    // Filled whether or not recordPositions is set.
    std::vector<Line> lines;
    /// Names for which isType answers true.
    std::set<std::string> typeNames;
    // Has to be set before the parse, because calls made earlier are not logged afterwards. When
    // it is off, calls holds building operations and diagnostics without the spans between them.
    bool recordPositions = false;

    void addPosition(uint32_t position, int32_t offset, int32_t line, const std::string &path) override {
        lines.push_back({position, offset, line, path});
        if (recordPositions) {
            record("addPosition",
                   {std::to_string(position), std::to_string(offset), std::to_string(line), quote(path)});
        }
    }
    void setPosition(uint32_t start, uint32_t end) override {
        // The base stores the span in position, which handleError and handleWarning read. Without
        // this call each diagnostic would carry the initial span.
        AbstractBuilder::setPosition(start, end);
        if (recordPositions) {
            record("setPosition", {std::to_string(start), std::to_string(end)});
        }
    }
    // Reports nothing back and does not throw, so the parser is free to recover and further errors
    // can be collected.
    void handleError(const std::string &message) override {
        errors.push_back({message, position});
        record("error", {quote(message)});
    }
    void handleWarning(const std::string &message) override {
        warnings.push_back({message, position});
        record("warning", {quote(message)});
    }
    // A set holds a name at most once, so count is 0 or 1. While typeNames is empty, each name the
    // reader asks about is answered with false.
    bool isType(const char *name) override { return typeNames.count(name) != 0; }
    // Logs the text and returns 0 without reading it; the base would refuse this call.
    int parse(const char *text) override {
        record("parse", {quote(text)});
        return 0;
    }

    // Drops the spans so that a test can compare the whole list of messages at once. Warnings are
    // left out, and without errors the result is empty.
    std::vector<std::string> errorMessages() const {
        std::vector<std::string> result;
        for (const Diagnostic &error : errors) {
            result.push_back(error.message);
        }
        return result;
    }

    // Operations without arguments use the default of record and come out with empty parentheses,
    // here typeDuplicate().
    void typeDuplicate() override { record("typeDuplicate"); }
    void typePop() override { record("typePop"); }
    // The prefix is logged as its plain number, so typeBool(0) gives the line typeBool(0).
    void typeBool(int32_t prefix) override { record("typeBool", {std::to_string(prefix)}); }
    void typeInt(int32_t prefix) override { record("typeInt", {std::to_string(prefix)}); }
    void typeBoundedInt(int32_t prefix) override { record("typeBoundedInt", {std::to_string(prefix)}); }
    void typeChannel(int32_t prefix) override { record("typeChannel", {std::to_string(prefix)}); }
    void typeClock() override { record("typeClock"); }
    void typeVoid() override { record("typeVoid"); }
    void typeArrayOfSize(size_t n) override { record("typeArrayOfSize", {std::to_string(n)}); }
    void typeArrayOfType(int32_t n) override { record("typeArrayOfType", {std::to_string(n)}); }
    void typeScalar(int32_t prefix) override { record("typeScalar", {std::to_string(prefix)}); }
    // For "T t;" with T in typeNames the line is typeName(0, "T").
    void typeName(int32_t prefix, const char *name) override {
        record("typeName", {std::to_string(prefix), quote(name)});
    }
    // Logs the number of fields but not their names, which come through structField. "typedef
    // struct { int ; } S;" gives typeStruct(0, 0), because its broken field is not counted.
    void typeStruct(int32_t prefix, uint32_t fields) override {
        record("typeStruct", {std::to_string(prefix), std::to_string(fields)});
    }
    void structField(const char *name) override { record("structField", {quote(name)}); }
    void declTypeDef(const char *name) override { record("declTypeDef", {quote(name)}); }
    // "int x = 1;" gives declVar("x", true) and "int y;" gives declVar("y", false). The value is
    // not part of the line; its expression is logged by its own calls.
    void declVar(const char *name, bool hasInitialiser) override {
        record("declVar", {quote(name), flag(hasInitialiser)});
    }
    // Spelled as in the base class. With override, any other spelling would not compile, and the
    // logged name follows the same spelling.
    void declInitialieserList(uint32_t count) override {
        record("declInitialieserList", {std::to_string(count)});
    }
    void declFieldInit(const char *name) override { record("declFieldInit", {quote(name)}); }
    void declProgress(bool hasGuard) override { record("declProgress", {flag(hasGuard)}); }
    void ganttDeclStart(const char *name) override { record("ganttDeclStart", {quote(name)}); }
    void ganttDeclSelect(const char *name) override { record("ganttDeclSelect", {quote(name)}); }
    void ganttDeclEnd() override { record("ganttDeclEnd"); }
    void ganttStart() override { record("ganttStart"); }
    void ganttEntrySelect(const char *name) override { record("ganttEntrySelect", {quote(name)}); }
    void ganttEntryEnd() override { record("ganttEntryEnd"); }
    void declParameter(const char *name, bool byReference) override {
        record("declParameter", {quote(name), flag(byReference)});
    }
    void declFuncBegin(const char *name) override { record("declFuncBegin", {quote(name)}); }
    void declFuncEnd() override { record("declFuncEnd"); }
    // Name, type and mode are quoted even when empty, so each stays visible: an old template
    // without a name gives procBegin("_", true, "", "").
    void procBegin(const char *name, bool isTimedAutomaton, const std::string &type,
                   const std::string &mode) override {
        record("procBegin", {quote(name), flag(isTimedAutomaton), quote(type), quote(mode)});
    }
    void procEnd() override { record("procEnd"); }
    void procState(const char *name, bool hasInvariant, bool hasExponentialRate) override {
        record("procState", {quote(name), flag(hasInvariant), flag(hasExponentialRate)});
    }
    void procStateCommit(const char *name) override { record("procStateCommit", {quote(name)}); }
    void procStateUrgent(const char *name) override { record("procStateUrgent", {quote(name)}); }
    void procStateInit(const char *name) override { record("procStateInit", {quote(name)}); }
    void procEdgeBegin(const char *source, const char *target, bool controllable,
                       const char *action) override {
        record("procEdgeBegin", {quote(source), quote(target), flag(controllable), quote(action)});
    }
    void procEdgeEnd(const char *source, const char *target) override {
        record("procEdgeEnd", {quote(source), quote(target)});
    }
    void procSelect(const char *name) override { record("procSelect", {quote(name)}); }
    // The guard's expression is not an argument here; it shows up through its own expr lines.
    void procGuard() override { record("procGuard"); }
    // The kind is a plain number in the log. A sync written with "!" gives procSync(1).
    void procSync(int32_t kind) override { record("procSync", {std::to_string(kind)}); }
    void procUpdate() override { record("procUpdate"); }
    void procProb() override { record("procProb"); }
    void procBranchpoint(const char *name) override { record("procBranchpoint", {quote(name)}); }
    void procInstanceLine() override { record("procInstanceLine"); }
    void instanceName(const char *name, bool withArguments) override {
        record("instanceName", {quote(name), flag(withArguments)});
    }
    void instanceNameBegin(const char *name) override { record("instanceNameBegin", {quote(name)}); }
    // Keeps the spelling of the base class, as the override must match it. The count is a size_t,
    // for which std::to_string has an overload.
    void instancNameEnd(const char *name, size_t arguments) override {
        record("instancNameEnd", {quote(name), std::to_string(arguments)});
    }
    // Both forms are logged under the same name and differ in their arguments: procMessage("a",
    // "b", 0, false) here and procMessage(0) for the other.
    void procMessage(const char *source, const char *target, int32_t location, bool inPrechart) override {
        record("procMessage", {quote(source), quote(target), std::to_string(location), flag(inPrechart)});
    }
    void procMessage(int32_t kind) override { record("procMessage", {std::to_string(kind)}); }
    // The anchors become one bracketed argument, for example procCondition(["a", "b"], 0, false,
    // true). The form without parameters is logged as procCondition().
    void procCondition(const std::vector<std::string> &anchors, int32_t location, bool inPrechart,
                       bool hot) override {
        record("procCondition", {list(anchors), std::to_string(location), flag(inPrechart), flag(hot)});
    }
    void procCondition() override { record("procCondition"); }
    // Told apart from the form without parameters by its arguments, procLscUpdate("a", 0, false)
    // against procLscUpdate().
    void procLscUpdate(const char *anchor, int32_t location, bool inPrechart) override {
        record("procLscUpdate", {quote(anchor), std::to_string(location), flag(inPrechart)});
    }
    void procLscUpdate() override { record("procLscUpdate"); }
    void hasPrechart(bool value) override { record("hasPrechart", {flag(value)}); }
    void blockBegin() override { record("blockBegin"); }
    void blockEnd() override { record("blockEnd"); }
    // Accepts the statement; a subclass that wants the base's refusal has to call
    // AbstractBuilder::emptyStatement itself.
    void emptyStatement() override { record("emptyStatement"); }
    void forBegin() override { record("forBegin"); }
    void forEnd() override { record("forEnd"); }
    void iterationBegin(const char *name) override { record("iterationBegin", {quote(name)}); }
    void iterationEnd(const char *name) override { record("iterationEnd", {quote(name)}); }
    void whileBegin() override { record("whileBegin"); }
    void whileEnd() override { record("whileEnd"); }
    void doWhileBegin() override { record("doWhileBegin"); }
    void doWhileEnd() override { record("doWhileEnd"); }
    void ifBegin() override { record("ifBegin"); }
    void ifElse() override { record("ifElse"); }
    void ifEnd(bool hasElse) override { record("ifEnd", {flag(hasElse)}); }
    void breakStatement() override { record("breakStatement"); }
    void continueStatement() override { record("continueStatement"); }
    void switchStatement() override { record("switchStatement"); }
    void switchEnd() override { record("switchEnd"); }
    void caseBegin() override { record("caseBegin"); }
    void caseEnd() override { record("caseEnd"); }
    void defaultBegin() override { record("defaultBegin"); }
    void defaultEnd() override { record("defaultEnd"); }
    void exprStatement() override { record("exprStatement"); }
    void returnStatement(bool hasValue) override { record("returnStatement", {flag(hasValue)}); }
    void assertStatement() override { record("assertStatement"); }
    // Does not prove that the text contains "false": the parser also makes this call in place of
    // an operand it could not read, as in "( + ) + 1".
    void exprFalse() override { record("exprFalse"); }
    void exprTrue() override { record("exprTrue"); }
    void exprDouble(double value) override { record("exprDouble", {number(value)}); }
    // Logs the name as received, without looking it up, so undeclared names are accepted.
    void exprId(const char *name) override { record("exprId", {quote(name)}); }
    void exprNar(int32_t value) override { record("exprNar", {std::to_string(value)}); }
    void exprCallBegin() override { record("exprCallBegin"); }
    // The count includes arguments that were refused as strings: f("text", "more") ends with
    // exprCallEnd(2), while f(+) ends with exprCallEnd(0).
    void exprCallEnd(uint32_t arguments) override { record("exprCallEnd", {std::to_string(arguments)}); }
    void exprArray() override { record("exprArray"); }
    void exprPostIncrement() override { record("exprPostIncrement"); }
    void exprPreIncrement() override { record("exprPreIncrement"); }
    void exprPostDecrement() override { record("exprPostDecrement"); }
    void exprPreDecrement() override { record("exprPreDecrement"); }
    void exprAssignment(int32_t kind) override { record("exprAssignment", {std::to_string(kind)}); }
    void exprUnary(int32_t kind) override { record("exprUnary", {std::to_string(kind)}); }
    // Operators appear as the numbers of their kinds, so expected lines such as exprBinary(11)
    // depend on the numbering used by the builder interface.
    void exprBinary(int32_t kind) override { record("exprBinary", {std::to_string(kind)}); }
    void exprNary(int32_t kind, uint32_t count) override {
        record("exprNary", {std::to_string(kind), std::to_string(count)});
    }
    void exprScenario(const char *name) override { record("exprScenario", {quote(name)}); }
    void exprTernary(int32_t kind, bool firstIsTrue) override {
        record("exprTernary", {std::to_string(kind), flag(firstIsTrue)});
    }
    void exprInlineIf() override { record("exprInlineIf"); }
    void exprComma() override { record("exprComma"); }
    void exprDot(const char *name) override { record("exprDot", {quote(name)}); }
    void exprDeadlock() override { record("exprDeadlock"); }
    void exprForAllBegin(const char *name) override { record("exprForAllBegin", {quote(name)}); }
    // Comes when the quantifier is complete, so finding this line shows that its body was read as
    // well as its header.
    void exprForAllEnd(const char *name) override { record("exprForAllEnd", {quote(name)}); }
    void exprExistsBegin(const char *name) override { record("exprExistsBegin", {quote(name)}); }
    void exprExistsEnd(const char *name) override { record("exprExistsEnd", {quote(name)}); }
    void exprSumBegin(const char *name) override { record("exprSumBegin", {quote(name)}); }
    void exprSumEnd(const char *name) override { record("exprSumEnd", {quote(name)}); }
    void exprSync(int32_t kind) override { record("exprSync", {std::to_string(kind)}); }
    void declIO(const char *name, int32_t parameters, int32_t third) override {
        record("declIO", {quote(name), std::to_string(parameters), std::to_string(third)});
    }
    // The probability goes through number and so appears in short form, 0.5 as 0.5 and 1.0 as 1.
    void exprProbaQualitative(int32_t boundKind, int32_t pathKind, int32_t comparison,
                              double probability) override {
        record("exprProbaQualitative", {std::to_string(boundKind), std::to_string(pathKind),
                                        std::to_string(comparison), number(probability)});
    }
    // Stays pure in the base, as do exprMitlDiamond, exprMitlBox, exprSimulate, addPosition and
    // the two diagnostic handlers. Without these overrides the class could not be instantiated.
    void exprProbaQuantitative(int32_t boundKind, int32_t pathKind, bool twoOperands) override {
        record("exprProbaQuantitative",
               {std::to_string(boundKind), std::to_string(pathKind), flag(twoOperands)});
    }
    void exprProbaCompare(int32_t boundKind1, int32_t pathKind1, int32_t boundKind2,
                          int32_t pathKind2) override {
        record("exprProbaCompare", {std::to_string(boundKind1), std::to_string(pathKind1),
                                    std::to_string(boundKind2), std::to_string(pathKind2)});
    }
    void exprProbaExpected(int32_t boundKind, const char *aggregate) override {
        record("exprProbaExpected", {std::to_string(boundKind), quote(aggregate)});
    }
    void exprProbaRuns(int32_t boundKind, int32_t pathKind, bool twoOperands) override {
        record("exprProbaRuns", {std::to_string(boundKind), std::to_string(pathKind), flag(twoOperands)});
    }
    void exprBuiltinFunction1(int32_t kind) override {
        record("exprBuiltinFunction1", {std::to_string(kind)});
    }
    void exprBuiltinFunction2(int32_t kind) override {
        record("exprBuiltinFunction2", {std::to_string(kind)});
    }
    void exprMitlFormula() override { record("exprMitlFormula"); }
    // The bounds keep their order, so exprMitlUntil(0, 1) and exprMitlUntil(1, 0) are different
    // lines.
    void exprMitlUntil(int32_t low, int32_t high) override {
        record("exprMitlUntil", {std::to_string(low), std::to_string(high)});
    }
    void exprMitlRelease(int32_t low, int32_t high) override {
        record("exprMitlRelease", {std::to_string(low), std::to_string(high)});
    }
    void exprMitlDisj() override { record("exprMitlDisj"); }
    void exprMitlConj() override { record("exprMitlConj"); }
    void exprMitlNext() override { record("exprMitlNext"); }
    void exprMitlAtom() override { record("exprMitlAtom"); }
    void exprMitlDiamond(int32_t low, int32_t high) override {
        record("exprMitlDiamond", {std::to_string(low), std::to_string(high)});
    }
    void exprMitlBox(int32_t low, int32_t high) override {
        record("exprMitlBox", {std::to_string(low), std::to_string(high)});
    }
    // The filter value is logged even when filtered is false, so an expected line always has five
    // arguments.
    void exprSimulate(int32_t runs, int32_t boundKind, uint32_t count, bool filtered,
                      int32_t filterValue) override {
        record("exprSimulate", {std::to_string(runs), std::to_string(boundKind), std::to_string(count),
                                flag(filtered), std::to_string(filterValue)});
    }
    void instantiationBegin(const char *name, size_t parameters, const char *templateName) override {
        record("instantiationBegin", {quote(name), std::to_string(parameters), quote(templateName)});
    }
    // Repeats the three values of instantiationBegin and adds the number of arguments, so a test
    // can match either end by itself.
    void instantiationEnd(const char *name, size_t parameters, const char *templateName,
                          size_t arguments) override {
        record("instantiationEnd",
               {quote(name), std::to_string(parameters), quote(templateName), std::to_string(arguments)});
    }
    void process(const char *name) override { record("process", {quote(name)}); }
    // The last line in the log when a model file has been read to its end, which makes it a simple
    // sign of a complete parse.
    void done() override { record("done"); }
    // Comes after the expression of its query, so it separates the queries in the log.
    void property() override { record("property"); }
    void scenario(const char *name) override { record("scenario", {quote(name)}); }
    void beforeUpdate() override { record("beforeUpdate"); }
    void afterUpdate() override { record("afterUpdate"); }
    void beginChanPriority() override { record("beginChanPriority"); }
    // The separator is put in single quotes, giving addChanPriority(',') and keeping it distinct
    // from the commas between arguments.
    void addChanPriority(char separator) override { record("addChanPriority", {character(separator)}); }
    void defaultChanPriority() override { record("defaultChanPriority"); }
    void incProcPriority() override { record("incProcPriority"); }
    void procPriority(const char *name) override { record("procPriority", {quote(name)}); }

private:
    // Puts the text between double quotes without escaping, so quotes inside it appear as they
    // are. A std::string is built from char pointers passed here, so they must not be null.
    static std::string quote(const std::string &text) { return "\"" + text + "\""; }
    static std::string flag(bool value) { return value ? "true" : "false"; }
    // Starts from a std::string on purpose: adding a char to a plain literal would move the
    // pointer instead of joining text.
    static std::string character(char c) { return std::string("'") + c + "'"; }
    // Keeps up to six significant digits and drops trailing zeros: 0.05 stays 0.05, where
    // std::to_string would give 0.050000, and 0.1234567 becomes 0.123457. Values that differ later
    // than that look the same in the log.
    static std::string number(double value) {
        // Large enough for %g, whose longest results, such as -1.23457e-308, have 13 characters.
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%g", value);
        return buffer;
    }
    // Gives [] for no items and ["a", "b"] for two.
    static std::string list(const std::vector<std::string> &items) {
        std::string text = "[";
        for (size_t i = 0; i < items.size(); ++i) {
            // The separator goes before each item except the first, where i is 0.
            text += (i ? ", " : "") + quote(items[i]);
        }
        return text + "]";
    }
    // Builds one line and appends it. The arguments arrive already formatted, so record("declVar",
    // {quote("x"), flag(true)}) gives declVar("x", true). The name is typed out at each call and
    // has to match the method, since the tests look for it.
    void record(const char *name, std::initializer_list<std::string> arguments = {}) {
        std::string line = name;
        line += '(';
        bool first = true;
        for (const std::string &argument : arguments) {
            // The first argument gets no separator; later ones get a comma and a space, which
            // expected lines must contain as well.
            line += (first ? "" : ", ") + argument;
            first = false;
        }
        // The line enters calls once it is complete.
        calls.push_back(line + ')');
    }
};
