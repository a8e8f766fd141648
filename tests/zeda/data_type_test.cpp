/*
 * Builds types as trees of kinds with children and labels, then checks the queries and texts
 * derived from them. Tests for a base kind look through prefixes, ranges and labels, but stop at
 * typedefs and arrays. Calls such as subst and rename return a changed type and leave the original
 * as it was. Each type has two texts, a nested one that shows the tree and a shorter one in the
 * style of a declaration.
 */
#include "zeda/type.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

type_t T(kind_t k) {
    return type_t::create(k);
}
// Takes the kind first, the reverse of createPrefix, so nested calls read from the outermost layer
// inwards.
type_t prefix(kind_t k, type_t t) {
    return type_t::createPrefix(t, k);
}
expression_t c(int32_t v) {
    return expression_t::createConstant(v);
}
type_t intRange(int32_t lo, int32_t hi) {
    return type_t::createRange(T(INT), c(lo), c(hi));
}
// The index type of a declared array of n elements: int[0, n - 1].
type_t sizeType(int32_t n) {
    // The upper bound is kept as an expression and not folded to a number, so sizeType(4) prints
    // its bound as 4 - 1.
    return type_t::createRange(T(INT), c(0), expression_t::createBinary(MINUS, c(n), c(1), {}, {}));
}

} // namespace

TEST(DataType, EmptyHandleIsUnknown) {
    type_t unknown;
    EXPECT_EQ(UNKNOWN, unknown.getKind());
    EXPECT_TRUE(unknown.isUnknown());
    EXPECT_TRUE(unknown.is(UNKNOWN));
    EXPECT_FALSE(unknown.is(INT));
    EXPECT_FALSE(unknown.isPrefix());
    EXPECT_EQ("unknown", unknown.toString());
    EXPECT_EQ("unknown", unknown.toDeclarationString());
    EXPECT_TRUE(unknown.strip() == type_t());
    std::ostringstream out;
    out << unknown;
    EXPECT_EQ("unknown", out.str());
}

TEST(DataType, KindTestsLookThroughPrefixesAndWrappers) {
    type_t intT = T(INT);
    struct Case {
        type_t type;
        bool isInt;
    };
    const Case cases[] = {
        {intT, true},
        {prefix(CONSTANT, intT), true},
        {intRange(0, 5), true},
        {prefix(CONSTANT, intRange(0, 5)), true},
        {type_t::createLabel(intT, "n"), true},
        {prefix(REF, intT), true},
        {type_t::createTypeDef("myint", intT), false},
        {type_t::createArray(intT, sizeType(3)), false},
        {T(DOUBLE), false},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(k.isInt, k.type.is(INT)) << k.type.toString();
    }
    // One type can answer yes to several kinds, since each layer is tested on the way down: this
    // one is CONSTANT, RANGE and INT.
    EXPECT_TRUE(prefix(CONSTANT, intRange(0, 5)).is(CONSTANT));
    EXPECT_TRUE(prefix(CONSTANT, intRange(0, 5)).is(RANGE));
    EXPECT_TRUE(T(DOUBLE).is(DOUBLE));
    EXPECT_FALSE(T(DOUBLE).is(UNKNOWN));
    EXPECT_TRUE(prefix(CONSTANT, T(DOUBLE)).is(DOUBLE));
    // DOUBLE is classed as a prefix even when it stands alone, whereas a range is not, although
    // kind tests look through it.
    EXPECT_TRUE(T(DOUBLE).isPrefix());
    EXPECT_FALSE(intRange(0, 1).isPrefix());
    EXPECT_TRUE(prefix(URGENT, T(CHANNEL)).isPrefix());
}

TEST(DataType, ConstraintHierarchy) {
    struct Case {
        kind_t kind;
        bool guard, constraint, formula;
    };
    // The three tests widen from left to right: a kind that passes as a guard also passes as a
    // constraint, and a constraint also passes as a formula.
    for (Case k :
         {Case{INT, true, true, true}, Case{BOOL, true, true, true}, Case{INVARIANT, true, true, true},
          Case{GUARD, true, true, true}, Case{CONSTRAINT, false, true, true},
          Case{FORMULA, false, false, true}, Case{CLOCK, false, false, false}}) {
        EXPECT_EQ(k.guard, T(k.kind).isGuard()) << k.kind;
        EXPECT_EQ(k.constraint, T(k.kind).isConstraint()) << k.kind;
        EXPECT_EQ(k.formula, T(k.kind).isFormula()) << k.kind;
    }
    EXPECT_TRUE(T(BOOL).isIntegral());
    EXPECT_FALSE(T(CLOCK).isIntegral());
    EXPECT_TRUE(T(INT).isProbability());
}

