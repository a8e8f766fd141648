/*
 * Represents types as trees of reference-counted nodes, with type_t as the handle that owns one
 * reference. A node has a kind, a position, an optional expression and labelled children; child 0
 * holds the type that a prefix, range, label or ref wraps, so queries follow child 0 down until a
 * base kind ends the chain. The static create functions fix the child layout for each kind, and
 * the queries and printers rely on that layout. Nodes may be shared between types, so operations
 * such as subst and rename build new nodes; an existing node changes just in its reference count
 * and its cached depth and size.
 */
#include "zeda/type.h"
#include "zeda/counted.h"

#include <algorithm>
#include <ostream>
#include <vector>

namespace ZEDA {

using namespace Constants;

namespace {

// The meaning of the label depends on the parent's kind: a field name in a record, a parameter
// name in a function, a symbol name in a process, the type's name in a label or typedef. It is
// empty where the parent gives no name, as for an array's element.
struct child_t {
    std::string label;
    type_t type;
};

// These kinds hold the wrapped type as child 0 like a prefix does, but isPrefix must not report
// them as one.
bool isWrapperKind(int32_t kind) {
    return kind == RANGE || kind == LABEL || kind == REF;
}

// Walks along child 0 stop at these kinds as they do at base kinds; each walk tests for them
// separately.
bool isLeafKind(int32_t kind) {
    return kind == DOUBLE || kind == FLOATING;
}

// Fallback for kinds without a name of their own, so that printing still gives a usable text: kind
// 125 becomes "type(125)".
std::string numberedText(int32_t kind) {
    return "type(" + std::to_string(kind) + ")";
}

std::string kindText(int32_t kind) {
    switch (kind) {
    case RATE:
        return "rate";
    case FRACTION:
        return "fraction";
    case CONSTANT:
        return "const";
    case ARRAY:
        return "array";
    case UNKNOWN:
        return "unknown";
    case VOID_TYPE:
        return "void";
    case CLOCK:
        return "clock";
    case INT:
        return "int";
    // Double constants and double-valued expressions read alike in messages.
    case DOUBLE:
    case FLOATING:
        return "double";
    case BOOL:
        return "bool";
    case SCALAR:
        return "scalar";
    case LOCATION:
        return "location";
    case CHANNEL:
        return "channel";
    case COST:
        return "cost";
    case INVARIANT:
        return "invariant";
    case GUARD:
        return "guard";
    case DIFF:
        return "diff";
    case CONSTRAINT:
        return "constraint";
    case FORMULA:
        return "formula";
    case BRANCHPOINT:
        return "branchpoint";
    case TIGRAPH:
        return "TIgraph";
    case INSTANCE_LINE:
        return "instance line";
    case MESSAGE:
        return "message";
    case CONDITION:
        return "condition";
    case UPDATE:
        return "update";
    case RANGE:
        return "range";
    case LABEL:
        return "label";
    case RECORD:
        return "struct";
    case REF:
        return "ref";
    case URGENT:
        return "urgent";
    case COMMITTED:
        return "committed";
    case BROADCAST:
        return "broadcast";
    case TYPEDEF:
        return "def";
    case PROCESS:
        return "process";
    case INSTANCE:
        return "instance";
    case FUNCTION:
        return "function";
    case LSC_INSTANCE:
        return "LSC instance";
    default:
        return numberedText(kind);
    }
}

// Differs from kindText in wording, such as "chan" for a channel, and in coverage. Arrays, ranges,
// labels and typedefs are absent because toDeclarationString prints them itself; if one of them
// has too few children it ends up here and prints as a number.
std::string declarationKindText(int32_t kind) {
    switch (kind) {
    case RATE:
        return "rate";
    case CONSTANT:
        return "const";
    case UNKNOWN:
        return "unknown";
    case VOID_TYPE:
        return "void";
    case CLOCK:
        return "clock";
    case INT:
        return "int";
    // Double constants and double-valued expressions read alike in messages.
    case DOUBLE:
    case FLOATING:
        return "double";
    case BOOL:
        return "bool";
    case SCALAR:
        return "scalar";
    case CHANNEL:
        return "chan";
    case COST:
        return "cost";
    case INVARIANT:
        return "invariant";
    case GUARD:
        return "guard";
    case DIFF:
        return "diff";
    case CONSTRAINT:
        return "constraint";
    case FORMULA:
        return "formula";
    case RECORD:
        return "struct";
    case REF:
        return "ref";
    case URGENT:
        return "urgent";
    case COMMITTED:
        return "committed";
    case BROADCAST:
        return "broadcast";
    case PROCESS:
        return "process";
    case INSTANCE:
        return "instance";
    case FUNCTION:
        return "function";
    default:
        return numberedText(kind);
    }
}

} // namespace

// A base kind ends the walk through wrappers: its children are components, such as fields or
// parameters, and not a wrapped type. The tests use ranges of the enumeration, so a kind inserted
// between two of these bounds becomes a base kind without any change here.
bool isBaseKind(int32_t kind) {
    return kind == RATE || kind == FRACTION || kind == ARRAY || (kind >= UNKNOWN && kind <= CONSTRAINT) ||
           kind == FORMULA || kind == BRANCHPOINT || (kind >= TIGRAPH && kind <= UPDATE) || kind == RECORD ||
           (kind >= TYPEDEF && kind <= INSTANCE) || kind == FUNCTION || kind == LSC_INSTANCE;
}

struct type_t::type_data {
    // Starts at 1 for the handle that is built from the new node, which takes this reference over
    // without retaining it.
    int32_t count = 1;
    kind_t kind;
    position_t position;
    expression_t expression;
    std::vector<child_t> children;
    uint32_t depth = 0; // 0 until countTree has counted it
    uint32_t treeSize = 0;

