// Random functions in the model language, compiled and run on a state, against an evaluator written
// here from the language's rules: 32-bit wrapping arithmetic, division truncated toward zero, shift
// counts taken modulo 32, short-circuit && || imply ?: forall exists (xor evaluates both sides),
// stores checked against the declared range, bools storing whether a value is non-zero, operands
// evaluated left to right, side effects included, and the arguments of a call evaluated before the
// parameters take them, a variable's value only then. The program text uses as few parentheses as the
// operator precedences allow, so the parser's grouping is checked too. After the run the global variables and
// the error, if any, must be the same, with the optimiser on and off.

#include "support/soak.h"
#include "update_outcome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using updatetest::Failure;
using updatetest::Outcome;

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
    callH,
    step,
    assignment
};

/// An expression. A variable (an iterator "j<k>" too) is named; an element is name[kids[0]]; a step
/// (value 0 x++, 1 x--, 2 ++x, 3 --x) and an assignment change kids[0]; a quantifier binds name over
/// 0 to value. For &&, || and !, value 1 asks for the keyword spelling.
struct Expr {
    Op op;
    int32_t value = 0;
    std::string name;
    std::vector<Expr> kids;
};

Expr node(Op op, std::vector<Expr> kids, int32_t value = 0) {
    return Expr{op, value, "", std::move(kids)};
}

Expr leaf(int32_t value) {
    return Expr{Op::constant, value, "", {}};
}

Expr named(const std::string &name) {
    return Expr{Op::variable, 0, name, {}};
}

Expr element(const std::string &array, Expr index) {
    return Expr{Op::element, 0, array, {std::move(index)}};
}

// The binary operators: their text and binding strength, weakest first. They group to the left; ?:
// binds more weakly than all of them and groups to the right, the prefix operators more strongly.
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

int level(const Expr &e) {
    if (const Operator *o = binaryOperator(e.op)) {
        return o->level;
    }
    if (e.op == Op::assignment) {
        return 0; // in parentheses wherever it is an operand
    }
    if (e.op == Op::cond) {
        return 1;
    }
    // A prefix step binds like a unary operator; a postfix one more strongly.
    return e.op == Op::neg || e.op == Op::lnot || (e.op == Op::step && e.value >= 2) ? 13 : 14;
}

const char *symbol(Op op) {
    return binaryOperator(op)->text;
}

void print(std::ostream &os, const Expr &e);

// A child in parentheses where it binds less strongly than its place asks for.
void operand(std::ostream &os, const Expr &child, int least) {
    if (level(child) < least) {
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
        os << e.name << '[';
        print(os, e.kids[0]);
        os << ']';
        return;
    case Op::neg:
        // "- -a" would scan as a decrement.
        os << '-';
        operand(os, e.kids[0], 14);
        return;
    case Op::lnot:
        os << (e.value ? "not " : "!");
        operand(os, e.kids[0], 14);
        return;
    case Op::step: {
        static const char *const FORMS[] = {"++", "--"};
        if (e.value >= 2) {
            os << FORMS[e.value - 2];
        }
        operand(os, e.kids[0], 14);
        if (e.value < 2) {
            os << FORMS[e.value];
        }
        return;
    }
    case Op::assignment:
        operand(os, e.kids[0], 14);
        os << " = ";
        operand(os, e.kids[1], 1);
        return;
    case Op::cond:
        operand(os, e.kids[0], 2);
        os << " ? ";
        operand(os, e.kids[1], 1);
        os << " : ";
        operand(os, e.kids[2], 1);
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
    default: {
        const int own = level(e);
        operand(os, e.kids[0], own);
        os << (e.value && e.op == Op::land ? " and " : e.value && e.op == Op::lor ? " or " : symbol(e.op));
        operand(os, e.kids[1], own + 1);
        return;
    }
    }
}

std::string text(const Expr &e, int least = 0) {
    std::ostringstream os;
    operand(os, e, least);
    return os.str();
}

