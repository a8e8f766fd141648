/*
 * Shares equal zone lists and remembers results of operations on them. ZoneTable::hold gives equal
 * lists one body, which lets StepCache::find compare operands by address alone; equal lists in
 * separate bodies miss the cache and are merely worked out again.
 */
#include "checker/stepcache.h"

#include <algorithm>

// ---- ZoneTable ------------------------------------------------------------------------------------------

namespace {

/// Whether a and b hold equal zones in the same order.
bool sameList(const dbm::fed_t &a, const dbm::fed_t &b) {
    // Equal sizes let the loop below advance y without a null test.
    if (a.size() != b.size() || a.getDimension() != b.getDimension()) {
        return false;
    }
    const dbm::fdbm_t *y = b.head();
    for (const dbm::fdbm_t *x = a.head(); x != nullptr; x = x->next, y = y->next) {
        if (!(x->zone == y->zone)) {
            return false;
        }
    }
    return true;
}

} // namespace

dbm::fed_t ZoneTable::hold(const dbm::fed_t &zone) {
    // Different lists may share a hash, so sameList decides within the bucket.
    std::vector<dbm::fed_t> &bucket = bodies[zone.ifed()->hash()];
    for (const dbm::fed_t &known : bucket) {
        if (known.ifed() == zone.ifed() || sameList(known, zone)) {
            return known;
        }
    }
    bucket.push_back(zone);
    const size_t dim = zone.getDimension();
    // An empty list counts as one matrix: at dimension 10 it adds 100, two zones add 200.
    entries += std::max<size_t>(zone.size(), 1) * dim * dim;
    return zone;
}

// hold never trims, so the total can exceed the limit until this is called.
void ZoneTable::trim() {
    if (entries > entryLimit) {
        clear();
    }
}

void ZoneTable::clear() {
    bodies.clear();
    entries = 0;
}

// ---- StepCache ------------------------------------------------------------------------------------------

const StepCache::Record *StepCache::find(Operation operation, const dbm::fed_t &zone,
                                         const dbm::fed_t *other) const {
    const dbm::ifed_t *second = other != nullptr ? other->ifed() : nullptr;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        // A null other leaves the second operand unchecked.
        if (record->operation == operation && record->zone.ifed() == zone.ifed() &&
            (second == nullptr || record->other.ifed() == second)) {
            return &*record;
        }
    }
    return nullptr;
}

const StepCache::Record &StepCache::store(Record record) {
    // At 48 records the oldest 24 go, so the new one becomes the 25th.
    if (records.size() >= LIMIT) {
        // The older half goes.
        records.erase(records.begin(), records.begin() + LIMIT / 2);
    }
    records.push_back(std::move(record));
    return records.back();
}
