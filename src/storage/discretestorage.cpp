/*
 * Turns vectors of location pointers and integers into one-word handles and back, so that equal
 * contents share one stored record. A store call first brings its input into 32-bit words, then
 * builds a header from hash bits, length and shape, and ends in intern, which finds or adds the
 * record in a chained hash table. The plain variant keeps every value as a full word; the
 * compressed one picks the narrowest field width that fits, and puts short vectors into the handle
 * itself, without any record. Handle 0 stands for the empty vector in both. A handle can only be
 * read by the variant that made it, and methods share the scratch and packed buffers, so calls on
 * one object must not overlap.
 */
#include "storage/discretestorage.h"

#include "base/assert.h"
#include "base/intutils.h"
#include "model/location.h"
#include "storage/hashbuckets.h"

#include <bit>
#include <cstring>

namespace storage {

namespace {

// Record headers keep only the upper half of the hash; the lower 16 bits are taken by length and
// shape.
constexpr uint32_t HASH_BITS = 0xffff0000;

// Copy records: bits 0-14 length, bit 15 the length stands in its own word.
constexpr uint32_t COPY_ESCAPE = 0x8000;
// First length that no longer fits the 15 length bits; from here on the header holds the flag and
// a zero length.
constexpr size_t COPY_ESCAPE_LENGTH = 32768;

// Compressed records: bits 0-2 width code, bit 3 length word, bit 4 differences, bits 5-15 length.
constexpr uint32_t PACK_ESCAPE = 8;
constexpr uint32_t PACK_DIFFERENCES = 16;
// First length that no longer fits the 11 length bits of a compressed header (2047 is the largest
// that does).
constexpr size_t PACK_ESCAPE_LENGTH = 2048;

// Immediate handles: low bits 1 a constant run, 2 packed values, 3 packed differences; low six
// bits 14 a single value.
constexpr uint32_t IMMEDIATE_RUN = 1;
constexpr uint32_t IMMEDIATE_ABSOLUTE = 2;
constexpr uint32_t IMMEDIATE_DIFFERENCES = 3;
// Reads as a packed immediate with 8-bit fields and a count of 0. Packed immediates are built with
// at least one field, so the pattern is free to mark a single value in the bits from 6 up.
constexpr uint32_t SINGLE_TAG = 14;
// With 1-bit fields the tag, width code and 5-bit count use bits 0-8, which leaves 23 bits of a
// 32-bit word for fields.
constexpr size_t MAX_IMMEDIATE = 23;
// A run keeps its length in bits 2-30 and its value in bit 31 (clear for 0, set for -1), so
// lengths must stay below 2^29.
constexpr size_t MAX_RUN = size_t{1} << 29;

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
inline uint32_t fieldMask(uint32_t width) {
    return width >= 32 ? 0xffffffffu : (1u << width) - 1;
}

// Two's-complement field of the given width, widened to 32 bits.
inline uint32_t signExtend(uint32_t field, uint32_t width) {
    if (width >= 32) {
        return field;
    }
    const uint32_t s = 1u << (width - 1);
    // The sign bit counts negatively: field 13 at width 4 gives 5 - 8 = -3, as an unsigned word
    // that wraps.
    return (field & (s - 1)) - (field & s);
}

// Fields of width 1 << code, least significant first; bits above the last field stay 0.
size_t packWords(uint32_t *out, const uint32_t *values, size_t n, uint32_t code) {
    const uint32_t width = 1u << code;
    // Rounds up to whole words: five 8-bit fields are 40 bits and take 2 words.
    const size_t words = (n * width + 31) / 32;
    if (width == 32) {
        base_copyInts(out, values, n);
        return words;
    }
    // Fields are ORed in, so the words must start at zero. The unused bits of the last word must
    // be zero too, since intern compares whole words.
    std::memset(out, 0, words * sizeof(uint32_t));
    const uint32_t m = fieldMask(width);
    for (size_t k = 0; k < n; ++k) {
        const size_t bit = k * width;
        // The width is a power of two of at most 16 here, so a field never crosses a word boundary
        // and one shift is enough.
        out[bit >> 5] |= (values[k] & m) << (bit & 31);
    }
    return words;
}

// Handle of a packed immediate: tag, width code b, n from bit 4, fields from bit 9 - b.
uintptr_t packImmediate(const uint32_t *values, size_t n, uint32_t b, uint32_t tag) {
    const uint32_t width = 1u << b;
    const uint32_t m = fieldMask(width);
    uint32_t word = static_cast<uint32_t>(n) * 16 + b * 4 + tag;
    // The count takes 5 - b bits from bit 4, so wider fields leave it less room but start earlier:
    // 23 fields of 1 bit, 12 of 2, 6 of 4 or 3 of 8 fit. Callers check these limits; more fields
    // would be shifted out of the word.
    uint32_t bit = 9 - b;
    for (size_t k = 0; k < n; ++k, bit += width) {
        word |= (values[k] & m) << bit;
    }
    return word;
}

// Magnitude of a signed vector: fits signed fields of width w exactly when below 2^(w-1).
inline uint32_t magnitude(const int32_t *values, size_t n) {
    uint32_t m = 0;
    for (size_t k = 0; k < n; ++k) {
        // Leaves v as it is when non-negative and turns it into -v - 1 otherwise, so -1 counts as
        // 0 and -128 as 127. ORing instead of taking the maximum keeps the highest set bit, which
        // is all the width choice needs.
        m |= static_cast<uint32_t>(values[k] ^ (values[k] >> 31));
    }
    return m;
}

inline size_t popcount(const uint32_t *mask, size_t n) {
    size_t count = 0;
    const size_t full = n / 32;
    for (size_t w = 0; w < full; ++w) {
        count += std::popcount(mask[w]);
    }
    // Mask bits at or above n in the last word are cut off and do not count.
    if ((n & 31) != 0) {
        count += std::popcount(mask[full] & ((1u << (n & 31)) - 1));
    }
    return count;
}

inline bool isSelected(const uint32_t *mask, size_t i) {
    return ((mask[i >> 5] >> (i & 31)) & 1) != 0;
}

inline uint32_t indexOf(const Location *location, const Location *first) {
    // Location vectors point into the caller's table, which starts at first.
    KALMUR_ASSERT(location >= first);
    // Storing indexes instead of pointers makes the record independent of where the table lies;
    // decoding adds the caller's first again.
    return static_cast<uint32_t>(location - first);
}

} // namespace

// ---- CopyIntStorage --------------------------------------------------------------------------------

CopyIntStorage::CopyIntStorage(base::DataAllocator *allocator, uint32_t shift)
    : DiscreteStorage(allocator), entryCount(0), mask(chains::INITIAL_MASK), shift(shift & 0xff),
      growable(true), buckets(new Record *[size_t{chains::INITIAL_MASK} + 1]()) {}

CopyIntStorage::~CopyIntStorage() {
    // Frees only the bucket array; the records were taken from the allocator and are not given
    // back here.
    delete[] buckets;
}

// Returns the handle of the record with this header and data, adding it if none exists. The header
// must describe the data fully (length, width, differences), because equal headers decide how many
// words are compared. Equal vectors must come with equal hashes, or they end up in two records.
uintptr_t CopyIntStorage::intern(uint32_t header, bool lengthWord, size_t n, const uint32_t *data,
                                 size_t words, uint32_t hash) {
    Record **bucket = &buckets[chains::index(hash, mask)];
    for (Record *r = *bucket; r != nullptr; r = r->next) {
        // The header carries hash bits, length and shape: most misses stop here.
        if (r->hash != header) {
            continue;
        }
        const uint32_t *stored = r->words();
        // With an escaped length, equal headers do not mean equal lengths, so the length word is
        // checked before the data is compared over that many words.
        if (lengthWord) {
            if (stored[0] != n) {
                continue;
            }
            ++stored;
        }
        if (std::memcmp(stored, data, words * sizeof(uint32_t)) == 0) {
            return handleOf(r);
        }
    }
    const size_t extra = lengthWord ? 1 : 0;
    // The size counts 32-bit words: three for the chain link and the header, one for an escaped
    // length, then the data.
    Record *r = reinterpret_cast<Record *>(allocator->allocate(3 + extra + words));
    r->hash = header;
    uint32_t *out = r->words();
    if (lengthWord) {
        *out++ = static_cast<uint32_t>(n);
    }
    base_copyInts(out, data, words);
    r->next = *bucket;
    *bucket = r;
    const uintptr_t handle = handleOf(r);
    ++entryCount;
    // A larger shift makes the table grow at a lower load: with mask 1023 and shift 1 it grows
    // when the 512th record is added. Once the mask reaches its maximum, growth stops and chains
    // just get longer.
    if (growable && entryCount > (mask >> shift)) {
        chains::grow<Record, &Record::hash>(buckets, mask);
        growable = mask < chains::MAX_MASK;
    }
    return handle;
}

uintptr_t CopyIntStorage::storePlain(const uint32_t *values, size_t n, uint32_t hash) {
    if (n == 0) {
        return 0;
    }
    const bool escape = n >= COPY_ESCAPE_LENGTH;
    const uint32_t header = (hash & HASH_BITS) | (escape ? COPY_ESCAPE : static_cast<uint32_t>(n));
    return intern(header, escape, n, values, n, hash);
}

// Returns the length and points values at the data inside the record, past the length word if
// there is one. Nothing is copied, so callers read the record in place.
size_t CopyIntStorage::plainLength(const Record *record, const uint32_t *&values) {
    const uint32_t *words = &record->hash + 1;
    if ((record->hash & COPY_ESCAPE) != 0) {
        values = words + 1;
        return words[0];
    }
    values = words;
    return record->hash & 0x7fff;
}

// Each stored value selects a chain in records, and every chain member goes to its own slot of
// output. When two members name the same slot, the later one wins; slots that no member names are
// left untouched.
void CopyIntStorage::decodeLinked(LinkedRecord **output, LinkedRecord *const *records, uintptr_t handle) {
    if (handle == 0) {
        return;
    }
    const uint32_t *values;
    const size_t n = plainLength(recordOf(handle), values);
    for (size_t k = 0; k < n; ++k) {
        for (LinkedRecord *r = records[values[k]]; r != nullptr; r = r->next) {
            output[r->slot] = r;
        }
    }
}

size_t CopyIntStorage::decodeLocations(Location **output, uintptr_t handle, Location *first) {
    if (handle == 0) {
        return 0;
    }
    const uint32_t *values;
    const size_t n = plainLength(recordOf(handle), values);
    for (size_t k = 0; k < n; ++k) {
        output[k] = first + values[k];
    }
    return n;
}

uintptr_t CopyIntStorage::storeLocations(Location *const *locations, size_t n, uint32_t hash,
                                         const Location *first) {
    uint32_t *indexes = room(scratch, n);
    for (size_t k = 0; k < n; ++k) {
        indexes[k] = indexOf(locations[k], first);
    }
    return storePlain(indexes, n, hash);
}

// Compares against the record in place, without touching scratch. The length is checked first, so
// the loop stays inside both vectors.
bool CopyIntStorage::compareLocations(Location *const *locations, size_t n, const Location *first,
                                      uintptr_t handle) {
    if (handle == 0) {
        return n == 0;
    }
    const uint32_t *values;
    if (plainLength(recordOf(handle), values) != n) {
        return false;
    }
    for (size_t k = 0; k < n; ++k) {
        if (locations[k] != first + values[k]) {
            return false;
        }
    }
    return true;
}

size_t CopyIntStorage::decodeInts(int32_t *output, uintptr_t handle) {
    if (handle == 0) {
        return 0;
    }
    const uint32_t *values;
    const size_t n = plainLength(recordOf(handle), values);
    base_copyInts(reinterpret_cast<uint32_t *>(output), values, n);
    return n;
}

uintptr_t CopyIntStorage::storeInts(const int32_t *values, size_t n, uint32_t hash) {
    return storePlain(reinterpret_cast<const uint32_t *>(values), n, hash);
}

bool CopyIntStorage::compareInts(const int32_t *values, size_t n, uintptr_t handle) {
    if (handle == 0) {
        return n == 0;
    }
    const uint32_t *stored;
    return plainLength(recordOf(handle), stored) == n &&
           std::memcmp(stored, values, n * sizeof(uint32_t)) == 0;
}

// Spreads the stored values over the selected positions and writes 0 elsewhere: mask bits 101 with
// stored 7, 9 give 7, 0, 9. A stored vector shorter than the selection leaves the remaining
// positions 0. The result is the stored length, not n.
size_t CopyIntStorage::decodeIntsMasked(int32_t *output, size_t n, uintptr_t handle, const uint32_t *mask) {
    const uint32_t *stored = nullptr;
    const size_t length = handle == 0 ? 0 : plainLength(recordOf(handle), stored);
    size_t next = 0;
    for (size_t i = 0; i < n; ++i) {
        output[i] = isSelected(mask, i) && next < length ? static_cast<int32_t>(stored[next++]) : 0;
    }
    return length;
}

// Only the selected values are stored, closed up in order; the mask is not kept, so decoding and
// comparing need the same mask again.
uintptr_t CopyIntStorage::storeIntsMasked(const int32_t *values, size_t n, const uint32_t *mask,
                                          size_t maskWords, uint32_t hash) {
    (void)maskWords;
    uint32_t *selected = room(scratch, n);
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (isSelected(mask, i)) {
            selected[k++] = static_cast<uint32_t>(values[i]);
        }
    }
    return storePlain(selected, k, hash);
}

