/*
 * Implements the expression tree of the model language: reference-counted nodes, queries over
 * them, copying and rewriting, factories, and printing back to text. A handle is one pointer to a
 * shared node, so copying a handle shares the tree and a change made through one handle shows
 * through the others. Factories build nodes bottom-up and record value, type and depth. The
 * queries walk the finished tree recursively, going through a called function's record for what
 * the call changes or reads, and rely on types having been set before they run. Printing appends
 * to one caller-supplied buffer and decides on parentheses by comparing the precedences of parent
 * and child.
 */
#include "zeda/expression.h"
#include "zeda/assignmentkinds.h"
#include "zeda/builtins.h"
#include "zeda/counted.h"
#include "zeda/system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <stdexcept>

namespace ZEDA {

using namespace Constants;

// The shared node behind the handles. The count starts at 1 for the handle that creates the node,
// so a creating handle stores the pointer without retaining it again.
struct expression_t::expression_data {
    int32_t count = 1;
    position_t position;
    kind_t kind;
    // Its meaning depends on the kind: the literal of a CONSTANT or DOUBLE, the direction of a
    // SYNC, the index of a DOT, the id of a BUILTIN, the number of children of a node made by
    // createNary, or the operand count of a chain node.
    uint64_t value = 0; // a signed 32-bit integer in the low half, or the bits of a double
    symbol_t symbol;
    type_t type;
    uint32_t size = 0;
    uint32_t depth = 1;
    // Owned array of size handles, null when there are no children. Deleting it releases each
    // child, which may in turn delete whole subtrees.
    expression_t *sub = nullptr;

    expression_data(kind_t kind, const position_t &position) : position(position), kind(kind) {}
    ~expression_data() { delete[] sub; } // children last to first, then type, then symbol
    // A copied record would share the sub array and delete it twice; clone builds a fresh record
    // field by field instead.
    expression_data(const expression_data &) = delete;
    expression_data &operator=(const expression_data &) = delete;

