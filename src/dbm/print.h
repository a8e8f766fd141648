#pragma once
// Plain-text output of bounds, constraints, raw matrices, zones and federations for inspection.
// The FILE variants print the same text through an io::FileStreamBuffer and flush the file.

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "dbm/constraints.h"
#include "dbm/fed.h"
#include "dbm/zone.h"

/// "x<i>-x<j>" followed by the raw bound, as in x1-x0<=5.
std::ostream &operator<<(std::ostream &os, const constraint_t &c);

namespace dbm {

/// Prefix written at the start of every matrix row and before the separators of a federation. The
/// text is copied; null sets the empty prefix.
void dbm_setPrintPrefix(const char *prefix);
/// Selects the "Fed(d) {...}" layout for federations.
void dbm_setMatrixFormat(bool on);

std::ostream &dbm_printBound(std::ostream &os, int32_t bound);
std::ostream &dbm_printRaw(std::ostream &os, raw_t raw);
std::ostream &dbm_printBounds(std::ostream &os, const int32_t *bounds, size_t n);
std::ostream &dbm_printRaws(std::ostream &os, const raw_t *raws, size_t n);
std::ostream &dbm_printConstraints(std::ostream &os, const constraint_t *constraints, size_t n);
std::ostream &dbm_printMatrix(std::ostream &os, const raw_t *matrix, uint32_t dim);
/// A list of matrices: each node is a pointer to the next node (null at the end) directly followed
/// by the dim*dim cells.
std::ostream &dbm_printMatrixList(std::ostream &os, const void *first, uint32_t dim);
std::ostream &dbm_printDiff(std::ostream &os, const raw_t *a, const raw_t *b, uint32_t dim);
/// The matrix next to its closure, the cells that the closure changes in red.
std::ostream &dbm_printCloseDiff(std::ostream &os, const raw_t *matrix, uint32_t dim);

void dbm_printBound(FILE *file, int32_t bound);
void dbm_printRaw(FILE *file, raw_t raw);
void dbm_printBounds(FILE *file, const int32_t *bounds, size_t n);
void dbm_printRaws(FILE *file, const raw_t *raws, size_t n);
void dbm_printConstraints(FILE *file, const constraint_t *constraints, size_t n);
void dbm_printMatrix(FILE *file, const raw_t *matrix, uint32_t dim);
void dbm_printMatrixList(FILE *file, const void *first, uint32_t dim);
void dbm_printDiff(FILE *file, const raw_t *a, const raw_t *b, uint32_t dim);
void dbm_printCloseDiff(FILE *file, const raw_t *matrix, uint32_t dim);

std::ostream &operator<<(std::ostream &os, const dbm_t &zone);
std::ostream &operator<<(std::ostream &os, const fed_t &fed);

} // namespace dbm
