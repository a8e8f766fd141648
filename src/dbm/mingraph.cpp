/*
 * Stores zones, given as closed difference-bound matrices, in compact blocks of 32-bit words, and
 * reads, compares and unites them in that form. The first word tells the dimension and the layout:
 * a lone header, all off-diagonal cells, or a minimal set of constraints whose cells are named by
 * a bit matrix or by index pairs. Encoding can search for that set, drop the trivial lower bounds
 * and take the smallest layout. Readers check the header before they use constraint values, and
 * close the matrix again after decoding a minimal set. The search relies on matrices that are
 * closed and non-empty.
 */
#include "dbm/mingraph.h"

#include <algorithm>
#include <alloca.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "dbm/dbm.h"

#ifndef KALMUR_VERSION
// Appears only in the message of fatal(); a build can define its own value.
#define KALMUR_VERSION "0.1"
#endif

namespace dbm {

namespace {

// Header layout from the low end: bits 0-15 dimension, 16 half-word values, 17 pairs, 18 graph,
// 19-20 index width code, 21 count in its own word, 22-31 count. Dimension 5 with three 16-bit
// constraints in a bit matrix gives 0x50005 + (3 << 22) = 0xc50005.
constexpr uint32_t DIM_MASK = 0xffff;
constexpr uint32_t INT16_BIT = 0x10000;
constexpr uint32_t PAIRS_BIT = 0x20000;
constexpr uint32_t GRAPH_BIT = 0x40000;
constexpr uint32_t WIDTH_SHIFT = 19;
constexpr uint32_t BIG_COUNT_BIT = 0x200000;
constexpr uint32_t COUNT_SHIFT = 22;
// Ten bits remain from COUNT_SHIFT upwards, so 1023 still fits in the header and 1024 constraints
// need the extra word.
constexpr size_t MAX_HEADER_COUNT = 1023;
/// 16-bit stand-in for "no bound" in the full forms; also the limit of the 16-bit test.
constexpr int32_t NO_BOUND_16 = 32766;

// Stack buffers: alloca must be expanded in the routine that uses the buffer.
#define DBM_STACK_WORDS(name, n)                                                                             \
    uint32_t *name = static_cast<uint32_t *>(alloca(sizeof(uint32_t) * (n)));                                \
    std::memset(name, 0, sizeof(uint32_t) * (n))

[[noreturn]] void fatal(const char *words) {
    std::fprintf(stderr, "\033[1;31mKALMUR %s fatal error: %s\033[0;0m\n", KALMUR_VERSION, words);
    std::fflush(stderr);
    // An inconsistency inside a zone routine, which no caller can recover from or unwind through.
    std::exit(2);
}

inline bool bounded(raw_t r) {
    return r <= RAW_MAX_FINITE;
}
inline bool testBit(const uint32_t *bits, size_t k) {
    // k >> 5 picks the word and k & 31 the bit: 37 is bit 5 of word 1.
    return (bits[k >> 5] >> (k & 31)) & 1u;
}
inline void setBit(uint32_t *bits, size_t k) {
    bits[k >> 5] |= 1u << (k & 31);
}
inline void clearBit(uint32_t *bits, size_t k) {
    bits[k >> 5] &= ~(1u << (k & 31));
}

/// Index width code of the pair forms: each index takes 4 << code bits.
inline uint32_t widthCode(uint32_t dim) {
    // Indices run to dim - 1, so dimension 16 fits in 4 bits (largest index 15), while dimension
    // 17 needs 8.
    return dim <= 16 ? 0 : (dim <= 256 ? 1 : 2);
}

inline int32_t signExtend16(uint32_t half) {
    // The step through int16_t restores the sign: the half-word 0xffff becomes -1.
    return static_cast<int16_t>(static_cast<uint16_t>(half));
}

/// The 16-bit value k of a sequence packed two to a word, low half first.
inline int32_t read16(const int32_t *words, size_t k) {
    const uint32_t w = static_cast<uint32_t>(words[k >> 1]);
    return signExtend16((k & 1) ? (w >> 16) : (w & 0xffff));
}

inline int32_t pack16(int32_t low, int32_t high) {
    // low is masked so that its sign bits do not spill into the high half: pack16(-1, 3) is
    // 0x0003ffff.
    return static_cast<int32_t>((static_cast<uint32_t>(low) & 0xffff) | (static_cast<uint32_t>(high) << 16));
}

// A read-only view of an encoded zone.
struct Encoded {
    // Points at the header word of a block that this view does not own, so the block must outlive
    // it.
    const int32_t *words;
    uint32_t header;

    explicit Encoded(mingraph_t e) : words(e), header(static_cast<uint32_t>(e[0])) {}