bool CopyIntStorage::compareIntsMasked(const int32_t *values, size_t n, uintptr_t handle,
                                       const uint32_t *mask, size_t maskWords) {
    (void)maskWords;
    // Checking the number of selected positions against the stored length first keeps
    // stored[next++] inside the record in the loop below.
    const size_t k = popcount(mask, n);
    if (handle == 0) {
        return k == 0;
    }
    const uint32_t *stored;
    if (plainLength(recordOf(handle), stored) != k) {
        return false;
    }
    size_t next = 0;
    for (size_t i = 0; i < n; ++i) {
        if (isSelected(mask, i) && stored[next++] != static_cast<uint32_t>(values[i])) {
            return false;
        }
    }
    return true;
}

// Forgets all records but keeps the bucket array at its grown size. Records are not returned to
// the allocator here, and later stores will not find them, so equal contents get a new record.
void CopyIntStorage::clear() {
    entryCount = 0;
    std::memset(buckets, 0, (size_t{mask} + 1) * sizeof(Record *));
}

// Does nothing: equal vectors share a record and no users are counted here, so one holder's
// release must not remove it.
void CopyIntStorage::release(uintptr_t handle) {
    (void)handle;
}

size_t CopyIntStorage::getLength(uintptr_t handle) {
    if (handle == 0) {
        return 0;
    }
    const uint32_t *values;
    return plainLength(recordOf(handle), values);
}

