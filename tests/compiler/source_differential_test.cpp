// Random functions in the model language, compiled and run on a state, against an evaluator written
// here from the language's rules: 32-bit wrapping arithmetic, division truncated toward zero, shift
// counts taken modulo 32, short-circuit && || imply ?: forall exists but not xor, stores checked against the
// declared range, and operands evaluated left to right. The program text uses as few parentheses as
// the operator precedences allow, so the parser's grouping is checked too. After the run the global
// variables and the error, if any, must be the same, with the optimiser on and off.

#include "base/exceptions.h"
#include "compiler/program.h"
#include "model/concretestate.h"
#include "model/edge.h"
#include "model/process.h"
#include "model/variable.h"
#include "support/compiledmodel.h"
#include "support/soak.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// A run-time error of the language, with its message.
struct Failure {
    std::string message;
};

/// The early return of a function.
struct Returned {};

enum class Op {
    constant,
    variable,
    element,
    neg,
    plus,
    minus,
    mult,
    div,
    mod,
    band,
    bor,
    bxor,
    lsh,
    rsh,
    min,
    max,
    lt,
    le,
    eq,
    ne,
    ge,
    gt,
    land,
    lor,
    lxor,
    imply,
    lnot,
    cond,
    sum,
    forall,
    exists,
    call,
    callH
};

/// An expression; a variable is named, an element is w[kids[0]], an iterator is a variable "j<k>".
struct Expr {
    Op op;
    int32_t value = 0;
    std::string name;
    std::vector<Expr> kids;
};

Expr node(Op op, std::vector<Expr> kids) {
    return Expr{op, 0, "", std::move(kids)};
}

Expr leaf(int32_t value) {
    return Expr{Op::constant, value, "", {}};
}

Expr named(const std::string &name) {
    return Expr{Op::variable, 0, name, {}};
}

// The binary operators: their text and binding strength, weakest first. They group to the left; ?:
// binds more weakly than all of them and groups to the right, the unary operators more strongly.
struct Operator {
    Op op;
    int level;
    const char *text;
};

const Operator OPERATORS[] = {
    {Op::lor, 2, " || "},  {Op::lxor, 2, " xor "}, {Op::imply, 2, " imply "}, {Op::land, 3, " && "},
    {Op::bor, 4, " | "},   {Op::bxor, 5, " ^ "},   {Op::band, 6, " & "},      {Op::eq, 7, " == "},
    {Op::ne, 7, " != "},   {Op::lt, 8, " < "},     {Op::le, 8, " <= "},       {Op::ge, 8, " >= "},
    {Op::gt, 8, " > "},    {Op::min, 9, " <? "},   {Op::max, 9, " >? "},      {Op::lsh, 10, " << "},
    {Op::rsh, 10, " >> "}, {Op::plus, 11, " + "},  {Op::minus, 11, " - "},    {Op::mult, 12, " * "},
    {Op::div, 12, " / "},  {Op::mod, 12, " % "}};

const Operator *binaryOperator(Op op) {
    for (const Operator &o : OPERATORS) {
        if (o.op == op) {
            return &o;
        }
    }
    return nullptr;
}

int level(Op op) {
    if (const Operator *o = binaryOperator(op)) {
        return o->level;
    }
    return op == Op::cond ? 1 : op == Op::neg || op == Op::lnot ? 13 : 14;
}

const char *symbol(Op op) {
    return binaryOperator(op)->text;
}

void print(std::ostream &os, const Expr &e);

// A child of a binary operator, in parentheses where its own operator binds less strongly, or as
// strongly on the right (the grouping is to the left).
void operand(std::ostream &os, const Expr &child, int parent, bool right) {
    const int own = level(child.op);
    if (own < parent || (right && own == parent)) {
        os << '(';
        print(os, child);
        os << ')';
    } else {
        print(os, child);
    }
}

