// Federation structure: pools, lifetime, copy on write and the queries that read a federation.
#include "dbm/fed.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <stdexcept>

#include "base/hash.h"
#include "base/intutils.h"
#include "dbm/dbm.h"

namespace dbm {

// ---- Nodes and bodies ------------------------------------------------------------------------------

fdbm_t *fdbm_t::create(fdbm_t *next) {
    fdbm_t *node = static_cast<fdbm_t *>(dbm_nodePool().take());
    node->next = next;
    // The pool hands out raw memory, so the zone is built in place. Assigning to it without this
    // would make dbm_t treat leftover bytes as a zone it holds.
    new (&node->zone) dbm_t(1);
    return node;
}

fdbm_t *fdbm_t::copy(const fdbm_t *list, fdbm_t *tail) {
    // Each new node goes in front of the previous one: copying A, B, C before tail T gives C, B,
    // A, T. Assigning the zone handle shares the matrix, so the cost is one node per zone.
    for (; list != listEnd; list = list->next) {
        tail = create(tail);
        tail->zone = list->zone;
    }
    return tail;
}

fdbm_t *fdbm_t::appendList(fdbm_t *a, fdbm_t *b) {
    if (a == nullptr)
        return b;
    // The walk is linear in the length of a. The two lists must not share nodes, or the link
    // closes a cycle and later walks do not end.
    fdbm_t *last = a;
    while (last->next != nullptr)
        last = last->next;
    last->next = b;
    return a;
}

void fdbm_t::releaseList(fdbm_t *list) {
    while (list != listEnd) {
        // The successor is read first, because remove() gives the node back to the pool and its
        // fields may then no longer be read.
        fdbm_t *next = list->next;
        list->remove();
        list = next;
    }
}

void fdbm_t::remove() {
    // No destructor runs for a pooled node, so the zone's reference has to be dropped here, before
    // the memory goes back.
    zone.setEmpty(1);
    free();
}

void fdbm_t::free() {
    dbm_nodePool().give(this);
}

// Takes ownership of the list at head and starts with the caller's single reference. The size is
// stored as given, so it must equal the number of nodes; it is not checked here.
ifed_t *ifed_t::create(uint32_t dim, size_t size, fdbm_t *head) {
    ifed_t *body = static_cast<ifed_t *>(dbm_fedPool().take());
    body->size = size;
    body->head = head;
    body->refcount = 1;
    body->dim = dim;
    return body;
}

void ifed_t::destroy(ifed_t *body) {
    // The list must go first: once the body rests in the pool, its fields belong to the free list.
    fdbm_t::releaseList(body->head);
    dbm_fedPool().give(body);
}

uint32_t ifed_t::hash(uint32_t seed) const {
    // One hash per zone, kept on the stack. An empty federation still gets one slot, since an
    // array of length zero is not allowed. The loop below fills one slot per node, so it relies on
    // size matching the list.
    uint32_t hashes[size > 0 ? size : 1];
    const uint64_t bytes = uint64_t(dim) * dim * sizeof(raw_t);
    size_t n = 0;
    for (const fdbm_t *node = head; node != fdbm_t::listEnd; node = node->next)
        hashes[n++] = uint32_t(base_hash64(node->zone.const_dbm(), bytes, dim * dim));
    // Sorting makes the result independent of list order, which matters because setMutable()
    // reverses the list of a federation without changing its set.
    base_sortUints(hashes, n);
    return uint32_t(base_hash64(hashes, n * sizeof(uint32_t), seed));
}

// ---- Handle ----------------------------------------------------------------------------------------

fed_t::fed_t(uint32_t dim) : ifed_(ifed_t::create(dim, 0, nullptr)) {}

fed_t::fed_t(const dbm_t &z) : ifed_(nullptr) {
    // An empty zone becomes an empty list, not a node with an empty zone: isEmpty() looks at size
    // alone and depends on this.
    if (z.isEmpty()) {
        ifed_ = ifed_t::create(z.getDimension(), 0, nullptr);
    } else {
        fdbm_t *node = fdbm_t::create(nullptr);
        node->zone = z;
        ifed_ = ifed_t::create(z.getDimension(), 1, node);
    }
}

// The matrix is copied and stored without an emptiness test, so m must describe a non-empty zone.
fed_t::fed_t(const raw_t *m, uint32_t dim) : ifed_(nullptr) {
    fdbm_t *node = fdbm_t::create(nullptr);
    node->zone = dbm_t::adopt(idbm_t::copyOf(m, dim));
    ifed_ = ifed_t::create(dim, 1, node);
}

// Call this before changing the list or a node through this handle; otherwise every other handle
// on the body sees the change. Node pointers taken earlier still belong to the old body, and the
// copy lists the zones in reverse order.
void fed_t::setMutable() {
    if (ifed_->refcount == 1)
        return;
    // At least one other handle remains after this decrement, so the old body stays alive while
    // its fields and list are read on the next line.
    --ifed_->refcount;
    ifed_ = ifed_t::create(ifed_->dim, ifed_->size, fdbm_t::copy(ifed_->head, nullptr));
}

// ---- Queries ---------------------------------------------------------------------------------------

raw_t fed_t::getSupremum(uint32_t x) const {
    // Starts at the smallest raw value so that any zone's bound replaces it. This value is also
    // what an empty federation returns.
    raw_t best = raw_t(0x80000000u);
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        best = std::max(best, n->zone(x, 0));
    return best;
}

raw_t fed_t::getInfimum(uint32_t x) const {
    // Row 0 holds negated lower bounds, so the largest raw value is the loosest one: for zones
    // with x >= 2 and x >= 7 the constants are -2 and -7, and the bound for 2 is returned.
    raw_t best = raw_t(0x80000000u);
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        best = std::max(best, n->zone(0, x));
    return best;
}

bool fed_t::isCutBy(uint32_t i, uint32_t j, raw_t c) const {
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (n->zone(i, j) > c)
            return true;
    return false;
}

bool fed_t::satisfies(uint32_t i, uint32_t j, raw_t c) const {
    // A zone meets the constraint if its own bound is already as tight, or if its opposite bound
    // leaves room. For x <= 5, a zone 3 <= x <= 9 passes by the second test, as -3 lies above -5;
    // a zone x >= 7 fails both.
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (c >= n->zone(i, j) || n->zone(j, i) > dbm_negRaw(c))
            return true;
    return false;
}

bool fed_t::isUnbounded(const uint32_t *stopped) const {
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (dbm_isUnboundedAboveStopped(n->zone.const_dbm(), getDimension(), stopped))
            return true;
    return false;
}

// Testing zone by zone loses nothing here, since a union lies inside m exactly when each of its
// parts does. An empty federation is included in any m.
bool fed_t::isIncludedIn(const raw_t *m, uint32_t dim) const {
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (!dbm_isIncludedIn(n->zone.const_dbm(), m, dim))
            return false;
    return true;
}

bool fed_t::isIncludedIn(const dbm_t &z) const {
    if (isEmpty())
        return true;
    if (z.isEmpty())
        return false;
    return isIncludedIn(z.const_dbm(), z.getDimension());
}

// Looks for one single zone that contains m. False does not mean m is uncovered: zones 0 <= x <= 2
// and 1 <= x <= 4 together cover 0 <= x <= 4, but neither does so alone.
bool fed_t::hasZoneContaining(const raw_t *m, uint32_t dim) const {
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (dbm_isIncludedIn(m, n->zone.const_dbm(), dim))
            return true;
    return false;
}

bool fed_t::hasZoneContaining(const dbm_t &z) const {
    return z.isEmpty() || hasZoneContaining(z.const_dbm(), z.getDimension());
}

bool fed_t::hasNoZoneInside(const raw_t *m, uint32_t dim) const {
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (dbm_isIncludedIn(n->zone.const_dbm(), m, dim))
            return false;
    return true;
}

bool fed_t::intersects(const raw_t *m, uint32_t dim) const {
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (dbm_intersects(n->zone.const_dbm(), m, dim))
            return true;
    return false;
}

bool fed_t::intersects(const dbm_t &z) const {
    return !z.isEmpty() && intersects(z.const_dbm(), z.getDimension());
}

bool fed_t::intersects(const fed_t &other) const {
    // A shared body intersects itself as soon as it has a zone, because lists hold no empty ones.
    // This saves the pairwise loop.
    if (ifed_ == other.ifed_)
        return !isEmpty();
    for (const fdbm_t *a = head(); a != fdbm_t::listEnd; a = a->next)
        for (const fdbm_t *b = other.head(); b != fdbm_t::listEnd; b = b->next)
            if (dbm_intersects(a->zone.const_dbm(), b->zone.const_dbm(), getDimension()))
                return true;
    return false;
}

bool fed_t::contains(const int32_t *v, uint32_t dim) const {
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (dbm_containsIntPoint(v, n->zone.const_dbm(), dim))
            return true;
    return false;
}

bool fed_t::contains(const double *v, uint32_t dim) const {
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (dbm_containsRealPoint(v, n->zone.const_dbm(), dim))
            return true;
    return false;
}

bool fed_t::containsOrigin() const {
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (dbm_containsOrigin(n->zone.const_dbm(), getDimension()))
            return true;
    return false;
}

bool fed_t::hasZone(const raw_t *m, uint32_t dim) const {
    if (dim != getDimension())
        return false;
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (base_areIntsEqual(n->zone.const_dbm(), m, size_t(dim) * dim))
            return true;
    return false;
}

bool fed_t::hasZone(const dbm_t &z) const {
    if (z.getDimension() != getDimension())
        return false;
    // The empty zone counts as present in any federation of its dimension, although it is never
    // stored in the list.
    if (z.isEmpty())
        return true;
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (n->zone == z)
            return true;
    return false;
}

bool fed_t::holds(const dbm_t &z) const {
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (n->zone.sameAs(z))
            return true;
    return false;
}

bool fed_t::hasEmptyZone() const {
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (n->zone.isEmpty())
            return true;
    return false;
}

bool fed_t::hasZoneWithNoExactClock() const {
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        if (n->zone.hasNoExactClock())
            return true;
    return false;
}

int32_t fed_t::maxBoundedDifference(uint32_t k) const {
    if (isEmpty())
        return BOUND_MINUS_INFINITY;
    bool found = false;
    int32_t best = BOUND_INFINITY;
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next) {
        const int32_t figure = n->zone.maxBoundedDifference(k);
        // Zones reporting BOUND_INFINITY are left out of the maximum: figures 3, infinity and 7
        // give 7. If all report it, best keeps its initial BOUND_INFINITY. The found flag is
        // needed because no figure could exceed that start value.
        if (figure == BOUND_INFINITY)
            continue;
        if (!found || figure > best)
            best = figure;
        found = true;
    }
    return best;
}

