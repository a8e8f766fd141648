/*
 * Exercises the hash table that holds the stored states, addressed by a key made of separate
 * hashes of locations and integers. An entry carries one zone, a measure, metas and a colour;
 * lookups and enumeration are filtered by sets of colours, and colour 0 means removed. An entry
 * may also be marked as held by an order, which keeps its block alive after removal until the
 * holder calls freeEntry. The coverage tests build on this: isCovered compares a federation with
 * the entries of one key, shrinks the federation in place and may remove entries it dominates.
 */
#include "storage/css.h"

#include "base/hash.h"
#include "model_support.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using storagetest::box;
using storagetest::DIM;

namespace {

class CSSTest : public storagetest::ModelFixture {
protected:
    base::Pointer<CSS> table = new CSS(system.get(), true);

    // Stores the zone given here, not the state's own, which is why many tests pass states without
    // zones. A new entry counts as in order, so after its removal the block is reused only once
    // freeEntry is called, unless the flag was cleared before.
    CSS::Entry *insert(SymbolicState *s, const dbm::dbm_t &zone, uint32_t colour) {
        CSS::Entry *entry = table->allocateEntry(8);
        table->insert(CSS::keyOf(s), zone, colour, entry);
        return entry;
    }
    // Collects before the caller acts, so a test may change colours without disturbing a walk in
    // progress.
    std::vector<CSS::Entry *> enumerate(const CSS::ColorSet &colours) {
        std::vector<CSS::Entry *> out;
        for (CSS::Cursor c = table->first(colours); c.current != nullptr; table->advance(c)) {
            out.push_back(c.current);
        }
        return out;
    }
    std::vector<CSS::Entry *> lookup(SymbolicState *s, const CSS::ColorSet &colours) {
        std::vector<CSS::Entry *> out;
        for (CSS::Cursor c = table->find(CSS::keyOf(s), colours); c.current != nullptr; table->next(c)) {
            out.push_back(c.current);
        }
        return out;
    }
};

int32_t measureFromMeta(SymbolicState *state) {
    return state->getMetaVariables()[0];
}

} // namespace

TEST(CSSHash, tableHashIsTheFinalMixOfLookup2) {
    const struct {
        uint32_t a, b, expected;
    } cases[] = {{0, 0, 0}, {1, 0, 0x8ec212aa}, {0, 1, 0x77f7da8a}, {0x12345678, 0x9abcdef0, 0x55a44aae}};
    for (const auto &c : cases) {
        // The third member of the key is null, so the hash can use only the two hash halves.
        EXPECT_EQ(CSS::tableHash(CSS::Key{c.a, c.b, nullptr}), c.expected) << c.a << " " << c.b;
    }
}

TEST_F(CSSTest, keysHashGlobalLocationIndexesAndIntegersButNotMetas) {
    SymbolicState *s = state(1, 2, 7, -3, 10, {box(0, 1)});
    SymbolicState *t = state(1, 2, 7, -3, 99, {box(0, 1)});
    const CSS::Key k = CSS::keyOf(s);
    const uint64_t indexes[] = {1, 5};
    EXPECT_EQ(k.locationsHash, static_cast<uint32_t>(base_hash64(indexes, sizeof indexes, 0)));
    const int32_t ints[] = {7, -3};
    EXPECT_EQ(k.integersHash, static_cast<uint32_t>(base_hash64(ints, sizeof ints, 0)));
    EXPECT_EQ(CSS::keyOf(t).locationsHash, k.locationsHash);
    EXPECT_EQ(CSS::keyOf(t).integersHash, k.integersHash);

    EXPECT_EQ(table->newColor(), 1u);
    EXPECT_EQ(table->newColor(), 2u);
    CSS::Entry *e = insert(s, box(0, 1), 1);
    EXPECT_EQ(e->getColor(), 1u);
    EXPECT_TRUE(e->isInOrder());
    // t finds the entry made from s because metas are no part of the key; colour 2 filters it out,
    // and one different integer misses it.
    EXPECT_EQ(lookup(t, CSS::allColours), std::vector<CSS::Entry *>{e});
    EXPECT_EQ(lookup(t, {2}), std::vector<CSS::Entry *>{});
    SymbolicState *other = state(1, 2, 7, -4, 10, {box(0, 1)});
    EXPECT_TRUE(lookup(other, CSS::allColours).empty());
    for (SymbolicState *x : {s, t, other}) {
        x->release();
    }
}