void print(std::ostream &os, const Expr &e) {
    switch (e.op) {
    case Op::constant:
        os << e.value;
        return;
    case Op::variable:
        os << e.name;
        return;
    case Op::element:
        os << "w[";
        print(os, e.kids[0]);
        os << ']';
        return;
    case Op::neg:
    case Op::lnot:
        // "- -a" would scan as a decrement.
        os << (e.op == Op::neg ? "-" : "!");
        if (level(e.kids[0].op) <= level(e.op)) {
            os << '(';
            print(os, e.kids[0]);
            os << ')';
        } else {
            print(os, e.kids[0]);
        }
        return;
    case Op::cond:
        operand(os, e.kids[0], 2, false);
        os << " ? ";
        operand(os, e.kids[1], 1, false);
        os << " : ";
        operand(os, e.kids[2], 1, false);
        return;
    case Op::sum:
    case Op::forall:
    case Op::exists:
        // The body reaches as far to the right as it can.
        os << (e.op == Op::sum      ? "(sum ("
               : e.op == Op::forall ? "(forall ("
                                    : "(exists (")
           << e.name << " : int[0," << e.value << "]) ";
        print(os, e.kids[0]);
        os << ')';
        return;
    case Op::call:
    case Op::callH:
        os << (e.op == Op::call ? "g(" : "h(");
        for (size_t k = 0; k < e.kids.size(); ++k) {
            os << (k ? ", " : "");
            print(os, e.kids[k]);
        }
        os << ')';
        return;
    default:
        operand(os, e.kids[0], level(e.op), false);
        os << symbol(e.op);
        operand(os, e.kids[1], level(e.op), true);
        return;
    }
}

std::string text(const Expr &e) {
    std::ostringstream os;
    print(os, e);
    return os.str();
}

enum class Kind { assign, compound, increment, setFlag, branch, loop, call, assertion, leave, block };

struct Stmt {
    Kind kind;
    Op op = Op::plus;        // the operator of a compound assignment
    int form = 0;            // increment: 0 x++, 1 x--, 2 ++x, 3 --x; loop: the last iterator value
    std::string name;        // the loop's iterator
    std::vector<Expr> exprs; // target first where there is one
    std::vector<Stmt> body;  // branch: then, else (optional); loop and block: the statements
};

Stmt stmt(Kind kind, std::vector<Expr> exprs, Op op = Op::plus, int form = 0) {
    return Stmt{kind, op, form, "", std::move(exprs), {}};
}

void print(std::ostream &os, const Stmt &s, int indent) {
    const std::string pad(size_t(indent) * 2, ' ');
    os << pad;
    switch (s.kind) {
    case Kind::assign:
        os << text(s.exprs[0]) << " = " << text(s.exprs[1]) << ";\n";
        return;
    case Kind::compound: {
        const std::string op = symbol(s.op); // " + "
        os << text(s.exprs[0]) << op.substr(0, op.size() - 1) << "= " << text(s.exprs[1]) << ";\n";
        return;
    }
    case Kind::increment: {
        static const char *const FORMS[] = {"%++", "%--", "++%", "--%"};
        const std::string form = FORMS[s.form];
        const size_t at = form.find('%');
        os << form.substr(0, at) << text(s.exprs[0]) << form.substr(at + 1) << ";\n";
        return;
    }
    case Kind::setFlag:
        os << "f = " << text(s.exprs[0]) << ";\n";
        return;
    case Kind::branch:
        os << "if (" << text(s.exprs[0]) << ")\n";
        if (s.body.size() > 1 && (s.body[0].kind == Kind::branch || s.body[0].kind == Kind::leave)) {
            // An else belongs to the nearest if.
            print(os, Stmt{Kind::block, Op::plus, 0, "", {}, {s.body[0]}}, indent);
        } else {
            print(os, s.body[0], indent + 1);
        }
        if (s.body.size() > 1) {
            os << pad << "else\n";
            print(os, s.body[1], indent + 1);
        }
        return;
    case Kind::loop:
        os << "for (" << s.name << " : int[0," << s.form << "]) {\n";
        for (const Stmt &inner : s.body) {
            print(os, inner, indent + 1);
        }
        os << pad << "}\n";
        return;
    case Kind::call:
        os << text(s.exprs[0]) << " = " << text(s.exprs[1]) << ";\n";
        return;
    case Kind::assertion:
        os << "assert " << text(s.exprs[0]) << ";\n";
        return;
    case Kind::leave:
        os << "if (" << text(s.exprs[0]) << ") return;\n";
        return;
    case Kind::block:
        os << "{\n";
        for (const Stmt &inner : s.body) {
            print(os, inner, indent + 1);
        }
        os << pad << "}\n";
        return;
    }
}

/// int's range, which w's elements and the locals have; a and b are int[-50,50], c is int[0,7].
constexpr int32_t INT_LO = -32767, INT_HI = 32767;
const char *const FUNCTIONS = "int g(int p, int &q) { q = q + p; return q * 2 - p; }\n"
                              "int h(int p) { int s = 0; for (j : int[0,3]) { if (s > p) return s; "
                              "s += w[j]; } return s; }\n";

