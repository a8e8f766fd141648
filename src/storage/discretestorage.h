#pragma once
// Hash-consing storages for the discrete parts of stored states: location vectors, integer
// vectors and meta vectors. Each distinct vector is kept once and named by a handle of one
// pointer-sized word; the state table writes handles into its entries.

#include "base/dataallocator.h"
#include "base/object.h"
#include "base/pointer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Location;

namespace storage {

/// A record of a chain that decodeLinked walks: its slot number, then its successor.
struct LinkedRecord {
    uint32_t slot;
    LinkedRecord *next;
};

/// Keeps one copy of every distinct vector it is given. The caller supplies a 32-bit hash with every
/// store (a vector stored under two hashes is two records, unless they differ only in bits 10-15: see
/// storage/hashbuckets.h) and guarantees that counts match the arrays and that location pointers lie
/// in the table whose first entry it passes. A handle is meaningful only to the storage that issued
/// it and stays valid as long as the storage lives; the null handle is the empty vector. Records come from
/// the shared DataAllocator and are never freed one by one.
class DiscreteStorage : public base::Object {
public:
    explicit DiscreteStorage(base::DataAllocator *allocator) : allocator(allocator) {}
    ~DiscreteStorage() override = default;

    /// For each stored index k, follows the chain from records[k] and writes every record into
    /// output[record->slot].
    virtual void decodeLinked(LinkedRecord **output, LinkedRecord *const *records, uintptr_t handle) = 0;
    /// Writes the stored locations (pointers into the table starting at first); returns the count.
    virtual size_t decodeLocations(Location **output, uintptr_t handle, Location *first) = 0;
    virtual uintptr_t storeLocations(Location *const *locations, size_t n, uint32_t hash,
                                     const Location *first) = 0;
    virtual bool compareLocations(Location *const *locations, size_t n, const Location *first,
                                  uintptr_t handle) = 0;
    /// Writes the stored values; returns their count.
    virtual size_t decodeInts(int32_t *output, uintptr_t handle) = 0;
    virtual uintptr_t storeInts(const int32_t *values, size_t n, uint32_t hash) = 0;
    virtual bool compareInts(const int32_t *values, size_t n, uintptr_t handle) = 0;
    /// Position i < n receives the next stored value when bit i of mask is set, else 0; returns the
    /// stored length.
    virtual size_t decodeIntsMasked(int32_t *output, size_t n, uintptr_t handle, const uint32_t *mask) = 0;
    /// Stores the values whose mask bit is set, in position order.
    virtual uintptr_t storeIntsMasked(const int32_t *values, size_t n, const uint32_t *mask, size_t maskWords,
                                      uint32_t hash) = 0;
    virtual bool compareIntsMasked(const int32_t *values, size_t n, uintptr_t handle, const uint32_t *mask,
                                   size_t maskWords) = 0;
    /// Forgets every record; their memory stays with the allocator.
    virtual void clear() = 0;
    /// Does nothing: stored vectors live as long as the storage.
    virtual void release(uintptr_t handle) = 0;
    virtual size_t getLength(uintptr_t handle) = 0;

protected:
    base::Pointer<base::DataAllocator> allocator;
};

/// Plain 32-bit copies. Record: link (two words), header word (bits 0-14 length below 32768,
/// bit 15 set from 32768 on with the length in the next word, bits 16-31 the hash's bits 16-31),
/// then the values (location indexes for location vectors).
class CopyIntStorage : public DiscreteStorage {
public:
    /// The low 8 bits of shift slow the growth: the buckets double when the record count exceeds
    /// mask >> shift.
    CopyIntStorage(base::DataAllocator *allocator, uint32_t shift);
    ~CopyIntStorage() override;

    void decodeLinked(LinkedRecord **output, LinkedRecord *const *records, uintptr_t handle) override;
    size_t decodeLocations(Location **output, uintptr_t handle, Location *first) override;
    uintptr_t storeLocations(Location *const *locations, size_t n, uint32_t hash,
                             const Location *first) override;
    bool compareLocations(Location *const *locations, size_t n, const Location *first,
                          uintptr_t handle) override;
    size_t decodeInts(int32_t *output, uintptr_t handle) override;
    uintptr_t storeInts(const int32_t *values, size_t n, uint32_t hash) override;
    bool compareInts(const int32_t *values, size_t n, uintptr_t handle) override;
    size_t decodeIntsMasked(int32_t *output, size_t n, uintptr_t handle, const uint32_t *mask) override;
    uintptr_t storeIntsMasked(const int32_t *values, size_t n, const uint32_t *mask, size_t maskWords,
                              uint32_t hash) override;
    bool compareIntsMasked(const int32_t *values, size_t n, uintptr_t handle, const uint32_t *mask,
                           size_t maskWords) override;
    void clear() override;
    void release(uintptr_t handle) override;
    size_t getLength(uintptr_t handle) override;

