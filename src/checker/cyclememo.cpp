#include "checker/cyclememo.h"

#include "base/hash.h"
#include "model/ownedstate.h"

uint32_t DiscreteNumbering::number(const SymbolicState *state, uint32_t hash) {
    std::vector<Known> &bucket = table[hash];
    for (const Known &known : bucket) {
        if (state->equalDiscrete(*known.state)) {
            return known.number;
        }
    }
    OwnedState copy(state->cloneDiscrete());
    bucket.push_back({copy.get(), next});
    copy.handOn();
    return next++;
}

void DiscreteNumbering::clear() {
    for (auto &[hash, bucket] : table) {
        for (Known &known : bucket) {
            known.state->release();
        }
    }
    table.clear();
    next = 0;
}

namespace {

/// Whether every zone of a is also a zone of b.
bool zonesAmong(const dbm::fed_t &a, const dbm::fed_t &b) {
    for (const dbm::fdbm_t *node = a.head(); node != nullptr; node = node->next) {
        if (!b.hasZone(node->zone)) {
            return false;
        }
    }
    return true;
}

/// Whether a and b hold the same zones; unlike the test of their point sets, this needs no
/// subtraction, and a point set held as other zones is only a lost reuse.
bool sameZones(const dbm::fed_t &a, const dbm::fed_t &b) {
    return a.ifed() == b.ifed() || (zonesAmong(a, b) && zonesAmong(b, a));
}

} // namespace

uint64_t CycleMemo::key(const std::vector<uintptr_t> &steps, const dbm::fed_t &zone) {
    return base_hash64(steps.data(), steps.size() * sizeof(uintptr_t), zone.ifed()->hash());
}

const CycleOutcome *CycleMemo::find(const std::vector<uintptr_t> &steps, const dbm::fed_t &zone) const {
    auto found = records.find(key(steps, zone));
    if (found == records.end()) {
        return nullptr;
    }
    for (const Record &record : found->second) {
        if (record.steps == steps && sameZones(record.zone, zone)) {
            return &record.outcome;
        }
    }
    return nullptr;
}

void CycleMemo::store(const std::vector<uintptr_t> &steps, const dbm::fed_t &zone,
                      const CycleOutcome &outcome) {
    if (words + steps.size() > wordLimit) {
        clear();
    }
    records[key(steps, zone)].push_back({steps, zone, outcome});
    words += steps.size();
    ++count;
}

void CycleMemo::clear() {
    records.clear();
    words = 0;
    count = 0;
}
