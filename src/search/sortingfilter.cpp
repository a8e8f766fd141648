/*
 * Holds back the successors of one exploration and releases them in a new order when notifyAfter
 * runs. Until then tryPut only stores copies, and nothing reaches the sink. One filter shuffles
 * its buffer, the other sorts by a cost taken on arrival, with a random key to settle equal costs.
 */
#include "search/sortingfilter.h"

#include "base/exceptions.h"
#include "pipeline/propertykeys.h"

#include <algorithm>
#include <cstdlib>

pipeline::Connectable *RandomSortingFilter::newInstance(const FilterConfiguration *) {
    return new RandomSortingFilter();
}

bool RandomSortingFilter::tryPut(Successor *successor) {
    buffer.push_back(*successor);
    return true;
}

bool RandomSortingFilter::notifyAfter(bool) {
    // Fisher-Yates shuffle: item i trades places with some j from 0 to i, so a buffer of zero or
    // one item draws no random number.
    for (size_t i = 1; i < buffer.size(); ++i) {
        const size_t j = size_t(uint32_t(lrand48()) % (i + 1));
        if (j != i) {
            std::swap(buffer[i], buffer[j]);
        }
    }
    std::vector<Successor> items;
    items.swap(buffer); // a sink may start the next exploration
    for (Successor &item : items) {
        sink->tryPut(&item);
    }
    return true;
}

pipeline::Connectable *CostSortingFilter::newInstance(const FilterConfiguration *) {
    return new CostSortingFilter();
}

void CostSortingFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::PRUNING) {
        cost = pipeline::key::PRUNING.read(value);
    }
}

bool CostSortingFilter::tryPut(Successor *successor) {
    if (cost == nullptr) {
        throw Bug("CostSortingFilter: a successor before \"verifier:PRUNING\"");
    }
    const uint32_t key = uint32_t(lrand48());
    buffer.push_back(State{cost(successor->state), key, *successor});
    return true;
}

bool CostSortingFilter::notifyAfter(bool result) {
    std::sort(buffer.begin(), buffer.end(), [](const State &a, const State &b) {
        return a.cost != b.cost ? a.cost < b.cost : a.key < b.key;
    });
    std::vector<State> items;
    items.swap(buffer);
    // Walking backwards turns the ascending order into a descending one: costs 3, 7, 5 leave as 7,
    // 5, 3.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        sink->tryPut(&it->successor);
    }
    return result;
}
