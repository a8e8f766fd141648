/*
 * Builds expression trees by hand and checks what can be observed of them: their printed text,
 * size, equality, copies, and the symbols they read, write or designate. The Exprs helper supplies
 * the nodes, and its frame ties a name to one symbol, so trees built from the same helper can be
 * compared by symbol. Two comparisons run through the tests: operator== holds when two handles
 * share a node, while equal compares the trees below them. The copying tests use that difference
 * to tell which nodes were rebuilt and which were shared.
 */
#include "zeda/expression.h"
#include "zeda/system.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

/// Identifiers over one frame of int (and a few typed) symbols, and short node builders.
struct Exprs {
    // Each Exprs object owns its own frame, so the name "a" in one test is unrelated to "a" in
    // another.
    frame_t frame = frame_t::createFrame();

    // Looks the name up before adding it, so repeated calls with one name give identifiers of one
    // symbol. The type counts only on the first call; for a known name it is ignored.
    expression_t id(const std::string &name, type_t type = type_t::create(INT)) {
        symbol_t s;
        if (!frame.resolve(name, s)) {
            s = frame.addSymbol(name, type);
        }
        return expression_t::createIdentifier(s);
    }
    static expression_t c(int32_t v) { return expression_t::createConstant(v); }
    // The trailing empty braces stand for a default position and type, so trees made by these
    // builders carry no type of their own above the leaves.
    static expression_t un(kind_t k, expression_t a) { return expression_t::createUnary(k, a, {}, {}); }
    static expression_t bin(kind_t k, expression_t a, expression_t b) {
        return expression_t::createBinary(k, a, b, {}, {});
    }
    static expression_t tern(kind_t k, expression_t a, expression_t b, expression_t c) {
        return expression_t::createTernary(k, a, b, c, {}, {});
    }
    // The number of children comes from the vector, which suits kinds such as FUNCALL and LIST
    // that have no fixed arity.
    static expression_t nary(kind_t k, std::vector<expression_t> children) {
        return expression_t::createNary(k, children, {}, {});
    }
};

} // namespace