// ---- CompressIntStorage ----------------------------------------------------------------------------

CompressIntStorage::CompressIntStorage(base::DataAllocator *allocator, uint32_t shift)
    : CopyIntStorage(allocator, shift) {}

size_t CompressIntStorage::getLength(uintptr_t handle) {
    const uint32_t low = static_cast<uint32_t>(handle);
    // The two low bits tell the forms apart: 0 is a record (or the empty vector), the others are
    // immediates whose whole content lies in the low 32 bits.
    switch (low & 3) {
    case 0: {
        if (handle == 0) {
            return 0;
        }
        const Record *r = recordOf(handle);
        return (r->hash & PACK_ESCAPE) != 0 ? (&r->hash)[1] : (r->hash >> 5) & 0x7ff;
    }
    case IMMEDIATE_RUN:
        return (low >> 2) & 0x1fffffff;
    default: {
        // Must come before the general case, which would read a count of 0 from this pattern.
        if ((low & 63) == SINGLE_TAG) {
            return 1;
        }
        const uint32_t b = (low >> 2) & 3;
        return (low >> 4) & ((1u << (5 - b)) - 1);
    }
    }
}

// Unpacks a record, run or packed immediate and returns its length. Callers must sort out handle 0
// and single values first: 0 would be followed as a record, and a single value would decode as
// length 0. With locations set, fields are unsigned indexes; otherwise they are sign-extended.
size_t CompressIntStorage::decodeWords(uint32_t *output, uintptr_t handle, bool locations) {
    const uint32_t low = static_cast<uint32_t>(handle);
    const uint32_t tag = low & 3;
    if (tag == 0) {
        const Record *r = recordOf(handle);
        const uint32_t header = r->hash;
        const uint32_t *data = &r->hash + 1;
        size_t n;
        if ((header & PACK_ESCAPE) != 0) {
            n = *data++;
        } else {
            n = (header >> 5) & 0x7ff;
        }
        const uint32_t width = 1u << (header & 7);
        const bool differences = (header & PACK_DIFFERENCES) != 0;
        if (width == 32 && !differences) {
            base_copyInts(output, data, n);
            return n;
        }
        const uint32_t m = fieldMask(width);
        uint32_t sum = 0;
        for (size_t k = 0; k < n; ++k) {
            const size_t bit = k * width;
            uint32_t field = (data[bit >> 5] >> (bit & 31)) & m;
            if (differences) {
                // Undoes the differences with a running sum modulo 2^32. The first field is the
                // first value itself, since the sum starts at 0, and differences are never
                // sign-extended.
                sum += field;
                field = sum;
            } else if (!locations) {
                field = signExtend(field, width);
            }
            output[k] = field;
        }
        return n;
    }
    if (tag == IMMEDIATE_RUN) {
        const size_t n = (low >> 2) & 0x1fffffff;
        base_fillInts(output, n, (low & 0x80000000u) != 0 ? 0xffffffffu : 0u);
        return n;
    }
    const uint32_t b = (low >> 2) & 3;
    const uint32_t width = 1u << b;
    const uint32_t m = fieldMask(width);
    const size_t n = (low >> 4) & ((1u << (5 - b)) - 1);
    uint32_t bit = 9 - b;
    uint32_t sum = 0;
    for (size_t k = 0; k < n; ++k, bit += width) {
        uint32_t field = (low >> bit) & m;
        if (tag == IMMEDIATE_DIFFERENCES) {
            sum += field;
            field = sum;
        } else if (!locations) {
            field = signExtend(field, width);
        }
        output[k] = field;
    }
    return n;
}

