/*
 * Keeps registered figures in a list and drops a provider's entries when it is rebound or
 * destroyed.
 */
#include "base/statistics.h"

AbstractStatisticsProvider::~AbstractStatisticsProvider() {
    if (collector) {
        collector->remove(this);
    }
}

void AbstractStatisticsProvider::setCollector(const base::Pointer<StatisticsCollector> &newCollector) {
    if (collector) {
        // This also runs when the same collector is set again, so the entries must be added anew.
        collector->remove(this);
    }
    // Pointer assignment takes the new collector before it lets the old go.
    collector = newCollector;
}

void DefaultStatisticsCollector::add(const StatisticsEntry &entry) {
    entries.push_back(entry);
}

void DefaultStatisticsCollector::remove(StatisticsProvider *provider) {
    entries.remove_if([provider](const StatisticsEntry &e) { return e.provider == provider; });
}

const StatisticsEntry *DefaultStatisticsCollector::find(const std::string &name) const {
    for (const StatisticsEntry &entry : entries) {
        if (entry.name == name) {
            // List nodes do not move, so the pointer survives later adds until this entry is
            // removed.
            return &entry;
        }
    }
    return nullptr;
}