    uint32_t dim() const { return header & DIM_MASK; }
    uint32_t formIndex() const { return (header >> 16) & 7; }
    bool int16() const { return header & INT16_BIT; }
    bool isGraph() const { return header & GRAPH_BIT; }
    bool isPairs() const { return (header & (GRAPH_BIT | PAIRS_BIT)) == (GRAPH_BIT | PAIRS_BIT); }
    uint32_t width() const { return (header >> WIDTH_SHIFT) & 3; }
    bool bigCount() const { return header & BIG_COUNT_BIT; }
    // Meaningful for minimal graphs only, as the full forms store no count.
    size_t count() const { return bigCount() ? static_cast<uint32_t>(words[1]) : header >> COUNT_SHIFT; }
    const int32_t *values() const { return words + 1 + (bigCount() ? 1 : 0); }
    size_t valueWords() const { return int16() ? (count() + 1) / 2 : count(); }
    // Positions follow the values, which with an odd number of 16-bit values end in a half-filled
    // word: 5 values take 3 words.
    const uint32_t *positions() const { return reinterpret_cast<const uint32_t *>(values() + valueWords()); }

    /// Stored value k of a minimal graph.
    raw_t graphValue(size_t k) const { return int16() ? read16(values(), k) : values()[k]; }
    /// Stored off-diagonal cell k of a full form ("no bound" restored).
    raw_t fullValue(size_t k) const {
        if (!int16())
            return words[1 + k];
        const int32_t v = read16(words + 1, k);
        return v == NO_BOUND_16 ? RAW_INFINITY : v;
    }

    /// Fatal unless the header describes a form that can be read: bit 17 needs bit 18, and the
    /// pairs of a non-empty graph must use the index width of the dimension (a wider field could
    /// name cells outside the matrix).
    void validate(const char *what) const {
        const uint32_t index = formIndex();
        if (index == 2 || index == 3)
            fatal(what);
        // An empty graph is written as a bare header with width code 0 in every dimension, hence
        // the exception for a count of 0.
        if (isPairs() && count() != 0 && width() != widthCode(dim()))
            fatal(what);
    }

    /// Calls f(position, value) for every stored constraint of a minimal graph, in stored order, until
    /// f returns false. Returns false when f stopped the walk.
    template <typename F> bool forEachConstraint(F f) const {
        const size_t n = count();
        const uint32_t d = dim();
        if (isPairs()) {
            const uint32_t field = 4u << width();
            // A word holds whole pairs only. With 4-bit fields that is 4 pairs, so pair 5 sits in
            // word 1 at shift 8, with i in the lower field and j above it.
            const uint32_t perWord = 32 / (2 * field);
            // Shifting a 32-bit value by 32 is undefined, so a field that wide gets the full mask
            // directly.
            const uint32_t mask = field >= 32 ? ~0u : (1u << field) - 1;
            const uint32_t *pos = positions();
            for (size_t k = 0; k < n; ++k) {
                const uint32_t w = pos[k / perWord];
                const uint32_t shift = static_cast<uint32_t>(k % perWord) * 2 * field;
                const uint32_t i = (w >> shift) & mask;
                const uint32_t j = (w >> (shift + field)) & mask;
                if (!f(static_cast<size_t>(i) * d + j, graphValue(k)))
                    return false;
            }
        } else {
            const uint32_t *bits = positions();
            // The k-th set bit, counted from the lowest position, belongs to value k, which is the
            // order in which writeGraph stores them. The tests on k keep the reads within the
            // counted values.
            const size_t nWords = dbm_graphWords(d);
            size_t k = 0;
            for (size_t w = 0; w < nWords && k < n; ++w) {
                uint32_t b = bits[w];
                while (b != 0 && k < n) {
                    // __builtin_ctz is undefined for 0, which the loop condition excludes. The
                    // next step clears the bit just found.
                    const size_t p = 32 * w + static_cast<size_t>(__builtin_ctz(b));
                    b &= b - 1;
                    if (!f(p, graphValue(k++)))
                        return false;
                }
            }
        }
        return true;
    }
};

/// Calls f(k, p) for the off-diagonal cells in row-major order: k counts them (the position in a full
/// form), p is the matrix position.
template <typename F> inline void forEachOffDiagonal(uint32_t dim, F f) {
    // In dimension 3, k = 2 is the cell p = 3 (row 1, column 0), since row 0 supplies only p = 1
    // and p = 2.
    size_t k = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            if (i != j)
                f(k++, static_cast<size_t>(i) * dim + j);
        }
    }
}

/// As forEachOffDiagonal while f returns true; false when f stopped the walk.
template <typename F> inline bool allOffDiagonal(uint32_t dim, F f) {
    size_t k = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            // The diagonal test comes first, so k grows only for cells that are stored.
            if (i != j && !f(k++, static_cast<size_t>(i) * dim + j))
                return false;
        }
    }
    return true;
}

inline bool fits16(const raw_t *dbm, uint32_t dim) {
    // The strict comparison keeps 32766 free to mean "no bound".
    return dbm_magnitudeBits(dbm, dim) < NO_BOUND_16;
}

// Sizes are counted in 32-bit words. The block goes to the caller of the encoder; nothing here
// frees it.
inline int32_t *allocate(const allocator_t &a, size_t words) {
    return reinterpret_cast<int32_t *>(a.allocate(words, a.context));
}