void CompressIntStorage::decodeLinked(LinkedRecord **output, LinkedRecord *const *records, uintptr_t handle) {
    if (handle == 0) {
        return;
    }
    const size_t length = getLength(handle);
    uint32_t *values = room(scratch, length);
    // Goes through decodeInts rather than decodeWords, so single-value handles are covered as
    // well.
    const size_t n = decodeInts(reinterpret_cast<int32_t *>(values), handle);
    for (size_t k = 0; k < n; ++k) {
        for (LinkedRecord *r = records[values[k]]; r != nullptr; r = r->next) {
            output[r->slot] = r;
        }
    }
}

size_t CompressIntStorage::decodeLocations(Location **output, uintptr_t handle, Location *first) {
    if (handle == 0) {
        return 0;
    }
    const uint32_t low = static_cast<uint32_t>(handle);
    if ((low & 3) >= IMMEDIATE_ABSOLUTE && (low & 63) == SINGLE_TAG) {
        output[0] = first + (handle >> 6);
        return 1;
    }
    // The indexes are unpacked into scratch first, because output holds pointers and the fields
    // are 32-bit words.
    uint32_t *indexes = room(scratch, getLength(handle));
    const size_t n = decodeWords(indexes, handle, true);
    for (size_t k = 0; k < n; ++k) {
        output[k] = first + indexes[k];
    }
    return n;
}

