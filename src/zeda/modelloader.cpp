#include "zeda/modelloader.h"

#include "zeda/parser.h"
#include "zeda/systembuilder.h"
#include "zeda/typechecker.h"
#include "zeda/xmlreader.h"

namespace ZEDA {

namespace {

/// Type-checks a freshly read model; a model with syntax errors is not checked, so only the parser's
/// errors are reported for it.
void checkIfParsed(TimedAutomataSystem *system) {
    if (!system->hasErrors()) {
        TypeChecker checker(system, false);
        system->accept(checker);
    }
}

/// Parses a whole textual model into the system through a builder of its own, then type-checks it.
template <typename Source>
bool loadText(int32_t (*parse)(Source, ParserBuilder *, bool), Source source, TimedAutomataSystem *system,
              bool newSyntax) {
    SystemBuilder builder(system);
    parse(source, &builder, newSyntax);
    checkIfParsed(system);
    return !system->hasErrors();
}

/// Reads an XML model into the system through a builder of its own; a document that could not be opened
/// is not type-checked.
template <typename Read> int32_t loadXml(Read read, TimedAutomataSystem *system, bool newSyntax) {
    SystemBuilder builder(system);
    int32_t result = read(&builder, newSyntax);
    if (result == 0) {
        checkIfParsed(system);
    }
    return result;
}

} // namespace

bool loadTextModel(FILE *file, TimedAutomataSystem *system, bool newSyntax) {
    return loadText(parseModelFile, file, system, newSyntax);
}

bool loadTextModelString(const char *text, TimedAutomataSystem *system, bool newSyntax) {
    return loadText(parseModelString, text, system, newSyntax);
}

int32_t loadXmlModel(const char *path, TimedAutomataSystem *system, bool newSyntax, FILE *opened) {
    return loadXml(
        [&](ParserBuilder *builder, bool syntax) { return readXmlModelFile(path, builder, syntax, opened); },
        system, newSyntax);
}

int32_t loadXmlModelString(const char *xmlText, TimedAutomataSystem *system, bool newSyntax) {
    return loadXml(
        [&](ParserBuilder *builder, bool syntax) { return readXmlModelBuffer(xmlText, builder, syntax); },
        system, newSyntax);
}

} // namespace ZEDA
