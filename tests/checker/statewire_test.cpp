// The byte form of forwarded states: integers and closed zones come back exactly, in order and in
// either zone form, small values stay one byte, and a short batch is refused instead of read past its
// end.
#include "checker/statewire.h"

#include "base/exceptions.h"
#include "dbm/raw_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

namespace {

using rawtest::Matrix;

TEST(StateWire, integersComeBackWithTheirLengths) {
    struct Case {
        int64_t value;
        size_t bytes;
    };
    // The sizes follow seven value bits to a byte, sign included: one byte holds -64 to 63, two
    // hold -8192 to 8191, and a full 64-bit value needs ten. The pairs 63 and 64, -64 and -65, and
    // 8191 and 8192 sit on either side of a limit.
    const std::vector<Case> cases = {
        {0, 1},    {1, 1},    {-1, 1},        {63, 1},        {-64, 1},        {64, 2},         {-65, 2},
        {8191, 2}, {8192, 3}, {INT32_MAX, 5}, {INT32_MIN, 5}, {INT64_MAX, 10}, {INT64_MIN, 10},
    };
    std::vector<uint8_t> bytes;
    WireWriter writer(bytes);
    for (const Case &c : cases) {
        const size_t before = bytes.size();
        writer.putSigned(c.value);
        EXPECT_EQ(bytes.size() - before, c.bytes) << c.value;
    }
    // Nothing marks a value as signed or unsigned in the batch, so the reads below must follow the
    // order and kind of the writes.
    writer.putUnsigned(UINT64_MAX);
    WireReader reader(bytes.data(), bytes.data() + bytes.size());
    for (const Case &c : cases) {
        EXPECT_EQ(reader.getSigned(), c.value);
    }
    EXPECT_EQ(reader.getUnsigned(), UINT64_MAX);
    EXPECT_TRUE(reader.atEnd());
}

/// A closed zone over dim clocks from raw bounds (row, column, bound) on the unconstrained zone.
Matrix closedZone(uint32_t dim, const std::vector<std::tuple<uint32_t, uint32_t, raw_t>> &bounds) {
    Matrix m = rawtest::unconstrained(dim);
    for (const auto &[i, j, bound] : bounds) {
        // The bound is assigned, not intersected, so a second one for the same cell would replace
        // the first.
        rawtest::cell(m, dim, i, j) = bound;
    }
    // Given bounds can imply tighter ones: x1 - x2 <= -4 and x2 < 9 give x1 < 5. Closing fills
    // these in, and a zone must be closed before it is written to come back cell for cell.
    EXPECT_TRUE(rawtest::referenceClose(m, dim));
    return m;
}

TEST(StateWire, zonesComeBackExactlyAndBackToBack) {
    constexpr int32_t big = 1000000000;
    // The fixed seed gives the same random zones in every run, as the braced list below is
    // evaluated from left to right.
    std::mt19937 rng(37);
    struct Case {
        std::string name;
        uint32_t dim;
        Matrix zone;
    };
    const std::vector<Case> cases = {
        {"reference clock only", 1, rawtest::unconstrained(1)},
        {"unbounded", 4, rawtest::unconstrained(4)},
        {"strict and non-strict bounds", 3,
         closedZone(3, {{1, 0, dbm_LT(5)}, {0, 1, dbm_LE(-2)}, {2, 0, dbm_LE(3)}, {0, 2, dbm_LT(-1)}})},
        {"negative differences", 3, closedZone(3, {{1, 2, dbm_LE(-4)}, {2, 0, dbm_LT(9)}})},
        {"exact values", 3, closedZone(3, {{1, 0, dbm_LE(7)}, {0, 1, dbm_LE(-7)}, {2, 1, dbm_LE(0)}})},
        {"constants beyond one byte", 3,
         closedZone(3, {{0, 1, dbm_LT(-big)}, {2, 0, dbm_LE(big)}, {1, 2, dbm_LE(40)}})},
        {"large dimension", 60, rawtest::randomZone(rng, 60, 100)},
        {"large dimension, large constants", 40, rawtest::randomZone(rng, 40, 1 << 20)},
    };
    for (const ZoneForm form : {ZoneForm::COMPACT, ZoneForm::RAW}) {
        SCOPED_TRACE(form == ZoneForm::RAW ? "raw" : "compact");
        std::vector<uint8_t> bytes;
        WireWriter writer(bytes);
        for (const Case &c : cases) {
            writer.putZone(c.zone.data(), c.dim, form);
            // A state's next field follows its zone directly.
            writer.putSigned(-1);
        }
        WireReader reader(bytes.data(), bytes.data() + bytes.size());
        for (const Case &c : cases) {
            // The form is passed again because reader and writer must agree on it.
            const dbm::dbm_t zone = reader.getZone(form);
            ASSERT_FALSE(zone.isEmpty()) << c.name;
            // The comparison below gets a bare pointer without a size, so the dimension has to
            // match first.
            ASSERT_EQ(zone.getDimension(), c.dim) << c.name;
            EXPECT_TRUE(zone == c.zone.data()) << c.name << ":\n" << rawtest::show(c.zone, c.dim);
            EXPECT_EQ(reader.getSigned(), -1) << c.name;
        }
        EXPECT_TRUE(reader.atEnd());
    }
}

TEST(StateWire, impliedDifferencesTakeABitAndSmallBoundsAByte) {
    const uint32_t dim = 12;
    // The dimension, 22 single-clock bounds of one byte and 14 bytes of bits for the 110 differences.
    const size_t base = 1 + 22 + 14;
    struct Case {
        std::string name;
        Matrix zone;
        size_t bytes;
    };
    // A non-strict bound b has the raw value 2b + 1, so 31 becomes 63, the largest one-byte value,
    // and 32 becomes 65, which takes two. A difference that the single-clock bounds do not imply
    // adds its own bytes to its bit: one for -5, two for 4000, whose raw value is 8001.
    const std::vector<Case> cases = {
        {"unbounded", rawtest::unconstrained(dim), base},
        {"small single-clock bounds", closedZone(dim, {{1, 0, dbm_LE(31)}, {0, 2, dbm_LT(-31)}}), base},
        {"a large single-clock bound", closedZone(dim, {{1, 0, dbm_LE(32)}}), base + 1},
        {"a difference of its own", closedZone(dim, {{3, 4, dbm_LE(-5)}}), base + 1},
        {"a large difference of its own", closedZone(dim, {{3, 4, dbm_LE(4000)}}), base + 2},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes;
        // No form is given, so these sizes hold for putZone's default one.
        WireWriter(bytes).putZone(c.zone.data(), dim);
        EXPECT_EQ(bytes.size(), c.bytes) << c.name;
    }
}

TEST(StateWire, aShortBatchIsRefused) {
    // The bound 1000 does not fit one byte, so some cuts fall inside a value and not only between
    // two.
    const Matrix zone = closedZone(3, {{1, 0, dbm_LE(1000)}, {0, 2, dbm_LT(-3)}});
    for (const ZoneForm form : {ZoneForm::COMPACT, ZoneForm::RAW}) {
        std::vector<uint8_t> bytes;
        WireWriter(bytes).putZone(zone.data(), 3, form);
        // Each proper prefix is tried, the empty one included. The full length is left out because
        // it is valid.
        for (size_t length = 0; length < bytes.size(); ++length) {
            // The remaining bytes still lie in memory behind the given end, so only the reader's
            // own check of that end can produce the exception.
            WireReader reader(bytes.data(), bytes.data() + length);
            EXPECT_THROW(reader.getZone(form), Bug) << length;
        }
        // The smallest zone has dimension 1, the reference clock alone, so a dimension of 0 must
        // be refused in both forms.
        const uint8_t noDimension[] = {0};
        WireReader reader(noDimension, noDimension + 1);
        EXPECT_THROW(reader.getZone(form), Bug);
    }
}

} // namespace
