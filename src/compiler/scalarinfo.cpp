/*
 * Collects variables, clocks and processes under the scalarset elements they belong to. Opening a
 * scope adds an empty map, and choosing an element makes it current for that scope. Each addition
 * is then filed under the current element of every open scope, and closing a scope merges its map
 * into the scalarset. Scopes and elements are two stacks matched by position, so pushes and pops
 * have to nest. Scalarsets are created when first looked up.
 */
#include "compiler/scalarinfo.h"

#include "compiler/compiler.h"
#include "compiler/limits.h"
#include "zeda/expression.h"

using namespace ZEDA;
using namespace ZEDA::Constants;

namespace {

type_t stripPrefixes(type_t type) {
    while (type.getKind() == REF || type.getKind() == CONSTANT || type.getKind() == META) {
        type = type[0];
    }
    return type;
}

// Types match by the text of their label once prefixes are removed. Two types without a label
// never match, even with equal ranges.
bool sameScalarsetType(const type_t &a, const type_t &b) {
    const type_t x = stripPrefixes(a);
    const type_t y = stripPrefixes(b);
    return x.getKind() == LABEL && y.getKind() == LABEL && x.getLabel(0) == y.getLabel(0);
}

} // namespace

template <class F> void ScalarInfo::record(F add) {
    // Stopping at the shorter stack leaves out a scope whose element has not been chosen yet.
    for (size_t k = 0; k < elementMaps.size() && k < elementStack.size(); ++k) {
        add(elementMaps[k][elementStack[k]]);
    }
}

void ScalarInfo::pushScope(const type_t &type) {
    scopeStack.push_back(type.is(SCALAR) ? findScalarset(type) : nullptr);
    elementMaps.emplace_back();
}

void ScalarInfo::popScope() {
    // Null marks a scope whose type is not a scalar; what was filed under it is dropped with its
    // map.
    Scalarset *set = scopeStack.back();
    if (set != nullptr) {
        for (auto &[value, element] : elementMaps.back()) {
            // A value beyond the set has no element to receive the entries.
            if (value >= set->elements.size()) {
                continue;
            }
            ScalarsetElement &target = set->elements[value];
            target.processes.insert(target.processes.end(), element.processes.begin(),
                                    element.processes.end());
            target.clocks.insert(target.clocks.end(), element.clocks.begin(), element.clocks.end());
            target.variables.insert(target.variables.end(), element.variables.begin(),
                                    element.variables.end());
            target.metaVariables.insert(target.metaVariables.end(), element.metaVariables.begin(),
                                        element.metaVariables.end());
        }
    }
    scopeStack.pop_back();
    elementMaps.pop_back();
}

void ScalarInfo::addVariable(const type_t &type, Variable *variable) {
    if (type.is(SCALAR)) {
        findScalarset(type)->data.push_back(variable);
    }
    record([&](ScalarsetElement &e) { e.variables.push_back(variable); });
}

void ScalarInfo::addMetaVariable(const type_t &type, Variable *variable) {
    if (type.is(SCALAR)) {
        findScalarset(type)->metaData.push_back(variable);
    }
    record([&](ScalarsetElement &e) { e.metaVariables.push_back(variable); });
}

void ScalarInfo::addClock(uint32_t clock) {
    record([&](ScalarsetElement &e) { e.clocks.push_back(clock); });
}

void ScalarInfo::addProcess(int32_t process) {
    record([&](ScalarsetElement &e) { e.processes.push_back(process); });
}

Scalarset *ScalarInfo::findScalarset(const type_t &type) {
    for (Scalarset &set : scalarsets) {
        if (sameScalarsetType(set.type, type)) {
            return &set;
        }
    }
    scalarsets.emplace_back();
    Scalarset &set = scalarsets.back();
    set.type = type;
    auto [lo, hi] = type.getRange();
    const int64_t lower = lo.empty() ? 0 : owner->evaluateConstant(lo);
    // A missing upper bound gives -1 and so an empty set, while 0 to 4 gives size 5.
    const int64_t upper = hi.empty() ? -1 : owner->evaluateConstant(hi);
    set.size = upper < lower ? 0 : uint64_t(upper - lower + 1);
    // The size is checked before the loop creates one element for each value.
    limits::checkScalarsetSize(set.size, type.getPosition());
    for (uint64_t i = 0; i < set.size; ++i) {
        ScalarsetElement element;
        element.id = uint32_t(i);
        set.elements.push_back(element);
    }
    return &set;
}
