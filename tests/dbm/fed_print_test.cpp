// Text output of bounds, constraints, matrices, zones and federations.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "dbm/fed_support.h"
#include "dbm/print.h"

using namespace dbm;
using fedtest::interval;

namespace {

// Each check runs one print call against a fresh string stream and compares the whole result with
// a literal, so tabs, trailing backslashes and newlines are part of what is tested. The line
// prefix and the matrix format are process-wide settings that outlive a print call, which is why
// the fixture resets both after each test. The last test sends the same kinds of values through
// the FILE overloads and reads them back from a temporary file.
template <class Print> std::string text(Print print) {
    std::ostringstream os;
    print(os);
    return os.str();
}

class FedPrint : public ::testing::Test {
protected:
    // Runs even when a test stopped at a fatal assertion, so a prefix or format set there cannot
    // leak into the expected text of the next test.
    void TearDown() override {
        dbm_setPrintPrefix(nullptr);
        dbm_setMatrixFormat(false);
    }
};

TEST_F(FedPrint, boundsAndRawValues) {
    struct Case {
        int32_t bound;
        const char *text;
    };
    // The finite range ends at 0x3fffffff on both sides, where the text becomes INF or -INF; one
    // step further, 0x40000000 and its negative, is reported as illegal.
    const Case bounds[] = {{5, "5"},
                           {0x3fffffff, "INF"},
                           {-0x3fffffff, "-INF"},
                           {0x40000000, "illegal"},
                           {-0x40000000, "illegal"},
                           {-3, "-3"}};
    for (const Case &c : bounds)
        EXPECT_EQ(text([&](std::ostream &os) { dbm_printBound(os, c.bound); }), c.text);
    EXPECT_EQ(text([](std::ostream &os) { dbm_printRaw(os, RAW_INFINITY); }), "<INF");
    EXPECT_EQ(text([](std::ostream &os) { dbm_printRaw(os, RAW_LE_ZERO); }), "<=0");
    const raw_t raws[] = {dbm_LT(2), dbm_LE(-1)};
    EXPECT_EQ(text([&](std::ostream &os) { dbm_printRaws(os, raws, 2); }), "[<2 <=-1]");
    const int32_t values[] = {1, 0x3fffffff};
    EXPECT_EQ(text([&](std::ostream &os) { dbm_printBounds(os, values, 2); }), "[1 INF]");
    // The number follows the base set on the stream: -1 under std::hex comes out as its 32-bit
    // pattern, ffffffff.
    EXPECT_EQ(text([](std::ostream &os) {
                  os << std::hex;
                  dbm_printBound(os, -1);
              }),
              "ffffffff");
}

TEST_F(FedPrint, constraints) {
    const constraint_t c(1, 0, dbm_LE(5));
    EXPECT_EQ(text([&](std::ostream &os) { os << c; }), "x1-x0<=5");
    // The stream operator writes clocks as x1, while dbm_printConstraints writes bare indices in
    // parentheses, with one space between constraints.
    const constraint_t cs[] = {c, {0, 2, dbm_LT(-1)}};
    EXPECT_EQ(text([&](std::ostream &os) { dbm_printConstraints(os, cs, 2); }), "(1)-(0)<=5 (0)-(2)<-1");
}

TEST_F(FedPrint, matricesAndZones) {
    const dbm_t z = interval(0, false, 5, false);
    EXPECT_EQ(text([&](std::ostream &os) { os << z; }), "<=0\t<=0\t\\\n<=5\t<=0\t\\\n");
    // A zone that never had setInit called is empty and prints nothing, and so does a null matrix
    // pointer whatever dimension is passed with it.
    EXPECT_EQ(text([&](std::ostream &os) { os << dbm_t(2); }), "");
    EXPECT_EQ(text([](std::ostream &os) { dbm_printMatrix(os, nullptr, 3); }), "");
    // The temporary string dies at the end of this statement, so the next print only works if the
    // setter copied the characters.
    dbm_setPrintPrefix(std::string("# ").c_str());
    EXPECT_EQ(text([&](std::ostream &os) { os << z; }), "# <=0\t<=0\t\\\n# <=5\t<=0\t\\\n")
        << "the prefix is kept even after the caller's text is gone";
}

TEST_F(FedPrint, matrixList) {
    // The link has to come first and the cells right after it, because the printer gets a plain
    // node address and the dimension.
    struct Node {
        const Node *next;
        raw_t cells[1];
    };
    const Node second{nullptr, {RAW_LE_ZERO}};
    const Node first{&second, {RAW_LE_ZERO}};
    EXPECT_EQ(text([&](std::ostream &os) { dbm_printMatrixList(os, &first, 1); }),
              "{\n<=0\t\\\n\n<=0\t\\\n}\n");
}

TEST_F(FedPrint, federations) {
    const dbm_t one(1);
    dbm_t unit(1);
    unit.setInit();
    const dbm_t a = interval(0, false, 1, false), b = interval(2, false, 3, false);
    // Both zone texts are captured before the loop switches the format, then reused inside the
    // expected federation texts.
    const std::string za = text([&](std::ostream &os) { os << a; });
    const std::string zb = text([&](std::ostream &os) { os << b; });
    struct Case {
        fed_t f;
        bool matrix;
        std::string text;
    };
    // The plural "DBMs" appears at two zones but not at zero or one, and matrix format adds square
    // brackets only around several zones. A 1x1 zone here ends its row without the tab and
    // backslash that larger ones have.
    const Case cases[] = {
        {fed_t(3), false, "0 DBM 3x3{}"},
        {fed_t(3), true, "Fed(3) {}"},
        {fed_t(unit), false, "1 DBM 1x1 {\n<=0\n}"},
        {fed_t(unit), true, "Fed(1) { matrix\\\n<=0 }"},
        {fed_t(a), false, "1 DBM 2x2 {\n" + za + "}"},
        {fedtest::fed({a, b}), false, "2 DBMs 2x2 {\n" + za + ",\n" + zb + "}"},
        {fedtest::fed({a, b}), true, "Fed(2) {[\n matrix\\\n" + za + ",matrix\\\n" + zb + "]}"},
        {fed_t(a), true, "Fed(2) { matrix\\\n" + za + "}"},
    };
    for (const Case &c : cases) {
        dbm_setMatrixFormat(c.matrix);
        EXPECT_EQ(text([&](std::ostream &os) { os << c.f; }), c.text);
    }
}

TEST_F(FedPrint, differencesMarkChangedCellsInRed) {
    const raw_t a[4] = {RAW_LE_ZERO, RAW_LE_ZERO, dbm_LE(5), RAW_LE_ZERO};
    // Cell (1,0) keeps the bound 5 and only turns strict, which already counts as a change and is
    // coloured in both printed matrices.
    const raw_t b[4] = {RAW_LE_ZERO, RAW_LE_ZERO, dbm_LT(5), RAW_LE_ZERO};
    EXPECT_EQ(text([&](std::ostream &os) { dbm_printDiff(os, a, a, 2); }),
              "DBM diff 2x2:\n<=0\t<=0\n<=5\t<=0\n\n<=0\t<=0\n<=5\t<=0\n");
    EXPECT_EQ(
        text([&](std::ostream &os) { dbm_printDiff(os, a, b, 2); }),
        "DBM diff 2x2:\n<=0\t<=0\n\033[1;31m<=5\033[0;0m\t<=0\n\n<=0\t<=0\n\033[1;31m<5\033[0;0m\t<=0\n");
    EXPECT_EQ(text([&](std::ostream &os) { dbm_printCloseDiff(os, a, 2); }).find('\033'), std::string::npos);
    // x >= 3 together with x <= 1 gives the cycle -3 + 1 = -2, below zero, so closing this matrix
    // finds it empty.
    const raw_t empty[4] = {RAW_LE_ZERO, dbm_LE(-3), dbm_LE(1), RAW_LE_ZERO};
    // rfind with position 0 can only match at the very start, so the result 0 means that the
    // warning precedes everything else.
    EXPECT_EQ(text([&](std::ostream &os) {
                  dbm_printCloseDiff(os, empty, 2);
              }).rfind("\033[1;31mWarning: empty DBM!", 0),
              0u);
}

TEST_F(FedPrint, fileVariantsPrintTheSameText) {
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    dbm_printMatrix(file, nullptr, 2);
    EXPECT_EQ(std::ftell(file), 0);
    dbm_printRaw(file, dbm_LT(3));
    const constraint_t c(2, 1, dbm_LE(-4));
    dbm_printConstraints(file, &c, 1);
    // A stream that was written must be repositioned before it is read; this also returns to the
    // first byte.
    std::rewind(file);
    char buffer[64] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(buffer, n), "<3(2)-(1)<=-4");
}

} // namespace
