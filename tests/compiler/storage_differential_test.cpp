// Random functions over structured storage, compiled and run on a state, against an evaluator written
// here: two-dimensional arrays, arrays of records with array fields, packed bool arrays, meta and
// constant data; whole rows and records copied and compared; elements and records passed by reference
// and by value; choices between places as targets; local arrays and records initialised from
// constants; loops whose variable indexes. Stores are checked against the declared ranges and indices
// against the bounds, in the order in which the code evaluates them. The globals after the run, and
// the error, must be the same with the optimiser on and off. Expressions over constants alone are
// also computed while compiling, as a constant's initialiser: the value, or the error, must be the
// evaluator's.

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
using updatetest::wrap;

// Generator draws random trees of Expr and Stmt. The print functions turn each tree into program
// text, while Runner and Machine execute the same tree over a map from full cell names to values.
// A broken rule throws Failure, which ends the evaluation but keeps the stores already made. Each
// test then compares this result with that of the compiled text. Both sides must agree on names
// and on evaluation order, so a new construct needs matching changes in Generator, print and the
// evaluator. The values in these declarations are repeated in addConstantsAndLocals.
const char *const HEADER = "typedef int[-100,100] v_t;\n"
                           "typedef struct { int[-5,5] a; bool f; v_t v[2]; } S;\n"
                           "const v_t K[2][3] = {{1, -2, 3}, {40, 5, -60}};\n"
                           "const S CS = {2, true, {7, -8}};\n"
                           "const S CA[2] = {{-1, false, {3, 4}}, {5, true, {-9, 0}}};\n";

// fill passes a row by reference, total by value (its own copy changes), bump a record by reference,
// peek by value, swap2 two elements by reference (the same one twice too).
const char *const FUNCTIONS = "void fill(v_t &row[3], int v) { for (j : int[0,2]) row[j] = v + j; }\n"
                              "int total(v_t row[3]) { int t = 0; for (j : int[0,2]) t += row[j] * (j + 1); "
                              "row[0] = 0; return t; }\n"
                              "void bump(S &u, int d) { u.a += d; u.f = !u.f; u.v[1] = u.v[0]; }\n"
                              "int peek(S u) { u.v[0] = 1; return u.a * 100 + u.v[1] + u.f * 7; }\n"
                              "int swap2(v_t &p, v_t &q) { int t = p; p = q; q = t; return p - q; }\n";

/// The globals whose values are compared after a run.
std::vector<std::string> globalNames() {
    // The names must be spelled exactly as the keys of Machine::cells, because expected() looks
    // each one up with at(), which throws for a missing key.
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j) {
            names.push_back("g[" + std::to_string(i) + "][" + std::to_string(j) + "]");
        }
    }
    for (int i = 0; i < 2; ++i) {
        const std::string r = "s[" + std::to_string(i) + "].";
        for (const char *field : {"a", "f", "v[0]", "v[1]"}) {
            names.push_back(r + field);
        }
    }
    for (const char *name : {"x", "y", "m", "b[0]", "b[1]", "b[2]"}) {
        names.push_back(name);
    }
    return names;
}

/// A side-effect free int expression, printed with every operand in parentheses.
struct Expr {
    // A choice serves in two roles: eval takes it as a value, while place takes it as one of two
    // records. The kind equal is separate from binary because its operands are places of whole
    // rows or records, not ints.
    enum Kind { constant, read, unary, binary, choice, call, equal } kind;
    // Unary, binary and equal nodes keep their operator here instead, spelled as it is printed.
    std::string text;       // read: the place's pattern, with % for the indices in order
    int32_t value = 0;      // constant: the value; call: the function (0 total, 1 peek)
    std::vector<Expr> kids; // read: the indices; operands; call: the argument
    // This runs parallel to kids: the k-th % takes kids[k] as its index and sizes[k] as its bound.
    // For "g[%][%]" it is {2, 3}; for a plain variable it is empty.
    std::vector<int> sizes; // read: the size of each indexed dimension
};

/// The named storage of the model and of the evaluator: the cells of every place, by full name.
class Machine {
public:
    // The map must stay sorted, since cellsOf takes its order as the layout order.
    std::map<std::string, int32_t> cells;
    // These are kept apart from cells because they carry no declared range here and exist only
    // while their loop runs.
    std::map<std::string, int32_t> loop; // loop variables in scope

    // The range follows from the spelling alone. "s[1].f" has the field "f" and gives 0 to 1,
    // while "s[1].v[0]" has the field "v[0]", matches no case and falls through to -100 to 100, as
    // do the cells of g, l and K.
    static std::pair<int32_t, int32_t> range(const std::string &cell) {
        const size_t dot = cell.rfind('.');
        const std::string field = dot == std::string::npos ? "" : cell.substr(dot + 1);
        if (cell == "x" || cell == "y" || cell == "m") {
            return {-32767, 32767};
        }
        if (cell[0] == 'b' || field == "f") {
            return {0, 1};
        }
        if (field == "a") {
            return {-5, 5};
        }
        return {-100, 100};
    }

