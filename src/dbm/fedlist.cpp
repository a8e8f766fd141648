// Federation list handling: emptying, assignment, moving nodes, removal of covered zones, convex hull
// and rebuilding for another set of clocks.
#include "base/intutils.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"

namespace dbm {

void fed_t::setEmpty() {
    // An empty federation keeps its body, so no new one is created for a shared empty list.
    if (!isEmpty())
        setDimension(getDimension());
}

void fed_t::setDimension(uint32_t dim) {
    // A sole owner empties its body in place. A shared body is left untouched for its other
    // holders; this federation just gives up its reference and starts a new body.
    if (ifed_->refcount == 1) {
        fdbm_t::releaseList(ifed_->head);
        ifed_->head = nullptr;
        ifed_->size = 0;
        ifed_->dim = dim;
    } else {
        --ifed_->refcount;
        ifed_ = ifed_t::create(dim, 0, nullptr);
    }
}

fed_t &fed_t::operator=(const dbm_t &z) {
    // An empty zone gives an empty federation rather than a list holding an empty zone, but its
    // dimension is still taken over.
    if (z.isEmpty()) {
        setDimension(z.getDimension());
        return *this;
    }
    // The new node takes its reference before the old nodes go, so z may be one of them.
    fdbm_t *node = fdbm_t::create(nullptr);
    node->zone = z;
    if (ifed_->refcount == 1) {
        fdbm_t *old = ifed_->head;
        ifed_->head = node;
        ifed_->size = 1;
        ifed_->dim = z.getDimension();
        // Released last, because z may sit in one of these nodes and its dimension is still read
        // above.
        fdbm_t::releaseList(old);
    } else {
        --ifed_->refcount;
        ifed_ = ifed_t::create(z.getDimension(), 1, node);
    }
    return *this;
}

fed_t &fed_t::operator=(const raw_t *m) {
    const uint32_t dim = getDimension();
    // The copy is made before a node is changed or released, so m may be the matrix of one of the
    // current zones. m must have this federation's dimension, which does not change.
    dbm_t fresh = dbm_t::adopt(idbm_t::copyOf(m, dim));
    if (ifed_->refcount == 1 && ifed_->size == 1) {
        ifed_->head->zone = fresh;
    } else if (ifed_->refcount == 1) {
        fdbm_t::releaseList(ifed_->head);
        ifed_->head = fdbm_t::create(nullptr);
        ifed_->head->zone = fresh;
        ifed_->size = 1;
    } else {
        --ifed_->refcount;
        fdbm_t *node = fdbm_t::create(nullptr);
        node->zone = fresh;
        ifed_ = ifed_t::create(dim, 1, node);
    }
    return *this;
}

void fed_t::setInit() {
    const uint32_t dim = getDimension();
    // Leaves the body alone if the result is already in place. The size test comes first because
    // an empty list has no head to read.
    if (size() == 1 && dbm_isUnconstrained(head()->zone.const_dbm(), dim))
        return;
    dbm_t z(dim);
    z.setInit();
    *this = z;
}

void fed_t::setZero() {
    const uint32_t dim = getDimension();
    // The zero zone has RAW_LE_ZERO in all dim * dim entries, so one comparison over the whole
    // matrix recognises it.
    if (size() == 1 && base_differsFrom(head()->zone.const_dbm(), size_t(dim) * dim, RAW_LE_ZERO) == 0)
        return;
    dbm_t z(dim);
    z.setZero();
    *this = z;
}

void fed_t::appendEnd(fed_t &other) {
    takeZones(other, false);
}

void fed_t::appendBegin(fed_t &other) {
    takeZones(other, true);
}

void fed_t::append(fed_t &other) {
    // Puts the shorter list in front to keep the walk to its end short, so the order of the result
    // depends on the sizes. Code that needs a fixed order, such as a skip count for mergeReduce,
    // must use appendEnd or appendBegin.
    takeZones(other, other.size() < size());
}

void fed_t::takeZones(fed_t &other, bool otherFirst) {
    // Moving a list behind itself would close it into a ring and leave the federation empty.
    if (other.isEmpty() || &other == this)
        return;
    // Both bodies must be private, since nodes leave one list and join the other. This also
    // separates two federations that shared one body, and other.ifed_ may be read only afterwards.
    setMutable();
    other.setMutable();
    ifed_t *o = other.ifed_;
    ifed_->head =
        otherFirst ? fdbm_t::appendList(o->head, ifed_->head) : fdbm_t::appendList(ifed_->head, o->head);
    ifed_->size += o->size;
    o->head = nullptr;
    o->size = 0;
}

// out needs room for size() entries. Ownership of the nodes passes to the caller, and their next
// pointers still hold the old links until setNodes or the caller resets them.
size_t fed_t::takeNodes(fdbm_t **out) {
    if (isEmpty())
        return 0;
    setMutable();
    size_t n = 0;
    for (fdbm_t *node = ifed_->head; node != fdbm_t::listEnd; node = node->next)
        out[n++] = node;
    ifed_->head = nullptr;
    ifed_->size = 0;
    return n;
}

void fed_t::setNodes(fdbm_t **nodes, size_t n) {
    // Releases whatever the federation still holds before it takes over the given nodes.
    setEmpty();
    if (n == 0)
        return;
    for (size_t k = 0; k + 1 < n; ++k)
        nodes[k]->next = nodes[k + 1];
    // The last node may still point to a node that the caller has removed, so the chain must be
    // ended explicitly.
    nodes[n - 1]->next = nullptr;
    setMutable();
    ifed_->head = nodes[0];
    ifed_->size = n;
}

void fed_t::pushNode(fdbm_t *node) {
    setMutable();
    node->next = ifed_->head;
    ifed_->head = node;
    ++ifed_->size;
}

bool fed_t::removeZone(const dbm_t &z) {
    setMutable();
    for (fdbm_t **link = &ifed_->head; *link != fdbm_t::listEnd; link = &(*link)->next) {
        if ((*link)->zone.sameAs(z)) {
            fdbm_t::removeAt(link, ifed_->size);
            return true;
        }
    }
    return false;
}

void fed_t::removeEmptyZones() {
    setMutable();
    for (fdbm_t **link = &ifed_->head; *link != fdbm_t::listEnd;) {
        if ((*link)->zone.isEmpty())
            fdbm_t::removeAt(link, ifed_->size);
        else
            link = &(*link)->next;
    }
}

dbm_t fed_t::zoneOwning(const raw_t *m) const {
    // Compares addresses, not contents. A hit returns a zone that shares the matrix and so keeps
    // it alive while the caller changes the list; otherwise m is not from this list and the
    // returned zone is a mere placeholder.
    for (const fdbm_t *n = ifed_->head; n != fdbm_t::listEnd; n = n->next)
        if (n->zone.const_dbm() == m)
            return n->zone;
    return dbm_t(ifed_->dim);
}

bool fed_t::removeIncluded(const raw_t *m, uint32_t dim) {
    // m may be the matrix of a zone that the loop releases; the later comparisons still read it.
    const dbm_t operand = zoneOwning(m);
    setMutable();
    // Ends up false if a remaining zone strictly contains m, so true tells the caller that no
    // single zone here covers m.
    bool result = true;
    for (fdbm_t **link = &ifed_->head; *link != fdbm_t::listEnd;) {
        const relation_t r = dbm_compare((*link)->zone.const_dbm(), m, dim);
        if (r == SUBSET || r == EQUAL) {
            fdbm_t::removeAt(link, ifed_->size);
        } else {
            if (r == SUPERSET)
                result = false;
            link = &(*link)->next;
        }
    }
    return result;
}

void fed_t::removeIncludedIn(const fed_t &other) {
    // With a shared body every zone is contained in itself, so nothing remains.
    if (ifed_ == other.ifed_) {
        setEmpty();
        return;
    }
    if (other.isEmpty())
        return;
    setMutable();
    for (fdbm_t **link = &ifed_->head; *link != fdbm_t::listEnd;) {
        const dbm_t &z = (*link)->zone;
        if (z.isEmpty())
            fdbm_t::removeAt(link, ifed_->size);
        else if (z.getDimension() == other.getDimension() && other.hasZoneContaining(z))
            fdbm_t::removeAt(link, ifed_->size);
        else
            link = &(*link)->next;
    }
}

void ifed_t::removeIncludedZones(uint32_t d) {
    if (size < 2)
        return;
    for (fdbm_t **a = &head; *a != fdbm_t::listEnd;) {
        bool aRemoved = false;
        for (fdbm_t **b = &(*a)->next; *b != fdbm_t::listEnd;) {
            const relation_t r = dbm_compare((*a)->zone.const_dbm(), (*b)->zone.const_dbm(), d);
            // Of two equal zones the earlier one stays. Removing through b leaves it at the next
            // node, so it does not advance here.
            if (r == SUPERSET || r == EQUAL) {
                fdbm_t::removeAt(b, size);
            } else if (r == SUBSET) {
                // The zone at a is gone and a already refers to its successor, so the inner loop
                // must stop and the outer one must not advance.
                fdbm_t::removeAt(a, size);
                aRemoved = true;
                break;
            } else {
                b = &(*b)->next;
            }
        }
        if (!aRemoved)
            a = &(*a)->next;
    }
}

// Equal zones are removed from a and kept in b, so a set present in both lists survives exactly
// once. The counts are passed by reference and follow each removal.
void fdbm_t::removeIncludedBetween(fdbm_t **a, size_t &na, fdbm_t **b, size_t &nb) {
    while (*a != listEnd) {
        bool aRemoved = false;
        for (fdbm_t **bLink = b; *bLink != listEnd;) {
            const relation_t r = (*a)->zone.relation((*bLink)->zone);
            if (r == SUPERSET) {
                removeAt(bLink, nb);
            } else if (r == SUBSET || r == EQUAL) {
                removeAt(a, na);
                aRemoved = true;
                break;
            } else {
                bLink = &(*bLink)->next;
            }
        }
        if (!aRemoved)
            a = &(*a)->next;
    }
}

void ifed_t::removeIncludedBetween(ifed_t &other) {
    fdbm_t::removeIncludedBetween(&head, size, &other.head, other.size);
}

void fed_t::removeRedundant() {
    if (size() < 2)
        return;
    const uint32_t dim = getDimension();
    fdbm_t **link = &ifed_->head;
    while (*link != fdbm_t::listEnd) {
        // p is taken off the list before the test, as it would otherwise cover itself. With
        // 0<=x<=4, 3<=x<=8 and 2<=x<=6, the first two are put back, while the third lies in no
        // single other zone but is covered by their union and goes.
        fdbm_t *p = *link;
        *link = p->next;
        --ifed_->size;
        if (ifed_->size == 0) {
            p->next = nullptr;
            *link = p;
            ifed_->size = 1;
            return;
        }
        // Cheap case first: if p contains all other zones, it alone is the result and the costlier
        // union test is not needed.
        bool restInside = true;
        for (const fdbm_t *n = ifed_->head; n != fdbm_t::listEnd && restInside; n = n->next)
            restInside = dbm_isIncludedIn(n->zone.const_dbm(), p->zone.const_dbm(), dim);
        if (restInside) {
            fdbm_t::releaseList(ifed_->head);
            p->next = nullptr;
            ifed_->head = p;
            ifed_->size = 1;
            return;
        }
        // The rest of the list, viewed as a federation without owning it.
        fed_t rest(ifed_t::create(dim, ifed_->size, ifed_->head));
        const bool covered = p->zone <= rest;
        // The view borrowed the nodes, so it must let go of them before its destructor runs, or
        // they would be released while still in this list.
        rest.ifed_->head = nullptr;
        rest.ifed_->size = 0;
        if (covered) {
            p->remove();
            if (ifed_->size < 2)
                return;
        } else {
            // Puts p back in its old position and moves past it, so each zone is tested once.
            p->next = *link;
            *link = p;
            ++ifed_->size;
            link = &p->next;
        }
    }
}

void fed_t::convexHull() {
    if (size() <= 1)
        return;
    setMutable();
    fdbm_t *first = ifed_->head;
    const uint32_t dim = getDimension();
    for (fdbm_t *n = first->next; n != fdbm_t::listEnd;) {
        // The successor is saved first because n is removed before the loop moves on.
        fdbm_t *next = n->next;
        first->zone.convexUnionWith(n->zone.const_dbm(), dim);
        n->remove();
        n = next;
    }
    // The old successor has been removed, so the link must be cut.
    first->next = nullptr;
    ifed_->size = 1;
}

fed_t &fed_t::operator+=(const dbm_t &zone) {
    // The argument may be a zone of this very list, which folding into the hull releases.
    const dbm_t z = zone;
    // The federation is folded into a single zone even when z turns out to be empty.
    convexHull();
    if (z.isEmpty())
        return *this;
    if (isEmpty()) {
        *this = z;
    } else {
        setMutable();
        ifed_->head->zone.convexUnionWith(z.const_dbm(), getDimension());
    }
    return *this;
}

fed_t &fed_t::operator+=(const raw_t *m) {
    convexHull();
    if (isEmpty()) {
        *this = m;
    } else {
        setMutable();
        ifed_->head->zone.convexUnionWith(m, getDimension());
    }
    return *this;
}

fed_t &fed_t::operator+=(const fed_t &other) {
    convexHull();
    if (other.isEmpty())
        return *this;
    const uint32_t dim = getDimension();
    // The hull of other is built in a local zone, so other keeps its list and this federation is
    // changed in one step at the end.
    dbm_t hull = other.head()->zone;
    for (const fdbm_t *n = other.head()->next; n != fdbm_t::listEnd; n = n->next)
        hull.convexUnionWith(n->zone.const_dbm(), dim);
    if (isEmpty()) {
        *this = hull;
    } else {
        setMutable();
        ifed_->head->zone.convexUnionWith(hull.const_dbm(), dim);
    }
    return *this;
}

void fed_t::changeClocks(const uint32_t *oldBits, const uint32_t *newBits, size_t words, uint32_t *table) {
    // With the same clocks nothing is done, and table is not written either.
    if (base_areIntsEqual(oldBits, newBits, words))
        return;
    uint32_t newDim = 0;
    // The new dimension is the number of set bits: a single word 1011 in binary gives 3.
    for (size_t w = 0; w < words; ++w)
        newDim += uint32_t(__builtin_popcount(newBits[w]));
    // Without zones there is nothing to rebuild, but the caller still gets its index table and the
    // dimension changes.
    if (isEmpty()) {
        base_bitsToIndices(newBits, words, table);
        setDimension(newDim);
        return;
    }
    // Only the reference clock can remain, so all zones collapse into the one zone of dimension 1
    // and its index is 0.
    if (newDim < 2) {
        dbm_t one(1);
        one.setInit();
        *this = one;
        table[0] = 0;
        return;
    }
    // One entry for each possible bit position in the clock sets.
    int32_t resizeTable[32 * words];
    dbm_buildResizeTable(oldBits, newBits, words, table, resizeTable);
    resize(resizeTable, newDim);
}

void fed_t::resize(const int32_t *table, uint32_t newDim) {
    if (isEmpty()) {
        setDimension(newDim);
        return;
    }
    if (newDim < 2) {
        dbm_t one(1);
        one.setInit();
        *this = one;
        return;
    }
    setMutable();
    for (fdbm_t *n = ifed_->head; n != fdbm_t::listEnd; n = n->next) {
        const uint32_t oldDim = n->zone.getDimension();
        // Each zone gets a newly allocated matrix instead of being resized in place, so other
        // holders of the old matrix are unaffected. Its single reference is the one handed to
        // adopt().
        idbm_t *b = idbm_t::allocate(newDim);
        b->info = newDim;
        b->refcount = 1;
        dbm_resizeByTable(b->matrix(), n->zone.const_dbm(), newDim, oldDim, table);
        // Assigned only after the resize has read the old matrix, which this may release.
        n->zone = dbm_t::adopt(b);
    }
    // Set after the loop, when all zones have the new dimension.
    ifed_->dim = newDim;
}

} // namespace dbm
