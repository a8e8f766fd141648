// Value ranges, possible indices and read/write sets.

#include "compiler/bytecode.h"
#include "compiler/compiler.h"
#include "compiler/rangeanalysis.h"
#include "compiler/symbol.h"
#include "support/compiledmodel.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

using support::CompiledModel;
using ZEDA::range_t;
namespace K = ZEDA::Constants;

namespace {

/// The value the byte code computes, false when the run refuses it.
bool run(int32_t kind, int32_t a, int32_t b, int32_t &result) {
    // Arithmetic, bit and shift operators go through ByteCode, so the wrap-around is the machine's
    // own; logical operators, comparisons, minimum and maximum are computed directly. The result
    // is not written when the function returns false, so callers must test the return value first.
    switch (kind) {
    case K::PLUS:
        result = ByteCode::plus(a, b);
        return true;
    case K::MINUS:
        result = ByteCode::minus(a, b);
        return true;
    case K::MULT:
        result = ByteCode::mult(a, b);
        return true;
    case K::DIV:
    case K::MOD:
        if (b == 0) {
            return false;
        }
        result = kind == K::DIV ? ByteCode::div(a, b) : ByteCode::mod(a, b);
        return true;
    case K::BIT_LSHIFT:
    case K::BIT_RSHIFT:
        // A negative shift count is refused at run time; counts of 32 and more are passed on to
        // ByteCode.
        if (b < 0) {
            return false;
        }
        result = kind == K::BIT_LSHIFT ? ByteCode::lsh(a, b) : ByteCode::rsh(a, b);
        return true;
    case K::BIT_AND:
        result = ByteCode::binary(opBand, a, b);
        return true;
    case K::BIT_OR:
        result = ByteCode::binary(opBor, a, b);
        return true;
    case K::BIT_XOR:
        result = ByteCode::binary(opBxor, a, b);
        return true;
    case K::AND:
        result = a != 0 && b != 0;
        return true;
    case K::OR:
        result = a != 0 || b != 0;
        return true;
    case K::MIN:
        result = std::min(a, b);
        return true;
    case K::MAX:
        result = std::max(a, b);
        return true;
    case K::LT:
        result = a < b;
        return true;
    case K::LE:
        result = a <= b;
        return true;
    case K::EQ:
        result = a == b;
        return true;
    case K::NEQ:
        result = a != b;
        return true;
    case K::GE:
        result = a >= b;
        return true;
    default:
        // Stands for GT, the one operator in the test's list without a case. A new operator added
        // to that list without a case here would be compared as if it were ">".
        result = a > b;
        return true;
    }
}

range_t randomRange(std::mt19937 &random) {
    // Mostly small ranges around zero; some at the ends of int to provoke wrap-around.
    static const int64_t anchors[] = {0, 0, 0, -3, 5, 30, INT_MAX - 4, INT_MIN, 1000000, -46341};
    // Zero is listed three times, so it is picked more often than the others. Squaring -46341
    // gives 2147488281, past INT_MAX, so products near it can wrap as well.
    const int64_t anchor = anchors[random() % (sizeof anchors / sizeof anchors[0])];
    // The sums are done in 64 bits and then clamped, since INT_MIN - 4 or INT_MAX + 6 would
    // overflow an int. A range holds at most 7 values, which keeps the exhaustive loops of the
    // test short.
    const int64_t lower = std::max<int64_t>(INT_MIN, anchor + int64_t(random() % 9) - 4);
    const int64_t upper = std::min<int64_t>(INT_MAX, lower + int64_t(random() % 7));
    return range_t(int32_t(lower), int32_t(upper));
}

} // namespace

