// Long flat chains of +, && and ||: read into shallow trees, printed as written, same values.

#include "model/clockexpr.h"
#include "model/variable.h"
#include "support/compiledmodel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

using support::CompiledModel;

namespace {

const char *const tail =
    "\nprocess P() { clock x; state S; init S; trans S -> S { guard x >= 0; }; } system P;\n";

// "first op second op ... op last" with `count` operands of which only the last is `last`.
std::string chain(const std::string &operand, const std::string &op, int count, const std::string &last) {
    std::string text = operand;
    for (int k = 2; k < count; ++k) {
        text += op + operand;
    }
    return text + op + last;
}

const ZEDA::expression_t &initialiserOf(CompiledModel &m, const char *name) {
    for (const ZEDA::variable_t &v : m.parsed->getGlobals().variables) {
        if (v.symbol.getName() == name) {
            return v.initialiser;
        }
    }
    throw std::runtime_error(std::string("no variable ") + name);
}

} // namespace

TEST(CompilerChains, LongChainsAreShallowAndKeepTheirValues) {
    constexpr int n = 20000;
    const struct {
        const char *name;
        const char *declaration;
        std::string initialiser;
        int32_t value;
    } cases[] = {
        {"sum", "int[0,100000]", chain("1", " + ", n, "1"), n},
        // The checker folds constants only to a bounded depth, so a long flat sum used as a bound must be
        // shallow.
        {"N", "const int", chain("1", " + ", n, "1"), n},
        {"bounded", "int[0,N]", "N", n},
        {"any", "bool", chain("0", " || ", n, "1"), 1},
        {"none", "bool", chain("0", " || ", n, "0"), 0},
        {"all", "bool", chain("1", " && ", n, "1"), 1},
        {"notAll", "bool", chain("1", " && ", n, "0"), 0},
        // Integer sums wrap, so their grouping does not matter even past the range.
        {"wraps", "int[-2147483648,2147483647]", chain("2147483647", " + ", 4, "2147483647"), -4},
    };
    std::string text;
    for (const auto &c : cases) {
        text += std::string(c.declaration) + " " + c.name + " = " + c.initialiser + ";\n";
    }
    CompiledModel m;
    ASSERT_TRUE(m.compile(text + tail));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ZEDA::expression_t &init = initialiserOf(m, c.name);
        EXPECT_LE(init.getDepth(), 40u);
        EXPECT_TRUE(init.toString() == c.initialiser); // too long to print
        EXPECT_EQ(m.compiler->evaluateConstant(init), c.value);
    }
    EXPECT_EQ(m.system->findVariable("sum")->getInitialValue(), n);
}

TEST(CompilerChains, LongGuardOfClockConstraintsIsOneConjunction) {
    constexpr int n = 20000;
    const std::string guard = chain("x >= 1", " && ", n, "y < 5");
    const std::string forall = "forall (i : int[0," + std::to_string(n - 1) + "]) x >= i";
    CompiledModel m;
    ASSERT_TRUE(m.compile("clock x, y;\nprocess P() { state S; init S; trans S -> S { guard " + guard +
                          "; }, S -> S { guard " + forall + "; }; } system P;"));
    auto edge = m.parsed->getProcesses().front().instantiated->edges.begin();
    EXPECT_TRUE(edge->guard.toString() == guard); // too long to print
    for (int k = 0; k < 2; ++k, ++edge) {
        base::Pointer<Expression> formula = m.compiler->compileFormula(edge->guard, nullptr);
        const auto *conjunction = dynamic_cast<const ClockExpr *>(formula.get());
        ASSERT_NE(conjunction, nullptr) << k;
        ASSERT_EQ(conjunction->getConstraints().size(), size_t(n)) << k;
    }
}

namespace {

// A random tree of +, && and || over integer constants, printed with the parentheses the printer
// keeps, and its value as evaluated left to right with wrapping sums.
struct RandomChain {
    std::mt19937 random;
    explicit RandomChain(uint32_t seed) : random(seed) {}

    static int precedence(char op) { return op == '+' ? 70 : op == '&' ? 8 : 7; }

    // Writes a tree of `operands` operands; answers its value and the precedence of its top.
    int32_t build(int operands, std::string &text, int &top) {
        if (operands == 1) {
            static const int32_t constants[] = {0, 1, 2, 7, 2147483600, 2147483647};
            const int32_t value = constants[random() % 6];
            text += std::to_string(value);
            top = 1000;
            return value;
        }
        const char op = "+&|"[random() % 3];
        const int left = 1 + int(random() % uint32_t(operands - 1));
        std::string leftText;
        std::string rightText;
        int leftTop = 0;
        int rightTop = 0;
        const int32_t a = build(left, leftText, leftTop);
        const int32_t b = build(operands - left, rightText, rightTop);
        const int p = precedence(op);
        text += leftTop < p ? "(" + leftText + ")" : leftText;
        text += op == '+' ? " + " : op == '&' ? " && " : " || ";
        text += rightTop <= p ? "(" + rightText + ")" : rightText;
        top = p;
        if (op == '+') {
            return int32_t(uint32_t(a) + uint32_t(b));
        }
        return op == '&' ? (a != 0 && b != 0) : (a != 0 || b != 0);
    }
};

} // namespace

TEST(CompilerChains, RegroupingKeepsValuesAndTextOfRandomTrees) {
    RandomChain generator(38);
    for (int round = 0; round < 60; ++round) {
        std::string text;
        int top = 0;
        const int32_t value = generator.build(1 + round % 30, text, top);
        CompiledModel m;
        ASSERT_TRUE(m.compile("int[-2147483648,2147483647] r = " + text + ";" + tail)) << text;
        EXPECT_EQ(initialiserOf(m, "r").toString(), text);
        EXPECT_EQ(m.system->findVariable("r")->getInitialValue(), value) << text;
    }
}