    // The check comes before the write, so a failing store leaves the cell as it was. Turning a
    // value into 0 or 1 for a bool is left to the caller; here a 2 for a bool is an error.
    void store(const std::string &cell, int32_t v) {
        const auto [lo, hi] = range(cell);
        if (v < lo || v > hi) {
            throw Failure{"Assignment is out of range"};
        }
        cells.at(cell) = v;
    }

    /// The cell or aggregate a place names, its indices evaluated and checked in order.
    std::string place(const Expr &e) {
        // Only the chosen place is evaluated, so a bad index in the other one raises no error.
        if (e.kind == Expr::choice) {
            return eval(e.kids[0]) != 0 ? place(e.kids[1]) : place(e.kids[2]);
        }
        std::string name;
        size_t k = 0;
        // With indices 1 and 0, "s[%].v[%]" becomes "s[1].v[0]". A pattern without % is already
        // the full name, which is how x, ls and the loop variables pass through.
        for (char c : e.text) {
            if (c != '%') {
                name += c;
                continue;
            }
            const int32_t v = eval(e.kids[k]);
            // Each index is checked before the next is evaluated, so for g[2][e] the error is the
            // index 2, whatever e would have done.
            if (v < 0 || v >= e.sizes[k]) {
                throw Failure{"Index out of range"};
            }
            name += std::to_string(v);
            ++k;
        }
        return name;
    }

    /// The cells of an aggregate, in layout order.
    std::vector<std::string> cellsOf(const std::string &name) const {
        std::vector<std::string> result;
        for (const auto &[cell, value] : cells) {
            // The character after the prefix must open an index or a field, otherwise "l" would
            // also match "ls.a". For "g[1]" the result is g[1][0], g[1][1], g[1][2]. Indices must
            // stay single digits, because "[10]" sorts before "[2]".
            if (cell == name ||
                (cell.starts_with(name) && (cell[name.size()] == '[' || cell[name.size()] == '.'))) {
                result.push_back(cell);
            }
        }
        // Map order is layout order for these names ("a" < "f" < "v[").
        return result;
    }

    int32_t value(const std::string &name) {
        // Loop variables are looked up first; any other name must be a single cell, because at()
        // throws for an aggregate such as "g[0]".
        if (auto it = loop.find(name); it != loop.end()) {
            return it->second;
        }
        return cells.at(name);
    }

    // int total(v_t row[3]) and int peek(S r): their copies change, the arguments do not.
    int32_t call(const Expr &e) {
        // The argument's indices are evaluated and checked here, once, even though the result may
        // use its cells several times.
        const std::string source = place(e.kids[0]);
        const std::vector<std::string> from = cellsOf(source);
        if (e.value == 0) {
            int32_t t = 0;
            // For K[0] this gives 1 * 1 + -2 * 2 + 3 * 3 = 6. Clearing row[0] in the function
            // comes after the sum and touches only its copy, so it leaves no trace here.
            for (int j = 0; j < 3; ++j) {
                t = wrap(int64_t(t) + int64_t(cells.at(from[size_t(j)])) * (j + 1));
            }
            return t;
        }
        // a, f, v[0], v[1]
        return cells.at(from[0]) * 100 + cells.at(from[3]) + cells.at(from[1]) * 7;
    }

    // Both places are resolved before any cells are compared, so an index error on the right shows
    // even if the first cells already differ. The two aggregates must have the same shape, since
    // the left one's size drives the loop over both.
    bool same(const Expr &e) {
        const std::vector<std::string> left = cellsOf(place(e.kids[0]));
        const std::vector<std::string> right = cellsOf(place(e.kids[1]));
        for (size_t k = 0; k < left.size(); ++k) {
            if (cells.at(left[k]) != cells.at(right[k])) {
                return false;
            }
        }
        return true;
    }

    int32_t eval(const Expr &e) {
        switch (e.kind) {
        case Expr::constant:
            return e.value;
        case Expr::read:
            return value(place(e));
        case Expr::unary:
            // Negating in 64 bits keeps the smallest int32_t from overflowing before wrap brings
            // the result back.
            return e.text == "-" ? wrap(-int64_t(eval(e.kids[0]))) : eval(e.kids[0]) == 0;
        case Expr::choice:
            // The arm not chosen is never evaluated, so an error it would raise does not occur.
            return eval(e.kids[0]) != 0 ? eval(e.kids[1]) : eval(e.kids[2]);
        case Expr::call:
            return call(e);
        case Expr::equal:
            // For "!=" the right side is false, so the result is true exactly when same() is
            // false.
            return same(e) == (e.text == "==");
        case Expr::binary:
            // The right operand is skipped when the left one decides the result, and with it any
            // error it would raise. This is why && and || cannot go through the common path below,
            // which evaluates both.
            if (e.text == "&&") {
                return eval(e.kids[0]) != 0 && eval(e.kids[1]) != 0;
            }
            if (e.text == "||") {
                return eval(e.kids[0]) != 0 || eval(e.kids[1]) != 0;
            }
            {
                // The two locals fix the order left before right. As arguments of one call, C++
                // would leave the order open, and with errors in both operands a different one
                // could be reported.
                const int32_t a = eval(e.kids[0]);
                const int32_t b = eval(e.kids[1]);
                return updatetest::binary(e.text, a, b);
            }
        }
        return 0;
    }
};