    // Counts depth and tree size once; children are complete when a type is first asked.
    void countTree() {
        // The result is cached, so children must not change after the first call, or both numbers
        // would go stale. The create functions fill in the children before they return the type.
        if (depth != 0) {
            return;
        }
        uint32_t childDepth = 0;
        // The sum is kept in 64 bits so that adding two 32-bit sizes cannot wrap before it is
        // capped at UINT32_MAX. A shared subtree counts once for each place it appears. A range
        // over int has depth 2 and size 4: itself, the base and the two bounds.
        uint64_t size = 1;
        for (const child_t &c : children) {
            childDepth = std::max(childDepth, c.type.getDepth());
            size = std::min<uint64_t>(size + c.type.getTreeSize(), UINT32_MAX);
        }
        depth = childDepth + 1;
        treeSize = static_cast<uint32_t>(size);
    }

    // The children start as unknown types with empty labels, and the creator fills them in by
    // index.
    type_data(kind_t kind, position_t position, size_t size)
        : kind(kind), position(position), children(size) {}
};

// A null node stands for the unknown type, which getKind reports as UNKNOWN.
type_t::type_t() : data(nullptr) {}

type_t::type_t(const type_t &other) : data(other.data) {
    counted::retain(data);
}

// The reference moves with the pointer, so the count stays the same and the source becomes an
// unknown type.
type_t::type_t(type_t &&other) noexcept : data(other.data) {
    other.data = nullptr;
}

type_t &type_t::operator=(const type_t &other) {
    counted::assign(data, other.data);
    return *this;
}

type_t &type_t::operator=(type_t &&other) noexcept {
    counted::take(data, other.data);
    return *this;
}

type_t::~type_t() {
    counted::release(data);
}

kind_t type_t::getKind() const {
    return data == nullptr ? UNKNOWN : data->kind;
}
bool type_t::isUnknown() const {
    return data == nullptr || data->kind == UNKNOWN;
}
bool type_t::isPrefix() const {
    return data != nullptr && !isBaseKind(data->kind) && !isWrapperKind(data->kind);
    !isLeafKind(data->kind);
}
// Needs a type with a node. Unlike getKind and getSize, this and getExpression have no answer for
// a default-constructed type.
position_t type_t::getPosition() const {
    return data->position;
}
expression_t type_t::getExpression() const {
    return data->expression;
}
size_t type_t::getSize() const {
    return data == nullptr ? 0 : data->children.size();
}
uint32_t type_t::getDepth() const {
    if (data == nullptr) {
        return 0;
    }
    data->countTree();
    return data->depth;
}
uint32_t type_t::getTreeSize() const {
    if (data == nullptr) {
        return 0;
    }
    data->countTree();
    return data->treeSize;
}
// The index must be below getSize(); here and in getLabel it is not checked.
type_t type_t::operator[](uint32_t i) const {
    return data->children[i].type;
}
const std::string &type_t::getLabel(uint32_t i) const {
    return data->children[i].label;
}

// Tests each node on the chain and not just the last, so a const int[0,5] is CONSTANT, RANGE and
// INT at once. An array of int is ARRAY but not INT, because the walk ends at the base kind.
bool type_t::is(kind_t kind) const {
    for (const type_data *node = data;; node = node->children[0].type.data) {
        // UNKNOWN matches only when the chain ends in an unknown node; a known type is never
        // reported as unknown.
        if (node == nullptr || node->kind == UNKNOWN) {
            return kind == UNKNOWN;
        }
        if (isLeafKind(node->kind)) {
            return kind == node->kind;
        }
        if (node->kind == kind) {
            return true;
        }
        // The test for children also protects the step to children[0], since a prefix can be built
        // without a child.
        if (isBaseKind(node->kind) || node->children.empty()) {
            return false;
        }
    }
}

bool type_t::isIntegral() const {
    return is(INT) || is(BOOL);
}
// Accepts int but, unlike the tests around it, not bool.
bool type_t::isProbability() const {
    return is(PROBABILITY) || is(INT);
}
// The tests from here to isFormula widen step by step: each accepts what the one before accepts
// plus one more kind. An int or bool therefore passes all of them, while a GUARD passes isGuard,
// isConstraint and isFormula but not isInvariant.
bool type_t::isInvariant() const {
    return is(INVARIANT) || is(INT) || is(BOOL);
}
bool type_t::isGuard() const {
    return is(GUARD) || isInvariant();
}
bool type_t::isConstraint() const {
    return is(CONSTRAINT) || isGuard();
}
bool type_t::isFormula() const {
    return is(FORMULA) || isConstraint();
}

// Looks for CONSTANT along child 0, so an array of const int is constant.
bool type_t::isConstant() const {
    if (data == nullptr) {
        return false;
    }
    switch (data->kind) {
    // Without these cases the default branch would judge a function by its return type and a
    // process by its first symbol.
    case PROCESS:
    case INSTANCE:
    case FUNCTION:
    case LSC_INSTANCE:
        return false;
    // A record is constant only if all its fields are; one without fields counts as constant.
    case RECORD:
        for (const child_t &c : data->children) {
            if (!c.type.isConstant()) {
                return false;
            }
        }
        return true;
    case CONSTANT:
        return true;
    default:
        return !data->children.empty() && data->children[0].type.isConstant();
    }
}

// Not the negation of isConstant. A record with a const int and a plain int field is neither, as
// are functions and processes, while a record without fields is both. Callers must pick the
// question they mean.
bool type_t::isNonConstant() const {
    if (data == nullptr) {
        return true;
    }
    switch (data->kind) {
    case CONSTANT:
    case PROCESS:
    case INSTANCE:
    case FUNCTION:
    case LSC_INSTANCE:
        return false;
    case RECORD:
        for (const child_t &c : data->children) {
            if (!c.type.isNonConstant()) {
                return false;
            }
        }
        return true;
    default:
        return data->children.empty() || data->children[0].type.isNonConstant();
    }
}

// Removes prefixes, ranges, labels and refs: const int[0,5] gives int. An array or record is
// returned as it is, with its element or field types untouched.
type_t type_t::strip() const {
    // A node without children ends the walk too: prefix kinds built without a child (and kinds such as
    // 125 missing from older lists of base kinds) must not be descended into.
    const type_data *node = data;
    while (node != nullptr && !isBaseKind(node->kind) && !isLeafKind(node->kind) && !node->children.empty()) {
        node = node->children[0].type.data;
    }
    if (node == nullptr) {
        return type_t();
    }
    // The handle built below takes over a reference, and the node still belongs to its parent, so
    // it needs one more. Without it the node would be released once too often.
    counted::retain(const_cast<type_data *>(node));
    return type_t(const_cast<type_data *>(node));
}

// Strips again after each array level because an element can have wrappers of its own: an array of
// arrays of const int gives int.
type_t type_t::stripArray() const {
    type_t t = strip();
    while (t.getKind() == ARRAY && t.getSize() > 0) {
        t = t[0].strip();
    }
    return t;
}

// Returns the bounds of the outermost range, or two empty expressions. The walk does not stop at
// base kinds, so an array of int[0,5] yields 0 and 5 from its element type.
std::pair<expression_t, expression_t> type_t::getRange() const {
    for (const type_data *node = data; node != nullptr; node = node->children[0].type.data) {
        if (node->kind == RANGE && node->children.size() >= 3) {
            return {node->children[1].type.getExpression(), node->children[2].type.getExpression()};
        }
        if (node->children.empty() || isLeafKind(node->kind)) {
            break;
        }
    }
    return {expression_t(), expression_t()};
}

// The first base or range node below prefixes, labels and refs, or the last node of the chain.
static type_t descendToBaseOrRange(const type_t &type) {
    type_t t = type;
    while (!t.isUnknown() && !isBaseKind(t.getKind()) && t.getKind() != RANGE && !isLeafKind(t.getKind()) &&
           t.getSize() > 0) {
        t = t[0];
    }
    return t;
}

// Counts the children of the node reached, which are fields only if that node is a record. A range
// stops the descent too and would count 3: base, lower and upper bound.
size_t type_t::getRecordSize() const {
    return descendToBaseOrRange(*this).getSize();
}

std::string type_t::getRecordLabel(size_t i) const {
    type_t t = descendToBaseOrRange(*this);
    return i < t.getSize() ? t.getLabel(static_cast<uint32_t>(i)) : std::string();
}

// Child 1 of an array is its index type. A node with fewer than two children gives the unknown
// type.
type_t type_t::getArraySize() const {
    type_t t = descendToBaseOrRange(*this);
    return t.getSize() > 1 ? t[1] : type_t();
}

// With duplicate labels the first one wins. The index is that of the child, so for a function f(a,
// b) the label b gives 2, as child 0 is the return type.
int32_t type_t::findIndexOf(const std::string &label) const {
    type_t t = strip();
    for (size_t i = 0; i < t.getSize(); ++i) {
        if (t.getLabel(static_cast<uint32_t>(i)) == label) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Child i of the base (or range) node, with the prefixes above it rebuilt around the result.
static type_t childKeepingPrefixes(const type_t &type, size_t i) {
    if (type.isUnknown() && type.getSize() == 0) {
        return type_t();
    }
    kind_t kind = type.getKind();
    if (isBaseKind(kind) || kind == RANGE) {
        return i < type.getSize() ? type[static_cast<uint32_t>(i)] : type_t();
    }
    if (type.getSize() == 0 || isLeafKind(kind)) {
        return type_t();
    }
    // Labels and refs are dropped from the result; other prefixes are put back around it below.
    if (kind == LABEL || kind == REF) {
        return childKeepingPrefixes(type[0], i);
    }
    // Field 0 of a const record with an int field becomes const int, so constness reaches the
    // fields. If the child does not exist, the result is the prefix around an unknown type:
    // isUnknown() is then false although is(UNKNOWN) is true.
    return type_t::createPrefix(childKeepingPrefixes(type[0], i), kind, position_t());
}

type_t type_t::getSub() const {
    return childKeepingPrefixes(*this, 0);
}
type_t type_t::getFieldType(size_t i) const {
    return childKeepingPrefixes(*this, i);
}

// Copies the whole tree, so types that share nodes with this one keep the old expressions. Range
// bounds are reached as expressions of child nodes: replacing N by 5 turns int[0,N] into int[0,5].
type_t type_t::subst(symbol_t symbol, expression_t expression) const {
    if (data == nullptr) {
        return type_t();
    }
    type_t copy(new type_data(data->kind, data->position, data->children.size()));
    for (size_t i = 0; i < data->children.size(); ++i) {
        copy.data->children[i].label = data->children[i].label;
        copy.data->children[i].type = data->children[i].type.subst(symbol, expression);
    }
    if (!data->expression.empty()) {
        copy.data->expression = data->expression.subst(symbol, expression);
    }
    return copy;
}

// Changes the label of LABEL nodes only; a record field or parameter with the same name keeps it.
// Expressions are carried over as they are.
type_t type_t::rename(const std::string &from, const std::string &to) const {
    if (data == nullptr) {
        return type_t();
    }
    type_t copy(new type_data(data->kind, data->position, data->children.size()));
    copy.data->expression = data->expression;
    for (size_t i = 0; i < data->children.size(); ++i) {
        const std::string &label = data->children[i].label;
        copy.data->children[i].label = (data->kind == LABEL && label == from) ? to : label;
        copy.data->children[i].type = data->children[i].type.rename(from, to);
    }
    return copy;
}

std::string type_t::toString() const {
    if (data == nullptr) {
        return "unknown";
    }
    // A node with an expression, such as a range bound, prints as the quoted expression alone,
    // without its kind. The type int[0,5] reads (range (int) "0" "5").
    if (!data->expression.empty()) {
        return "\"" + data->expression.toString(false) + "\"";
    }
    std::string text = "(" + kindText(data->kind);
    for (const child_t &c : data->children) {
        text += ' ';
        if (!c.label.empty()) {
            text += c.label + ":";
        }
        text += c.type.toString();
    }
    return text + ")";
}

// Prints a type much as it is declared: const int[0,5] comes out as "const int[0,5]", where
// toString would show the nested tree.
std::string type_t::toDeclarationString() const {
    if (data == nullptr) {
        return "unknown";
    }
    if (!data->expression.empty()) {
        return "";
    }
    const std::vector<child_t> &children = data->children;
    switch (data->kind) {
    case ARRAY: {
        // With too few children the case falls through to the general form below instead of
        // reading a missing child.
        if (children.size() < 2) {
            break;
        }
        std::string text = children[0].type.toDeclarationString() + "[";
        // A declared a[N] has the index type int[0, N - 1]: print N. A size given as a type prints that type.
        expression_t upper = children[1].type.getRange().second;
        if (!upper.empty() && upper.getSize() > 0) {
            text += upper[0].toString(false);
        } else {
            text += children[1].type.toDeclarationString();
        }
        return text + "]";
    }
    case RANGE: {
        if (children.size() < 3) {
            break;
        }
        std::string text = children[0].type.toDeclarationString();
        expression_t lower = children[1].type.getExpression();
        expression_t upper = children[2].type.getExpression();
        // The lower bound alone decides: if it is empty or the constant -32767, only the base type
        // is printed. The emptiness test must come first, as the others read the expression.
        if (!lower.empty() && !(lower.getKind() == CONSTANT && lower.getValue() == -32767)) {
            text += "[" + lower.toString(false) + "," + upper.toString(false) + "]";
        }
        return text;
    }
    // A named type prints as its name and is not expanded.
    case LABEL:
        return children.empty() ? std::string() : children[0].label;
    case TYPEDEF:
        if (children.empty()) {
            break;
        }
        return "typedef " + children[0].type.toDeclarationString() + " " + children[0].label;
    default:
        break;
    }
    // Prefixes and records share this form: const over int gives "const int", a record gives
    // "struct a:int b:bool".
    std::string text = declarationKindText(data->kind);
    for (const child_t &c : children) {
        text += ' ';
        if (!c.label.empty()) {
            text += c.label + ":";
        }
        text += c.type.toDeclarationString();
    }
    return text;
}

type_t type_t::create(kind_t kind, position_t position, size_t size) {
    return type_t(new type_data(kind, position, size));
}

// Each bound is stored as the expression of an UNKNOWN child node, lower at 1 and upper at 2.
// getRange and toDeclarationString read them from there, and subst reaches them like other
// children.
type_t type_t::createRange(type_t base, expression_t lower, expression_t upper, position_t position) {
    type_t t = create(RANGE, position, 3);
    t.data->children[0].type = std::move(base);
    type_t l = create(UNKNOWN, position);
    l.data->expression = std::move(lower);
    type_t u = create(UNKNOWN, position);
    u.data->expression = std::move(upper);
    t.data->children[1].type = std::move(l);
    t.data->children[2].type = std::move(u);
    return t;
}

type_t type_t::createLabel(type_t type, const std::string &label, position_t position) {
    type_t t = create(LABEL, position, 1);
    t.data->children[0] = child_t{label, std::move(type)};
    return t;
}

type_t type_t::createPrefix(type_t type, kind_t kind, position_t position) {
    type_t t = create(kind, position, 1);
    t.data->children[0].type = std::move(type);
    return t;
}

// The element must be child 0, since stripArray and isConstant follow that child; the index type
// is child 1, where getArraySize looks.
type_t type_t::createArray(type_t element, type_t size, position_t position) {
    type_t t = create(ARRAY, position, 2);
    t.data->children[0].type = std::move(element);
    t.data->children[1].type = std::move(size);
    return t;
}

// Missing labels become empty and surplus ones are ignored; the number of fields decides the size.
type_t type_t::createRecord(const std::vector<type_t> &fields, const std::vector<std::string> &labels,
                            position_t position) {
    type_t t = create(RECORD, position, fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        t.data->children[i] = child_t{i < labels.size() ? labels[i] : std::string(), fields[i]};
    }
    return t;
}

type_t type_t::createTypeDef(const std::string &name, type_t type, position_t position) {
    type_t t = create(TYPEDEF, position, 1);
    t.data->children[0] = child_t{name, std::move(type)};
    return t;
}

// The return type takes child 0 without a label, so parameter i is child i + 1.
type_t type_t::createFunction(type_t ret, const std::vector<type_t> &parameters,
                              const std::vector<std::string> &names, position_t position) {
    type_t t = create(FUNCTION, position, parameters.size() + 1);
    t.data->children[0].type = std::move(ret);
    for (size_t i = 0; i < parameters.size(); ++i) {
        t.data->children[i + 1] = child_t{i < names.size() ? names[i] : std::string(), parameters[i]};
    }
    return t;
}

// Takes a snapshot of the frame: symbols added to it afterwards do not appear in the type.
type_t type_t::createProcess(frame_t frame, position_t position) {
    type_t t = create(PROCESS, position, frame.getSize());
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        symbol_t s = frame.getSymbol(static_cast<int32_t>(i));
        t.data->children[i] = child_t{s.getName(), s.getType()};
    }
    return t;
}

type_t type_t::createInstance(frame_t frame, position_t position) {
    type_t t = createProcess(frame, position);
    // Changing the kind in place is allowed here because the node was just created and has no
    // other owner.
    t.data->kind = INSTANCE;
    return t;
}

type_t type_t::createLscInstance(frame_t frame, position_t position) {
    type_t t = createProcess(frame, position);
    t.data->kind = LSC_INSTANCE;
    return t;
}

// Copies the children of the given node itself, without stripping wrappers first. An unknown type
// has size 0, so its missing node is not read and the result has no children.
type_t type_t::createPartialInstance(type_t type, position_t position) {
    type_t t = create(PROCESS_FROM_INSTANCE, position, type.getSize());
    for (size_t i = 0; i < type.getSize(); ++i) {
        t.data->children[i] = type.data->children[i];
    }
    return t;
}

std::ostream &operator<<(std::ostream &out, const type_t &type) {
    return out << type.toString();
}

} // namespace ZEDA