TEST_F(CSSTest, readRestoresTheStateAndKeepsMetasOncePassed) {
    const uint32_t colour = table->newColor();
    SymbolicState *s = state(2, 1, -100, 100000, 42, {box(2, 5)});
    CSS::Entry *e = insert(s, box(2, 5), colour);
    SymbolicState *r = state(0, 0, 0, 0, 7, {});
    table->read(e->payload(), r);
    EXPECT_TRUE(r->equalDiscrete(*s));
    EXPECT_EQ(r->getMetaVariables()[0], 42);
    ASSERT_EQ(r->getZone().size(), 1u);
    EXPECT_TRUE(r->getZone().head()->zone == box(2, 5));

    table->dropMetas(e->payload());
    EXPECT_EQ(e->metas, 0u);
    // With the metas dropped, read leaves what the state already holds, so the planted 7 survives
    // where the first read wrote 42.
    r->getMetaVariables()[0] = 7;
    table->read(e->payload(), r);
    EXPECT_EQ(r->getMetaVariables()[0], 7);
    s->release();
    r->release();
}

TEST_F(CSSTest, colourSetsSelectEntriesAndAnEmptySetSelectsAll) {
    const uint32_t a = table->newColor();
    const uint32_t b = table->newColor();
    std::vector<CSS::Entry *> made;
    for (int i = 0; i < 6; ++i) {
        // i % 3 and i % 2 together give six different discrete parts, so each entry has its own
        // key; 0 to 3 get colour a, 4 and 5 colour b.
        SymbolicState *s = state(i % 3, 0, i % 2, 0, 0, {box(i, i + 1)});
        made.push_back(insert(s, box(i, i + 1), i < 4 ? a : b));
        s->release();
    }
    EXPECT_EQ(table->getCount(a), 4u);
    EXPECT_EQ(table->getCount(b), 2u);
    EXPECT_EQ(enumerate(CSS::allColours).size(), 6u);
    EXPECT_EQ(enumerate({a}).size(), 4u);
    EXPECT_EQ(enumerate({b}).size(), 2u);
    const std::vector<CSS::Entry *> all = enumerate(CSS::allColours);
    EXPECT_EQ(std::set<CSS::Entry *>(all.begin(), all.end()),
              std::set<CSS::Entry *>(made.begin(), made.end()));

    // Same discrete part, different zones: one chain walk finds both.
    SymbolicState *s = state(0, 0, 0, 0, 0, {});
    EXPECT_EQ(lookup(s, CSS::allColours).size(), 1u);
    CSS::Entry *second = insert(s, box(20, 30), b);
    EXPECT_EQ(lookup(s, CSS::allColours).size(), 2u);
    EXPECT_EQ(lookup(s, {b}), std::vector<CSS::Entry *>{second});

    // An empty source set recolours nothing here; otherwise the change to 0 would have removed
    // entries.
    table->recolor({}, 0);
    EXPECT_EQ(table->size(), 7u);
    table->recolor({b}, a);
    EXPECT_EQ(table->getCount(a), 7u);
    EXPECT_EQ(table->getCount(b), 0u);
    for (CSS::Entry *e : enumerate(CSS::allColours)) {
        // The flag shares a word with the colour. Once it is cleared, recolouring to 0 gives the
        // blocks back at once, and no freeEntry is needed for them.
        e->color &= ~CSS::IN_ORDER;
    }
    table->recolor({a}, 0);
    EXPECT_EQ(table->size(), 0u);
    EXPECT_EQ(table->getCount(a), 0u);
    s->release();
}

TEST_F(CSSTest, removingAnEntryInOrderKeepsItsBlockWithColourZero) {
    const uint32_t colour = table->newColor();
    SymbolicState *s = state(0, 0, 1, 1, 0, {});
    CSS::Entry *held = insert(s, box(0, 1), colour);
    CSS::Entry *loose = insert(s, box(5, 6), colour);
    loose->color &= ~CSS::IN_ORDER;
    table->setColor(held, 0);
    EXPECT_EQ(held->getColor(), 0u);
    EXPECT_EQ(table->getCount(colour), 1u);
    EXPECT_EQ(lookup(s, CSS::allColours), std::vector<CSS::Entry *>{loose});
    table->freeEntry(held);
    // A loose entry's block goes back to the pool at once and is handed out again.
    table->setColor(loose, 0);
    // Blocks are handed out last freed first: loose came back after held.
    EXPECT_EQ(table->allocateEntry(8), loose);
    EXPECT_EQ(table->allocateEntry(8), held);
    EXPECT_EQ(table->getCount(colour), 0u);
    s->release();
}

