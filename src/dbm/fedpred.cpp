// Timed predecessors avoiding bad zones, and the operators that select or build parts of a
// federation (bounded and unbounded zones, boundaries, open unit extension).
#include "dbm/dbm.h"
#include "dbm/fed.h"

namespace dbm {

namespace {

// Z past, restricted to the invariant when there is one.
dbm_t pastWithin(const dbm_t &z, const raw_t *invariant) {
    dbm_t d = z;
    d.down();
    // down() can stretch the zone outside the invariant, so the cut comes after it. The result may
    // be empty.
    if (invariant != nullptr)
        d &= invariant;
    return d;
}

void pastWithin(fed_t &f, const raw_t *invariant) {
    f.down();
    if (invariant != nullptr)
        f &= invariant;
}

// Joins t behind r and merges the new zones.
void joinMerged(fed_t &r, fed_t &t) {
    // Handed to mergeReduce as the number of leading zones to skip, so it has to be read before
    // t's zones go in at the end.
    const size_t before = r.size();
    r.appendEnd(t);
    if (!r.isEmpty()) {
        r.setMutable();
        r.ifed()->mergeReduce(r.getDimension(), before, 0);
    }
}

// ({Zd} - bd) joined with ((bd & Z) - b) past, within the invariant.
fed_t predecessorPart(const dbm_t &z, const dbm_t &zd, const dbm_t &b, const dbm_t &bd,
                      const raw_t *invariant) {
    // With one clock, Z = [2,10] and b = [4,6]: Zd is [0,10] and bd is [0,6], so Zd - bd gives
    // (6,10]. bd & Z is [2,6], without b it is [2,4), and its past is [0,4). The result is [0,4)
    // and (6,10].
    fed_t t(zd);
    t -= bd;
    fed_t w(bd);
    w &= z;
    // b has to go before the past is taken. A goal point in b's past but outside b comes before b
    // on its delay line, and as b is convex, no earlier point of that line is in b either.
    w -= b;
    pastWithin(w, invariant);
    joinMerged(t, w);
    return t;
}

} // namespace

void fed_t::timedPredecessor(const dbm_t &bad, const raw_t *invariant) {
    if (bad.isEmpty()) {
        pastWithin(*this, invariant);
        return;
    }
    if (isEmpty())
        return;
    fed_t result(getDimension());
    dbm_t badPast(getDimension());
    // The past of bad is the same for every zone of this federation, so it is computed once, at
    // the first zone that needs it.
    bool haveBadPast = false;
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next) {
        const dbm_t zd = pastWithin(n->zone, invariant);
        fed_t t(zd);
        if (zd.intersects(bad)) {
            if (!haveBadPast) {
                badPast = pastWithin(bad, invariant);
                haveBadPast = true;
            }
            t = predecessorPart(n->zone, zd, bad, badPast, invariant);
        }
        if (!t.isEmpty())
            joinMerged(result, t);
    }
    *this = result;
}

void fed_t::timedPredecessor(const raw_t *bad, uint32_t dim, const raw_t *invariant) {
    timedPredecessor(dbm_t(bad, dim), invariant);
}

void fed_t::timedPredecessor(const fed_t &bad, const raw_t *invariant) {
    // One shared list means that every goal point is also bad, so nothing remains.
    if (ifed_ == bad.ifed_) {
        setEmpty();
        return;
    }
    if (bad.size() == 1) {
        timedPredecessor(bad.head()->zone, invariant);
        return;
    }
    if (bad.isEmpty()) {
        pastWithin(*this, invariant);
        return;
    }
    if (isEmpty())
        return;
    fed_t result(getDimension());
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next) {
        const dbm_t zd = pastWithin(n->zone, invariant);
        const fdbm_t *b1 = bad.head();
        fed_t t(zd);
        if (zd.intersects(b1->zone))
            t = predecessorPart(n->zone, zd, b1->zone, pastWithin(b1->zone, invariant), invariant);
        // A point must avoid every bad zone, hence the intersection. It is exact: if, for each bad
        // zone alone, the delay line meets a goal before that zone, the earliest of these goals
        // comes before all of them. An empty t cannot grow again, so the loop stops.
        for (const fdbm_t *b = b1->next; b != fdbm_t::listEnd && !t.isEmpty(); b = b->next)
            if (zd.intersects(b->zone))
                t &= predecessorPart(n->zone, zd, b->zone, pastWithin(b->zone, invariant), invariant);
        joinMerged(result, t);
    }
    *this = result;
}

namespace {

bool zoneWiseInside(const fed_t &x, const fed_t &y) {
    // The mask accepts EQUAL too, since that value contains the SUBSET bit.
    return (x.relation(y) & SUBSET) != 0;
}

// (Gd - b past) united, without duplicates, with ((G & b past) - b) past.
fed_t escapePart(const fed_t &good, const fed_t &goodPast, const dbm_t &b) {
    dbm_t bPast = b;
    bPast.down();
    fed_t p = goodPast;
    p -= bPast;
    fed_t hit = good;
    hit &= bPast;
    if (!hit.isEmpty()) {
        // As in predecessorPart, b is removed before the past is taken. hit is a local copy that
        // is not read after stealUnion.
        hit -= b;
        hit.down();
        p.stealUnion(hit);
    }
    return p;
}

} // namespace

