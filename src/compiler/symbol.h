#pragma once

// The compiler's scope and layout tree.

#include "base/object.h"
#include "base/pointer.h"
#include "zeda/statementvisitor.h"
#include "zeda/symbols.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

/// One node of the compiler's symbol table and storage map: a declared name (global, process, parameter,
/// local, function, record field or array element) with where its variables lie in the system's variable
/// table. The absolute offset of a node is the sum of the relative offsets up to the root. Array elements
/// and record fields carry no parsed symbol and are found by position or key.
///
/// A parent holds counted references to its first and last child, each child to its next sibling; the
/// parent link is plain. The owner of the root deletes it directly.
class Symbol : public base::Object, public ZEDA::AbstractStatementVisitor {
public:
    Symbol();
    ~Symbol() override;
    Symbol(const Symbol &) = delete;
    Symbol &operator=(const Symbol &) = delete;

    /// Appends a child with the name and type.
    Symbol *addChild(const std::string &childName, const ZEDA::type_t &childType);
    /// Builds the subtree of one declaration by its type; null for declarations without storage (void,
    /// type names, templates). record is the parsed model's user data of the symbol.
    Symbol *addDeclaration(const std::string &childName, const ZEDA::type_t &childType, void *record);
    /// Adds every symbol of the frame, keyed by its position in the frame.
    void addFrame(const ZEDA::frame_t &frame);
    /// The first child standing for the symbol, else the parent's answer; null at the root. A child's
    /// parsed symbol must be set before its scope is first searched: large scopes index their children
    /// as they are searched.
    Symbol *resolve(const ZEDA::symbol_t &target);
    /// The first child with the key (record fields by field number); null when there is none.
    Symbol *findChild(uint32_t childKey);
    uint32_t getAbsoluteOffset() const;
    void setAbsoluteOffset(uint32_t index);

    Symbol *getParent() const { return parent; }
    Symbol *getFirstChild() const { return firstChild.get(); }
    Symbol *getNextSibling() const { return nextSibling.get(); }

    /// This node and its subtree, one line each, children indented by four blanks.
    void print(std::ostream &out, const std::string &indent) const;
    /// print to standard output with an empty indent.
    void print(const std::string &indent) const;
    /// The whole tree from the root above this node, to standard output.
    void printTree() const;

    /// The type with its reference nodes removed, prefixes rebuilt over the stripped child.
    static ZEDA::type_t stripReferences(const ZEDA::type_t &type);
    /// Whether variables of the type hold int, bool or double cells (and so take initial values).
    static bool holdsIntegers(const ZEDA::type_t &type);
    /// Whether variables of the type (not a reference) hold a double cell.
    static bool holdsDoubles(const ZEDA::type_t &type);

    // Function bodies: the locals of every block and iteration become children of this node.
    int32_t visitBlockStatement(ZEDA::BlockStatement *stat) override;
    int32_t visitIterationStatement(ZEDA::IterationStatement *stat) override;

    std::string name;
    ZEDA::type_t type;
    ZEDA::expression_t value; ///< a variable's initialiser, or the argument bound to a process parameter
    bool hasValue = false;
    bool parameter = false;
    bool reference = false;
    /// A function whose body, or a function it calls, reads a clock as a value.
    bool readsClockValues = false;
    int32_t lower = 0; ///< array index bounds, or the range of a free process parameter
    int32_t upper = 0;
    uint64_t frameBase = 0; ///< a function's return cell
    uint32_t size = 0;      ///< variable-table entries of the subtree
    uint32_t key = 0;
    ZEDA::symbol_t symbol;
    uint32_t relativeOffset = 0;
    void *record = nullptr; ///< variable_t, function_t or instance_t of the parsed model

private:
    base::Pointer<Symbol> firstChild;
    base::Pointer<Symbol> lastChild;
    base::Pointer<Symbol> nextSibling;
    Symbol *parent = nullptr;
    /// The first child for each parsed symbol among the children up to lastIndexed.
    std::map<ZEDA::symbol_t, Symbol *> index;
    Symbol *lastIndexed = nullptr;

    Symbol *findLocal(const ZEDA::symbol_t &target);
};