/// The evaluator of the language's rules.
class Machine {
public:
    std::map<std::string, int32_t> vars; // globals, w's elements as "w[k]", the local t, iterators

    static int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

    std::pair<int32_t, int32_t> range(const std::string &name) const {
        if (name == "a" || name == "b")
            return {-50, 50};
        if (name == "c")
            return {0, 7};
        if (name == "f")
            return {0, 1};
        return {INT_LO, INT_HI};
    }

    void store(const std::string &name, int32_t v) {
        const auto [lo, hi] = range(name);
        if (v < lo || v > hi) {
            throw Failure{"Assignment is out of range"};
        }
        vars[name] = v;
    }

    int32_t index(int32_t k) const {
        if (k < 0 || k > 3) {
            throw Failure{"Index out of range"};
        }
        return k;
    }

    /// The variable an lvalue names, its index evaluated.
    std::string place(const Expr &e) {
        return e.op == Op::element ? "w[" + std::to_string(index(eval(e.kids[0]))) + "]" : e.name;
    }

    int32_t eval(const Expr &e) {
        switch (e.op) {
        case Op::constant:
            return e.value;
        case Op::variable:
            return vars.at(e.name);
        case Op::element:
            return vars.at(place(e));
        case Op::neg:
            return wrap(-int64_t(eval(e.kids[0])));
        case Op::lnot:
            return eval(e.kids[0]) == 0;
        case Op::land:
            return eval(e.kids[0]) != 0 && eval(e.kids[1]) != 0;
        case Op::lor:
            return eval(e.kids[0]) != 0 || eval(e.kids[1]) != 0;
        case Op::imply:
            return eval(e.kids[0]) == 0 || eval(e.kids[1]) != 0;
        case Op::lxor: {
            // Both sides are evaluated.
            const bool left = eval(e.kids[0]) != 0;
            return left != (eval(e.kids[1]) != 0);
        }
        case Op::cond:
            return eval(e.kids[0]) != 0 ? eval(e.kids[1]) : eval(e.kids[2]);
        case Op::sum:
        case Op::forall:
        case Op::exists:
            return quantify(e);
        case Op::call:
            return callG(e);
        case Op::callH:
            return callH(eval(e.kids[0]));
        default: {
            const int32_t a = eval(e.kids[0]);
            const int32_t b = eval(e.kids[1]);
            return binary(e.op, a, b);
        }
        }
    }

    static int32_t binary(Op op, int32_t a, int32_t b) {
        switch (op) {
        case Op::plus:
            return wrap(int64_t(a) + b);
        case Op::minus:
            return wrap(int64_t(a) - b);
        case Op::mult:
            return wrap(int64_t(a) * b);
        case Op::div:
        case Op::mod:
            if (b == 0) {
                throw Failure{"Division by zero"};
            }
            return op == Op::div ? wrap(int64_t(a) / b) : wrap(int64_t(a) % b);
        case Op::band:
            return a & b;
        case Op::bor:
            return a | b;
        case Op::bxor:
            return a ^ b;
        case Op::lsh:
        case Op::rsh:
            if (b < 0) {
                throw Failure{op == Op::lsh ? "Left shift count is negative"
                                            : "Right shift count is negative"};
            }
            return op == Op::lsh ? int32_t(uint32_t(a) << (b % 32)) : a >> (b % 32);
        case Op::min:
            return a < b ? a : b;
        case Op::max:
            return a > b ? a : b;
        case Op::lt:
            return a < b;
        case Op::le:
            return a <= b;
        case Op::eq:
            return a == b;
        case Op::ne:
            return a != b;
        case Op::ge:
            return a >= b;
        case Op::gt:
            return a > b;
        default:
            throw std::logic_error("not a binary operator");
        }
    }

    int32_t quantify(const Expr &e) {
        int32_t total = 0;
        for (int32_t k = 0; k <= e.value; ++k) {
            vars[e.name] = k;
            const int32_t v = eval(e.kids[0]);
            if (e.op == Op::sum) {
                total = wrap(int64_t(total) + v);
            } else if ((v != 0) != (e.op == Op::forall)) {
                vars.erase(e.name);
                return e.op == Op::exists;
            }
        }
        vars.erase(e.name);
        return e.op == Op::sum ? total : e.op == Op::forall;
    }