// Every value the machine can compute from operands in the ranges lies in the computed range.
TEST(CompilerRange, BinaryRangesHoldEveryValue) {
    const int32_t kinds[] = {K::PLUS,    K::MINUS,      K::MULT,       K::DIV, K::MOD, K::BIT_AND, K::BIT_OR,
                             K::BIT_XOR, K::BIT_LSHIFT, K::BIT_RSHIFT, K::AND, K::OR,  K::MIN,     K::MAX,
                             K::LT,      K::LE,         K::EQ,         K::NEQ, K::GE,  K::GT};
    // A fixed seed makes each run draw the same ranges, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int32_t kind : kinds) {
        for (int round = 0; round < 400; ++round) {
            const range_t a = randomRange(random);
            range_t b = randomRange(random);
            // For shifts, every other round uses a count from 0 to 36, so counts below, at and
            // above the word size of 32 all occur. The remaining rounds keep the general range,
            // which may include negative counts.
            if ((kind == K::BIT_LSHIFT || kind == K::BIT_RSHIFT) && round % 2 == 0) {
                b = range_t(int32_t(random() % 34), 0);
                b.upper = b.lower + int32_t(random() % 4);
            }
            const range_t r = ExpressionAnalyser::binaryRange(a, kind, b);
            // The counters are 64 bits wide because upper can be INT_MAX; an int32_t counter would
            // overflow there instead of ending the loop.
            for (int64_t x = a.lower; x <= a.upper; ++x) {
                for (int64_t y = b.lower; y <= b.upper; ++y) {
                    int32_t value;
                    // Pairs that the run refuses produce no value, so they put no demand on the
                    // range.
                    if (run(kind, int32_t(x), int32_t(y), value)) {
                        // Only containment is required, so a range that is too wide passes here;
                        // the rows of the next test fix exact bounds.
                        ASSERT_TRUE(r.contains(value))
                            << "kind " << kind << ": " << x << ", " << y << " gives " << value << " outside ["
                            << r.lower << ", " << r.upper << "]";
                    }
                }
            }
        }
    }
}

TEST(CompilerRange, BinaryRows) {
    // Some rows show how the bounds arise. For 7 / [-2,3] the divisor 0 is left out, and -1 and 1
    // give -7 and 7. For "and" the upper bound is filled up to all ones, so 5 and 4 both become 7.
    // The remainder by 4 is given as -4 to 4, one wider than needed, while 10 % 3 is exact. The
    // shift row reaches -1 * 4 = -4.
    struct Row {
        range_t a;
        int32_t kind;
        range_t b;
        range_t expected;
    } rows[] = {
        {range_t(3), K::PLUS, range_t(0, 5), range_t(3, 8)},
        {range_t(0, 5), K::MULT, range_t(-2), range_t(-10, 0)},
        {range_t(7), K::DIV, range_t(-2, 3), range_t(-7, 7)},
        {range_t(-10, 10), K::MOD, range_t(4), range_t(-4, 4)},
        {range_t(10), K::MOD, range_t(3), range_t(1, 1)},
        {range_t(5), K::MOD, range_t(0), range_t(0, 0)},
        {range_t(0, 5), K::BIT_AND, range_t(0, 5), range_t(0, 7)},
        {range_t(0, 4), K::BIT_AND, range_t(0, 4), range_t(0, 7)},
        {range_t(0, 1), K::BIT_AND, range_t(0, 1), range_t(0, 1)},
        {range_t(-1, 0), K::BIT_LSHIFT, range_t(0, 2), range_t(-4, 0)},
        {range_t(0, 2), K::LT, range_t(5, 9), range_t(1, 1)},
        {range_t(0, 2), K::LT, range_t(1, 9), range_t(0, 1)},
        // 32-bit wrap-around: the full range, which the clock bound check refuses.
        {range_t(0, 5000), K::MULT, range_t(1000000), range_t(INT_MIN, INT_MAX)},
    };
    for (const Row &row : rows) {
        const range_t r = ExpressionAnalyser::binaryRange(row.a, row.kind, row.b);
        EXPECT_EQ(r, row.expected) << "kind " << row.kind << " [" << row.a.lower << "," << row.a.upper
                                   << "] [" << row.b.lower << "," << row.b.upper << "] gives [" << r.lower
                                   << "," << r.upper << "]";
    }
    // An operand without values gives none, apart from the operators that may skip it.
    for (const int32_t kind : {K::BIT_LSHIFT, K::BIT_RSHIFT, K::PLUS, K::LT}) {
        // A range_t made without arguments is empty. These operators need both operands, so one
        // empty side leaves no result.
        EXPECT_EQ(ExpressionAnalyser::binaryRange(range_t(1), kind, range_t()), range_t()) << kind;
        EXPECT_EQ(ExpressionAnalyser::binaryRange(range_t(), kind, range_t(0, 3)), range_t()) << kind;
    }
    // Zero on the left settles the conjunction before the right side is looked at, so the result
    // is 0 even though the right side has no values.
    EXPECT_EQ(ExpressionAnalyser::binaryRange(range_t(0), K::AND, range_t()), range_t(0, 0));
    // The quotient 2147483648 does not fit in an int, and dividing these two directly is undefined
    // in C++. Only getting through without an exception is checked, not the resulting range.
    EXPECT_NO_THROW(ExpressionAnalyser::binaryRange(range_t(INT_MIN), K::DIV, range_t(-1)));
    EXPECT_NO_THROW(ExpressionAnalyser::binaryRange(range_t(INT_MIN), K::MOD, range_t(-1)));
}