enum class Kind {
    assign,
    compound,
    increment,
    setFlag,
    branch,
    loop,
    whileLoop,
    doLoop,
    forLoop,
    call,
    assertion,
    leave,
    block
};

/// A statement. A loop over an iterator binds name over 0 to form; the other loops count name from 0
/// while it is below form and exprs[0] holds.
struct Stmt {
    Kind kind;
    Op op = Op::plus;        // the operator of a compound assignment
    int form = 0;            // increment: as a step's value; loops: the bound
    std::string name;        // a loop's iterator or counter
    std::vector<Expr> exprs; // target first where there is one
    std::vector<Stmt> body;  // branch: then, else (optional); loops and block: the statements
};

Stmt stmt(Kind kind, std::vector<Expr> exprs, Op op = Op::plus, int form = 0) {
    return Stmt{kind, op, form, "", std::move(exprs), {}};
}

void printBody(std::ostream &os, const std::vector<Stmt> &body, int indent);

void print(std::ostream &os, const Stmt &s, int indent) {
    const std::string pad(size_t(indent) * 2, ' ');
    os << pad;
    const std::string counter = s.name + " < " + std::to_string(s.form);
    switch (s.kind) {
    case Kind::assign:
    case Kind::call:
        os << text(s.exprs[0], 14) << " = " << text(s.exprs[1]) << ";\n";
        return;
    case Kind::compound: {
        const std::string op = symbol(s.op); // " + "
        os << text(s.exprs[0], 14) << op.substr(0, op.size() - 1) << "= " << text(s.exprs[1]) << ";\n";
        return;
    }
    case Kind::increment:
        os << text(node(Op::step, {s.exprs[0]}, s.form)) << ";\n";
        return;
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
        printBody(os, s.body, indent + 1);
        os << pad << "}\n";
        return;
    case Kind::whileLoop:
        os << "{\n"
           << pad << "  " << s.name << " = 0;\n"
           << pad << "  while (" << counter << " && (" << text(s.exprs[0]) << ")) {\n"
           << pad << "    " << s.name << "++;\n";
        printBody(os, s.body, indent + 2);
        os << pad << "  }\n" << pad << "}\n";
        return;
    case Kind::doLoop:
        os << "{\n"
           << pad << "  " << s.name << " = 0;\n"
           << pad << "  do {\n"
           << pad << "    " << s.name << "++;\n";
        printBody(os, s.body, indent + 2);
        os << pad << "  } while (" << counter << " && (" << text(s.exprs[0]) << "));\n" << pad << "}\n";
        return;
    case Kind::forLoop:
        os << "for (" << s.name << " = 0; " << counter << " && (" << text(s.exprs[0]) << "); ++" << s.name
           << ") {\n";
        printBody(os, s.body, indent + 1);
        os << pad << "}\n";
        return;
    case Kind::assertion:
        os << "assert " << text(s.exprs[0]) << ";\n";
        return;
    case Kind::leave:
        os << "if (" << text(s.exprs[0]) << ") return;\n";
        return;
    case Kind::block:
        os << "{\n";
        printBody(os, s.body, indent + 1);
        os << pad << "}\n";
        return;
    }
}

void printBody(std::ostream &os, const std::vector<Stmt> &body, int indent) {
    for (const Stmt &inner : body) {
        print(os, inner, indent);
    }
}

// The model's variables. The arrays: w global, l local to run, s.y a field, K constant; int's range
// unless said otherwise. Further globals: a, b int[-50,50]; c int[0,7]; r, k int; m meta int; s.x
// int[-5,5]; f bool. Further locals of run: t and the loop counters n0 to n2, all int.
constexpr int32_t INT_LO = -32767, INT_HI = 32767;
const char *const TYPES = "typedef struct { int[-5,5] x; int y[2]; } S;\n";
const char *const FUNCTIONS = "const int K[3] = {2, -7, 11};\n"
                              "int g(int p, int &q) { q = q + p; return q * 2 - p; }\n"
                              "int h(int p) { int s = 0; for (j : int[0,3]) { if (s > p) return s; "
                              "s += w[j]; } return s; }\n";
