/*
 * Checks in which sequence the state orders hand elements back: arrival for the queue, reverse
 * arrival for the stack, lowest priority first for the priority order. Strings serve as elements,
 * and the state argument is either null or an integer disguised as a pointer, which the priority
 * function turns back. The tests also follow queue levels, which hold back later arrivals until
 * the next level starts, and the settings that clones carry over. Full sequences are read through
 * drain, which empties the order.
 */
#include "storage/stateorder.h"

#include "base/exceptions.h"
#include "pipeline/propertykeys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The orders never look into states; a priority function may read the priority from the pointer.
SymbolicState *priorityState(int32_t priority) {
    // Must not be dereferenced. Going through intptr_t keeps the sign, so -7 comes back from
    // priorityOf as -7.
    return reinterpret_cast<SymbolicState *>(static_cast<intptr_t>(priority));
}

int32_t priorityOf(SymbolicState *state) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(state));
}

// Returns the elements in the order of removal and checks that each removal lowers getSize by one.
// On a queue with a running level, removal stops at the end of that level, and the final check for
// size 0 fails if later arrivals still wait.
std::vector<std::string> drain(StateOrder<std::string> &order) {
    std::vector<std::string> out;
    std::string element;
    size_t left = order.getSize();
    while (order.remove(element)) {
        out.push_back(element);
        EXPECT_EQ(order.getSize(), --left);
    }
    EXPECT_EQ(order.getSize(), 0u);
    return out;
}

void setPriorityFunction(StateOrder<std::string> &order) {
    order.set(pipeline::key::PRIORITYFUNCTION, &priorityOf);
}

} // namespace

TEST(StateOrder, queueAndStackHandOutInArrivalAndReverseOrder) {
    QueueOrder<std::string> queue;
    StackOrder<std::string> stack;
    for (const char *x : {"a", "b", "c"}) {
        queue.add(nullptr, x);
        stack.add(nullptr, x);
    }
    EXPECT_EQ(queue.getSize(), 3u);
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(drain(stack), (std::vector<std::string>{"c", "b", "a"}));
    std::string untouched = "keep";
    EXPECT_FALSE(queue.remove(untouched));
    EXPECT_EQ(untouched, "keep");
}

TEST(StateOrder, aQueueLevelHandsOutOnlyWhatWaitedWhenItStarted) {
    QueueOrder<std::string> queue;
    queue.add(nullptr, "a");
    queue.add(nullptr, "b");
    // The level covers a and b. The c added after the first removal waits outside it, so remove
    // gives up after b although getSize is still 1.
    EXPECT_EQ(queue.startLevel(), 2u);
    std::string element;
    ASSERT_TRUE(queue.remove(element));
    queue.add(nullptr, "c");
    ASSERT_TRUE(queue.remove(element));
    EXPECT_EQ(element, "b");
    EXPECT_FALSE(queue.remove(element));
    EXPECT_EQ(queue.getSize(), 1u);

    queue.add(nullptr, "d");
    EXPECT_EQ(queue.startLevel(), 2u);
    ASSERT_TRUE(queue.remove(element));
    EXPECT_EQ(element, "c");
    queue.add(nullptr, "e");
    // Ending the levels hands out the rest of this level and the next one alike.
    queue.endLevels();
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"d", "e"}));
    EXPECT_EQ(queue.startLevel(), 0u);
    EXPECT_FALSE(queue.remove(element));
}

TEST(StateOrder, priorityOrderHandsOutTheLowestPriorityLastInFirst) {
    PriorityOrder<std::string> order;
    setPriorityFunction(order);
    // Within priority 3 the later x4 comes out before x2, and within priority 5 x3 before x1.
    const std::pair<const char *, int32_t> adds[] = {{"x1", 5}, {"x2", 3}, {"x3", 5}, {"x4", 3}};
    for (const auto &[name, priority] : adds) {
        order.add(priorityState(priority), name);
    }
    EXPECT_EQ(order.getSize(), 4u);
    EXPECT_EQ(drain(order), (std::vector<std::string>{"x4", "x2", "x3", "x1"}));

    // Signed comparison; an emptied priority is created anew.
    order.add(priorityState(7), "p");
    // An unsigned comparison would place -7 behind 7.
    order.add(priorityState(-7), "n");
    std::string first;
    ASSERT_TRUE(order.remove(first));
    EXPECT_EQ(first, "n");
    order.add(priorityState(-7), "again");
    EXPECT_EQ(order.getSize(), 2u);
    EXPECT_EQ(drain(order), (std::vector<std::string>{"again", "p"}));
}

TEST(StateOrder, clonesAreEmptyAndKeepTheSettings) {
    QueueOrder<std::string> queue;
    queue.add(nullptr, "a");
    std::unique_ptr<StateOrder<std::string>> queueClone(queue.clone());
    EXPECT_EQ(queueClone->getSize(), 0u);
    EXPECT_NE(dynamic_cast<QueueOrder<std::string> *>(queueClone.get()), nullptr);
    StackOrder<std::string> stack;
    std::unique_ptr<StateOrder<std::string>> stackClone(stack.clone());
    EXPECT_NE(dynamic_cast<StackOrder<std::string> *>(stackClone.get()), nullptr);

    PriorityOrder<std::string> order;
    setPriorityFunction(order);
    // The value 0 still switches randomising on: what counts is that the pointer is not null, and
    // passing null at the end switches it off.
    int anything = 0;
    order.setProperty(pipeline::key::RANDOMISE, &anything);
    EXPECT_TRUE(order.isRandomised());
    order.add(priorityState(1), "a");
    std::unique_ptr<StateOrder<std::string>> clone(order.clone());
    auto *priorityClone = dynamic_cast<PriorityOrder<std::string> *>(clone.get());
    ASSERT_NE(priorityClone, nullptr);
    EXPECT_EQ(priorityClone->getSize(), 0u);
    EXPECT_TRUE(priorityClone->isRandomised());
    priorityClone->add(priorityState(2), "b"); // has the priority function
    EXPECT_EQ(priorityClone->getSize(), 1u);

    order.setProperty(pipeline::key::RANDOMISE, nullptr);
    EXPECT_FALSE(order.isRandomised());
}

TEST(StateOrder, randomisedPriorityOrderStillHandsOutEveryElementByPriority) {
    PriorityOrder<std::string> order;
    setPriorityFunction(order);
    int flag = 1;
    order.setProperty(pipeline::key::RANDOMISE, &flag);
    for (int i = 0; i < 40; ++i) {
        // The first character repeats the priority so that the check can read it from the string:
        // 20 elements of priority 0 have to come before 20 of priority 1. The sequence inside one
        // priority is left open.
        order.add(priorityState(i % 2), std::to_string(i % 2) + ":" + std::to_string(i));
    }
    const std::vector<std::string> out = drain(order);
    ASSERT_EQ(out.size(), 40u);
    for (size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(out[i][0], i < 20 ? '0' : '1');
    }
}

TEST(StateOrder, aPriorityOrderWithoutItsFunctionRefusesToAdd) {
    PriorityOrder<std::string> order;
    EXPECT_THROW(order.add(priorityState(1), "a"), Bug);
    EXPECT_EQ(order.getSize(), 0u);
}
