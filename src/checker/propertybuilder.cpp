/*
 * Turns query text into a list of typed property records for a system that has already been built.
 * Either form of parse empties the list and hands this object to the parser, whose callbacks do
 * the rest. When a formula is complete, property takes it from the expression stack, has it
 * type-checked, refuses combinations with the model that cannot be handled, and appends a record.
 * Refusals leave as exceptions, whereas type errors are registered in the shared system and merely
 * end the callback.
 */
#include "checker/propertybuilder.h"

#include "model/channel.h"
#include "zeda/kinds.h"
#include "zeda/parser.h"
#include "zeda/system.h"

#include <boost/format.hpp>
#include <optional>
#include <stdexcept>
#include <utility>

using namespace ZEDA;

// Relies on the order of the enumerators: a type placed between PROBA_BOX_TEST and
// SIMULATE_FILTER_PROPERTY counts as statistical. MITL_PROPERTY is tested by itself, and property
// spells out the same condition, so the two must change together.
bool isStatisticalProperty(PropertyType type) {
    return (type >= PROBA_BOX_TEST && type <= SIMULATE_FILTER_PROPERTY) || type == MITL_PROPERTY;
}

// Searches the expression tree depth first and stops at the first hit, so a deadlock nested under
// other operators is found too. An empty expression ends the search before its kind is asked for.
bool containsDeadlock(const expression_t &expr) {
    if (expr.empty()) {
        return false;
    }
    if (expr.getKind() == Constants::DEADLOCK) {
        return true;
    }
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (containsDeadlock(expr[i])) {
            return true;
        }
    }
    return false;
}

namespace {

/// The property type of an outermost kind; none for a form that is not a property.
std::optional<PropertyType> typeOf(Constants::kind_t kind) {
    switch (kind) {
    case Constants::AG:
        return AG_PROPERTY;
    case Constants::EF:
        return EF_PROPERTY;
    case Constants::EG:
        return EG_PROPERTY;
    case Constants::AF:
        return AF_PROPERTY;
    case Constants::LEADS_TO:
        return LEADSTO_PROPERTY;
    case Constants::AG_ROBUST:
        return AG_ROBUST_PROPERTY;
    case Constants::EF_ROBUST:
        return EF_ROBUST_PROPERTY;
    case Constants::PROBA_BOX_TEST:
        return PROBA_BOX_TEST;
    case Constants::PROBA_DIAMOND_TEST:
        return PROBA_DIAMOND_TEST;
    case Constants::PROBA_BOX:
        return PROBA_BOX;
    case Constants::PROBA_DIAMOND:
        return PROBA_DIAMOND;
    case Constants::PROBA_COMPARE:
        return PROBA_COMPARE;
    case Constants::PROBA_EXPECTED:
        return PROBA_EXPECTED;
    case Constants::SIMULATE:
        return SIMULATE_PROPERTY;
    case Constants::SIMULATE_FILTER:
        return SIMULATE_FILTER_PROPERTY;
    case Constants::SUP:
        return SUP_PROPERTY;
    case Constants::INF:
        return INF_PROPERTY;
    case Constants::SCENARIO:
        return SCENARIO_PROPERTY;
    case Constants::MITL_FORMULA:
        return MITL_PROPERTY;
    default:
        return std::nullopt;
    }
}

} // namespace

PropertyBuilder::PropertyBuilder(TimedAutomataSystem *system, std::vector<ChannelInfo> channels)
    : StatementBuilder(system), checker(system, false), channels(std::move(channels)) {}

PropertyBuilder::~PropertyBuilder() = default;

// Arms the flag before parsing, so that the first position registered is taken as the start of the
// query text.
int PropertyBuilder::parse(FILE *file) {
    properties.clear();
    awaitingQueryText = true;
    return parsePropertyFile(file, this);
}

void PropertyBuilder::addPosition(uint32_t position, int32_t offset, int32_t line, const std::string &path) {
    // The parser registers the start of every text first.
    if (awaitingQueryText) {
        // Later positions of the same parse must not move the start, so the flag is dropped at the
        // first one.
        awaitingQueryText = false;
        queryTextStart = position;
    }
    StatementBuilder::addPosition(position, offset, line, path);
}

int PropertyBuilder::parse(const char *text) {
    properties.clear();
    return parsePropertyString(text, this);
}

void PropertyBuilder::property() {
    // The expression is copied before the pop, which removes it from the stack.
    expression_t expr = getExpressions().back();
    getExpressions().pop(1);

    checker.checkProperty(expr);
    // The test covers the whole system, so an error still registered from an earlier formula also
    // keeps this one from being recorded.
    if (system->hasErrors()) {
        return;
    }

    const Constants::kind_t kind = expr.getKind();
    if (system->hasPriorityDeclaration() || system->broadcastReceiveClockGuard) {
        if (kind == Constants::AG_ROBUST || kind == Constants::EF_ROBUST || kind == Constants::SCENARIO) {
            throw TypeException(
                "$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers");
        }
        // Here deadlock is refused under EF and AG too, which the general check below lets
        // through.
        if (containsDeadlock(expr)) {
            throw TypeException("$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_"
                                "broadcast_receivers");
        }
    }
    if (kind != Constants::EF && kind != Constants::AG && containsDeadlock(expr)) {
        throw TypeException("$Cannot_handle_this_deadlock_predicate");
    }

    const std::optional<PropertyType> type = typeOf(kind);
    if (!type) {
        throw TypeException("$Invalid_property_type");
    }
    property_t &record = properties.emplace_back();
    record.line = system->findPosition(position.start).line;
    // Numbers start at 0: the third record makes the size 3 and gets number 2.
    record.number = static_cast<int32_t>(properties.size()) - 1;
    record.formula = expr;
    record.type = *type;
    // The runs know neither priorities nor binary synchronisation (a sender goes alone where no one
    // receives), so an MITL formula is refused on such models as the other statistical forms are.
    if ((record.type >= PROBA_BOX_TEST && record.type <= SIMULATE_FILTER_PROPERTY) ||
        record.type == MITL_PROPERTY) {
        if (system->hasPriorityDeclaration()) {
            throw TypeException("Priorities are not supported");
        }
        // One channel that is not broadcast is enough to refuse, whether or not the formula
        // mentions it; an empty list passes.
        for (const ChannelInfo &channel : channels) {
            if (!channel.broadcast) {
                throw TypeException("All channels must be broadcast");
            }
        }
    }
    // Statistical types with priorities have already been refused above, so this concerns the
    // remaining ones.
    if (system->syncMode == 2 && system->hasPriorityDeclaration()) {
        throw TypeException("CSP synchronization is not implemented with priorities.");
    }
}

// Only checks the name, which must resolve to a symbol of kind LSC_INSTANCE; no record is made
// here.
void PropertyBuilder::scenario(const char *name) {
    symbol_t symbol;
    if (!resolve(name, symbol)) {
        throw std::runtime_error(boost::str(boost::format("$No_such_scenario: %1%") % name));
    }
    if (symbol.getType().getKind() != Constants::LSC_INSTANCE) {
        throw std::runtime_error(boost::str(boost::format("$Not_a_LSC_template: %1%") % symbol.getName()));
    }
}

// Declarations are refused by exception, so query text cannot add variables to the system through
// this builder.
variable_t *PropertyBuilder::addVariable(type_t, const char *, expression_t) {
    throw NotSupportedException("addVariable is not supported");
}

bool PropertyBuilder::addFunction(type_t, const char *) {
    throw NotSupportedException("addFunction is not supported");
}
