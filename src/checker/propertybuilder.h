#pragma once

// The back end of the query parser: collects the properties of a query file, rejects those that the
// checkers cannot handle for the model and classifies the rest by property type.

#include "base/object.h"
#include "model/channel.h"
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

/// Property type codes, stored in the parsed property and the job.
enum PropertyType : int32_t {
    AG_PROPERTY = 0,               ///< A[] p
    EF_PROPERTY = 1,               ///< E<> p
    EG_PROPERTY = 2,               ///< E[] p
    AF_PROPERTY = 3,               ///< A<> p
    LEADSTO_PROPERTY = 4,          ///< p --> q
    AG_ROBUST_PROPERTY = 5,        ///< A[]* p
    EF_ROBUST_PROPERTY = 6,        ///< E<>* p
    PROBA_BOX_TEST = 7,            ///< Pr[T]([] p) >= x
    PROBA_DIAMOND_TEST = 8,        ///< Pr[T](<> p) >= x
    PROBA_BOX = 9,                 ///< Pr[T]([] p)
    PROBA_DIAMOND = 10,            ///< Pr[T](<> p)
    PROBA_COMPARE = 11,            ///< Pr[T1](..) >= Pr[T2](..)
    PROBA_EXPECTED = 12,           ///< E[T; N](min: e) or (max: e)
    SIMULATE_PROPERTY = 13,        ///< simulate N [T] {e1, ..., ek}
    SIMULATE_FILTER_PROPERTY = 14, ///< the same with an acceptance predicate and a count
    SUP_PROPERTY = 40,             ///< sup{p}: e1, ..., ek
    INF_PROPERTY = 41,             ///< inf{p}: e1, ..., ek
    SCENARIO_PROPERTY = 43,
    MITL_PROPERTY = 44,
};

/// True for the statistical types 7 to 14 and 44.
bool isStatisticalProperty(int32_t type);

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
        int32_t type;   ///< a PropertyType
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
