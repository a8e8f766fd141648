// Minimal-graph encoding: the worked example, the small and one-word forms, form choice and its
// tie-breaks, count and index-width boundaries, and a randomized round trip of every reader against
// the raw routines. Corrupt headers end the process with status 2.

#include <gtest/gtest.h>

#include <memory>

#include "dbm/dbm.h"
#include "dbm/mingraph.h"
#include "raw_support.h"

using namespace dbm;
using namespace rawtest;

namespace {

// Fills fresh blocks so that a word the encoder leaves unwritten stays recognisable.
// RandomRoundTripAndEveryReader relies on it to check that the words before the requested offset
// are untouched.
constexpr uint32_t SENTINEL = 0xdeadbeef;

// Hands out blocks filled with a sentinel and remembers their sizes.
struct TestAllocator {
    // Owns every block handed out. Growth of the vector moves the pointers but not the arrays they
    // own, so earlier encodings stay readable until the allocator is destroyed.
    std::vector<std::unique_ptr<uint32_t[]>> blocks;
    std::vector<size_t> sizes;

    // The context pointer is the TestAllocator itself, as set by callbacks(). The size is recorded
    // in words and includes any offset the encoder was asked to leave in front.
    static uint32_t *allocate(size_t words, void *context) {
        auto *self = static_cast<TestAllocator *>(context);
        self->blocks.emplace_back(new uint32_t[words]);
        self->sizes.push_back(words);
        std::fill(self->blocks.back().get(), self->blocks.back().get() + words, SENTINEL);
        return self->blocks.back().get();
    }
    // Does nothing, because the unique_ptrs in blocks free the memory. Tests can therefore drop
    // encoded pointers without cleanup.
    static void release(void *, size_t, void *) {}
    // The returned struct holds `this`, so the TestAllocator must stay at the same address and
    // outlive each encode call that uses it.
    allocator_t callbacks() { return allocator_t{this, &allocate, &release}; }
    // Refers to the latest allocation only and needs at least one to have happened. Check it
    // before the next encode call replaces the answer.
    size_t lastSize() const { return sizes.back(); }
};

// Converts to unsigned so that encodings can be compared with hexadecimal literals; a stored -5
// becomes 0xfffffffb. The caller must know that n words are readable.
std::vector<uint32_t> words(const int32_t *e, size_t n) {
    std::vector<uint32_t> w(n);
    for (size_t k = 0; k < n; ++k)
        w[k] = static_cast<uint32_t>(e[k]);
    return w;
}

// Each constraint {i, j, raw} bounds xi - xj. A contradictory list fails the expectation but does
// not stop the test, so the matrix is still returned.
Matrix zoneOf(uint32_t dim, const std::vector<constraint_t> &cs) {
    Matrix m = unconstrained(dim);
    EXPECT_TRUE(dbm_tightenAll(m.data(), dim, cs.data(), cs.size()));
    return m;
}

Matrix decoded(const int32_t *e) {
    const uint32_t dim = dbm_encodedDimension(e);
    // The dimension comes from the header, so the buffer fits whatever was encoded. The filler
    // 12345 makes a cell that decoding forgets to write show up as a mismatch in the caller's
    // comparison.
    Matrix m(std::max<size_t>(1, static_cast<size_t>(dim) * dim), 12345);
    EXPECT_EQ(dbm_decode(m.data(), e), dim);
    return m;
}

// A zone over n clocks, each in [1, 2]: every bound is in the minimal graph (count 2n). With
// `extra`, one more clock x <= 2 adds a single constraint (its lower bound is trivial). Written
// closed directly: closing hundreds of clocks is slow under the sanitizers.
Matrix intervalZone(uint32_t n, bool extra) {
    // Clock 0 is the reference, hence n + 1. Both n = 511 with `extra` and n = 512 without it give
    // dimension 513.
    const uint32_t dim = n + 1 + (extra ? 1 : 0);
    // The bound follows from the intervals: xi <= 2 and xj >= 1 give xi - xj <= 1. Being derivable
    // through the reference clock, these cells stay out of the minimal graph, which leaves two
    // constraints per interval clock.
    Matrix m(dim * dim, dbm_LE(1)); // xi - xj <= 1 between two interval clocks
    for (uint32_t k = 1; k < dim; ++k) {
        m[k * dim] = dbm_LE(2);
        m[k] = dbm_LE(-1);
        m[k * dim + k] = RAW_LE_ZERO;
    }
    m[0] = RAW_LE_ZERO;
    if (extra) {
        const uint32_t e = dim - 1;
        // The extra clock has only the trivial lower bound 0, which replaces the -1 written by the
        // loop above. It is in the full graph but is dropped before encoding.
        m[e] = RAW_LE_ZERO;
        for (uint32_t k = 1; k < e; ++k) {
            // The differences are recomputed so that the matrix stays closed: xk - xe <= 2 - 0 =
            // 2, and xe - xk <= 2 - 1 = 1.
            m[k * dim + e] = dbm_LE(2);
            m[e * dim + k] = dbm_LE(1);
        }
    }
    return m;
}

} // namespace