inline size_t fullSize(uint32_t dim, bool use16) {
    // dim * (dim - 1) is even, so halving loses nothing: dimension 3 has 6 cells and takes 7
    // words, or 4 with 16-bit values.
    const size_t cells = static_cast<size_t>(dim) * (dim - 1);
    return 1 + (use16 ? cells / 2 : cells);
}

int32_t *writeOneWord(uint32_t header, uint32_t offset, const allocator_t &a) {
    // The first offset words are left unwritten for the caller. The returned pointer is the start
    // of the block, not the header; the other writers do the same.
    int32_t *block = allocate(a, offset + 1);
    block[offset] = static_cast<int32_t>(header);
    return block;
}

int32_t *writeFull(const raw_t *dbm, uint32_t dim, bool use16, uint32_t offset, const allocator_t &a) {
    int32_t *block = allocate(a, offset + fullSize(dim, use16));
    int32_t *out = block + offset;
    out[0] = static_cast<int32_t>(dim | (use16 ? INT16_BIT : 0));
    if (use16) {
        // Values go out two at a time. The number of cells is even, so none is left behind in low.
        int32_t low = 0;
        forEachOffDiagonal(dim, [&](size_t k, size_t p) {
            const int32_t v = dbm[p] == RAW_INFINITY ? NO_BOUND_16 : dbm[p];
            if (k & 1)
                out[1 + k / 2] = pack16(low, v);
            else
                low = v;
        });
    } else {
        forEachOffDiagonal(dim, [&](size_t k, size_t p) { out[1 + k] = dbm[p]; });
    }
    return block;
}

// The small forms of dimension 2: 16-bit values whenever both bounds fit.
int32_t *writeDim2(const raw_t *dbm, uint32_t offset, const allocator_t &a) {
    const raw_t lower = dbm[1];
    const raw_t upper = dbm[2];
    // A clock with no bound except x >= 0 needs no values, only the header.
    if (lower == RAW_LE_ZERO && upper == RAW_INFINITY)
        return writeOneWord(2 | PAIRS_BIT | GRAPH_BIT, offset, a);
    uint32_t bits = 0;
    for (raw_t v : {lower, upper}) {
        // v ^ (v >> 31) turns a negative v into -v - 1. Raw bounds -9 and 21 give 8 | 21 = 29. The
        // OR is at least as large as either part, so if it is below the limit, both values fit.
        if (v != RAW_INFINITY)
            bits |= static_cast<uint32_t>(v ^ (v >> 31));
    }
    if (bits < static_cast<uint32_t>(NO_BOUND_16)) {
        int32_t *block = allocate(a, offset + 2);
        block[offset] = static_cast<int32_t>(2 | INT16_BIT);
        block[offset + 1] = pack16(lower, upper == RAW_INFINITY ? NO_BOUND_16 : upper);
        return block;
    }
    int32_t *block = allocate(a, offset + 3);
    block[offset] = 2;
    block[offset + 1] = lower;
    block[offset + 2] = upper;
    return block;
}

// Writes the smallest of the bit-matrix, pair and full forms (dimension 3 and more, count >= 1).
int32_t *writeGraph(const raw_t *dbm, uint32_t dim, const uint32_t *graph, size_t count, bool use16,
                    uint32_t offset, const allocator_t &a) {
    const uint32_t w = widthCode(dim);
    const size_t valueWords = use16 ? (count + 1) / 2 : count;
    const bool big = count > MAX_HEADER_COUNT;
    const size_t head = 1 + (big ? 1 : 0);
    const size_t graphWords = dbm_graphWords(dim);
    const size_t pairBits = static_cast<size_t>(8) << w;
    const size_t pairWords = (count * pairBits + 31) / 32;
    // With dimension 10 and three 16-bit constraints, the header takes 1 word, the values 2 and
    // the pairs, 3 * 8 = 24 bits, 1 more: 4 words in all. A bit matrix would have to cover 100
    // cells and the full form takes 46 words, so pairs win.
    const size_t sizeBits = head + valueWords + graphWords;
    const size_t sizePairs = head + valueWords + pairWords;
    const size_t sizeFull = fullSize(dim, use16);

    bool usePairs;
    // The full form wins every tie and the bit matrix wins ties with pairs, so pairs are taken
    // only when strictly smaller than both.
    if (sizeFull > sizeBits) {
        usePairs = sizeBits > sizePairs;
    } else {
        if (sizeFull <= sizePairs)
            return writeFull(dbm, dim, use16, offset, a);
        usePairs = true;
    }

    int32_t *block = allocate(a, offset + (usePairs ? sizePairs : sizeBits));
    int32_t *out = block + offset;
    uint32_t header = dim | GRAPH_BIT | (use16 ? INT16_BIT : 0);
    if (usePairs)
        header |= PAIRS_BIT | (w << WIDTH_SHIFT);
    if (big) {
        header |= BIG_COUNT_BIT;
        out[1] = static_cast<int32_t>(count);
    } else {
        header |= static_cast<uint32_t>(count) << COUNT_SHIFT;
    }
    out[0] = static_cast<int32_t>(header);

    int32_t *values = out + head;
    uint32_t *positions = reinterpret_cast<uint32_t *>(values + valueWords);
    // Pairs are OR-ed in below, so their words must start at zero. A bit matrix is copied over
    // whole and needs no clearing.
    if (usePairs)
        std::memset(positions, 0, sizeof(uint32_t) * pairWords);
    const uint32_t field = 4u << w;
    const uint32_t perWord = 32 / (2 * field);
    size_t k = 0;
    for (size_t gw = 0; gw < graphWords; ++gw) {
        uint32_t b = graph[gw];
        while (b != 0) {
            const size_t p = 32 * gw + static_cast<size_t>(__builtin_ctz(b));
            b &= b - 1;
            const raw_t v = dbm[p];
            if (use16) {
                // The even value writes the whole word and the odd one then fills the upper half,
                // so this depends on k rising by one from 0.
                uint32_t &word = reinterpret_cast<uint32_t &>(values[k >> 1]);
                if (k & 1)
                    word = (word & 0xffff) | (static_cast<uint32_t>(v) << 16);
                else
                    word = static_cast<uint32_t>(v) & 0xffff; // an odd count leaves a zero half-word
            } else {
                values[k] = v;
            }
            if (usePairs) {
                // In dimension 10, p = 23 is row 2, column 3. As constraint k = 1 its shift is 8,
                // and the pair becomes (2 << 8) | (3 << 12) = 0x3200.
                const uint32_t i = static_cast<uint32_t>(p / dim);
                const uint32_t j = static_cast<uint32_t>(p % dim);
                const uint32_t shift = static_cast<uint32_t>(k % perWord) * 2 * field;
                positions[k / perWord] |= (i << shift) | (j << (shift + field));
            }
            ++k;
        }
    }
    if (!usePairs)
        std::memcpy(positions, graph, sizeof(uint32_t) * graphWords);
    return block;
}