    // A parameter is a variable of its type, so an argument is stored into int's range.
    static int32_t parameter(int32_t v) {
        if (v < INT_LO || v > INT_HI) {
            throw Failure{"Assignment is out of range"};
        }
        return v;
    }

    // int g(int p, int &q) { q = q + p; return q * 2 - p; }
    int32_t callG(const Expr &e) {
        // Every argument is evaluated before the parameters take them.
        const int32_t argument = eval(e.kids[0]);
        const std::string q = place(e.kids[1]);
        const int32_t p = parameter(argument);
        store(q, wrap(int64_t(vars.at(q)) + p));
        return wrap(int64_t(vars.at(q)) * 2 - p);
    }

    // int h(int p) { int s = 0; for (j : int[0,3]) { if (s > p) return s; s += w[j]; } return s; }
    int32_t callH(int32_t p) {
        parameter(p);
        int32_t s = 0;
        for (int j = 0; j <= 3; ++j) {
            if (s > p) {
                return s;
            }
            s = wrap(int64_t(s) + vars.at("w[" + std::to_string(j) + "]"));
            if (s < INT_LO || s > INT_HI) {
                throw Failure{"Assignment is out of range"};
            }
        }
        return s;
    }

    void run(const Stmt &s) {
        switch (s.kind) {
        case Kind::assign:
        case Kind::call: {
            const std::string target = place(s.exprs[0]);
            store(target, eval(s.exprs[1]));
            return;
        }
        case Kind::compound: {
            const std::string target = place(s.exprs[0]);
            const int32_t old = vars.at(target);
            store(target, binary(s.op, old, eval(s.exprs[1])));
            return;
        }
        case Kind::increment: {
            const std::string target = place(s.exprs[0]);
            store(target, wrap(int64_t(vars.at(target)) + (s.form % 2 == 0 ? 1 : -1)));
            return;
        }
        case Kind::setFlag:
            store("f", eval(s.exprs[0]) != 0);
            return;
        case Kind::branch:
            if (eval(s.exprs[0]) != 0) {
                run(s.body[0]);
            } else if (s.body.size() > 1) {
                run(s.body[1]);
            }
            return;
        case Kind::loop:
            for (int32_t k = 0; k <= s.form; ++k) {
                vars[s.name] = k;
                for (const Stmt &inner : s.body) {
                    run(inner);
                }
            }
            vars.erase(s.name);
            return;
        case Kind::assertion:
            if (eval(s.exprs[0]) == 0) {
                throw Failure{"Assertion failure"};
            }
            return;
        case Kind::leave:
            if (eval(s.exprs[0]) != 0) {
                throw Returned{};
            }
            return;
        case Kind::block:
            for (const Stmt &inner : s.body) {
                run(inner);
            }
            return;
        }
    }
};

/// Random functions over the variables of DECLARATIONS and the local t.
class Generator {
public:
    explicit Generator(uint32_t seed) : random(seed) {}

    std::vector<Stmt> body() {
        iterators.clear();
        std::vector<Stmt> statements;
        const int count = 1 + pick(6);
        for (int k = 0; k < count; ++k) {
            statements.push_back(statement(2));
        }
        return statements;
    }

    int pick(int n) { return int(random() % unsigned(n)); }

    int32_t initial(const std::string &name) {
        if (name == "a" || name == "b")
            return pick(101) - 50;
        if (name == "c")
            return pick(8);
        if (name == "f")
            return pick(2);
        return pick(4) == 0 ? pick(65535) - 32767 : pick(21) - 10;
    }

private:
    std::mt19937 random;
    std::vector<std::string> iterators;

    Expr constant() {
        static const int32_t BIG[] = {32767, 40000, 65536, 2147483647, 31, 32, 33, 100};
        return leaf(pick(3) == 0 ? BIG[pick(8)] : pick(10));
    }

    Expr lvalue(int depth) {
        static const char *const NAMES[] = {"a", "b", "c", "r", "t"};
        if (pick(3) == 0) {
            return node(Op::element, {index(depth)});
        }
        return named(NAMES[pick(5)]);
    }

    // Mostly in range: an index out of range ends most runs early.
    Expr index(int depth) {
        if (!iterators.empty() && pick(2) == 0) {
            return named(iterators[size_t(pick(int(iterators.size())))]);
        }
        if (pick(4) == 0) {
            return intExpr(depth - 1);
        }
        return node(Op::bor, {node(Op::band, {intExpr(depth - 1), leaf(3)}), leaf(0)});
    }

