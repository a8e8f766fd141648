/*
 * Renders difference-bound data as text, from single bounds up to whole federations. The stream
 * overloads build on one another: a raw value is written as its comparison sign plus its bound,
 * matrices are rows of raw values, and zones and federations go through the matrix printer. The
 * FILE overloads wrap the stream overload of the same name in a callback for io::printToFile, so
 * the format is defined in one place. The row prefix and the federation layout are static state
 * that stays in force for later calls until it is set again.
 */
#include "dbm/print.h"

#include <memory>
#include <string>

#include "base/filestreambuffer.h"
#include "dbm/dbm.h"

namespace {

// The prefix is owned here, so callers may pass temporaries.
std::string &printPrefix() {
    // A function-local static is built on first use, so the prefix also works when called during
    // another file's static initialisation.
    static std::string prefix;
    return prefix;
}

bool matrixFormat = false;

const char *const RED = "\033[1;31m";
const char *const NORMAL = "\033[0;0m";

} // namespace

std::ostream &operator<<(std::ostream &os, const constraint_t &c) {
    os << "x" << c.i << "-x" << c.j;
    return dbm::dbm_printRaw(os, c.value);
}

namespace dbm {

void dbm_setPrintPrefix(const char *prefix) {
    // Assigning a null char pointer to std::string is undefined, hence the mapping to an empty
    // text.
    printPrefix() = prefix != nullptr ? prefix : "";
}

void dbm_setMatrixFormat(bool on) {
    matrixFormat = on;
}

std::ostream &dbm_printBound(std::ostream &os, int32_t bound) {
    if (bound == BOUND_INFINITY)
        return os << "INF";
    if (bound == BOUND_MINUS_INFINITY)
        return os << "-INF";
    // Both infinities have returned by now, so this catches only values beyond them and marks them
    // instead of printing a plausible number.
    if (bound > BOUND_INFINITY || bound < BOUND_MINUS_INFINITY)
        return os << "illegal";
    return os << bound;
}

std::ostream &dbm_printRaw(std::ostream &os, raw_t raw) {
    os << (dbm_rawIsWeak(raw) ? "<=" : "<");
    return dbm_printBound(os, dbm_raw2bound(raw));
}

namespace {

// The n items, each by print, separated by single blanks.
template <class T, class Print>
std::ostream &printSeparated(std::ostream &os, const T *items, size_t n, Print print) {
    for (size_t k = 0; k < n; ++k) {
        // The blank goes before every item but the first, so n == 0 writes nothing and the
        // bracketed callers print "[]".
        if (k > 0)
            os << " ";
        print(os, items[k]);
    }
    return os;
}

} // namespace

std::ostream &dbm_printBounds(std::ostream &os, const int32_t *bounds, size_t n) {
    os << "[";
    printSeparated(os, bounds, n, [](std::ostream &o, int32_t b) { dbm_printBound(o, b); });
    return os << "]";
}

std::ostream &dbm_printRaws(std::ostream &os, const raw_t *raws, size_t n) {
    os << "[";
    printSeparated(os, raws, n, [](std::ostream &o, raw_t r) { dbm_printRaw(o, r); });
    return os << "]";
}

std::ostream &dbm_printConstraints(std::ostream &os, const constraint_t *constraints, size_t n) {
    return printSeparated(os, constraints, n, [](std::ostream &o, const constraint_t &c) {
        // Unlike operator<< for a constraint, the indices stand in parentheses without the x:
        // (1)-(0)<=5 rather than x1-x0<=5.
        o << "(" << c.i << ")-(" << c.j << ")";
        dbm_printRaw(o, c.value);
    });
}

std::ostream &dbm_printMatrix(std::ostream &os, const raw_t *matrix, uint32_t dim) {
    if (matrix == nullptr || dim == 0)
        return os;
    for (uint32_t i = 0; i < dim; ++i) {
        os << printPrefix();
        for (uint32_t j = 0; j < dim; ++j) {
            dbm_printRaw(os, matrix[i * dim + j]);
            // The tab follows the last cell too, so a row of dimension 2 reads prefix, cell, tab,
            // cell, tab, backslash, newline.
            os << "\t";
        }
        os << "\\\n";
    }
    return os;
}

std::ostream &dbm_printMatrixList(std::ostream &os, const void *first, uint32_t dim) {
    os << "{\n";
    for (const void *node = first; node != nullptr;) {
        // The link fills the first sizeof(void *) bytes of a node and the cells start right behind
        // it without padding, at byte 8 where pointers have 8 bytes.
        const void *next = *static_cast<const void *const *>(node);
        const raw_t *cells =
            reinterpret_cast<const raw_t *>(static_cast<const char *>(node) + sizeof(void *));
        dbm_printMatrix(os, cells, dim);
        if (next != nullptr)
            os << "\n";
        node = next;
    }
    return os << "}\n";
}

namespace {

// Prints all of m and colours the cells that differ from other. Raw values are compared, so <5 and
// <=5 count as different.
void printDiffRows(std::ostream &os, const raw_t *m, const raw_t *other, uint32_t dim) {
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            if (j > 0)
                os << "\t";
            // Widening i first keeps the product in size_t; in 32 bits 65536 * 65536 would wrap to
            // 0.
            const size_t k = size_t(i) * dim + j;
            if (m[k] != other[k]) {
                os << RED;
                dbm_printRaw(os, m[k]);
                os << NORMAL;
            } else {
                dbm_printRaw(os, m[k]);
            }
        }
        os << "\n";
    }
}

} // namespace