bool fed_t::everyZoneAboveUpperBounds(const raw_t *m) const {
    const uint32_t dim = getDimension();
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next) {
        bool above = true;
        for (uint32_t i = 1; i < dim && above; ++i)
            above = n->zone(i, 0) > m[i * dim];
        if (!above)
            return false;
    }
    return true;
}

// Writes size() pointers, so out must have room for them. They point into the zones' own matrices
// and are valid only while those zones live.
void fed_t::getMatrices(const raw_t **out) const {
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        *out++ = n->zone.const_dbm();
}

// Works on the body without setMutable(), so all handles sharing it get the interned zones.
void fed_t::intern() {
    for (fdbm_t *n = ifed_->head; n != fdbm_t::listEnd; n = n->next)
        n->zone.intern();
}

namespace {

// Zone-wise relation of a federation to a single zone B.
relation_t relationToOne(const fed_t &fed, const raw_t *b, uint32_t dim) {
    if (fed.size() == 1)
        return dbm_compare(fed.head()->zone.const_dbm(), b, dim);
    // SUBSET needs every zone inside b, SUPERSET just one zone that contains it. Against x <= 5,
    // the zones x <= 3 and x <= 5 give both flags, which together make EQUAL.
    bool allInside = true, someContains = false;
    for (const fdbm_t *n = fed.head(); n != fdbm_t::listEnd; n = n->next) {
        const relation_t r = dbm_compare(n->zone.const_dbm(), b, dim);
        allInside = allInside && (r & SUBSET) != 0;
        someContains = someContains || (r & SUPERSET) != 0;
    }
    return relation_t((allInside ? SUBSET : 0) | (someContains ? SUPERSET : 0));
}

} // namespace