// Classes of clocks tied by zero cycles: heads in increasing order (clock 0 first), next[] links the
// members of a class (-1 ends a class). Returns the number of heads.
uint32_t findClasses(const raw_t *dbm, uint32_t dim, int32_t *heads, int32_t *next) {
    // Zero marks a clock that has no class yet. It cannot be confused with a link to clock 0,
    // which is the first head and so never follows another member.
    std::memset(next, 0, sizeof(int32_t) * dim);
    uint32_t nHeads = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        if (next[i] != 0)
            continue;
        heads[nHeads++] = static_cast<int32_t>(i);
        uint32_t last = i;
        for (uint32_t j = i + 1; j < dim; ++j) {
            // The shift drops the strictness bit. x - y <= 3 is raw 7 and y - x <= -3 is raw -5,
            // so 3 + (-3) = 0 ties x and y. Comparing with the head alone is enough because the
            // matrix is closed.
            if ((dbm[i * dim + j] >> 1) + (dbm[j * dim + i] >> 1) == 0) {
                next[last] = static_cast<int32_t>(j);
                last = j;
            }
        }
        next[last] = -1;
    }
    return nHeads;
}

// Decodes a minimal graph: the unconstrained zone, the stored values, closure through the clocks that
// the stored constraints touch outside row 0.
void decodeGraph(raw_t *dbm, const Encoded &e, bool fullClosure) {
    const uint32_t dim = e.dim();
    dbm_setUnconstrained(dbm, dim);
    DBM_STACK_WORDS(touched, dbm_bitWords(dim));
    e.forEachConstraint([&](size_t p, raw_t v) {
        dbm[p] = v;
        const uint32_t i = static_cast<uint32_t>(p / dim);
        // Row 0 holds lower bounds, which open no new path on their own. A stored bound in another
        // row marks both of its clocks, and closure has to run through those.
        if (i != 0) {
            dbm_markClock(touched, i);
            dbm_markClock(touched, static_cast<uint32_t>(p % dim));
        }
        return true;
    });
    if (fullClosure)
        dbm_canonicalize(dbm, dim);
    else
        dbm_canonicalizeTouched(dbm, dim, touched);
}

void decodeFull(raw_t *dbm, const Encoded &e) {
    const uint32_t dim = e.dim();
    forEachOffDiagonal(dim, [&](size_t k, size_t p) { dbm[p] = e.fullValue(k); });
    // The diagonal is not stored, so it is filled in here.
    for (uint32_t i = 0; i < dim; ++i)
        dbm[i * dim + i] = RAW_LE_ZERO;
}

// Equality on the minimal-graph forms, given the raw zone's graph without trivial lower bounds.
bool equalsGraphForm(const raw_t *dbm, uint32_t dim, const uint32_t *graph, size_t count, const Encoded &e) {
    // With equal counts one direction is enough below: if every stored constraint is found in
    // graph, nothing in graph is left over.
    if (count != e.count())
        return false;
    if (count == 0)
        return dbm_isUnconstrained(dbm, dim);
    if (!e.isPairs() && std::memcmp(e.positions(), graph, sizeof(uint32_t) * dbm_graphWords(dim)) != 0)
        return false;
    return e.forEachConstraint([&](size_t p, raw_t v) { return testBit(graph, p) && dbm[p] == v; });
}

