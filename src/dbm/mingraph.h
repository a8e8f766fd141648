#pragma once
// Compact, self-describing encoding of one closed zone as a block of 32-bit words: either the full
// matrix without its diagonal or the zone's minimal constraint graph, with 16-bit values when they
// fit, and the operations that read a zone in that form without (or with) decoding it.
//
// Header word: bits 0-15 dimension; bit 16 16-bit values; bit 18 minimal graph (bit 17 with it:
// positions as packed index pairs, else a bit matrix); bits 19-20 index width code of the pairs;
// bit 21 the constraint count stands in word 1; bits 22-31 the count (0 to 1023) otherwise.
//
// A header with bit 17 set and bit 18 clear (or an index width that does not fit the dimension) is
// a corrupt zone: every reader writes a fatal line to standard error and ends the process with exit
// status 2 rather than read it.
//
// Minimal-graph bit matrix ("graph"): ceil(dim*dim/32) words; bit k % 32 of word k / 32 set means
// cell k = i*dim + j belongs to the graph. It travels with its count of set bits.
//
// Temporaries live on the stack; the only heap block is the encoded zone, from the caller's allocator.

#include <cstddef>
#include <cstdint>

#include "dbm/constraints.h"

namespace dbm {

/// Pointer to the header word of an encoded zone.
typedef const int32_t *mingraph_t;

/// Allocation callbacks for encoded zones (base::DataAllocator::allocateFunction and
/// deallocateFunction fit them, with the allocator as context). The encoders call allocate only (and
/// do not test its result); the owner of a block frees it through release with its size plus its
/// offset words.
struct allocator_t {
    void *context;
    uint32_t *(*allocate)(size_t words, void *context);
    void (*release)(void *block, size_t words, void *context);
};

/// Words of a minimal-graph bit matrix for dimension dim.
constexpr size_t dbm_graphWords(uint32_t dim) {
    return (static_cast<size_t>(dim) * dim + 31) >> 5;
}

/// Encodes a closed, non-empty zone. minimise asks for the minimal-graph forms, int16 allows 16-bit
/// values. The block has offset words in front of the zone (left to the caller); returns the block.
int32_t *dbm_encode(const raw_t *dbm, uint32_t dim, bool minimise, bool int16, uint32_t offset,
                    allocator_t allocator);
/// Encodes the minimal graph that dbm_findMinimalGraph computed on the same matrix. The graph is
/// modified (trivial lower bounds cleared).
int32_t *dbm_encodeAnalysed(const raw_t *dbm, uint32_t dim, uint32_t *graph, size_t count, bool int16,
                            uint32_t offset, allocator_t allocator);
/// Overwrites the whole graph with the minimal constraint graph of the closed zone; returns the count.
size_t dbm_findMinimalGraph(const raw_t *dbm, uint32_t dim, uint32_t *graph);
/// Clears the bits of lower bounds xj >= 0 that every zone has; returns the new count.
size_t dbm_dropTrivialLowerBounds(const raw_t *dbm, uint32_t dim, uint32_t *graph, size_t count);

/// Dimension of an encoded zone.
uint32_t dbm_encodedDimension(mingraph_t encoded);
/// Size in 32-bit words, offset words not included.
uint32_t dbm_encodedSize(mingraph_t encoded);
/// Form code: 0 for the header word 1; 1 full, 2 bit matrix, 3 index pairs, 4, 5, 6 their 16-bit
/// variants; 7 invalid.
uint32_t dbm_encodedForm(mingraph_t encoded);

/// Writes the closed zone into dbm (dim*dim cells); returns the dimension.
uint32_t dbm_decode(raw_t *dbm, mingraph_t encoded);
/// Writes the zone's minimal graph (as dbm_findMinimalGraph computes it) and returns its count;
/// unless matrixReady (dbm already holds the zone) also decodes into dbm.
size_t dbm_decodeWithGraph(uint32_t *graph, mingraph_t encoded, bool matrixReady, raw_t *dbm);

/// True when the encoded zone is exactly the raw zone.
bool dbm_equalsEncoded(const raw_t *dbm, uint32_t dim, mingraph_t encoded);
/// As dbm_equalsEncoded with the raw zone's graph computed once by the caller; a minimal-graph form
/// clears the trivial lower bounds from it and writes the reduced count back.
bool dbm_equalsEncodedWithGraph(const raw_t *dbm, uint32_t dim, uint32_t *graph, size_t *count,
                                mingraph_t encoded);
/// Equality by decoding a minimal-graph form into buffer (dim*dim cells).
bool dbm_equalsEncodedByDecoding(const raw_t *dbm, uint32_t dim, mingraph_t encoded, raw_t *buffer);
/// Relation of the raw zone to the encoded one. Without a buffer only SUBSET (included, equality
/// included) or DIFFERENT; with a buffer (dim*dim cells, overwritten only when decoding was needed)
/// the exact relation.
relation_t dbm_relationToEncoded(const raw_t *dbm, uint32_t dim, mingraph_t encoded, raw_t *buffer);
/// As dbm_relationToEncoded, but a SUBSET found without decoding is returned at once.
relation_t dbm_quickRelationToEncoded(const raw_t *dbm, uint32_t dim, mingraph_t encoded, raw_t *buffer);
/// True when the encoded zone contains the valuation where every clock is 0.
bool dbm_encodedContainsOrigin(mingraph_t encoded);
/// dbm becomes the convex union (entry-wise maximum) of itself and the encoded zone; buffer holds
/// dim*dim cells.
void dbm_convexUnionEncoded(raw_t *dbm, uint32_t dim, mingraph_t encoded, raw_t *buffer);

} // namespace dbm