// Picks between indexes and differences, then the narrowest form that fits: single value, packed
// immediate, record. The choice depends only on the indexes, so equal vectors always reach the
// same form. For 5, 9, 18, 30 the differences 5, 4, 9, 12 OR to 13 against 31 for the indexes, so
// four 4-bit differences go into the handle, where 8-bit indexes would have needed a record.
uintptr_t CompressIntStorage::storeLocations(Location *const *locations, size_t n, uint32_t hash,
                                             const Location *first) {
    if (n == 0) {
        return 0;
    }
    uint32_t *indexes = room(scratch, n);
    uint32_t a = 0;
    uint32_t d = 0;
    uint32_t previous = 0;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t index = indexOf(locations[k], first);
        indexes[k] = index;
        a |= index;
        // A step down wraps to a large unsigned number, which sets high bits in d and so normally
        // rules out the differences.
        d |= index - previous;
        previous = index;
    }
    const bool differences = d < a;
    if (differences) {
        // The fields become the differences; the first difference is the first index.
        for (size_t k = n - 1; k > 0; --k) {
            // Runs from the end so that indexes[k - 1] is still an index, not yet a difference,
            // when it is subtracted.
            indexes[k] -= indexes[k - 1];
        }
    }
    if (n <= MAX_IMMEDIATE) {
        if (!differences) {
            // One index has itself as its only difference, so d equals a and a single value always
            // takes this branch. Index 5 becomes 5 * 64 + 14 = 334.
            if (n == 1 && a <= 0x3fffff) {
                return uintptr_t{indexes[0]} * 64 + SINGLE_TAG;
            }
            if (a < 256) {
                if (a < 2) {
                    return packImmediate(indexes, n, 0, IMMEDIATE_ABSOLUTE);
                }
                if (n <= 12 && a < 4) {
                    return packImmediate(indexes, n, 1, IMMEDIATE_ABSOLUTE);
                }
                if (n <= 6 && a < 16) {
                    return packImmediate(indexes, n, 2, IMMEDIATE_ABSOLUTE);
                }
                if (n <= 3) {
                    return packImmediate(indexes, n, 3, IMMEDIATE_ABSOLUTE);
                }
            }
        } else if (d < 256) {
            if (d < 2) {
                return packImmediate(indexes, n, 0, IMMEDIATE_DIFFERENCES);
            }
            if (n <= 12 && d < 4) {
                return packImmediate(indexes, n, 1, IMMEDIATE_DIFFERENCES);
            }
            if (n <= 6 && d < 16) {
                return packImmediate(indexes, n, 2, IMMEDIATE_DIFFERENCES);
            }
            if (n <= 3) {
                return packImmediate(indexes, n, 3, IMMEDIATE_DIFFERENCES);
            }
        }
    }
    uint32_t code;
    if (n == 1) {
        // Only an index too large for the single-value form gets here with n of 1, so it needs the
        // full width.
        code = 5;
    } else {
        const uint32_t x = differences ? d : a;
        code = x < 2 ? 0 : x < 4 ? 1 : x < 16 ? 2 : x < 256 ? 3 : x <= 0xffff ? 4 : 5;
    }
    const bool escape = n >= PACK_ESCAPE_LENGTH;
    const uint32_t header = (hash & HASH_BITS) | code |
                            (escape ? PACK_ESCAPE : static_cast<uint32_t>(n) << 5) |
                            (differences ? PACK_DIFFERENCES : 0);
    // A field is at most one word wide, so n words are enough. The buffer must differ from
    // scratch, which packWords still reads while it fills this one.
    uint32_t *words = room(packed, n);
    const size_t count = packWords(words, indexes, n, code);
    return intern(header, escape, n, words, count, hash);
}