bool equalsFullForm(const raw_t *dbm, uint32_t dim, const Encoded &e) {
    return allOffDiagonal(dim, [&](size_t k, size_t p) { return dbm[p] == e.fullValue(k); });
}

// A null buffer asks only whether the raw zone is inside, and equality is then reported as SUBSET.
// For minimal graphs, quick accepts SUBSET in the same way but still decodes, where needed, to
// tell SUPERSET from DIFFERENT.
relation_t relation(const raw_t *dbm, uint32_t dim, mingraph_t encoded, raw_t *buffer, bool quick) {
    const Encoded e(encoded);
    if (e.header == 1)
        return (dim == 1 && dbm[0] == RAW_LE_ZERO) ? (buffer ? EQUAL : SUBSET) : DIFFERENT;
    if (e.dim() != dim)
        return DIFFERENT;
    e.validate("invalid encoded DBM to compute relation with");

    bool decided = false;
    if (!e.isGraph()) {
        if (!buffer) {
            const bool subset =
                allOffDiagonal(dim, [&](size_t k, size_t p) { return dbm[p] <= e.fullValue(k); });
            return subset ? SUBSET : DIFFERENT;
        }
        // Starts with both bits set. A smaller cell clears SUPERSET, a larger one clears SUBSET,
        // and the scan stops once both are gone.
        int rel = EQUAL;
        allOffDiagonal(dim, [&](size_t k, size_t p) {
            const raw_t v = e.fullValue(k);
            if (dbm[p] < v)
                rel &= SUBSET;
            else if (dbm[p] > v)
                rel &= SUPERSET;
            return rel != DIFFERENT;
        });
        return static_cast<relation_t>(rel);
    }
    // A stored edge tighter than the zone rules out SUPERSET and EQUAL, so with a buffer the scan
    // goes on past a looser edge: finding one spares the cubic decode below.
    bool inside = true;
    // Stored constraints are enough to test inclusion, as the other bounds follow from them. A
    // zone with x <= 5 (raw 11) against a stored x <= 10 (raw 21) sets decided: the encoded zone
    // reaches further there, so SUPERSET and EQUAL are out and no decoding is needed.
    e.forEachConstraint([&](size_t p, raw_t v) {
        if (v < dbm[p])
            inside = false;
        else if (v > dbm[p])
            decided = true;
        return inside || (buffer && !decided);
    });
    const relation_t answer = inside ? SUBSET : DIFFERENT;
    if (!buffer || decided || (quick && answer == SUBSET))
        return answer;
    // Still open is EQUAL against SUBSET, or SUPERSET against DIFFERENT, and that needs the
    // implied bounds as well.
    decodeGraph(buffer, e, false);
    return dbm_compare(dbm, buffer, dim);
}

} // namespace

// ---- Analysis ------------------------------------------------------------------------------------

