// The zone handle: relations with empty forms, copy on write only for real changes, valuations,
// text and delays.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "dbm/dbm.h"
#include "dbm/fed_support.h"
#include "dbm/raw_support.h"
#include "dbm/zone.h"

using namespace dbm;
using fedtest::interval;
using fedtest::zone;

namespace {

TEST(ZoneHandle, relationsOfEmptyForms) {
    // A handle built from a dimension alone is the empty zone of that dimension.
    const dbm_t e1(3), e2(3), e4(4);
    const dbm_t z = zone(3, {constraint_t(1, 0, dbm_LE(2))});
    EXPECT_EQ(e1.relation(e2), EQUAL);
    EXPECT_EQ(e1.relation(z), SUBSET);
    EXPECT_EQ(z.relation(e1), SUPERSET);
    // The dimension is decisive before emptiness: an empty zone is a subset of a zone of its own
    // dimension, but not comparable with one of another.
    EXPECT_EQ(e4.relation(z), DIFFERENT);
    EXPECT_TRUE(e1 <= z);
    EXPECT_FALSE(z <= e1);
    EXPECT_TRUE(e1 == e2);
    EXPECT_FALSE(e1 == z);
}

TEST(ZoneHandle, intersectingASharedZoneWithAStrictlySmallerOneKeepsItsBody) {
    dbm_t outer = interval(0, false, 10, false);
    const dbm_t keep = outer;
    const dbm_t inner = interval(2, false, 3, false);
    EXPECT_TRUE(outer.intersectWith(inner.const_dbm(), 2));
    EXPECT_TRUE(outer.sameAs(keep));
    // Since inner lies inside outer, the intersection is inner itself, and the handle can take
    // over its body instead of building a new matrix.
    outer &= inner;
    EXPECT_TRUE(outer.sameAs(inner));
    dbm_t raw = keep;
    // The same intersection given as a raw matrix offers no body to share. The result equals inner
    // but has its own storage, which is why equality and sameAs differ below.
    raw &= inner.const_dbm();
    EXPECT_TRUE(raw == inner);
    EXPECT_FALSE(raw.sameAs(inner));
}

// Operations that change nothing must leave a shared body shared (no copy, no allocation).
TEST(ZoneHandle, noOpChangesOnSharedZonesDoNotCopy) {
    // The zone is x1 = x2 >= 1 with no upper bound. Each operation in the first table is a no-op
    // for one of these reasons.
    const dbm_t base = zone(
        3, {constraint_t(0, 1, dbm_LE(-1)), constraint_t(1, 2, dbm_LE(0)), constraint_t(2, 1, dbm_LE(0))});
    const dbm_t unbounded = base;
    struct Case {
        const char *name;
        std::function<void(dbm_t &)> op;
    };
    const Case cases[] = {
        {"up without upper bounds", [](dbm_t &z) { z.up(); }},
        {"swapClocks of equal clocks", [](dbm_t &z) { z.swapClocks(1, 2); }},
        {"updateClock to an equal clock", [](dbm_t &z) { z.updateClock(1, 2); }},
        {"weakenAll without strict bounds", [](dbm_t &z) { z.weakenAll(); }},
        {"constrain with the current bound", [](dbm_t &z) { EXPECT_TRUE(z.constrain(1, 2, dbm_LE(0))); }},
        {"constrain with a weaker bound", [](dbm_t &z) { EXPECT_TRUE(z.constrain(0, 1, dbm_LE(0))); }},
        {"several constraints, none tighter",
         [](dbm_t &z) {
             // The first constraint repeats the current bound. The second, x2 >= 0, is weaker than
             // x2 >= 1, which follows from x1 >= 1 and x1 = x2.
             const constraint_t cs[] = {{1, 2, dbm_LE(0)}, {0, 2, dbm_LE(0)}};
             EXPECT_TRUE(z.constrain(cs, 2));
         }},
        {"convex union with a subset",
         [](dbm_t &z) {
             // The added zone, x1 = x2 >= 2, lies inside the base zone, so the convex union is the
             // base zone again.
             z += zone(3, {constraint_t(0, 1, dbm_LE(-2)), constraint_t(1, 2, dbm_LE(0)),
                           constraint_t(2, 1, dbm_LE(0))})
                      .const_dbm();
         }},
        {"intersection with a superset", [](dbm_t &z) { z &= zone(3, {}).const_dbm(); }},
    };
    for (const Case &c : cases) {
        // Copying the handle shares the body, so sameAs after the operation shows whether the
        // operation detached it.
        dbm_t z = unbounded;
        c.op(z);
        EXPECT_TRUE(z.sameAs(unbounded)) << c.name;
    }
    // Here x2 <= 4 and x1 is free. Closing also stores x2 - x1 <= 4, but that follows from x1 >=
    // 0, so freeDown(1) must not take it for a real lower bound of x1.
    const dbm_t free = zone(3, {constraint_t(2, 0, dbm_LE(4))});
    const Case freeCases[] = {
        {"freeClock of a free clock", [](dbm_t &z) { z.freeClock(1); }},
        {"freeUp of a clock without upper bounds", [](dbm_t &z) { z.freeUp(1); }},
        {"freeDown of a clock without lower bounds", [](dbm_t &z) { z.freeDown(1); }},
        {"freeAllDown without lower bounds", [](dbm_t &z) { z.freeAllDown(); }},
        {"down of a zone already closed under the past", [](dbm_t &z) { z.down(); }},
        {"constrainClock to the value it has", [](dbm_t &z) { z.constrainClock(0, 0); }},
    };
    for (const Case &c : freeCases) {
        dbm_t z = free;
        c.op(z);
        EXPECT_TRUE(z.sameAs(free)) << c.name;
    }
    // With x1 >= 1 as its one constraint this zone has no upper bound to release, so the body must
    // stay shared here too.
    const dbm_t released = zone(3, {constraint_t(0, 1, dbm_LE(-1))});
    dbm_t z = released;
    z.freeAllUp();
    EXPECT_TRUE(z.sameAs(released));
}

TEST(ZoneHandle, realChangesCopyAndLeaveTheOtherHandleAlone) {
    // The zone is x1 <= 5 and x2 >= 2, chosen so that every operation below has something to
    // change: up removes the first bound, down the second, and the last one changes nothing but
    // strictness, from <=5 to <5.
    const dbm_t original = zone(3, {constraint_t(1, 0, dbm_LE(5)), constraint_t(0, 2, dbm_LE(-2))});
    const std::function<void(dbm_t &)> ops[] = {
        [](dbm_t &z) { z.up(); },
        [](dbm_t &z) { z.down(); },
        [](dbm_t &z) { z.freeClock(1); },
        [](dbm_t &z) { z.updateValue(1, 3); },
        [](dbm_t &z) { z.update(1, 1, 2); },
        [](dbm_t &z) { z.swapClocks(1, 2); },
        [](dbm_t &z) { z.constrain(1, 0, dbm_LT(5)); },
    };
    for (const auto &op : ops) {
        dbm_t z = original;
        op(z);
        EXPECT_FALSE(z.sameAs(original));
        EXPECT_FALSE(z == original);
        // The cells of the other handle are read after the change. Writing into the shared body
        // without detaching first would show up here.
        EXPECT_EQ(original(1, 0), dbm_LE(5));
        EXPECT_EQ(original(0, 2), dbm_LE(-2));
    }
}

// The test that spares a shared body its copy must never skip a real change: every operation gives
// the same zone on a shared body as on an unshared one, and the sharer keeps the old zone. Where that
// test is exact, an operation that changes nothing leaves the body shared.
TEST(ZoneHandle, sharedAndUnsharedBodiesGiveTheSameResult) {
    std::mt19937 rng(7);
    // 0x2 is bit 1, so x1 stands still while the other clocks move.
    const uint32_t stopped[1] = {0x2};
    // The first and the last entry bound the same cell, x1 < 3 and then x1 <= 4. The later, weaker
    // one must not loosen the earlier one.
    const constraint_t cs[] = {{1, 0, dbm_LT(3)}, {0, 1, dbm_LE(-1)}, {1, 0, dbm_LE(4)}};
    struct Op {
        const char *name;
        // Marks operations that may detach a shared body even when the zone stays the same. For
        // these the sharing check is skipped, but the results must still agree.
        bool copiesAlways;
        // Returns false when the operation left the zone empty. Operations without a result of
        // their own return true through the comma operator.
        std::function<bool(dbm_t &)> apply;
    };
    const Op ops[] = {
        {"up", false, [](dbm_t &z) { return z.up(), true; }},
        {"down", false, [](dbm_t &z) { return z.down(), true; }},
        {"upStop", true, [&](dbm_t &z) { return z.upStop(stopped), true; }},
        {"downStop", true, [&](dbm_t &z) { return z.downStop(stopped), true; }},
        {"freeClock", false, [](dbm_t &z) { return z.freeClock(1), true; }},
        {"freeUp", false, [](dbm_t &z) { return z.freeUp(1), true; }},
        {"freeDown", false, [](dbm_t &z) { return z.freeDown(1), true; }},
        {"freeAllUp", false, [](dbm_t &z) { return z.freeAllUp(), true; }},
        {"freeAllDown", false, [](dbm_t &z) { return z.freeAllDown(), true; }},
        {"updateValue", false, [](dbm_t &z) { return z.updateValue(1, 2), true; }},
        {"updateClock", false, [](dbm_t &z) { return z.updateClock(1, z.getDimension() - 1), true; }},
        {"updateClockOffset", false,
         [](dbm_t &z) { return z.updateClockOffset(1, z.getDimension() - 1, 1), true; }},
        {"update shift", true, [](dbm_t &z) { return z.update(1, 1, 2), true; }},
        {"swapClocks", true, [](dbm_t &z) { return z.swapClocks(1, z.getDimension() - 1), true; }},
        {"weakenAll", false, [](dbm_t &z) { return z.weakenAll(), true; }},
        {"weakenUpper", false, [](dbm_t &z) { return z.weakenUpper(1), true; }},
        {"weakenLower", false, [](dbm_t &z) { return z.weakenLower(1), true; }},
        {"weakenUpper of the reference", false, [](dbm_t &z) { return z.weakenUpper(0), true; }},
        {"weakenLower of the reference", false, [](dbm_t &z) { return z.weakenLower(0), true; }},
        {"strictenUpper", true, [](dbm_t &z) { return z.strictenUpper(); }},
        {"strictenLower", true, [](dbm_t &z) { return z.strictenLower(); }},
        {"shiftWeakBounds", true, [](dbm_t &z) { return z.shiftWeakBounds(), true; }},
        {"zeroOtherClocks", true, [](dbm_t &z) { return z.zeroOtherClocks(1); }},
        {"constrain", false, [](dbm_t &z) { return z.constrain(1, 0, dbm_LE(2)); }},
        {"constrain several", false, [&](dbm_t &z) { return z.constrain(cs, 3); }},
        {"constrainClock", false, [](dbm_t &z) { return z.constrainClock(1, 2); }},
        {"intersection", false,
         [](dbm_t &z) {
             // The constraint is x1 > 1, so a random zone with x1 <= 1 becomes empty. The result
             // is then taken from isEmpty, as &= does not report it in this table.
             z &= fedtest::zone(z.getDimension(), {constraint_t(0, 1, dbm_LT(-1))});
             return !z.isEmpty();
         }},
        {"convex union", false,
         [](dbm_t &z) {
             z += fedtest::zone(z.getDimension(), {constraint_t(1, 0, dbm_LE(1))});
             return true;
         }},
    };
    // The operations name clock 1, so dimension 2 is the smallest possible. There getDimension() -
    // 1 is also 1, which covers swapping a clock with itself and assigning it to itself.
    for (uint32_t dim = 2; dim <= 5; ++dim) {
        for (int n = 0; n < 40; ++n) {
            const rawtest::Matrix m = rawtest::randomZone(rng, dim);
            for (const Op &op : ops) {
                const dbm_t original(m.data(), dim);
                // Both handles start from the same matrix. One shares its body with original, the
                // other is built separately, so the two take different paths through the
                // copy-on-write test.
                dbm_t shared = original, alone(m.data(), dim);
                const bool sharedResult = op.apply(shared), aloneResult = op.apply(alone);
                ASSERT_EQ(sharedResult, aloneResult) << op.name << "\n" << rawtest::show(m, dim);
                // After a false result the zone is empty and just the return values are compared.
                if (aloneResult) {
                    ASSERT_TRUE(shared == alone) << op.name << "\n" << rawtest::show(m, dim);
                    // If the separate handle still equals the input matrix, the operation changed
                    // nothing, and the shared one had no reason to copy.
                    if (!op.copiesAlways && alone == m.data()) {
                        EXPECT_TRUE(shared.sameAs(original)) << op.name << " copied for nothing\n"
                                                             << rawtest::show(m, dim);
                    }
                }
                // Checked whatever the operation returned: emptying or changing one handle must
                // leave the other with the old zone.
                ASSERT_TRUE(original == m.data()) << op.name;
            }
        }
    }
}

TEST(ZoneHandle, contradictingConstraintEmptiesTheHandleOfTheSameDimension) {
    dbm_t z = zone(3, {constraint_t(1, 0, dbm_LE(2))});
    const dbm_t other = z;
    // This asks for x1 > 2 on a zone with x1 <= 2. The handle becomes empty but keeps its
    // dimension, and the handle that shared its body stays non-empty.
    EXPECT_FALSE(z.constrain(0, 1, dbm_LT(-2)));
    EXPECT_TRUE(z.isEmpty());
    EXPECT_EQ(z.getDimension(), 3u);
    EXPECT_FALSE(other.isEmpty());
    dbm_t w = zone(3, {constraint_t(1, 0, dbm_LE(2))});
    // The first constraint, x2 >= 1, fits. The second, x2 <= x1 - 5, gives x2 <= -3 because x1 <=
    // 2, so the contradiction appears only on the second one.
    const constraint_t cs[] = {{0, 2, dbm_LE(-1)}, {2, 1, dbm_LE(-5)}};
    EXPECT_FALSE(w.constrain(cs, 2));
    EXPECT_TRUE(w.isEmpty());
    EXPECT_EQ(w.getDimension(), 3u);
}

TEST(ZoneHandle, valuationChoosesTheLowestIntegerOrAMidpoint) {
    struct Case {
        dbm_t z;
        double expected;
    };
    // (1,3] contains the integer 2. (1,2) contains none, so the midpoint 1.5 is chosen. In [1,3]
    // the lower bound itself is allowed.
    const Case cases[] = {
        {interval(1, true, 3, false), 2.0},
        {interval(1, true, 2, true), 1.5},
        {interval(1, false, 3, false), 1.0},
    };
    for (const Case &c : cases) {
        // Starting from -1 makes sure that the call writes both entries, including the 0 of the
        // reference clock.
        double v[2] = {-1, -1};
        c.z.getValuation(v, 2);
        EXPECT_EQ(v[0], 0.0);
        EXPECT_EQ(v[1], c.expected);
    }
    try {
        double v[2];
        // An empty zone has no point to return, so the call must throw; FAIL is reached if it does
        // not.
        dbm_t(2).getValuation(v, 2);
        FAIL();
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "No clock valuation for empty DBMs");
    }
}

