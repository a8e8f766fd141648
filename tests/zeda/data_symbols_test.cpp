/*
 * Exercises integer ranges, symbol frames and the handles that tie symbols to frames. A frame
 * keeps its symbols in order beside a name index and may have a parent that name resolution falls
 * back to. A symbol refers back to the frame that owns it: moving changes that owner, adding to a
 * second frame does not. Several tests let handles go out of scope to show which side keeps the
 * other alive.
 */
#include "zeda/symbols.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

using namespace ZEDA;
using namespace ZEDA::Constants;

TEST(DataRange, Operations) {
    range_t empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(0u, empty.size());
    EXPECT_FALSE(empty.contains(0));
    EXPECT_FALSE(empty.contains(INT_MAX));
    EXPECT_EQ(range_t(1, 2), empty.join(range_t(1, 2)));
    EXPECT_EQ(range_t(1, 2), range_t(1, 2).join(empty));
    EXPECT_TRUE(range_t(1, 2).intersect(empty).isEmpty());
    EXPECT_TRUE(empty.intersect(range_t(1, 2)).isEmpty());

    EXPECT_TRUE(range_t(3, 1).isEmpty());
    EXPECT_EQ(1u, range_t(5).size());
    EXPECT_EQ(range_t(1, 6), range_t(1, 2).join(range_t(5, 6)));
    EXPECT_EQ(range_t(3, 4), range_t(1, 4).intersect(range_t(3, 8)));
    EXPECT_TRUE(range_t(1, 4).intersect(range_t(5, 8)).isEmpty());
    EXPECT_TRUE(range_t(1, 4) != range_t(1, 5));
}

TEST(DataRange, EmptyRangesOfAnyShapeAreTheIdentityOfJoin) {
    // (3, 1) is empty: joining must not widen (5, 6) to (3, 6).
    EXPECT_EQ(range_t(5, 6), range_t(3, 1).join(range_t(5, 6)));
    EXPECT_EQ(range_t(5, 6), range_t(5, 6).join(range_t(9, -9)));
    EXPECT_TRUE(range_t(3, 1).join(range_t(7, 2)).isEmpty());
}

TEST(DataRange, SizeOfTheFullIntRangeDoesNotWrap) {
    // Both bounds are inclusive, so the full range holds 2^32 values, one more than a 32-bit
    // unsigned count can express. A 32-bit size would come out as 0 here.
    EXPECT_EQ(uint64_t(1) << 32, range_t(INT_MIN, INT_MAX).size());
    EXPECT_EQ(uint64_t(INT_MAX) + 1, range_t(0, INT_MAX).size());
}

TEST(DataFrame, NameIndexFollowsTheLatestSymbol) {
    frame_t frame = frame_t::createFrame();
    // A frame accepts a repeated name and keeps both symbols, with the name leading to the newer
    // one at index 1. Removing that one has to restore the older symbol, not leave the name
    // unresolvable.
    symbol_t first = frame.addSymbol("x", type_t::create(INT));
    symbol_t second = frame.addSymbol("x", type_t::create(BOOL));
    EXPECT_EQ(2u, frame.getSize());
    EXPECT_EQ(1, frame.getIndexOf("x"));
    symbol_t found;
    ASSERT_TRUE(frame.resolve("x", found));
    EXPECT_TRUE(found == second);
    frame.remove(second);
    EXPECT_EQ(1u, frame.getSize());
    EXPECT_EQ(0, frame.getIndexOf("x"));
    ASSERT_TRUE(frame.resolve("x", found));
    EXPECT_TRUE(found == first);

    // An unnamed symbol takes a slot and can be found by identity, but it is not entered in the
    // name index.
    symbol_t anonymous = frame.addSymbol("", type_t::create(INT));
    EXPECT_EQ(2u, frame.getSize());
    EXPECT_EQ(1, frame.getIndexOfSymbol(anonymous));
    EXPECT_EQ(-1, frame.getIndexOf(""));
    EXPECT_EQ(-1, frame.getIndexOfSymbol(second));
    // A failed resolve must leave the output argument as it was.
    symbol_t untouched = first;
    EXPECT_FALSE(frame.resolve("missing", untouched));
    EXPECT_TRUE(untouched == first);
}

