// Exact point-set inclusion of federations and the reductions that lower the number of zones without
// changing the point set.
#include <vector>

#include "dbm/dbm.h"
#include "dbm/fed.h"

namespace dbm {

bool fed_t::operator<=(const fed_t &other) const {
    if (isEmpty() || ifed_ == other.ifed_)
        return true;
    if (other.isEmpty())
        return false;
    if (size() == 1)
        return head()->zone <= other;
    // A sufficient test against one zone of other. When that is the only zone, its failure is
    // final.
    if (isIncludedIn(other.head()->zone))
        return true;
    if (other.size() == 1)
        return false;
    // The exact test: inclusion holds when subtraction leaves nothing. It finds cases where no
    // single zone is enough, such as [0,3] and [5,6] inside [0,2] joined with [1,6]. A copy is
    // used because -= changes its left side.
    fed_t rest(*this);
    rest -= other;
    return rest.isEmpty();
}

bool fed_t::covers(const raw_t *m, uint32_t dim) const {
    if (isEmpty())
        return false;
    // Without clocks there is a single point, and a non-empty federation holds it.
    if (dim < 2)
        return true;
    if (hasZoneContaining(m, dim))
        return true;
    // With one zone, hasZoneContaining has already given the full answer.
    if (size() == 1)
        return false;
    fed_t rest(m, dim);
    rest -= *this;
    return rest.isEmpty();
}

relation_t fed_t::pointSetRelation(const raw_t *m, uint32_t dim) const {
    if (dim != getDimension())
        return DIFFERENT;
    // The two answers are bits: both together make EQUAL, neither makes DIFFERENT.
    return relation_t((isIncludedIn(m, dim) ? SUBSET : 0) | (covers(m, dim) ? SUPERSET : 0));
}

relation_t fed_t::pointSetRelation(const fed_t &other) const {
    if (ifed_ == other.ifed_)
        return EQUAL;
    if (getDimension() != other.getDimension())
        return DIFFERENT;
    return relation_t((*this <= other ? SUBSET : 0) | (other <= *this ? SUPERSET : 0));
}

void fed_t::mergeAfter(size_t skip) {
    setMutable();
    ifed_->mergeReduce(getDimension(), skip, 0);
}

// Tries to describe the point set as the hull minus its gaps. For [0,2], [1,4] and [3,6] the hull
// is [0,6] without gaps, so one zone replaces three. Each limit on the way gives up before a
// dearer step and leaves the list as it was.
fed_t &fed_t::hullReduce() {
    const size_t n = size();
    if (n <= 1)
        return *this;
    const uint32_t dim = getDimension();
    dbm_t hull = head()->zone;
    for (const fdbm_t *z = head()->next; z != fdbm_t::listEnd; z = z->next)
        hull.convexUnionWith(z->zone.const_dbm(), dim);
    fed_t gaps(hull);
    gaps -= *this;
    if (gaps.size() > 5 * n)
        return *this;
    gaps.mergeAfter(0);
    if (gaps.size() > n)
        return *this;
    fed_t rebuilt(hull);
    rebuilt -= gaps;
    if (rebuilt.size() < 3 * (gaps.size() + n)) {
        rebuilt.mergeAfter(0);
        // Only a strictly shorter list is taken. The exchange happens inside ifed_, so a
        // federation sharing it gets the shorter list too, which is allowed because the points are
        // the same.
        if (rebuilt.size() < n) {
            // Same point set with fewer zones: exchange the lists, the old zones go with rebuilt.
            std::swap(ifed_->head, rebuilt.ifed_->head);
            std::swap(ifed_->size, rebuilt.ifed_->size);
        }
    }
    return *this;
}

namespace {

// inside and contains must hold for every clock pair, so they start true and are and-ed. The other
// flags need one witness and start false.
struct GroupFlags {
    bool gap = false;
    bool inside = true;   // A inside B
    bool contains = true; // B inside A
    bool pairEqual = false;
    bool boundEqual = false;
};

GroupFlags compareForGroup(const raw_t *A, const raw_t *B, uint32_t dim) {
    GroupFlags f;
    // Up to dimension 2 there is at most one real clock, so zones without a gap are treated as
    // sharing a pair of bounds.
    f.pairEqual = f.boundEqual = dim <= 2;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t k = i + 1; k < dim; ++k) {
            const raw_t aik = A[i * dim + k], aki = A[k * dim + i];
            const raw_t bik = B[i * dim + k], bki = B[k * dim + i];
            // The first gap ends the comparison with the other flags only partly computed, so
            // callers must look at gap first.
            if (dbm_separates(aki, bik) || dbm_separates(aik, bki)) {
                f.gap = true;
                return f;
            }
            f.inside = f.inside && aik <= bik && aki <= bki;
            f.contains = f.contains && bik <= aik && bki <= aki;
            f.pairEqual = f.pairEqual || (aik == bik && aki == bki);
            f.boundEqual = f.boundEqual || aik == bik || aki == bki;
        }
    }
    return f;
}