    Expr intExpr(int depth) {
        if (depth <= 0 || pick(4) == 0) {
            if (!iterators.empty() && pick(4) == 0) {
                return named(iterators[size_t(pick(int(iterators.size())))]);
            }
            return pick(3) == 0 ? constant() : lvalue(depth);
        }
        static const Op BINARY[] = {Op::plus, Op::minus, Op::mult, Op::div, Op::mod, Op::band,
                                    Op::bor,  Op::bxor,  Op::lsh,  Op::rsh, Op::min, Op::max};
        switch (pick(9)) {
        case 0:
            return node(Op::neg, {intExpr(depth - 1)});
        case 1:
            return node(Op::cond, {boolExpr(depth - 1), intExpr(depth - 1), intExpr(depth - 1)});
        case 2: {
            if (pick(3) != 0) {
                return node(Op::callH, {intExpr(depth - 1)});
            }
            return quantifier(Op::sum, depth);
        }
        default: {
            const Op op = BINARY[pick(12)];
            return node(op, {intExpr(depth - 1), intExpr(depth - 1)});
        }
        }
    }

    Expr quantifier(Op op, int depth) {
        const std::string name = "j" + std::to_string(iterators.size());
        iterators.push_back(name);
        Expr body = op == Op::sum ? intExpr(depth - 1) : boolExpr(depth - 1);
        iterators.pop_back();
        return Expr{op, pick(4), name, {body}};
    }

    Expr boolExpr(int depth) {
        if (depth <= 0 || pick(5) == 0) {
            return pick(3) == 0 ? named("f") : leaf(pick(2));
        }
        static const Op COMPARE[] = {Op::lt, Op::le, Op::eq, Op::ne, Op::ge, Op::gt};
        static const Op LOGIC[] = {Op::land, Op::lor, Op::lxor, Op::imply};
        switch (pick(6)) {
        case 0:
            return node(Op::lnot, {boolExpr(depth - 1)});
        case 1:
        case 2: {
            const Op op = LOGIC[pick(4)];
            return node(op, {boolExpr(depth - 1), boolExpr(depth - 1)});
        }
        case 3:
            return quantifier(pick(2) ? Op::forall : Op::exists, depth);
        default: {
            const Op op = COMPARE[pick(6)];
            return node(op, {intExpr(depth - 1), intExpr(depth - 1)});
        }
        }
    }

    Stmt statement(int depth) {
        static const Op COMPOUND[] = {Op::plus, Op::minus, Op::mult, Op::div, Op::mod,
                                      Op::band, Op::bor,   Op::bxor, Op::lsh, Op::rsh};
        const int kind = depth <= 0 ? pick(6) : pick(11);
        switch (kind) {
        case 0:
        case 1:
            return stmt(Kind::assign, {lvalue(2), intExpr(3)});
        case 2: {
            const Op op = COMPOUND[pick(10)];
            return stmt(Kind::compound, {lvalue(2), intExpr(2)}, op);
        }
        case 3: {
            const int form = pick(4);
            return stmt(Kind::increment, {lvalue(2)}, Op::plus, form);
        }
        case 4:
            return stmt(Kind::setFlag, {boolExpr(3)});
        case 5: {
            // g's reference parameter takes int's range only. The target is stored after the call,
            // so it may be the reference too.
            Expr target = lvalue(1);
            Expr reference = pick(2) == 0 ? node(Op::element, {index(1)}) : named(pick(2) ? "r" : "t");
            return stmt(Kind::call, {target, node(Op::call, {intExpr(1), reference})});
        }
        case 6: {
            Stmt s = stmt(Kind::branch, {boolExpr(2)});
            s.body.push_back(statement(depth - 1));
            if (pick(2) == 0) {
                s.body.push_back(statement(depth - 1));
            }
            return s;
        }
        case 7: {
            Stmt s = stmt(Kind::loop, {}, Op::plus, pick(3));
            s.name = "j" + std::to_string(iterators.size());
            iterators.push_back(s.name);
            for (int k = 1 + pick(2); k > 0; --k) {
                s.body.push_back(statement(depth - 1));
            }
            iterators.pop_back();
            return s;
        }
        case 8: {
            const Kind kind = pick(2) ? Kind::assertion : Kind::leave;
            return stmt(kind, {boolExpr(2)});
        }
        default: {
            Stmt s = stmt(Kind::block, {});
            for (int k = 1 + pick(3); k > 0; --k) {
                s.body.push_back(statement(depth - 1));
            }
            return s;
        }
        }
    }
};

