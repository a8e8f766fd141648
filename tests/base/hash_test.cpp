/*
 * Checks the 64-bit hash against a slow byte-by-byte version, and the intrusive hash table and the
 * separate rehash function by looking at their chains. Nodes carry their own hash and next link,
 * so the tests own them and the table just links them. The table picks a bucket from the top bits
 * of the hash, whereas base_rehashBuckets uses the low bits under a mask. New nodes go to the
 * front of a chain, which fixes the orders expected here.
 */
#include "base/hash.h"
#include "base/hashtable.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

// The steps of the hash written out the plainest way.
uint64_t referenceHash(const unsigned char *p, uint64_t len, uint32_t seed) {
    const uint64_t m = 0xc6a4a7935bd1e995ULL;
    // The length enters the start value, so inputs that differ just in trailing zero bytes start
    // from different states.
    uint64_t h = seed ^ (len * m);
    uint64_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t k = 0;
        // Going from the highest byte down builds a little-endian word whatever the machine's byte
        // order, and byte access needs no alignment.
        for (int b = 7; b >= 0; --b) {
            k = (k << 8) | p[i + b];
        }
        k *= m;
        k ^= k >> 47;
        k *= m;
        h = (h * m) ^ k;
    }
    if (i < len) {
        uint64_t t = 0;
        // The remaining one to seven bytes also form a little-endian number, but skip the multiply
        // and shift rounds of a full block. For "abc" it is 0x636261.
        for (uint64_t b = len; b > i; --b) {
            t = (t << 8) | p[b - 1];
        }
        h = (h * m) ^ t;
    }
    h ^= h >> 45;
    h *= m;
    h ^= h >> 47;
    return h;
}

TEST(Hash64, ReferenceValues) {
    // With length 0 and seed 0 the state starts at 0, and the closing shifts and multiplication
    // keep it there.
    EXPECT_EQ(base_hash64("", 0, 0), 0u);
    EXPECT_EQ(base_hash64("abc", 3, 0), 0xbfdbe9adb176b06cULL);
    EXPECT_EQ(base_hash64("abc", 3, 1), 0x0380dc9c4d3f0002ULL);
}

TEST(Hash64, MatchesTheStepsForShortBlocksAndAnyAlignment) {
    // Bytes with high bits set catch a signed tail read.
    unsigned char buffer[40];
    for (unsigned i = 0; i < sizeof(buffer); ++i) {
        buffer[i] = static_cast<unsigned char>(0x9b * i + 0x71);
    }
    for (uint32_t seed : {0u, 1u, 0xdeadbeefu}) {
        // Lengths up to 20 cover zero, one and two full blocks, with every tail length from 0 to
        // 7. The largest access ends at 7 + 20 = 27, within the 40 bytes.
        for (uint64_t len = 0; len <= 20; ++len) {
            for (unsigned offset = 0; offset < 8; ++offset) {
                EXPECT_EQ(base_hash64(buffer + offset, len, seed), referenceHash(buffer + offset, len, seed))
                    << "len " << len << " seed " << seed << " offset " << offset;
            }
        }
    }
}

struct Node : base::HashNode<Node> {
    explicit Node(uint32_t h) { hash = h; }
};

// Hashes spread over all top bits, deterministic.
std::vector<Node> makeNodes(size_t n) {
    // The table will link to these nodes by address, so the vector must not be resized or
    // destroyed while they are in use.
    std::vector<Node> nodes;
    nodes.reserve(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        nodes.emplace_back(x);
    }
    return nodes;
}

bool chainHolds(Node *head, const Node *node) {
    for (; head != nullptr; head = head->next) {
        // Compares addresses, not hashes, since different nodes may share a hash.
        if (head == node) {
            return true;
        }
    }
    return false;
}