// Compares zones pairwise, not as point sets: a zone covered only by several zones jointly is not
// recognised. So a reported inclusion holds, while DIFFERENT may just mean that none was found.
// Use exactRelation() or pointSetRelation() where that matters.
relation_t fed_t::relation(const fed_t &other) const {
    if (ifed_ == other.ifed_)
        return EQUAL;
    const uint32_t dim = getDimension();
    if (dim != other.getDimension())
        return DIFFERENT;
    if (isEmpty())
        return other.isEmpty() ? EQUAL : SUBSET;
    if (other.isEmpty())
        return SUPERSET;
    if (other.size() == 1)
        return relationToOne(*this, other.head()->zone.const_dbm(), dim);
    // Flags for zones already found inside some zone of the other side. Both sizes are at least 1
    // here, since empty federations returned above.
    bool mine[size()];
    bool theirs[other.size()];
    std::fill_n(mine, size(), false);
    std::fill_n(theirs, other.size(), false);
    size_t a = 0;
    for (const fdbm_t *x = head(); x != fdbm_t::listEnd; x = x->next, ++a) {
        size_t b = 0;
        for (const fdbm_t *y = other.head(); y != fdbm_t::listEnd; y = y->next, ++b) {
            // The comparison could only set flags that are already set, so it is skipped.
            if (mine[a] && theirs[b])
                continue;
            const relation_t r = dbm_compare(x->zone.const_dbm(), y->zone.const_dbm(), dim);
            if (r & SUBSET)
                mine[a] = true;
            if (r & SUPERSET)
                theirs[b] = true;
        }
    }
    const bool sub = std::all_of(mine, mine + size(), [](bool f) { return f; });
    const bool super = std::all_of(theirs, theirs + other.size(), [](bool f) { return f; });
    return relation_t((sub ? SUBSET : 0) | (super ? SUPERSET : 0));
}

