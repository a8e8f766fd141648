/*
 * Formats byte counts, bit sets, number arrays and bit matrices as text, and draws a progress
 * spinner. The formatting is done in the ostream functions; each FILE variant passes its stream
 * counterpart to io::printToFile, so a change of format is made in one place. The coloured bit
 * printers share printBitsOf, which compares a word with another one, or with itself when no
 * differences are wanted. The spinner's position is kept in one counter for the whole process,
 * whichever stream it is drawn on.
 */
#include "base/console.h"

#include "base/filestreambuffer.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Read once at start-up: a "dumb" terminal gets no spinner.
const bool dumbTerminal = [] {
    // An unset TERM gives null, which must not reach strcmp and does not count as dumb.
    const char *term = getenv("TERM");
    return term != nullptr && strcmp(term, "dumb") == 0;
}();
// Overflow does not disturb the spinner, since the unsigned range is a multiple of its four steps.
unsigned spinCounter = 0;

// ANSI colour sequences. The leading 0 resets earlier attributes, so each sequence replaces the
// one before it.
const char *const BLUE = "\33[0;34m";
const char *const PLAIN = "\33[0;0m";
const char *const RED = "\33[0;31m";

// Bits of word, least significant first; bits that differ from other in red.
void printBitsOf(std::ostream &os, uint32_t word, uint32_t other) {
    // A set bit marks a difference: 12 against 10 gives 6, so bits 1 and 2 are printed in red.
    const uint32_t diff = word ^ other;
    for (int i = 0; i < 32; ++i) {
        // The colour is set only where a group of four bits starts: plain at bits 0, 8, 16 and 24,
        // blue at bits 4, 12, 20 and 28.
        if ((i & 7) == 0) {
            os << PLAIN;
        } else if ((i & 7) == 4) {
            os << BLUE;
        }
        const uint32_t bit = 1u << i;
        if ((diff & bit) != 0) {
            // Red has to be undone at once, as the next colour change may be up to three bits
            // away. After bit 5, for example, blue is restored.
            os << RED << ((word & bit) != 0 ? '1' : '0') << ((i & 7) < 4 ? PLAIN : BLUE);
        } else {
            os << ((word & bit) != 0 ? '1' : '0');
        }
    }
    // The last four bits are blue, so without this the text that follows would be coloured too.
    os << PLAIN;
}

} // namespace

std::ostream &base_printSize(std::ostream &os, uint64_t bytes) {
    static const char *const units[] = {"kB", "MB", "GB", "TB"};
    if (bytes <= 999) {
        return os << bytes << "B";
    }
    // The smallest unit in which the value, rounded to tenths, stays below
    // 1000; the table ends at TB.
    for (unsigned k = 1;; ++k) {
        const unsigned shift = 10 * k;
        const uint64_t unit = uint64_t{1} << shift;
        // Whole units and remainder are scaled separately, so that large counts do not overflow
        // when multiplied by ten; half a unit is added to round. For 1536 and k = 1 this is 10 +
        // ((5120 + 512) >> 10) = 15, printed as 1.5kB.
        const uint64_t tenths = (bytes >> shift) * 10 + (((bytes & (unit - 1)) * 10 + unit / 2) >> shift);
        // The test is on the rounded value: 1023990 bytes come to 10000 tenths of a kB, so the
        // loop goes on and prints 1.0MB. Stopping at k = 4 also keeps the index within units.
        if (tenths <= 9999 || k == 4) {
            return os << tenths / 10 << "." << tenths % 10 << units[k - 1];
        }
    }
}

void base_printSize(FILE *file, uint64_t bytes) {
    io::printToFile(file, [&](std::ostream &os) { base_printSize(os, bytes); });
}

void base_spinProgress(FILE *file) {
    if (dumbTerminal || !isatty(fileno(file))) {
        return;
    }
    // The backspace puts the cursor back on the character, so the next step or other output
    // overwrites it. The flush is needed because no newline follows.
    fputc("|/-\\"[spinCounter++ % 4], file);
    fputc('\b', file);
    fflush(file);
}

