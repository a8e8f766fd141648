#pragma once

#include "zeda/builder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

/// Entry points of the textual reader. The reader keeps its state process-wide: one parse runs at a
/// time (a parse started from inside another is refused with std::logic_error). Every text parsed gets
/// positions of its own in one running position space.
namespace ZEDA {

/// The part of the grammar a text is parsed as.
enum ModelPart : int32_t {
    PART_MODEL = 0,
    PART_DECLARATION = 1,
    PART_LOCAL_DECL = 2,
    PART_INST = 3,
    PART_SYSTEM = 4,
    PART_PARAMETERS = 5,
    PART_INVARIANT = 6,
    PART_EXPONENTIALRATE = 7,
    PART_SELECT = 8,
    PART_GUARD = 9,
    PART_SYNC = 10,
    PART_ASSIGN = 11,
    PART_EXPRESSION = 12,
    PART_EXPRESSION_LIST = 13,
    PART_PROPERTY = 14,
    PART_XTA_PROCESS = 15,
    PART_PROBABILITY = 16,
    PART_INSTANCELINE = 17,
    PART_MESSAGE = 18,
    PART_UPDATE = 19,
    PART_CONDITION = 20,
};

/// The length of the UTF-8 byte order mark that text starts with (3), or 0. Editors on some systems
/// start a file with the mark; it is no part of a model or query text.
inline size_t byteOrderMarkLength(std::string_view text) {
    return text.substr(0, 3) == "\xef\xbb\xbf" ? 3 : 0;
}

/// True unless KALMUR_OLD_SYNTAX was defined when the program started.
bool newSyntaxSelected();

// The parse functions return 0 when the text was accepted (syntax errors after which the parser resumed
// are in the builder's error list) and -1 when the parser gave up. A TypeException from the scanner and
// any exception other than TypeException from a builder operation end the parse and pass through.

/// Parses a whole model from an open file (the caller closes it).
int32_t parseModelFile(FILE *file, ParserBuilder *builder, bool newSyntax);
/// Parses a whole model from a zero-terminated text.
int32_t parseModelString(const char *text, ParserBuilder *builder, bool newSyntax);
/// Parses a zero-terminated text as one part of a model; path names the text in diagnostics.
int32_t parseModelPart(const char *text, ParserBuilder *builder, bool newSyntax, ModelPart part,
                       std::string path);
/// Parses a query file, one property per line.
int32_t parsePropertyFile(FILE *file, ParserBuilder *builder);
/// Parses a query text, one property per line.
int32_t parsePropertyString(const char *text, ParserBuilder *builder);

/// Starts a new text in the position space: one position is skipped, the line becomes 1 and the start
/// of the text is registered with the builder.
void newText(ParserBuilder *builder, std::string path);
/// Accounts for length characters read without scanning, which become the builder's current span;
/// returns the position they start at.
uint32_t skipText(ParserBuilder *builder, uint32_t length);
/// Moves the line count on by count and registers the current position as a line start.
void newLines(ParserBuilder *builder, int32_t count);

} // namespace ZEDA