size_t dbm_findMinimalGraph(const raw_t *dbm, uint32_t dim, uint32_t *graph) {
    if (dim <= 1) {
        graph[0] = 0;
        return 0;
    }
    if (dim == 2) {
        // Bit 1 is cell (0, 1), the lower bound, and bit 2 is cell (1, 0), the upper bound, which
        // counts only when finite.
        if (dbm[2] == RAW_INFINITY) {
            graph[0] = 2;
            return 1;
        }
        graph[0] = 6;
        return 2;
    }
    std::memset(graph, 0, sizeof(uint32_t) * dbm_graphWords(dim));
    int32_t *heads = static_cast<int32_t *>(alloca(sizeof(int32_t) * dim));
    int32_t *next = static_cast<int32_t *>(alloca(sizeof(int32_t) * dim));
    // With one head per class there is no zero cycle among the heads. Otherwise two edges could
    // each be found redundant because of the other, and both would be lost.
    const uint32_t nHeads = findClasses(dbm, dim, heads, next);
    size_t count = 0;

    // The heads' rows and columns gathered into two small contiguous matrices (cols holds the
    // transpose), so the search for a shorter path through a third head runs over adjacent cells.
    // On the stack up to 64 heads (32 KiB), on the heap beyond.
    const uint32_t nh = nHeads;
    std::unique_ptr<raw_t[]> heap(nh > 64 ? new raw_t[2 * size_t{nh} * nh] : nullptr);
    raw_t *rows = heap ? heap.get() : static_cast<raw_t *>(alloca(sizeof(raw_t) * 2 * nh * nh));
    raw_t *cols = rows + size_t{nh} * nh;
    for (uint32_t bi = 0; bi < nh; ++bi) {
        const raw_t *row = dbm + static_cast<size_t>(heads[bi]) * dim;
        for (uint32_t ci = 0; ci < nh; ++ci) {
            const raw_t v = row[heads[ci]];
            rows[bi * nh + ci] = v;
            cols[ci * nh + bi] = v;
        }
    }
    // Through h, b -> c is no longer than bc: bh + hc as dbm_addFiniteFinite sums it, compared wide
    // (a sum above the range is never at most bc; one below it counts as RAW_MIN_FINITE).
    auto through = [](raw_t bc, const raw_t *bh, const raw_t *hc, uint32_t from, uint32_t to) {
        for (uint32_t h = from; h < to; ++h) {
            const raw_t x = bh[h], y = hc[h];
            // The low bit is 1 for a weak bound, so "<= 3" (7) plus "< 2" (4) is 7 + 4 - 1 = 10,
            // which is "< 5".
            if (bounded(x) && bounded(y) &&
                int64_t(bc) >= std::max<int64_t>(int64_t(x) + y - ((x | y) & 1), RAW_MIN_FINITE))
                return true;
        }
        return false;
    };
    for (uint32_t bi = 0; bi < nh; ++bi) {
        const uint32_t b = static_cast<uint32_t>(heads[bi]);
        const raw_t *bh = rows + bi * nh;
        for (uint32_t ci = 0; ci < nh; ++ci) {
            const raw_t bc = bh[ci];
            if (bi == ci || !bounded(bc))
                continue;
            const raw_t *hc = cols + ci * nh;
            const uint32_t lo = std::min(bi, ci), hi = std::max(bi, ci);
            // The three ranges leave out b and c themselves. With the diagonal "<= 0" as one leg,
            // any edge would look redundant.
            const bool redundant = through(bc, bh, hc, 0, lo) || through(bc, bh, hc, lo + 1, hi) ||
                                   through(bc, bh, hc, hi + 1, nh);
            if (!redundant) {
                const size_t p = static_cast<size_t>(b) * dim + static_cast<uint32_t>(heads[ci]);
                if (!testBit(graph, p)) {
                    setBit(graph, p);
                    ++count;
                }
            }
        }
    }
    // A class of several clocks keeps one cycle of equalities through all its members.
    for (uint32_t hi = 0; hi < nHeads; ++hi) {
        const uint32_t h = static_cast<uint32_t>(heads[hi]);
        uint32_t from = h;
        // A class of clocks 1, 3 and 4 adds the edges 1 to 3 and 3 to 4 here, and 4 back to 1
        // after the loop. A class of one clock adds nothing.
        while (next[from] >= 0) {
            const uint32_t to = static_cast<uint32_t>(next[from]);
            const size_t p = static_cast<size_t>(from) * dim + to;
            if (!testBit(graph, p)) {
                setBit(graph, p);
                ++count;
            }
            from = to;
        }
        if (from != h) {
            const size_t p = static_cast<size_t>(from) * dim + h;
            if (!testBit(graph, p)) {
                setBit(graph, p);
                ++count;
            }
        }
    }
    return count;
}

size_t dbm_dropTrivialLowerBounds(const raw_t *dbm, uint32_t dim, uint32_t *graph, size_t count) {
    if (dim < 2)
        return count;
    for (uint32_t j = 1; j < dim; ++j) {
        // A raw value above 0 in row 0 says no more than that the clock is >= 0. Raw 0 is the
        // strict x > 0 and has to stay. The graph is changed in place, so only the returned count
        // matches it.
        if (dbm[j] > 0 && testBit(graph, j)) {
            clearBit(graph, j);
            --count;
        }
    }
    return count;
}

// ---- Encoding ------------------------------------------------------------------------------------

int32_t *dbm_encode(const raw_t *dbm, uint32_t dim, bool minimise, bool int16, uint32_t offset,
                    allocator_t allocator) {
    // In dimension 0 or 1 the header word is the bare dimension, which the decoders handle before
    // they validate.
    if (dim < 2)
        return writeOneWord(dim, offset, allocator);
    if (dim == 2)
        return writeDim2(dbm, offset, allocator);
    // int16 only permits half-words; a zone with a bound that is too large is written in full
    // words.
    const bool use16 = int16 && fits16(dbm, dim);
    if (!minimise)
        return writeFull(dbm, dim, use16, offset, allocator);
    DBM_STACK_WORDS(graph, dbm_graphWords(dim));
    size_t count = dbm_findMinimalGraph(dbm, dim, graph);
    count = dbm_dropTrivialLowerBounds(dbm, dim, graph, count);
    // Nothing but x >= 0 for each clock was left, so the header alone describes the zone.
    if (count == 0)
        return writeOneWord(dim | PAIRS_BIT | GRAPH_BIT, offset, allocator);
    return writeGraph(dbm, dim, graph, count, use16, offset, allocator);
}

int32_t *dbm_encodeAnalysed(const raw_t *dbm, uint32_t dim, uint32_t *graph, size_t count, bool int16,
                            uint32_t offset, allocator_t allocator) {
    // The caller's graph loses its trivial lower bounds here, so the count passed in may no longer
    // match it afterwards.
    count = dbm_dropTrivialLowerBounds(dbm, dim, graph, count);
    if (count == 0)
        return writeOneWord(dim | PAIRS_BIT | GRAPH_BIT, offset, allocator);
    if (dim == 2)
        return writeDim2(dbm, offset, allocator);
    return writeGraph(dbm, dim, graph, count, int16 && fits16(dbm, dim), offset, allocator);
}

