/*
 * Builds the tree of symbols that the compiler uses for names and storage. addDeclaration turns a
 * type into a symbol with children for its elements, fields, parameters or locals, and visits
 * function bodies to add the names declared inside. resolve then finds a name by walking from a
 * scope outwards, and offsets are kept relative to the parent and summed on demand. The type
 * predicates at the end decide which symbols carry initialisers and whether values need double
 * instructions.
 */
#include "compiler/symbol.h"

#include "zeda/statement.h"
#include "zeda/system.h"

#include <iostream>

using namespace ZEDA;
using namespace ZEDA::Constants;

Symbol::Symbol() = default;

Symbol::~Symbol() {
    // A chain of siblings is unlinked one by one: releasing it from its head would nest one destructor
    // per sibling, and a model with a few hundred thousand names would overflow the stack.
    base::Pointer<Symbol> chain = nextSibling;
    nextSibling = nullptr;
    // The walk stops at a sibling that something else still holds, since that one must survive
    // with its own links intact. The next link is saved before it is cut, because the reassignment
    // then frees the current sibling.
    while (chain && chain->getRefCount() == 1) {
        base::Pointer<Symbol> next = chain->nextSibling;
        chain->nextSibling = nullptr;
        chain = next;
    }
    lastChild = nullptr;
    firstChild = nullptr;
}

// Children are appended, so their order is that of declaration, on which parameter passing and
// record initialisers depend. The tree owns the new symbol; the returned pointer is for use only.
Symbol *Symbol::addChild(const std::string &childName, const type_t &childType) {
    Symbol *child = new Symbol();
    child->name = childName;
    child->type = childType;
    child->parent = this;
    if (lastChild) {
        lastChild->nextSibling = child;
    } else {
        firstChild = child;
    }
    lastChild = child;
    return child;
}

// What the untyped pointer refers to depends on the type: an instance for processes, a function
// for functions, a variable for data. The caller must pass the matching kind or null. Null is
// returned for void and for types that get no symbol, so callers test the result.
Symbol *Symbol::addDeclaration(const std::string &childName, const type_t &childType, void *declaration) {
    Symbol *child = nullptr;
    if (childType.is(REF)) {
        child = addChild(childName, childType);
        child->reference = true;
        // A reference becomes two symbols: the outer one for the cell that holds an address, and
        // its child for the type referred to. The child gets no declaration, so it carries no
        // initialiser.
        child->addDeclaration(childName, stripReferences(childType), nullptr);
        child->record = declaration;
    } else if (childType.is(INT) || childType.is(BOOL) || childType.is(CLOCK) || childType.is(CHANNEL) ||
               childType.is(LOCATION) || childType.is(SCALAR) || childType.is(COST) ||
               childType.is(FLOATING)) {
        child = addChild(childName, childType);
        child->record = declaration;
    } else if (childType.is(ARRAY)) {
        child = addChild(childName, childType);
        child->record = declaration;
        // One unnamed child describes every element of the array.
        child->addDeclaration("", childType.getSub(), declaration);
    } else if (childType.is(RECORD)) {
        child = addChild(childName, childType);
        child->record = declaration;
        const size_t fields = childType.getRecordSize();
        for (size_t i = 0; i < fields; ++i) {
            Symbol *field =
                child->addDeclaration(childType.getRecordLabel(i), childType.getFieldType(i), nullptr);
            if (field != nullptr) {
                field->key = uint32_t(i);
            }
        }
    } else if (childType.is(PROCESS) || childType.is(PROCESS_FROM_INSTANCE)) {
        auto *instance = static_cast<instance_t *>(declaration);
        child = addChild(childName, childType);
        child->record = declaration;
        Symbol *scope = child;
        // Each unbound parameter adds one nested level. With two of them there are three symbols
        // in a row, and the parameters and locals are placed under the innermost.
        for (size_t k = 0; k < instance->unbound; ++k) {
            scope = scope->addChild(childName, childType);
            scope->record = declaration;
        }
        template_t *tmpl = instance->instantiated;
        const frame_t &params = instance->parameters;
        for (uint32_t i = 0; i < params.getSize(); ++i) {
            symbol_t param = params[int32_t(i)];
            Symbol *p = scope->addDeclaration(param.getName(), param.getType(), param.getData());
            if (p != nullptr) {
                const int32_t at = tmpl->frame.getIndexOfSymbol(param);
                p->key = at < 0 ? 0 : uint32_t(at);
                p->symbol = param;
                p->parameter = true;
                p->hasValue = true;
                p->value = instance->mapping[param];
            }
        }
        // The template's frame lists the parameters first, so the locals start after them.
        for (uint32_t i = tmpl->parameters.getSize(); i < tmpl->frame.getSize(); ++i) {
            symbol_t local = tmpl->frame[int32_t(i)];
            Symbol *l = scope->addDeclaration(local.getName(), local.getType(), local.getData());
            if (l != nullptr) {
                l->key = i;
                l->symbol = local;
                l->parameter = false;
            }
        }
    } else if (childType.is(FUNCTION)) {
        auto *function = static_cast<function_t *>(declaration);
        child = addChild(childName, childType);
        child->record = declaration;
        // The return value is added before the body is visited, so it is the first child and the
        // names from the body follow it. emitCall depends on this order.
        child->addDeclaration("return value", childType.getSub(), nullptr);
        if (function != nullptr && function->body != nullptr) {
            function->body->accept(child);
        }
    } else if (childType.is(VOID_TYPE)) {
        // The symbol is added although null is returned, so a void function still has a first
        // child in front of its parameters.
        addChild(childName, childType);
        return nullptr;
    } else {
        return nullptr;
    }
    // The predicates keep processes and functions out, whose record is no variable_t and must not
    // be cast to one.
    if (child->record != nullptr && (holdsIntegers(childType) || childType.stripArray().is(CLOCK))) {
        child->hasValue = true;
        child->value = static_cast<variable_t *>(child->record)->initialiser;
    }
    return child;
}

