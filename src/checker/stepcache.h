#pragma once
// Implemented in checker/stepcache.cpp.
//
// Reuse of the zone operations of the robust search's cycle analyses. A step of an analysis depends
// only on the path state it leads into (its source, edges and condition are those of the path) and on
// the zones it works on; unrolled cycles and the analyses of one state against several path states
// meet the same steps on the same zones again and again.

#include "dbm/fed.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

/// How the robust search treats cycles. Fast unrolls a cycle through a state at most as many times as
/// the state has transitions, takes the results of zone operations met before from step caches, ends
/// the fixpoints as soon as the outcome is known, skips the fixpoint steps that cannot narrow a zone,
/// and lets the analyses of one new state share the start of their cycle list. Reference lets the
/// unrolling budget grow along the whole path and works every analysis out from scratch to its
/// fixpoints: the slow search that the fast one must agree with.
enum class CycleAnalysis { Fast, Reference };

/// Zones of cycle analyses held once each: equal zone lists (equal zones in the same order) share
/// one held body, so that a body's address names its list as long as it is held. Bounded: once the
/// held zones exceed the matrix-entry limit, it lets them all go (and holds anew from then on).
class ZoneTable {
public:
    explicit ZoneTable(size_t entryLimit = size_t(1) << 23) : entryLimit(entryLimit) {}

    /// The held federation with zone's list; zone becomes held when there is none.
    dbm::fed_t hold(const dbm::fed_t &zone);
    /// Lets every zone go when over the limit.
    void trim();
    void clear();

private:
    std::unordered_map<uint32_t, std::vector<dbm::fed_t>> bodies;
    size_t entryLimit;
    size_t entries = 0;
};

/// Results of the zone operations of cycle analyses at one place of the depth-first path: the steps
/// into one path state (or the new state), whose source, edges and condition are fixed by the place.
/// Each operation is a pure function of its zones' lists, so a result stored for the same bodies is
/// exactly what working it out again would give; unrolled cycles repeat the same steps on the same
/// zones, and most steps of an analysis are found here. The records keep their bodies alive, so an
/// address cannot name another body while it is recorded. Bounded to the most recent records.
class StepCache {
public:
    enum class Operation { Forward, Backward, Intersection, Inclusion };

    struct Record {
        Operation operation;
        dbm::fed_t zone;
        dbm::fed_t other; ///< the second operand of an intersection or inclusion
        dbm::fed_t result;
        bool flag;           ///< the inclusion's answer, or that the forward step's successor is empty
        bool inside = false; ///< of a forward step: the target's zone lay inside the reached zone
    };

    /// The record of the operation on the bodies, or null; valid until the next store or clear.
    const Record *find(Operation operation, const dbm::fed_t &zone, const dbm::fed_t *other = nullptr) const;
    /// Stores the record and returns it.
    const Record &store(Record record);
    void clear() { records.clear(); }

private:
    static constexpr size_t LIMIT = 48;
    std::vector<Record> records;
};