// ---- Reading -------------------------------------------------------------------------------------

uint32_t dbm_encodedDimension(mingraph_t encoded) {
    return static_cast<uint32_t>(encoded[0]) & DIM_MASK;
}

uint32_t dbm_encodedSize(mingraph_t encoded) {
    const Encoded e(encoded);
    const uint32_t dim = e.dim();
    // The result counts words from the header on, without the offset words in front. These sums
    // must agree with the sizes in writeGraph.
    if (!e.isGraph())
        return static_cast<uint32_t>(fullSize(dim, e.int16()));
    const size_t head = 1 + (e.bigCount() ? 1 : 0) + e.valueWords();
    if (!e.isPairs())
        return static_cast<uint32_t>(head + dbm_graphWords(dim));
    return static_cast<uint32_t>(head + (e.count() * (static_cast<size_t>(8) << e.width()) + 31) / 32);
}

uint32_t dbm_encodedForm(mingraph_t encoded) {
    // Indexed by header bits 16 to 18. Entries 2 and 3 belong to the combinations that validate
    // refuses.
    static constexpr uint32_t forms[8] = {1, 4, 7, 7, 2, 5, 3, 6};
    const Encoded e(encoded);
    return e.header == 1 ? 0 : forms[e.formIndex()];
}

uint32_t dbm_decode(raw_t *dbm, mingraph_t encoded) {
    const Encoded e(encoded);
    // Dimension 0 writes a cell as well, so dbm needs room for one in either case.
    if (e.header <= 1) {
        dbm[0] = RAW_LE_ZERO;
        return e.header;
    }
    e.validate("invalid encoded DBM to read");
    if (e.isGraph())
        decodeGraph(dbm, e, false);
    else
        decodeFull(dbm, e);
    return e.dim();
}

size_t dbm_decodeWithGraph(uint32_t *graph, mingraph_t encoded, bool matrixReady, raw_t *dbm) {
    const Encoded e(encoded);
    if (e.header <= 1) {
        graph[0] = 0;
        if (!matrixReady)
            dbm[0] = RAW_LE_ZERO;
        return 0;
    }
    e.validate("invalid encoded DBM to read");
    const uint32_t dim = e.dim();
    if (!e.isGraph()) {
        // matrixReady is the caller's word that dbm already holds this zone; the matrix is then
        // read but not written.
        if (!matrixReady)
            decodeFull(dbm, e);
        return dbm_findMinimalGraph(dbm, dim, graph);
    }
    if (!matrixReady)
        decodeGraph(dbm, e, true);
    const size_t nWords = dbm_graphWords(dim);
    size_t count = e.count();
    // A graph without constraints has no position words behind its header, so copying them would
    // read past the block.
    if (e.isPairs() || count == 0) {
        std::memset(graph, 0, sizeof(uint32_t) * nWords);
        e.forEachConstraint([&](size_t p, raw_t) {
            setBit(graph, p);
            return true;
        });
    } else {
        std::memcpy(graph, e.positions(), sizeof(uint32_t) * nWords);
    }
    if (dim < 2)
        return count;

    // Put back the trivial lower bounds that the encoder dropped.
    int32_t *heads = static_cast<int32_t *>(alloca(sizeof(int32_t) * dim));
    int32_t *next = static_cast<int32_t *>(alloca(sizeof(int32_t) * dim));
    const uint32_t nHeads = findClasses(dbm, dim, heads, next);
    for (uint32_t hi = 1; hi < nHeads; ++hi) {
        const uint32_t h = static_cast<uint32_t>(heads[hi]);
        // Only a bound of exactly "<= 0" can have been dropped; a tighter one that belongs to the
        // graph is still stored.
        if (dbm[h] != RAW_LE_ZERO || testBit(graph, h))
            continue;
        bool implied = false;
        // Repeats the redundancy test of dbm_findMinimalGraph for row 0: a path from clock 0
        // through head b that already gives "<= 0" makes the bound unnecessary.
        for (uint32_t bi = 1; bi < nHeads && !implied; ++bi) {
            const uint32_t b = static_cast<uint32_t>(heads[bi]);
            if (b == h)
                continue;
            const raw_t zb = dbm[b];
            const raw_t bh = dbm[b * dim + h];
            implied = bounded(zb) && bounded(bh) && dbm_addFiniteFinite(zb, bh) <= RAW_LE_ZERO;
        }
        if (!implied) {
            setBit(graph, h);
            ++count;
        }
    }
    // The class of clock 0 needs its own step. If clock 2 is always 0, the cycle runs from 0 to 2
    // and back, and its first edge, "<= 0", was dropped as a trivial lower bound.
    if (next[0] > 0 && !testBit(graph, static_cast<size_t>(next[0]))) {
        setBit(graph, static_cast<size_t>(next[0]));
        ++count;
    }
    return count;
}

// ---- Comparison ----------------------------------------------------------------------------------

