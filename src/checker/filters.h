#pragma once

/// Supplies the filter registry's default factories of this layer ("reachability-filter",
/// "tracestore-filter") and of the search layer below. Idempotent; must run before a FilterConfiguration
/// is built, since a registry copies the default table when it is made. The ModelChecker constructor
/// calls it (a static library drops self-registering objects that nothing references).
void registerCheckerFilters();