TEST(RawMinGraph, WorkedExample) {
    // x1 = 3, x2 >= 0 unconstrained.
    const uint32_t dim = 3;
    const Matrix z = zoneOf(dim, {{1, 0, dbm_LE(3)}, {0, 1, dbm_LE(-3)}});
    // A raw cell is twice the bound, plus one when the bound is not strict: x1 <= 3 gives 7, x1 >=
    // 3 is stored as 0 - x1 <= -3 and gives -5, and <= 0 gives 1.
    ASSERT_EQ(z, (Matrix{1, -5, 1, 7, 1, 7, RAW_INFINITY, RAW_INFINITY, 1}));

    uint32_t graph[1];
    size_t count = dbm_findMinimalGraph(z.data(), dim, graph);
    EXPECT_EQ(count, 3u);
    // Bit i * dim + j stands for cell (i, j), so bits 1, 2 and 3 are set.
    EXPECT_EQ(graph[0], 0xeu); // (0,1), (0,2), (1,0)
    // Cell (0,2) only says x2 >= 0, which holds for every clock, so its bit 2 is cleared: 0xe
    // becomes binary 1010, which is 10.
    count = dbm_dropTrivialLowerBounds(z.data(), dim, graph, count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(graph[0], 10u);

    TestAllocator a;
    const int32_t *e16 = dbm_encode(z.data(), dim, true, true, 0, a.callbacks());
    ASSERT_EQ(a.lastSize(), 3u);
    // The header has the dimension 3 in its low 16 bits, 0x10000 for 16-bit values, 0x40000 for a
    // minimal graph and the count 2 from bit 22 up. The next word packs -5 (0xfffb) in its low
    // half and 7 in its high half, and the last word is the bit matrix.
    EXPECT_EQ(words(e16, 3), (std::vector<uint32_t>{0x850003, 0x0007fffb, 10}));
    EXPECT_EQ(dbm_encodedSize(e16), 3u);
    EXPECT_EQ(dbm_encodedForm(e16), 5u);

    const int32_t *e32 = dbm_encode(z.data(), dim, true, false, 0, a.callbacks());
    ASSERT_EQ(a.lastSize(), 4u);
    // With 32-bit values, bit 16 is clear and each value takes its own word, so the same graph
    // costs one word more.
    EXPECT_EQ(words(e32, 4), (std::vector<uint32_t>{0x840003, static_cast<uint32_t>(-5), 7, 10}));
    EXPECT_EQ(dbm_encodedForm(e32), 2u);

    EXPECT_EQ(decoded(e16), z);
    EXPECT_EQ(decoded(e32), z);
}

TEST(RawMinGraph, DimensionOneForms) {
    TestAllocator a;
    const raw_t one[1] = {RAW_LE_ZERO};
    const int32_t *plain = dbm_encode(one, 1, true, true, 0, a.callbacks());
    EXPECT_EQ(plain[0], 1);
    uint32_t graph[1] = {0};
    // With a graph supplied, dimension one is written as a minimal graph with no constraints,
    // while dbm_encode writes the bare dimension. Both take one word, and the loop below expects
    // the readers to treat them alike.
    const int32_t *analysed =
        dbm_encodeAnalysed(one, 1, graph, dbm_findMinimalGraph(one, 1, graph), true, 0, a.callbacks());
    EXPECT_EQ(analysed[0], 1 | 0x60000);
    for (const int32_t *e : {plain, analysed}) {
        EXPECT_EQ(dbm_encodedSize(e), 1u);
        EXPECT_EQ(decoded(e), Matrix{RAW_LE_ZERO});
        EXPECT_TRUE(dbm_encodedContainsOrigin(e));
        EXPECT_TRUE(dbm_equalsEncoded(one, 1, e));
        raw_t buffer[1];
        EXPECT_EQ(dbm_relationToEncoded(one, 1, e, buffer), EQUAL);
        // Without a buffer the answer can only confirm inclusion, so even an equal zone is
        // reported as SUBSET.
        EXPECT_EQ(dbm_relationToEncoded(one, 1, e, nullptr), SUBSET);
    }
    EXPECT_EQ(dbm_encodedForm(plain), 0u);
}

TEST(RawMinGraph, DimensionTwoForms) {
    TestAllocator a;
    const uint32_t dim = 2;
    const Matrix free = unconstrained(dim);
    // No constraint is left once the trivial lower bound is dropped, so the header alone describes
    // the zone.
    EXPECT_EQ(dbm_encode(free.data(), dim, true, true, 0, a.callbacks())[0], 0x60002);
    EXPECT_EQ(a.lastSize(), 1u);
    // x1 <= 5: 16-bit values 1 and 11 whatever int16 says.
    const Matrix le5 = zoneOf(dim, {{1, 0, dbm_LE(5)}});
    for (bool minimise : {false, true}) {
        for (bool int16 : {false, true}) {
            const int32_t *e = dbm_encode(le5.data(), dim, minimise, int16, 0, a.callbacks());
            ASSERT_EQ(a.lastSize(), 2u);
            // The two off-diagonal cells share one word: (0,1) is 1 in the low half and (1,0) is 2
            // * 5 + 1 = 11 in the high half.
            EXPECT_EQ(words(e, 2), (std::vector<uint32_t>{0x10002, 1u | (11u << 16)}));
            EXPECT_EQ(decoded(e), le5);
        }
    }
    // No upper bound is written as 32766; a bound too large for 16 bits takes 32-bit values.
    const Matrix ge3 = zoneOf(dim, {{0, 1, dbm_LE(-3)}});
    const int32_t *e = dbm_encode(ge3.data(), dim, false, false, 0, a.callbacks());
    EXPECT_EQ(words(e, 2), (std::vector<uint32_t>{0x10002, 0xfffbu | (32766u << 16)}));
    EXPECT_EQ(decoded(e), ge3);
    const Matrix big = zoneOf(dim, {{1, 0, dbm_LE(40000)}});
    e = dbm_encode(big.data(), dim, true, true, 0, a.callbacks());
    ASSERT_EQ(a.lastSize(), 3u);
    // x1 <= 40000 is raw 80001, which 16 bits cannot hold, so the 16-bit flag is dropped even
    // though int16 was requested. The two cells then take a word each after the header.
    EXPECT_EQ(words(e, 3), (std::vector<uint32_t>{2, 1, static_cast<uint32_t>(dbm_LE(40000))}));
    EXPECT_EQ(decoded(e), big);
}

TEST(RawMinGraph, UnconstrainedZoneOfThreeOrMoreClocks) {
    TestAllocator a;
    for (uint32_t dim : {3u, 6u, 20u}) {
        const Matrix free = unconstrained(dim);
        const int32_t *minimal = dbm_encode(free.data(), dim, true, true, 0, a.callbacks());
        EXPECT_EQ(minimal[0], static_cast<int32_t>(dim | 0x60000));
        EXPECT_EQ(dbm_encodedSize(minimal), 1u);
        EXPECT_EQ(decoded(minimal), free);
        const int32_t *full = dbm_encode(free.data(), dim, false, false, 0, a.callbacks());
        EXPECT_EQ(full[0], static_cast<int32_t>(dim));
        // The full form leaves out the diagonal. For dimension 3 that is 6 values, so 7 words with
        // the header, or 4 words when two values share a word.
        EXPECT_EQ(a.lastSize(), 1u + dim * (dim - 1));
        const int32_t *full16 = dbm_encode(free.data(), dim, false, true, 0, a.callbacks());
        EXPECT_EQ(full16[0], static_cast<int32_t>(dim | 0x10000));
        EXPECT_EQ(a.lastSize(), 1u + dim * (dim - 1) / 2);
        for (const int32_t *e : {minimal, full, full16}) {
            EXPECT_TRUE(dbm_equalsEncoded(free.data(), dim, e));
            EXPECT_TRUE(dbm_encodedContainsOrigin(e));
        }
    }
}

TEST(RawMinGraph, FormChoiceAndTieBreaks) {
    TestAllocator a;
    // Dimension 3 with four graph constraints and 16-bit values: all three forms take 4 words; the
    // full form wins.
    const Matrix four =
        zoneOf(3, {{1, 0, dbm_LE(2)}, {0, 1, dbm_LE(-1)}, {2, 0, dbm_LE(3)}, {0, 2, dbm_LE(-1)}});
    // Full: 6 values in 3 words plus the header. Bit matrix: 4 values in 2 words, one word of bits
    // and the header. Pairs: 4 values in 2 words, four pairs of 4-bit indices in one word and the
    // header.
    const int32_t *e = dbm_encode(four.data(), 3, true, true, 0, a.callbacks());
    EXPECT_EQ(e[0], 3 | 0x10000);
    EXPECT_EQ(dbm_encodedForm(e), 4u);
    EXPECT_EQ(decoded(e), four);

    // Few constraints in a large dimension: the pairs, with the index width of the dimension.
    const struct {
        uint32_t dim;
        uint32_t width;
    } cases[] = {{16, 0}, {17, 1}, {256, 1}, {257, 2}};
    // The dimensions sit on both sides of each limit: index 15 is the last to fit 4 bits (width
    // code 0) and index 255 the last to fit 8 bits (code 1); dimension 257 needs 16 bits (code 2).
    for (const auto &c : cases) {
        // Constraining the highest clock puts the largest index of the dimension into the stored
        // pairs, so an index width that is too narrow would break the round trip.
        const Matrix z =
            zoneOf(c.dim, {{c.dim - 1, 0, dbm_LE(5)}, {0, 1, dbm_LE(-2)}, {c.dim - 1, 1, dbm_LT(1)}});
        for (bool int16 : {false, true}) {
            e = dbm_encode(z.data(), c.dim, true, int16, 0, a.callbacks());
            const uint32_t h = static_cast<uint32_t>(e[0]);
            // Bits 16 to 18 are all set for 16-bit pairs, which gives 7. With 32-bit values bit 16
            // is clear, which gives 6.
            EXPECT_EQ((h >> 16) & 7, int16 ? 7u : 6u) << c.dim;
            EXPECT_EQ((h >> 19) & 3, c.width) << c.dim;
            EXPECT_EQ(h >> 22, 3u);
            EXPECT_EQ(dbm_encodedSize(e), a.lastSize());
            EXPECT_EQ(decoded(e), z) << c.dim;
            EXPECT_TRUE(dbm_equalsEncoded(z.data(), c.dim, e));
        }
    }
}

TEST(RawMinGraph, SixteenBitTestIsAnOrOfMagnitudes) {
    // Raw cells 16384 (x1 < 8192) and 16382 (x2 < 8191) each fit, but not together.
    TestAllocator a;
    const uint32_t dim = 3;
    // 16384 | 16382 is 32766, the value that stands for no upper bound in 16 bits, although
    // neither cell reaches it. In the second zone 16384 | 16384 stays 16384, so 16-bit values are
    // allowed.
    const Matrix z = zoneOf(dim, {{1, 0, 16384}, {2, 0, 16382}});
    for (bool minimise : {false, true}) {
        const int32_t *e = dbm_encode(z.data(), dim, minimise, true, 0, a.callbacks());
        EXPECT_EQ(e[0] & 0x10000, 0) << minimise;
        EXPECT_EQ(decoded(e), z);
    }
    const Matrix fits = zoneOf(dim, {{1, 0, 16384}, {2, 0, 16384}});
    EXPECT_NE(dbm_encode(fits.data(), dim, false, true, 0, a.callbacks())[0] & 0x10000, 0);
}

TEST(RawMinGraph, ConstraintCountAboveTenBitsMovesToWordOne) {
    TestAllocator a;
    const struct {
        uint32_t n;
        bool extra;
        size_t count;
    } cases[] = {{511, true, 1023}, {512, false, 1024}};
    // The count field starts at bit 22 of a 32-bit header, so it has 10 bits and holds at most
    // 1023. The two cases lie directly on either side of that limit.
    for (const auto &c : cases) {
        const Matrix z = intervalZone(c.n, c.extra);
        const uint32_t dim = c.n + 1 + (c.extra ? 1 : 0);
        std::vector<uint32_t> graph(dbm_graphWords(dim));
        const size_t fullCount = dbm_findMinimalGraph(z.data(), dim, graph.data());
        const size_t count = dbm_dropTrivialLowerBounds(z.data(), dim, graph.data(), fullCount);
        ASSERT_EQ(count, c.count);
        // The graph and count passed here are those left after dropping trivial lower bounds.
        // RandomRoundTripAndEveryReader passes the full graph instead, so the encoder has to
        // accept both.
        const int32_t *e = dbm_encodeAnalysed(z.data(), dim, graph.data(), count, true, 0, a.callbacks());
        const uint32_t h = static_cast<uint32_t>(e[0]);
        if (c.count <= 1023) {
            EXPECT_EQ(h >> 22, c.count);
            EXPECT_EQ(h & 0x200000, 0u);
        } else {
            EXPECT_EQ(h >> 22, 0u);
            // Bit 21 says that the count is in word one, and the header's own count field is then
            // zero. The values start one word later, which a reader must allow for.
            EXPECT_NE(h & 0x200000, 0u);
            EXPECT_EQ(static_cast<size_t>(e[1]), c.count);
        }
        EXPECT_EQ(dbm_encodedSize(e), a.lastSize());
        EXPECT_EQ(decoded(e), z);
        EXPECT_TRUE(dbm_equalsEncoded(z.data(), dim, e));
        EXPECT_FALSE(dbm_encodedContainsOrigin(e));
        EXPECT_EQ(dbm_relationToEncoded(z.data(), dim, e, nullptr), SUBSET);
        std::vector<uint32_t> back(dbm_graphWords(dim));
        // The expected count is that of the full graph, so trivial lower bounds dropped on
        // encoding must be put back: the first case stores 1023 constraints but gives 1024. With
        // `true` the matrix already holds the zone and must only be read, since z is const.
        EXPECT_EQ(dbm_decodeWithGraph(back.data(), e, true, const_cast<raw_t *>(z.data())), fullCount);
    }
}

TEST(RawMinGraph, GraphIsMinimalAndRebuildsTheZone) {
    // Counted without the implicit xj >= 0: the graph alone rebuilds the zone and no constraint of it
    // can go.
    std::mt19937 rng(31);
    for (uint32_t dim = 2; dim <= 6; ++dim) {
        // Unlike unconstrained(), this start has no xj >= 0 in row 0. A lower bound missing from
        // the graph would therefore be missing from the rebuilt zone too.
        Matrix free(dim * dim, RAW_INFINITY);
        for (uint32_t k = 0; k < dim; ++k)
            free[k * dim + k] = RAW_LE_ZERO;
        for (int n = 0; n < 150; ++n) {
            const Matrix z = randomZone(rng, dim);
            // Two words hold 64 bits, enough for the 36 cells of dimension 6. A larger dimension
            // in the loop would need more.
            uint32_t graph[2] = {0, 0};
            const size_t count = dbm_findMinimalGraph(z.data(), dim, graph);
            auto inGraph = [&](size_t p) { return (graph[p / 32] >> (p % 32)) & 1; };
            auto rebuild = [&](size_t skip) {
                Matrix m = free;
                for (size_t p = 0; p < dim * dim; ++p)
                    if (p != skip && inGraph(p))
                        m[p] = z[p];
                EXPECT_TRUE(referenceClose(m, dim));
                return m;
            };
            size_t bits = 0;
            for (size_t p = 0; p < dim * dim; ++p)
                bits += inGraph(p);
            ASSERT_EQ(bits, count);
            // No cell has position dim * dim, so nothing is skipped and the whole graph is used.
            ASSERT_EQ(rebuild(dim * dim), z) << show(z, dim);
            for (size_t q = 0; q < dim * dim; ++q) {
                if (inGraph(q)) {
                    ASSERT_NE(rebuild(q), z) << "constraint " << q << " is redundant in\n" << show(z, dim);
                }
            }
        }
    }
}

TEST(RawMinGraph, RandomRoundTripAndEveryReader) {
    std::mt19937 rng(32);
    TestAllocator a;
    for (uint32_t dim = 1; dim <= 6; ++dim) {
        for (int n = 0; n < 150; ++n) {
            const Matrix b = randomZone(rng, dim);
            // a: unrelated, equal, or b with one more constraint (strictly inside it).
            Matrix x = n % 3 == 0 ? randomZone(rng, dim) : b;
            if (n % 3 == 2 && dim > 1) {
                std::uniform_int_distribution<uint32_t> clock(0, dim - 1);
                const uint32_t i = clock(rng), j = clock(rng);
                if (i != j) {
                    const raw_t old = cell(x, dim, i, j);
                    // One raw step down is the next tighter bound: x <= 3 is 7, and 6 is x < 3. If
                    // this empties the zone, x goes back to b, because the readers are compared on
                    // non-empty zones.
                    if (!dbm_tighten(x.data(), dim, i, j, old == RAW_INFINITY ? dbm_LE(3) : old - 1))
                        x = b;
                }
            }
            const relation_t exact = dbm_compare(x.data(), b.data(), dim);
            for (int mode = 0; mode < 4; ++mode) {
                const bool minimise = mode & 1, int16 = mode & 2;
                // The offset follows the same n % 3 as the choice of x: unrelated zones use offset
                // 0, equal ones 1 and narrowed ones 2.
                const uint32_t offset = static_cast<uint32_t>(n % 3);
                int32_t *block = dbm_encode(b.data(), dim, minimise, int16, offset, a.callbacks());
                const int32_t *e = block + offset;
                SCOPED_TRACE(testing::Message() << "dim " << dim << " mode " << mode << "\n" << show(b, dim));
                for (uint32_t k = 0; k < offset; ++k)
                    ASSERT_EQ(static_cast<uint32_t>(block[k]), SENTINEL);
                // The encoded size counts from the header, so the skipped words have to be added
                // to match the allocation.
                ASSERT_EQ(dbm_encodedSize(e) + offset, a.lastSize());
                ASSERT_EQ(dbm_encodedDimension(e), dim);
                ASSERT_EQ(decoded(e), b);

                // Both vectors start at zero and have one spare word, so comparing them whole also
                // catches a write just past the graph.
                std::vector<uint32_t> g(dbm_graphWords(dim) + 1), want(dbm_graphWords(dim) + 1);
                const size_t wantCount = dbm_findMinimalGraph(b.data(), dim, want.data());
                Matrix m(dim * dim);
                ASSERT_EQ(dbm_decodeWithGraph(g.data(), e, false, m.data()), wantCount);
                ASSERT_EQ(m, b);
                ASSERT_EQ(g, want);
                // The second call passes `true` and reuses m, which the first call has just filled
                // with the decoded zone.
                ASSERT_EQ(dbm_decodeWithGraph(g.data(), e, true, m.data()), wantCount);

                ASSERT_EQ(dbm_encodedContainsOrigin(e), dbm_containsOrigin(b.data(), dim));
                ASSERT_EQ(dbm_equalsEncoded(x.data(), dim, e), x == b);
                size_t count = dbm_findMinimalGraph(x.data(), dim, g.data());
                // The count goes in by pointer, so a call may change the graph and the count. The
                // repeated call checks that whatever the first one left behind still gives the
                // right answer.
                ASSERT_EQ(dbm_equalsEncodedWithGraph(x.data(), dim, g.data(), &count, e), x == b);
                ASSERT_EQ(dbm_equalsEncodedWithGraph(x.data(), dim, g.data(), &count, e), x == b);
                Matrix buffer(dim * dim);
                ASSERT_EQ(dbm_equalsEncodedByDecoding(x.data(), dim, e, buffer.data()), x == b);

                ASSERT_EQ(dbm_relationToEncoded(x.data(), dim, e, buffer.data()), exact);
                const relation_t noBuffer = dbm_relationToEncoded(x.data(), dim, e, nullptr);
                // Bit 2 is set in both SUBSET and EQUAL. Without a buffer these two merge into
                // SUBSET, and SUPERSET is reported as DIFFERENT.
                ASSERT_EQ(noBuffer, (exact & 2) ? SUBSET : DIFFERENT);
                const relation_t quick = dbm_quickRelationToEncoded(x.data(), dim, e, buffer.data());
                // The quick relation may stop at SUBSET for equal zones, but must be exact in
                // every other case.
                ASSERT_TRUE(quick == exact || (quick == SUBSET && exact == EQUAL));

                Matrix hull = x, hullRef = x;
                dbm_hullWith(hullRef.data(), b.data(), dim);
                dbm_convexUnionEncoded(hull.data(), dim, e, buffer.data());
                ASSERT_EQ(hull, hullRef);

                // Dimension one is left out because the two encoders write different headers for
                // it, as DimensionOneForms shows.
                if (minimise && dim >= 2) {
                    // The analysed encoder writes the same block from a graph computed beforehand.
                    std::vector<uint32_t> graph(dbm_graphWords(dim));
                    const size_t c = dbm_findMinimalGraph(b.data(), dim, graph.data());
                    const int32_t *again =
                        dbm_encodeAnalysed(b.data(), dim, graph.data(), c, int16, 0, a.callbacks());
                    ASSERT_EQ(words(again, dbm_encodedSize(again)), words(e, dbm_encodedSize(e)));
                }
            }
        }
    }
}

// Constants around the 16-bit limit and up to the largest finite bound, over dimensions that use
// 4-, 8- and 16-bit pair indices: scaling a closed zone's constants keeps it closed.
TEST(RawMinGraph, LargeConstantsRoundTrip) {
    std::mt19937 rng(33);
    TestAllocator a;
    const int32_t scales[] = {8191, 8192, 16383, 1 << 20, BOUND_INFINITY};
    for (uint32_t dim : {2u, 3u, 5u, 16u, 17u}) {
        for (int n = 0; n < 30; ++n) {
            Matrix b = randomZone(rng, dim);
            if (n % 4 == 0)
                dbm_delay(b.data(), dim);
            // Starting at 1 keeps the division below defined when every finite bound of the zone
            // is 0.
            int32_t largest = 1;
            for (raw_t r : b)
                if (r != RAW_INFINITY)
                    largest = std::max(largest, std::abs(dbm_raw2bound(r)));
            // The cap keeps the largest scaled bound below BOUND_INFINITY. The last scale always
            // meets the cap, which gives the largest constants that still count as finite.
            const int32_t scale = std::min(scales[n % 5], (BOUND_INFINITY - 1) / largest);
            // Closure compares sums of bounds, and multiplying them all by one positive factor
            // keeps those comparisons. Strictness is carried over, and infinite cells must be
            // skipped because they are not numbers to scale.
            for (raw_t &r : b)
                if (r != RAW_INFINITY)
                    r = dbm_bound2raw(dbm_raw2bound(r) * scale, dbm_rawIsStrict(r));
            ASSERT_TRUE(dbm_isValidZone(b.data(), dim));
            Matrix x = b;
            const uint32_t i = rng() % dim, j = rng() % dim;
            // The order of the tests matters: tightening runs only on a finite off-diagonal cell,
            // and only a result of false, meaning an empty zone, restores x.
            if (i != j && cell(x, dim, i, j) != RAW_INFINITY &&
                !dbm_tighten(x.data(), dim, i, j, cell(x, dim, i, j) - 1))
                x = b;
            const relation_t exact = dbm_compare(x.data(), b.data(), dim);
            for (int mode = 0; mode < 4; ++mode) {
                const int32_t *e = dbm_encode(b.data(), dim, mode & 1, mode & 2, 0, a.callbacks());
                SCOPED_TRACE(testing::Message() << "dim " << dim << " mode " << mode << "\n" << show(b, dim));
                ASSERT_EQ(decoded(e), b);
                ASSERT_EQ(dbm_equalsEncoded(x.data(), dim, e), x == b);
                Matrix buffer(dim * dim);
                ASSERT_EQ(dbm_relationToEncoded(x.data(), dim, e, buffer.data()), exact);
                ASSERT_EQ(dbm_encodedContainsOrigin(e), dbm_containsOrigin(b.data(), dim));
            }
        }
    }
}

TEST(RawMinGraph, LowerBoundsAloneDecodeClosed) {
    TestAllocator a;
    const uint32_t dim = 4;
    const Matrix z = zoneOf(dim, {{0, 1, dbm_LE(-2)}, {0, 3, dbm_LT(-5)}});
    const int32_t *e = dbm_encode(z.data(), dim, true, false, 0, a.callbacks());
    // Makes sure the minimal form was chosen, so that decoding has to rebuild the closed matrix,
    // including the trivial lower bound of x2 that was not stored.
    ASSERT_NE(e[0] & 0x40000, 0);
    EXPECT_EQ(decoded(e), z);
    EXPECT_FALSE(dbm_encodedContainsOrigin(e));
}

// The zone storage learns from the buffer's first word whether the stored zone was decoded into it
// (and then caches it): crossing zones decided by the stored edges alone leave the buffer untouched.
TEST(RawMinGraph, ExactRelationDecodesOnlyWhenTheEdgesLeaveItOpen) {
    TestAllocator a;
    const uint32_t dim = 4;
    // 5 <= x1, x3 <= 20: the edge on x1 comes first in the encoding.
    const Matrix stored = zoneOf(dim, {{0, 1, dbm_LE(-5)}, {3, 0, dbm_LE(20)}});
    const int32_t *e = dbm_encode(stored.data(), dim, true, true, 0, a.callbacks());
    struct Case {
        int lower, upper;
        relation_t relation;
        bool decodes;
    };
    // Given 3 and 10, one stored edge is looser and the other tighter, which already settles
    // DIFFERENT. Given 6 and 10, both are tighter, which settles SUBSET. Given 3 and 30 or 5 and
    // 20, no stored edge rules out that the given zone contains the stored one, so the full matrix
    // is needed.
    for (const Case &c :
         {Case{3, 10, DIFFERENT, false}, Case{6, 30, DIFFERENT, false}, Case{3, 30, SUPERSET, true},
          Case{5, 20, EQUAL, true}, Case{6, 10, SUBSET, false}}) {
        SCOPED_TRACE(testing::Message() << c.lower << " <= x1, x3 <= " << c.upper);
        const Matrix given = zoneOf(dim, {{0, 1, dbm_LE(-c.lower)}, {3, 0, dbm_LE(c.upper)}});
        // Zero differs from RAW_LE_ZERO, which is 1, so the first cell shows whether a decoded
        // zone was written.
        Matrix buffer(dim * dim, 0);
        EXPECT_EQ(dbm_relationToEncoded(given.data(), dim, e, buffer.data()), c.relation);
        EXPECT_EQ(buffer[0] == RAW_LE_ZERO, c.decodes);
    }
}

TEST(RawMinGraph, DimensionMismatchIsNeverReadAsTheMatrix) {
    TestAllocator a;
    const Matrix big = zoneOf(5, {{1, 0, dbm_LE(4)}, {2, 3, dbm_LT(1)}});
    const Matrix small = zoneOf(3, {{1, 0, dbm_LE(4)}});
    for (int mode = 0; mode < 4; ++mode) {
        const int32_t *e = dbm_encode(big.data(), 5, mode & 1, mode & 2, 0, a.callbacks());
        // The buffer fits dimension 3 only. Decoding the stored zone would write 25 cells, so the
        // readers must compare dimensions before they decode.
        raw_t buffer[9];
        EXPECT_FALSE(dbm_equalsEncoded(small.data(), 3, e));
        EXPECT_FALSE(dbm_equalsEncodedByDecoding(small.data(), 3, e, buffer));
        EXPECT_EQ(dbm_relationToEncoded(small.data(), 3, e, buffer), DIFFERENT);
    }
}

using RawMinGraphDeathTest = testing::Test;

TEST_F(RawMinGraphDeathTest, CorruptHeaderEndsTheProcessWithStatusTwo) {
    // Bit 17 without bit 18 (form index 2 or 3), and pairs wider than the dimension allows.
    const int32_t index2[] = {3 | 0x20000, 1, 1, 1, 1, 1, 1};
    const int32_t index3[] = {3 | 0x30000, 1, 1, 1};
    // Claims one pair with width code 2, which means 16-bit indices, although dimension 3 calls
    // for code 0.
    const int32_t wide[] = {3 | 0x60000 | (2 << 19) | (1 << 22), 7, 0x00000001};
    const Matrix z = unconstrained(3);
    for (const int32_t *e : {index2, index3, wide}) {
        raw_t buffer[9];
        uint32_t graph[1];
        size_t count = 0;
        // EXPECT_EXIT runs its statement in a child process, so the test goes on after each fatal
        // error, and nothing the statement writes reaches the variables here.
        EXPECT_EXIT(dbm_decode(buffer, e), testing::ExitedWithCode(2),
                    "fatal error: invalid encoded DBM to read");
        EXPECT_EXIT(dbm_decodeWithGraph(graph, e, false, buffer), testing::ExitedWithCode(2),
                    "fatal error: invalid encoded DBM to read");
        EXPECT_EXIT(dbm_equalsEncoded(z.data(), 3, e), testing::ExitedWithCode(2),
                    "fatal error: invalid encoded DBM to compare with");
        EXPECT_EXIT(dbm_equalsEncodedWithGraph(z.data(), 3, graph, &count, e), testing::ExitedWithCode(2),
                    "fatal error: invalid encoded DBM to compare with");
        EXPECT_EXIT(dbm_equalsEncodedByDecoding(z.data(), 3, e, buffer), testing::ExitedWithCode(2),
                    "fatal error: invalid encoded DBM to compare with");
        EXPECT_EXIT(dbm_relationToEncoded(z.data(), 3, e, buffer), testing::ExitedWithCode(2),
                    "fatal error: invalid encoded DBM to compute relation with");
        EXPECT_EXIT(dbm_quickRelationToEncoded(z.data(), 3, e, nullptr), testing::ExitedWithCode(2),
                    "fatal error: invalid encoded DBM to compute relation with");
        EXPECT_EXIT(dbm_encodedContainsOrigin(e), testing::ExitedWithCode(2),
                    "fatal error: invalid encoded DBM to test");
        Matrix m = z;
        EXPECT_EXIT(dbm_convexUnionEncoded(m.data(), 3, e, buffer), testing::ExitedWithCode(2),
                    "fatal error: invalid encoded DBM to read");
    }
    EXPECT_EQ(dbm_encodedForm(index2), 7u);
    EXPECT_EQ(dbm_encodedForm(index3), 7u);
    EXPECT_EQ(dbm_encodedSize(index2), 7u); // read as a full form from the bits as they are
}

TEST_F(RawMinGraphDeathTest, FatalLineFormat) {
    // Only the header exists, so it has to be rejected before any value word is read.
    const int32_t corrupt[] = {3 | 0x20000};
    raw_t buffer[9];
    EXPECT_EXIT(dbm_decode(buffer, corrupt), testing::ExitedWithCode(2),
                "^\x1b\\[1;31mKALMUR [^ ]+ fatal error: invalid encoded DBM to read\x1b\\[0;0m\n$");
}