    // The cast to unsigned keeps a negative number out of the high half: -1 is stored as
    // 0x00000000FFFFFFFF. The same integer therefore gives the same 64 bits, which equal relies on
    // when it compares the whole field.
    void setInt(int32_t v) { value = static_cast<uint32_t>(v); }
    int32_t getInt() const { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
    void setDouble(double d) { std::memcpy(&value, &d, sizeof d); }
    double getDouble() const {
        double d;
        std::memcpy(&d, &value, sizeof d);
        return d;
    }
    // Gives the node a children array of the kind's arity for its current value.
    void allocate() {
        // The arity may depend on the value, so a kind with a variable number of children needs
        // its value stored before this call. The old array is not freed here; call it once per
        // node.
        size = arity(kind, getInt());
        sub = size > 0 ? new expression_t[size] : nullptr;
    }
};

expression_t::expression_t() : data(nullptr) {}

expression_t::expression_t(kind_t kind, const position_t &position)
    : data(new expression_data(kind, position)) {
    // The value is still 0 at this point. Kinds whose arity follows from the value are therefore
    // built by createNary and createBuiltin, which set the value first.
    data->allocate();
}

expression_t::expression_t(const expression_t &other) : data(other.data) {
    counted::retain(data);
}

// Takes over the reference without touching the count; clearing the source keeps its destructor
// from releasing the node.
expression_t::expression_t(expression_t &&other) noexcept : data(other.data) {
    other.data = nullptr;
}

expression_t &expression_t::operator=(const expression_t &other) {
    // The node may be a child of the one being replaced, as in e = e[0]; the helper retains the
    // new node before it releases the old.
    counted::assign(data, other.data);
    return *this;
}

expression_t &expression_t::operator=(expression_t &&other) noexcept {
    counted::take(data, other.data);
    return *this;
}

expression_t::~expression_t() {
    counted::release(data);
}

// Like the other accessors that read the node directly, this needs a non-empty handle. Only
// getSize and getDepth among these getters answer 0 for an empty one.
kind_t expression_t::getKind() const {
    return data->kind;
}
const position_t &expression_t::getPosition() const {
    return data->position;
}
// getValue, getIndex and getSync read the same low half of the value field; the kind of the node
// tells which reading makes sense. On a DOUBLE they would return half of its bit pattern, so use
// getDoubleValue there.
int32_t expression_t::getValue() const {
    return data->getInt();
}
int32_t expression_t::getIndex() const {
    return data->getInt();
}
int32_t expression_t::getSync() const {
    return data->getInt();
}
double expression_t::getDoubleValue() const {
    return data->getDouble();
}
uint32_t expression_t::getSize() const {
    return data == nullptr ? 0 : data->size;
}
uint32_t expression_t::getDepth() const {
    return data == nullptr ? 0 : data->depth;
}
// The reference points into the node's own array and lasts only as long as the node. The index is
// not checked, and storing through the reference changes the tree for every handle that shares
// this node.
expression_t &expression_t::operator[](uint32_t i) {
    return data->sub[i];
}
const expression_t &expression_t::operator[](uint32_t i) const {
    return data->sub[i];
}
// Returns a counted handle, so unlike operator[] the result stays valid after the parent node is
// gone.
expression_t expression_t::get(uint32_t i) const {
    return data->sub[i];
}
type_t expression_t::getType() const {
    return data->type;
}
// The type belongs to the shared node, so all handles to it see the new type.
void expression_t::setType(type_t type) {
    data->type = std::move(type);
}

// Orders by node address, not by structure: two equal trees built separately are different keys,
// and the order can differ from run to run. Any comparison with an empty handle is false.
bool expression_t::operator<(const expression_t &other) const {
    return data != nullptr && other.data != nullptr && data < other.data;
}

int32_t expression_t::getPrecedence() const {
    return precedence(data->kind);
}

// Follows one path down to an identifier: the first child for assignments, indexing, member access
// and calls, the second for a comma or a conditional. For c ? a : b this gives only a;
// collectLvalueSymbols gives both branches.
symbol_t expression_t::getSymbol() const {
    if (data == nullptr) {
        return symbol_t();
    }
    // Every assignment names the symbol of its left-hand side.
    switch (isAssignment(data->kind) ? ASSIGN : data->kind) {
    case IDENTIFIER:
        return data->symbol;
    case ASSIGN:
    case SCENARIO:
    case ARRAY:
    case PRE_INCREMENT:
    case PRE_DECREMENT:
    case DOT:
    case SYNC:
    case FUNCALL:
        return data->size > 0 ? data->sub[0].getSymbol() : symbol_t();
    case INLINE_IF:
    case COMMA:
        return data->size > 1 ? data->sub[1].getSymbol() : symbol_t();
    default:
        return symbol_t();
    }
}

// Collects the variables an expression designates as a place, without those it merely reads: for c
// ? a : b[i] the result is a and b, but not c or i. It loops down a single path and recurses only
// for the first branch of a conditional. Post-increment is absent because its result is a value,
// not a place.
void expression_t::collectLvalueSymbols(std::set<symbol_t> &symbols) const {
    expression_t e = *this;
    while (!e.empty()) {
        int32_t kind = e.getKind();
        if (isAssignment(kind) || kind == ARRAY || kind == PRE_INCREMENT || kind == PRE_DECREMENT ||
            kind == DOT || kind == SYNC) {
            // get returns its own reference, so the child survives when the assignment lets go of
            // the node that contained it.
            e = e.getSize() > 0 ? e.get(0) : expression_t();
        } else if (kind == COMMA) {
            e = e.getSize() > 1 ? e.get(1) : expression_t();
        } else if (kind == INLINE_IF) {
            if (e.getSize() < 3) {
                return;
            }
            e[1].collectLvalueSymbols(symbols);
            e = e.get(2);
        } else {
            if (kind == IDENTIFIER) {
                symbols.insert(e.data->symbol);
            }
            return;
        }
    }
}

// The function record a call's callee designates, or null.
static function_t *calledFunction(const symbol_t &callee) {
    // A callee that is no function has no function record behind its data pointer, so the type
    // must be tested before the cast below.
    if (callee.empty() || !callee.getType().is(FUNCTION)) {
        return nullptr;
    }
    // The const_cast is there only to call getData on a constant handle; the handle itself is not
    // replaced.
    return static_cast<function_t *>(const_cast<symbol_t &>(callee).getData());
}

// Adds to the set rather than clearing it, so one set can gather the changes of several
// expressions. Calls contribute in two ways: the variables recorded in the function's own changes
// set, and the places passed to its non-constant reference parameters.
void expression_t::collectChanges(std::set<symbol_t> &changes) const {
    if (data == nullptr) {
        return;
    }
    // Children come first because a change can sit anywhere below, such as the increment in a[i++]
    // = 1, which changes both a and i.
    for (uint32_t i = 0; i < data->size; ++i) {
        data->sub[i].collectChanges(changes);
    }
    int32_t kind = data->kind;
    // The range test requires the four increment and decrement kinds to be adjacent in the
    // enumeration, with POST_INCREMENT first and PRE_DECREMENT last.
    if (isAssignment(kind) || (kind >= POST_INCREMENT && kind <= PRE_DECREMENT)) {
        if (data->size > 0) {
            data->sub[0].collectLvalueSymbols(changes);
        }
    } else if (kind == FUNCALL && data->size > 0) {
        symbol_t callee = data->sub[0].getSymbol();
        if (callee.empty() || !callee.getType().is(FUNCTION)) {
            return;
        }
        if (function_t *f = calledFunction(callee)) {
            changes.insert(f->changes.begin(), f->changes.end());
        }
        // Arguments passed to non-constant reference parameters may be assigned by the call.
        type_t ftype = callee.getType().strip();
        // Child 0 is the callee, so arguments start at 1 and argument j belongs to entry j of the
        // function type. The double bound covers a call with more or fewer arguments than the type
        // has entries.
        for (uint32_t j = 1; j < data->size && j < ftype.getSize(); ++j) {
            type_t parameter = ftype[j];
            if (parameter.is(REF) && !parameter.isConstant()) {
                data->sub[j].collectLvalueSymbols(changes);
            }
        }
    }
}

// Gathers every identifier in the tree, including assignment targets and the name of a called
// function, and adds the dependencies recorded for that function. It is therefore wider than the
// set of variables whose values are read.
void expression_t::collectDependencies(std::set<symbol_t> &dependencies) const {
    if (data == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < data->size; ++i) {
        data->sub[i].collectDependencies(dependencies);
    }
    if (data->kind == IDENTIFIER) {
        dependencies.insert(data->symbol);
    } else if (data->kind == FUNCALL && data->size > 0) {
        if (function_t *f = calledFunction(data->sub[0].getSymbol())) {
            dependencies.insert(f->dependencies.begin(), f->dependencies.end());
        }
    }
}

static bool intersects(const std::set<symbol_t> &a, const std::set<symbol_t> &b) {
    // Stops at the first common symbol. Each lookup is logarithmic in the second set, so passing
    // the smaller set first is cheaper.
    for (const symbol_t &s : a) {
        if (b.count(s) > 0) {
            return true;
        }
    }
    return false;
}

bool expression_t::changesAnyVariable() const {
    std::set<symbol_t> changes;
    collectChanges(changes);
    return !changes.empty();
}

bool expression_t::changesVariable(const std::set<symbol_t> &symbols) const {
    std::set<symbol_t> changes;
    collectChanges(changes);
    return intersects(changes, symbols);
}

bool expression_t::dependsOn(const std::set<symbol_t> &symbols) const {
    std::set<symbol_t> dependencies;
    collectDependencies(dependencies);
    return intersects(dependencies, symbols);
}

// Unlike changesVariable, this asks what the expression refers to as a place, whether or not it is
// assigned.
bool expression_t::designatesAnyOf(const std::set<symbol_t> &symbols) const {
    std::set<symbol_t> places;
    collectLvalueSymbols(places);
    return intersects(places, symbols);
}

namespace {

/// Whether the expression reads no clock; doubles tells that it reads a double variable or, with
/// literals, computes in doubles at all (a double literal, a function of reals).
bool readsDoublesOnly(const expression_t &expr, bool literals, bool &doubles) {
    // Despite the name, an expression without any doubles also passes; it merely leaves the flag
    // unset. The flag may already be set when a clock found later makes the result false, so it
    // means something only when the result is true.
    if (expr.empty()) {
        return true;
    }
    const type_t type = expr.getType();
    // A clock or clock difference anywhere below stops the walk and makes the whole expression
    // fail.
    if (type.is(CLOCK) || type.is(DIFF)) {
        return false;
    }
    if ((expr.getKind() == IDENTIFIER && type.is(FLOATING)) ||
        (literals && (type.is(FLOATING) || expr.getKind() == DOUBLE))) {
        doubles = true;
    }
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (!readsDoublesOnly(expr[i], literals, doubles)) {
            return false;
        }
    }
    return true;
}

// Serves as the identifier test for computesConstant: here a name counts as constant when its type
// does.
bool isConstantName(const expression_t &name) {
    return name.getType().isConstant();
}

/// Whether some fint in the expression converts a value that is no constant.
bool convertsVariables(const expression_t &expr) {
    if (expr.empty()) {
        return false;
    }
    if (expr.getKind() == BUILTIN && expr.getValue() == BUILTIN_FINT) {
        // The search need not go inside the fint: if its argument is constant, everything within
        // it is constant too.
        return !expr[0].computesConstant(isConstantName);
    }
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (convertsVariables(expr[i])) {
            return true;
        }
    }
    return false;
}

/// bound: the expression is (part of) an operand of a clock comparison.
bool usesFloatingPointIn(const expression_t &expr, bool whole, bool bound) {
    if (expr.empty()) {
        return false;
    }
    // An int or bool computed from double variables and no clock is a value of the discrete state, like
    // any other integer expression; so is a whole condition or update computed from double literals
    // (fint(2.5) as much as fint(d)), and an integer computed from literals and constants is one
    // wherever it stands. In the bound of a clock constraint the compiler computes fint of constants
    // (fint(D)); fint of a variable (fint(d)) gives the bound no range, so it is compared in floating
    // point.
    const type_t type = expr.getType();
    // Set by the walk below. The whole flag is passed as its literals argument, so double literals
    // count only in a whole condition or update; elsewhere only double variables do.
    bool doubles = false;
    if (type.isIntegral() && readsDoublesOnly(expr, whole, doubles)) {
        if (doubles) {
            // Takes a clock x: in x <= fint(D) with D constant the bound converts no variable and
            // the answer is false; in x <= fint(d) with d variable it is true. Outside a bound, as
            // in fint(d) > 3, the answer is false.
            return bound && convertsVariables(expr);
        }
        // Reached when no doubles were noted. For fint(2.5) inside a bound the literal was not
        // counted, and the expression is accepted here because it computes a constant.
        if (expr.computesConstant(isConstantName)) {
            return false;
        }
    }
    const int32_t kind = expr.getKind();
    if (type.is(FLOATING) || (kind >= COS && kind <= FLOOR) || kind == DOUBLE) {
        return true;
    }
    // The operands of a conjunction, disjunction, negation or sequence are whole conditions or updates.
    const bool parts = whole && (kind == AND || kind == OR || kind == NOT || kind == COMMA);
    // Once inside an operand of a clock comparison, everything below stays part of the bound. A
    // comparison of integral type, such as i < 3, does not start one.
    const bool operands = bound || (kind >= LT && kind <= GT && !type.isIntegral());
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (usesFloatingPointIn(expr[i], parts, operands)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool expression_t::usesFloatingPoint() const {
    // The root counts as a whole condition or update and lies in no bound.
    return usesFloatingPointIn(*this, true, false);
}

// Tells whether the value follows from literals and from names the caller's predicate accepts.
// Kinds not admitted below give false, and so does an empty handle, so a node with a missing child
// is not constant.
bool expression_t::computesConstant(const std::function<bool(const expression_t &)> &constantName) const {
    if (empty()) {
        return false;
    }
    const int32_t kind = getKind();
    switch (kind) {
    case CONSTANT:
    case DOUBLE:
        return true;
    case IDENTIFIER:
        return constantName(*this);
    // Decided here, before the range of real functions in the default branch can admit it.
    case RANDOM:
        return false;
    case BUILTIN:
        // A random draw differs from one evaluation to the next even when all its arguments are
        // constant.
        if (builtinInfo(getValue()).random) {
            return false;
        }
        break;
    case ARRAY:
    case UNARY_MINUS:
    case NOT:
    case INLINE_IF:
        break;
    default:
        // Arithmetic, comparisons, logic and the functions of reals.
        if (!((kind >= PLUS && kind <= MAX) || (kind >= LT && kind <= GT) ||
              (kind >= COS && kind <= FLOOR))) {
            return false;
        }
    }
    // The operator itself is acceptable; the result now depends on every operand, including the
    // array and the index of an ARRAY and all three parts of a conditional.
    for (uint32_t i = 0; i < getSize(); ++i) {
        if (!(*this)[i].computesConstant(constantName)) {
            return false;
        }
    }
    return true;
}

// Compares structure: kind, value, symbol and children in order. Positions and types play no part,
// so the same text at two places compares equal, while a + b and b + a do not.
bool expression_t::equal(const expression_t &other) const {
    if (data == other.data) {
        return true;
    }
    if (data == nullptr || other.data == nullptr) {
        return false;
    }
    // The whole value field is compared, so two DOUBLE constants are equal when their values are.
    if (data->size != other.data->size || data->kind != other.data->kind ||
        data->value != other.data->value || data->symbol != other.data->symbol) {
        return false;
    }
    for (uint32_t i = 0; i < data->size; ++i) {
        if (!data->sub[i].equal(other.data->sub[i])) {
            return false;
        }
    }
    return true;
}

// Copies only the top node; the children are shared with the original. Replacing a child of the
// copy leaves the original alone, but changing something inside a child affects both.
expression_t expression_t::clone() const {
    if (data == nullptr) {
        return expression_t();
    }
    expression_t copy;
    copy.data = new expression_data(data->kind, data->position);
    copy.data->value = data->value;
    copy.data->type = data->type;
    copy.data->symbol = data->symbol;
    copy.data->size = data->size;
    if (data->sub != nullptr) {
        // Sized from the original rather than through allocate, so the copy has exactly as many
        // children as its source.
        copy.data->sub = new expression_t[data->size];
        for (uint32_t i = 0; i < data->size; ++i) {
            copy.data->sub[i] = data->sub[i];
        }
    }
    return copy;
}

expression_t expression_t::deepClone() const {
    if (data == nullptr) {
        return expression_t();
    }
    expression_t copy = clone();
    // clone has filled the copy with shared children; each is replaced by a copy of its own, so in
    // the end no node is shared with the original.
    for (uint32_t i = 0; i < data->size; ++i) {
        copy[i] = data->sub[i].deepClone();
    }
    return copy;
}

// Copies the whole tree and replaces one symbol wherever a node carries it. The copied nodes keep
// their old types, even where the new symbol has a different one.
expression_t expression_t::deepClone(symbol_t from, symbol_t to) const {
    if (data == nullptr) {
        return expression_t();
    }
    expression_t copy = clone();
    if (copy.data->symbol == from) {
        copy.data->symbol = to;
    }
    for (uint32_t i = 0; i < data->size; ++i) {
        copy[i] = data->sub[i].deepClone(from, to);
    }
    return copy;
}

// Copies the tree and binds each symbol anew by its name, looking in frame first and in fallback
// only when frame is empty or lacks the name. This moves an expression into another scope that
// declares the same names; the types stay those of the original nodes.
expression_t expression_t::deepClone(frame_t frame, frame_t fallback) const {
    if (data == nullptr) {
        return expression_t();
    }
    expression_t copy = clone();
    if (!data->symbol.empty()) {
        std::string name = data->symbol.getName();
        symbol_t found;
        if (!(!frame.empty() && frame.resolve(name, found)) && !fallback.empty()) {
            fallback.resolve(name, found);
        }
        copy.data->symbol = found;
    }
    for (uint32_t i = 0; i < data->size; ++i) {
        copy[i] = data->sub[i].deepClone(frame, fallback);
    }
    return copy;
}

// Replaces each identifier of the symbol by the given expression. The replacement is not copied:
// substituting e for x in x + x gives a node whose two children are the same node e, so a later
// change to one occurrence shows in the other.
expression_t expression_t::subst(symbol_t symbol, expression_t expression) const {
    if (data == nullptr) {
        return expression_t();
    }
    if (data->kind == IDENTIFIER && data->symbol == symbol) {
        return expression;
    }
    // A leaf that is not replaced can be shared, since nothing in it changes; only nodes with
    // children are cloned.
    if (data->size == 0) {
        return *this;
    }
    expression_t copy = clone();
    for (uint32_t i = 0; i < data->size; ++i) {
        copy[i] = data->sub[i].subst(symbol, expression);
    }
    return copy;
}

// ---- factories ----

namespace {

// The highest depth among the handles.
template <typename It> uint32_t childDepth(It first, It last) {
    uint32_t depth = 0;
    for (; first != last; ++first) {
        depth = std::max(depth, first->getDepth());
    }
    return depth;
}

// Builds a node whose children are the given handles. A list kind takes their number as its value; a
// fixed-arity kind gets exactly its arity (missing children stay empty, extra ones are dropped).
expression_t makeNode(kind_t kind, position_t position, type_t type,
                      std::initializer_list<expression_t> children) {
    // A list kind has to know its number of children before the array is allocated, which the
    // constructor used below cannot provide.
    if (isListKind(kind)) {
        return expression_t::createNary(kind, std::vector<expression_t>(children), position, std::move(type));
    }
    expression_t e(kind, position);
    uint32_t i = 0;
    for (const expression_t &c : children) {
        if (i < e.getSize()) {
            e[i] = c;
        }
        ++i;
    }
    e.setType(std::move(type));
    return e;
}

} // namespace

expression_t expression_t::createConstant(int32_t value, position_t position) {
    expression_t e(CONSTANT, position);
    e.data->setInt(value);
    e.data->type = type_t::create(INT);
    return e;
}

expression_t expression_t::createDouble(double value, position_t position) {
    expression_t e(DOUBLE, position);
    e.data->setDouble(value);
    e.data->type = type_t::create(DOUBLE);
    return e;
}

expression_t expression_t::createIdentifier(symbol_t symbol, position_t position) {
    expression_t e(IDENTIFIER, position);
    if (!symbol.empty()) {
        // The type is read before the symbol is moved away. An empty symbol gives an identifier
        // without a type.
        e.data->type = symbol.getType();
    }
    e.data->symbol = std::move(symbol);
    return e;
}

expression_t expression_t::createDeadlock(position_t position) {
    expression_t e(DEADLOCK, position);
    e.data->type = type_t::create(CONSTRAINT);
    return e;
}

expression_t expression_t::createSync(expression_t channel, int32_t direction, position_t position) {
    expression_t e(SYNC, position);
    e.data->setInt(direction);
    // The depth must be read before the move on the next line empties the handle.
    e.data->depth = 1 + channel.getDepth();
    e[0] = std::move(channel);
    return e;
}

expression_t expression_t::createDot(expression_t expression, int32_t index, position_t position,
                                     type_t type) {
    expression_t e(DOT, position);
    e.data->setInt(index);
    e.data->depth = 1 + expression.getDepth();
    e[0] = std::move(expression);
    e.data->type = std::move(type);
    return e;
}

expression_t expression_t::createUnary(kind_t kind, expression_t child, position_t position, type_t type) {
    // Computed first because the child is moved into the argument list afterwards; an empty child
    // counts as depth 0, giving 1.
    uint32_t depth = 1 + child.getDepth();
    expression_t e = makeNode(kind, position, std::move(type), {std::move(child)});
    e.data->depth = depth;
    return e;
}

expression_t expression_t::createBinary(kind_t kind, expression_t left, expression_t right,
                                        position_t position, type_t type) {
    uint32_t depth = 1 + std::max(left.getDepth(), right.getDepth());
    expression_t e = makeNode(kind, position, std::move(type), {std::move(left), std::move(right)});
    e.data->depth = depth;
    return e;
}

namespace {

// Operands below a node, counting only the regrouped subtrees of a chain of the kind: anything else is
// one operand, including a chain the text parenthesised.
int32_t regroupedOperands(const expression_t &e, kind_t kind) {
    // The sign of the value marks the role of a chain node: negative for a regrouped subtree,
    // holding minus its operand count, and positive for a spine node, holding the total of the
    // chain so far. A regrouped node with value -4 thus counts as 4, and any other operand as 1.
    return e.getKind() == kind && e.getValue() < 0 ? -e.getValue() : 1;
}

bool isChainSpine(const expression_t &e, kind_t kind) {
    return !e.empty() && e.getKind() == kind && e.getValue() > 0;
}

} // namespace

// Appends one operand to a chain while keeping the tree shallow, so a long conjunction does not
// become equally deep. Adding a to e in turn: a,b gives (a b); c merges with b to (a (b c)); d
// stays single, ((a (b c)) d); e merges with d, and that pair with (b c), giving (a ((b c) (d
// e))). The order of the operands from left to right is unchanged.
expression_t expression_t::createChainLink(kind_t kind, expression_t left, expression_t right,
                                           position_t position) {
    // The spine works as a binary counter: the right operands along it hold 1, 2, 4 ... operands from
    // the top down, and two of the same count merge into one subtree of twice the count.
    const int32_t total = (isChainSpine(left, kind) ? left.getValue() : 1) + 1;
    expression_t rest = std::move(left);
    expression_t last = std::move(right);
    // Works like carrying in binary addition: each merge doubles the count of last, which may then
    // match the next right operand up the spine. With d and e merged to 2, the waiting (b c) also
    // holds 2 and merges as well.
    while (isChainSpine(rest, kind) && regroupedOperands(rest[1], kind) == regroupedOperands(last, kind)) {
        const expression_t &first = rest[1];
        const int32_t count = regroupedOperands(first, kind) + regroupedOperands(last, kind);
        // The span is taken before last is moved into the merged node, and covers the text from
        // the first operand to the end of the second.
        const position_t span(first.getPosition().start, last.getPosition().end);
        expression_t merged = createBinary(kind, first, std::move(last), span, type_t());
        merged.data->setInt(-count);
        last = std::move(merged);
        // Drops the spine node whose right operand was just merged. first refers into that node
        // and must not be used after this line.
        rest = expression_t(rest[0]);
    }
    expression_t link = createBinary(kind, std::move(rest), std::move(last), position, type_t());
    // The positive total marks the node as spine, so the next call can extend it.
    link.data->setInt(total);
    return link;
}

expression_t expression_t::createTernary(kind_t kind, expression_t first, expression_t second,
                                         expression_t third, position_t position, type_t type) {
    uint32_t depth = 1 + std::max({first.getDepth(), second.getDepth(), third.getDepth()});
    expression_t e =
        makeNode(kind, position, std::move(type), {std::move(first), std::move(second), std::move(third)});
    e.data->depth = depth;
    return e;
}

expression_t expression_t::createBuiltin(int32_t id, const std::vector<expression_t> &arguments,
                                         position_t position, type_t type) {
    expression_t e;
    // Builds the record directly because the number of arguments depends on the id: it has to be
    // stored before allocate runs.
    e.data = new expression_data(BUILTIN, position);
    e.data->setInt(id);
    e.data->allocate();
    // Missing arguments stay empty and surplus ones are dropped; the count is not reported as an
    // error here.
    for (uint32_t i = 0; i < e.data->size && i < arguments.size(); ++i) {
        e.data->sub[i] = arguments[i];
    }
    e.data->type = std::move(type);
    return e;
}

expression_t expression_t::createNary(kind_t kind, const std::vector<expression_t> &children,
                                      position_t position, type_t type) {
    expression_t e;
    e.data = new expression_data(kind, position);
    // The number of children is the value from which allocate derives the size, so it comes first.
    e.data->setInt(static_cast<int32_t>(children.size()));
    e.data->allocate();
    for (uint32_t i = 0; i < e.data->size && i < children.size(); ++i) {
        e.data->sub[i] = children[i];
    }
    e.data->type = std::move(type);
    e.data->depth = 1 + childDepth(children.begin(), children.end());
    return e;
}

// ---- printing ----

namespace {

// Precedence of a child; an empty child never needs parentheses.
int32_t childPrecedence(const expression_t &child) {
    // Higher numbers bind tighter, so 1000 makes a missing child look like an atom.
    return child.empty() ? 1000 : child.getPrecedence();
}

void appendChild(const expression_t &child, bool parenthesise, bool assignment, std::string &buffer) {
    if (parenthesise) {
        buffer += '(';
    }
    child.appendToString(assignment, buffer);
    if (parenthesise) {
        buffer += ')';
    }
}

// The bound marker of the statistical kinds: "#" for a step bound (constant 0), nothing for a time bound
// (another constant), else the clock expression; always printed in the plain form.
void appendBoundMarker(const expression_t &marker, std::string &buffer) {
    if (!marker.empty() && marker.getKind() == CONSTANT) {
        if (marker.getValue() == 0) {
            buffer += '#';
        }
    } else {
        marker.appendToString(false, buffer);
    }
    buffer += "<=";
}

std::string formatDouble(double value) {
    // The longest output of %f for a finite double is a sign, 309 digits, the point and 6
    // decimals, 317 characters, so the buffer suffices. Six decimals also mean that 0.0000001
    // prints as 0.000000: the text does not always give back the same value.
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

const char *binaryText(int32_t kind) {
    // A null result means the kind is not printed as a plain infix operator. ASSIGN is missing
    // because its text depends on the assignment flag of appendToString.
    switch (kind) {
    case PLUS:
        return " + ";
    case MINUS:
        return " - ";
    case MULT:
        return " * ";
    case DIV:
        return " / ";
    case MOD:
        return " % ";
    case BIT_AND:
        return " & ";
    case BIT_OR:
        return " | ";
    case BIT_XOR:
        return " ^ ";
    case BIT_LSHIFT:
        return " << ";
    case BIT_RSHIFT:
        return " >> ";
    case AND:
        return " && ";
    case OR:
        return " || ";
    case MIN:
        return " <? ";
    case MAX:
        return " >? ";
    case FRACTION:
        return " : ";
    case LT:
        return " < ";
    case LE:
        return " <= ";
    case EQ:
        return " == ";
    case NEQ:
        return " != ";
    case GE:
        return " >= ";
    case GT:
        return " > ";
    case PROCESS_BACKSLASH:
        return " \\ ";
    case ASSIGN_PLUS:
        return " += ";
    case ASSIGN_MINUS:
        return " -= ";
    case ASSIGN_DIV:
        return " /= ";
    case ASSIGN_MOD:
        return " %= ";
    case ASSIGN_MULT:
        return " *= ";
    case ASSIGN_AND:
        return " &= ";
    case ASSIGN_OR:
        return " |= ";
    case ASSIGN_XOR:
        return " ^= ";
    case ASSIGN_LSHIFT:
        return " <<= ";
    case ASSIGN_RSHIFT:
        return " >>= ";
    default:
        return nullptr;
    }
}

const char *functionName(int32_t kind) {
    // The names include the opening parenthesis; the caller prints child 0 and closes it, so only
    // functions of one argument belong here.
    switch (kind) {
    case COS:
        return "cos(";
    case SIN:
        return "sin(";
    case LOG:
        return "log(";
    case EXP:
        return "exp(";
    case SQRT:
        return "sqrt(";
    case RANDOM:
        return "random(";
    case FABS:
        return "fabs(";
    case LN:
        return "ln(";
    case CEIL:
        return "ceil(";
    case FLOOR:
        return "floor(";
    default:
        return nullptr;
    }
}

// Texts written before the only child of the simple prefix forms.
const char *prefixText(int32_t kind) {
    switch (kind) {
    case EF:
        return "E<> ";
    case EG:
        return "E[] ";
    case AF:
        return "A<> ";
    case AG:
        return "A[] ";
    case AG_ROBUST:
        return "A[]* ";
    case EF_ROBUST:
        return "E<>* ";
    case CONTROL:
        return "control: ";
    case EF_CONTROL:
        return "E<> control: ";
    case CONTROL_T_STAR:
        return "control_t*: ";
    case IMPLEMENTATION:
        return "implementation: ";
    case SPECIFICATION:
        return "specification: ";
    case MITL_FORMULA:
        return "MITL: ";
    default:
        return nullptr;
    }
}

} // namespace

// Appends the text of the tree to the buffer. The assignment flag chooses := over = and is handed
// down to the children. Infix operators, one-argument functions and prefix forms are settled by
// three tables; everything else has its own case in the switch.
void expression_t::appendToString(bool assignment, std::string &buffer) const {
    if (data == nullptr) {
        return;
    }
    const int32_t kind = data->kind;
    const int32_t p = precedence(kind); // kinds without a printed form fail here, before any text
    const expression_t *c = data->sub;
    // Prints a child without parentheses, for places where brackets, commas or keywords already
    // delimit it.
    auto child = [&](uint32_t i) { c[i].appendToString(assignment, buffer); };
    auto list = [&](uint32_t from, const char *separator) {
        for (uint32_t i = from; i < data->size; ++i) {
            if (i > from) {
                buffer += separator;
            }
            child(i);
        }
    };

    if (const char *text = binaryText(kind)) {
        // In a regrouped chain the parentheses of the regrouping are not printed; a left operand below
        // a regrouped node stood on the right in the text.
        const int32_t chain = kind == AND || kind == OR || kind == PLUS ? getValue() : 0;
        auto regrouped = [&](const expression_t &sub) {
            return chain != 0 && sub.getKind() == kind && sub.getValue() < 0;
        };
        // Normally a left operand of equal precedence needs no parentheses and a right one does: a
        // - b - c against a - (b - c). Below a regrouped node the left operand stood on the right
        // of an operator in the text, so equal precedence needs them there too, unless it is
        // itself part of the regrouping.
        const bool leftParentheses = chain < 0 ? p >= childPrecedence(c[0]) : p > childPrecedence(c[0]);
        appendChild(c[0], leftParentheses && !regrouped(c[0]), assignment, buffer);
        buffer += text;
        appendChild(c[1], p >= childPrecedence(c[1]) && !regrouped(c[1]), assignment, buffer);
        return;
    }
    if (const char *text = functionName(kind)) {
        buffer += text;
        child(0);
        buffer += ')';
        return;
    }
    if (const char *text = prefixText(kind)) {
        buffer += text;
        child(0);
        return;
    }

    switch (kind) {
    case ASSIGN:
        // An assignment nested on the right has equal precedence and is put in parentheses: a = (b
        // = c).
        appendChild(c[0], p > childPrecedence(c[0]), assignment, buffer);
        buffer += assignment ? " := " : " = ";
        appendChild(c[1], p >= childPrecedence(c[1]), assignment, buffer);
        break;
    case XOR:
        buffer += '(';
        child(0);
        buffer += ") xor (";
        child(1);
        buffer += ')';
        break;
    case RATE:
        child(0);
        buffer += '\'';
        break;
    case SIMULATION_LE:
        buffer += "simulation: ";
        child(0);
        buffer += " <= {";
        child(1);
        buffer += '}';
        break;
    case SIMULATION_GE:
        buffer += "simulation: {";
        child(0);
        buffer += "} >= ";
        child(1);
        break;
    case REFINEMENT_LE:
        buffer += "refinement: ";
        child(0);
        buffer += " <= ";
        child(1);
        break;
    case REFINEMENT_GE:
        buffer += "refinement: {";
        child(0);
        buffer += "} >= ";
        child(1);
        break;
    case NARY_OR:
    case NARY_AND:
    case NARY_PLUS:
        buffer += '(';
        list(0, kind == NARY_OR ? " || " : kind == NARY_AND ? " && " : " + ");
        buffer += ')';
        break;
    case NOT:
    case UNARY_MINUS:
    case PRE_INCREMENT:
    case PRE_DECREMENT:
        buffer += kind == NOT ? "!" : kind == UNARY_MINUS ? "-" : kind == PRE_INCREMENT ? "++" : "--";
        appendChild(c[0], p > childPrecedence(c[0]), assignment, buffer);
        break;
    case POST_INCREMENT:
    case POST_DECREMENT:
        appendChild(c[0], p > childPrecedence(c[0]), assignment, buffer);
        buffer += kind == POST_INCREMENT ? "++" : "--";
        break;
    case FORALL:
    case EXISTS:
    case SUM: {
        buffer += kind == FORALL ? "forall (" : kind == EXISTS ? "exists (" : "sum (";
        // Child 0 names the bound variable and child 1 is the body. The declaration is printed
        // from the symbol, as name and type.
        symbol_t bound = c[0].getSymbol();
        if (!bound.empty()) {
            buffer += bound.getName();
            buffer += ':';
            buffer += bound.getType().toString();
        }
        buffer += ") ";
        child(1);
        break;
    }
    case POW:
        buffer += "pow(";
        child(0);
        buffer += ',';
        child(1);
        buffer += ')';
        break;
    case LEADS_TO:
        child(0);
        buffer += " --> ";
        child(1);
        break;
    case A_UNTIL:
    case A_WEAK_UNTIL:
        buffer += "A[";
        child(0);
        buffer += kind == A_UNTIL ? " U " : " W ";
        child(1);
        buffer += "] ";
        break;
    case AG_AND_AF:
        buffer += "A[] ((";
        child(0);
        buffer += ") and A<> ";
        child(1);
        buffer += ") ";
        break;
    // The test forms and the query forms below order their children differently: here the bound is
    // child 1, the formula child 2 and the threshold child 3.
    case PROBA_BOX_TEST:
    case PROBA_DIAMOND_TEST:
        buffer += "Pr[";
        appendBoundMarker(c[0], buffer);
        child(1);
        buffer += kind == PROBA_BOX_TEST ? "]([] " : "](<> ";
        child(2);
        buffer += ") >= ";
        if (!c[3].empty()) {
            // The threshold is a floating literal; an integer one is read as its value, not as bits.
            buffer += formatDouble(c[3].getKind() == CONSTANT ? c[3].getValue() : c[3].getDoubleValue());
        }
        break;
    // Here the bound is child 2 and the formula child 3; child 4, printed after a semicolon, is
    // optional, hence the size check. Child 1 is not printed.
    case PROBA_BOX:
    case PROBA_DIAMOND:
        buffer += "Pr[";
        appendBoundMarker(c[0], buffer);
        child(2);
        if (data->size > 4) {
            buffer += "; ";
            child(4);
        }
        buffer += kind == PROBA_BOX ? "]([] " : "](<> ";
        child(3);
        buffer += ") ?";
        break;
    case PROBA_EXPECTED:
        buffer += "E[";
        appendBoundMarker(c[0], buffer);
        child(1);
        buffer += "; ";
        child(2);
        buffer += "] (";
        // Only a constant 0 in child 4 selects min; an empty child or any other expression gives
        // max.
        buffer += (!c[4].empty() && c[4].getKind() == CONSTANT && c[4].getValue() == 0) ? "min: " : "max: ";
        child(3);
        buffer += ')';
        break;
    // With the children 10, constant 0, 100, a and b this prints simulate[10x #<=100]{a, b}. The
    // size checks allow for a node with fewer children.
    case SIMULATE:
        buffer += "simulate[";
        if (data->size > 0) {
            child(0);
        }
        buffer += "x ";
        if (data->size > 1) {
            appendBoundMarker(c[1], buffer);
        }
        if (data->size > 2) {
            child(2);
        }
        buffer += "]{";
        list(3, ", ");
        buffer += '}';
        break;
    case CONTROL_SCOPED:
        buffer += "{ ";
        child(0);
        buffer += "} control: ";
        child(1);
        break;
    case CONTROL_T_STAR_2:
        buffer += "control_t*(";
        child(0);
        buffer += ',';
        child(1);
        buffer += "): ";
        child(2);
        break;
    case CONTROL_T_STAR_1:
        buffer += "control_t*(";
        child(0);
        buffer += "): ";
        child(1);
        break;
    case PROCESS_PROPERTY:
        child(0);
        // A property of the form A[] 1 holds trivially, so only the process is printed then;
        // otherwise the property follows after a colon.
        if (!(!c[1].empty() && c[1].getKind() == AG && !c[1][0].empty() && c[1][0].getKind() == CONSTANT &&
              c[1][0].getValue() == 1)) {
            buffer += " : ";
            child(1);
        }
        break;
    case PROCESS_PAIR:
        buffer += '{';
        child(0);
        buffer += "}{";
        child(1);
        buffer += '}';
        break;
    case SUP:
    case INF:
        buffer += kind == SUP ? "sup{" : "inf{";
        child(0);
        buffer += "}: ";
        child(1);
        break;
    case SCENARIO:
    case SCENARIO_PAIR:
        throw std::runtime_error("Strange exception");
    case IDENTIFIER:
        if (!data->symbol.empty()) {
            buffer += data->symbol.getName();
        }
        break;
    case CONSTANT:
        buffer += std::to_string(data->getInt());
        break;
    case ARRAY:
        appendChild(c[0], p > childPrecedence(c[0]), assignment, buffer);
        buffer += '[';
        child(1);
        buffer += ']';
        break;
    case LIST:
        list(0, ", ");
        break;
    case DOT: {
        // Only fields of records and parameters of processes have a name to print.
        type_t type = c[0].empty() ? type_t() : c[0].getType();
        if (type.is(PROCESS) || type.is(RECORD)) {
            appendChild(c[0], p > childPrecedence(c[0]), assignment, buffer);
            buffer += '.';
            buffer += type.getRecordLabel(static_cast<size_t>(data->getInt()));
        }
        break;
    }
    case INLINE_IF:
        // Equal precedence gets parentheses in all three places, so a nested conditional is
        // printed unambiguously: a ? b : (c ? d : e).
        appendChild(c[0], p >= childPrecedence(c[0]), assignment, buffer);
        buffer += " ? ";
        appendChild(c[1], p >= childPrecedence(c[1]), assignment, buffer);
        buffer += " : ";
        appendChild(c[2], p >= childPrecedence(c[2]), assignment, buffer);
        break;
    case COMMA:
        child(0);
        buffer += ", ";
        child(1);
        break;
    case SYNC:
        child(0);
        // Any other direction prints the channel alone.
        if (data->getInt() == SYNC_QUE) {
            buffer += '?';
        } else if (data->getInt() == SYNC_BANG) {
            buffer += '!';
        }
        break;
    case DEADLOCK:
        buffer += "deadlock";
        break;
    case FUNCALL:
        // Child 0 is the callee, so the argument list starts at 1; a node without children prints
        // just the parentheses.
        if (data->size > 0) {
            child(0);
        }
        buffer += '(';
        list(1, ", ");
        buffer += ')';
        break;
    case DOUBLE:
        buffer += formatDouble(data->getDouble());
        break;
    case BUILTIN:
        buffer += builtinInfo(data->getInt()).name;
        buffer += '(';
        list(0, ", ");
        buffer += ')';
        break;
    case MITL_RELEASE:
    case MITL_UNTIL:
        child(0);
        buffer += kind == MITL_RELEASE ? "R[" : "U[";
        child(1);
        buffer += ';';
        child(2);
        buffer += ']';
        child(3);
        break;
    case MITL_CONJ:
    case MITL_DISJ:
        child(0);
        buffer += kind == MITL_CONJ ? "/\\" : "\\/";
        child(1);
        break;
    case MITL_NEXT:
        buffer += "X(";
        child(0);
        buffer += ')';
        break;
    case MITL_ATOM:
        child(0);
        break;
    default:
        // Reached by a kind that has a precedence but no text here. Enclosing nodes may already
        // have written to the buffer, so its content is incomplete after the exception.
        throw std::runtime_error("Strange expression");
    }
}

// Builds the text in a local buffer, so an exception from an unprintable kind leaves the caller
// with no partial text. An empty expression gives an empty string.
std::string expression_t::toString(bool assignment) const {
    std::string buffer;
    appendToString(assignment, buffer);
    return buffer;
}

std::ostream &operator<<(std::ostream &out, const expression_t &expression) {
    // Prints assignments with = rather than :=. The text is complete before anything reaches the
    // stream, so an unprintable expression writes nothing to it.
    return out << expression.toString(false);
}

} // namespace ZEDA
