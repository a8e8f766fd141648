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

} // namespace

bool loadTextModel(FILE *file, TimedAutomataSystem *system, bool newSyntax) {
    SystemBuilder builder(system);
    parseModelFile(file, &builder, newSyntax);
    checkIfParsed(system);
    return !system->hasErrors();
}

bool loadTextModelString(const char *text, TimedAutomataSystem *system, bool newSyntax) {
    SystemBuilder builder(system);
    parseModelString(text, &builder, newSyntax);
    checkIfParsed(system);
    return !system->hasErrors();
}

int32_t loadXmlModel(const char *path, TimedAutomataSystem *system, bool newSyntax) {
    SystemBuilder builder(system);
    int32_t result = readXmlModelFile(path, &builder, newSyntax);
    if (result == 0) {
        checkIfParsed(system);
    }
    return result;
}

int32_t loadXmlModelString(const char *xmlText, TimedAutomataSystem *system, bool newSyntax) {
    SystemBuilder builder(system);
    int32_t result = readXmlModelBuffer(xmlText, &builder, newSyntax);
    if (result == 0) {
        checkIfParsed(system);
    }
    return result;
}

} // namespace ZEDA
