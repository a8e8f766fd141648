#pragma once

// What the compiler records about scalarsets, for symmetry reduction.

#include "model/scalarset.h"
#include "zeda/type.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

class Compiler;
class Variable;

/// A scalarset with its type as first met, by which later declarations find it.
struct Scalarset : ScalarsetRecord {
    ZEDA::type_t type;
};

/// Records, while the model is compiled, which variables, clocks and processes belong to each element
/// of each scalarset. Scopes are opened for array index types and process parameter types; what is
/// declared while a scope's element is current belongs to that element.
class ScalarInfo {
public:
    /// The owner evaluates scalarset sizes; it must outlive this recorder.
    explicit ScalarInfo(Compiler *owner) : owner(owner) {}

    void pushScope(const ZEDA::type_t &type);
    void pushElement(uint64_t value) { elementStack.push_back(value); }
    void popElement() { elementStack.pop_back(); }
    void popScope();
    void addVariable(const ZEDA::type_t &type, Variable *variable);
    void addMetaVariable(const ZEDA::type_t &type, Variable *variable);
    void addClock(uint32_t clock);
    void addProcess(int32_t process);
    bool isEmpty() const { return scalarsets.empty(); }
    /// Whether a declaration now belongs to an element of a scalarset.
    bool inElementScope() const {
        return std::any_of(scopeStack.begin(), scopeStack.end(),
                           [](const Scalarset *s) { return s != nullptr; });
    }
    /// The scalarset of a named scalar type, created on first use.
    Scalarset *findScalarset(const ZEDA::type_t &type);
    const std::list<Scalarset> &getScalarsets() const { return scalarsets; }

private:
    template <class F> void record(F add);

    std::vector<uint64_t> elementStack;
    std::vector<Scalarset *> scopeStack;
    std::vector<std::map<uint64_t, ScalarsetElement>> elementMaps;
    std::list<Scalarset> scalarsets; // a list: pointers into it stay valid while it grows
    Compiler *owner;
};
