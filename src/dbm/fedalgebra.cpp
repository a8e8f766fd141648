// Federation set algebra: subtraction along minimal-graph constraints, union with inclusion pruning,
// intersection, merging of zones whose union is convex, and split extrapolation.
#include <algorithm>

#include "dbm/dbm.h"
#include "dbm/extrapolation.h"
#include "dbm/fed.h"
#include "dbm/mingraph.h"

namespace dbm {

namespace {

// One switch for the whole process, read in mergeReduce when effort is 0. While on, it demands
// more shared rows before a convex hull is tried; while off, a single shared row is enough, which
// means more hulls and subtractions.
bool mergeHeuristic = true;

inline void pushFront(fdbm_t *&list, fdbm_t *node) {
    node->next = list;
    list = node;
}

// Score of splitting Z along S(i,j); lower is better. Wide arithmetic keeps extreme bounds exact.
int64_t splitScore(const raw_t *Z, const raw_t *S, uint32_t dim, uint32_t i, uint32_t j) {
    // Setting the low bit of the raw bounds drops the strict or weak distinction, so the score
    // compares plain distances.
    const int64_t w = S[i * dim + j] | 1;
    for (uint32_t k = 0; k < dim; ++k) {
        if (k == i || k == j)
            continue;
        const raw_t skj = S[k * dim + j], zik = Z[i * dim + k];
        // If Z(i,k) + S(k,j) is below S(i,j), then S(i,j) already follows inside Z from another
        // constraint of S. With bounds 2 + 3 against 10, a split along (i,j) may prove needless,
        // so it gets the worst score. The second test covers the mirrored path S(i,k) + Z(k,j).
        if (dbm_rawIsFinite(skj) && dbm_rawIsFinite(zik) && w - (skj | 1) - (zik | 1) >= 0)
            return RAW_INFINITY;
        const raw_t sik = S[i * dim + k], zkj = Z[k * dim + j];
        if (dbm_rawIsFinite(sik) && dbm_rawIsFinite(zkj) && w - (zkj | 1) - (sik | 1) >= 0)
            return RAW_INFINITY;
    }
    // Candidates satisfy S(i,j) < Z(i,j), so the more the constraint cuts from Z, the lower the
    // score.
    return w - Z[i * dim + j];
}

} // namespace

void ifed_t::setMergeHeuristic(bool on) {
    mergeHeuristic = on;
}

// ---- Subtraction -----------------------------------------------------------------------------------

std::pair<size_t, fdbm_t *> fdbm_t::subtract(fdbm_t *node, const raw_t *S, uint32_t dim,
                                             const uint32_t *graph, size_t words, size_t count) {
    // Consumes node: it is either linked into the returned list or removed. A constraint is stored
    // as the flat index k = i * dim + j, and the array has at least one slot because a zero-length
    // one is not valid.
    uint32_t candidates[count > 0 ? count : 1];
    size_t nc = 0;
    {
        const raw_t *Z = node->zone.const_dbm();
        size_t seen = 0;
        for (size_t w = 0; w < words && seen < count; ++w) {
            // Each pass clears the lowest set bit. Word 1 with bit 2 gives k = 34, which for dim
            // 10 is the constraint (3,4). The outer loop stops once all count bits have been seen.
            for (uint32_t bits = graph[w]; bits != 0; bits &= bits - 1) {
                const uint32_t k = uint32_t(w * 32 + __builtin_ctz(bits));
                ++seen;
                // A constraint of S that is no tighter than Z cuts nothing off, so it never
                // becomes a candidate.
                if (S[k] < Z[k])
                    candidates[nc++] = k;
            }
        }
    }
    // Z satisfies every constraint of the minimal graph, and these imply the rest of S, so Z lies
    // inside S and nothing remains.
    if (nc == 0) {
        node->remove();
        return {0, nullptr};
    }
    fdbm_t *result = nullptr;
    size_t fragments = 0;
    // Each round cuts node along one constraint: the part outside it becomes a fragment, the part
    // inside stays in node for the next round. The fragments are therefore pairwise disjoint. For
    // Z = 0<=x<=10 and S = 3<=x<=5, the first round splits off 5<x<=10 because that cut is larger,
    // and the second turns node into 0<=x<3.
    while (nc > 0) {
        const raw_t *Z = node->zone.const_dbm();
        size_t chosen = 0;
        int64_t best = 0;
        bool haveChosen = false, unbounded = false;
        for (size_t idx = 0; idx < nc;) {
            const uint32_t k = candidates[idx];
            const uint32_t i = k / dim, j = k % dim;
            const raw_t s = S[k];
            // The bound on xj - xi in Z is at least as tight as the negated constraint. If S says
            // x<=5 and what is left of Z has x>5, the two cannot meet. Fragments already cut off
            // stay in the result along with node.
            if (Z[j * dim + i] <= dbm_negRaw(s)) {
                // Z lies outside this constraint of S, hence outside S: it stays whole.
                pushFront(result, node);
                return {fragments + 1, result};
            }
            // Earlier cuts may have tightened Z until this constraint is implied. The last
            // candidate takes its slot and idx stays put so that this one is examined too. chosen
            // is always below idx, so the swap cannot move the chosen entry.
            if (s >= Z[k]) {
                candidates[idx] = candidates[--nc];
                // With no constraint left to violate, the rest of Z is inside S and is dropped;
                // only the fragments survive.
                if (nc == 0) {
                    node->remove();
                    return {fragments, result};
                }
                continue;
            }
            if (!unbounded) {
                // An unbounded side beats every score, so scoring stops here. The loop still runs
                // on, because a later candidate may show that Z lies outside S or may have become
                // redundant.
                if (Z[k] == RAW_INFINITY) {
                    chosen = idx;
                    haveChosen = unbounded = true;
                } else {
                    const int64_t score = splitScore(Z, S, dim, i, j);
                    if (!haveChosen || score < best) {
                        chosen = idx;
                        best = score;
                        haveChosen = true;
                    }
                }
            }
            ++idx;
        }
        const uint32_t k = candidates[chosen];
        candidates[chosen] = candidates[--nc];
        const uint32_t i = k / dim, j = k % dim;
        if (S[k] < Z[k]) {
            const raw_t complement = dbm_negRaw(S[k]);
            // For the last constraint the part inside it lies wholly in S and is not needed, so
            // node itself becomes the final fragment and no copy is made.
            if (nc == 0) {
                raw_t *m = node->zone.getDBM();
                m[j * dim + i] = complement;
                dbm_canonicalizeAfterTighten(m, dim, j, i);
                pushFront(result, node);
                return {fragments + 1, result};
            }
            fdbm_t *fragment = create(nullptr);
            // The copy must be taken before node is tightened below, since the fragment needs the
            // bounds Z had at the start of this round.
            fragment->zone = dbm_t::adopt(idbm_t::copyOf(Z, dim));
            raw_t *f = fragment->zone.getDBM();
            f[j * dim + i] = complement;
            // Only entry (j,i) was tightened, so closing the matrix around that one entry is
            // enough. The comparisons in later rounds and in callers rely on each entry being the
            // tightest bound.
            dbm_canonicalizeAfterTighten(f, dim, j, i);
            pushFront(result, fragment);
            ++fragments;
            raw_t *m = node->zone.getDBM();
            m[k] = S[k];
            dbm_canonicalizeAfterTighten(m, dim, i, j);
        } else if (nc == 0) {
            node->remove();
            return {fragments, result};
        }
    }
    node->remove();
    return {fragments, result};
}

// Expects the caller to have made the body mutable and to keep S alive throughout, since the loop
// releases nodes whose matrix S might be.
void fed_t::subtractDBM(const raw_t *S, uint32_t dim) {
    // With only the reference clock there is a single valuation, so subtracting a nonempty zone
    // leaves nothing.
    if (dim < 2) {
        fdbm_t::releaseList(ifed_->head);
        ifed_->head = nullptr;
        ifed_->size = 0;
        return;
    }
    const size_t words = dbm_graphWords(dim);
    uint32_t graph[words];
    size_t count = 0;
    bool haveGraph = false;
    fdbm_t *list = ifed_->head;
    // The list is detached first, so the body counts as a valid empty federation until R is stored
    // at the end. The early return below relies on this.
    ifed_->head = nullptr;
    ifed_->size = 0;
    fdbm_t *R = nullptr;
    size_t nR = 0;
    while (list != fdbm_t::listEnd) {
        fdbm_t *z = list;
        list = list->next;
        if (!dbm_intersects(z->zone.const_dbm(), S, dim)) {
            pushFront(R, z);
            ++nR;
            continue;
        }
        // The minimal graph depends on S alone, so it is computed once, and not before some zone
        // really meets S.
        if (!haveGraph) {
            count = dbm_findMinimalGraph(S, dim, graph);
            count = dbm_dropTrivialLowerBounds(S, dim, graph, count);
            haveGraph = true;
            if (count == 0) {
                // S is the unconstrained zone: nothing is left.
                z->remove();
                fdbm_t::releaseList(list);
                fdbm_t::releaseList(R);
                return;
            }
        }
        auto [nP, P] = fdbm_t::subtract(z, S, dim, graph, words, count);
        // Drop the zones of R and P that the other side includes.
        fdbm_t::removeIncludedBetween(&R, nR, &P, nP);
        // The shorter list goes in front, because joining singly linked lists means walking to the
        // end of the first one. nP and nR are already corrected for the zones dropped just above.
        R = nP < nR ? fdbm_t::appendList(P, R) : fdbm_t::appendList(R, P);
        nR += nP;
    }
    ifed_->head = R;
    ifed_->size = nR;
}

fed_t &fed_t::operator-=(const raw_t *S) {
    if (isEmpty())
        return *this;
    if (getDimension() == 1) {
        setEmpty();
        return *this;
    }
    // If S is the matrix of a zone in this list, operand holds a reference to it, so S stays
    // readable after its node is released.
    const dbm_t operand = zoneOwning(S);
    setMutable();
    subtractDBM(S, getDimension());
    return *this;
}

fed_t &fed_t::operator-=(const dbm_t &zone) {
    if (isEmpty() || zone.isEmpty())
        return *this;
    // The argument may be a zone of this very list, which the subtraction releases.
    const dbm_t z = zone;
    if (getDimension() == 1) {
        setEmpty();
        return *this;
    }
    setMutable();
    subtractDBM(z.const_dbm(), getDimension());
    return *this;
}

fed_t &fed_t::operator-=(const fed_t &other) {
    // Both handles share one body, so the sets are equal and the difference is empty.
    if (ifed_ == other.ifed_) {
        setEmpty();
        return *this;
    }
    // The single-zone overload keeps its own reference to the argument and handles the empty
    // cases.
    if (other.size() == 1)
        return *this -= other.head()->zone;
    if (isEmpty() || other.isEmpty())
        return *this;
    setMutable();
    // Subtracts zone by zone, since A - (B1 or B2) equals (A - B1) - B2. The bodies differ here,
    // so the nodes being walked are not those the subtraction frees.
    for (const fdbm_t *n = other.head(); n != fdbm_t::listEnd && !isEmpty(); n = n->next)
        subtractDBM(n->zone.const_dbm(), getDimension());
    return *this;
}

fed_t subtract(const dbm_t &z, const raw_t *S) {
    const uint32_t dim = z.getDimension();
    if (z.isEmpty() || dim < 2)
        return fed_t(dim);
    if (!dbm_intersects(z.const_dbm(), S, dim))
        return fed_t(z);
    const size_t words = dbm_graphWords(dim);
    uint32_t graph[words];
    size_t count = dbm_findMinimalGraph(S, dim, graph);
    count = dbm_dropTrivialLowerBounds(S, dim, graph, count);
    if (count == 0)
        return fed_t(dim);
    // The splitting consumes its node, so z is placed in a fresh one and the caller's zone is left
    // as it was. The resulting list is then owned by the returned federation.
    fdbm_t *node = fdbm_t::create(nullptr);
    node->zone = z;
    auto [n, list] = fdbm_t::subtract(node, S, dim, graph, words, count);
    return fed_t(ifed_t::create(dim, n, list));
}

fed_t subtract(const dbm_t &z, const dbm_t &s) {
    if (s.isEmpty())
        return fed_t(z);
    return subtract(z, s.const_dbm());
}

fed_t subtract(const raw_t *Z, const raw_t *S, uint32_t dim) {
    if (dim < 2)
        return fed_t(dim);
    return subtract(dbm_t(Z, dim), S);
}

fed_t &fed_t::subtractDown(const raw_t *S) {
    if (isEmpty())
        return *this;
    const dbm_t operand = zoneOwning(S);
    const uint32_t dim = getDimension();
    // When the test holds for S, the subtraction is skipped and only down() is applied.
    if (dim >= 2 && !everyZoneAboveUpperBounds(S)) {
        setMutable();
        subtractDBM(S, dim);
    }
    down();
    return *this;
}

fed_t &fed_t::subtractDown(const dbm_t &z) {
    if (isEmpty())
        return *this;
    // Subtracting an empty zone changes nothing, but the result must still be closed under down().
    if (z.isEmpty()) {
        down();
        return *this;
    }
    return subtractDown(z.const_dbm());
}

fed_t &fed_t::subtractDown(const fed_t &other) {
    if (isEmpty())
        return *this;
    const uint32_t dim = getDimension();
    // Holding the argument's body makes this federation copy its list before the first subtraction
    // when both are one body, so the walk below does not run over nodes that the subtraction frees.
    const fed_t subtrahend = other;
    for (const fdbm_t *n = subtrahend.head(); n != fdbm_t::listEnd; n = n->next) {
        if (dim < 2 || everyZoneAboveUpperBounds(n->zone.const_dbm()))
            continue;
        setMutable();
        subtractDBM(n->zone.const_dbm(), dim);
        // The past of an empty set is empty, so the remaining subtrahends and down() can be
        // skipped.
        if (isEmpty())
            return *this;
    }
    down();
    return *this;
}

// ---- Union -----------------------------------------------------------------------------------------

namespace {

// Removes the zones inside m from the list; true when some zone strictly contains m.
bool pruneInside(ifed_t *body, const raw_t *m) {
    // After a removal, link already refers to the next node, so it advances only past zones that
    // stay. Callers add m only when the result is false, so a list without nested zones stays that
    // way.
    bool covered = false;
    for (fdbm_t **link = &body->head; *link != fdbm_t::listEnd;) {
        const relation_t r = dbm_compare((*link)->zone.const_dbm(), m, body->dim);
        if (r == SUBSET || r == EQUAL) {
            fdbm_t::removeAt(link, body->size);
        } else {
            covered = covered || r == SUPERSET;
            link = &(*link)->next;
        }
    }
    return covered;
}

} // namespace

fed_t &fed_t::operator|=(const dbm_t &zone) {
    // The assignment also takes over the dimension of zone, even when zone is empty.
    if (isEmpty()) {
        *this = zone;
        return *this;
    }
    if (zone.isEmpty())
        return *this;
    // The argument may be a zone of this very list, which the pruning releases.
    const dbm_t z = zone;
    setMutable();
    if (!pruneInside(ifed_, z.const_dbm())) {
        fdbm_t *node = fdbm_t::create(nullptr);
        node->zone = z;
        pushNode(node);
    }
    return *this;
}

fed_t &fed_t::operator|=(const raw_t *m) {
    if (isEmpty()) {
        *this = m;
        return *this;
    }
    // The pruning releases the zones inside m, which may be m's own.
    const dbm_t operand = zoneOwning(m);
    setMutable();
    if (!pruneInside(ifed_, m)) {
        fdbm_t *node = fdbm_t::create(nullptr);
        // m is read once more after the pruning, which is why operand must live until this point.
        node->zone = dbm_t::adopt(idbm_t::copyOf(m, getDimension()));
        pushNode(node);
    }
    return *this;
}

fed_t &fed_t::operator|=(const fed_t &other) {
    if (ifed_ == other.ifed_)
        return *this;
    if (isEmpty()) {
        *this = other;
        return *this;
    }
    if (other.isEmpty())
        return *this;
    setMutable();
    // Each zone is also checked against those added before it. Uniting {x<=5} with {x<=3, x<=9}
    // skips x<=3 as covered, then x<=9 removes x<=5 and is pushed, leaving {x<=9}.
    for (const fdbm_t *b = other.head(); b != fdbm_t::listEnd; b = b->next) {
        if (!pruneInside(ifed_, b->zone.const_dbm())) {
            fdbm_t *node = fdbm_t::create(nullptr);
            node->zone = b->zone;
            pushNode(node);
        }
    }
    return *this;
}

fed_t &fed_t::stealUnion(fed_t &other) {
    // A federation united with itself is itself; taking its zones away would drop them all.
    if (other.isEmpty() || &other == this)
        return *this;
    // Nodes are removed from both lists and then moved, so neither body may be shared with another
    // federation.
    setMutable();
    other.setMutable();
    // Prunes across the two lists only; zones nested within one of them are not looked for.
    // append() then leaves other empty.
    ifed_->removeIncludedBetween(*other.ifed_);
    append(other);
    return *this;
}

// ---- Intersection ----------------------------------------------------------------------------------

namespace {

// Intersects every zone with m; a zone that strictly contains m becomes (the first time) the
// replacement produced by make(), later ones are dropped as duplicates.
template <class Make> void intersectList(ifed_t *body, const raw_t *m, Make make) {
    // Later zones that contain m would all shrink to the same m, so one copy is enough. Partly
    // overlapping results may still include one another, which callers leave to mergeReduce.
    bool replaced = false;
    for (fdbm_t **link = &body->head; *link != fdbm_t::listEnd;) {
        fdbm_t *n = *link;
        if (n->zone.intersectWith(m, body->dim)) {
            if (replaced) {
                fdbm_t::removeAt(link, body->size);
                continue;
            }
            n->zone = make();
            replaced = true;
        } else if (n->zone.isEmpty()) {
            fdbm_t::removeAt(link, body->size);
            continue;
        }
        link = &n->next;
    }
}

} // namespace

void ifed_t::intersectWith(const dbm_t &z) {
    intersectList(this, z.const_dbm(), [&z] { return z; });
}

void ifed_t::intersectWith(const raw_t *m, uint32_t d) {
    // The list is intersected using the body's dimension but the copy uses d, so the two must
    // agree.
    intersectList(this, m, [m, d] { return dbm_t::adopt(idbm_t::copyOf(m, d)); });
}

fed_t &fed_t::operator&=(const dbm_t &zone) {
    if (zone.isEmpty()) {
        setEmpty();
        return *this;
    }
    if (isEmpty())
        return *this;
    // The argument may be a zone of this very list, which the intersection may release.
    const dbm_t z = zone;
    setMutable();
    ifed_->intersectWith(z);
    ifed_->mergeReduce(getDimension(), 0, 0);
    return *this;
}

fed_t &fed_t::operator&=(const raw_t *m) {
    if (isEmpty())
        return *this;
    setMutable();
    ifed_->intersectWith(m, getDimension());
    ifed_->mergeReduce(getDimension(), 0, 0);
    return *this;
}

// Uses A & (B1 or B2) = (A & B1) or (A & B2). Every zone of other but the first works on a copy of
// this list; the first is applied last, to the original list, which saves one copy.
fed_t &fed_t::operator&=(const fed_t &other) {
    if (ifed_ == other.ifed_)
        return *this;
    if (other.isEmpty()) {
        setEmpty();
        return *this;
    }
    if (isEmpty())
        return *this;
    setMutable();
    const uint32_t dim = getDimension();
    fed_t R(dim);
    for (const fdbm_t *b = other.head()->next; b != fdbm_t::listEnd; b = b->next) {
        fed_t T(ifed_t::create(dim, size(), fdbm_t::copy(head(), nullptr)));
        T.ifed_->intersectWith(b->zone);
        // The zones already in R were reduced in earlier passes. As appendEnd puts the new ones
        // behind them, mergeReduce can skip the first `before` zones and start with the new ones.
        const size_t before = R.size();
        R.appendEnd(T);
        R.ifed_->mergeReduce(dim, before, 0);
    }
    ifed_->intersectWith(other.head()->zone);
    // The size must be read before appendBegin, which empties R. R's zones then stand in front, as
    // the skip count requires.
    const size_t skip = R.size();
    appendBegin(R);
    ifed_->mergeReduce(dim, skip, 0);
    return *this;
}

// ---- Merging ---------------------------------------------------------------------------------------

namespace {

struct PairCompare {
    bool separated = false;
    bool cInsideO = true;
    bool oInsideC = true;
    // Number of rows i that have some j < i where both zones agree on the bounds (i,j) and (j,i).
    // For dim 2 or less it starts at 1, so that the merge pretest always passes there.
    uint32_t count = 0;
};

PairCompare comparePairs(const raw_t *C, const raw_t *O, uint32_t dim) {
    PairCompare pc;
    pc.count = dim <= 2 ? 1 : 0;
    for (uint32_t i = 1; i < dim; ++i) {
        bool rowShared = false;
        for (uint32_t j = 0; j < i; ++j) {
            const raw_t cij = C[i * dim + j], cji = C[j * dim + i];
            const raw_t oij = O[i * dim + j], oji = O[j * dim + i];
            if (dbm_separates(cij, oji) || dbm_separates(cji, oij)) {
                // The other fields are incomplete on this early return, so callers must test
                // separated first.
                pc.separated = true;
                return pc;
            }
            pc.cInsideO = pc.cInsideO && cij <= oij && cji <= oji;
            pc.oInsideC = pc.oInsideC && oij <= cij && oji <= cji;
            rowShared = rowShared || (cij == oij && cji == oji);
        }
        if (rowShared)
            ++pc.count;
    }
    return pc;
}

// True when the convex union H of C and O adds nothing to the federation (proved as hard as effort
// says).
bool mergeAddsNothing(const ifed_t *body, const fdbm_t *C, const fdbm_t *O, const dbm_t &H, int effort) {
    // R is what the hull adds beyond C. For C = 0<=x<=3 and O = 2<=x<=7 the hull is 0<=x<=7 and R
    // is 3<x<=7, which lies in O, so merging is exact. Effort 0 stops after this test.
    fed_t R(H);
    R -= C->zone;
    if (R.isEmpty() || R.isIncludedIn(O->zone))
        return true;
    if (effort == 0)
        return false;
    R -= O->zone;
    if (R.isEmpty())
        return true;
    for (const fdbm_t *K = body->head; K != fdbm_t::listEnd; K = K->next) {
        if (K == C || K == O)
            continue;
        // Effort 1 drops only those pieces of R that fit whole into one other zone K. Higher
        // efforts subtract K properly, which also finds pieces covered jointly but can split R
        // further.
        if (effort == 1) {
            fdbm_t *nodes[R.size()];
            const size_t n = R.takeNodes(nodes);
            size_t kept = 0;
            for (size_t k = 0; k < n; ++k) {
                const relation_t r = nodes[k]->zone.relation(K->zone);
                if (r == SUBSET || r == EQUAL)
                    nodes[k]->remove();
                else
                    nodes[kept++] = nodes[k];
            }
            R.setNodes(nodes, kept);
        } else {
            R -= K->zone;
        }
        if (R.isEmpty())
            return true;
    }
    return false;
}

} // namespace

// Compares each zone C from position max(skip, 1) on with every zone O before it. The first skip
// zones are taken as already reduced among themselves, so pairs within them are not tried.
void ifed_t::mergeReduce(uint32_t d, size_t skip, int effort) {
    if (size <= 1)
        return;
    fdbm_t **cLink = &head;
    for (size_t pos = 0; pos < std::max<size_t>(skip, 1); ++pos) {
        if (*cLink == fdbm_t::listEnd)
            return;
        cLink = &(*cLink)->next;
    }
    // All zones of dimension 1 are the same single point, so the zones behind the skipped ones are
    // duplicates.
    if (d == 1) {
        while (*cLink != fdbm_t::listEnd)
            fdbm_t::removeAt(cLink, size);
        return;
    }
    while (*cLink != fdbm_t::listEnd) {
        fdbm_t *C = *cLink;
        bool cGone = false;
        fdbm_t **oLink = &head;
        while (*oLink != C) {
            fdbm_t *O = *oLink;
            const PairCompare pc = comparePairs(C->zone.const_dbm(), O->zone.const_dbm(), d);
            if (pc.separated) {
                oLink = &O->next;
                continue;
            }
            // This also catches equal zones, so of two duplicates the later one goes. cLink then
            // refers to C's successor, and cGone keeps the loop from advancing it through the
            // released C.
            if (pc.cInsideO) {
                fdbm_t::removeAt(cLink, size);
                cGone = true;
                break;
            }
            auto dropO = [&] {
                // If O stands directly before C, cLink points at O's next field, which disappears
                // with O. After the removal oLink is the link that leads to C, so cLink takes its
                // place.
                const bool cFollows = cLink == &O->next;
                fdbm_t::removeAt(oLink, size);
                if (cFollows)
                    cLink = oLink;
            };
            if (pc.oInsideC) {
                dropO();
                continue;
            }
            // With the heuristic on, at most one of the d - 1 rows may lack a shared pair: for d =
            // 4, at least 2 of 3 rows must agree. This is a cheap filter ahead of the hull and the
            // subtraction.
            const bool pretest = (effort == 0 && mergeHeuristic) ? pc.count + 2 >= d : pc.count != 0;
            if (pretest) {
                dbm_t H = C->zone;
                H.convexUnionWith(O->zone.const_dbm(), d);
                if (mergeAddsNothing(this, C, O, H, effort)) {
                    C->zone = H;
                    dropO();
                    if (cLink == &head)
                        break;
                    // C has grown, so zones passed over earlier may now lie inside it or merge
                    // with it. Each restart follows the removal of a zone, so the loop ends.
                    oLink = &head;
                    continue;
                }
            }
            oLink = &O->next;
        }
        if (!cGone)
            cLink = &C->next;
    }
}

// ---- Split extrapolation ---------------------------------------------------------------------------

void fed_t::splitExtrapolate(const constraint_t *begin, const constraint_t *end, const int32_t *max) {
    setMutable();
    const uint32_t dim = getDimension();
    for (const constraint_t *c = begin; c != end; ++c) {
        for (fdbm_t *n = ifed_->head; n != fdbm_t::listEnd; n = n->next) {
            const raw_t zij = n->zone(c->i, c->j), zji = n->zone(c->j, c->i);
            // meets is true when the zone has a part inside c. If its upper bound also exceeds c,
            // the zone straddles c: 0<=x<=10 with x<=4 is split into 0<=x<=4 and 4<x<=10.
            const bool meets = c->value >= zij || zji > dbm_negRaw(c->value);
            if (meets && c->value < zij) {
                fdbm_t *split = fdbm_t::create(n->next);
                split->zone = n->zone;
                n->next = split;
                split->zone.constrain(c->i, c->j, c->value);
                n->zone.constrain(c->j, c->i, dbm_negRaw(c->value));
                ++ifed_->size;
                // Steps over the new node, which already satisfies c. Later constraints visit both
                // halves.
                n = split;
            }
        }
    }
    const size_t nc = size_t(end - begin);
    constraint_t sides[nc > 0 ? nc : 1];
    for (fdbm_t *n = ifed_->head; n != fdbm_t::listEnd; n = n->next) {
        for (size_t k = 0; k < nc; ++k) {
            const constraint_t &c = begin[k];
            // After the splitting each zone is wholly inside or outside each constraint. The side
            // must be recorded now, because extrapolation may loosen the very bounds that decide
            // it.
            const bool meets = c.value >= n->zone(c.i, c.j) || n->zone(c.j, c.i) > dbm_negRaw(c.value);
            sides[k] = meets ? c : c.negation();
        }
        dbm_extrapolateMaxDiagonal(n->zone.getDBM(), dim, max);
        // Extrapolation may push a zone across a splitting constraint; imposing the recorded side
        // again keeps it on its own side.
        for (size_t k = 0; k < nc; ++k)
            n->zone.constrain(sides[k].i, sides[k].j, sides[k].value);
    }
    ifed_->mergeReduce(dim, 0, 0);
}

} // namespace dbm