std::ostream &dbm_printDiff(std::ostream &os, const raw_t *a, const raw_t *b, uint32_t dim) {
    os << "DBM diff " << dim << "x" << dim << ":\n";
    if (dim == 0)
        return os << "\n";
    // Two passes with the operands swapped show each differing cell in red with its value from
    // either matrix.
    printDiffRows(os, a, b, dim);
    os << "\n";
    printDiffRows(os, b, a, dim);
    return os;
}

std::ostream &dbm_printCloseDiff(std::ostream &os, const raw_t *matrix, uint32_t dim) {
    const size_t cells = size_t(dim) * dim;
    std::unique_ptr<raw_t[]> closed(new raw_t[cells > 0 ? cells : 1]);
    for (size_t k = 0; k < cells; ++k)
        closed[k] = matrix[k];
    // The closure runs on a copy because the caller's matrix is needed unchanged for the diff. It
    // must precede the diagonal test: contradictory constraints show up as a negative diagonal
    // only once paths have been combined.
    dbm_canonicalize(closed.get(), dim);
    if (dbm_hasNegativeDiagonal(closed.get(), dim))
        os << RED << "Warning: empty DBM!" << NORMAL << " ";
    return dbm_printDiff(os, matrix, closed.get(), dim);
}

void dbm_printBound(FILE *file, int32_t bound) {
    // The lambda holds its arguments by reference, so it must run before this call returns; the
    // wrappers below rely on the same.
    io::printToFile(file, [&](std::ostream &os) { dbm_printBound(os, bound); });
}

void dbm_printRaw(FILE *file, raw_t raw) {
    io::printToFile(file, [&](std::ostream &os) { dbm_printRaw(os, raw); });
}

void dbm_printBounds(FILE *file, const int32_t *bounds, size_t n) {
    io::printToFile(file, [&](std::ostream &os) { dbm_printBounds(os, bounds, n); });
}

void dbm_printRaws(FILE *file, const raw_t *raws, size_t n) {
    io::printToFile(file, [&](std::ostream &os) { dbm_printRaws(os, raws, n); });
}

void dbm_printConstraints(FILE *file, const constraint_t *constraints, size_t n) {
    io::printToFile(file, [&](std::ostream &os) { dbm_printConstraints(os, constraints, n); });
}

void dbm_printMatrix(FILE *file, const raw_t *matrix, uint32_t dim) {
    // Returns before io::printToFile, so a null matrix leaves the file untouched, without even a
    // flush.
    if (matrix == nullptr)
        return;
    io::printToFile(file, [&](std::ostream &os) { dbm_printMatrix(os, matrix, dim); });
}

void dbm_printMatrixList(FILE *file, const void *first, uint32_t dim) {
    io::printToFile(file, [&](std::ostream &os) { dbm_printMatrixList(os, first, dim); });
}

void dbm_printDiff(FILE *file, const raw_t *a, const raw_t *b, uint32_t dim) {
    io::printToFile(file, [&](std::ostream &os) { dbm_printDiff(os, a, b, dim); });
}

void dbm_printCloseDiff(FILE *file, const raw_t *matrix, uint32_t dim) {
    io::printToFile(file, [&](std::ostream &os) { dbm_printCloseDiff(os, matrix, dim); });
}

std::ostream &operator<<(std::ostream &os, const dbm_t &zone) {
    if (zone.isEmpty())
        return os;
    return dbm_printMatrix(os, zone.const_dbm(), zone.getDimension());
}

std::ostream &operator<<(std::ostream &os, const fed_t &fed) {
    const size_t n = fed.size();
    const uint32_t d = fed.getDimension();
    const std::string &prefix = printPrefix();
    if (!matrixFormat) {
        if (n == 0)
            return os << 0 << " DBM " << d << "x" << d << "{}";
        os << n << (n < 2 ? " DBM " : " DBMs ") << d << "x" << d << " {\n";
        // With dimension 1 the single cell is written as a fixed "<=0" line, without prefix, tab
        // or backslash, and the list is not walked.
        if (d == 1) {
            os << "<=" << 0 << "\n";
        } else {
            // The list ends at fdbm_t::listEnd, so the walk compares with that and not with a
            // literal null.
            for (const fdbm_t *z = fed.head(); z != fdbm_t::listEnd; z = z->next) {
                if (z != fed.head())
                    os << prefix << ",\n";
                os << z->zone;
            }
        }
        return os << prefix << "}";
    }
    if (n == 0)
        return os << "Fed(" << d << ") {}";
    os << "Fed(" << d << ") {";
    // Square brackets appear only around several zones: one zone gives "Fed(2) { matrix\" and
    // closes with "}", two give "Fed(2) {[" and close with "]}".
    if (n > 1)
        os << "[\n" << prefix;
    os << " matrix\\\n";
    if (d == 1)
        return os << "<=" << 0 << " }";
    for (const fdbm_t *z = fed.head(); z != fdbm_t::listEnd; z = z->next) {
        if (z != fed.head())
            os << prefix << ",matrix\\\n";
        os << z->zone;
    }
    return os << prefix << (n > 1 ? "]}" : "}");
}

} // namespace dbm
