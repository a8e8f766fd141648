// The zone table and step caches behind the robust search's cycle analyses: a stored result must only
// ever be found for the very zone lists it was worked out from.

#include "checker/stepcache.h"
#include "dbm/fed_support.h"

#include <gtest/gtest.h>

namespace {

using fedtest::fed;
using fedtest::interval;

TEST(ZoneTable, equalListsShareOneBodyAndOtherOrdersStayApart) {
    ZoneTable table;
    const dbm::fed_t low = fed({interval(0, false, 1, false)});
    const dbm::fed_t held = table.hold(low);
    EXPECT_EQ(low.ifed(), held.ifed());

    // Built again: another body with the same list gets the held one.
    EXPECT_EQ(held.ifed(), table.hold(fed({interval(0, false, 1, false)})).ifed());
    // Other bounds, or the same zones in another order, are other lists: operations may treat them
    // differently, so they must not be mistaken for one another.
    EXPECT_NE(held.ifed(), table.hold(fed({interval(0, false, 1, true)})).ifed());
    const dbm::fed_t ab = table.hold(fed({interval(0, false, 1, false), interval(3, false, 4, false)}));
    const dbm::fed_t ba = table.hold(fed({interval(3, false, 4, false), interval(0, false, 1, false)}));
    EXPECT_NE(ab.ifed(), ba.ifed());
    EXPECT_EQ(ab.ifed(),
              table.hold(fed({interval(0, false, 1, false), interval(3, false, 4, false)})).ifed());

    // Over the limit it lets everything go: a new body is held from then on.
    ZoneTable small(1);
    const dbm::fed_t first = small.hold(fed({interval(0, false, 1, false)}));
    small.trim();
    const dbm::fed_t again = fed({interval(0, false, 1, false)});
    EXPECT_EQ(again.ifed(), small.hold(again).ifed());
}

TEST(StepCache, findsARecordOnlyForTheSameOperationAndBodies) {
    using Operation = StepCache::Operation;
    StepCache cache;
    const dbm::fed_t a = fed({interval(0, false, 1, false)});
    const dbm::fed_t b = fed({interval(0, false, 2, false)});
    const dbm::fed_t equalToA = fed({interval(0, false, 1, false)});

    cache.store({Operation::Forward, a, dbm::fed_t(), b, false});
    cache.store({Operation::Inclusion, a, b, dbm::fed_t(), true});
    ASSERT_NE(nullptr, cache.find(Operation::Forward, a));
    EXPECT_EQ(b.ifed(), cache.find(Operation::Forward, a)->result.ifed());
    EXPECT_EQ(nullptr, cache.find(Operation::Backward, a));
    // Keys are bodies: an equal list in another body is not found (the table unifies them first).
    EXPECT_EQ(nullptr, cache.find(Operation::Forward, equalToA));
    ASSERT_NE(nullptr, cache.find(Operation::Inclusion, a, &b));
    EXPECT_TRUE(cache.find(Operation::Inclusion, a, &b)->flag);
    EXPECT_EQ(nullptr, cache.find(Operation::Inclusion, b, &a));
    EXPECT_EQ(nullptr, cache.find(Operation::Inclusion, a, &a));

    // Bounded: the most recent records stay, the oldest go.
    std::vector<dbm::fed_t> inputs;
    for (int32_t k = 0; k < 200; ++k) {
        inputs.push_back(fed({interval(k, false, k + 1, false)}));
        cache.store({Operation::Forward, inputs.back(), dbm::fed_t(), b, false});
    }
    // At least the newest half of the records stays, each found after the older ones went.
    for (size_t k = inputs.size() - 24; k < inputs.size(); ++k) {
        EXPECT_NE(nullptr, cache.find(Operation::Forward, inputs[k])) << k;
    }
    EXPECT_EQ(nullptr, cache.find(Operation::Forward, inputs.front()));
    EXPECT_EQ(nullptr, cache.find(Operation::Forward, a));

    // Without a second operand the newest record of the operation on the zone answers.
    StepCache twice;
    twice.store({Operation::Forward, a, b, b, false});
    twice.store({Operation::Forward, a, a, a, true});
    ASSERT_NE(nullptr, twice.find(Operation::Forward, a));
    EXPECT_TRUE(twice.find(Operation::Forward, a)->flag);
    EXPECT_FALSE(twice.find(Operation::Forward, a, &b)->flag);
    twice.clear();
    EXPECT_EQ(nullptr, twice.find(Operation::Forward, a));
}

} // namespace
