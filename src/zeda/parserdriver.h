#pragma once

#include "zeda/builder.h"

#include <cstdint>
#include <cstdio>
#include <string>

/// State shared by the generated scanner and parser and the parse entry points. There is one textual
/// parse at a time in the process; the entry points set this state up before each parse and clear it
/// afterwards, also when the parse ends with an exception.
namespace ZEDA::parser {

/// Longest name a token may carry (longer identifiers are cut).
constexpr size_t MAX_NAME_LENGTH = 4000;

struct ParserState {
    /// Builder of the parse in progress; null between parses.
    ParserBuilder *builder = nullptr;
    /// Syntax bits in force (see syntax_t).
    int32_t syntax = 0;
    /// Token handed out before the text's first token; 0 once handed out.
    int32_t startToken = 0;
    /// Global position of the next character; grows over all texts and is never reset.
    uint32_t position = 0;
    /// Offset of the next character within the current text.
    int32_t offset = 0;
    /// Line of the next character in the current text, from 1.
    int32_t line = 1;
    /// Name of the current text (file name or document path).
    std::string path;
    /// Index types the current declarator has pushed above the type being made into an array.
    int32_t arrayCounter = 0;
    /// Source of the last transition written with one, for transitions written without.
    char lastSource[MAX_NAME_LENGTH + 1] = "";
    /// A string literal or type has been refused in this parse; later ones are not reported again.
    bool stringRefused = false;
    /// True while a parse runs; a nested parse is refused.
    bool active = false;
};

ParserState &state();

/// Scanner input: make a copy of the text, or of the whole file, the current input.
void scanString(const char *text);
void scanFile(FILE *file);
/// Drops every scanner buffer and returns the scanner to its initial state.
void resetScanner();

/// Runs the generated parser on the current input: 0 accepted, 1 gave up, 2 stacks exhausted.
int runParser();

/// Sets the location of the next token handed out without scanning (the start token).
void setStartLocation(int32_t first, int32_t last);

} // namespace ZEDA::parser

/// Token source of the generated parser: the start token, then the scanned tokens.
int zeda_lex();
