#pragma once

#include "base/assert.h"
#include "base/exceptions.h"

#include <cstddef>
#include <cstdint>

namespace base {

/// Convenient head for nodes of intrusive chains: derive as
/// `struct MyNode : base::HashNode<MyNode> { ... };`.
template <class Node> struct HashNode {
    Node *next = nullptr;
    uint32_t hash = 0;
};

/// Chained hash table of intrusive nodes, indexed by the top bits of the
/// nodes' 32-bit hash. The table never allocates, copies or frees nodes; a node
/// type must give access to `Node* next` and `uint32_t hash` (see HashNode).
/// There is no search: users take the chain of getBucket(hash) and compare
/// with their own equality. The table doubles when its count passes twice the
/// number of buckets and never shrinks.
/// Callers guarantee: a node's hash is set before insert and not changed while
/// it is in the table; a node is in at most one table, once; nodes outlive
/// their membership; no node is inserted while an Iterator is in use unless
/// growth is held (growth would reorder the chains under it).
template <class Node> class HashTable {
public:
    /// 2^bits buckets (1 <= bits <= 32); the default is 4096 buckets.
    explicit HashTable(uint32_t bits = 12)
        : buckets(new Node *[size_t{1} << bits]()), numBuckets(size_t{1} << bits), threshold(numBuckets * 2),
          shift(32 - bits), count(0), holds(0) {}
    HashTable(const HashTable &) = delete;
    HashTable &operator=(const HashTable &) = delete;
    ~HashTable() { delete[] buckets; }

    /// Pushes a node whose hash is set at the front of its chain; doubles the
    /// table when the count then exceeds the threshold.
    void insert(Node *node) {
        KALMUR_ASSERT(node != nullptr);
        Node **head = &buckets[bucketOf(node->hash)];
        // A node inserted twice in a row would chain to itself.
        KALMUR_ASSERT(*head != node);
        node->next = *head;
        *head = node;
        if (++count > threshold && shift > 0 && holds == 0) {
            grow();
        }
    }

    /// While held, insert does not double the table, so that a walk along the
    /// chains may go on through inserts; the last release makes up for it.
    void holdGrowth() { ++holds; }
    void releaseGrowth() {
        KALMUR_ASSERT(holds > 0);
        if (--holds == 0) {
            while (count > threshold && shift > 0) {
                grow();
            }
        }
    }

    /// Unlinks a node of the table and clears its next pointer. Removing a
    /// node that is not in the table is a Bug.
    void remove(Node *node) {
        Node **link = &buckets[bucketOf(node->hash)];
        while (*link != node) {
            if (*link == nullptr) {
                throw Bug("HashTable::remove of a node that is not in the table");
            }
            link = &(*link)->next;
        }
        *link = node->next;
        node->next = nullptr;
        --count;
    }

    /// Detaches the whole chain of bucket index and returns its first node
    /// (null when empty); the caller owns the chain.
    Node *takeBucket(size_t index) {
        Node *first = buckets[index];
        buckets[index] = nullptr;
        for (Node *n = first; n != nullptr; n = n->next) {
            --count;
        }
        return first;
    }

    /// Empties every chain; the nodes are not touched.
    void clear() {
        for (size_t i = 0; i < numBuckets; ++i) {
            buckets[i] = nullptr;
        }
        count = 0;
    }

    size_t bucketOf(uint32_t hash) const { return shift >= 32 ? 0 : hash >> shift; }
    /// First node of the chain that a node with this hash belongs to.
    Node *getBucket(uint32_t hash) const { return buckets[bucketOf(hash)]; }
    Node *getBucketAt(size_t index) const { return buckets[index]; }
    Node **getBuckets() const { return buckets; }
    size_t getNumberOfBuckets() const { return numBuckets; }
    size_t getThreshold() const { return threshold; }
    uint32_t getShift() const { return shift; }
    size_t size() const { return count; }

    /// Walks all nodes bucket by bucket. It steps past a node before handing it
    /// out, so the node just handed out may be removed.
    class Iterator {
    public:
        explicit Iterator(const HashTable &table) : table(table), index(0), current(nullptr) {
            advanceBucket();
        }
        bool next(Node *&out) {
            if (current == nullptr) {
                return false;
            }
            out = current;
            current = current->next;
            if (current == nullptr) {
                ++index;
                advanceBucket();
            }
            return true;
        }

    private:
        void advanceBucket() {
            while (index < table.numBuckets && (current = table.buckets[index]) == nullptr) {
                ++index;
            }
        }
        const HashTable &table;
        size_t index;
        Node *current;
    };

private:
    // Splits every bucket i into 2i and 2i+1 by the hash bit the new shift adds.
    void grow() {
        const uint32_t newShift = shift - 1;
        const size_t newNumBuckets = numBuckets * 2;
        Node **grown = new Node *[newNumBuckets]();
        for (size_t i = 0; i < numBuckets; ++i) {
            Node *node = buckets[i];
            while (node != nullptr) {
                Node *next = node->next;
                Node **head = &grown[2 * i + ((node->hash >> newShift) & 1)];
                node->next = *head;
                *head = node;
                node = next;
            }
        }
        delete[] buckets;
        buckets = grown;
        numBuckets = newNumBuckets;
        threshold *= 2;
        shift = newShift;
    }

    Node **buckets;
    size_t numBuckets;
    size_t threshold;
    uint32_t shift;
    size_t count;
    uint32_t holds;
};

} // namespace base