std::string print(const Expr &e) {
    switch (e.kind) {
    case Expr::constant:
        return e.value < 0 ? "(" + std::to_string(e.value) + ")" : std::to_string(e.value);
    case Expr::read: {
        std::string out;
        size_t k = 0;
        for (char c : e.text) {
            // The indices are consumed left to right, exactly as Machine::place does, so text and
            // evaluator pair the same index with the same dimension.
            out += c == '%' ? print(e.kids[k++]) : std::string(1, c);
        }
        return out;
    }
    case Expr::unary:
        return e.text + "(" + print(e.kids[0]) + ")";
    // The outer parentheses let a choice stand as an operand, as an argument or on the left of an
    // assignment, as in ((c) ? (s[0]) : (ls)) = CS.
    case Expr::choice:
        return "((" + print(e.kids[0]) + ") ? (" + print(e.kids[1]) + ") : (" + print(e.kids[2]) + "))";
    case Expr::call:
        return std::string(e.value == 0 ? "total(" : "peek(") + print(e.kids[0]) + ")";
    case Expr::equal:
        return "(" + print(e.kids[0]) + " " + e.text + " " + print(e.kids[1]) + ")";
    case Expr::binary:
        return "((" + print(e.kids[0]) + ") " + e.text + " (" + print(e.kids[1]) + "))";
    }
    return "";
}

/// A statement of run(), printed as text, and its effect on the evaluator.
struct Stmt {
    // A swap holds three places: the variable that takes the result, then the two arguments. A
    // copy holds the target, then the source.
    enum Kind { assign, compound, copy, fill, bump, swap, branch, loop, block } kind;
    std::string op;          // compound: the operator
    std::vector<Expr> exprs; // places first, then values; branch: the condition
    // Each arm of a branch is one block statement, so body has one element without an else and two
    // with it, however long the arms are.
    std::vector<Stmt> body;  // branch: then, else; loop: the body
    std::string name;        // loop: the variable
    // The bound is inclusive, so 0 still gives one pass.
    int32_t bound = 0;       // loop: the upper bound
};

// Executes statements directly on the machine it refers to, which must outlive it. A Failure
// passes through uncaught and leaves the cells as the earlier stores made them.
class Runner {
public:
    Machine &m;

    void run(const std::vector<Stmt> &body) {
        for (const Stmt &s : body) {
            run(s);
        }
    }