void Symbol::addFrame(const frame_t &frame) {
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        symbol_t s = frame[int32_t(i)];
        Symbol *child = addDeclaration(s.getName(), s.getType(), s.getData());
        if (child != nullptr) {
            child->key = i;
            child->symbol = s;
        }
    }
}

// The search goes from the inside out, so the nearest scope wins. Symbols are compared, not names,
// so two variables with the same name stay apart.
Symbol *Symbol::resolve(const symbol_t &target) {
    for (Symbol *scope = this; scope != nullptr; scope = scope->parent) {
        if (Symbol *found = scope->findLocal(target)) {
            return found;
        }
    }
    return nullptr;
}

Symbol *Symbol::findLocal(const symbol_t &target) {
    // Small scopes are searched in place; a scope with thousands of names (generated models) would make
    // every look-up linear and the compilation quadratic.
    constexpr int smallScope = 16;
    int seen = 0;
    Symbol *c = firstChild.get();
    for (; c != nullptr && seen < smallScope && lastIndexed == nullptr; c = c->nextSibling.get(), ++seen) {
        if (c->symbol == target) {
            return c;
        }
    }
    // Running out of children within the first sixteen means that all were compared, so no index
    // is needed.
    if (c == nullptr) {
        return nullptr;
    }
    // Indexing resumes after the last child taken in, so children added since the previous look-up
    // are picked up. Each child is entered once, so its symbol has to be set before a look-up
    // reaches it.
    for (Symbol *next = lastIndexed == nullptr ? firstChild.get() : lastIndexed->nextSibling.get();
         next != nullptr; next = next->nextSibling.get()) {
        index.emplace(next->symbol, next);
        lastIndexed = next;
    }
    auto it = index.find(target);
    return it == index.end() ? nullptr : it->second;
}

// Keys are positions in a record or frame; if several children share one, the first is returned.
Symbol *Symbol::findChild(uint32_t childKey) {
    for (Symbol *c = firstChild.get(); c != nullptr; c = c->nextSibling.get()) {
        if (c->key == childKey) {
            return c;
        }
    }
    return nullptr;
}