const char *const LOCALS = "  int t = 0, n0, n1, n2;\n  int l[4] = {1, -2, 3, -4};\n";
const std::vector<std::string> GLOBAL_NAMES = {"a", "b",    "c",    "r",    "k",    "m",      "s.x",
                                               "f", "w[0]", "w[1]", "w[2]", "w[3]", "s.y[0]", "s.y[1]"};

int arraySize(const std::string &array) {
    return array == "s.y" ? 2 : array == "K" ? 3 : 4;
}

/// The evaluator of the language's rules.
class Machine {
public:
    std::map<std::string, int32_t> vars; // every variable by name, elements as "w[1]"

    static int32_t wrap(int64_t v) { return updatetest::wrap(v); }

    static std::pair<int32_t, int32_t> range(const std::string &name) {
        if (name == "a" || name == "b") {
            return {-50, 50};
        }
        if (name == "c") {
            return {0, 7};
        }
        if (name == "s.x") {
            return {-5, 5};
        }
        if (name == "f") {
            return {0, 1};
        }
        return {INT_LO, INT_HI};
    }

    void store(const std::string &name, int32_t v) {
        const auto [lo, hi] = range(name);
        if (v < lo || v > hi) {
            throw Failure{"Assignment is out of range"};
        }
        vars[name] = v;
    }

    /// The variable an lvalue names, its index evaluated.
    std::string place(const Expr &e) {
        if (e.op == Op::cond) {
            return eval(e.kids[0]) != 0 ? place(e.kids[1]) : place(e.kids[2]);
        }
        if (e.op != Op::element) {
            return e.name;
        }
        const int32_t k = eval(e.kids[0]);
        if (k < 0 || k >= arraySize(e.name)) {
            throw Failure{"Index out of range"};
        }
        return e.name + "[" + std::to_string(k) + "]";
    }

    int32_t eval(const Expr &e) {
        switch (e.op) {
        case Op::constant:
            return e.value;
        case Op::variable:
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
        case Op::step: {
            int32_t old = 0;
            const std::string target = step(e.kids[0], e.value, old);
            return e.value < 2 ? old : vars.at(target);
        }
        case Op::assignment:
            return vars.at(assign(e));
        default: {
            const int32_t a = eval(e.kids[0]);
            const int32_t b = eval(e.kids[1]);
            return binary(e.op, a, b);
        }
        }
    }

    /// x++ (form 0), x-- (1), ++x (2), --x (3): the variable stepped; old is its value before.
    std::string step(const Expr &lvalue, int form, int32_t &old) {
        const std::string target = place(lvalue);
        old = vars.at(target);
        store(target, wrap(int64_t(old) + (form % 2 == 0 ? 1 : -1)));
        return target;
    }

    /// An assignment inside an expression: the variable assigned.
    std::string assign(const Expr &e) {
        const std::string target = place(e.kids[0]);
        store(target, eval(e.kids[1]));
        return target;
    }