bool CompressIntStorage::compareLocations(Location *const *locations, size_t n, const Location *first,
                                          uintptr_t handle) {
    if (handle == 0) {
        return n == 0;
    }
    if (getLength(handle) != n) {
        return false;
    }
    const uint32_t low = static_cast<uint32_t>(handle);
    if ((low & 3) >= IMMEDIATE_ABSOLUTE && (low & 63) == SINGLE_TAG) {
        // The length check above has already established that n is 1, so locations[0] exists.
        return locations[0] == first + (handle >> 6);
    }
    uint32_t *indexes = room(scratch, n);
    decodeWords(indexes, handle, true);
    for (size_t k = 0; k < n; ++k) {
        if (locations[k] != first + indexes[k]) {
            return false;
        }
    }
    return true;
}

size_t CompressIntStorage::decodeInts(int32_t *output, uintptr_t handle) {
    if (handle == 0) {
        return 0;
    }
    const uint32_t low = static_cast<uint32_t>(handle);
    if ((low & 3) == IMMEDIATE_ABSOLUTE && (low & 63) == SINGLE_TAG) {
        // The arithmetic shift drops the tag and brings the sign back: -3 is kept as -3 * 64 + 14
        // = -178, and -178 >> 6 is -3.
        output[0] = static_cast<int32_t>(low) >> 6;
        return 1;
    }
    return decodeWords(reinterpret_cast<uint32_t *>(output), handle, false);
}