std::ostream &base_printBitstring(std::ostream &os, const uint32_t *bits, size_t w) {
    os << "(" << w << "){";
    for (size_t i = 0; i < w; ++i) {
        for (uint32_t j = 0; j < 32; ++j) {
            if ((bits[i] >> j) & 1) {
                // Indices run on across words: bit 3 of word 1 prints as 35.
                os << " " << 32 * i + j;
            }
        }
    }
    return os << " }";
}

void base_printBitstring(FILE *file, const uint32_t *bits, size_t w) {
    io::printToFile(file, [&](std::ostream &os) { base_printBitstring(os, bits, w); });
}

std::ostream &base_printInts(std::ostream &os, const int32_t *array, size_t n) {
    const bool asUnsigned = (os.flags() & (std::ios::hex | std::ios::oct)) != 0;
    os << "(" << n << ")[";
    for (size_t i = 0; i < n; ++i) {
        os << " ";
        if (asUnsigned) {
            // In hex, -1 prints as ffffffff; in decimal the signed value is kept.
            os << static_cast<uint32_t>(array[i]);
        } else {
            os << array[i];
        }
    }
    return os << " ]";
}

void base_printInts(FILE *file, const int32_t *array, size_t n) {
    io::printToFile(file, [&](std::ostream &os) { base_printInts(os, array, n); });
}

std::ostream &base_printDoubles(std::ostream &os, const double *array, size_t n) {
    os << "(" << n << ")[";
    for (size_t i = 0; i < n; ++i) {
        os << " " << array[i];
    }
    return os << " ]";
}

void base_printDoubles(FILE *file, const double *array, size_t n) {
    io::printToFile(file, [&](std::ostream &os) { base_printDoubles(os, array, n); });
}

std::ostream &base_printBits(std::ostream &os, uint32_t word) {
    // Compared with itself the word has no differences, so nothing turns red.
    printBitsOf(os, word, word);
    return os;
}

void base_printBits(FILE *file, uint32_t word) {
    io::printToFile(file, [&](std::ostream &os) { base_printBits(os, word); });
}

std::ostream &base_printDiffBits(std::ostream &os, uint32_t word, uint32_t other) {
    printBitsOf(os, word, other);
    return os;
}

void base_printDiffBits(FILE *file, uint32_t word, uint32_t other) {
    io::printToFile(file, [&](std::ostream &os) { base_printDiffBits(os, word, other); });
}

std::ostream &base_printBitArray(std::ostream &os, const uint32_t *words, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            os << " ";
        }
        printBitsOf(os, words[i], words[i]);
    }
    return os;
}

void base_printBitArray(FILE *file, const uint32_t *words, size_t n) {
    io::printToFile(file, [&](std::ostream &os) { base_printBitArray(os, words, n); });
}

std::ostream &base_printDiffBitArrays(std::ostream &os, const uint32_t *a, const uint32_t *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            os << " ";
        }
        printBitsOf(os, a[i], b[i]);
    }
    os << "\n";
    // The second line swaps the roles, so a differing bit is red in both lines, at the same
    // position.
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            os << " ";
        }
        printBitsOf(os, b[i], a[i]);
    }
    return os << "\n";
}

void base_printDiffBitArrays(FILE *file, const uint32_t *a, const uint32_t *b, size_t n) {
    io::printToFile(file, [&](std::ostream &os) { base_printDiffBitArrays(os, a, b, n); });
}

std::ostream &base_printBitMatrix(std::ostream &os, const uint32_t *words, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            // Rows are packed without padding and may start inside a word. With n = 6, row 5 and
            // column 3 give k = 33, which is bit 1 of word 1.
            const size_t k = i * n + j;
            os << ((words[k / 32] >> (k % 32)) & 1) << " ";
        }
        os << "\n";
    }
    return os;
}

void base_printBitMatrix(FILE *file, const uint32_t *words, size_t n) {
    io::printToFile(file, [&](std::ostream &os) { base_printBitMatrix(os, words, n); });
}