namespace {

// Equality where the encoded form alone decides it (the header word 1, another dimension, the full
// forms): true with the answer in equal; false when the minimal graphs must be compared.
bool equalityWithoutGraph(const raw_t *dbm, uint32_t dim, const Encoded &e, bool &equal) {
    if (e.header == 1) {
        equal = dim == 1 && dbm[0] == RAW_LE_ZERO;
        return true;
    }
    if (e.dim() != dim) {
        equal = false;
        return true;
    }
    e.validate("invalid encoded DBM to compare with");
    if (e.isGraph())
        return false;
    equal = equalsFullForm(dbm, dim, e);
    return true;
}

} // namespace

bool dbm_equalsEncoded(const raw_t *dbm, uint32_t dim, mingraph_t encoded) {
    const Encoded e(encoded);
    bool equal;
    if (equalityWithoutGraph(dbm, dim, e, equal))
        return equal;
    DBM_STACK_WORDS(graph, dbm_graphWords(dim));
    // The raw zone goes through the same two steps as in dbm_encode; otherwise the counts and bits
    // could not be compared.
    size_t count = dbm_findMinimalGraph(dbm, dim, graph);
    count = dbm_dropTrivialLowerBounds(dbm, dim, graph, count);
    return equalsGraphForm(dbm, dim, graph, count, e);
}

bool dbm_equalsEncodedWithGraph(const raw_t *dbm, uint32_t dim, uint32_t *graph, size_t *count,
                                mingraph_t encoded) {
    const Encoded e(encoded);
    bool equal;
    // When the form alone decides, graph and count stay untouched. Otherwise both lose the trivial
    // lower bounds for the caller, and doing that again on a later call changes nothing.
    if (equalityWithoutGraph(dbm, dim, e, equal))
        return equal;
    *count = dbm_dropTrivialLowerBounds(dbm, dim, graph, *count);
    return equalsGraphForm(dbm, dim, graph, *count, e);
}

bool dbm_equalsEncodedByDecoding(const raw_t *dbm, uint32_t dim, mingraph_t encoded, raw_t *buffer) {
    const Encoded e(encoded);
    // The buffer holds dim*dim cells: a zone of another dimension must not be decoded into it.
    if (e.dim() != dim)
        return false;
    e.validate("invalid encoded DBM to compare with");
    if (!e.isGraph())
        return equalsFullForm(dbm, dim, e);
    decodeGraph(buffer, e, false);
    // memcmp covers the diagonal too, so dbm must hold RAW_LE_ZERO there. buffer is written for
    // minimal graphs only.
    return std::memcmp(dbm, buffer, sizeof(raw_t) * dim * dim) == 0;
}

relation_t dbm_relationToEncoded(const raw_t *dbm, uint32_t dim, mingraph_t encoded, raw_t *buffer) {
    return relation(dbm, dim, encoded, buffer, false);
}

relation_t dbm_quickRelationToEncoded(const raw_t *dbm, uint32_t dim, mingraph_t encoded, raw_t *buffer) {
    return relation(dbm, dim, encoded, buffer, true);
}

bool dbm_encodedContainsOrigin(mingraph_t encoded) {
    const Encoded e(encoded);
    if (e.header <= 1)
        return true;
    e.validate("invalid encoded DBM to test");
    // At the origin every clock difference is 0, which satisfies "<= 0" (raw 1) but not "< 0" (raw
    // 0), so each stored raw value has to be positive.
    if (e.isGraph())
        return e.forEachConstraint([](size_t, raw_t v) { return v > 0; });
    const uint32_t dim = e.dim();
    // The form begins with row 0, and in a closed matrix a bound that shuts out the origin shows
    // there: x1 - x2 < 0 with x1 >= 0 gives x2 > 0, raw 0.
    for (uint32_t k = 0; k < dim; ++k) {
        if (e.fullValue(k) <= 0)
            return false;
    }
    return true;
}

void dbm_convexUnionEncoded(raw_t *dbm, uint32_t dim, mingraph_t encoded, raw_t *buffer) {
    if (dim < 2)
        return;
    const Encoded e(encoded);
    // A corrupt header or another dimension would be read past the encoded block or the matrix.
    if (e.dim() != dim)
        fatal("invalid encoded DBM to read");
    e.validate("invalid encoded DBM to read");
    if (!e.isGraph()) {
        // Taking the larger cell of two closed matrices gives their hull, already closed, so no
        // closure follows and buffer is not used.
        forEachOffDiagonal(dim, [&](size_t k, size_t p) {
            const raw_t v = e.fullValue(k);
            if (v > dbm[p])
                dbm[p] = v;
        });
        return;
    }
    // The encoded zone has no constraints, so the hull has none either.
    if (e.count() == 0) {
        dbm_setUnconstrained(dbm, dim);
        return;
    }
    // A minimal graph holds only some of the bounds, so the implied ones are restored before the
    // union. buffer must have room for dim * dim cells.
    decodeGraph(buffer, e, false);
    dbm_hullWith(dbm, buffer, dim);
}

} // namespace dbm
