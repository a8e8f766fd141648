// Random double expressions in the model language against an evaluator written here from the
// language's rules: IEEE arithmetic, ints converted where they meet a double, division refused within
// one machine epsilon of zero, the checks of sqrt, ln, log, pow and fint, pow by binary powering for a
// whole exponent, the C library for the other functions, comparisons false on NaN. Each expression is
// run in an update with the optimiser on and off, and computed while compiling as a constant's
// initialiser; the value or the error must be the evaluator's every way.

#include "base/exceptions.h"
#include "compiler/bytecode.h"
#include "compiler/program.h"
#include "model/concretestate.h"
#include "model/edge.h"
#include "model/process.h"
#include "model/variable.h"
#include "support/compiledmodel.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace {

/// A run-time error of the language, with its message.
struct Failure {
    // Compared as text with the message of the compiled model's exception, so it must match that
    // wording exactly.
    std::string message;
};

/// A value of the evaluator: an int or a double.
struct Value {
    // Selects which of the two numbers counts; the other is 0. Code that reads d directly must
    // know that its operand is a double, since an int would silently read as 0.0. Where either may
    // occur, asDouble() converts.
    bool isDouble;
    double d;
    int32_t i;
    double asDouble() const { return isDouble ? d : double(i); }
};

Value ofDouble(double d) {
    return {true, d, 0};
}
Value ofInt(int32_t i) {
    return {false, 0.0, i};
}

// Seventeen significant digits are enough to read back the same double, so the model gets exactly
// the value the evaluator uses, and equal texts mean equal values.
std::string literal(double d) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", d);
    std::string s = text;
    // The scanner reads a double only with a point or an exponent.
    if (s.find_first_of(".e") == std::string::npos) {
        // The value 3.0 prints as "3" and becomes "3.0", while 1e308 prints as "1e+308" and stays
        // as it is.
        s += ".0";
    }
    return s;
}

/// An expression: its text twice (over the variables, and over the constants that hold their
/// values) and its evaluation.
struct Expr {
    // Both texts and eval must describe the same computation. The closures hold copies of the
    // values and of their operands' closures, so an expression stays usable after its parts are
    // gone.
    std::string text, constText;
    std::function<Value()> eval;
    // Must agree with the kind of Value that eval returns, because power() chooses its method from
    // this flag.
    bool isDouble;
    bool wholeLiteral = false; // a double literal that pow takes as an int exponent
};

// The variables: a and b double, i int; their constant twins A, B and I.
struct Values {
    double a, b;
    int32_t i;
};

class Generator {
public:
    explicit Generator(uint32_t seed) : random(seed) {}

    // Returns 0 to n - 1, so n must be positive. The standard fixes the output of mt19937, and a
    // plain remainder keeps a seed's expressions the same across standard libraries, which
    // uniform_int_distribution doesn't promise.
    int pick(int n) { return int(random() % unsigned(n)); }

    double doubleValue() {
        // 1e-17 and 1e-15 lie on either side of the machine epsilon, about 2.2e-16, so as divisors
        // the first is refused and the second is used. 1e308 makes products overflow to infinity,
        // which can lead on to NaN.
        static const double SPECIAL[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -8.0, 3.0, 1e308, 1e-17, 1e-15, 0.1};
        // A third of the values are eighths from -125.0 to 125.0, which binary floating point
        // holds exactly: a draw of 1004 gives 4 / 8 = 0.5.
        return pick(3) == 0 ? double(pick(2001) - 1000) / 8.0 : SPECIAL[pick(12)];
    }

    // A stored double keeps one zero, so the variables never hold -0.0 while their constants would.
    Values values() {
        const double a = doubleValue();
        const double b = doubleValue();
        // The test a == 0.0 is true for -0.0 as well, so it becomes 0.0. The int runs from -10 to
        // 10.
        return {a == 0.0 ? 0.0 : a, b == 0.0 ? 0.0 : b, int32_t(pick(21) - 10)};
    }

