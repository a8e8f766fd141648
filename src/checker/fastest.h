#pragma once

// The earliest global time of a zone: the fastest trace ranks states by it and ends where it is least.

#include "dbm/fed.h"

#include <cstdint>
#include <vector>

/// The cost of a state whose time is unknown or beyond every bound; finite costs lie below it.
constexpr int32_t INFINITE_COST = 1073741823;

/// The rank of a non-empty zone by the earliest global time in it, read from the lower bound of the time
/// clock tau: 2c where the time can be c, 2c + 1 where it only exceeds c, so that a goal reached at c
/// ranks before one reached only after c, and both before one reached at c + 1. Ranks too large for the
/// cost bounds are capped at the largest finite cost.
int32_t earliestTimeRank(const dbm::dbm_t &zone, uint32_t tau);

/// The first zone of fed of the least rank; null when fed has no zone.
const dbm::dbm_t *earliestZone(const dbm::fed_t &fed, uint32_t tau);

/// A point of fed, one value per clock with the reference clock first, from which a trace is made
/// concrete. Without a time clock (tau < 0) the point getValuation takes from the first zone. With
/// one, a point of the earliest zone at its least time c, or c + 1/2 where the time only exceeds c: c
/// itself is no run's time there, and half a unit is the distance backward concretisation keeps from a
/// strict bound. Raises std::out_of_range for an empty fed.
std::vector<double> earliestValuation(const dbm::fed_t &fed, int32_t tau);
