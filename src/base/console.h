#pragma once

// Console output helpers: a human-readable size format, a progress spinner
// for terminals, and printers of bit sets and integer arrays for dumps. Every
// printer has a FILE variant taking the stream first.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>

/// Prints a byte count: up to 999 as "<v>B", otherwise with one decimal and
/// the unit kB, MB, GB or TB, e.g. 1536 as "1.5kB".
std::ostream &base_printSize(std::ostream &os, uint64_t bytes);
void base_printSize(FILE *file, uint64_t bytes);

/// Writes the next step of "|/-\" and a backspace to a terminal; does nothing
/// when the stream is no terminal or TERM is "dumb".
void base_spinProgress(FILE *file);

/// "(w){ i j ... }": the indices of the set bits of a w-word bit set.
std::ostream &base_printBitstring(std::ostream &os, const uint32_t *bits, size_t w);
void base_printBitstring(FILE *file, const uint32_t *bits, size_t w);

/// "(n)[ a b ... ]"; values print unsigned when the stream is in hex or octal.
std::ostream &base_printInts(std::ostream &os, const int32_t *array, size_t n);
void base_printInts(FILE *file, const int32_t *array, size_t n);

/// "(n)[ a b ... ]" of doubles.
std::ostream &base_printDoubles(std::ostream &os, const double *array, size_t n);
void base_printDoubles(FILE *file, const double *array, size_t n);

/// The 32 bits of a word, least significant first, high nibbles of each byte
/// in blue.
std::ostream &base_printBits(std::ostream &os, uint32_t word);
void base_printBits(FILE *file, uint32_t word);

/// The bits of word as above, with the bits that differ from other in red.
std::ostream &base_printDiffBits(std::ostream &os, uint32_t word, uint32_t other);
void base_printDiffBits(FILE *file, uint32_t word, uint32_t other);

/// n words as bits, separated by blanks.
std::ostream &base_printBitArray(std::ostream &os, const uint32_t *words, size_t n);
void base_printBitArray(FILE *file, const uint32_t *words, size_t n);

/// Two n-word arrays as bits, each line showing its differences to the other.
std::ostream &base_printDiffBitArrays(std::ostream &os, const uint32_t *a, const uint32_t *b, size_t n);
void base_printDiffBitArrays(FILE *file, const uint32_t *a, const uint32_t *b, size_t n);

/// n lines of n bits, bit j of line i being bit i*n+j of the words.
std::ostream &base_printBitMatrix(std::ostream &os, const uint32_t *words, size_t n);
void base_printBitMatrix(FILE *file, const uint32_t *words, size_t n);