TEST(DataType, Constness) {
    type_t intT = T(INT);
    type_t constInt = prefix(CONSTANT, intT);
    // With one constant and one plain field the record is neither constant nor non-constant, so
    // the two queries are not opposites and one cannot stand in for the other's negation.
    type_t mixed = type_t::createRecord({constInt, intT}, {"a", "b"});
    EXPECT_TRUE(constInt.isConstant());
    EXPECT_FALSE(intT.isConstant());
    EXPECT_TRUE(intT.isNonConstant());
    EXPECT_FALSE(mixed.isConstant());
    EXPECT_FALSE(mixed.isNonConstant());
    EXPECT_TRUE(type_t::createRecord({constInt}, {"a"}).isConstant());
    // A record without fields has nothing that could change, so it counts as constant.
    EXPECT_TRUE(type_t::createRecord({}, {}).isConstant());
    EXPECT_TRUE(type_t::createArray(constInt, sizeType(2)).isConstant());
    // A constant return type does not make the function type constant.
    EXPECT_FALSE(type_t::createFunction(constInt, {}, {}).isConstant());
}

TEST(DataType, StructuredQueries) {
    type_t record = type_t::createRecord({T(INT), T(BOOL)}, {"a", "b"});
    type_t constRecord = prefix(CONSTANT, record);
    EXPECT_EQ(-1, constRecord.findIndexOf("zz"));
    EXPECT_EQ(1, constRecord.findIndexOf("b"));
    EXPECT_EQ("b", constRecord.getRecordLabel(1));
    EXPECT_EQ(2u, constRecord.getRecordSize());

    // A prefix on the record is passed on to the field: b in a const record is const bool, so
    // CONSTANT is on top and BOOL one level below. The unprefixed record gives plain BOOL.
    type_t field = constRecord.getFieldType(1);
    EXPECT_EQ(CONSTANT, field.getKind());
    EXPECT_EQ(BOOL, field[0].getKind());
    EXPECT_EQ(BOOL, record.getFieldType(1).getKind());

    type_t nested =
        type_t::createArray(type_t::createArray(prefix(CONSTANT, T(INT)), sizeType(2)), sizeType(3));
    // stripArray removes both array levels and the const inside them, while strip drops outer
    // prefixes and stops at the first array.
    EXPECT_EQ(INT, nested.stripArray().getKind());
    EXPECT_EQ(ARRAY, prefix(META, nested).strip().getKind());
    // Taking the element of a prefixed array moves the prefix onto the element, here an urgent
    // array.
    type_t sub = prefix(URGENT, nested).getSub();
    EXPECT_EQ(URGENT, sub.getKind());
    EXPECT_EQ(ARRAY, sub[0].getKind());
    EXPECT_EQ(RANGE, nested.getArraySize().getKind());

    auto [lower, upper] = prefix(CONSTANT, intRange(2, 7)).getRange();
    EXPECT_EQ(2, lower.getValue());
    EXPECT_EQ(7, upper.getValue());
    // Asking a type without a range for its bounds gives an empty lower bound and does not fail.
    EXPECT_TRUE(T(CLOCK).getRange().first.empty());
}

TEST(DataType, StripStopsAtAChildlessNode) {
    // Prefix kinds created without a child (125 among them) have nothing to descend into.
    for (kind_t k : {PROBABILITY, CONSTANT, URGENT, FLOATING, DOUBLE}) {
        type_t t = T(k);
        EXPECT_TRUE(t.strip() == t) << k;
        EXPECT_TRUE(t.stripArray() == t) << k;
        EXPECT_FALSE(t.is(INT)) << k;
    }
    type_t probability = prefix(PROBABILITY, T(INT));
    EXPECT_TRUE(probability.isProbability());
    EXPECT_EQ(INT, probability.strip().getKind());
}