relation_t fed_t::relation(const raw_t *m, uint32_t dim) const {
    if (dim != getDimension())
        return DIFFERENT;
    // m is taken as non-empty, hence SUBSET and not EQUAL.
    if (isEmpty())
        return SUBSET;
    return relationToOne(*this, m, dim);
}

relation_t fed_t::relation(const dbm_t &z) const {
    if (z.getDimension() != getDimension())
        return DIFFERENT;
    if (isEmpty())
        return z.isEmpty() ? EQUAL : SUBSET;
    if (z.isEmpty())
        return SUPERSET;
    return relationToOne(*this, z.const_dbm(), getDimension());
}

relation_t fed_t::exactRelation(const dbm_t &z) const {
    if (z.getDimension() != getDimension())
        return DIFFERENT;
    const bool sub = isIncludedIn(z);
    const bool super = z <= *this;
    return relation_t((sub ? SUBSET : 0) | (super ? SUPERSET : 0));
}

dbm_t fed_t::getUnboundedBox(const int32_t *maxBounds) const {
    const uint32_t dim = getDimension();
    dbm_t box(dim);
    box.setAboveBounds(maxBounds, dim);
    if (dim < 2)
        return box;
    raw_t *m = box.getDBM();
    // The smallest raw value in row 0 is the tightest lower bound, so the box ends up above the
    // lower bounds of all zones: x >= 2 and x >= 7 leave x >= 7, unless maxBounds already demands
    // more.
    for (uint32_t i = 1; i < dim; ++i)
        for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
            m[i] = std::min(m[i], n->zone(0, i));
    return box;
}

void fed_t::getValuation(double *v, uint32_t dim, bool *freeFlags) const {
    if (isEmpty())
        throw std::out_of_range("No clock valuation for empty federations");
    // Only the first zone is used, so the valuation depends on list order.
    head()->zone.getValuation(v, dim, freeFlags);
}

std::string fed_t::toString(const ClockAccessor &accessor, bool full) const {
    if (isEmpty())
        return "false";
    std::string text;
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next) {
        if (n != head())
            text += " || ";
        text += n->zone.toString(accessor, full);
    }
    return text;
}

bool fed_t::delayToEnter(const double *v, uint32_t dim, double *delay, double *bound, bool *strict,
                         const uint32_t *stopped) const {
    // The bound and its strictness are reported only as a pair; if either pointer is null, neither
    // is written.
    const bool report = bound != nullptr && strict != nullptr;
    *delay = HUGE_VAL;
    if (report) {
        *bound = HUGE_VAL;
        *strict = true;
    }
    // Dimension 1 has no clocks, so any zone is entered at once, without asking the zones.
    if (!isEmpty() && dim == 1) {
        *delay = 0.0;
        if (report) {
            *bound = 0.0;
            *strict = false;
        }
        return true;
    }
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next) {
        double d, b;
        bool s;
        n->zone.delayToEnter(v, dim, &d, &b, &s, stopped);
        // Strictly smaller, so on a tie the first zone's bound and strictness stay. Delays 4, 1.5
        // and infinity give 1.5 with the second zone's pair.
        if (d < *delay) {
            *delay = d;
            if (report) {
                *bound = b;
                *strict = s;
            }
        }
    }
    // HUGE_VAL survives when no zone can be reached, and it lies above DBL_MAX, so this is false
    // exactly then.
    return *delay <= DBL_MAX;
}

bool fed_t::maxBackDelay(const double *v, uint32_t dim, double *delay, double limit) const {
    double point[dim];
    std::copy(v, v + dim, point);
    // Starting at 0 keeps the result from going negative. The delay is written even when the
    // method returns false, which includes the empty federation.
    double best = 0.0;
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next) {
        double d;
        n->zone.maxBackDelay(point, dim, &d, limit);
        best = std::max(best, d);
    }
    *delay = best;
    return best > 0.0;
}

} // namespace dbm