TEST_F(CSSTest, coverageEliminatesIncludedZonesAndRemovesDominatedEntries) {
    const uint32_t colour = table->newColor();
    SymbolicState *stored = state(1, 1, 3, 3, 5, {});
    CSS::Entry *wide = insert(stored, box(0, 10), colour);
    CSS::Entry *narrow = insert(stored, box(20, 22), colour);

    // One zone inside a stored one, one outside every stored zone.
    SymbolicState *s = state(1, 1, 3, 3, 5, {box(2, 3), box(30, 40)});
    // The first set names the colours whose dominated entries may be removed, the second those
    // compared with. Zone 2 to 3 is inside the stored 0 to 10 and is taken out; 30 to 40 remains,
    // so the answer is false.
    EXPECT_FALSE(table->isCovered(CSS::keyOf(s), &s->getZone(), {colour}, {colour}));
    ASSERT_EQ(s->getZone().size(), 1u);
    EXPECT_TRUE(s->getZone().head()->zone == box(30, 40));

    // Equal zone, equal measure: eliminated, the entry stays.
    SymbolicState *equal = state(1, 1, 3, 3, 5, {box(0, 10)});
    EXPECT_TRUE(table->isCovered(CSS::keyOf(equal), &equal->getZone(), {colour}, {colour}));
    EXPECT_TRUE(equal->getZone().isEmpty());
    EXPECT_EQ(table->getCount(colour), 2u);

    // A zone strictly containing a stored one dominates it: removed only when its colour may go.
    SymbolicState *big = state(1, 1, 3, 3, 5, {box(19, 23)});
    EXPECT_FALSE(table->isCovered(CSS::keyOf(big), &big->getZone(), {}, {colour}));
    EXPECT_EQ(table->getCount(colour), 2u);
    EXPECT_FALSE(table->isCovered(CSS::keyOf(big), &big->getZone(), {colour}, {colour}));
    EXPECT_EQ(table->getCount(colour), 1u);
    EXPECT_EQ(narrow->getColor(), 0u); // in order: kept for its holder
    table->freeEntry(narrow);
    EXPECT_EQ(big->getZone().size(), 1u);
    (void)wide;
    for (SymbolicState *x : {stored, s, equal, big}) {
        x->release();
    }
}

TEST_F(CSSTest, measuresDecideBetweenEqualZones) {
    // Must be set before the insert, which stores the measure in the entry.
    system->setMeasure(&measureFromMeta);
    const uint32_t colour = table->newColor();
    SymbolicState *stored = state(0, 2, 1, 1, 8, {});
    CSS::Entry *e = insert(stored, box(0, 4), colour);
    EXPECT_EQ(e->measure, 8);

    SymbolicState *worse = state(0, 2, 1, 1, 9, {box(0, 4)});
    // The result tells which side loses: 2 when the new zone is eliminated, 1 when the stored one
    // is dominated, 0 when neither. A lower measure is better, so on equal zones 9 loses to the
    // stored 8 and 3 beats it.
    EXPECT_EQ(table->relateAndEliminate(&worse->getZone(), 9, e), 2);

    SymbolicState *better = state(0, 2, 1, 1, 3, {box(0, 4)});
    EXPECT_EQ(table->relateAndEliminate(&better->getZone(), 3, e), 1);
    EXPECT_EQ(better->getZone().size(), 1u);
    EXPECT_FALSE(table->isCovered(CSS::keyOf(better), &better->getZone(), {colour}, {colour}));
    EXPECT_EQ(better->getZone().size(), 1u);
    EXPECT_EQ(table->getCount(colour), 0u);
    table->freeEntry(e);

    // A strictly smaller new zone is kept when its measure is better than the stored one's.
    CSS::Entry *f = insert(stored, box(0, 4), colour);
    SymbolicState *inside = state(0, 2, 1, 1, 3, {box(1, 2)});
    // 1 to 2 lies inside 0 to 4, but 3 is better than 8, so neither replaces the other.
    EXPECT_EQ(table->relateAndEliminate(&inside->getZone(), 3, f), 0);
    EXPECT_EQ(inside->getZone().size(), 1u);
    for (SymbolicState *x : {stored, worse, better, inside}) {
        x->release();
    }
}

TEST_F(CSSTest, hullUnitesTheFederationWithTheStoredZone) {
    const uint32_t colour = table->newColor();
    SymbolicState *s = state(0, 0, 0, 0, 0, {box(0, 1), box(3, 4)});
    CSS::Entry *e = insert(s, box(8, 9), colour);
    dbm::fed_t fed = s->getZone();
    // Works on a copy, since hull overwrites the federation it gets: 0 to 1, 3 to 4 and the stored
    // 8 to 9 become 0 to 9.
    table->hull(&fed, e->payload());
    ASSERT_EQ(fed.size(), 1u);
    EXPECT_TRUE(fed.head()->zone == box(0, 9));
    EXPECT_EQ(s->getZone().size(), 2u); // the state's own federation is untouched
    s->release();
}