TEST(DataType, Texts) {
    type_t intT = T(INT);
    type_t record = type_t::createRecord({intT, T(BOOL)}, {"a", "b"});
    struct Case {
        type_t type;
        const char *text;
        const char *declaration;
    };
    // The declaration form shortens some types: the range from -32767 to 32767 becomes plain int,
    // and an index range from 0 to 4 - 1 turns back into bool[4]. Kinds for which it has no word
    // appear as type(n).
    const Case cases[] = {
        {intT, "(int)", "int"},
        {intRange(0, 5), "(range (int) \"0\" \"5\")", "int[0,5]"},
        {intRange(-32767, 32767), "(range (int) \"-32767\" \"32767\")", "int"},
        {prefix(CONSTANT, intT), "(const (int))", "const int"},
        {prefix(CONSTANT, T(CHANNEL)), "(const (channel))", "const chan"},
        {prefix(URGENT, T(CHANNEL)), "(urgent (channel))", "urgent chan"},
        {record, "(struct a:(int) b:(bool))", "struct a:int b:bool"},
        {type_t::createArray(T(BOOL), sizeType(4)), "(array (bool) (range (int) \"0\" \"4 - 1\"))",
         "bool[4]"},
        {prefix(META, intT), "(type(142) (int))", "type(142) int"},
        {T(LOCATION), "(location)", "type(114)"},
        {T(DOUBLE), "(double)", "double"},
        {type_t::createTypeDef("byte", intRange(0, 255)), "(def byte:(range (int) \"0\" \"255\"))",
         "typedef int[0,255] byte"},
        {type_t::createLabel(intT, "n"), "(label n:(int))", "n"},
        {T(LSC_INSTANCE), "(LSC instance)", "type(144)"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(k.text, k.type.toString());
        EXPECT_EQ(k.declaration, k.type.toDeclarationString());
    }
}

TEST(DataType, SubstAndRename) {
    frame_t frame = frame_t::createFrame();
    symbol_t n = frame.addSymbol("N", prefix(CONSTANT, T(INT)));
    type_t bounded = prefix(CONSTANT, type_t::createRange(T(INT), c(0), expression_t::createIdentifier(n)));
    // Substitution reaches through the prefix into the bound expression, and the original still
    // refers to N afterwards.
    type_t replaced = bounded.subst(n, c(9));
    EXPECT_EQ("(const (range (int) \"0\" \"N\"))", bounded.toString());
    EXPECT_EQ("(const (range (int) \"0\" \"9\"))", replaced.toString());
    EXPECT_FALSE(replaced == bounded);

    type_t labelled = type_t::createRecord(
        {type_t::createLabel(T(INT), "x"), type_t::createLabel(T(INT), "xx")}, {"x", "f"});
    // Only label nodes whose whole name matches are renamed, so xx stays. The record's field name
    // x stays too, because it is not a label node.
    EXPECT_EQ("(struct x:(label y:(int)) f:(label xx:(int)))", labelled.rename("x", "y").toString());
    EXPECT_EQ("(struct x:(label x:(int)) f:(label xx:(int)))", labelled.toString());
}

TEST(DataType, FrameBuilders) {
    frame_t frame = frame_t::createFrame();
    frame.addSymbol("a", T(INT));
    frame.addSymbol("b", T(CLOCK));
    type_t process = type_t::createProcess(frame);
    EXPECT_EQ("(process a:(int) b:(clock))", process.toString());
    EXPECT_EQ(INSTANCE, type_t::createInstance(frame).getKind());
    // Converting to a partial instance replaces the kind and keeps the children with their labels.
    type_t partial = type_t::createPartialInstance(type_t::createLscInstance(frame));
    EXPECT_EQ(PROCESS_FROM_INSTANCE, partial.getKind());
    ASSERT_EQ(2u, partial.getSize());
    EXPECT_EQ("b", partial.getLabel(1));
    EXPECT_EQ(CLOCK, partial[1].getKind());
    type_t function = type_t::createFunction(T(VOID_TYPE), {T(INT)}, {"p"});
    // The return type is the first child and the parameters follow, so one parameter gives size 2.
    EXPECT_EQ(2u, function.getSize());
    EXPECT_EQ(VOID_TYPE, function.getSub().getKind());
}