namespace {

/// A model whose single edge's update is the comma list of the test expressions.
struct Expressions : CompiledModel {
    // The expressions in the order in which they were written. For an assignment, element [0] is
    // the target and [1] the right side.
    std::vector<ZEDA::expression_t> list;

    ::testing::AssertionResult build(const std::string &declarations, const std::string &update) {
        ::testing::AssertionResult ok = compile(declarations +
                                                "\nprocess P() { state S; init S; trans S -> S { "
                                                "assign " +
                                                update + "; }; } system P;");
        if (!ok) {
            return ok;
        }
        ZEDA::expression_t e = parsed->getProcesses().front().instantiated->edges.front().assignment;
        // The comma groups to the left: "a, b, c" is ((a, b), c). The loop takes c, then b, from
        // the right, and each goes to the front; the remaining a is put in front last.
        while (e.getKind() == K::COMMA) {
            list.insert(list.begin(), e[1]);
            e = e[0];
        }
        list.insert(list.begin(), e);
        return ::testing::AssertionSuccess();
    }
    // Valid only after build() has succeeded, because the compiler owns the analyser and the
    // expressions come from its model.
    ExpressionAnalyser &analyser() { return *compiler->getAnalyser(); }
};

} // namespace

TEST(CompilerRange, ExpressionRanges) {
    Expressions m;
    ASSERT_TRUE(
        m.build("int r; int[0,10] x; int[0,3] z; bool f; int[-1,1] w; clock c;",
                "r = !z, r = !f, r = !(z + 1), r = (z > 0 ? 7 : 9), r = (1 ? x : 20), r = (0 ? x : 20), "
                "r = sum(i : int[1,3]) i, r = sum(i : int[3,1]) i, x = 20, r = -w, r = (f xor true), "
                "r = (forall (i : int[0,3]) i > 0), r = (exists (i : int[0,3]) i > 5)"));
    ExpressionAnalyser &a = m.analyser();
    // The range of z contains zero and other values, so both results are possible. In the third
    // expression z + 1 lies in 1 to 4, is never zero, and its negation can only be 0.
    EXPECT_EQ(a.getRange(m.list[0][1]), range_t(0, 1));
    EXPECT_EQ(a.getRange(m.list[1][1]), range_t(0, 1));
    EXPECT_EQ(a.getRange(m.list[2][1]), range_t(0, 0));
    // The result spans both branches, so 8 is included although neither branch yields it. With a
    // constant condition, as in the next two checks, only the chosen branch counts.
    EXPECT_EQ(a.getRange(m.list[3][1]), range_t(7, 9));
    EXPECT_EQ(a.getRange(m.list[4][1]), range_t(0, 10));
    EXPECT_EQ(a.getRange(m.list[5][1]), range_t(20, 20));
    // The sum is worked out over the iteration values: 1 + 2 + 3 = 6. Over the empty range
    // int[3,1] it is 0.
    EXPECT_EQ(a.getRange(m.list[6][1]), range_t(6, 6));
    EXPECT_EQ(a.getRange(m.list[7][1]), range_t(0, 0));
    // The value 20 lies outside the range 0 to 10 of x, so the assignment can yield no value at
    // all.
    EXPECT_TRUE(a.getRange(m.list[8]).isEmpty());
    EXPECT_EQ(a.getRange(m.list[9][1]), range_t(-1, 1));
    // Covers xor, forall and exists. Their range stays 0 to 1 even where the outcome is certain,
    // as with i > 5 for i up to 3, and the bound variable i adds no possible index.
    for (size_t k = 10; k < 13; ++k) {
        EXPECT_EQ(a.getRange(m.list[k][1]), range_t(0, 1)) << k;
        std::set<PossibleIndex> indices;
        a.collectPossibleIndex(m.list[k][1], indices);
        EXPECT_TRUE(indices.empty()) << k;
    }
}

