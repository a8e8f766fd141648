#pragma once
// Small builders for zone and federation tests.

#include <initializer_list>
#include <string>

#include "dbm/fed.h"
#include "dbm/zone.h"

namespace fedtest {

/// The zone of dimension dim (every clock >= 0) cut by the given constraints.
inline dbm::dbm_t zone(uint32_t dim, std::initializer_list<constraint_t> cs) {
    dbm::dbm_t z(dim);
    z.setInit();
    for (const constraint_t &c : cs)
        z.constrain(c.i, c.j, c.value);
    return z;
}

/// One clock x (index 1) within [lo, hi] with the given strictness; hi < 0 means no upper bound.
inline dbm::dbm_t interval(int32_t lo, bool loStrict, int32_t hi, bool hiStrict) {
    dbm::dbm_t z(2);
    z.setInit();
    z.constrain(0, 1, dbm_bound2raw(-lo, loStrict));
    if (hi >= 0)
        z.constrain(1, 0, dbm_bound2raw(hi, hiStrict));
    return z;
}

inline dbm::fed_t fed(std::initializer_list<dbm::dbm_t> zones) {
    dbm::fed_t f(zones.begin()->getDimension());
    for (const dbm::dbm_t &z : zones) {
        dbm::fed_t one(z);
        f.appendEnd(one);
    }
    return f;
}

/// Clock names x, y, z, ... for clocks 1, 2, 3, ...
class Names : public dbm::ClockAccessor {
public:
    std::string getClockName(uint32_t clock) const override { return std::string(1, char('x' + clock - 1)); }
};

} // namespace fedtest