bool fed_t::isInTimedPredecessor(const fed_t &good, const fed_t &bad) const {
    if (isEmpty())
        return true;
    // This federation is not empty here. Without goals, or with goals and bad zones in one shared
    // list, no goal point lies outside bad, so the answer is false.
    if (good.isEmpty() || good.ifed_ == bad.ifed_)
        return false;
    // The past of the goals does not depend on the bad zone, so every escapePart call reuses it.
    fed_t goodPast = good;
    goodPast.down();
    if (bad.isEmpty())
        return zoneWiseInside(*this, goodPast);
    if (!zoneWiseInside(*this, goodPast))
        return false;
    fed_t p = escapePart(good, goodPast, bad.head()->zone);
    if (bad.size() == 1)
        return *this <= p;
    if (!zoneWiseInside(*this, p))
        return false;
    for (const fdbm_t *b = bad.head()->next; b != fdbm_t::listEnd; b = b->next) {
        if (p.isEmpty())
            return false;
        // Each part is tested alone before it is intersected into p; p can only shrink, so a
        // failure here settles the answer.
        fed_t p2 = escapePart(good, goodPast, b->zone);
        if (!zoneWiseInside(*this, p2))
            return false;
        p &= p2;
    }
    return *this <= p;
}

void fed_t::extendByOpenUnit() {
    const uint32_t dim = getDimension();
    setMutable();
    // Each zone is copied before shiftWeakBounds changes it, so the federation ends with the
    // shifted and the original zones. n must match the number of copies, because it becomes the
    // size of their list.
    fdbm_t *originals = nullptr;
    size_t n = 0;
    for (fdbm_t *z = ifed_->head; z != fdbm_t::listEnd; z = z->next) {
        originals = fdbm_t::create(originals);
        originals->zone = z->zone;
        ++n;
        z->zone.shiftWeakBounds();
    }
    fed_t kept(ifed_t::create(dim, n, originals));
    append(kept);
}

namespace {

template <class Take> fed_t selectZones(const fed_t &f, Take take) {
    fed_t r(f.getDimension());
    for (const fdbm_t *n = f.head(); n != fdbm_t::listEnd; n = n->next)
        if (take(n->zone))
            r |= n->zone;
    return r;
}

// Points of f on its non-strict upper (upper = true) or lower bounds.
fed_t boundary(const fed_t &f, bool upper) {
    const uint32_t dim = f.getDimension();
    if (f.isEmpty())
        return f;
    if (dim < 2)
        return fed_t(dim);
    fed_t r(dim);
    for (const fdbm_t *n = f.head(); n != fdbm_t::listEnd; n = n->next) {
        fed_t points(dim);
        for (uint32_t i = 1; i < dim; ++i) {
            const raw_t cell = upper ? n->zone(i, 0) : n->zone(0, i);
            // No point of the zone lies on a strict or infinite bound, so such a clock adds
            // nothing.
            if (!dbm_rawIsWeak(cell) || !dbm_rawIsFinite(cell))
                continue;
            dbm_t point = n->zone;
            // For a weak bound, 2 - cell is its negation: x <= 5 is raw 11, and 2 - 11 = -9 means
            // 0 - x <= -5. Together they pin x to 5.
            const bool nonEmpty = upper ? point.constrain(0, i, 2 - cell) : point.constrain(i, 0, 2 - cell);
            if (nonEmpty) {
                fdbm_t *node = fdbm_t::create(nullptr);
                node->zone = point;
                points.pushNode(node);
            }
        }
        joinMerged(r, points);
    }
    // The bound of one zone can lie inside another. For [1,3] and [2,5] the upper points are 3 and
    // 5; removing the open forms [1,3) and [2,5) takes away 3 and leaves 5. A single zone cannot
    // cover its own boundary, so it skips this.
    if (f.size() > 1) {
        for (const fdbm_t *n = f.head(); n != fdbm_t::listEnd && !r.isEmpty(); n = n->next) {
            dbm_t open = n->zone;
            if (upper ? open.strictenUpper() : open.strictenLower())
                r -= open;
        }
    }
    return r;
}

} // namespace

fed_t fed_t::boundedZones(const fed_t &f) {
    const uint32_t dim = f.getDimension();
    return selectZones(f, [dim](const dbm_t &z) { return !dbm_isUnboundedAbove(z.const_dbm(), dim); });
}

fed_t fed_t::unboundedZones(const fed_t &f) {
    // The test is the opposite of the one in boundedZones, so each zone of f is selected by
    // exactly one of the two.
    const uint32_t dim = f.getDimension();
    return selectZones(f, [dim](const dbm_t &z) { return dbm_isUnboundedAbove(z.const_dbm(), dim); });
}

fed_t fed_t::upperBoundary(const fed_t &f) {
    return boundary(f, true);
}

fed_t fed_t::lowerBoundary(const fed_t &f) {
    return boundary(f, false);
}

} // namespace dbm