// Moves the node at *link out of body's list into group (at its front).
void moveTo(ifed_t *body, fdbm_t **link, fed_t &group) {
    // Afterwards *link is the successor of n, so callers must not advance link.
    fdbm_t *n = *link;
    *link = n->next;
    --body->size;
    group.pushNode(n);
}

// Appends other's zones at the end of body's list without copying body (the reductions work in place).
void appendInPlace(ifed_t *body, fed_t &other) {
    // other gives up its nodes, so its list is made its own first and emptied at the end; each
    // node then has one owner.
    other.setMutable();
    ifed_t *o = other.ifed();
    body->head = fdbm_t::appendList(body->head, o->head);
    body->size += o->size;
    o->head = nullptr;
    o->size = 0;
}

} // namespace

// For each zone A this collects later zones that share a bound with it, then tries to replace A
// and the group by their hull, or by the hull minus what they leave uncovered. Zones that return
// to the list go to its end, so the walk meets them again.
fed_t &fed_t::groupReduce() {
    if (size() <= 1)
        return *this;
    const uint32_t dim = getDimension();
    fdbm_t **aLink = &ifed_->head;
    while (*aLink != fdbm_t::listEnd) {
        fdbm_t *A = *aLink;
        fed_t group(dim);
        dbm_t hull = A->zone;
        bool restartA = false;
        for (fdbm_t **bLink = &A->next; *bLink != fdbm_t::listEnd;) {
            fdbm_t *B = *bLink;
            const GroupFlags f = compareForGroup(A->zone.const_dbm(), B->zone.const_dbm(), dim);
            if (f.gap) {
                bLink = &B->next;
            } else if (f.inside) {
                // A adds nothing to B. After the removal *aLink is the next node, so the outer
                // loop goes on there, and the collected group returns to the list.
                fdbm_t::removeAt(aLink, ifed_->size);
                appendInPlace(ifed_, group);
                restartA = true;
                break;
            } else if (f.contains) {
                fdbm_t::removeAt(bLink, ifed_->size);
            } else if (f.pairEqual) {
                // A hull may contain points of neither zone, so it replaces them only if nothing
                // is left after subtracting both. [0,3] and [2,5] give [0,5] with no rest.
                dbm_t u = A->zone;
                u.convexUnionWith(B->zone.const_dbm(), dim);
                fed_t rest(u);
                rest -= A->zone;
                rest -= B->zone;
                if (rest.isEmpty()) {
                    A->zone = u;
                    fdbm_t::removeAt(bLink, ifed_->size);
                    appendInPlace(ifed_, group);
                    hull = u;
                    // The larger A may now meet or contain zones already passed, so the scan
                    // begins again behind it. Each such restart has removed a node, so it ends.
                    bLink = &A->next;
                } else {
                    hull.convexUnionWith(B->zone.const_dbm(), dim);
                    moveTo(ifed_, bLink, group);
                }
            } else if (f.boundEqual) {
                hull.convexUnionWith(B->zone.const_dbm(), dim);
                moveTo(ifed_, bLink, group);
            } else {
                bLink = &B->next;
            }
        }
        if (restartA)
            continue;
        if (group.isEmpty()) {
            aLink = &A->next;
            continue;
        }
        // Zones inside the hull join whatever bounds they share, because they help to cover it.
        for (fdbm_t **cLink = &A->next; *cLink != fdbm_t::listEnd;) {
            if (dbm_isIncludedIn((*cLink)->zone.const_dbm(), hull.const_dbm(), dim))
                moveTo(ifed_, cLink, group);
            else
                cLink = &(*cLink)->next;
        }
        group.mergeAfter(0);
        fed_t uncovered(hull);
        uncovered -= A->zone;
        uncovered -= group;
        if (uncovered.isEmpty()) {
            // The hull is exactly A and its group.
            A->zone = hull;
            group.setEmpty();
            if (size() == 1)
                return *this;
            // A has grown, so it is compared once more with the rest of the list.
            continue;
        }
        fed_t rebuilt(hull);
        uncovered.mergeAfter(0);
        rebuilt -= uncovered;
        rebuilt.mergeAfter(0);
        // group does not count A. With A and three group zones, a rebuilt list of three saves one
        // zone and is taken, while one of four is not.
        if (rebuilt.size() > group.size()) {
            // A is still linked in the main list, so a copy stands in for it in the redundancy
            // check. If the copy survives at the front, it is taken out again and A stays;
            // otherwise A itself is removed.
            fdbm_t *copyOfA = fdbm_t::create(nullptr);
            copyOfA->zone = A->zone;
            group.pushNode(copyOfA);
            group.removeRedundant();
            if (group.head() == copyOfA) {
                group.removeZone(copyOfA->zone);
                aLink = &A->next;
            } else {
                fdbm_t::removeAt(aLink, ifed_->size);
            }
            appendInPlace(ifed_, group);
        } else {
            fdbm_t::removeAt(aLink, ifed_->size);
            appendInPlace(ifed_, rebuilt);
        }
    }
    return *this;
}

