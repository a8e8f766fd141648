#pragma once
// Search orders: in which order a passed/waiting list hands out its waiting entries, and so whether
// the search runs breadth first, depth first or best first.

#include "base/exceptions.h"
#include "pipeline/connectable.h"
#include "pipeline/propertykeys.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>

class SymbolicState;

/// Breadth-first levels of an order, for a search that explores level by level and must tell the
/// states of the current level from those its exploration adds.
class OrderLevels {
public:
    /// From now on remove hands out only the elements waiting now, and then answers false until the
    /// next level starts, though later elements wait. Returns how many elements the level holds.
    virtual size_t startLevel() = 0;
    /// remove hands out every element again.
    virtual void endLevels() = 0;

protected:
    ~OrderLevels() = default;
};

/// The waiting elements of one store. Elements are copied in and out by value; the order never
/// looks inside them and never frees what they point to. The store empties the order itself when
/// it is cleared, so that it can free or unmark the entries.
template <class T> class StateOrder : public pipeline::Connectable {
public:
    /// Adds an element; only an order by priority looks at the state.
    virtual void add(SymbolicState *state, const T &element) = 0;
    /// Takes the next element into out; false (out untouched) when empty.
    virtual bool remove(T &out) = 0;
    virtual size_t getSize() const = 0;
    /// A new, empty order of the same kind and settings.
    virtual StateOrder *clone() const = 0;
};

/// First in, first out: breadth first. A level is the prefix that waits when it starts.
template <class T> class QueueOrder : public StateOrder<T>, public OrderLevels {
public:
    void add(SymbolicState *state, const T &element) override {
        (void)state;
        elements.push_back(element);
    }
    bool remove(T &out) override {
        if (elements.empty() || (levelled && levelLeft == 0)) {
            return false;
        }
        out = elements.front();
        elements.pop_front();
        levelLeft -= levelled ? 1 : 0;
        return true;
    }
    size_t getSize() const override { return elements.size(); }
    StateOrder<T> *clone() const override { return new QueueOrder(); }

    size_t startLevel() override {
        levelled = true;
        levelLeft = elements.size();
        return levelLeft;
    }
    void endLevels() override { levelled = false; }

private:
    std::deque<T> elements;
    bool levelled = false;
    size_t levelLeft = 0; ///< elements of the current level not yet handed out
};

/// Last in, first out: depth first.
template <class T> class StackOrder : public StateOrder<T> {
public:
    void add(SymbolicState *state, const T &element) override {
        (void)state;
        elements.push_back(element);
    }
    bool remove(T &out) override {
        if (elements.empty()) {
            return false;
        }
        out = elements.back();
        elements.pop_back();
        return true;
    }
    size_t getSize() const override { return elements.size(); }
    StateOrder<T> *clone() const override { return new StackOrder(); }

private:
    std::deque<T> elements;
};

/// Lowest priority value first (signed); within one priority last in, first out, unless
/// "verifier:RANDOMISE" sends about half of the elements to the back. The priority comes from
/// "verifier:PRIORITYFUNCTION", which must be set before the first add; it is computed once, at add.
template <class T> class PriorityOrder : public StateOrder<T> {
public:
    typedef int32_t (*priority_t)(SymbolicState *);

    PriorityOrder() : count(0), randomise(false), priority(nullptr) {}

    void setProperty(const int *key, const void *value) override {
        if (key == pipeline::key::RANDOMISE) {
            randomise = value != nullptr;
        } else if (key == pipeline::key::PRIORITYFUNCTION) {
            priority = pipeline::key::PRIORITYFUNCTION.read(value);
        }
    }

    void add(SymbolicState *state, const T &element) override {
        if (priority == nullptr) {
            throw Bug("PriorityOrder::add without a priority function");
        }
        std::deque<T> &list = lists[priority(state)];
        ++count;
        if (randomise && (lrand48() & 1) != 0) {
            list.push_back(element);
        } else {
            list.push_front(element);
        }
    }

    bool remove(T &out) override {
        if (count == 0) {
            return false;
        }
        --count;
        auto first = lists.begin();
        out = first->second.front();
        first->second.pop_front();
        if (first->second.empty()) {
            lists.erase(first);
        }
        return true;
    }

    size_t getSize() const override { return count; }

    StateOrder<T> *clone() const override {
        PriorityOrder *order = new PriorityOrder();
        order->randomise = randomise;
        order->priority = priority;
        return order;
    }

    bool isRandomised() const { return randomise; }

private:
    size_t count;
    std::map<int32_t, std::deque<T>> lists; ///< every list non-empty
    bool randomise;
    priority_t priority;
};
