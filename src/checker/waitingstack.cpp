/*
 * Keeps pending transitions in a deque used as a stack: tryPut appends at the back and tryGet
 * takes from the back. Registration and getStatistic must use the same statistics id.
 */
#include "checker/waitingstack.h"

#include "base/exceptions.h"
#include "pipeline/propertykeys.h"

void WaitingStack::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::STATISTICS) {
        setCollector(pipeline::key::STATISTICS.read(value));
        if (collector) {
            collector->add(StatisticsEntry(2, this, "Waiting stack", "Load", "states", false, true, 1));
        }
    }
}

bool WaitingStack::tryPut(Successor *successor) {
    // Unlike the sinks, this stage needs a non-null successor; a null first edge marks the closing
    // call.
    if (successor->edges[0] == nullptr) {
        return true;
    }
    // The condition stays with the transition: under priorities it tells where it may be taken.
    stack.emplace_back(successor->state, successor->state->getSystem()->internEdgeArray(successor->edges),
                       successor->condition);
    return true;
}

bool WaitingStack::tryGet(Successor &out) {
    if (stack.empty()) {
        return false;
    }
    out = std::move(stack.back());
    stack.pop_back();
    return true;
}

uint32_t WaitingStack::getStatistic(int32_t id) {
    if (id != 2) {
        throw Bug("Unknown statistics ID");
    }
    return static_cast<uint32_t>(stack.size());
}