    // Builds both texts and the evaluation side by side, and the result is a double in each case,
    // so callers may read d from it. One call in five stops at a leaf early, which varies the
    // shape of the trees; depth 0 or less always stops.
    Expr doubleExpr(int depth, const Values &v) {
        if (depth <= 0 || pick(5) == 0) {
            return doubleLeaf(v);
        }
        switch (pick(11)) {
        case 0:
        case 1:
        case 2: {
            static const char *const OPS[] = {" + ", " - ", " * ", " / "};
            const int op = pick(4);
            // One side may be an int, converted.
            const int side = pick(4);
            // Side 0 makes the left operand an int, side 1 the right one, and 2 or 3 neither. Two
            // ints never meet, since the language would then use integer arithmetic, where 1 / 2
            // isn't 0.5.
            Expr l = side == 0 ? intExpr(depth - 1, v) : doubleExpr(depth - 1, v);
            Expr r = side == 1 ? intExpr(depth - 1, v) : doubleExpr(depth - 1, v);
            return binary(l, OPS[op], r, [op](double x, double y) {
                switch (op) {
                case 0:
                    return x + y;
                case 1:
                    return x - y;
                case 2:
                    return x * y;
                default:
                    // Both ends are included. A NaN divisor fails both comparisons and is divided
                    // by, giving NaN and no error.
                    if (y >= -DBL_EPSILON && y <= DBL_EPSILON) {
                        throw Failure{"Division by zero"};
                    }
                    return x / y;
                }
            });
        }
        case 3: {
            Expr x = doubleExpr(depth - 1, v);
            return {"-(" + x.text + ")", "-(" + x.constText + ")", [e = x.eval] { return ofDouble(-e().d); },
                    true};
        }
        case 4:
        case 5:
            return function(depth, v);
        case 6:
            return power(depth, v);
        case 7: {
            Expr c = boolExpr(depth - 1, v);
            Expr t = doubleExpr(depth - 1, v);
            Expr f = doubleExpr(depth - 1, v);
            // Evaluates just the branch that is taken, so an error in the other one must not
            // appear: (a < b ? a / 0.0 : b) fails when a is less than b and otherwise gives b.
            return {"(" + c.text + " ? " + t.text + " : " + f.text + ")",
                    "(" + c.constText + " ? " + t.constText + " : " + f.constText + ")",
                    [c = c.eval, t = t.eval, f = f.eval] { return c().i != 0 ? t() : f(); }, true};
        }
        case 8: {
            // A sum of terms in its bound variable.
            const int hi = pick(3);
            // With a bound of 2 and the scale a, the texts are (sum (k : int[0,2]) k * a) and (0.0
            // + 0 * A + 1 * A + 2 * A). The evaluator adds from 0.0 in that order too, because
            // another order could round differently.
            Expr scale = doubleLeaf(v);
            // A constant may not read a bound variable: it adds the terms itself, in the same order.
            std::string expanded = "(0.0";
            for (int k = 0; k <= hi; ++k) {
                expanded += " + " + std::to_string(k) + " * " + scale.constText;
            }
            return {"(sum (k : int[0," + std::to_string(hi) + "]) k * " + scale.text + ")", expanded + ")",
                    [hi, s = scale.eval] {
                        double total = 0.0;
                        for (int k = 0; k <= hi; ++k) {
                            total += double(k) * s().d;
                        }
                        return ofDouble(total);
                    },
                    true};
        }
        default:
            return doubleLeaf(v);
        }
    }

private:
    // Shared by all the draws, so their order decides what a seed produces. Operands are therefore
    // built in separate statements and not as arguments of one call, whose order of evaluation C++
    // leaves open.
    std::mt19937 random;

    Expr doubleLeaf(const Values &v) {
        switch (pick(4)) {
        case 0:
            return {"a", "A", [d = v.a] { return ofDouble(d); }, true};
        case 1:
            return {"b", "B", [d = v.b] { return ofDouble(d); }, true};
        default: {
            const double d = doubleValue();
            // As a literal 3.0 counts as whole, but 0.5, -8.0 and -0.0 don't, and 1e308 is too
            // large for an int. The variables above keep the flag false even when they hold 3.0,
            // since the rule goes by the text and not by the value.
            Expr e{literal(d), literal(d), [d] { return ofDouble(d); }, true};
            // A negative one is the negation of a literal, an expression.
            e.wholeLiteral = !std::signbit(d) && std::trunc(d) == d && d < 2147483647.0;
            return e;
        }
        }
    }