    static int32_t binary(Op op, int32_t a, int32_t b) {
        const std::string text = symbol(op);
        return updatetest::binary(text.substr(1, text.size() - 2), a, b);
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

    /// Whether the expression yields a variable rather than a value: an lvalue, an assignment, a
    /// prefix step, or a choice between two of them.
    static bool designates(const Expr &e) {
        switch (e.op) {
        case Op::variable:
        case Op::element:
        case Op::assignment:
            return true;
        case Op::step:
            return e.value >= 2;
        case Op::cond:
            return designates(e.kids[1]) && designates(e.kids[2]);
        default:
            return false;
        }
    }

    /// Evaluates an expression that designates a variable, side effects included; names the variable.
    std::string designated(const Expr &e) {
        switch (e.op) {
        case Op::assignment:
            return assign(e);
        case Op::step: {
            int32_t old = 0;
            return step(e.kids[0], e.value, old);
        }
        case Op::cond:
            return eval(e.kids[0]) != 0 ? designated(e.kids[1]) : designated(e.kids[2]);
        default:
            return place(e);
        }
    }

    // int g(int p, int &q) { q = q + p; return q * 2 - p; }
    // Every argument is evaluated before the parameters take them, from the last to the first; an
    // argument that designates a variable is read only then, after the side effects of the others.
    int32_t callG(const Expr &e) {
        const bool late = designates(e.kids[0]);
        const std::string source = late ? designated(e.kids[0]) : "";
        const int32_t early = late ? 0 : eval(e.kids[0]);
        const std::string q = place(e.kids[1]);
        const int32_t p = parameter(late ? vars.at(source) : early);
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
            s = parameter(wrap(int64_t(s) + vars.at("w[" + std::to_string(j) + "]")));
        }
        return s;
    }

    void run(const std::vector<Stmt> &body) {
        for (const Stmt &s : body) {
            run(s);
        }
    }

    // The loops other than over an iterator: whether the counter is below the bound and the
    // condition holds, in that order.
    bool proceed(const Stmt &s) { return vars.at(s.name) < s.form && eval(s.exprs[0]) != 0; }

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
            int32_t old = 0;
            step(s.exprs[0], s.form, old);
        }
            return;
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
                run(s.body);
            }
            vars.erase(s.name);
            return;
        case Kind::whileLoop:
            vars[s.name] = 0;
            while (proceed(s)) {
                ++vars[s.name];
                run(s.body);
            }
            return;
        case Kind::doLoop:
            vars[s.name] = 0;
            do {
                ++vars[s.name];
                run(s.body);
            } while (proceed(s));
            return;
        case Kind::forLoop:
            for (vars[s.name] = 0; proceed(s); ++vars[s.name]) {
                run(s.body);
            }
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
            run(s.body);
            return;
        }
    }
};

/// Random functions over the variables of the model. k changes only through steps and assignments
/// inside expressions, so that no statement's target changes while its right side is evaluated.
class Generator {
public:
    explicit Generator(uint32_t seed) : random(seed) {}

    std::vector<Stmt> body() {
        iterators.clear();
        loops = 0;
        std::vector<Stmt> statements;
        const int count = 1 + pick(6);
        for (int k = 0; k < count; ++k) {
            statements.push_back(statement(2));
        }
        return statements;
    }

    int pick(int n) { return int(random() % unsigned(n)); }

    int32_t initial(const std::string &name) {
        const auto [lo, hi] = Machine::range(name);
        if (hi - lo < 200) {
            return lo + pick(hi - lo + 1);
        }
        return pick(4) == 0 ? pick(65535) - 32767 : pick(21) - 10;
    }

private:
    std::mt19937 random;
    std::vector<std::string> iterators;
    int loops = 0;     // loops with a counter around the statement being made
    bool pure = false; // while making an assertion or a quantifier, which may not change variables

    Expr constant() {
        static const int32_t BIG[] = {32767, 40000, 65536, 2147483647, 31, 32, 33, 100};
        return leaf(pick(3) == 0 ? BIG[pick(8)] : pick(10));
    }

    Expr iterator() { return named(iterators[size_t(pick(int(iterators.size())))]); }

    // Mostly in range: an index out of range ends most runs early.
    Expr index(const std::string &array, int depth) {
        if (!iterators.empty() && pick(2) == 0) {
            return iterator();
        }
        if (pick(4) == 0) {
            return intExpr(depth - 1);
        }
        return node(Op::bor,
                    {node(Op::band, {intExpr(depth - 1), leaf(arraySize(array) == 4 ? 3 : 1)}), leaf(0)});
    }

    // An lvalue of int's range that is not k: r, t, or an element of w, l or s.y.
    Expr intLvalue(int depth) {
        static const char *const ARRAYS[] = {"w", "l", "s.y"};
        if (pick(2) == 0) {
            return named(pick(2) ? "r" : "t");
        }
        const std::string array = ARRAYS[pick(3)];
        return element(array, index(array, depth));
    }