TEST(HashTable, DefaultTableDoublesPastItsThreshold) {
    base::HashTable<Node> table;
    EXPECT_EQ(table.getNumberOfBuckets(), 4096u);
    EXPECT_EQ(table.getThreshold(), 8192u);
    // 4096 buckets are 12 bits of index, so the shift is 32 - 12 = 20. Each doubling lowers it by
    // one, and the threshold stays at twice the bucket count.
    EXPECT_EQ(table.getShift(), 20u);

    std::vector<Node> nodes = makeNodes(8193);
    for (size_t i = 0; i < 8192; ++i) {
        table.insert(&nodes[i]);
    }
    EXPECT_EQ(table.getNumberOfBuckets(), 4096u);
    // Holding exactly 8192 nodes is still within the threshold; this one exceeds it and triggers
    // the doubling.
    table.insert(&nodes[8192]);
    EXPECT_EQ(table.getNumberOfBuckets(), 8192u);
    EXPECT_EQ(table.getThreshold(), 16384u);
    EXPECT_EQ(table.getShift(), 19u);
    EXPECT_EQ(table.size(), 8193u);
    for (const Node &node : nodes) {
        EXPECT_TRUE(chainHolds(table.getBucketAt(node.hash >> 19), &node));
    }
}

TEST(HashTable, GrowthSplitsChainsAndReversesThem) {
    // The constructor argument is the power of two: 1 gives two buckets. The fifth insert exceeds
    // the threshold of 4, and the index then takes the top two bits.
    base::HashTable<Node> table(1); // 2 buckets, threshold 4
    // All in bucket 0 (top bit clear); bit 30 decides the split.
    Node a(0x00000001), b(0x40000000), c(0x00000002), d(0x40000001), e(0x00000003);
    for (Node *n : {&a, &b, &c, &d, &e}) {
        table.insert(n);
    }
    ASSERT_EQ(table.getNumberOfBuckets(), 4u);
    // Old chain was e d c b a; met in that order, pushed at the front.
    EXPECT_EQ(table.getBucketAt(0), &a);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.next, &e);
    EXPECT_EQ(e.next, nullptr);
    EXPECT_EQ(table.getBucketAt(1), &b);
    EXPECT_EQ(b.next, &d);
    EXPECT_EQ(d.next, nullptr);
}

TEST(HashTable, HeldGrowthWaitsForTheLastRelease) {
    base::HashTable<Node> table(1); // 2 buckets, threshold 4
    std::vector<Node> nodes = makeNodes(9);
    // Holds nest, so two of them need two releases before the table may grow.
    table.holdGrowth();
    table.holdGrowth();
    for (Node &n : nodes) {
        table.insert(&n);
    }
    table.releaseGrowth();
    EXPECT_EQ(table.getNumberOfBuckets(), 2u);
    // Doubled until the count is within the threshold again: 9 > 4, 9 > 8.
    table.releaseGrowth();
    EXPECT_EQ(table.getNumberOfBuckets(), 8u);
    EXPECT_EQ(table.getThreshold(), 16u);
    for (const Node &node : nodes) {
        EXPECT_TRUE(chainHolds(table.getBucket(node.hash), &node));
    }
}

TEST(HashTable, RemoveEveryNodeLeavesEmptyChains) {
    base::HashTable<Node> table;
    std::vector<Node> nodes = makeNodes(100);
    for (Node &n : nodes) {
        table.insert(&n);
    }
    for (Node &n : nodes) {
        table.remove(&n);
        // A removed node has its link cleared, so it keeps no path into the table.
        EXPECT_EQ(n.next, nullptr);
    }
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.getNumberOfBuckets(), 4096u);
    for (size_t i = 0; i < table.getNumberOfBuckets(); ++i) {
        EXPECT_EQ(table.getBucketAt(i), nullptr);
    }
}

TEST(HashTable, RemovingAnAbsentNodeIsABugAndChangesNothing) {
    base::HashTable<Node> table;
    // With a shift of 20 all three hashes select bucket 0x123, and absent even equals in. The
    // table must therefore identify a node by its address and not by its hash.
    Node in(0x12345678), sameBucket(0x12300000), absent(0x12345678);
    table.insert(&in);
    table.insert(&sameBucket);
    EXPECT_THROW(table.remove(&absent), Bug);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(chainHolds(table.getBucket(in.hash), &in));
    EXPECT_TRUE(chainHolds(table.getBucket(in.hash), &sameBucket));
    table.remove(&in);
    EXPECT_THROW(table.remove(&in), Bug); // removed twice
    EXPECT_EQ(table.size(), 1u);
}

