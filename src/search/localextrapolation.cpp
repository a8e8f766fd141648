/*
 * Widens each successor's zone using bounds that depend on where the processes currently are.
 * During prepare the model visits its locations, and visitLocation stores for each one a short
 * list of clock bounds merged from the property and the location. For every successor, tryPut
 * calls extrapolate, which takes the maximum over the current locations' lists into a working
 * array and changes the zone in place. One filter keeps a single bound per clock, the other
 * separate lower and upper bounds. The working arrays are members, so an instance can handle one
 * zone at a time.
 */
#include "search/localextrapolation.h"

#include "base/exceptions.h"
#include "model/location.h"
#include "model/system.h"
#include "pipeline/propertykeys.h"

#include <algorithm>

namespace {

// Marks a clock that has no bound. It lies below the constants that count as bounds here, so in a
// std::max any real bound replaces it.
constexpr int32_t MINUS_INFINITY = -1073741823;
const char *const DIAGONAL = "$Local_extrapolation_is_used_with_diagonal_constraints";

// A clock absent from the map is not an error; the marker it yields simply loses against the other
// side's bound.
int32_t boundOf(const std::map<uint32_t, int32_t> &bounds, uint32_t clock) {
    auto it = bounds.find(clock);
    return it == bounds.end() ? MINUS_INFINITY : it->second;
}

/// The property's bounds joined with those holding from location on; diagonals are refused.
ExtrapolationInfo mergedBounds(const ExtrapolationInfo &info, const Location &location) {
    // The merge goes into a fresh object, so neither the property's info nor the location's own
    // bounds grow from one visit to the next.
    ExtrapolationInfo merged;
    merged.merge(info);
    merged.merge(location.getBounds());
    // Constraints from the property count as well as those of the location, so a property with a
    // difference constraint already fails at the first location visited.
    if (!merged.getConstraints().empty()) {
        throw RuntimeException("%s", DIAGONAL);
    }
    return merged;
}

System *requireSystem(const base::Pointer<System> &system) {
    if (!system) {
        throw Bug("Local extrapolation filter prepared without \"verifier:SYSTEM\"");
    }
    return system.get();
}

} // namespace

// ---- LocalExtrapolationFilter -----------------------------------------------------------------------

pipeline::Connectable *LocalExtrapolationFilter::newInstance(const FilterConfiguration *) {
    return new LocalExtrapolationFilter();
}

void LocalExtrapolationFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
        // At least one clock is counted because clock 0 always needs its slot: extrapolate writes
        // max[0] even when the model has no clocks.
        clockCount = system ? std::max<uint32_t>(static_cast<uint32_t>(system->getClockCount()), 1) : 1;
    } else if (key == pipeline::key::EXPRESSION_INFO) {
        const ExtrapolationInfo *other = pipeline::key::EXPRESSION_INFO.read(value);
        // The info is copied and replaces the earlier one; it is not merged with it. The copy lets
        // prepare use it after this call has ended.
        if (other != nullptr && other != &info) {
            info = *other;
        }
    } else if (key == pipeline::key::VELNO_DRIFT) {
        drift = *pipeline::key::VELNO_DRIFT.read(value);
    }
}

// Both tables are sized before accept, since visitLocation writes into localBounds through at().
// The property's info is merged during this visit, so it has to be set beforehand; a later change
// takes effect at the next prepare.
void LocalExtrapolationFilter::prepare() {
    System *model = requireSystem(system);
    clockCount = std::max<uint32_t>(static_cast<uint32_t>(model->getClockCount()), 1);
    localBounds.assign(model->getLocations().size(), {});
    bounds.assign(clockCount, 0);
    model->accept(*this);
}

void LocalExtrapolationFilter::visitLocation(Location &location) {
    const ExtrapolationInfo merged = mergedBounds(info, location);
    std::vector<Bound> &elements = localBounds.at(size_t(location.getGlobalIndex()));
    elements.clear();
    for (uint32_t c = 0; c < clockCount; ++c) {
        // The larger side wins: lower 5 and upper 3 give 5, and a lone lower 4 gives 4. Clock 0 is
        // stored just for a positive bound, because extrapolate starts it at 0 and a smaller value
        // would change nothing.
        const int32_t b = std::max(boundOf(merged.getLowerBounds(), c), boundOf(merged.getUpperBounds(), c));
        if (c == 0 ? b > 0 : b > MINUS_INFINITY) {
            elements.push_back({c, b});
        }
    }
}

// Joins the lists of all current locations by maximum: if two processes are in locations that
// bound clock 1 by 5 and 8, max[1] becomes 8. A clock that no list mentions keeps MINUS_INFINITY.
void LocalExtrapolationFilter::extrapolate(const SymbolicState *state, dbm::fed_t &zone) {
    const uint32_t dim = zone.getDimension();
    // A zone with fewer clocks than the model is accepted; the loop below skips list entries whose
    // clock lies outside it.
    if (dim > bounds.size()) {
        throw Bug("LocalExtrapolationFilter: a zone with more clocks than the model (or not prepared)");
    }
    int32_t *max = bounds.data();
    max[0] = 0;
    std::fill(max + 1, max + dim, MINUS_INFINITY);
    const size_t processes = state->getProcessCount();
    for (size_t p = 0; p < processes; ++p) {
        const Location *location = state->getLocations()[p];
        for (const Bound &element : localBounds[size_t(location->getGlobalIndex())]) {
            if (element.clock < dim && element.bound > max[element.clock]) {
                max[element.clock] = element.bound;
            }
        }
    }
    zone.extrapolateMaxBounds(max);
    // Tested after the extrapolation, because dropping upper bounds can itself make the zone
    // unbounded.
    if (drift && zone.isUnbounded()) {
        zone |= zone.getUnboundedBox(max);
    }
}