TEST(ZoneHandle, textShowsTheMinimalGraphInRowMajorOrder) {
    const fedtest::Names names;
    struct Case {
        dbm_t z;
        bool all;
        const char *text;
    };
    // Implied bounds are left out: with 1 < x and x <= y the bound 1 < y is not printed. Two
    // opposite cells merge into one equality, a difference bound of zero is written as x<=y, and x
    // >= 0 appears just when all constraints are asked for.
    const Case cases[] = {
        {dbm_t(3), false, "false"},
        {zone(3, {}), false, "true"},
        {zone(3, {constraint_t(1, 0, dbm_LE(3)), constraint_t(0, 1, dbm_LE(-3))}), false, "(x==3)"},
        {zone(3, {constraint_t(1, 2, dbm_LT(3)), constraint_t(1, 0, dbm_LE(5))}), false, "(x<=5 && x-y<3)"},
        {zone(3, {constraint_t(0, 1, dbm_LT(-1)), constraint_t(1, 2, dbm_LE(0))}), false, "(1<x && x<=y)"},
        {zone(3, {constraint_t(1, 2, dbm_LE(0)), constraint_t(2, 1, dbm_LE(0))}), false, "(x==y)"},
        {zone(2, {constraint_t(1, 0, dbm_LE(2))}), true, "(0<=x && x<=2)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.z.toString(names, c.all), c.text);
}

// Reads one constraint of a zone's text (clocks x, y, z, ...) into raw cells of the matrix m.
void readConstraint(const std::string &c, rawtest::Matrix &m, uint32_t dim) {
    auto clock = [](char name) { return uint32_t(name - 'x' + 1); };
    auto tighten = [&](uint32_t i, uint32_t j, raw_t v) {
        // Taking the minimum means that the order of the constraints does not matter and a later,
        // weaker one cannot undo an earlier one.
        rawtest::cell(m, dim, i, j) = std::min(rawtest::cell(m, dim, i, j), v);
    };
    // find_first_of looks for either character, not for the pair, so it stops at the start of "<",
    // "<=" and "==" alike.
    const size_t at = c.find_first_of("<=");
    const std::string left = c.substr(0, at);
    const bool equal = c.compare(at, 2, "==") == 0, weak = equal || c.compare(at, 2, "<=") == 0;
    const std::string right = c.substr(at + (weak ? 2 : 1));
    const bool leftNumber = !std::isalpha(static_cast<unsigned char>(left[0]));
    if (leftNumber) { // "3<x": a lower bound
        // A lower bound is stored as a bound on 0 - x, hence the sign change: "3<x" becomes 0 - x
        // < -3 in row 0.
        tighten(0, clock(right[0]), dbm_bound2raw(-std::stoi(left), !weak));
        return;
    }
    const uint32_t i = clock(left[0]);
    // Three shapes are told apart: "x-y<3" has the second clock at index 2 of the left side,
    // "x<=y" has it on the right with constant 0, and "x<=5" is against the reference.
    const uint32_t j = left.size() > 1                                      ? clock(left[2])
                       : std::isalpha(static_cast<unsigned char>(right[0])) ? clock(right[0])
                                                                            : 0;
    const int32_t v = std::isalpha(static_cast<unsigned char>(right[0])) ? 0 : std::stoi(right);
    tighten(i, j, dbm_bound2raw(v, !weak));
    // An equality also sets the opposite cell: "x==3" gives x <= 3 above and 0 - x <= -3 here.
    if (equal)
        tighten(j, i, dbm_bound2raw(-v, false));
}

// The text read back gives the zone: the minimal graph loses nothing, and every exact value or
// difference stands for both of its cells.
TEST(ZoneHandle, textReadsBackAsTheZone) {
    std::mt19937 rng(12);
    const fedtest::Names names;
    for (uint32_t dim = 1; dim <= 4; ++dim) {
        for (int n = 0; n < 300; ++n) {
            // With dimension 1 there is no clock to constrain, so the single <=0 cell is written
            // directly. The larger constant limit of 6 gives a wider spread of bounds.
            rawtest::Matrix m = dim == 1 ? rawtest::Matrix{RAW_LE_ZERO} : rawtest::randomZone(rng, dim, 6);
            // Letting time pass in every fifth zone removes upper bounds, so texts of unbounded
            // zones are covered too.
            if (n % 5 == 0)
                dbm_delay(m.data(), dim);
            const dbm_t z(m.data(), dim);
            for (const bool all : {false, true}) {
                const std::string text = z.toString(names, all);
                // The starting matrix already holds x >= 0 for each clock, which the short form of
                // the text does not print.
                rawtest::Matrix back = rawtest::unconstrained(dim);
                if (text != "true") {
                    ASSERT_EQ(text.front(), '(');
                    ASSERT_EQ(text.back(), ')');
                    const std::string body = text.substr(1, text.size() - 2);
                    for (size_t from = 0;;) {
                        const size_t to = body.find(" && ", from);
                        // For the last constraint to is npos. The length is then far too large,
                        // and substr cuts it at the end of the string.
                        readConstraint(body.substr(from, to - from), back, dim);
                        if (to == std::string::npos)
                            break;
                        // Skips the four characters of the separator " && ".
                        from = to + 4;
                    }
                }
                // The text may omit implied bounds, so the matrix must be closed before it can be
                // compared cell by cell with the original.
                ASSERT_TRUE(rawtest::referenceClose(back, dim));
                EXPECT_EQ(back, m) << text << "\n" << rawtest::show(m, dim);
            }
        }
    }
}

TEST(ZoneHandle, delayToEnter) {
    double delay, exact;
    bool strict;
    const double inside[2] = {0, 3};
    EXPECT_TRUE(interval(2, true, -1, false).delayToEnter(inside, 2, &delay, &exact, &strict, nullptr));
    EXPECT_EQ(delay, 0.0);
    const double origin[2] = {0, 0};
    EXPECT_TRUE(interval(2, true, -1, false).delayToEnter(origin, 2, &delay, &exact, &strict, nullptr));
    // The bound x > 2 cannot be met by waiting exactly 2, so the delay goes slightly beyond it.
    // The exact limit 2 and the strict flag are reported separately, so a caller can recover the
    // true bound.
    EXPECT_EQ(delay, 2.0 + 2e-6);
    EXPECT_EQ(exact, 2.0);
    EXPECT_TRUE(strict);
    const double late[2] = {0, 5};
    // Time only increases the clock, so from x = 5 the interval [1,3] can no longer be reached.
    // The optional outputs may be null.
    EXPECT_FALSE(interval(1, false, 3, false).delayToEnter(late, 2, &delay, nullptr, nullptr, nullptr));
}

TEST(ZoneHandle, maxDelayAndBackDelay) {
    double delay, exact;
    bool strict;
    const double p[2] = {0, 1};
    EXPECT_TRUE(interval(0, false, 3, false).maxDelay(p, 2, &delay, &exact, &strict, nullptr));
    // From x = 1 the upper bound 3 leaves 3 - 1 = 2. The bound is weak, so the delay can be taken
    // in full and strict is false.
    EXPECT_EQ(delay, 2.0);
    EXPECT_FALSE(strict);
    double q[2] = {0, 3};
    EXPECT_TRUE(interval(1, false, 4, false).maxBackDelay(q, 2, &delay, 10.0));
    // Going back from x = 3 stops at the lower bound 1, after 3 - 1 = 2 units, well within the
    // 10.0 passed in.
    EXPECT_EQ(delay, 2.0);
    EXPECT_EQ(q[0], 0.0);
}

} // namespace