    void run(const Stmt &s) {
        switch (s.kind) {
        case Stmt::assign: {
            // The target's indices come before the value, which decides the error reported when
            // both would fail.
            const std::string target = m.place(s.exprs[0]);
            const int32_t v = m.eval(s.exprs[1]);
            // An upper bound of 1 marks a bool, since the other ranges end at 5, 100 or 32767.
            // Assigning 5 to b[0] thus stores 1 rather than failing the range check.
            m.store(target, Machine::range(target).second == 1 ? v != 0 : v);
            return;
        }
        case Stmt::compound: {
            const std::string target = m.place(s.exprs[0]);
            const int32_t old = m.cells.at(target);
            const int32_t v = m.eval(s.exprs[1]);
            const int32_t result = updatetest::binary(s.op, old, v);
            m.store(target, Machine::range(target).second == 1 ? result != 0 : result);
            return;
        }
        case Stmt::copy: {
            // Both places are resolved before the first store. Target and source are either the
            // same aggregate or disjoint, so copying cell by cell never reads a cell already
            // overwritten with another value.
            const std::vector<std::string> to = m.cellsOf(m.place(s.exprs[0]));
            const std::vector<std::string> from = m.cellsOf(m.place(s.exprs[1]));
            for (size_t k = 0; k < to.size(); ++k) {
                m.store(to[k], m.cells.at(from[k]));
            }
            return;
        }
        case Stmt::fill: {
            // The arguments first; the int parameter takes its value before the reference.
            const std::vector<std::string> row = m.cellsOf(m.place(s.exprs[0]));
            const int32_t v = m.eval(s.exprs[1]);
            // This is the range of a plain int parameter. The check stands before the loop, so a
            // value outside it changes no cell of the row.
            if (v < -32767 || v > 32767) {
                throw Failure{"Assignment is out of range"};
            }
            // The stores are made one by one, and the failing one keeps those before it: with v =
            // 99 the row gets 99 and 100, then 101 is out of range and the third cell keeps its
            // old value.
            for (int j = 0; j < 3; ++j) {
                m.store(row[size_t(j)], wrap(int64_t(v) + j));
            }
            return;
        }
        case Stmt::bump: {
            const std::vector<std::string> r = m.cellsOf(m.place(s.exprs[0]));
            const int32_t d = m.eval(s.exprs[1]);
            if (d < -32767 || d > 32767) {
                throw Failure{"Assignment is out of range"};
            }
            // cellsOf gives a, f, v[0], v[1] as r[0] to r[3]. The stores follow the order in the
            // function: with a = 4 and d = 2 the first one fails on 6, and f and v[1] stay
            // unchanged.
            m.store(r[0], wrap(int64_t(m.cells.at(r[0])) + d));
            m.store(r[1], m.cells.at(r[1]) == 0);
            m.store(r[3], m.cells.at(r[2]));
            return;
        }
        case Stmt::swap: {
            const std::string target = m.place(s.exprs[0]);
            const std::string p = m.place(s.exprs[1]);
            const std::string q = m.place(s.exprs[2]);
            // With p = 3 and q = 10 the cells become 10 and 3, and the target gets 7. If p and q
            // are the same cell, both stores put its own value back and the result is 0.
            const int32_t t = m.cells.at(p);
            m.store(p, m.cells.at(q));
            m.store(q, t);
            m.store(target, m.cells.at(p) - m.cells.at(q));
            return;
        }
        case Stmt::branch:
            if (m.eval(s.exprs[0]) != 0) {
                run(s.body[0]);
            } else if (s.body.size() > 1) {
                run(s.body[1]);
            }
            return;
        case Stmt::loop:
            for (int32_t k = 0; k <= s.bound; ++k) {
                // The variable is set again before each pass, so the body and its indices see the
                // current value.
                m.loop[s.name] = k;
                run(s.body);
            }
            // Loops that follow one another reuse a name, so it must go when its loop ends. After
            // a Failure it stays, which does no harm because the run is over.
            m.loop.erase(s.name);
            return;
        case Stmt::block:
            run(s.body);
            return;
        }
    }
};

void print(std::ostream &os, const Stmt &s, int indent) {
    const std::string pad(size_t(indent) * 2, ' ');
    switch (s.kind) {
    case Stmt::assign:
        os << pad << print(s.exprs[0]) << " = " << print(s.exprs[1]) << ";\n";
        return;
    case Stmt::compound:
        os << pad << print(s.exprs[0]) << " " << s.op << "= " << print(s.exprs[1]) << ";\n";
        return;
    case Stmt::copy:
        os << pad << print(s.exprs[0]) << " = " << print(s.exprs[1]) << ";\n";
        return;
    case Stmt::fill:
    case Stmt::bump:
        os << pad << (s.kind == Stmt::fill ? "fill(" : "bump(") << print(s.exprs[0]) << ", "
           << print(s.exprs[1]) << ");\n";
        return;
    case Stmt::swap:
        os << pad << print(s.exprs[0]) << " = swap2(" << print(s.exprs[1]) << ", " << print(s.exprs[2])
           << ");\n";
        return;
    case Stmt::branch:
        os << pad << "if (" << print(s.exprs[0]) << ") {\n";
        // The arm's statements are printed from inside its block, because the braces and the
        // deeper indent are written here.
        for (const Stmt &inner : s.body[0].body) {
            print(os, inner, indent + 1);
        }
        os << pad << "}";
        if (s.body.size() > 1) {
            os << " else {\n";
            for (const Stmt &inner : s.body[1].body) {
                print(os, inner, indent + 1);
            }
            os << pad << "}";
        }
        os << "\n";
        return;
    case Stmt::loop:
        os << pad << "for (" << s.name << " : int[0," << s.bound << "]) {\n";
        for (const Stmt &inner : s.body) {
            print(os, inner, indent + 1);
        }
        os << pad << "}\n";
        return;
    case Stmt::block:
        for (const Stmt &inner : s.body) {
            print(os, inner, indent);
        }
        return;
    }
}

class Generator {
public:
    explicit Generator(uint32_t seed) : random(seed) {}

    // Gives 0 to n - 1; n must be positive, as a remainder by zero is undefined. The sequence
    // depends on the seed and on every earlier call, so adding or moving a draw changes all later
    // cases.
    int pick(int n) { return int(random() % unsigned(n)); }

    std::vector<Stmt> body() {
        loops.clear();
        std::vector<Stmt> statements;
        // One to six statements, each of which may nest branches and loops two levels deep.
        for (int k = 1 + pick(6); k > 0; --k) {
            statements.push_back(statement(2));
        }
        return statements;
    }

