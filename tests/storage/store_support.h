#pragma once
// Driving stores in the tests: a sink that records and releases what it is given, and the
// exploring filter's side of the store protocol.

#include "dbm/fed.h"
#include "model/symbolicstate.h"
#include "model/system.h"
#include "pipeline/connectable.h"
#include "storage/passedwaitinglist.h"

#include <vector>

namespace storagetest {

/// Keeps copies of the federations it receives, returns the states to the pool and refuses them.
class RecordingSink : public pipeline::Sink<Successor> {
public:
    bool tryPut(Successor *successor) override {
        received.push_back(successor->state->getZone());
        successor->state->release();
        return false;
    }
    std::vector<dbm::fed_t> received;
};

/// tryGet, a pool state, read, release(discard): the next waiting state, or null.
inline SymbolicState *takeNext(System *system, pipeline::Source<SymbolicStateReference *> &store,
                               bool discard = false) {
    SymbolicStateReference *ref = nullptr;
    if (!store.tryGet(ref)) {
        return nullptr;
    }
    SymbolicState *s = system->allocateState();
    ref->read(s);
    ref->release(discard);
    return s;
}

} // namespace storagetest
