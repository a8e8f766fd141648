#pragma once

#include "zeda/kinds.h"
#include "zeda/position.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace ZEDA {

class expression_t;
class symbol_t;
class frame_t;

/// Handle to an immutable, shared type node of the model language: a kind, a position, an optional bound
/// expression (the bound nodes of a range) and labelled children. The empty handle is the unknown type
/// (kind 108). Copying shares the node; every builder returns a new node and never changes an existing one.
///
/// Node classes: base kinds (15, 16, 94, 108 to 121, 123, 124, 126 to 130, 133, 138 to 141, 143, 144) stop
/// every walk; the wrappers range (131), label (132) and ref (134) are looked through by kind tests;
/// 107 and 122 are floating-point leaves that match only themselves; every other kind is a prefix whose
/// child 0 is the type it qualifies. A walk also stops at a node without children.
class type_t {
public:
    type_t();
    type_t(const type_t &other);
    type_t(type_t &&other) noexcept;
    type_t &operator=(const type_t &other);
    type_t &operator=(type_t &&other) noexcept;
    ~type_t();

    /// Node identity, not structure.
    bool operator==(const type_t &other) const { return data == other.data; }
    bool operator!=(const type_t &other) const { return data != other.data; }
    bool operator<(const type_t &other) const { return data < other.data; }

    /// The node's own kind; UNKNOWN for the empty handle.
    Constants::kind_t getKind() const;
    /// True for the empty handle and for kind 108.
    bool isUnknown() const;
    /// True for a non-empty node that is neither a base nor a wrapper kind.
    bool isPrefix() const;

    // Direct reads of the node; the handle must not be empty (getSize answers 0 for it).
    position_t getPosition() const;
    expression_t getExpression() const;
    size_t getSize() const;
    /// Height of the tree: 1 for a type without children, 0 for the empty handle. Counted on the first
    /// call and remembered (a type does not change once built).
    uint32_t getDepth() const;
    /// Number of nodes a walk over the tree visits, a shared subtree counted at each place it occurs;
    /// 0 for the empty handle. Stops growing at UINT32_MAX. Counted and remembered with the depth.
    uint32_t getTreeSize() const;
    /// Child i's type; i must be below getSize().
    type_t operator[](uint32_t i) const;
    /// Child i's label; i must be below getSize().
    const std::string &getLabel(uint32_t i) const;

    /// Whether this node, or a node reached through prefixes and wrappers, has the kind.
    bool is(Constants::kind_t kind) const;
    bool isIntegral() const;
    bool isProbability() const;
    bool isInvariant() const;
    bool isGuard() const;
    bool isConstraint() const;
    bool isFormula() const;
    bool isConstant() const;
    bool isNonConstant() const;

    /// The first base or leaf node below the prefixes and wrappers (or the last node of the chain when it
    /// ends in a node without children); the empty handle for the empty handle.
    type_t strip() const;
    /// strip(), then strip the element type while the result is an array.
    type_t stripArray() const;

    /// The (lower, upper) bound expressions of the range under the prefixes; empty handles when there is
    /// no range.
    std::pair<expression_t, expression_t> getRange() const;
    /// Number of children of the first base or range node under prefixes, labels and refs.
    size_t getRecordSize() const;
    /// Label i of that node.
    std::string getRecordLabel(size_t i) const;
    /// The size (index) type of the array under prefixes, labels and refs.
    type_t getArraySize() const;
    /// Index of the first child of the stripped type with that label, -1 when absent.
    int32_t findIndexOf(const std::string &label) const;
    /// Element type of an array or return type of a function, keeping the prefixes.
    type_t getSub() const;
    /// Type of field i of a struct (or parameter i of a process), keeping the prefixes.
    type_t getFieldType(size_t i) const;

    /// A copy in which every bound and size expression has the symbol replaced by the expression.
    type_t subst(symbol_t symbol, expression_t expression) const;
    /// A deep copy in which every label node (132) whose label equals `from` carries `to`.
    type_t rename(const std::string &from, const std::string &to) const;

    /// The type as text, e.g. "(int)", "(range (int) \"0\" \"5\")".
    std::string toString() const;
    /// Declaration-style text, e.g. "int[0,5]", "bool[4]", "urgent chan".
    std::string toDeclarationString() const;

    /// A new node of the kind with `size` children, each with an empty label and the unknown type.
    static type_t create(Constants::kind_t kind, position_t position = position_t(), size_t size = 0);
    static type_t createRange(type_t base, expression_t lower, expression_t upper,
                              position_t position = position_t());
    static type_t createLabel(type_t type, const std::string &label, position_t position = position_t());
    /// A prefix node (93 const, 134 ref, 135 urgent, 136 committed, 137 broadcast, 142 meta ...).
    static type_t createPrefix(type_t type, Constants::kind_t kind, position_t position = position_t());
    static type_t createArray(type_t element, type_t size, position_t position = position_t());
    /// `labels` must have as many entries as `fields`.
    static type_t createRecord(const std::vector<type_t> &fields, const std::vector<std::string> &labels,
                               position_t position = position_t());
    static type_t createTypeDef(const std::string &name, type_t type, position_t position = position_t());
    /// `names` must have as many entries as `parameters`.
    static type_t createFunction(type_t ret, const std::vector<type_t> &parameters,
                                 const std::vector<std::string> &names, position_t position = position_t());
    /// A process node (139) with one child per symbol of the frame (label = name, type = symbol type).
    static type_t createProcess(frame_t frame, position_t position = position_t());
    static type_t createInstance(frame_t frame, position_t position = position_t());
    static type_t createLscInstance(frame_t frame, position_t position = position_t());
    /// A partially instantiated process (140) copying the labelled children of the given type.
    static type_t createPartialInstance(type_t type, position_t position = position_t());

private:
    struct type_data;
    type_data *data;
    explicit type_t(type_data *node) : data(node) {}
};

/// Writes toString().
std::ostream &operator<<(std::ostream &out, const type_t &type);

/// Whether the kind is one at which walks through types stop.
bool isBaseKind(int32_t kind);

} // namespace ZEDA

// The handles refer to each other; including any of their headers gives all of them.
#include "zeda/expression.h"