    /// An expression over the constants alone (K, CS, CA and literals).
    Expr constantExpr(int depth) {
        // The flag steers leaf, the calls and the comparisons of aggregates. index() ignores it
        // and could still take a loop variable, but none is in scope here, because statement()
        // removes each one it adds.
        constantsOnly = true;
        Expr e = intExpr(depth);
        constantsOnly = false;
        return e;
    }

    int32_t initial(const std::string &cell) {
        const auto [lo, hi] = Machine::range(cell);
        // Narrow ranges are drawn in full: a v_t spans 200, giving -100 + pick(201). The plain
        // ints span 65534 and get -20 to 20 instead.
        return hi - lo < 300 ? lo + pick(hi - lo + 1) : pick(41) - 20;
    }

private:
    std::mt19937 random;
    // Used as a stack with the innermost loop last; its size also numbers the next loop variable.
    std::vector<std::pair<std::string, int32_t>> loops; // variables in scope and their upper bounds
    bool constantsOnly = false;

    static Expr constant(int32_t v) { return Expr{Expr::constant, "", v, {}, {}}; }

    /// An index below size: mostly a valid one, now and then any expression.
    Expr index(int size, int depth) {
        std::vector<std::string> fitting;
        for (const auto &[name, bound] : loops) {
            // Only a loop variable that stays in bounds for its whole loop qualifies: an upper
            // bound of 2 fits a dimension of 3 but not one of 2.
            if (bound < size) {
                fitting.push_back(name);
            }
        }
        if (!fitting.empty() && pick(3) == 0) {
            return Expr{Expr::read, fitting[size_t(pick(int(fitting.size())))], 0, {}, {}};
        }
        // This is the path that can lead out of bounds. The smaller depth makes the recursion
        // through indices end.
        if (depth > 0 && pick(6) == 0) {
            return intExpr(depth - 1);
        }
        return constant(pick(size));
    }

    // The pattern must hold as many % as there are sizes, since evaluation and printing take one
    // index for each %.
    Expr place(const std::string &pattern, const std::vector<int> &sizes, int depth) {
        Expr e{Expr::read, pattern, 0, {}, sizes};
        for (int size : sizes) {
            e.kids.push_back(index(size, depth));
        }
        return e;
    }

    /// A row of two-dimensional v_t data: g[i], l[i] or, to read, K[i].
    Expr row(bool target, int depth) {
        // The constant row stands last, so that drawing from the first two alone keeps K from
        // being written. Both row() and cell() rely on such an order.
        static const char *const ROWS[] = {"g[%]", "l[%]", "K[%]"};
        return place(ROWS[pick(target ? 2 : 3)], {2}, depth);
    }

    /// A record: s[i], ls or, to read, CS and CA[i]; as a target also a choice between two.
    Expr record(bool target, int depth) {
        // Cases 0 and 1 serve both uses; case 2 is the choice for a target but CS for a read, and
        // a target never reaches the cases beyond it.
        switch (pick(target ? 3 : 5)) {
        case 0:
            return place("s[%]", {2}, depth);
        case 1:
            return place("ls", {}, depth);
        case 2:
            if (target) {
                return Expr{Expr::choice,
                            "",
                            0,
                            {intExpr(depth), place("s[%]", {2}, depth), place("ls", {}, depth)},
                            {}};
            }
            return place("CS", {}, depth);
        default:
            return place("CA[%]", {2}, depth);
        }
    }

    /// A v_t cell.
    Expr cell(bool target, int depth) {
        // The first four cases are writable and the last two are constants, so the count given to
        // pick is what keeps a target off K and CA.
        switch (pick(target ? 4 : 6)) {
        case 0:
            return place("g[%][%]", {2, 3}, depth);
        case 1:
            return place("l[%][%]", {2, 3}, depth);
        case 2:
            return place("s[%].v[%]", {2, 2}, depth);
        case 3:
            return place("ls.v[%]", {2}, depth);
        case 4:
            return place("K[%][%]", {2, 3}, depth);
        default:
            return place("CA[%].v[%]", {2, 2}, depth);
        }
    }

    /// Any int or bool cell to assign.
    Expr target(int depth) {
        // The numbers 4 to 6 fall to the default, so three targets in seven are v_t cells.
        switch (pick(7)) {
        case 0:
            return Expr{Expr::read, pick(2) ? "x" : "y", 0, {}, {}};
        case 1:
            return Expr{Expr::read, "m", 0, {}, {}};
        case 2:
            return place("b[%]", {3}, depth);
        case 3:
            return place(pick(2) ? "s[%].a" : "s[%].f", {2}, depth);
        default:
            return cell(true, depth);
        }
    }