TEST(CompilerRange, AssignmentsToBoolsAreTruthValues) {
    Expressions m;
    ASSERT_TRUE(m.build("int r; bool f;", "r = (f = -5), r = (f = 0), r = (f *= 3)"));
    // The value of such an assignment is what the bool holds afterwards, so even f = -5 ranges
    // over 0 to 1 and not over -5.
    for (size_t k = 0; k < m.list.size(); ++k) {
        EXPECT_EQ(m.analyser().getRange(m.list[k][1]), range_t(0, 1)) << k;
    }
    // A clock set from such an assignment may be set above zero.
    CompiledModel c;
    // After f = -5 the value is 1, so x can be set above zero. A range of -5 alone would have
    // hidden that.
    ASSERT_TRUE(c.compile(
        "clock x; bool f;\nprocess P() { state S; init S; trans S -> S { assign x = (f = -5); }; }\n"
        "system P;"));
    EXPECT_TRUE(c.compiler->hasNonZeroClockResets());
}

TEST(CompilerRange, ComparisonsOfDoublesAreTruthValues) {
    Expressions m;
    ASSERT_TRUE(m.build("int r; int[0,3] z; double d;",
                        "r = (d > 1.0), r = !(d == 2.5), r = z + (d < 2.0), r = (d >= 1.0 ? 3 : 4), "
                        "r = (z > 0 && d <= 2.0)"));
    // A double operand has no integer range, but its comparison does and can be used further: z +
    // (d < 2.0) is [0,3] plus [0,1], so 0 to 4.
    const range_t expected[] = {range_t(0, 1), range_t(0, 1), range_t(0, 4), range_t(3, 4), range_t(0, 1)};
    for (size_t k = 0; k < m.list.size(); ++k) {
        EXPECT_EQ(m.analyser().getRange(m.list[k][1]), expected[k]) << k;
    }
}

TEST(CompilerRange, FloatingPointHasNoRange) {
    Expressions m;
    ASSERT_TRUE(m.build("clock c;", "c = 1.5"));
    try {
        // The right side 1.5 is floating point, so asking for its range throws instead of giving a
        // rounded one.
        m.analyser().getRange(m.list[0][1]);
        FAIL() << "no exception";
    } catch (const UndefinedRangeException &e) {
        // Only the prefix of the message is fixed; the text after it may change freely.
        EXPECT_EQ(std::string(e.what()).rfind("getRange: ", 0), 0u) << e.what();
    }
}

