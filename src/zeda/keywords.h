#pragma once

#include <cstddef>
#include <cstdint>

namespace ZEDA {

/// Syntax bits: the scanner's mask says which syntax is in force, a keyword's mask in which syntaxes
/// the word is a keyword.
enum syntax_t : int32_t {
    SYNTAX_OLD = 1,
    SYNTAX_NEW = 2,
    SYNTAX_PROPERTY = 4,
    SYNTAX_MODEL = 8,
    /// Set aside for future use: counted by isKeyword, never returned by the scanner.
    SYNTAX_RESERVED = 16,
};

/// One entry of the keyword table.
struct keyword_t {
    const char *word;
    int32_t token;
    int32_t syntax;
};

/// Longest keyword ("implementation"); longer words are never looked up.
constexpr size_t MAX_KEYWORD_LENGTH = 14;

/// The table entry of the word of the given length (not necessarily zero-terminated), or null.
const keyword_t *findKeyword(const char *word, size_t length);

/// The word that the scanner returns as the given token, for messages; null when no keyword is.
const char *keywordText(int32_t token);

/// True when the zero-terminated word is a keyword in a syntax of the mask, reserved words included.
bool isKeyword(const char *word, int32_t mask);

} // namespace ZEDA
