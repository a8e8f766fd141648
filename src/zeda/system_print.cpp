// Model text printing: the records of the parsed system back as source text.

#include "zeda/statement.h"
#include "zeda/system.h"

namespace ZEDA {

using namespace Constants;

namespace {

// Removes a trailing ", " left by a separator loop.
void dropSeparator(std::string &text) {
    // The size test comes first because size() - 2 is unsigned and would wrap around on a shorter
    // text. "int a, int b, " becomes "int a, int b", while a text that ends otherwise is left as
    // it is.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ", ") == 0) {
        text.erase(text.size() - 2);
    }
}

// Looks at the outermost kind of the type. constantsText and variablesText use this one test with
// opposite sense, so no variable is printed by both.
bool isConstantVariable(const variable_t &variable) {
    return variable.symbol.getType().getKind() == CONSTANT;
}

} // namespace

// Declarations

std::string declarations_t::constantsText() const {
    // The test is on the whole variable list, so the heading also appears for a block whose
    // variables are all non-constant.
    if (variables.empty()) {
        return "";
    }
    std::string text = "// constants\n";
    for (const variable_t &variable : variables) {
        if (isConstantVariable(variable)) {
            text += variable.toString() + ";\n";
        }
    }
    return text;
}

std::string declarations_t::typedefsText() const {
    std::string text;
    // Type definitions have no record list of their own and exist only as symbols, so the frame is
    // searched for them. The heading is written on the first hit, which keeps the text empty when
    // there is none.
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        type_t type = frame[static_cast<int32_t>(i)].getType();
        if (type.getKind() == TYPEDEF) {
            if (text.empty()) {
                text = "// type definitions\n";
            }
            text += type.toDeclarationString() + ";\n";
        }
    }
    return text;
}

std::string declarations_t::variablesText(bool skipFirst) const {
    // Skipping comes before the emptiness test: a list of one variable with skipFirst gives an
    // empty text without a heading.
    auto it = variables.begin();
    if (skipFirst && it != variables.end()) {
        ++it;
    }
    if (it == variables.end()) {
        return "";
    }
    std::string text = "// variables\n";
    for (; it != variables.end(); ++it) {
        if (!isConstantVariable(*it)) {
            text += it->toString() + ";\n";
        }
    }
    return text;
}

std::string declarations_t::functionsText() const {
    if (functions.empty()) {
        return "";
    }
    std::string text = "// functions\n";
    for (const function_t &function : functions) {
        text += function.toString() + "\n\n";
    }
    return text;
}

// An empty section still leaves its line break, so a block without declarations prints as three
// line breaks. skipFirst reaches only variablesText; a constant in first place is still printed.
std::string declarations_t::toString(bool skipFirst) const {
    return constantsText() + "\n" + typedefsText() + "\n" + variablesText(skipFirst) + "\n" + functionsText();
}

// Variables and functions

std::string variable_t::toString() const {
    type_t type = symbol.getType();
    std::string declaration = type.toDeclarationString();
    std::string text;
    size_t bracket = declaration.find('[');
    // The npos test matters because substr would throw for a start past the end of the text.
    if (type.is(ARRAY) && bracket != std::string::npos) {
        // The dimensions follow the name.
        text = declaration.substr(0, bracket) + " " + symbol.getName() + declaration.substr(bracket);
    } else {
        text = declaration + " " + symbol.getName();
    }
    if (!initialiser.empty()) {
        text += " = " + initialiser.toString(false);
    }
    return text;
}

std::string function_t::toString() const {
    type_t type = symbol.getType();
    std::string text = type[0].toDeclarationString() + " " + symbol.getName() + "(";
    // Counting starts after the return type. Children without a label are left out of the
    // parameter list.
    for (uint32_t i = 1; i < type.getSize(); ++i) {
        if (!type.getLabel(i).empty()) {
            text += type[i].toDeclarationString() + " " + type.getLabel(i) + ", ";
        }
    }
    // Without parameters the text ends in "(" here and nothing is removed.
    dropSeparator(text);
    text += ")\n{\n";
    for (const variable_t &local : locals) {
        text += "    " + local.toString() + ";\n";
    }
    if (body != nullptr) {
        text += body->toString("    ");
    }
    return text + "}";
}

// Instances

std::string instance_t::parametersText() const {
    std::string text;
    for (uint32_t i = 0; i < parameters.getSize(); ++i) {
        symbol_t parameter = parameters[static_cast<int32_t>(i)];
        text += parameter.getType().toDeclarationString() + " " + parameter.getName() + ", ";
    }
    dropSeparator(text);
    return text;
}

std::string instance_t::argumentsText() const {
    std::string text;
    for (uint32_t i = 0; i < parameters.getSize(); ++i) {
        // Going through the parameter frame rather than the map gives the arguments in declaration
        // order. Parameters that are still unbound have no entry and are passed over.
        auto it = mapping.find(parameters[static_cast<int32_t>(i)]);
        if (it != mapping.end()) {
            text += it->second.toString(false) + ", ";
        }
    }
    dropSeparator(text);
    return text;
}

std::string instance_t::mappingText() const {
    std::string text;
    // Lines come in the key order of the map, which need not be the declaration order.
    for (const auto &[parameter, argument] : mapping) {
        text += parameter.getName() + " = " + argument.toString(false) + "\n";
    }
    return text;
}

// Template items

std::string state_t::toString() const {
    return "LOCATION (" + symbol.getName() + ", " + invariant.toString(false) + ")";
}

namespace {

// Gives one end of an edge, whichever of the two pointers is set, so that edge_t::toString need
// not tell the cases apart.
std::string endText(const state_t *location, const branchpoint_t *branchpoint) {
    if (location != nullptr) {
        return location->toString();
    }
    if (branchpoint != nullptr) {
        return "BRANCHPOINT (" + branchpoint->symbol.getName() + ")";
    }
    return "";
}

} // namespace

std::string edge_t::toString() const {
    return "EDGE (" + endText(source, sourceBranchpoint) + " " + endText(target, targetBranchpoint) + ")\n" +
           "\t" + guard.toString(false) + ", " + sync.toString(false) + ", " + assignment.toString(false);
}

std::string simregion_t::toString() const {
    std::string text = "s(";
    // The part pointers can be followed without a null test, since an absent part is a record
    // numbered -1.
    if (message->number != -1) {
        text += "m:" + message->label.toString(false) + " ";
    }
    if (condition->number != -1) {
        text += "c:" + std::string(condition->hot ? " HOT " : "") + condition->label.toString(false) + " ";
    }
    if (update->number != -1) {
        text += "u:" + update->label.toString(false) + " ";
    }
    // Every present part ended in a blank, and the last one must go before the bracket: message a
    // with cold condition b turns from "s(m:a c:b " into "s(m:a c:b)".
    text.pop_back();
    return text + ")";
}

} // namespace ZEDA