    Expr leaf(int depth) {
        if (constantsOnly) {
            switch (pick(4)) {
            case 0:
                return place("K[%][%]", {2, 3}, depth);
            case 1:
                return place(pick(2) ? "CA[%].a" : "CA[%].f", {2}, depth);
            case 2:
                return place("CS.v[%]", {2}, depth);
            default:
                // One literal in three comes from -35000 to 34999, a little beyond the range of a
                // plain int, so that arithmetic on constants also works with large values. The
                // others are -3 to 8.
                return constant(pick(3) == 0 ? pick(70000) - 35000 : pick(12) - 3);
            }
        }
        if (!loops.empty() && pick(5) == 0) {
            return Expr{Expr::read, loops[size_t(pick(int(loops.size())))].first, 0, {}, {}};
        }
        switch (pick(5)) {
        case 0:
            return constant(pick(12) - 3);
        case 1:
            // Here a target is only read; this is how x, y, m, the bools and the fields a and f
            // get into expressions.
            return target(depth);
        default:
            return cell(false, depth);
        }
    }

    Expr intExpr(int depth) {
        // Depth zero always ends in a leaf, which bounds the tree; above that, one draw in four
        // ends early, so the shapes vary.
        if (depth <= 0 || pick(4) == 0) {
            return leaf(depth);
        }
        // The array holds 20 operators, which the pick(20) below must match.
        static const char *const OPS[] = {"+",  "-",  "*", "/",  "%",  "&",  "|",  "^", "<<", ">>",
                                          "<?", ">?", "<", "<=", "==", "!=", ">=", ">", "&&", "||"};
        switch (pick(9)) {
        case 0:
            return Expr{Expr::unary, pick(2) ? "-" : "!", 0, {intExpr(depth - 1)}, {}};
        case 1:
            return Expr{
                Expr::choice, "", 0, {intExpr(depth - 1), intExpr(depth - 1), intExpr(depth - 1)}, {}};
        case 2:
            if (pick(2) == 0) {
                Expr argument = constantsOnly ? place("K[%]", {2}, depth - 1) : row(false, depth - 1);
                // The value 0 selects total, so its argument must be a row; the 1 below selects
                // peek, whose argument must be a record.
                return Expr{Expr::call, "", 0, {argument}, {}};
            }
            return Expr{Expr::call,
                        "",
                        1,
                        {constantsOnly ? place("CA[%]", {2}, depth - 1) : record(false, depth - 1)},
                        {}};
        case 3: {
            // Rows or records is decided once for both sides, because same() needs two aggregates
            // of one shape. The braces below evaluate the two calls left to right, so a seed gives
            // the same sides with any compiler.
            const bool rows = pick(2) == 0;
            auto aggregate = [&]() {
                if (constantsOnly) {
                    return rows ? place("K[%]", {2}, depth - 1) : place("CA[%]", {2}, depth - 1);
                }
                return rows ? row(false, depth - 1) : record(false, depth - 1);
            };
            return Expr{Expr::equal, pick(2) ? "==" : "!=", 0, {aggregate(), aggregate()}, {}};
        }
        default: {
            const int op = pick(20);
            return Expr{Expr::binary, OPS[op], 0, {intExpr(depth - 1), intExpr(depth - 1)}, {}};
        }
        }
    }

    std::vector<Stmt> block(int depth) {
        std::vector<Stmt> body;
        for (int k = 1 + pick(2); k > 0; --k) {
            body.push_back(statement(depth - 1));
        }
        return body;
    }

