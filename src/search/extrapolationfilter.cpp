/*
 * Coarsens the clock zones of successors, so that states differing only in irrelevant clock values
 * become alike and the search can end. In prepare the filters gather clock bounds from the query
 * and the model; tryPut then changes each zone in place and forwards the successor.
 * ExtrapolationFilter builds on ActiveClockReductionFilter: it extrapolates first, then lets the
 * base free the clocks no current location needs. DriftFilter stands alone and only widens
 * unbounded zones. The system and the query's bounds must be set before prepare, since later
 * changes do not reach the computed tables.
 */
#include "search/extrapolationfilter.h"

#include "base/exceptions.h"
#include "model/location.h"
#include "model/system.h"
#include "model/variable.h"
#include "pipeline/propertykeys.h"

#include <algorithm>
#include <iostream>
#include <set>

namespace {

// Marks a clock without any bound; visitLocation treats a clock as active only if its bound lies
// above this.
constexpr int32_t MINUS_INFINITY = -1073741823;

int32_t boundOf(const std::map<uint32_t, int32_t> &bounds, uint32_t clock) {
    auto it = bounds.find(clock);
    return it == bounds.end() ? MINUS_INFINITY : it->second;
}

// Bounds 5 and 8 give 8. The result is MINUS_INFINITY only if neither map has a larger entry for
// the clock.
int32_t largerBound(const ExtrapolationInfo &info, uint32_t clock) {
    return std::max(boundOf(info.getLowerBounds(), clock), boundOf(info.getUpperBounds(), clock));
}

} // namespace

// ---- ActiveClockReductionFilter ---------------------------------------------------------------------

void ActiveClockReductionFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
        clockCount = system ? static_cast<uint32_t>(system->getClockCount()) : 0;
    } else if (key == pipeline::key::EXPRESSION_INFO) {
        const ExtrapolationInfo *other = pipeline::key::EXPRESSION_INFO.read(value);
        // Copied, so the filter keeps its own bounds; a null value leaves the earlier ones in
        // place.
        if (other != nullptr && other != &info) {
            info = *other;
        }
    }
}

// The count and the table must be ready before the system is visited, because visitLocation loops
// up to the one and writes into the other.
void ActiveClockReductionFilter::prepare() {
    if (!system) {
        throw Bug("Extrapolation filter prepared without \"verifier:SYSTEM\"");
    }
    clockCount = static_cast<uint32_t>(system->getClockCount());
    activeClocks.assign(system->getLocations().size(), {});
    system->accept(*this);
    marks.assign(std::max<size_t>(clockCount, 1), 0);
}

// Clocks bounded by the query are merged in for each location and so stay active everywhere. Clock
// 0 is the reference clock and is not listed.
void ActiveClockReductionFilter::visitLocation(Location &location) {
    ExtrapolationInfo merged;
    merged.merge(info);
    merged.merge(location.getBounds());
    std::set<uint32_t> active;
    for (uint32_t c = 1; c < clockCount; ++c) {
        if (largerBound(merged, c) > MINUS_INFINITY) {
            active.insert(c);
        }
    }
    // Both clocks of a difference constraint must stay active, since freeing either would lose
    // their difference.
    for (const constraint_t &constraint : merged.getConstraints()) {
        if (constraint.i != 0) {
            active.insert(constraint.i);
        }
        if (constraint.j != 0) {
            active.insert(constraint.j);
        }
    }
    activeClocks.at(size_t(location.getGlobalIndex())).assign(active.begin(), active.end());
}

// A clock is kept if at least one process is in a location where it is active. The others are
// freed, so zones that differ only in such clocks become equal.
bool ActiveClockReductionFilter::tryPut(Successor *successor) {
    SymbolicState *state = successor->state;
    dbm::fed_t &zone = state->getZone();
    const uint32_t dim = std::min<uint32_t>(zone.getDimension(), clockCount);
    if (dim > 1) {
        std::fill(marks.begin(), marks.begin() + dim, 0);
        // The reference clock and the "#tau" clock are kept whatever the locations say.
        marks[0] = 1;
        const int32_t tau = system->getTauClock();
        if (tau >= 0 && uint32_t(tau) < dim) {
            marks[size_t(tau)] = 1;
        }
        const size_t processes = state->getProcessCount();
        for (size_t p = 0; p < processes; ++p) {
            for (uint32_t c : activeClocks[size_t(state->getLocation(unsigned(p))->getGlobalIndex())]) {
                // The tables cover all clocks of the model, while the zone may have fewer; only
                // the first dim marks were cleared.
                if (c < dim) {
                    marks[c] = 1;
                }
            }
        }
        for (uint32_t c = 1; c < dim; ++c) {
            if (marks[c] == 0) {
                zone.freeClock(c);
            }
        }
    }
    return sink->tryPut(successor);
}

