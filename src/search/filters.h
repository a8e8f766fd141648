#pragma once
// Implemented in search/filters.cpp.

/// Supplies the filter registry's default factories of the symbolic search filters: transition,
/// successor, delay, extrapolation (global, local, LU-local), copy, query, canonisation,
/// expansion, priority and distance. Idempotent. Call it before a FilterConfiguration is built: a registry
/// copies the default table when it is made. (A static library drops self-registering objects nobody
/// references, so registration is an explicit call.)
void registerSearchFilters();
