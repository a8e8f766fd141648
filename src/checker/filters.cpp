/*
 * Fills the filter registry's default table by name: the search layer's entries first, then the
 * reachability and trace-store factories.
 */
#include "checker/filters.h"

#include "checker/reachability.h"
#include "checker/trace.h"
#include "pipeline/filterconfiguration.h"
#include "search/filters.h"

void registerCheckerFilters() {
    registerSearchFilters();
    FilterConfiguration::setDefaultFactory("reachability-filter", ReachabilityFilter::newInstance);
    FilterConfiguration::setDefaultFactory("tracestore-filter", TraceStoreFilter::newInstance);
}
