#include "search/expansionfilter.h"

#include "base/exceptions.h"
#include "model/ownedstate.h"
#include "model/system.h"
#include "pipeline/filterconfiguration.h"
#include "pipeline/propertykeys.h"
#include "storage/passedwaitinglist.h"

#include <functional>
#include <utility>

namespace {

template <class F> std::unique_ptr<pipeline::Sink<Successor>> makeSink(F function) {
    return std::make_unique<pipeline::FunctionToSinkAdapter<F, Successor>>(std::move(function));
}

} // namespace

pipeline::Connectable *ExpansionFilter::newInstance(const FilterConfiguration *configuration) {
    return new ExpansionFilter(configuration);
}

ExpansionFilter::ExpansionFilter(const FilterConfiguration *configuration)
    : passedWaiting(nullptr), spaceOptimisation(1), hasTraceStore(false), transition(nullptr),
      successor(nullptr), delay(nullptr), copy(nullptr), traceStore(nullptr), canonize(nullptr),
      symmetry(nullptr), extrapolation(nullptr) {
    configuration->createObject(transition, "transition-filter");
    members.add(transition);
    configuration->createObject(copy, "copy-filter");
    members.add(copy);
    configuration->createObject(successor, "successor-filter");
    members.add(successor);
    configuration->createObject(delay, "delay-filter");
    members.add(delay);
    configuration->createObject(traceStore, "tracestore-filter");
    members.add(traceStore);
    configuration->createObject(canonize, "canonize-filter");
    members.add(canonize);
    configuration->createObject(symmetry, "symmetry-filter");
    members.add(symmetry);
    configuration->createObject(extrapolation, "extrapolation-filter");
    members.add(extrapolation);
    configuration->createObject(passedWaiting, "passed-waiting-list");
    members.add(passedWaiting);
}

// The members go with the collection; the adapter is ours.
ExpansionFilter::~ExpansionFilter() = default;

void ExpansionFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::STATISTICS) {
        return; // the private store must not report into the search's figures
    }
    members.setProperty(key, value);
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
    } else if (key == pipeline::key::TRACESTORE) {
        hasTraceStore = value != nullptr;
    } else if (key == pipeline::key::SPACEOPT) {
        spaceOptimisation = *pipeline::key::SPACEOPT.read(value);
    }
}

void ExpansionFilter::prepare() {
    if (transition == nullptr || successor == nullptr || passedWaiting == nullptr) {
        throw Bug("ExpansionFilter needs \"transition-filter\", \"successor-filter\" and "
                  "\"passed-waiting-list\"");
    }
    members.prepare();

    // The successor stage marks each successor as the search would; only the unkept pass on. The
    // end-of-expansion mark reaches it, which a broadcast stage needs to emit what it deferred.
    if (copy != nullptr) {
        transition->setSink(copy);
        copy->setSink(successor);
    } else {
        transition->setSink(successor);
    }
    std::unique_ptr<pipeline::Sink<Successor>> bridge =
        makeSink(std::bind_front(&ExpansionFilter::selectSuccessor, this));
    successor->setSink(bridge.get());
    adapter = std::move(bridge); // the earlier adapter is no longer anyone's sink

    // Wired from the store backwards; absent stages are skipped.
    pipeline::Filter<Successor, Successor> *stages[] = {
        extrapolation, symmetry, canonize, delay, hasTraceStore ? traceStore : nullptr,
    };
    pipeline::Sink<Successor> *next = passedWaiting;
    for (pipeline::Filter<Successor, Successor> *stage : stages) {
        if (stage != nullptr) {
            stage->setSink(next);
            next = stage;
        }
    }
    selected = next;
    passedWaiting->setSink(sink);
}

bool ExpansionFilter::selectSuccessor(Successor *item) {
    if (item == nullptr) {
        return false;
    }
    if (item->state->getKeep() != 0) {
        item->state->release(); // in the passed list already
        return false;
    }
    return selected->tryPut(item);
}

bool ExpansionFilter::tryPut(SymbolicState *state) {
    if (spaceOptimisation != 0) {
        if (!adapter) {
            throw Bug("ExpansionFilter::tryPut before prepare");
        }
        passedWaiting->setSink(sink); // the downstream sink may have been set after prepare
        // The transition filter returns the expanded copy; the state itself is still ours.
        OwnedState owned(state);
        transition->tryPut(state->clone());
        SymbolicStateReference *reference = nullptr;
        while (passedWaiting->tryGet(reference)) {
            SymbolicState *waiting = state->getSystem()->allocateState();
            reference->read(waiting);
            reference->release(true);
            transition->tryPut(waiting);
        }
        owned.handOn();
    }
    Successor self(state, emptyEdgeArray);
    return sink->tryPut(&self);
}