    // The result is an int in each case, either from fint of a double, which needs depth left, or
    // from a leaf.
    Expr intExpr(int depth, const Values &v) {
        if (depth > 0 && pick(3) == 0) {
            Expr x = doubleExpr(depth - 1, v);
            return {"fint(" + x.text + ")", "fint(" + x.constText + ")",
                    [e = x.eval] {
                        const double d = e().d;
                        // Written as a negated range so that NaN is refused too. The conversion
                        // drops the fraction, so 2147483647.5 is still accepted and gives
                        // 2147483647, while 2147483648.0 is refused.
                        if (!(d > -2147483649.0 && d < 2147483648.0)) {
                            throw Failure{"Double value out of int range"};
                        }
                        return ofInt(int32_t(d));
                    },
                    false};
        }
        if (pick(2) == 0) {
            return {"i", "I", [i = v.i] { return ofInt(i); }, false};
        }
        // From -5 to 5, in parentheses so that a negative number stays one operand wherever it is
        // inserted.
        const int32_t k = pick(11) - 5;
        return {"(" + std::to_string(k) + ")", "(" + std::to_string(k) + ")", [k] { return ofInt(k); },
                false};
    }

    Expr boolExpr(int depth, const Values &v) {
        static const char *const OPS[] = {" < ", " <= ", " == ", " != ", " >= ", " > "};
        const int op = pick(6);
        Expr l = doubleExpr(depth - 1, v);
        Expr r = pick(4) == 0 ? intExpr(depth - 1, v) : doubleExpr(depth - 1, v);
        // Called for its two texts; the function that returns 0.0 never runs, because eval is
        // replaced straight away. The left side is always a double, so an int on the right is
        // converted.
        Expr e = binary(l, OPS[op], r, [](double, double) { return 0.0; });
        e.eval = [op, l = l.eval, r = r.eval] {
            const double x = l().asDouble();
            const double y = r().asDouble();
            // The entries must keep the order of OPS, since op indexes both. When x or y is NaN
            // only the entry for != is true.
            const bool t[] = {x<y, x <= y, x == y, x != y, x >= y, x> y};
            return ofInt(t[op]);
        };
        e.isDouble = false;
        if (pick(3) == 0) {
            // The text from binary() is already in parentheses, so the negation covers the whole
            // comparison. It isn't the same as the opposite operator: with a NaN, !(x < y) is true
            // but x >= y is false.
            e.text = "!" + e.text;
            e.constText = "!" + e.constText;
            // Captures a copy of the old closure before the assignment replaces it; a reference to
            // e would make the new closure call itself.
            e.eval = [inner = e.eval] { return ofInt(inner().i == 0); };
        }
        return e;
    }

    // Evaluates the left side fully before the right, which decides the error when both fail:
    // sqrt(-1.0) + ln(0.0) gives "Sqrt of negative number". Both sides are done before f makes its
    // own check, such as the one for division.
    static Expr binary(const Expr &l, const char *op, const Expr &r,
                       const std::function<double(double, double)> &f) {
        return {"(" + l.text + op + r.text + ")", "(" + l.constText + op + r.constText + ")",
                [f, l = l.eval, r = r.eval] {
                    const double x = l().asDouble();
                    return ofDouble(f(x, r().asDouble()));
                },
                true};
    }

