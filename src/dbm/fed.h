#pragma once
// Federations: finite unions of zones of one dimension. dbm::fed_t is a one-pointer handle to a
// shared, pooled body (dbm::ifed_t) holding a list of pooled nodes (dbm::fdbm_t); the body is copied
// on write. No list ever holds an empty zone between operations.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dbm/constraints.h"
#include "dbm/zone.h"

namespace dbm {

/// Node of a federation's zone list. Code outside the library may walk lists directly; it stops at
/// listEnd and skips nodes whose zone is empty.
struct fdbm_t {
    fdbm_t *next;
    dbm_t zone;

    static constexpr fdbm_t *listEnd = nullptr;

    /// A pooled node with the given next field and an empty zone (the caller sets the zone).
    static fdbm_t *create(fdbm_t *next);
    /// New nodes sharing the zones of list, linked in front of tail, in reverse order.
    static fdbm_t *copy(const fdbm_t *list, fdbm_t *tail);
    /// b linked behind the last node of a; returns a, or b when a is null.
    static fdbm_t *appendList(fdbm_t *a, fdbm_t *b);
    /// Releases every node's zone and returns the nodes to the pool.
    static void releaseList(fdbm_t *list);
    /// Releases this node's zone and returns it to the pool.
    void remove();
    /// Unlinks the node at *link (which then points to its successor), releases it and lowers size.
    static void removeAt(fdbm_t **link, size_t &size) {
        fdbm_t *n = *link;
        *link = n->next;
        n->remove();
        --size;
    }
    /// Returns the node to the pool without touching the zone reference (already released).
    void free();
    /// For every zone A of list a, and every zone B of list b from its start each time, by the zone
    /// handle's relation: B is removed when A strictly contains it; A is removed, and the next A taken,
    /// when B contains or equals it. The counts na and nb follow the removals.
    static void removeIncludedBetween(fdbm_t **a, size_t &na, fdbm_t **b, size_t &nb);
    /// Z - S for the zone of node (consumed with its reference): disjoint fragments, their number
    /// first. graph is S's minimal graph without trivial lower bounds, count its constraint count.
    static std::pair<size_t, fdbm_t *> subtract(fdbm_t *node, const raw_t *S, uint32_t dim,
                                                const uint32_t *graph, size_t words, size_t count);
};

/// Shared body of a federation.
struct ifed_t {
    size_t size; ///< number of zones; link of the pool's free list while resting
    fdbm_t *head;
    uint32_t refcount;
    uint32_t dim;

    static ifed_t *create(uint32_t dim, size_t size, fdbm_t *head);
    /// For a body whose refcount reached 0: releases the list and returns the body to the pool.
    static void destroy(ifed_t *body);
    /// Hash independent of the order of the zones.
    uint32_t hash(uint32_t seed = 0) const;

    void removeIncludedZones(uint32_t dim);
    void removeIncludedBetween(ifed_t &other);
    void intersectWith(const dbm_t &z);
    void intersectWith(const raw_t *m, uint32_t dim);
    /// Replaces zones by convex unions that add nothing; candidates start at list position
    /// max(skip, 1); effort 0, 1 or 2 selects how hard a merge is proved.
    void mergeReduce(uint32_t dim, size_t skip = 0, int effort = 0);
    static void setMergeHeuristic(bool on);
};

class fed_t {
public:
    /// Empty federation of dimension dim.
    explicit fed_t(uint32_t dim = 1);
    /// {z} (empty for an empty z).
    explicit fed_t(const dbm_t &z);
    /// {copy of m}.
    fed_t(const raw_t *m, uint32_t dim);
    /// Handle over a body (takes over one reference).
    explicit fed_t(ifed_t *body) : ifed_(body) {}
    fed_t(const fed_t &other) : ifed_(other.ifed_) { ++ifed_->refcount; }
    fed_t &operator=(const fed_t &other) {
        ++other.ifed_->refcount;
        release();
        ifed_ = other.ifed_;
        return *this;
    }
    ~fed_t() { release(); }

