/*
 * Turns filter names into new pipeline elements through two tables. A process-wide default table
 * lists the known names, and setDefaultFactory fills in their factories. Each registry built from
 * scratch copies that table into its own map, which set, alias and remove then change without
 * touching the defaults or other registries. create looks a name up there and hands the registry
 * itself to the factory. Defaults therefore have to be supplied before the registries that should
 * have them are constructed.
 */
#include "pipeline/filterconfiguration.h"

#include "base/exceptions.h"

#include <iterator>

namespace {

struct DefaultEntry {
    const char *name;
    FilterConfiguration::Factory factory;
};

// The default table in registration order; "quon-extrapolation-filter" is
// entered as an alias of "extrapolation-filter" right after it.
DefaultEntry *defaultEntries(size_t &count) {
    static DefaultEntry entries[] = {
        {"extrapolation-filter", nullptr},
        {"difference-extrapolation-filter", nullptr},
        {"local-extrapolation-filter", nullptr},
        {"lu-local-extrapolation-filter", nullptr},
        {"delay-filter", nullptr},
        {"successor-filter", nullptr},
        {"successor-filter-liveness", nullptr},
        {"transition-filter", nullptr},
        {"transition-filter-liveness", nullptr},
        {"tracestore-filter", nullptr},
        {"copy-filter", nullptr},
        {"priority-filter", nullptr},
        {"query-filter", nullptr},
        {"expansion-filter", nullptr},
        {"canonize-filter", nullptr},
        {"reachability-filter", nullptr},
        {"distance-filter", nullptr},
    };
    count = std::size(entries);
    return entries;
}

const char *const QUON = "quon-extrapolation-filter";
const char *const EXTRAPOLATION = "extrapolation-filter";

} // namespace

FilterConfiguration::FilterConfiguration() {
    size_t count;
    const DefaultEntry *entries = defaultEntries(count);
    for (size_t i = 0; i < count; ++i) {
        set(entries[i].name, entries[i].factory);
        // alias copies the factory present at this moment, so it has to follow the set above. If
        // the target holds F now, both names create through F, and a later set of the target to G
        // leaves the alias at F.
        if (strcmp(entries[i].name, EXTRAPOLATION) == 0) {
            alias(QUON, EXTRAPOLATION);
        }
    }
}

void FilterConfiguration::setDefaultFactory(const char *name, Factory factory) {
    size_t count;
    DefaultEntry *entries = defaultEntries(count);
    for (size_t i = 0; name != nullptr && i < count; ++i) {
        if (strcmp(entries[i].name, name) == 0) {
            entries[i].factory = factory;
            return;
        }
    }
    // A null name skips the loop and ends here too, as does the alias "quon-extrapolation-filter",
    // which has no entry in the default table.
    throw Bug(std::string("No default filter named ") + (name != nullptr ? name : "(null)"));
}

pipeline::Connectable *FilterConfiguration::create(const char *name) const {
    const Factory factory = getFactory(name);
    return factory != nullptr ? factory(this) : nullptr;
}

void FilterConfiguration::set(const char *name, Factory factory) {
    if (name == nullptr) {
        throw Bug("FilterConfiguration::set without a name");
    }
    table.insert_or_assign(std::string(name), factory);
}

void FilterConfiguration::alias(const char *name, const char *target) {
    if (name == nullptr || target == nullptr) {
        throw Bug("FilterConfiguration::alias without a name");
    }
    // Enters a missing target with no factory.
    const Factory factory = table.try_emplace(std::string(target), nullptr).first->second;
    set(name, factory);
}

void FilterConfiguration::remove(const char *name) {
    if (name == nullptr) {
        return;
    }
    auto it = table.find(name);
    if (it != table.end()) {
        table.erase(it);
    }
}

FilterConfiguration::Factory FilterConfiguration::getFactory(const char *name) const {
    if (name == nullptr) {
        return nullptr;
    }
    auto it = table.find(name);
    // Null covers both a missing name and one entered without a factory; contains tells them
    // apart.
    return it != table.end() ? it->second : nullptr;
}

bool FilterConfiguration::contains(const char *name) const {
    return name != nullptr && table.find(name) != table.end();
}