    /// A statement's target: never k; now and then a choice of two lvalues of one type.
    Expr lvalue(int depth) {
        static const char *const NAMES[] = {"a", "b", "c", "m", "s.x"};
        switch (pick(8)) {
        case 0:
            return node(Op::cond, {boolExpr(1), named("a"), named("b")});
        case 1:
            return node(Op::cond, {boolExpr(1), intLvalue(depth), intLvalue(depth)});
        case 2:
        case 3:
        case 4:
            return intLvalue(depth);
        default:
            return named(NAMES[pick(5)]);
        }
    }

    Expr intLeaf(int depth) {
        if (!iterators.empty() && pick(4) == 0) {
            return iterator();
        }
        switch (pick(8)) {
        case 0:
        case 1:
            return constant();
        case 2:
            return element("K", index("K", depth));
        case 3:
            if (pure || pick(2) == 0) {
                return named("k");
            }
            return node(Op::step, {named("k")}, pick(4));
        default:
            return lvalue(depth);
        }
    }

    Expr intExpr(int depth) {
        if (depth <= 0 || pick(4) == 0) {
            return intLeaf(depth);
        }
        static const Op BINARY[] = {Op::plus, Op::minus, Op::mult, Op::div, Op::mod, Op::band,
                                    Op::bor,  Op::bxor,  Op::lsh,  Op::rsh, Op::min, Op::max};
        switch (pick(10)) {
        case 0:
            return node(Op::neg, {intExpr(depth - 1)});
        case 1:
            return node(Op::cond, {boolExpr(depth - 1), intExpr(depth - 1), intExpr(depth - 1)});
        case 2:
            if (pick(3) != 0) {
                return node(Op::callH, {intExpr(depth - 1)});
            }
            return quantifier(Op::sum, depth);
        case 3:
            if (!pure && pick(2) == 0) {
                return node(Op::assignment, {named("k"), intExpr(depth - 1)});
            }
            [[fallthrough]];
        default: {
            const Op op = BINARY[pick(12)];
            return node(op, {intExpr(depth - 1), intExpr(depth - 1)});
        }
        }
    }

