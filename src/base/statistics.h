#pragma once

// Running figures that pipeline elements report while a property is decided.
// Figures are pulled: a provider registers one entry per figure with the
// job's collector and answers the figure's value when asked.

#include "base/object.h"
#include "base/pointer.h"

#include <cstdint>
#include <list>
#include <string>
#include <utility>

/// Something that answers figures by its own small identifiers. A provider
/// whose entries are in a collector must remove them before it is destroyed
/// (AbstractStatisticsProvider does so).
class StatisticsProvider {
public:
    virtual ~StatisticsProvider() = default;
    /// The current value of figure id; throws Bug("Unknown statistics ID")
    /// for an id the provider did not register.
    virtual uint32_t getStatistic(int32_t id) = 0;
};

class StatisticsCollector;

/// One registered figure: which provider answers it under which id, and how
/// it is labelled. The flags and the integer are kept for the readers'
/// sake; every provider sets them to false, true and 1.
struct StatisticsEntry {
    int32_t id;
    StatisticsProvider *provider;
    std::string group;
    std::string name;
    std::string unit;
    bool flag1;
    bool flag2;
    int32_t value;

    StatisticsEntry(int32_t id, StatisticsProvider *provider, std::string group, std::string name,
                    std::string unit, bool flag1 = false, bool flag2 = true, int32_t value = 1)
        : id(id), provider(provider), group(std::move(group)), name(std::move(name)), unit(std::move(unit)),
          flag1(flag1), flag2(flag2), value(value) {}

    /// The figure's current value, asked of its provider.
    uint32_t getValue() const { return provider->getStatistic(id); }
};

/// Where providers register their figures.
class StatisticsCollector : public base::Object {
public:
    virtual void add(const StatisticsEntry &entry) = 0;
    /// Erases every entry of provider.
    virtual void remove(StatisticsProvider *provider) = 0;
};

/// Base of the elements that report figures. While bound it holds its
/// collector, so a collector outlives the providers bound to it; the
/// provider's entries are removed when it is rebound or destroyed.
class AbstractStatisticsProvider : public StatisticsProvider {
public:
    AbstractStatisticsProvider() = default;
    AbstractStatisticsProvider(const AbstractStatisticsProvider &) = delete;
    AbstractStatisticsProvider &operator=(const AbstractStatisticsProvider &) = delete;
    ~AbstractStatisticsProvider() override;

    /// Removes this provider's entries from the old collector and binds to
    /// collector; the caller then adds its entries, one add per figure.
    void setCollector(const base::Pointer<StatisticsCollector> &collector);

protected:
    base::Pointer<StatisticsCollector> collector;
};

/// The job's collector: the entries in the order they were added.
class DefaultStatisticsCollector : public StatisticsCollector {
public:
    using const_iterator = std::list<StatisticsEntry>::const_iterator;

    void add(const StatisticsEntry &entry) override;
    void remove(StatisticsProvider *provider) override;

    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }
    size_t size() const { return entries.size(); }

    /// The first entry with this name, or null.
    const StatisticsEntry *find(const std::string &name) const;

private:
    std::list<StatisticsEntry> entries;
};
