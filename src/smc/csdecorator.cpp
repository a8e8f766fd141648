/*
 * Works out for which delays a set of clock constraints holds, starting from concrete clock values
 * that move at given rates. tighten raises lower, cuts upper and sets boundary when a clock is at
 * its limit within the tolerance. It never resets them, so successive calls accumulate and the
 * caller must initialise them and the rates first.
 */
#include "smc/csdecorator.h"

namespace {

// Bounds move one way only; a NaN compares false and leaves the bound alone.
void raiseTo(double &bound, double value) {
    if (value >= bound) {
        bound = value;
    }
}

void lowerTo(double &bound, double value) {
    if (value <= bound) {
        bound = value;
    }
}

} // namespace

// Accepts whatever it is given, without reading the state or moving the bounds.
bool CSDecorator::satisfies(unsigned, unsigned, int32_t) {
    return true;
}

bool CSDecorator::tighten(const constraint_t *constraints, size_t n) {
    const ClockValues &t = static_cast<ConcreteState *>(state)->getClocks();
    bool result = true;
    // Every constraint is looked at: the bounds must cover all of them, not only up to the first failure.
    for (size_t k = 0; k < n; ++k) {
        const constraint_t &c = constraints[k];
        // An infinite bound restricts nothing.
        if (!dbm_rawIsFinite(c.value)) {
            continue;
        }
        const double d = dbm_raw2bound(c.value);
        const bool weak = dbm_rawIsWeak(c.value);
        if (c.i != 0 && c.j != 0) {
            // The difference g changes at rate r and meets d after s. With g = 1, d = 4 and rates
            // 2 and 1, s is 3 and caps upper; with g = 5, d = 2 and r = -1 the constraint fails
            // now and lower rises to 3. At equal rates no delay changes anything.
            const double g = t[c.i] - t[c.j];
            const double r = rates[c.i] - rates[c.j];
            const double s = r != 0 ? (d - g) / r : 0;
            if (weak ? g > d : g >= d) {
                result = false;
                if (r != 0 && s > 0) {
                    lower = std::max(lower, s);
                }
            } else if (r != 0 && s > 0 && s < upper) {
                upper = s;
            }
        } else if (c.j == 0) {
            // x_i < d or x_i <= d
            const double v = t[c.i];
            const double rho = rates[c.i];
            // A clock that does not fall can only use up its upper limit. If it is already past
            // it, waiting cannot help and the bounds stay as they are.
            if (rho >= 0) {
                if (weak ? v > d + TOLERANCE : v >= d) {
                    result = false;
                } else if (rho == 0) {
                    if (v > d) {
                        result = false;
                    }
                } else if (weak && v + TOLERANCE >= d) {
                    boundary = true;
                } else {
                    // From 1 to a limit of 5 at rate 2 takes 2. A strict limit must not be
                    // reached, so the delay stops MARGIN earlier.
                    const double tau = weak ? (d - v) / rho : (d - v) / rho - MARGIN;
                    lowerTo(upper, tau);
                    if (tau < 0) {
                        result = false;
                    }
                }
            } else {
                // A falling clock meets its upper limit from tau on: from 5 down to 3 at rate -1
                // takes 2. A clearly negative tau means it is already below.
                double tau = (d - v) / rho;
                if (tau < -TOLERANCE) {
                    continue;
                }
                if (tau < 0) {
                    boundary = true;
                    tau = 0;
                }
                raiseTo(lower, weak ? tau : tau + MARGIN);
                result = false;
            }
        } else {
            // -x_j < d or -x_j <= d, that is x_j > -d or x_j >= -d
            const double v = t[c.j];
            const double rho = rates[c.j];
            // The mirror case: a clock that does not rise can only run down to its lower limit.
            if (rho <= 0) {
                if (weak ? v < -d - TOLERANCE : v <= -d) {
                    result = false;
                } else if (rho == 0) {
                    if (v + d < 0) {
                        result = false;
                    }
                } else if (weak && v - TOLERANCE <= -d) {
                    boundary = true;
                } else {
                    const double s = weak ? (v + d) / -rho : (v + d) / -rho - MARGIN;
                    lowerTo(upper, s);
                    if (s < 0) {
                        result = false;
                    }
                }
            } else {
                // Time since the clock passed its lower limit, negative while it is still short of
                // it: at 1 with limit 4 and rate 1.5, sigma is -2 and the wait s is 2.
                const double sigma = (v + d) / rho;
                if (sigma > TOLERANCE) {
                    continue;
                }
                double s;
                if (sigma > 0) {
                    boundary = true;
                    s = 0;
                } else {
                    s = -sigma;
                }
                // A wait within the tolerance still counts as holding now, though lower is raised
                // by it.
                if (s > TOLERANCE) {
                    result = false;
                }
                raiseTo(lower, weak ? s : s + MARGIN);
            }
        }
    }
    return result;
}