// Chooses the form for signed values from m, which must be at least the magnitude of each value or
// fields would lose bits. For 3, -2, 0 the magnitude is 3, so 4-bit fields 3, 14, 0 go into an
// immediate; 14 reads back as -2.
uintptr_t CompressIntStorage::storeMeasured(const uint32_t *values, size_t n, uint32_t m, uint32_t hash) {
    if (n <= MAX_IMMEDIATE) {
        // The value has 26 bits above the six tag bits, sign included, hence the limit of 2^25 - 1
        // on the magnitude.
        if (n == 1 && m <= 0x1ffffff) {
            // v * 64 + 14 as a signed word, sign-extended to the handle's width.
            const int32_t word = static_cast<int32_t>(values[0] * 64u + SINGLE_TAG);
            return static_cast<uintptr_t>(static_cast<intptr_t>(word));
        }
        if (m <= 127) {
            // Only 0 and -1 have magnitude 0, and a signed 1-bit field holds just these two: a set
            // bit reads back as -1.
            if (m == 0) {
                return packImmediate(values, n, 0, IMMEDIATE_ABSOLUTE);
            }
            if (n <= 12 && m <= 1) {
                return packImmediate(values, n, 1, IMMEDIATE_ABSOLUTE);
            }
            if (n <= 6 && m <= 7) {
                return packImmediate(values, n, 2, IMMEDIATE_ABSOLUTE);
            }
            if (n <= 3) {
                return packImmediate(values, n, 3, IMMEDIATE_ABSOLUTE);
            }
        }
    }
    // Record fields are at least 2 bits wide here, even for a mix of 0 and -1. The differences
    // flag is never set for integers, so decoding sign-extends them.
    const uint32_t code = m <= 1 ? 1 : m <= 7 ? 2 : m <= 127 ? 3 : m <= 0x7fff ? 4 : 5;
    const bool escape = n >= PACK_ESCAPE_LENGTH;
    const uint32_t header =
        (hash & HASH_BITS) | code | (escape ? PACK_ESCAPE : static_cast<uint32_t>(n) << 5);
    const size_t words = (n * (size_t{1} << code) + 31) / 32;
    // A 32-bit record holds the values as they are: no packing copy needed.
    const uint32_t *data = values;
    if (code != 5) {
        packWords(room(packed, words), values, n, code);
        data = packed.data();
    }
    return intern(header, escape, n, data, words, hash);
}

uintptr_t CompressIntStorage::storeInts(const int32_t *values, size_t n, uint32_t hash) {
    if (n == 0) {
        return 0;
    }
    // One pass gives the magnitude and both run tests.
    uint32_t m = 0;
    int32_t any = 0;
    int32_t all = -1;
    for (size_t k = 0; k < n; ++k) {
        m |= static_cast<uint32_t>(values[k] ^ (values[k] >> 31));
        any |= values[k];
        all &= values[k];
    }
    // Runs are tested before the other forms, so any all-0 or all -1 vector below the length limit
    // needs no record, however long it is. Three zeros become 3 * 4 + 1 = 13; the same length of
    // -1 also sets bit 31.
    if (n < MAX_RUN) {
        if (any == 0) {
            return uintptr_t{static_cast<uint32_t>(n) * 4 + IMMEDIATE_RUN};
        }
        if (all == -1) {
            return uintptr_t{(static_cast<uint32_t>(n) * 4 + IMMEDIATE_RUN) | 0x80000000u};
        }
    }
    return storeMeasured(reinterpret_cast<const uint32_t *>(values), n, m, hash);
}