    ifed_t *ifed() const { return ifed_; }
    uint32_t getDimension() const { return ifed_->dim; }
    size_t size() const { return ifed_->size; }
    bool isEmpty() const { return ifed_->size == 0; }
    const fdbm_t *head() const { return ifed_->head; }
    /// Copy on write of the body (zones are shared, not copied).
    void setMutable();

    // Queries.
    raw_t getSupremum(uint32_t x) const;
    raw_t getInfimum(uint32_t x) const;
    bool isCutBy(uint32_t i, uint32_t j, raw_t c) const;
    bool satisfies(uint32_t i, uint32_t j, raw_t c) const;
    /// Whether time can pass for ever in some zone, the clocks in stopped standing still (as for upStop).
    bool isUnbounded(const uint32_t *stopped = nullptr) const;
    bool isIncludedIn(const raw_t *m, uint32_t dim) const;
    bool isIncludedIn(const dbm_t &z) const;
    bool hasZoneContaining(const raw_t *m, uint32_t dim) const;
    bool hasZoneContaining(const dbm_t &z) const;
    bool hasNoZoneInside(const raw_t *m, uint32_t dim) const;
    bool intersects(const raw_t *m, uint32_t dim) const;
    bool intersects(const dbm_t &z) const;
    bool intersects(const fed_t &other) const;
    bool contains(const int32_t *v, uint32_t dim) const;
    bool contains(const double *v, uint32_t dim) const;
    bool containsOrigin() const;
    bool hasZone(const raw_t *m, uint32_t dim) const;
    bool hasZone(const dbm_t &z) const;
    bool holds(const dbm_t &z) const;
    bool hasEmptyZone() const;
    bool hasZoneWithNoExactClock() const;
    int32_t maxBoundedDifference(uint32_t k) const;
    /// Whether every zone has every upper bound strictly above m's: each then keeps its whole past
    /// when m is subtracted, as it leaves m upwards.
    bool everyZoneAboveUpperBounds(const raw_t *m) const;
    void getMatrices(const raw_t **out) const;
    void intern();
    relation_t relation(const fed_t &other) const;
    relation_t relation(const raw_t *m, uint32_t dim) const;
    relation_t relation(const dbm_t &z) const;
    relation_t exactRelation(const dbm_t &z) const;
    dbm_t getUnboundedBox(const int32_t *maxBounds) const;
    void getValuation(double *v, uint32_t dim, bool *freeFlags = nullptr) const;
    std::string toString(const ClockAccessor &accessor, bool full = false) const;
    bool delayToEnter(const double *v, uint32_t dim, double *delay, double *bound, bool *strict,
                      const uint32_t *stopped) const;
    bool maxBackDelay(const double *v, uint32_t dim, double *delay, double limit) const;

    // Zone-wise operations.
    void up();
    void upStop(const uint32_t *stopped);
    void down();
    void downStop(const uint32_t *stopped);
    void freeClock(uint32_t x);
    void freeUp(uint32_t x);
    void freeDown(uint32_t x);
    void freeAllUp();
    void freeAllDown();
    void weakenAll();
    void weakenUpper(uint32_t x);
    void weakenLower(uint32_t x);
    void updateValue(uint32_t x, int32_t v);
    void updateClock(uint32_t x, uint32_t y);
    void updateIncrement(uint32_t x, int32_t v);
    void update(uint32_t x, uint32_t y, int32_t v);
    void swapClocks(uint32_t x, uint32_t y);
    void extrapolateMaxBounds(const int32_t *max);
    void extrapolateLUBounds(const int32_t *lower, const int32_t *upper);
    void extrapolateMaxBoundsDiagonal(const int32_t *max);
    void extrapolateLUBoundsDiagonal(const int32_t *lower, const int32_t *upper);
    bool constrain(uint32_t i, uint32_t j, raw_t c);
    bool constrain(uint32_t x, int32_t v);
    bool constrain(const constraint_t *cs, size_t n);
    bool constrain(const uint32_t *table, const constraint_t *cs, size_t n);
    bool constrain(const uint32_t *table, const std::vector<constraint_t> &cs);
    void strictenUpper();
    void strictenLower();
    int32_t zeroOtherClocks(uint32_t x);

