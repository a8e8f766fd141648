#pragma once

// The back end of the query parser: collects the properties of a query file, rejects those that the
// checkers cannot handle for the model and classifies the rest by property type.

#include "base/object.h"
#include "model/channel.h"
#include "smc/jobbase.h"
#include "zeda/expression.h"
#include "zeda/statementbuilder.h"
#include "zeda/typechecker.h"

#include <cstdint>
#include <cstdio>
#include <list>
#include <vector>

namespace ZEDA {
class TimedAutomataSystem;
}

/// The types whose check routines look for a counterexample, so that a found one means "not
/// satisfied" and its trace shows why the property fails.
inline bool reportsCounterExample(PropertyType type) {
    return type == AG_PROPERTY || type == AF_PROPERTY || type == LEADSTO_PROPERTY ||
           type == AG_ROBUST_PROPERTY;
}

/// True for the statistical types 7 to 14 and 44.
bool isStatisticalProperty(PropertyType type);

/// Whether the expression is the deadlock predicate or contains it.
bool containsDeadlock(const ZEDA::expression_t &expr);

/// Parses query files into a list of properties. The parsed system must outlive the builder and have
/// been compiled once (the statistical checks read the channel table).
class PropertyBuilder : public ZEDA::StatementBuilder, public base::Object {
public:
    /// One parsed property.
    struct property_t {
        int32_t line;
        int32_t number; ///< 0-based place in the file
        PropertyType type;
        ZEDA::expression_t formula;
    };
    using const_iterator = std::list<property_t>::const_iterator;

    /// channels: those of the compiled model, which statistical properties require to be broadcast.
    PropertyBuilder(ZEDA::TimedAutomataSystem *system, std::vector<ChannelInfo> channels);
    ~PropertyBuilder() override;

    /// Empties the list and parses a query file (the caller closes it); 0, or -1 when the parser failed.
    int parse(FILE *file);
    /// The global position at which the text of the last parsed query file begins: diagnostics at or
    /// after it belong to the query file, those before it to the model. The largest value before a parse.
    uint32_t getQueryTextStart() const { return queryTextStart; }
    int parse(const char *text) override;

    const_iterator begin() const { return properties.begin(); }
    const_iterator end() const { return properties.end(); }
    size_t size() const { return properties.size(); }

    void property() override;
    void scenario(const char *name) override;
    bool allowProcessReferences() override { return true; }
    ZEDA::variable_t *addVariable(ZEDA::type_t type, const char *name,
                                  ZEDA::expression_t initialiser) override;
    bool addFunction(ZEDA::type_t type, const char *name) override;
    void addPosition(uint32_t position, int32_t offset, int32_t line, const std::string &path) override;

private:
    ZEDA::TypeChecker checker;
    std::vector<ChannelInfo> channels;
    std::list<property_t> properties;
    uint32_t queryTextStart = UINT32_MAX;
    bool awaitingQueryText = false; ///< the next position registered starts the query file's text
};