fed_t &fed_t::clusterReduce() {
    if (size() < 2)
        return *this;
    if (size() == 2)
        return groupReduce();
    const uint32_t dim = getDimension();
    std::vector<raw_t> scratch(size_t(dim) * dim);
    fed_t result(dim);
    while (!isEmpty()) {
        // Grow a cluster of zones that touch (their non-strict forms intersect).
        fdbm_t *first = ifed_->head;
        ifed_->head = first->next;
        --ifed_->size;
        first->next = nullptr;
        fdbm_t *tail = first;
        size_t clusterSize = 1;
        // Zones are added behind tail while this loop runs, so the cluster also takes in zones
        // that touch it only through others.
        for (fdbm_t *z = first; z != fdbm_t::listEnd; z = z->next) {
            for (fdbm_t **cLink = &ifed_->head; *cLink != fdbm_t::listEnd;) {
                fdbm_t *c = *cLink;
                // Non-strict forms are used so that [0,2) and [2,5], which share no point but have
                // a convex union, come together. scratch only receives the intersection, which is
                // not read.
                if (dbm_intersectClosures(scratch.data(), z->zone.const_dbm(), c->zone.const_dbm(), dim)) {
                    *cLink = c->next;
                    --ifed_->size;
                    c->next = nullptr;
                    tail->next = c;
                    tail = c;
                    ++clusterSize;
                } else {
                    cLink = &c->next;
                }
            }
        }
        fed_t cluster(ifed_t::create(dim, clusterSize, first));
        cluster.groupReduce();
        cluster.hullReduce();
        result.append(cluster);
    }
    // This list is empty by now, so the exchange hands over all zones and leaves result with none.
    std::swap(ifed_->head, result.ifed_->head);
    std::swap(ifed_->size, result.ifed_->size);
    return *this;
}

} // namespace dbm