    // Lists, assignment and convex hull.
    void setEmpty();
    void setDimension(uint32_t dim);
    fed_t &operator=(const dbm_t &z);
    fed_t &operator=(const raw_t *m);
    void setInit();
    void setZero();
    void appendEnd(fed_t &other);
    void appendBegin(fed_t &other);
    void append(fed_t &other);
    size_t takeNodes(fdbm_t **out);
    void setNodes(fdbm_t **nodes, size_t n);
    void pushNode(fdbm_t *node);
    bool removeZone(const dbm_t &z);
    void removeEmptyZones();
    bool removeIncluded(const raw_t *m, uint32_t dim);
    void removeIncludedIn(const fed_t &other);
    void removeRedundant();
    void convexHull();
    fed_t &operator+=(const dbm_t &z);
    fed_t &operator+=(const raw_t *m);
    fed_t &operator+=(const fed_t &other);
    void changeClocks(const uint32_t *oldBits, const uint32_t *newBits, size_t words, uint32_t *table);
    void resize(const int32_t *table, uint32_t newDim);

    // Set algebra.
    fed_t &operator-=(const raw_t *S);
    fed_t &operator-=(const dbm_t &z);
    fed_t &operator-=(const fed_t &other);
    /// Core of the subtraction, for an unshared, non-empty federation.
    void subtractDBM(const raw_t *S, uint32_t dim);
    fed_t &subtractDown(const raw_t *S);
    fed_t &subtractDown(const dbm_t &z);
    fed_t &subtractDown(const fed_t &other);
    fed_t &operator|=(const dbm_t &z);
    fed_t &operator|=(const raw_t *m);
    fed_t &operator|=(const fed_t &other);
    fed_t &stealUnion(fed_t &other);
    fed_t &operator&=(const dbm_t &z);
    fed_t &operator&=(const raw_t *m);
    fed_t &operator&=(const fed_t &other);
    void splitExtrapolate(const constraint_t *begin, const constraint_t *end, const int32_t *max);

    // Exact inclusion and reductions.
    bool operator<=(const fed_t &other) const;
    bool covers(const raw_t *m, uint32_t dim) const;
    relation_t pointSetRelation(const raw_t *m, uint32_t dim) const;
    relation_t pointSetRelation(const fed_t &other) const;
    fed_t &hullReduce();
    fed_t &groupReduce();
    fed_t &clusterReduce();

    // Predecessors and boundaries.
    void timedPredecessor(const dbm_t &bad, const raw_t *invariant = nullptr);
    void timedPredecessor(const raw_t *bad, uint32_t dim, const raw_t *invariant = nullptr);
    void timedPredecessor(const fed_t &bad, const raw_t *invariant = nullptr);
    bool isInTimedPredecessor(const fed_t &good, const fed_t &bad) const;
    void extendByOpenUnit();
    static fed_t boundedZones(const fed_t &f);
    static fed_t unboundedZones(const fed_t &f);
    static fed_t upperBoundary(const fed_t &f);
    static fed_t lowerBoundary(const fed_t &f);

private:
    void release() {
        if (--ifed_->refcount == 0)
            ifed_t::destroy(ifed_);
    }
    /// Moves other's zones into this list, in front of this federation's own when otherFirst (both made
    /// unshared first; nothing at all when other is empty); other is left empty.
    void takeZones(fed_t &other, bool otherFirst);
    /// Merge-reduces the zones from list position skip on (effort 0).
    void mergeAfter(size_t skip);
    /// A handle to the zone of this list whose matrix is m (empty when m lies elsewhere): held by an
    /// operation that releases zones of the list, it keeps an operand taken from the list alive.
    dbm_t zoneOwning(const raw_t *m) const;
    template <class Op> void forEachZone(Op op);
    template <class Op> bool forEachZoneDropEmpty(Op op);

    ifed_t *ifed_;
};

/// z - S as a new federation.
fed_t subtract(const dbm_t &z, const raw_t *S);
fed_t subtract(const dbm_t &z, const dbm_t &s);
fed_t subtract(const raw_t *Z, const raw_t *S, uint32_t dim);

} // namespace dbm