// Parentheses appear where the text would otherwise group differently: a - (b - c) keeps them,
// while (a - b) - c prints as a - b - c. Some kinds follow fixed rules instead: xor wraps both
// operands even when one is a plain name, and NARY_OR wraps its whole list.
TEST(DataExpression, PrintingUsesMinimalParentheses) {
    Exprs x;
    auto a = x.id("a"), b = x.id("b"), c = x.id("c"), d = x.id("d"), ch = x.id("ch"), f = x.id("f");
    auto i = x.id("i");
    // The labels "x" and "y" are what createDot prints, so index 1 gives r.y. The CONSTANT prefix
    // on r checks that the labels are still found through a prefixed type.
    type_t record = type_t::createRecord({type_t::create(INT), type_t::create(BOOL)}, {"x", "y"});
    auto r = x.id("r", type_t::createPrefix(record, CONSTANT));
    auto clk = x.id("clk", type_t::create(CLOCK));
    struct Case {
        expression_t e;
        const char *text;
    };
    // Child order matters in the query rows. In the PROBA rows the first child selects the bound:
    // constant 1 prints <=, constant 0 prints #<=, and a clock prints its name, as in clk<=10.
    // SIMULATE has the run count first and this selector second, where 5 also prints a plain <=.
    // The last child of PROBA_EXPECTED picks min for 0 and max for 1. A PROCESS_PROPERTY over A[]
    // 1 shortens to the process alone, but over A[] 0 it is printed in full.
    const Case cases[] = {
        {Exprs::bin(MINUS, a, Exprs::bin(MINUS, b, c)), "a - (b - c)"},
        {Exprs::bin(MINUS, Exprs::bin(MINUS, a, b), c), "a - b - c"},
        {Exprs::bin(MULT, Exprs::bin(PLUS, a, b), c), "(a + b) * c"},
        {Exprs::bin(MULT, a, Exprs::bin(PLUS, b, c)), "a * (b + c)"},
        {Exprs::bin(PLUS, a, Exprs::bin(MULT, b, c)), "a + b * c"},
        {Exprs::bin(ASSIGN, a, Exprs::bin(ASSIGN, b, c)), "a = (b = c)"},
        {Exprs::bin(ASSIGN_PLUS, a, Exprs::bin(BIT_LSHIFT, b, c)), "a += b << c"},
        {Exprs::tern(INLINE_IF, Exprs::tern(INLINE_IF, a, b, c), d, a), "(a ? b : c) ? d : a"},
        {Exprs::tern(INLINE_IF, Exprs::bin(LT, a, b), c, d), "a < b ? c : d"},
        {Exprs::bin(AND, Exprs::bin(OR, a, b), Exprs::bin(EQ, c, d)), "(a || b) && c == d"},
        {Exprs::un(NOT, Exprs::bin(AND, a, b)), "!(a && b)"},
        {Exprs::un(UNARY_MINUS, Exprs::un(UNARY_MINUS, a)), "--a"},
        {Exprs::un(POST_INCREMENT, Exprs::bin(ARRAY, a, Exprs::bin(PLUS, i, Exprs::c(1)))), "a[i + 1]++"},
        {Exprs::bin(ARRAY, Exprs::bin(PLUS, a, b), i), "(a + b)[i]"},
        {Exprs::bin(XOR, a, Exprs::bin(PLUS, b, c)), "(a) xor (b + c)"},
        {Exprs::bin(MIN, a, b), "a <? b"},
        {Exprs::un(RATE, clk), "clk'"},
        {expression_t::createSync(ch, 0), "ch?"},
        {expression_t::createSync(ch, 1), "ch!"},
        {expression_t::createSync(ch, 2), "ch"},
        {Exprs::nary(FUNCALL, {f}), "f()"},
        {Exprs::nary(FUNCALL, {f, a, Exprs::bin(COMMA, b, c)}), "f(a, b, c)"},
        {Exprs::bin(POW, a, Exprs::c(2)), "pow(a,2)"},
        {Exprs::un(SQRT, a), "sqrt(a)"},
        {Exprs::nary(LIST, {a, b, c}), "a, b, c"},
        {Exprs::nary(NARY_OR, {a, b, c}), "(a || b || c)"},
        {Exprs::nary(NARY_AND, {}), "()"},
        {expression_t::createDot(r, 1, {}, {}), "r.y"},
        {expression_t::createDot(a, 0, {}, {}), ""}, // a is an int: nothing to name
        {Exprs::c(-3), "-3"},
        {expression_t::createDouble(2.5), "2.500000"},
        {expression_t::createDeadlock(), "deadlock"},
        {Exprs::un(AG, Exprs::bin(LE, clk, Exprs::c(5))), "A[] clk <= 5"},
        {Exprs::bin(LEADS_TO, a, b), "a --> b"},
        {Exprs::bin(A_UNTIL, a, b), "A[a U b] "},
        {Exprs::bin(SUP, a, clk), "sup{a}: clk"},
        {Exprs::bin(PROCESS_PROPERTY, a, Exprs::un(AG, Exprs::c(1))), "a"},
        {Exprs::bin(PROCESS_PROPERTY, a, Exprs::un(AG, Exprs::c(0))), "a : A[] 0"},
        {Exprs::nary(SIMULATE, {Exprs::c(10), Exprs::c(5), Exprs::c(100)}), "simulate[10x <=100]{}"},
        {Exprs::nary(SIMULATE, {Exprs::c(10), Exprs::c(0), Exprs::c(100), a, b}),
         "simulate[10x #<=100]{a, b}"},
        {expression_t::createNary(PROBA_BOX, {Exprs::c(1), Exprs::c(1), Exprs::c(10), a}, {}, {}),
         "Pr[<=10]([] a) ?"},
        {expression_t::createNary(PROBA_DIAMOND, {clk, Exprs::c(1), Exprs::c(10), a}, {}, {}),
         "Pr[clk<=10](<> a) ?"},
        {expression_t::createNary(PROBA_BOX_TEST,
                                  {Exprs::c(0), Exprs::c(10), a, expression_t::createDouble(0.5)}, {}, {}),
         "Pr[#<=10]([] a) >= 0.500000"},
        {expression_t::createNary(PROBA_EXPECTED, {Exprs::c(1), Exprs::c(10), Exprs::c(100), a, Exprs::c(0)},
                                  {}, {}),
         "E[<=10; 100] (min: a)"},
        {expression_t::createNary(PROBA_EXPECTED, {Exprs::c(1), Exprs::c(10), Exprs::c(100), a, Exprs::c(1)},
                                  {}, {}),
         "E[<=10; 100] (max: a)"},
        {expression_t::createNary(MITL_UNTIL, {a, Exprs::c(1), Exprs::c(2), b}, {}, {}), "aU[1;2]b"},
        {Exprs::bin(MITL_CONJ, a, b), "a/\\b"},
        {Exprs::bin(FORALL, i, Exprs::bin(LT, i, a)), "forall (i:(int)) i < a"},
        {expression_t(), ""},
    };
    // The expected text doubles as the failure message, since the rows have no names.
    for (const Case &c : cases) {
        EXPECT_EQ(c.text, c.e.toString()) << c.text;
    }
}