TEST(DataFrame, LookupThroughParents) {
    frame_t global = frame_t::createFrame();
    symbol_t g = global.addSymbol("g", type_t::create(INT));
    frame_t child = frame_t::createFrame(global);
    frame_t grandChild = frame_t::createFrame(child);
    // getIndexOf searches the frame's own symbols only, while resolve climbs through the parents,
    // here two levels up.
    EXPECT_EQ(-1, grandChild.getIndexOf("g"));
    symbol_t found;
    ASSERT_TRUE(grandChild.resolve("g", found));
    EXPECT_TRUE(found == g);
    EXPECT_TRUE(grandChild.hasParent());
    EXPECT_TRUE(grandChild.getParent() == child);
    EXPECT_FALSE(global.hasParent());
    EXPECT_THROW(global.getParent(), NoParentException);
}

TEST(DataFrame, ChildKeepsItsParentAlive) {
    frame_t child;
    {
        frame_t parent = frame_t::createFrame();
        parent.addSymbol("p", type_t::create(INT));
        // The child has to hold the parent itself, since the only other handle to it ends with
        // this block.
        child = frame_t::createFrame(parent);
    }
    symbol_t found;
    ASSERT_TRUE(child.resolve("p", found));
    EXPECT_EQ("p", found.getName());
    EXPECT_EQ(1u, child.getParent().getSize());
}

TEST(DataFrame, SymbolsOutliveTheirFrame) {
    symbol_t kept;
    {
        frame_t frame = frame_t::createFrame();
        kept = frame.addSymbol("x", type_t::create(CLOCK));
        EXPECT_TRUE(kept.getFrame() == frame);
    }
    EXPECT_EQ("x", kept.getName());
    EXPECT_EQ(CLOCK, kept.getType().getKind());
    // A symbol does not keep its frame alive. Once the last frame handle is gone, getFrame returns
    // an empty handle, while the name and type stay readable.
    EXPECT_TRUE(kept.getFrame().empty());
}

TEST(DataFrame, AddMoveAndOwnership) {
    frame_t source = frame_t::createFrame();
    symbol_t a = source.addSymbol("a", type_t::create(INT));
    symbol_t b = source.addSymbol("b", type_t::create(BOOL));
    frame_t shared = frame_t::createFrame();
    shared.add(source);
    EXPECT_EQ(2u, shared.getSize());
    EXPECT_EQ(1, shared.getIndexOf("b"));
    EXPECT_TRUE(a.getFrame() == source); // adding does not change the owner

    frame_t target = frame_t::createFrame();
    target.addSymbol("t", type_t::create(INT));
    source.moveTo(target);
    EXPECT_EQ(0u, source.getSize());
    EXPECT_EQ(-1, source.getIndexOf("a"));
    EXPECT_EQ(3u, target.getSize());
    EXPECT_EQ(2, target.getIndexOf("b"));
    EXPECT_TRUE(a.getFrame() == target);
    EXPECT_TRUE(b.getFrame() == target);

    // A symbol removed from a frame that did not own it is re-owned by that frame's survivors only.
    shared.remove(a);
    EXPECT_TRUE(b.getFrame() == shared);
    EXPECT_TRUE(a.getFrame() == target);

    int record = 0;
    symbol_t c = target.addSymbol("c", type_t::create(INT), &record);
    EXPECT_EQ(&record, c.getData());
    c.setName("d");
    EXPECT_EQ("d", c.getName());

    std::ostringstream out;
    out << target;
    EXPECT_EQ("{(int) t, (int) a, (bool) b, (int) d}", out.str());
}

TEST(DataFrame, SymbolOrderIsRecordIdentity) {
    frame_t frame = frame_t::createFrame();
    symbol_t x = frame.addSymbol("x", type_t());
    symbol_t y = frame.addSymbol("x", type_t());
    EXPECT_TRUE(x != y);
    // Symbols with the same name and type remain distinct, and exactly one of the two comparisons
    // holds, as an ordered container needs.
    EXPECT_TRUE((x < y) != (y < x));
    EXPECT_TRUE(symbol_t() < x);
    EXPECT_TRUE(symbol_t() == symbol_t());
}