    Stmt statement(int depth) {
        static const char *const COMPOUND[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"};
        // At depth zero only the eight flat cases are drawn. block() lowers the depth by one, so
        // from a start of 2 there are at most two levels of branches and loops.
        switch (depth <= 0 ? pick(8) : pick(11)) {
        case 0:
        case 1: {
            Expr t = target(1);
            const bool flag = t.text[0] == 'b' || t.text.ends_with(".f");
            // A bool takes += and -= as an int would and may leave its range; the others it normalises.
            std::string op = COMPOUND[pick(10)];
            if (flag && (op == "+" || op == "-")) {
                op = "|";
            }
            if (pick(2) == 0) {
                return Stmt{Stmt::assign, "", {t, intExpr(3)}, {}, "", 0};
            }
            return Stmt{Stmt::compound, op, {t, intExpr(2)}, {}, "", 0};
        }
        case 2:
        case 3:
            if (pick(2) == 0) {
                return Stmt{Stmt::copy, "", {row(true, 1), row(false, 1)}, {}, "", 0};
            }
            if (pick(3) == 0) {
                // The writable fields come first, and a target draws only from these two. Each
                // names an array inside a record, which cellsOf expands to its two v cells.
                const char *const FIELDS[] = {"s[%].v", "ls.v", "CS.v", "CA[%].v"};
                auto field = [&](bool target) {
                    const int which = pick(target ? 2 : 4);
                    const bool indexed = std::string(FIELDS[which]).find('%') != std::string::npos;
                    return place(FIELDS[which], indexed ? std::vector<int>{2} : std::vector<int>{}, 1);
                };
                return Stmt{Stmt::copy, "", {field(true), field(false)}, {}, "", 0};
            }
            return Stmt{Stmt::copy, "", {record(true, 1), record(false, 1)}, {}, "", 0};
        case 4:
            return Stmt{Stmt::fill, "", {row(true, 1), intExpr(2)}, {}, "", 0};
        case 5:
            return Stmt{Stmt::bump, "", {record(true, 1), intExpr(1)}, {}, "", 0};
        case 6:
        case 7: {
            // The result goes to a plain int because the difference of two v_t values can reach
            // 200 either way, beyond what a v_t holds.
            Expr t = Expr{Expr::read, pick(2) ? "x" : "y", 0, {}, {}};
            return Stmt{Stmt::swap, "", {t, cell(true, 1), cell(true, 1)}, {}, "", 0};
        }
        case 8:
        case 9: {
            Stmt s{Stmt::branch, "", {intExpr(2)}, {}, "", 0};
            s.body.push_back(Stmt{Stmt::block, "", {}, block(depth), "", 0});
            if (pick(2) == 0) {
                s.body.push_back(Stmt{Stmt::block, "", {}, block(depth), "", 0});
            }
            return s;
        }
        default: {
            // The name comes from the number of enclosing loops, so nested loops get j0 and j1 and
            // never hide each other.
            Stmt s{Stmt::loop, "", {}, {}, "j" + std::to_string(loops.size()), pick(3)};
            // The variable must be in scope before the body is drawn, so that the body can use it,
            // and must be gone afterwards, or later statements would name a variable that their
            // text does not declare.
            loops.emplace_back(s.name, s.bound);
            s.body = block(depth);
            loops.pop_back();
            return s;
        }
        }
    }
};

// The data the evaluator starts from besides the globals: the constants and run()'s locals.
void addConstantsAndLocals(Machine &m) {
    // These values must match HEADER, and the starting values of l and ls must match the
    // declarations that open run(); a change on one side alone makes the comparison fail.
    const int32_t k[2][3] = {{1, -2, 3}, {40, 5, -60}};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j) {
            const std::string index = "[" + std::to_string(i) + "][" + std::to_string(j) + "]";
            m.cells["K" + index] = k[i][j];
            m.cells["l" + index] = k[i][j]; // v_t l[2][3] = K;
        }
    }
    auto record = [&](const std::string &name, int32_t a, int32_t f, int32_t v0, int32_t v1) {
        m.cells[name + ".a"] = a;
        m.cells[name + ".f"] = f;
        m.cells[name + ".v[0]"] = v0;
        m.cells[name + ".v[1]"] = v1;
    };
    record("CS", 2, 1, 7, -8);
    record("ls", 2, 1, 7, -8); // S ls = CS;
    record("CA[0]", -1, 0, 3, 4);
    record("CA[1]", 5, 1, -9, 0);
}

Outcome expected(const std::map<std::string, int32_t> &initial, const std::vector<Stmt> &body) {
    Machine m;
    // This replaces the whole map, so the constants and locals have to be added after it. The
    // caller's initial values are copied and stay as drawn for the compiled runs.
    m.cells = initial;
    addConstantsAndLocals(m);
    Outcome outcome;
    try {
        Runner{m}.run(body);
    } catch (const Failure &failure) {
        outcome.error = failure.message;
    }
    // The globals are read after a failure too, so the stores made before it are part of the
    // expected outcome.
    for (const std::string &name : globalNames()) {
        outcome.values[name] = m.cells.at(name);
    }
    return outcome;
}

std::string globals(Generator &generator, std::map<std::string, int32_t> &initial) {
    // Each value is drawn, recorded and turned into text in one step, so the declarations and the
    // evaluator's starting cells cannot differ.
    auto value = [&](const std::string &name) {
        initial[name] = generator.initial(name);
        return std::to_string(initial[name]);
    };
    std::ostringstream os;
    // The operands of chained << are evaluated left to right since C++17, so the draws happen in
    // the order of the text and a seed gives the same model with any compiler.
    os << "v_t g[2][3] = {{" << value("g[0][0]") << ", " << value("g[0][1]") << ", " << value("g[0][2]")
       << "}, {" << value("g[1][0]") << ", " << value("g[1][1]") << ", " << value("g[1][2]")
       << "}};\nS s[2] = {";
    for (int i = 0; i < 2; ++i) {
        const std::string r = "s[" + std::to_string(i) + "].";
        os << (i ? ", {" : "{") << value(r + "a") << ", " << value(r + "f") << ", {" << value(r + "v[0]")
           << ", " << value(r + "v[1]") << "}}";
    }
    os << "};\nint x = " << value("x") << ", y = " << value("y") << ";\nmeta int m = " << value("m")
       << ";\nbool b[3] = {" << value("b[0]") << ", " << value("b[1]") << ", " << value("b[2]") << "};\n";
    return os.str();
}

