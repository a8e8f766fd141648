#pragma once

#include "zeda/system.h"

#include <cstdint>
#include <cstdio>

/// Loading a whole model into a parsed system, from the textual format or from XML. Each loader builds
/// the system through its own SystemBuilder, destroyed before it returns. Errors in the model end up in
/// the system's error list; a fatal scanner error (TypeException), an operation no builder implements
/// (NotSupportedException) and faults in the XML structure (std::runtime_error) pass through.
namespace ZEDA {

/// Loads a textual model from an open file (the caller closes it); true when the system has no errors.
bool loadTextModel(FILE *file, TimedAutomataSystem *system, bool newSyntax);
/// Loads a textual model from a zero-terminated text; true when the system has no errors.
bool loadTextModelString(const char *text, TimedAutomataSystem *system, bool newSyntax);
/// Loads an XML model from the file at path: 0 when it was read, -1 when it cannot be opened. When the
/// caller has the file open already, opened gives it: a named pipe is then read from it, not opened
/// again.
int32_t loadXmlModel(const char *path, TimedAutomataSystem *system, bool newSyntax, FILE *opened = nullptr);
/// Loads an XML model from a zero-terminated text: 0 when it was read, -1 when it cannot be read.
int32_t loadXmlModelString(const char *xmlText, TimedAutomataSystem *system, bool newSyntax);

} // namespace ZEDA