const char *const GLOBALS[] = {"a", "b", "c", "r", "w[0]", "w[1]", "w[2]", "w[3]", "f"};

/// The globals after the run, and the error that ended it or "".
struct Outcome {
    std::map<std::string, int32_t> values;
    std::string error;

    bool operator==(const Outcome &) const = default;
};

std::string describe(const Outcome &o) {
    std::ostringstream os;
    for (const auto &[name, value] : o.values) {
        os << name << '=' << value << ' ';
    }
    os << (o.error.empty() ? "(no error)" : o.error);
    return os.str();
}

Outcome expected(const std::map<std::string, int32_t> &initial, const std::vector<Stmt> &body) {
    Machine machine;
    machine.vars = initial;
    machine.vars["t"] = 0;
    Outcome outcome;
    try {
        for (const Stmt &s : body) {
            machine.run(s);
        }
    } catch (const Failure &failure) {
        outcome.error = failure.message;
    } catch (const Returned &) {
    }
    for (const char *name : GLOBALS) {
        outcome.values[name] = machine.vars.at(name);
    }
    return outcome;
}

/// Compiles the model and runs its one update; a compile-time error counts as the run's error, with
/// the values left at their initial ones.
Outcome actual(const std::string &model, const std::map<std::string, int32_t> &initial, bool optimise) {
    Program::setOptimiserDisabled(!optimise);
    support::CompiledModel m;
    Outcome outcome;
    try {
        if (!m.compile(model)) {
            ADD_FAILURE() << "not accepted:\n" << model << support::errorText(*m.parsed);
            return outcome;
        }
    } catch (const std::exception &e) {
        Program::setOptimiserDisabled(false);
        outcome.values = initial;
        outcome.error = std::string("compile time: ") + e.what();
        return outcome;
    }
    Program::setOptimiserDisabled(false);
    std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(m.system.get()));
    try {
        m.system->getProcesses()[0]->getEdges()[0]->getUpdate()->evaluate(state.get());
    } catch (const CannotEvaluateExpression &e) {
        outcome.error = e.what();
    } catch (const std::exception &e) {
        outcome.error = std::string("unexpected: ") + e.what();
    }
    for (const char *name : GLOBALS) {
        outcome.values[name] = m.system->findVariable(name)->getValue(state.get());
    }
    return outcome;
}

TEST(SourceDifferential, functionsRunAsTheLanguageDefines) {
    Generator generator(soak::seed(20261214));
    const int cases = soak::cases(300, 20000);
    int errors = 0;
    for (int n = 0; n < cases; ++n) {
        std::map<std::string, int32_t> initial;
        std::ostringstream model;
        model << "int[-50,50] a = " << (initial["a"] = generator.initial("a"))
              << ", b = " << (initial["b"] = generator.initial("b"))
              << "; int[0,7] c = " << (initial["c"] = generator.initial("c"))
              << "; int r = " << (initial["r"] = generator.initial("r")) << "; int w[4] = {";
        for (int k = 0; k < 4; ++k) {
            const std::string name = "w[" + std::to_string(k) + "]";
            model << (k ? ", " : "") << (initial[name] = generator.initial(name));
        }
        model << "}; bool f = " << ((initial["f"] = generator.initial("f")) ? "true" : "false") << ";\n"
              << FUNCTIONS << "void run() {\n  int t = 0;\n";
        const std::vector<Stmt> body = generator.body();
        for (const Stmt &s : body) {
            print(model, s, 1);
        }
        model << "}\nprocess P() { state s0, s1; init s0; trans s0 -> s1 { assign run(); }; }\nsystem P;\n";
        const Outcome want = expected(initial, body);
        errors += !want.error.empty();
        for (const bool optimise : {true, false}) {
            const Outcome got = actual(model.str(), initial, optimise);
            ASSERT_EQ(describe(got), describe(want))
                << "case " << n << (optimise ? "" : " without the optimiser") << ":\n"
                << model.str();
        }
    }
    // Both kinds of run must be common for the comparison to mean something.
    EXPECT_GT(errors, cases / 10);
    EXPECT_LT(errors, cases * 9 / 10);
}

} // namespace