void ActiveClockReductionFilter::printActiveClocks() const {
    if (!system) {
        return;
    }
    const LocationTable &locations = system->getLocations();
    // The second test covers a call before prepare, when the table is still empty.
    for (size_t l = 0; l < locations.size() && l < activeClocks.size(); ++l) {
        std::cerr << locations.at(l).getName() << ":";
        for (uint32_t c : activeClocks[l]) {
            std::cerr << '\t' << system->getVariables()[system->getClocks()[c]]->getName();
        }
        std::cerr << '\n';
    }
}

// Works on a copy, so the caller's query bounds stay as they were. The array has at least one
// entry even without clocks, and the caller owns it.
std::unique_ptr<int32_t[]> globalMaxBounds(const ExtrapolationInfo &info, System &system,
                                           uint32_t clockCount) {
    ExtrapolationInfo global = info;
    system.accept(global);
    system.boundCopiedClocks(global, global);
    std::unique_ptr<int32_t[]> bounds(new int32_t[std::max<uint32_t>(clockCount, 1)]);
    bounds[0] = 0;
    for (uint32_t c = 0; c < clockCount; ++c) {
        bounds[c] = largerBound(global, c);
    }
    return bounds;
}

// ---- DriftFilter ------------------------------------------------------------------------------------

void DriftFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::SYSTEM) {
        system = pipeline::key::SYSTEM.read(value);
    } else if (key == pipeline::key::EXPRESSION_INFO) {
        const ExtrapolationInfo *other = pipeline::key::EXPRESSION_INFO.read(value);
        if (other != nullptr && other != &info) {
            info = *other;
        }
    }
}

void DriftFilter::prepare() {
    if (!system) {
        throw Bug("Drift filter prepared without \"verifier:SYSTEM\"");
    }
    maxBounds = globalMaxBounds(info, *system, static_cast<uint32_t>(system->getClockCount()));
}

bool DriftFilter::tryPut(Successor *successor) {
    dbm::fed_t &zone = successor->state->getZone();
    // Bounded zones pass unchanged. For the others the box is united with the zone, so no
    // valuation is lost.
    if (zone.isUnbounded()) {
        zone |= zone.getUnboundedBox(maxBounds.get());
    }
    return sink->tryPut(successor);
}

// ---- ExtrapolationFilter ----------------------------------------------------------------------------

pipeline::Connectable *ExtrapolationFilter::newInstance(const FilterConfiguration *) {
    return new ExtrapolationFilter();
}

void ExtrapolationFilter::setProperty(const int *key, const void *value) {
    if (key == pipeline::key::VELNO_DRIFT) {
        drift = *pipeline::key::VELNO_DRIFT.read(value);
    } else {
        ActiveClockReductionFilter::setProperty(key, value);
    }
}

void ExtrapolationFilter::prepare() {
    // Comes first: it raises Bug when the system is absent and sets the clockCount used below.
    ActiveClockReductionFilter::prepare();
    constraints.reset();
    maxBounds.reset();
    constraintsEnd = nullptr;

    ExtrapolationInfo global = info;
    system->accept(global);
    maxBounds = globalMaxBounds(info, *system, clockCount);
    const std::set<constraint_t> &set = global.getConstraints();
    // At least one element is allocated, but the end pointer follows the real number of
    // constraints; with none, both ends coincide.
    constraints.reset(new constraint_t[std::max<size_t>(set.size(), 1)]);
    constraintsEnd = std::copy(set.begin(), set.end(), constraints.get());
    tau = system->getTauClock();
}

void ExtrapolationFilter::extrapolate(const SymbolicState *, dbm::fed_t &zone) {
    // The bounds array has one entry per model clock, so a larger zone would be read past its end.
    if (zone.getDimension() != clockCount) {
        throw Bug("ExtrapolationFilter: a zone of another dimension than the model's clocks");
    }
    zone.splitExtrapolate(constraints.get(), constraintsEnd, maxBounds.get());
    // "#tau" is the time since the start, never set and bounded by no constant. The fastest trace needs
    // only its lower bounds, the earliest arrival; with its upper bounds kept, a zone reached again
    // later would never lie inside the first, and a cycle would add zones for ever.
    if (tau > 0 && uint32_t(tau) < clockCount) {
        zone.freeUp(uint32_t(tau));
    }
    // Tests the zone as left by the steps above, then adds the same kind of box as DriftFilter.
    if (drift && zone.isUnbounded()) {
        zone |= zone.getUnboundedBox(maxBounds.get());
    }
}

bool ExtrapolationFilter::tryPut(Successor *successor) {
    // Extrapolation needs the constraints on all clocks, so it runs before the base class frees
    // the inactive ones and forwards the successor.
    extrapolate(successor->state, successor->state->getZone());
    return ActiveClockReductionFilter::tryPut(successor);
}