    Expr function(int depth, const Values &v) {
        struct Function {
            const char *name;
            std::function<double(double)> f;
        };
        // Just sqrt, ln and log refuse arguments. The others pass on what the C library returns,
        // so asin(2.0) is NaN and not an error. A NaN argument also gets through the three checks,
        // as its comparisons are false.
        static const Function ONE[] = {{"sqrt",
                                        [](double x) {
                                            if (x < 0) {
                                                throw Failure{"Sqrt of negative number"};
                                            }
                                            return std::sqrt(x);
                                        }},
                                       {"ln",
                                        [](double x) {
                                            if (x <= 0) {
                                                throw Failure{"Log of non-positive number"};
                                            }
                                            return std::log(x);
                                        }},
                                       {"log",
                                        [](double x) {
                                            if (x <= 0) {
                                                throw Failure{"Log of non-positive number"};
                                            }
                                            // Results are compared to the last digit, and this
                                            // quotient may round differently from std::log10, so
                                            // log and log10 can't share one entry.
                                            return std::log(x) / 2.302585092994046;
                                        }},
                                       {"exp", [](double x) { return std::exp(x); }},
                                       {"cos", [](double x) { return std::cos(x); }},
                                       {"sin", [](double x) { return std::sin(x); }},
                                       {"fabs", [](double x) { return std::fabs(x); }},
                                       {"ceil", [](double x) { return std::ceil(x); }},
                                       {"floor", [](double x) { return std::floor(x); }},
                                       {"round", [](double x) { return std::round(x); }},
                                       {"trunc", [](double x) { return std::trunc(x); }},
                                       {"cbrt", [](double x) { return std::cbrt(x); }},
                                       {"exp2", [](double x) { return std::exp2(x); }},
                                       {"log2", [](double x) { return std::log2(x); }},
                                       {"log10", [](double x) { return std::log10(x); }},
                                       {"tan", [](double x) { return std::tan(x); }},
                                       {"asin", [](double x) { return std::asin(x); }},
                                       {"atan", [](double x) { return std::atan(x); }},
                                       {"tanh", [](double x) { return std::tanh(x); }}};
        if (pick(3) == 0) {
            static const char *const NAMES[] = {"fmod", "fmin", "fmax", "atan2", "hypot"};
            // k indexes NAMES and selects the case below, so both must keep the same order. Both
            // arguments come from doubleExpr(), which is why d is read without a conversion.
            const int k = pick(5);
            Expr x = doubleExpr(depth - 1, v);
            Expr y = doubleExpr(depth - 1, v);
            return {std::string(NAMES[k]) + "(" + x.text + ", " + y.text + ")",
                    std::string(NAMES[k]) + "(" + x.constText + ", " + y.constText + ")",
                    [k, x = x.eval, y = y.eval] {
                        const double p = x().d;
                        const double q = y().d;
                        switch (k) {
                        case 0:
                            return ofDouble(std::fmod(p, q));
                        case 1:
                            return ofDouble(std::fmin(p, q));
                        case 2:
                            return ofDouble(std::fmax(p, q));
                        case 3:
                            return ofDouble(std::atan2(p, q));
                        default:
                            return ofDouble(std::hypot(p, q));
                        }
                    },
                    true};
        }
        // The choice follows the size of the table, so a new entry is picked up without a change
        // here. One argument in five is an int, hence asDouble() in the evaluation.
        const Function &f = ONE[pick(int(std::size(ONE)))];
        Expr x = pick(5) == 0 ? intExpr(depth - 1, v) : doubleExpr(depth - 1, v);
        return {std::string(f.name) + "(" + x.text + ")", std::string(f.name) + "(" + x.constText + ")",
                [fn = f.f, x = x.eval] { return ofDouble(fn(x().asDouble())); }, true};
    }

    Expr power(int depth, const Values &v) {
        Expr base = doubleExpr(depth - 1, v);
        Expr exponent = pick(3) == 0 ? intExpr(depth - 1, v) : doubleExpr(depth - 1, v);
        // An int exponent, or a literal with a whole value, is a power by binary powering.
        const bool whole = !exponent.isDouble || exponent.wholeLiteral;
        return {"pow(" + base.text + ", " + exponent.text + ")",
                "pow(" + base.constText + ", " + exponent.constText + ")",
                [whole, b = base.eval, e = exponent.eval] {
                    const double x = b().d;
                    const Value y = e();
                    if (whole) {
                        // Uses the compiler's own powering routine, since std::pow may round the
                        // last digit differently. The cast of a literal is within range, because
                        // wholeLiteral admits just values from 0 up to below 2147483647.
                        return ofDouble(ByteCode::powInt(x, y.isDouble ? int32_t(y.d) : y.i));
                    }
                    // A negative base needs a whole exponent: -8.0 to the power 0.5 fails, but
                    // with an exponent variable that holds 3.0 the result is -512. A NaN exponent
                    // differs from itself and so fails here as well.
                    if (x < 0 && std::trunc(y.d) != y.d) {
                        throw Failure{"Bad values for pow"};
                    }
                    return ofDouble(std::pow(x, y.d));
                },
                true};
    }
};