    uint64_t getEntryCount() const { return entryCount; }
    uint32_t getMask() const { return mask; }

protected:
    /// Head of every record: the chain link and the header word (bits 16-31 of which carry the
    /// hash bits that growth needs). The handle is the header word's address.
    struct Record {
        Record *next;
        uint32_t hash;
        uint32_t *words() { return &hash + 1; }
    };

    static Record *recordOf(uintptr_t handle) {
        return reinterpret_cast<Record *>(handle - offsetof(Record, hash));
    }
    static uintptr_t handleOf(Record *record) { return reinterpret_cast<uintptr_t>(&record->hash); }

    /// Finds the record with this header whose data words (after the optional length word) are
    /// data[0..words); makes one when there is none. length is n, written after the header when the
    /// header asks for it.
    uintptr_t intern(uint32_t header, bool lengthWord, size_t n, const uint32_t *data, size_t words,
                     uint32_t hash);
    /// Plain record of n 32-bit words.
    uintptr_t storePlain(const uint32_t *values, size_t n, uint32_t hash);
    /// Length and values of a plain record.
    static size_t plainLength(const Record *record, const uint32_t *&values);

    /// Scratch of the location indexes and of packed or selected values.
    std::vector<uint32_t> scratch;
    std::vector<uint32_t> packed;
    static uint32_t *room(std::vector<uint32_t> &buffer, size_t n) {
        if (buffer.size() < n) {
            buffer.resize(n);
        }
        return buffer.data();
    }

    uint64_t entryCount;
    uint32_t mask;
    uint32_t shift;
    bool growable;
    Record **buckets;
};

/// Packs each vector with one field width for the whole vector and folds short vectors of small
/// values, and runs of 0 or -1, into the handle itself (handles with non-zero low bits).
class CompressIntStorage : public CopyIntStorage {
public:
    CompressIntStorage(base::DataAllocator *allocator, uint32_t shift);

    void decodeLinked(LinkedRecord **output, LinkedRecord *const *records, uintptr_t handle) override;
    size_t decodeLocations(Location **output, uintptr_t handle, Location *first) override;
    uintptr_t storeLocations(Location *const *locations, size_t n, uint32_t hash,
                             const Location *first) override;
    bool compareLocations(Location *const *locations, size_t n, const Location *first,
                          uintptr_t handle) override;
    size_t decodeInts(int32_t *output, uintptr_t handle) override;
    uintptr_t storeInts(const int32_t *values, size_t n, uint32_t hash) override;
    bool compareInts(const int32_t *values, size_t n, uintptr_t handle) override;
    size_t decodeIntsMasked(int32_t *output, size_t n, uintptr_t handle, const uint32_t *mask) override;
    uintptr_t storeIntsMasked(const int32_t *values, size_t n, const uint32_t *mask, size_t maskWords,
                              uint32_t hash) override;
    bool compareIntsMasked(const int32_t *values, size_t n, uintptr_t handle, const uint32_t *mask,
                           size_t maskWords) override;
    size_t getLength(uintptr_t handle) override;

private:
    /// Integer vector with its magnitude m already known (the masked store measures all values).
    uintptr_t storeMeasured(const uint32_t *values, size_t n, uint32_t m, uint32_t hash);
    /// Writes the n stored raw fields (signed for integers, index differences resolved for
    /// locations) as 32-bit words; returns n. Handles with the single-value form are decoded by
    /// the caller.
    size_t decodeWords(uint32_t *output, uintptr_t handle, bool locations);
};

/// Kind 1: CompressIntStorage; any other kind: CopyIntStorage.
DiscreteStorage *createDiscreteStorage(base::DataAllocator *allocator, uint32_t shift, int kind);
/// "Compress integers" for kind 1, "Copy integers" otherwise.
const char *getDiscreteStorageName(int kind);
/// Discrete kinds of the storage levels 0, 1, 2: 0, 0, 1.
int discreteKindOfLevel(int level);

} // namespace storage