// The flag of toString selects := for assignments and must reach nested ones too, hence the
// assignment inside an assignment. The stream operator gives the same text as toString(false).
TEST(DataExpression, AssignmentFormAndStream) {
    Exprs x;
    expression_t e = Exprs::bin(ASSIGN, x.id("a"), Exprs::bin(ASSIGN, x.id("b"), Exprs::c(1)));
    EXPECT_EQ("a := (b := 1)", e.toString(true));
    EXPECT_EQ("a = (b = 1)", e.toString(false));
    std::ostringstream out;
    out << e;
    EXPECT_EQ("a = (b = 1)", out.str());
}

// Printing reports a tree it cannot render by throwing std::runtime_error, and the two message
// texts are part of what is checked.
TEST(DataExpression, PrintingFailures) {
    Exprs x;
    auto a = x.id("a");
    // Built from a kind and a position alone. The first row buries it two levels down, so the
    // error has to pass out through the printing of MINUS and PLUS.
    expression_t compare(PROBA_COMPARE, position_t());
    struct Case {
        expression_t e;
        const char *message;
    };
    // INT is a kind of type rather than an operation, and 153 lies just past the last kind; both
    // must fail like any other unprintable kind.
    const Case cases[] = {
        {Exprs::bin(PLUS, a, Exprs::bin(MINUS, a, compare)), "Strange expression"},
        {expression_t(INT, position_t()), "Strange expression"},
        {expression_t(static_cast<kind_t>(153), position_t()), "Strange expression"},
        {Exprs::un(NOT, Exprs::un(SCENARIO, a)), "Strange exception"},
        {Exprs::bin(SCENARIO_PAIR, a, a), "Strange exception"},
    };
    for (const Case &c : cases) {
        try {
            c.e.toString();
            // Reached only if toString returns normally; without it, a missing exception would let
            // the row pass.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
}

// The size follows from the kind, not from which children are set: PLUS made without operands
// still reports 2, so a nonzero size does not prove that the children are usable.
TEST(DataExpression, SizesAndFactories) {
    EXPECT_EQ(0u, expression_t().getSize());
    EXPECT_EQ(0u, expression_t(static_cast<kind_t>(153), position_t()).getSize());
    EXPECT_EQ(2u, expression_t(PLUS, position_t()).getSize()); // children present, empty

    // A LIST keeps its child count in the value field, so no children means value 0 and size 0.
    // With nothing below it to replace, subst returns the same node, which is why == holds here.
    expression_t list = expression_t::createNary(LIST, {}, position_t(3, 4), {});
    EXPECT_EQ(0, list.getValue());
    EXPECT_EQ(0u, list.getSize());
    EXPECT_TRUE(list.subst(symbol_t(), Exprs::c(1)) == list);
    EXPECT_EQ(3, list.getPosition().start);

    // Constants get their type from the factory, and that type has a position spanning 0 to
    // 2147483647, the largest 32-bit signed integer.
    expression_t k = Exprs::c(7);
    EXPECT_EQ(INT, k.getType().getKind());
    EXPECT_EQ(DOUBLE, expression_t::createDouble(1.5).getType().getKind());
    EXPECT_EQ(CONSTRAINT, expression_t::createDeadlock().getType().getKind());
    EXPECT_EQ(0, k.getType().getPosition().start);
    EXPECT_EQ(2147483647, k.getType().getPosition().end);

    // A list kind built through the fixed-arity factories keeps every child.
    Exprs x;
    expression_t call = Exprs::bin(FUNCALL, x.id("f"), x.id("a"));
    EXPECT_EQ(2u, call.getSize());
    EXPECT_EQ("f(a)", call.toString());

    // The clone has to carry the floating-point payload as well as the integer value.
    EXPECT_DOUBLE_EQ(2.25, expression_t::createDouble(2.25).clone().getDoubleValue());
}

TEST(DataExpression, StructuralEquality) {
    frame_t frame = frame_t::createFrame();
    symbol_t x1 = frame.addSymbol("x", type_t::create(INT));
    // A second symbol with the same name is accepted. Identifiers compare by symbol, so these two
    // differ although both print as x.
    symbol_t x2 = frame.addSymbol("x", type_t::create(INT));
    EXPECT_TRUE(Exprs::c(3).equal(Exprs::c(3)));
    EXPECT_FALSE(Exprs::c(3) == Exprs::c(3));
    EXPECT_FALSE(Exprs::c(3).equal(Exprs::c(4)));
    EXPECT_FALSE(expression_t::createIdentifier(x1).equal(expression_t::createIdentifier(x2)));
    // Tried in both orders because either side may be the empty handle.
    EXPECT_FALSE(expression_t().equal(expression_t::createDeadlock()));
    EXPECT_FALSE(expression_t::createDeadlock().equal(expression_t()));
    EXPECT_TRUE(expression_t().equal(expression_t()));
    EXPECT_TRUE(expression_t::createDouble(0.5).equal(expression_t::createDouble(0.5)));
    EXPECT_FALSE(expression_t::createDouble(0.5).equal(expression_t::createDouble(0.25)));
    // Kind and children both count; the type does not.
    auto sum = [&](int32_t v, kind_t k) {
        return expression_t::createBinary(k, expression_t::createIdentifier(x1), Exprs::c(v), {}, type_t());
    };
    // The positions differ too, (5, 6) against the default, and do not affect equality.
    EXPECT_TRUE(sum(1, PLUS).equal(expression_t::createBinary(
        PLUS, expression_t::createIdentifier(x1), Exprs::c(1), position_t(5, 6), type_t::create(INT))));
    EXPECT_FALSE(sum(1, PLUS).equal(sum(2, PLUS)));
    EXPECT_FALSE(sum(1, PLUS).equal(sum(1, MINUS)));
}

TEST(DataExpression, CloneAndSubstShareWhatTheyShould) {
    Exprs x;
    symbol_t n;
    expression_t a = x.id("a"), nId = x.id("n");
    // n stays empty until resolve fills it, which needs the id("n") call above to have added the
    // name.
    x.frame.resolve("n", n);
    expression_t e = Exprs::bin(PLUS, a, Exprs::bin(MULT, Exprs::c(2), a));

    // clone copies the root only: the new node points to the same children, in contrast to
    // deepClone further down.
    expression_t one = e.clone();
    EXPECT_FALSE(one == e);
    EXPECT_TRUE(one[0] == e[0]);
    EXPECT_TRUE(one[1] == e[1]);

    // No mention of n: an equal tree with new inner nodes and the same leaves.
    expression_t same = e.subst(n, Exprs::c(9));
    EXPECT_TRUE(same.equal(e));
    EXPECT_FALSE(same == e);
    EXPECT_FALSE(same[1] == e[1]);
    EXPECT_TRUE(same[0] == e[0]);
    EXPECT_TRUE(same[1][0] == e[1][0]);

    // The replacement handle is inserted as it is, not copied, so replaced[0] is the very node of
    // nine. The source tree is left alone and still prints n - 1.
    expression_t nine = Exprs::c(9);
    expression_t bounded = Exprs::bin(MINUS, nId, Exprs::c(1));
    expression_t replaced = bounded.subst(n, nine);
    EXPECT_TRUE(replaced[0] == nine);
    EXPECT_EQ("9 - 1", replaced.toString());
    EXPECT_EQ("n - 1", bounded.toString());

    // Here even the leaves are new nodes, though the tree remains structurally equal.
    expression_t deep = e.deepClone();
    EXPECT_TRUE(deep.equal(e));
    EXPECT_FALSE(deep[0] == e[0]);

    symbol_t b = x.frame.addSymbol("b", type_t::create(INT));
    symbol_t aSym;
    x.frame.resolve("a", aSym);
    EXPECT_EQ("b + 2 * b", e.deepClone(aSym, b).toString());

    // Re-resolving by name: in the frame first, then in the fallback; unknown names lose their symbol.
    frame_t other = frame_t::createFrame();
    // The BOOL type differs from the original a on purpose: matching goes by name, not by type.
    symbol_t otherA = other.addSymbol("a", type_t::create(BOOL));
    expression_t moved = e.deepClone(other, frame_t());
    EXPECT_TRUE(moved[0].getSymbol() == otherA);
    frame_t empty = frame_t::createFrame();
    // The empty frame knows no a, so the fallback supplies the original symbol.
    EXPECT_TRUE(e.deepClone(empty, x.frame)[0].getSymbol() == aSym);
    EXPECT_TRUE(e.deepClone(empty, frame_t())[0].getSymbol().empty());
}

// A handle must take hold of the new node before it lets go of the old one. In the opposite order,
// assigning e to itself would drop the last reference to the tree it is about to keep.
TEST(DataExpression, SelfAssignmentKeepsTheLastReference) {
    expression_t e = Exprs::bin(PLUS, Exprs::c(1), Exprs::c(2));
    expression_t &alias = e;
    e = alias;
    EXPECT_EQ("1 + 2", e.toString());

    // The child handle lives inside the node that the assignment releases.
    expression_t tree = Exprs::bin(MINUS, Exprs::bin(PLUS, Exprs::c(1), Exprs::c(2)), Exprs::c(3));
    tree = tree[0];
    EXPECT_EQ("1 + 2", tree.toString());
}

TEST(DataExpression, DesignatedSymbolsAndChanges) {
    Exprs x;
    auto a = x.id("a"), b = x.id("b"), i = x.id("i"), y = x.id("y"), z = x.id("z"), g = x.id("g");
    // Ignores the result of resolve, so an unknown name yields an empty symbol; use it only for
    // names already in the frame.
    auto sym = [&](const std::string &name) {
        symbol_t s;
        x.frame.resolve(name, s);
        return s;
    };

    // A function f(int& p, const int& q) that may change g and reads z.
    type_t intT = type_t::create(INT);
    type_t ftype = type_t::createFunction(
        intT,
        {type_t::createPrefix(intT, REF), type_t::createPrefix(type_t::createPrefix(intT, CONSTANT), REF)},
        {"p", "q"});
    // Calls are judged by these two sets rather than by a function body. The symbol receives the
    // address of record, which therefore lives until the end of the test.
    function_t record;
    record.changes.insert(sym("g"));
    record.dependencies.insert(sym("z"));
    symbol_t fs = x.frame.addSymbol("f", ftype, &record);
    expression_t f = expression_t::createIdentifier(fs);

    using Set = std::set<symbol_t>;
    auto changes = [](const expression_t &e) {
        Set s;
        e.collectChanges(s);
        return s;
    };
    // Writing a[i] changes the array a; the index i and the right-hand side b are only read.
    EXPECT_EQ(Set{sym("a")}, changes(Exprs::bin(ASSIGN, Exprs::bin(ARRAY, a, i), b)));
    // y is bound to the non-constant reference p and g comes from the record. z goes to the
    // constant reference q, so it is not a change.
    EXPECT_EQ((Set{sym("y"), sym("g")}), changes(Exprs::nary(FUNCALL, {f, y, z})));
    // Either branch may be the target of the assignment, so both count, but the condition a does
    // not.
    EXPECT_EQ((Set{sym("y"), sym("z")}),
              changes(Exprs::bin(ASSIGN, Exprs::tern(INLINE_IF, a, y, z), Exprs::c(1))));
    EXPECT_EQ(Set{sym("i")}, changes(Exprs::bin(PLUS, a, Exprs::un(PRE_INCREMENT, i))));
    EXPECT_TRUE(changes(Exprs::bin(PLUS, a, b)).empty());

    Set deps;
    // Collects the function symbol, both arguments and z from the record; g is absent because the
    // record lists it only as changed.
    Exprs::nary(FUNCALL, {f, y, b}).collectDependencies(deps);
    EXPECT_EQ((Set{fs, sym("y"), sym("b"), sym("z")}), deps);

    EXPECT_TRUE(Exprs::un(POST_DECREMENT, a).changesAnyVariable());
    EXPECT_FALSE(Exprs::bin(LT, a, b).changesAnyVariable());
    EXPECT_TRUE(Exprs::nary(FUNCALL, {f, y, z}).changesVariable({sym("g")}));
    EXPECT_FALSE(Exprs::nary(FUNCALL, {f, y, z}).changesVariable({sym("z")}));
    EXPECT_TRUE(Exprs::bin(LT, a, b).dependsOn({sym("b")}));
    // A comma designates its right operand and an array access its base, so (a, b[i]) leads to b
    // alone.
    EXPECT_TRUE(Exprs::bin(COMMA, a, Exprs::bin(ARRAY, b, i)).designatesAnyOf({sym("b")}));
    EXPECT_FALSE(Exprs::bin(COMMA, a, Exprs::bin(ARRAY, b, i)).designatesAnyOf({sym("i")}));

    EXPECT_TRUE(Exprs::bin(ARRAY, a, i).getSymbol() == sym("a"));
    // getSymbol has room for one answer and takes the first branch, y, where collectChanges above
    // reports both branches.
    EXPECT_TRUE(Exprs::tern(INLINE_IF, i, y, z).getSymbol() == sym("y"));
    EXPECT_TRUE(Exprs::bin(PLUS, a, b).getSymbol().empty());
    EXPECT_TRUE(g.getSymbol() == sym("g"));
}

TEST(DataExpression, FloatingPointUse) {
    Exprs x;
    auto a = x.id("a");
    EXPECT_FALSE(expression_t().usesFloatingPoint());
    EXPECT_FALSE(Exprs::bin(PLUS, a, Exprs::c(1)).usesFloatingPoint());
    EXPECT_TRUE(Exprs::bin(PLUS, a, expression_t::createDouble(1.0)).usesFloatingPoint());
    // LN alone is enough, even though its operand is an int.
    EXPECT_TRUE(Exprs::bin(PLUS, a, Exprs::un(LN, a)).usesFloatingPoint());
    // Both operands are ints, so the result can come only from the type set on the root, which
    // must be recognised beneath its CONSTANT prefix.
    expression_t typed = Exprs::bin(PLUS, a, a);
    typed.setType(type_t::createPrefix(type_t::create(FLOATING), CONSTANT));
    EXPECT_TRUE(typed.usesFloatingPoint());
}
