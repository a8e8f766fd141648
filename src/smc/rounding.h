#pragma once

// Times of a run are sums of delays, and the bounds it waits for are counted down delay by delay, so
// one moment reached along two ways may differ by rounding alone.

/// Moments at most this far apart are the same moment: the window in which clocks are rounded to whole
/// values, below the margin by which a strict bound is passed.
inline constexpr double SAME_MOMENT = 1e-10;

/// The slack by which a run's last moment may pass its time bound and still lie within it.
inline constexpr double BOUND_SLACK = 2.220446049250313e-16; // 2^-52