bool LocalExtrapolationFilter::tryPut(Successor *successor) {
    extrapolate(successor->state, successor->state->getZone());
    return sink->tryPut(successor);
}

// ---- LULocalExtrapolationFilter ---------------------------------------------------------------------

pipeline::Connectable *LULocalExtrapolationFilter::newInstance(const FilterConfiguration *) {
    return new LULocalExtrapolationFilter();
}

void LULocalExtrapolationFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
        clockCount = system ? static_cast<uint32_t>(system->getClockCount()) : 0;
        processCount = system ? static_cast<uint32_t>(system->getProcesses().size()) : 0;
    } else if (key == pipeline::key::EXPRESSION_INFO) {
        const ExtrapolationInfo *other = pipeline::key::EXPRESSION_INFO.read(value);
        if (other != nullptr && other != &info) {
            info = *other;
        }
    } else if (key == pipeline::key::VELNO_DRIFT) {
        drift = *pipeline::key::VELNO_DRIFT.read(value);
    } else if (key == pipeline::key::EXTRAPOLATE_LU) {
        // This flag is read in prepare, so changing it later leaves the stored bounds as they are
        // until the next prepare.
        lu = *pipeline::key::EXTRAPOLATE_LU.read(value);
    }
}

void LULocalExtrapolationFilter::prepare() {
    System *model = requireSystem(system);
    clockCount = static_cast<uint32_t>(model->getClockCount());
    processCount = static_cast<uint32_t>(model->getProcesses().size());
    localBounds.assign(model->getLocations().size(), {});
    // Sized to at least one because extrapolate sets entry 0 of both arrays, even in a model
    // without clocks.
    lower.assign(std::max<uint32_t>(clockCount, 1), 0);
    upper.assign(std::max<uint32_t>(clockCount, 1), 0);
    model->accept(*this);
    // Where a guard that fails enables a move (a broadcast receiver left out, a transition of lower
    // priority), its constants bound the clock from the other side too: lower and upper bounds of their
    // own would let the extrapolation reach what the model cannot.
    if (!lu || model->getHasPriorities() || model->getBroadcastClockGuards()) {
        // Lower 3 and upper 7 become 7 and 7; a missing lower with upper 7 also becomes 7 and 7.
        // The tau clock keeps its own pair. The test for a negative index comes first so that -1
        // is not cast and compared as a clock.
        const int32_t tau = model->getTauClock();
        for (std::vector<Bound> &elements : localBounds) {
            for (Bound &element : elements) {
                if (tau < 0 || element.clock != uint32_t(tau)) {
                    element.lower = element.upper = std::max(element.lower, element.upper);
                }
            }
        }
    }
}

void LULocalExtrapolationFilter::visitLocation(Location &location) {
    const ExtrapolationInfo merged = mergedBounds(info, location);
    std::vector<Bound> &elements = localBounds.at(size_t(location.getGlobalIndex()));
    elements.clear();
    for (uint32_t c = 0; c < clockCount; ++c) {
        const int32_t l = boundOf(merged.getLowerBounds(), c);
        const int32_t u = boundOf(merged.getUpperBounds(), c);
        const int32_t b = std::max(l, u);
        // One bounded side is enough to store the clock, and the other may then stay at
        // MINUS_INFINITY: lower 4 without an upper is kept as that pair.
        if (c == 0 ? b > 0 : b > MINUS_INFINITY) {
            elements.push_back({c, l, u});
        }
    }
}

// Lower and upper maxima are taken independently, so they may come from different processes: pairs
// (2, 9) and (6, 1) for the same clock give lower 6 and upper 9. Zones of smaller dimension are
// accepted, as in the max-bounds filter.
void LULocalExtrapolationFilter::extrapolate(const SymbolicState *state, dbm::fed_t &zone) {
    const uint32_t dim = zone.getDimension();
    if (dim > lower.size()) {
        throw Bug("LULocalExtrapolationFilter: a zone with more clocks than the model (or not prepared)");
    }
    int32_t *lo = lower.data();
    int32_t *up = upper.data();
    lo[0] = up[0] = 0;
    std::fill(lo + 1, lo + dim, MINUS_INFINITY);
    std::fill(up + 1, up + dim, MINUS_INFINITY);
    for (uint32_t p = 0; p < processCount; ++p) {
        const Location *location = state->getLocations()[p];
        for (const Bound &element : localBounds[size_t(location->getGlobalIndex())]) {
            if (element.clock >= dim) {
                continue;
            }
            lo[element.clock] = std::max(lo[element.clock], element.lower);
            up[element.clock] = std::max(up[element.clock], element.upper);
        }
    }
    zone.extrapolateLUBounds(lo, up);
    if (drift && zone.isUnbounded()) {
        // The box is built from the upper bounds alone, not from the larger of the two.
        zone |= zone.getUnboundedBox(up);
    }
}

bool LULocalExtrapolationFilter::tryPut(Successor *successor) {
    extrapolate(successor->state, successor->state->getZone());
    return sink->tryPut(successor);
}
