/*
 * Connects the names under which a FilterConfiguration is asked for search filters with the
 * factory functions that build them. One constant table holds the pairs, and a single loop hands
 * each pair to FilterConfiguration as a default.
 */
#include "search/filters.h"

#include "pipeline/filterconfiguration.h"
#include "search/copyfilters.h"
#include "search/delayfilter.h"
#include "search/distancefilter.h"
#include "search/expansionfilter.h"
#include "search/extrapolationfilter.h"
#include "search/localextrapolation.h"
#include "search/priorityfilter.h"
#include "search/successorfilter.h"
#include "search/transitionfilter.h"

void registerSearchFilters() {
    // Several names may share one factory: "extrapolation-filter" and
    // "difference-extrapolation-filter" both build an ExtrapolationFilter, and the "-liveness"
    // names build the same classes as the plain ones. Each name is still registered on its own, so
    // callers can ask for either.
    static const struct {
        const char *name;
        FilterConfiguration::Factory factory;
    } entries[] = {
        {"extrapolation-filter", &ExtrapolationFilter::newInstance},
        {"difference-extrapolation-filter", &ExtrapolationFilter::newInstance},
        {"local-extrapolation-filter", &LocalExtrapolationFilter::newInstance},
        {"lu-local-extrapolation-filter", &LULocalExtrapolationFilter::newInstance},
        {"delay-filter", &DelayFilter::newInstance},
        {"successor-filter", &SuccessorFilter::newInstance},
        {"successor-filter-liveness", &SuccessorFilter::newInstance},
        {"transition-filter", &TransitionFilter::newInstance},
        {"transition-filter-liveness", &TransitionFilter::newInstance},
        {"copy-filter", &LazyCopyFilter::newInstance},
        {"query-filter", &QueryFilter::newInstance},
        {"expansion-filter", &ExpansionFilter::newInstance},
        {"canonize-filter", &CanonizeZoneFilter::newInstance},
        {"priority-filter", &PriorityFilter::newInstance},
        {"distance-filter", &DistanceFilter::newInstance},
    };
    for (const auto &entry : entries) {
        FilterConfiguration::setDefaultFactory(entry.name, entry.factory);
    }
}