uint32_t Symbol::getAbsoluteOffset() const {
    uint32_t offset = 0;
    for (const Symbol *s = this; s != nullptr; s = s->parent) {
        offset += s->relativeOffset;
    }
    return offset;
}

// The parent's offset must be settled first. With the parent at 12, index 15 is kept as 3, and
// moving the parent later moves this symbol with it.
void Symbol::setAbsoluteOffset(uint32_t index) {
    relativeOffset = parent == nullptr ? index : index - parent->getAbsoluteOffset();
}

void Symbol::print(std::ostream &out, const std::string &indent) const {
    out << indent << "name: '" << name << "', array: " << lower << " to " << upper << ", size: " << size
        << ", offset: " << relativeOffset << ", ref: " << (reference ? 1 : 0) << ", type: " << type.toString()
        << std::endl;
    for (const Symbol *c = firstChild.get(); c != nullptr; c = c->nextSibling.get()) {
        c->print(out, indent + "    ");
    }
}

void Symbol::print(const std::string &indent) const {
    print(std::cout, indent);
}

void Symbol::printTree() const {
    const Symbol *root = this;
    while (root->parent != nullptr) {
        root = root->parent;
    }
    root->print("");
}

// References are removed beneath other prefixes as well, so a constant reference to int becomes a
// constant int. The prefixes are rebuilt around the stripped type. Element and field types are not
// searched.
type_t Symbol::stripReferences(const type_t &t) {
    if (t.getKind() == REF) {
        return stripReferences(t[0]);
    }
    if (t.isPrefix() && t.getSize() > 0) {
        return type_t::createPrefix(stripReferences(t[0]), t.getKind(), position_t(0, 2147483647));
    }
    return t;
}

// Doubles count here too. A record qualifies if one of its fields does, and other types are judged
// by their first component, which for an array is the element.
bool Symbol::holdsIntegers(const type_t &t) {
    switch (t.getKind()) {
    case INT:
    case BOOL:
    case FLOATING:
        return true;
    case PROCESS:
    case PROCESS_FROM_INSTANCE:
    case INSTANCE:
    case FUNCTION:
    case LSC_INSTANCE:
        return false;
    case RECORD:
        for (size_t i = 0; i < t.getSize(); ++i) {
            if (holdsIntegers(t[uint32_t(i)])) {
                return true;
            }
        }
        return false;
    default:
        return t.getSize() > 0 && holdsIntegers(t[0]);
    }
}

bool Symbol::holdsDoubles(const type_t &t) {
    switch (t.getKind()) {
    case FLOATING:
        return true;
    case RECORD:
        for (size_t i = 0; i < t.getSize(); ++i) {
            if (holdsDoubles(t[uint32_t(i)])) {
                return true;
            }
        }
        return false;
    case PROCESS:
    case PROCESS_FROM_INSTANCE:
    case INSTANCE:
    case FUNCTION:
    case LSC_INSTANCE:
    // A reference's cell holds an address even when it refers to a double, so it is copied as an
    // int. holdsIntegers looks through references instead.
    case REF:
        return false;
    default:
        return t.getSize() > 0 && holdsDoubles(t[0]);
    }
}

// The visitor is the function's own symbol, so the names of nested blocks all become its direct
// children. They are added before the statements inside are visited.
int32_t Symbol::visitBlockStatement(BlockStatement *stat) {
    addFrame(stat->frame);
    return AbstractStatementVisitor::visitBlockStatement(stat);
}

int32_t Symbol::visitIterationStatement(IterationStatement *stat) {
    // An iteration variable has no declaration to take an initialiser from; the loop code gives it
    // its first value.
    Symbol *child = addDeclaration(stat->symbol.getName(), stat->symbol.getType(), nullptr);
    if (child != nullptr) {
        child->symbol = stat->symbol;
        child->key = 0;
    }
    return AbstractStatementVisitor::visitIterationStatement(stat);
}