TEST(CompilerRange, ReadsAndWrites) {
    Expressions m;
    ASSERT_TRUE(m.build("int[0,3] i; int a[4]; int x, y; bool c; int g(int v) { return v + y; }",
                        "a[i] = 1, a[2] = 1, (c ? (x = 1) : (x = 2)), (c ? (x = 1) : (y = 1)), x = g(x)"));
    ExpressionAnalyser &an = m.analyser();
    const unsigned i = m.system->findVariable("i")->getIndex();
    const unsigned a0 = m.system->findVariable("a[0]")->getIndex();
    const unsigned x = m.system->findVariable("x")->getIndex();
    const unsigned y = m.system->findVariable("y")->getIndex();
    auto writes = [&](size_t k) {
        std::set<unsigned> s;
        an.collectWrites(m.list[k], s);
        return s;
    };
    // Writes are the ones certain to happen. The index i can be 0 to 3, so no single cell of a is
    // sure to be written.
    EXPECT_EQ(writes(0), std::set<unsigned>{});
    // The cells of an array lie in consecutive rows, so a[2] is two rows after a[0].
    EXPECT_EQ(writes(1), std::set<unsigned>{a0 + 2});
    // Both branches write x, so the write is certain whichever is taken. In the next expression
    // the branches write different variables and nothing remains in common.
    EXPECT_EQ(writes(2), std::set<unsigned>{x});
    EXPECT_EQ(writes(3), std::set<unsigned>{});
    std::set<unsigned> reads;
    an.collectReads(m.list[4], reads);
    // A call reads what its arguments read and also what the function's body reads, here the
    // global y.
    EXPECT_TRUE(reads.count(x)) << "argument";
    EXPECT_TRUE(reads.count(y)) << "body";
    std::set<PossibleIndex> indices;
    an.collectPossibleIndex(m.list[0][0], indices);
    // Possible indices are the counterpart of certain writes: all four cells that a[i] may refer
    // to are listed.
    EXPECT_EQ(indices.size(), 4u);
    // The set is cleared because collectReads adds to what is already there, and the next check
    // compares the whole set.
    reads.clear();
    an.collectReads(m.list[0], reads);
    // Finding the cell means reading i, but the cell itself is only written.
    EXPECT_EQ(reads, std::set<unsigned>{i});
}

TEST(CompilerRange, FunctionsReadWhatTheyReturnTestOrAssert) {
    // A variable standing alone in a statement (returned, tested, asserted, initialising a local) added
    // nothing to the reads of a call.
    Expressions m;
    ASSERT_TRUE(m.build("int[0,3] i; int a[4], b, c, d, e, x; bool f;\n"
                        "int ret() { return b; }\n"
                        "int elem() { return a[i]; }\n"
                        "int cond() { if (f) return 1; while (c) c--; return 0; }\n"
                        "int local() { int t = d; assert e; return t; }\n"
                        "void set() { x = 1; }",
                        "x = ret(), x = elem(), x = cond(), x = local(), set()"));
    ExpressionAnalyser &an = m.analyser();
    auto index = [&](const char *name) { return m.system->findVariable(name)->getIndex(); };
    // Each call starts with an empty set, so the reads of one expression cannot hide a gap in
    // another.
    auto reads = [&](size_t k) {
        std::set<unsigned> s;
        an.collectReads(m.list[k], s);
        return s;
    };
    EXPECT_TRUE(reads(0).count(index("b")));
    const std::set<unsigned> element = reads(1);
    EXPECT_TRUE(element.count(index("i")));
    // Reads take in whatever may be read, unlike writes: i can be 0 to 3, so each cell of a
    // counts.
    for (const char *cell : {"a[0]", "a[1]", "a[2]", "a[3]"}) {
        EXPECT_TRUE(element.count(index(cell))) << cell;
    }
    EXPECT_TRUE(reads(2).count(index("f")));
    // The loop condition counts although the return under "if (f)" can leave the function before
    // it, since statements are collected without following one particular run.
    EXPECT_TRUE(reads(2).count(index("c")));
    // The initialiser of the local t reads d, and the assertion reads e.
    EXPECT_TRUE(reads(3).count(index("d")));
    EXPECT_TRUE(reads(3).count(index("e")));
    // A plain assignment's target is written, not read.
    EXPECT_FALSE(reads(4).count(index("x")));
}
