#pragma once

// The system's 64-bit block hash and the growth of mask-indexed bucket arrays.

#include <cstddef>
#include <cstdint>

/// 64-bit hash of a byte block. Uses the MurmurHash64A constant but combines
/// words as (h*m)^k and finishes with a first shift of 45, so it is not
/// MurmurHash64A. Bit-state hashing and every table's order depend on its exact
/// values. Callers that need 32 bits take the low half.
uint64_t base_hash64(const void *data, uint64_t length, uint32_t seed);

/// Doubles a mask-indexed array of intrusive chains (node: next pointer, then
/// a uint32_t hash; node->next and node->hash must be accessible). The nodes
/// of old bucket i move to bucket i or i+n (n = old mask + 1) by the bit n of
/// their hash; within a chain their order is reversed. The old array must have
/// come from new[] and is freed.
template <class Node> void base_rehashBuckets(Node **&buckets, uint32_t &mask) {
    const uint32_t n = mask + 1;
    Node **grown = new Node *[2 * static_cast<size_t>(n)]();
    for (uint32_t i = 0; i < n; ++i) {
        Node *node = buckets[i];
        while (node != nullptr) {
            Node *next = node->next;
            Node **head = &grown[i + ((node->hash & n) != 0 ? n : 0)];
            node->next = *head;
            *head = node;
            node = next;
        }
    }
    delete[] buckets;
    buckets = grown;
    mask = 2 * n - 1;
}