TEST(StorageDifferential, functionsOverArraysAndRecordsRunAsTheLanguageDefines) {
    // One generator serves all cases, so a case depends on the draws of those before it and cannot
    // be repeated from its number alone.
    Generator generator(soak::seed(20261217));
    const int cases = soak::cases(250, 20000);
    int errors = 0;
    for (int n = 0; n < cases; ++n) {
        std::map<std::string, int32_t> initial;
        std::ostringstream model;
        model << HEADER << globals(generator, initial) << FUNCTIONS
              << "void run() {\n  v_t l[2][3] = K;\n  S ls = CS;\n";
        const std::vector<Stmt> body = generator.body();
        for (const Stmt &s : body) {
            print(model, s, 1);
        }
        model << "}\nprocess P() { state s0, s1; init s0; trans s0 -> s1 { assign run(); }; }\nsystem P;\n";
        // The evaluator runs once, and both settings of the optimiser are held against that one
        // outcome.
        const Outcome want = expected(initial, body);
        errors += !want.error.empty();
        for (const bool optimise : {true, false}) {
            const Outcome got = updatetest::runUpdate(model.str(), globalNames(), initial, optimise);
            ASSERT_EQ(updatetest::describe(got), updatetest::describe(want))
                << "case " << n << (optimise ? "" : " without the optimiser") << ":\n"
                << model.str();
        }
    }
    // With 250 cases, more than 25 and fewer than 225 must end in an error. Outside these limits
    // the generator would exercise almost only failures or almost only complete runs.
    EXPECT_GT(errors, cases / 10);
    EXPECT_LT(errors, cases * 9 / 10);
}

TEST(StorageDifferential, constantInitialisersAreComputedAsRunsComputeThem) {
    Generator generator(soak::seed(20261218));
    const int cases = soak::cases(250, 20000);
    int errors = 0;
    for (int n = 0; n < cases; ++n) {
        const Expr e = generator.constantExpr(3);
        Machine m;
        // The globals are left out because a constant expression reads none of them; only K, CS
        // and CA matter here.
        addConstantsAndLocals(m);
        std::string want;
        try {
            want = std::to_string(m.eval(e));
        } catch (const Failure &failure) {
            want = failure.message;
            ++errors;
        }
        const std::string text = print(e);
        std::ostringstream model;
        // The same text appears twice: as the initialiser of C, whose value is read through c, and
        // in an update that assigns r. The type w_t covers all 32-bit values, so storing the
        // result adds no range error of its own.
        model << HEADER << FUNCTIONS
              << "typedef int[-2147483647 - 1, 2147483647] w_t;\nconst w_t C = " << text
              << ";\nw_t c = C, r;\n"
              << "process P() { state s0, s1; init s0; trans s0 -> s1 { assign r = " << text
              << "; }; }\nsystem P;\n";
        for (const bool optimise : {true, false}) {
            Program::setOptimiserDisabled(!optimise);
            support::CompiledModel compiled;
            std::string atCompile;
            std::string atRun;
            try {
                EXPECT_TRUE(compiled.compile(model.str())) << model.str();
            } catch (const CompileError &error) {
                // A failing constant stops the compilation, so there is no run to observe and its
                // message stands for both results. The string left empty otherwise tells the code
                // below that a model exists.
                atCompile = atRun = error.what();
            }
            // This is reached after a CompileError too, so the setting does not carry over into
            // the next compilation.
            Program::setOptimiserDisabled(false);
            if (atCompile.empty()) {
                std::unique_ptr<ConcreteState> state(ConcreteState::createInitial(compiled.system.get()));
                atCompile = std::to_string(compiled.system->findVariable("c")->getValue(state.get()));
                try {
                    // The model has one process with one edge, so index 0 finds the assignment to
                    // r. Its value is read from the same state that the update has just changed.
                    compiled.system->getProcesses()[0]->getEdges()[0]->getUpdate()->evaluate(state.get());
                    atRun = std::to_string(compiled.system->findVariable("r")->getValue(state.get()));
                } catch (const CannotEvaluateExpression &error) {
                    atRun = error.what();
                }
            }
            ASSERT_EQ(atCompile, want) << "case " << n << (optimise ? "" : " without the optimiser") << ":\n"
                                       << model.str();
            // If the constant was computed while compiling but the run fails, atRun holds the
            // error text and differs from the expected number.
            ASSERT_EQ(atRun, want) << "case " << n << ":\n" << model.str();
        }
    }
    EXPECT_GT(errors, 0);
}

} // namespace