TEST(HashTable, IteratorVisitsEveryNodeOnceWhileRemoving) {
    base::HashTable<Node> table(4);
    std::vector<Node> nodes = makeNodes(50); // grows the small table twice
    for (Node &n : nodes) {
        table.insert(&n);
    }
    std::set<Node *> seen;
    base::HashTable<Node>::Iterator it(table);
    Node *node;
    while (it.next(node)) {
        EXPECT_TRUE(seen.insert(node).second);
        // Removal clears the node's link, so the iterator must have fetched the successor before
        // it returned the node.
        table.remove(node);
    }
    EXPECT_EQ(seen.size(), nodes.size());
    EXPECT_EQ(table.size(), 0u);

    base::HashTable<Node> empty;
    base::HashTable<Node>::Iterator none(empty);
    EXPECT_FALSE(none.next(node));
}

TEST(HashTable, TakeBucketAndClear) {
    base::HashTable<Node> table(2);
    // Four buckets use the top two bits: a and b fall into bucket 0 and c into bucket 3.
    Node a(0x00000000), b(0x10000000), c(0xC0000000);
    table.insert(&a);
    table.insert(&b);
    table.insert(&c);
    Node *chain = table.takeBucket(0);
    EXPECT_EQ(chain, &b);
    EXPECT_EQ(b.next, &a);
    // Taking a bucket detaches its whole chain, still linked, and lowers the size by its length,
    // here from 3 to 1. An empty bucket gives null and leaves the size alone.
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.takeBucket(1), nullptr);
    EXPECT_EQ(table.size(), 1u);
    // Clearing drops the links without deleting nodes, which live on the stack here.
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.getBucketAt(3), nullptr);
}

TEST(RehashBuckets, SplitsByTheNewMaskBit) {
    Node a(0), b(1), c(2), d(3);
    // The parentheses zero the array, which gives the first chain its null end. It comes from
    // new[] because the rehash replaces the array through the reference, and the test releases the
    // final one with delete[].
    Node **buckets = new Node *[1]();
    uint32_t mask = 0;
    // Chain d c b a.
    for (Node *n : {&a, &b, &c, &d}) {
        n->next = buckets[0];
        buckets[0] = n;
    }
    // The chain is walked as d, c, b, a and each node is pushed at the front of its new bucket, so
    // the even hashes end up as a, c and the odd ones as b, d.
    base_rehashBuckets(buckets, mask);
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(buckets[0], &a);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.next, nullptr);
    EXPECT_EQ(buckets[1], &b);
    EXPECT_EQ(b.next, &d);
    EXPECT_EQ(d.next, nullptr);

    base_rehashBuckets(buckets, mask);
    // The mask is the bucket count less one, so it goes from 0 to 1 to 3. With four buckets each
    // of the hashes 0 to 3 has a bucket to itself.
    EXPECT_EQ(mask, 3u);
    for (Node *n : {&a, &b, &c, &d}) {
        EXPECT_EQ(buckets[n->hash & mask], n);
        EXPECT_EQ(n->next, nullptr);
    }
    delete[] buckets;
}

#ifndef NDEBUG
// The test build checks the callers' guarantee: a node inserted twice would chain to itself.
TEST(HashTableDeathTest, ANodeInsertedTwiceStopsTheTestBuild) {
    base::HashTable<Node> table;
    Node node(7);
    table.insert(&node);
    // The asserted condition compares the node with the head of its chain, so the second insert
    // comes while the node is still first. It runs in a child process, whose error output must
    // match the pattern.
    EXPECT_DEATH(table.insert(&node), "hashtable.h:[0-9]+: assertion failed: \\*head != node");
}
#endif

} // namespace
