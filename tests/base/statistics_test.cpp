/*
 * Checks how statistics providers, a collector and its entries work together. A Reporter registers
 * two entries that point back to it, and reading an entry's figure asks that provider. Binding
 * again or destroying a provider takes its entries out of the collector, while the provider's own
 * reference keeps that collector alive.
 */
#include "base/exceptions.h"
#include "base/statistics.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Reports two figures: 1 and 2.
class Reporter : public AbstractStatisticsProvider {
public:
    explicit Reporter(uint32_t base) : base(base) {}
    void bind(StatisticsCollector *c) {
        // The collector has to be set before adding: binding again drops the provider's earlier
        // entries at this point, and new ones added first would go with them.
        setCollector(c);
        c->add(StatisticsEntry(1, this, "Passed/Waiting set", "Size", "states"));
        c->add(StatisticsEntry(2, this, "Passed/Waiting set", "Load", "states"));
    }
    uint32_t getStatistic(int32_t id) override {
        if (id == 1 || id == 2) {
            // Base 10 gives 11 and 12, so a value tells which provider answered.
            return base + static_cast<uint32_t>(id);
        }
        throw Bug("Unknown statistics ID");
    }

private:
    uint32_t base;
};

std::vector<std::string> names(const DefaultStatisticsCollector &c) {
    std::vector<std::string> out;
    for (const StatisticsEntry &e : c) {
        out.push_back(e.name + "@" + std::to_string(e.getValue()));
    }
    return out;
}

TEST(Statistics, EntriesAnswerThroughTheirProvider) {
    base::Pointer<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
    Reporter a(10);
    a.bind(collector.get());
    EXPECT_EQ(names(*collector), (std::vector<std::string>{"Size@11", "Load@12"}));
    const StatisticsEntry &e = *collector->begin();
    EXPECT_EQ(e.group, "Passed/Waiting set");
    EXPECT_EQ(e.unit, "states");
    EXPECT_FALSE(e.flag1);
    EXPECT_TRUE(e.flag2);
    // The stored value is the statistic's id; the figure, 11, comes from getValue().
    EXPECT_EQ(e.value, 1);
    EXPECT_THROW(a.getStatistic(3), Bug);
    try {
        a.getStatistic(3);
    } catch (const Bug &bug) {
        EXPECT_STREQ(bug.what(), "Unknown statistics ID");
    }
}

TEST(Statistics, FindReturnsTheFirstEntryOfAName) {
    base::Pointer<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
    Reporter a(10), b(20);
    a.bind(collector.get());
    b.bind(collector.get());
    const StatisticsEntry *load = collector->find("Load");
    ASSERT_NE(load, nullptr);
    // Both providers have a Load entry, and a was bound first. The name has to match in full, so
    // neither a shorter nor a longer one is found.
    EXPECT_EQ(load->provider, &a);
    EXPECT_EQ(collector->find("Loa"), nullptr);
    EXPECT_EQ(collector->find("Load2"), nullptr);
}

TEST(Statistics, RebindingAndDestroyingRemoveOnlyOwnEntries) {
    base::Pointer<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
    Reporter b(20);
    {
        Reporter a(10);
        a.bind(collector.get());
        b.bind(collector.get());
        a.bind(collector.get()); // same collector: no duplicates
        // Binding a again removes its entries and appends new ones, which puts them behind those
        // of b.
        EXPECT_EQ(names(*collector), (std::vector<std::string>{"Size@21", "Load@22", "Size@11", "Load@12"}));
    }
    EXPECT_EQ(names(*collector), (std::vector<std::string>{"Size@21", "Load@22"}));

    base::Pointer<DefaultStatisticsCollector> other(new DefaultStatisticsCollector());
    b.bind(other.get());
    EXPECT_EQ(collector->size(), 0u);
    EXPECT_EQ(other->size(), 2u);
}

TEST(Statistics, BoundProvidersKeepTheirCollectorAlive) {
    Reporter a(0);
    {
        base::Pointer<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
        a.bind(collector.get());
        // One reference is the local pointer's, the other is held by a, which outlives this block.
        EXPECT_EQ(collector->getRefCount(), 2);
    }
    // The job's reference is gone; the provider's keeps the collector, and
    // its destructor removes the entries from a live collector.
}

} // namespace
