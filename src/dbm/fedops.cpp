// Federation operations that apply one zone operation to every zone of the list.
#include <algorithm>

#include "dbm/dbm.h"
#include "dbm/extrapolation.h"
#include "dbm/fed.h"

namespace dbm {

template <class Op> void fed_t::forEachZone(Op op) {
    // setMutable has to run before head is read, because other federations may hold the same ifed_
    // and op rewrites the zones in place. No zone is dropped or merged here, so zones that op
    // makes equal or nested stay side by side.
    setMutable();
    for (fdbm_t *n = ifed_->head; n != fdbm_t::listEnd; n = n->next)
        op(n->zone);
}

// Applies op to every zone; a zone for which op answers false is dropped with its node.
template <class Op> bool fed_t::forEachZoneDropEmpty(Op op) {
    setMutable();
    // link holds the address of the pointer that leads to the current node, so the head and an
    // inner node are removed in the same way. With zones A, B, C and B refused, link stays at
    // &A->next and then leads to C.
    fdbm_t **link = &ifed_->head;
    while (*link != fdbm_t::listEnd) {
        fdbm_t *n = *link;
        if (op(n->zone))
            link = &n->next;
        else
            fdbm_t::removeAt(link, ifed_->size);
    }
    // The answer is also false when the federation was empty from the start.
    return ifed_->size > 0;
}

void fed_t::up() {
    forEachZone([](dbm_t &z) { z.up(); });
}

void fed_t::upStop(const uint32_t *stopped) {
    // Null means that no clock is stopped, so plain up() does the work.
    if (stopped == nullptr)
        up();
    else
        forEachZone([stopped](dbm_t &z) { z.upStop(stopped); });
}

void fed_t::down() {
    forEachZone([](dbm_t &z) { z.down(); });
}

void fed_t::downStop(const uint32_t *stopped) {
    if (stopped == nullptr)
        down();
    else
        forEachZone([stopped](dbm_t &z) { z.downStop(stopped); });
}

void fed_t::freeClock(uint32_t x) {
    forEachZone([x](dbm_t &z) { z.freeClock(x); });
}

void fed_t::freeUp(uint32_t x) {
    forEachZone([x](dbm_t &z) { z.freeUp(x); });
}

void fed_t::freeDown(uint32_t x) {
    forEachZone([x](dbm_t &z) { z.freeDown(x); });
}

void fed_t::freeAllUp() {
    forEachZone([](dbm_t &z) { z.freeAllUp(); });
}

void fed_t::freeAllDown() {
    forEachZone([](dbm_t &z) { z.freeAllDown(); });
}

void fed_t::weakenAll() {
    forEachZone([](dbm_t &z) { z.weakenAll(); });
}

void fed_t::weakenUpper(uint32_t x) {
    forEachZone([x](dbm_t &z) { z.weakenUpper(x); });
}

void fed_t::weakenLower(uint32_t x) {
    forEachZone([x](dbm_t &z) { z.weakenLower(x); });
}

void fed_t::updateValue(uint32_t x, int32_t v) {
    forEachZone([x, v](dbm_t &z) { z.updateValue(x, v); });
}

void fed_t::updateClock(uint32_t x, uint32_t y) {
    // Assigning a clock to itself changes nothing, and returning here spares setMutable.
    if (x == y)
        return;
    forEachZone([x, y](dbm_t &z) { z.updateClock(x, y); });
}

void fed_t::updateIncrement(uint32_t x, int32_t v) {
    if (v == 0)
        return;
    forEachZone([x, v](dbm_t &z) { z.update(x, x, v); });
}

void fed_t::update(uint32_t x, uint32_t y, int32_t v) {
    // Handles x := y + v, testing v first. update(2, 2, 0) goes to updateClock, which returns at
    // once; update(2, 2, 3) becomes an increment by 3; update(2, 1, 3), with two clocks and a
    // shift, reaches updateClockOffset.
    if (v == 0)
        updateClock(x, y);
    else if (x == y)
        updateIncrement(x, v);
    else
        forEachZone([x, y, v](dbm_t &z) { z.updateClockOffset(x, y, v); });
}

void fed_t::swapClocks(uint32_t x, uint32_t y) {
    forEachZone([x, y](dbm_t &z) { z.swapClocks(x, y); });
}

void fed_t::extrapolateMaxBounds(const int32_t *max) {
    const uint32_t dim = getDimension();
    forEachZone([dim, max](dbm_t &z) { dbm_extrapolateMax(z.getDBM(), dim, max); });
}

void fed_t::extrapolateLUBounds(const int32_t *lower, const int32_t *upper) {
    const uint32_t dim = getDimension();
    forEachZone([dim, lower, upper](dbm_t &z) { dbm_extrapolateLowerUpper(z.getDBM(), dim, lower, upper); });
}

void fed_t::extrapolateMaxBoundsDiagonal(const int32_t *max) {
    const uint32_t dim = getDimension();
    forEachZone([dim, max](dbm_t &z) { dbm_extrapolateMaxDiagonal(z.getDBM(), dim, max); });
}

void fed_t::extrapolateLUBoundsDiagonal(const int32_t *lower, const int32_t *upper) {
    const uint32_t dim = getDimension();
    forEachZone(
        [dim, lower, upper](dbm_t &z) { dbm_extrapolateLowerUpperDiagonal(z.getDBM(), dim, lower, upper); });
}

bool fed_t::constrain(uint32_t i, uint32_t j, raw_t c) {
    return forEachZoneDropEmpty([i, j, c](dbm_t &z) { return z.constrain(i, j, c); });
}

bool fed_t::constrain(uint32_t x, int32_t v) {
    return forEachZoneDropEmpty([x, v](dbm_t &z) { return z.constrainClock(x, v); });
}

bool fed_t::constrain(const constraint_t *cs, size_t n) {
    // A single bound takes the direct overload. With n == 0 nothing is read from cs here and the
    // empty list goes on to each zone.
    if (n == 1)
        return constrain(cs[0].i, cs[0].j, cs[0].value);
    return forEachZoneDropEmpty([cs, n](dbm_t &z) { return z.constrain(cs, n); });
}

bool fed_t::constrain(const uint32_t *table, const constraint_t *cs, size_t n) {
    // table maps the clock indices used in cs to those of this federation. The one-constraint
    // overload takes no table, so the lookup is done here.
    if (n == 1)
        return constrain(table[cs[0].i], table[cs[0].j], cs[0].value);
    return forEachZoneDropEmpty([table, cs, n](dbm_t &z) { return z.constrain(table, cs, n); });
}

bool fed_t::constrain(const uint32_t *table, const std::vector<constraint_t> &cs) {
    return constrain(table, cs.data(), cs.size());
}

void fed_t::strictenUpper() {
    // The result of forEachZoneDropEmpty is discarded, so a caller has to ask isEmpty() to learn
    // whether a zone is left.
    forEachZoneDropEmpty([](dbm_t &z) { return z.strictenUpper(); });
}

void fed_t::strictenLower() {
    forEachZoneDropEmpty([](dbm_t &z) { return z.strictenLower(); });
}

int32_t fed_t::zeroOtherClocks(uint32_t x) {
    // Zones that fail here are gone before the loop below and do not count towards the maximum.
    forEachZoneDropEmpty([x](dbm_t &z) { return z.zeroOtherClocks(x); });
    // Starting at 0 makes 0 the answer for an empty list. Strictness is lost in the bound: x <= 4
    // and x < 7 give 7.
    int32_t best = 0;
    for (const fdbm_t *n = head(); n != fdbm_t::listEnd; n = n->next)
        best = std::max(best, dbm_raw2bound(n->zone(x, 0)));
    return best;
}

} // namespace dbm
