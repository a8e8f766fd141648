#pragma once
// The symbolic-state table of one search, shared by every store of the search pipeline.

#include "base/hashtable.h"
#include "base/object.h"
#include "base/pointer.h"
#include "dbm/fed.h"
#include "dbm/zone.h"
#include "storage/discretestorage.h"
#include "storage/zonestorage.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

class Location;
class LocationTable;
class SymbolicState;
class System;

/// One entry per stored zone: the discrete part of a state (locations, integers, metas) and one
/// zone of its federation, all kept as handles into two hash-consing storages, plus a colour that
/// tells which store (and which part of it) the entry belongs to. Each store takes colours of its
/// own with newColor and looks only at entries of its colours.
///
/// Entry blocks (header and the store's payload right behind it) come from the table's pool
/// (allocateEntry, freeEntry); an entry is identified by its payload's address. The in-order mark
/// says that a pointer to the payload is held outside the table: removing such an entry keeps its
/// block with colour 0 for the holder to free.
///
/// Callers guarantee a non-zero colour at insertion, keys of states of the table's System, and that
/// stores empty their orders before they drop their reference. Single thread.
class CSS : public base::Object {
public:
    /// Ordered colour sets; in lookups and enumerations an empty set matches every colour, in
    /// recolor and as a deletion set it matches none.
    typedef std::set<uint32_t> ColorSet;
    static const ColorSet allColours;

    static constexpr uint32_t COLOR_MASK = 0x0fffffff;
    static constexpr uint32_t IN_ORDER = 0x10000000;

    /// Header of a stored zone; the store's payload follows it in the same block.
    struct Entry : base::HashNode<Entry> {
        uintptr_t locations;
        uintptr_t integers;
        uintptr_t metas; ///< null once the entry has been made passed
        uintptr_t zone;
        int32_t measure;
        uint32_t color; ///< bits 0-27 the colour, bit 28 the in-order mark

        uint32_t getColor() const { return color & COLOR_MASK; }
        bool isInOrder() const { return (color & IN_ORDER) != 0; }
        void *payload() { return this + 1; }
        static Entry *of(const void *payload) {
            return const_cast<Entry *>(static_cast<const Entry *>(payload) - 1);
        }
    };

    /// Lookup key of a discrete part: the two block hashes and the state they describe.
    struct Key {
        uint32_t locationsHash;
        uint32_t integersHash;
        SymbolicState *state;
    };

    /// Position of a lookup or an enumeration; the colour set must outlive it.
    struct Cursor {
        const ColorSet *colours;
        Entry *current; ///< null at the end
    };

    /// compact: compressed integer vectors and minimal constraint graphs, else plain copies and full
    /// matrices (both with 16-bit values where they fit).
    CSS(System *system, bool compact);
    CSS(const CSS &) = delete;
    CSS &operator=(const CSS &) = delete;
    ~CSS() override;

    /// 1 on a new table, one higher on every call.
    uint32_t newColor();
    /// Entries of a colour.
    uint32_t getCount(uint32_t colour) const { return counters[colour]; }

    /// A block for a header and payloadBytes of payload, from the table's pool.
    Entry *allocateEntry(size_t payloadBytes);
    /// Gives a block back to the pool (its size is known from where it lies).
    void freeEntry(Entry *entry);

    /// Hashes of the state's locations (their 64-bit global indexes) and integer variables.
    static Key keyOf(const SymbolicState *state);
    /// The final mix of lookup2 over (locations hash, integers hash, 0).
    static uint32_t tableHash(const Key &key);

    /// Stores the key's discrete part and zone into entry, marks it in order and links it.
    void insert(const Key &key, const dbm::dbm_t &zone, uint32_t colour, Entry *entry);
    /// Writes the entry's locations, values (metas only when kept) and zone into state.
    void read(const void *payload, SymbolicState *state);
    Cursor find(const Key &key, const ColorSet &colours);
    void next(Cursor &cursor);
    Cursor first(const ColorSet &colours);
    void advance(Cursor &cursor);
    /// An enumeration (first, advance) that goes on through inserts holds the table's growth: a
    /// doubling reorders the chains, and the enumeration would miss entries.
    void holdGrowth() { entries.holdGrowth(); }
    void releaseGrowth() { entries.releaseGrowth(); }
    /// Colour 0 removes the entry from the table.
    void setColor(Entry *entry, uint32_t colour);
    void recolor(const ColorSet &colours, uint32_t colour);
    void dropMetas(void *payload);
    /// The federation becomes the convex hull of its zones and the entry's zone.
    void hull(dbm::fed_t *fed, const void *payload);
    /// Removes from fed the zones the entry covers (measures compared against bound): 1 when the
    /// entry is dominated by a zone of fed, 2 when fed has no zone left, else 0.
    int relateAndEliminate(dbm::fed_t *fed, int32_t bound, Entry *entry);
    /// True when stored entries of the search colours cover every zone of fed; removes the covered
    /// zones from fed and the dominated entries of the deletion colours from the table.
    bool isCovered(const Key &key, dbm::fed_t *fed, const ColorSet &deletion, const ColorSet &search);

    storage::DiscreteStorage *getDiscreteStorage() const { return discrete.get(); }
    storage::ZoneStorage *getZoneStorage() const { return zones.get(); }
    /// Entries linked in the table, of every colour.
    size_t size() const { return entries.size(); }
    /// Bytes the entry pool has taken from the heap.
    size_t getPoolBytes() const;

private:
    static bool matches(const ColorSet &colours, const Entry *entry) {
        return colours.empty() || colours.count(entry->getColor()) != 0;
    }
    void remove(Entry *entry);
    void releaseHandles(Entry *entry);
    Location *firstLocation() const;

    /// Fixed-size blocks carved from aligned chunks; a chunk serves one block size, so a block's
    /// size is found from its address.
    struct Chunk {
        Chunk *older;
        size_t units; ///< block size in 8-byte units
    };
    struct SizeClass {
        void *free = nullptr;
        char *bump = nullptr;
        char *end = nullptr;
    };
    static constexpr size_t CHUNK_BYTES = 65536;
    static constexpr size_t CHUNK_HEADER = 64;

    uint32_t nextColour;
    uint32_t intCount;
    uint32_t metaCount;
    base::HashTable<Entry> entries;
    std::vector<uint32_t> counters;
    LocationTable *locations;
    base::Pointer<storage::DiscreteStorage> discrete;
    base::Pointer<storage::ZoneStorage> zones;

    std::vector<SizeClass> sizeClasses;
    Chunk *chunks;
    size_t chunkCount;
};
