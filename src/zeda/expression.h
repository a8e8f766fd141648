#pragma once

#include "zeda/kinds.h"
#include "zeda/position.h"
#include "zeda/symbols.h"
#include "zeda/type.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

namespace ZEDA {

/// Handle to a shared expression node {kind, position, value, symbol, type, children}. The empty handle
/// stands for a missing expression. Copying shares the node. Once built, only a node's type changes (the
/// type checker sets it); to change children, make a `clone` and replace its children through operator[].
///
/// All accessors except empty(), getSize(), toString() and equal() require a non-empty handle; children
/// are not bounds-checked (callers stay below getSize()).
class expression_t {
public:
    expression_t();
    /// A new node of the kind with value 0, no symbol, no type and no children.
    expression_t(Constants::kind_t kind, const position_t &position);
    expression_t(const expression_t &other);
    expression_t(expression_t &&other) noexcept;
    expression_t &operator=(const expression_t &other);
    expression_t &operator=(expression_t &&other) noexcept;
    ~expression_t();

    bool empty() const { return data == nullptr; }

    Constants::kind_t getKind() const;
    const position_t &getPosition() const;
    /// The integer value: constant, child count of a list kind, field index of DOT, direction of SYNC.
    int32_t getValue() const;
    int32_t getIndex() const;
    int32_t getSync() const;
    double getDoubleValue() const;

    /// Number of children by the kind's arity; 0 for the empty handle.
    uint32_t getSize() const;
    /// Height of the tree as built: 1 for a leaf, one more than the highest child given to a create
    /// function; 0 for the empty handle. Children set later through operator[] are not counted.
    uint32_t getDepth() const;
    expression_t &operator[](uint32_t i);
    const expression_t &operator[](uint32_t i) const;
    expression_t get(uint32_t i) const;

    type_t getType() const;
    void setType(type_t type);

    /// Node identity (two empty handles are equal).
    bool operator==(const expression_t &other) const { return data == other.data; }
    bool operator!=(const expression_t &other) const { return data != other.data; }
    /// Orders by node address; false when either handle is empty.
    bool operator<(const expression_t &other) const;

    /// The symbol the expression designates: an identifier's own, an assignment's, subscript's, field
    /// selection's, call's or synchronisation's place (child 0), an inline if's or comma's child 1.
    symbol_t getSymbol() const;
    int32_t getPrecedence() const;

    /// The symbols designated as assignable places.
    void collectLvalueSymbols(std::set<symbol_t> &symbols) const;
    /// The symbols the expression may assign, including through calls and reference arguments.
    void collectChanges(std::set<symbol_t> &changes) const;
    /// The symbols the expression may read, including the recorded dependencies of called functions.
    void collectDependencies(std::set<symbol_t> &dependencies) const;
    bool changesAnyVariable() const;
    bool changesVariable(const std::set<symbol_t> &symbols) const;
    bool dependsOn(const std::set<symbol_t> &symbols) const;
    bool designatesAnyOf(const std::set<symbol_t> &symbols) const;
    bool usesFloatingPoint() const;
    /// Whether the expression computes one value in every state: literals, and the names (identifiers)
    /// that constantName accepts, through operators, subscripts and library functions; no call,
    /// assignment or random draw.
    bool computesConstant(const std::function<bool(const expression_t &)> &constantName) const;

    /// Structural equality: kinds, values, symbols (by identity) and children; types and positions are
    /// not compared.
    bool equal(const expression_t &other) const;
    /// A new node sharing this node's children.
    expression_t clone() const;
    expression_t deepClone() const;
    /// Deep copy in which the symbol `from` becomes `to`.
    expression_t deepClone(symbol_t from, symbol_t to) const;
    /// Deep copy in which every symbol is re-resolved by name in `frame`, then in `fallback` (when not
    /// empty); the empty symbol when neither has it.
    expression_t deepClone(frame_t frame, frame_t fallback) const;
    /// A copy in which every identifier of the symbol is the given expression (shared). Inner nodes are
    /// new; leaves are shared with this tree.
    expression_t subst(symbol_t symbol, expression_t expression) const;

    /// The text of the expression with minimal parentheses; `assignment` true prints a plain assignment as
    /// " := ", false as " = ". Throws std::runtime_error "Strange expression" / "Strange exception" for
    /// kinds without a printed form. The empty handle gives "".
    std::string toString(bool assignment = false) const;
    /// Appends the text of this node to the buffer (the recursive step of toString).
    void appendToString(bool assignment, std::string &buffer) const;

    static expression_t createConstant(int32_t value, position_t position = position_t());
    static expression_t createDouble(double value, position_t position = position_t());
    static expression_t createIdentifier(symbol_t symbol, position_t position = position_t());
    static expression_t createDeadlock(position_t position = position_t());
    static expression_t createSync(expression_t channel, int32_t direction,
                                   position_t position = position_t());
    static expression_t createDot(expression_t expression, int32_t index, position_t position, type_t type);
    static expression_t createUnary(Constants::kind_t kind, expression_t child, position_t position,
                                    type_t type);
    static expression_t createBinary(Constants::kind_t kind, expression_t left, expression_t right,
                                     position_t position, type_t type);
    /// `left kind right` for a kind whose grouping does not change its value or its evaluation order
    /// (&&, ||, and + of integers, which wraps). Built from successive calls with the last result as
    /// `left`, a chain of n operands is regrouped into a tree of depth about 2 log2 n instead of n, so
    /// the recursive walks stay shallow; operands keep their left-to-right order and the text prints as
    /// the flat chain it was read as. The nodes of such a chain carry the number of operands below them
    /// as their value: positive on the chain's spine, negative on the regrouped subtrees.
    static expression_t createChainLink(Constants::kind_t kind, expression_t left, expression_t right,
                                        position_t position);
    static expression_t createTernary(Constants::kind_t kind, expression_t first, expression_t second,
                                      expression_t third, position_t position, type_t type);
    /// A node whose children are the vector's handles and whose value is their number.
    /// A call of the library function `id` (builtins.h); the children are its arguments, empty handles
    /// while the call's arguments are not yet known.
    static expression_t createBuiltin(int32_t id, const std::vector<expression_t> &arguments,
                                      position_t position, type_t type = type_t());
    static expression_t createNary(Constants::kind_t kind, const std::vector<expression_t> &children,
                                   position_t position, type_t type);

private:
    struct expression_data;
    expression_data *data;
};

/// Writes toString(false).
std::ostream &operator<<(std::ostream &out, const expression_t &expression);

} // namespace ZEDA