bool CompressIntStorage::compareInts(const int32_t *values, size_t n, uintptr_t handle) {
    if (handle == 0) {
        return n == 0;
    }
    const uint32_t low = static_cast<uint32_t>(handle);
    switch (low & 3) {
    case IMMEDIATE_RUN:
        // A run is compared directly with the input and needs no decoding.
        return ((low >> 2) & 0x1fffffff) == n &&
               base_differsFrom(values, n, (low & 0x80000000u) != 0 ? -1 : 0) == 0;
    case IMMEDIATE_ABSOLUTE:
        if ((low & 63) == SINGLE_TAG) {
            return n == 1 && values[0] == (static_cast<int32_t>(low) >> 6);
        }
        break;
    default:
        break;
    }
    // Equal lengths guarantee that decoding fills exactly the n words of scratch that are compared
    // next.
    if (getLength(handle) != n) {
        return false;
    }
    uint32_t *stored = room(scratch, n);
    decodeWords(stored, handle, false);
    return std::memcmp(stored, values, n * sizeof(uint32_t)) == 0;
}

size_t CompressIntStorage::decodeIntsMasked(int32_t *output, size_t n, uintptr_t handle,
                                            const uint32_t *mask) {
    const size_t length = getLength(handle);
    // The packed values are decoded in one go and spread afterwards, with the same rules for
    // unselected positions and short vectors as in the plain variant. A handle of 0 decodes
    // nothing and gives all zeros.
    int32_t *stored = reinterpret_cast<int32_t *>(room(scratch, length));
    decodeInts(stored, handle);
    size_t next = 0;
    for (size_t i = 0; i < n; ++i) {
        output[i] = isSelected(mask, i) && next < length ? stored[next++] : 0;
    }
    return length;
}

uintptr_t CompressIntStorage::storeIntsMasked(const int32_t *values, size_t n, const uint32_t *mask,
                                              size_t maskWords, uint32_t hash) {
    (void)maskWords;
    // Sized for n, the most that can be selected, since the count is known only after the loop.
    uint32_t *selected = room(scratch, n);
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (isSelected(mask, i)) {
            selected[k++] = static_cast<uint32_t>(values[i]);
        }
    }
    if (k == 0) {
        return 0;
    }
    // The measure and the run test look at every input value, selected or not.
    if (k < MAX_RUN) {
        if (base_differsFrom(values, n, 0) == 0) {
            return uintptr_t{static_cast<uint32_t>(k) * 4 + IMMEDIATE_RUN};
        }
        if (base_differsFrom(values, n, -1) == 0) {
            return uintptr_t{(static_cast<uint32_t>(k) * 4 + IMMEDIATE_RUN) | 0x80000000u};
        }
    }
    // The magnitude over all inputs is never below that of the selected ones, so the fields are
    // always wide enough for what is stored.
    return storeMeasured(selected, k, magnitude(values, n), hash);
}

bool CompressIntStorage::compareIntsMasked(const int32_t *values, size_t n, uintptr_t handle,
                                           const uint32_t *mask, size_t maskWords) {
    (void)maskWords;
    const size_t k = popcount(mask, n);
    if (handle == 0) {
        return k == 0;
    }
    const uint32_t low = static_cast<uint32_t>(handle);
    if ((low & 3) == IMMEDIATE_RUN) {
        return ((low >> 2) & 0x1fffffff) == k &&
               base_differsFrom(values, n, (low & 0x80000000u) != 0 ? -1 : 0) == 0;
    }
    // Makes sure that scratch, sized for k values, is filled completely by decodeInts and that the
    // loop reads no further than k.
    if (getLength(handle) != k) {
        return false;
    }
    int32_t *stored = reinterpret_cast<int32_t *>(room(scratch, k));
    decodeInts(stored, handle);
    size_t next = 0;
    for (size_t i = 0; i < n; ++i) {
        if (isSelected(mask, i) && stored[next++] != values[i]) {
            return false;
        }
    }
    return true;
}

// ---- Factory ---------------------------------------------------------------------------------------

DiscreteStorage *createDiscreteStorage(base::DataAllocator *allocator, uint32_t shift, int kind) {
    if (kind == 1) {
        return new CompressIntStorage(allocator, shift);
    }
    return new CopyIntStorage(allocator, shift);
}

const char *getDiscreteStorageName(int kind) {
    return kind == 1 ? "Compress integers" : "Copy integers";
}

// Only level 2 selects the compressed variant; every other level, higher ones included, maps to
// plain copies.
int discreteKindOfLevel(int level) {
    return level == 2 ? 1 : 0;
}

} // namespace storage