    Expr quantifier(Op op, int depth) {
        const std::string name = "j" + std::to_string(iterators.size());
        iterators.push_back(name);
        const bool outer = pure;
        pure = true;
        Expr body = op == Op::sum ? intExpr(depth - 1) : boolExpr(depth - 1);
        pure = outer;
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
            return node(Op::lnot, {boolExpr(depth - 1)}, pick(4) == 0);
        case 1:
        case 2: {
            const Op op = LOGIC[pick(4)];
            const int32_t keyword = pick(4) == 0;
            return node(op, {boolExpr(depth - 1), boolExpr(depth - 1)}, keyword);
        }
        case 3:
            return quantifier(pick(2) ? Op::forall : Op::exists, depth);
        default: {
            const Op op = COMPARE[pick(6)];
            return node(op, {intExpr(depth - 1), intExpr(depth - 1)});
        }
        }
    }

    // The statements of a loop, with its iterator or counter in scope.
    std::vector<Stmt> loopBody(int depth) {
        std::vector<Stmt> body;
        for (int k = 1 + pick(2); k > 0; --k) {
            body.push_back(statement(depth - 1));
        }
        return body;
    }

    Stmt statement(int depth) {
        static const Op COMPOUND[] = {Op::plus, Op::minus, Op::mult, Op::div, Op::mod,
                                      Op::band, Op::bor,   Op::bxor, Op::lsh, Op::rsh};
        const int kind = depth <= 0 ? pick(6) : pick(13);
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
            return stmt(Kind::setFlag, {pick(4) ? boolExpr(3) : intExpr(2)});
        case 5: {
            // The target is stored after the call, so it may be the reference too.
            Expr target = lvalue(1);
            return stmt(Kind::call, {target, node(Op::call, {intExpr(1), intLvalue(1)})});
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
            s.body = loopBody(depth);
            iterators.pop_back();
            return s;
        }
        case 8:
        case 9: {
            static const Kind LOOPS[] = {Kind::whileLoop, Kind::doLoop, Kind::forLoop};
            const Kind loop = LOOPS[pick(3)];
            Stmt s = stmt(loop, {boolExpr(1)}, Op::plus, pick(4));
            s.name = "n" + std::to_string(loops);
            ++loops;
            s.body = loopBody(depth);
            --loops;
            return s;
        }
        case 10: {
            const Kind kind = pick(2) ? Kind::assertion : Kind::leave;
            pure = kind == Kind::assertion;
            Stmt s = stmt(kind, {boolExpr(2)});
            pure = false;
            return s;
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

Outcome expected(const std::map<std::string, int32_t> &initial, const std::vector<Stmt> &body) {
    Machine machine;
    machine.vars = initial;
    machine.vars["t"] = 0;
    for (int k = 0; k < 4; ++k) {
        machine.vars["l[" + std::to_string(k) + "]"] = (k % 2 ? -1 : 1) * (k + 1);
    }
    const int32_t constants[] = {2, -7, 11};
    for (int k = 0; k < 3; ++k) {
        machine.vars["K[" + std::to_string(k) + "]"] = constants[k];
    }
    Outcome outcome;
    try {
        machine.run(body);
    } catch (const Failure &failure) {
        outcome.error = failure.message;
    } catch (const Returned &) {
    }
    for (const std::string &name : GLOBAL_NAMES) {
        outcome.values[name] = machine.vars.at(name);
    }
    return outcome;
}

/// The declarations of the globals with random initial values, which are noted in initial.
std::string globals(Generator &generator, std::map<std::string, int32_t> &initial) {
    auto value = [&](const std::string &name) {
        initial[name] = generator.initial(name);
        return std::to_string(initial[name]);
    };
    std::ostringstream os;
    os << TYPES << "int[-50,50] a = " << value("a") << ", b = " << value("b")
       << ";\nint[0,7] c = " << value("c") << ";\nint r = " << value("r") << ", k = " << value("k")
       << ";\nmeta int m = " << value("m") << ";\nint w[4] = {" << value("w[0]") << ", " << value("w[1]")
       << ", " << value("w[2]") << ", " << value("w[3]") << "};\nS s = {" << value("s.x") << ", {"
       << value("s.y[0]") << ", " << value("s.y[1]")
       << "}};\nbool f = " << (value("f") == "1" ? "true" : "false") << ";\n";
    return os.str();
}

TEST(SourceDifferential, functionsRunAsTheLanguageDefines) {
    Generator generator(soak::seed(20261214));
    const int cases = soak::cases(300, 20000);
    int errors = 0;
    for (int n = 0; n < cases; ++n) {
        std::map<std::string, int32_t> initial;
        std::ostringstream model;
        model << globals(generator, initial) << FUNCTIONS << "void run() {\n" << LOCALS;
        const std::vector<Stmt> body = generator.body();
        printBody(model, body, 1);
        model << "}\nprocess P() { state s0, s1; init s0; trans s0 -> s1 { assign run(); }; }\nsystem P;\n";
        const Outcome want = expected(initial, body);
        errors += !want.error.empty();
        for (const bool optimise : {true, false}) {
            const Outcome got = updatetest::runUpdate(model.str(), GLOBAL_NAMES, initial, optimise);
            ASSERT_EQ(updatetest::describe(got), updatetest::describe(want))
                << "case " << n << (optimise ? "" : " without the optimiser") << ":\n"
                << model.str();
        }
    }
    // Both kinds of run must be common for the comparison to mean something.
    EXPECT_GT(errors, cases / 10);
    EXPECT_LT(errors, cases * 9 / 10);
}

} // namespace