// Used for the expected and the actual value alike, so the comparison is one of texts. It ignores
// the sign of zero and the kind of NaN; an infinity becomes "inf.0", which is no literal of the
// language but matches itself.
std::string describe(double d) {
    if (std::isnan(d)) {
        return "nan";
    }
    // Stored doubles keep one zero.
    return literal(d == 0.0 ? 0.0 : d);
}

std::string declarations(const Values &v) {
    return "const double A = " + literal(v.a) + ", B = " + literal(v.b) +
           "; const int I = " + std::to_string(v.i) + ";\ndouble a = A, b = B; int i = I;\n";
}

/// The value of res after the update, or the error; a compile-time error is the outcome too.
std::string run(const std::string &model) {
    // A refused model gets a prefix that no expected outcome has, so it can't pass as a language
    // error. An exception from compiling returns its message without a position.
    support::CompiledModel m;
    try {
        if (!m.compile(model)) {
            return "not accepted: " + support::errorText(*m.parsed);
        }
    } catch (const std::exception &e) {
        return e.what();
    }
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    try {
        // Relies on PROCESS declaring a single process with a single edge, whose update assigns
        // e() to res.
        m.system->getProcesses()[0]->getEdges()[0]->getUpdate()->evaluate(state.get());
    } catch (const CannotEvaluateExpression &e) {
        return std::string(e.what()) + " at " + std::to_string(m.offsetOf(e.getPosition()));
    }
    return describe(m.system->findVariable("res")->getDouble(state.get()));
}

/// The outcome without the position of an error.
std::string withoutPosition(const std::string &outcome) {
    // "Division by zero at 57" becomes "Division by zero". Without " at " find returns npos and
    // substr keeps the whole text, so values pass unchanged. No message of the evaluator contains
    // " at ".
    return outcome.substr(0, outcome.find(" at "));
}

const char *const PROCESS = "process P() { state s0, s1; init s0; trans s0 -> s1 { assign res = e(); }; }\n"
                            "system P;\n";

} // namespace

TEST(DoubleDifferential, expressionsComputeAsTheLanguageDefines) {
    Generator generator(soak::seed(20261217));
    const int cases = soak::cases(300, 20000);
    int errors = 0;
    for (int n = 0; n < cases; ++n) {
        const Values v = generator.values();
        const Expr e = generator.doubleExpr(3, v);
        std::string want;
        try {
            want = describe(e.eval().asDouble());
        } catch (const Failure &failure) {
            want = failure.message;
            ++errors;
        }
        const std::string atRunTime =
            declarations(v) + "double res;\ndouble e() { return " + e.text + "; }\n" + PROCESS;
        // The optimiser keeps the error's position too.
        std::string positioned[2];
        // The flag also serves as the index: positioned[1] is the outcome with the optimiser and
        // positioned[0] the one without.
        for (const bool optimise : {true, false}) {
            Program::setOptimiserDisabled(!optimise);
            positioned[optimise] = run(atRunTime);
            // Turned back on before the assertion, because a failed ASSERT returns from the test
            // at once and the setting would otherwise carry over to later tests.
            Program::setOptimiserDisabled(false);
            ASSERT_EQ(withoutPosition(positioned[optimise]), want)
                << "case " << n << (optimise ? "" : " without the optimiser") << ":\n"
                << atRunTime;
        }
        ASSERT_EQ(positioned[true], positioned[false]) << "case " << n << ":\n" << atRunTime;
        // The expression now initialises a constant, so its error must arise while compiling. The
        // outcome is compared whole: an error raised during the update would carry " at " and an
        // offset, and so would not match.
        const std::string atCompileTime = declarations(v) + "const double C = " + e.constText +
                                          ";\ndouble res;\ndouble e() { return C; }\n" + PROCESS;
        ASSERT_EQ(run(atCompileTime), want) << "case " << n << " computed while compiling:\n"
                                            << atCompileTime;
    }
    // For 300 cases this asks for more than 6 errors, and the next line for fewer than 150, so
    // that both values and errors are really compared.
    EXPECT_GT(errors, cases / 50);
    EXPECT_LT(errors, cases / 2);
}
