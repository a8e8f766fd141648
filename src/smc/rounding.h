#pragma once

// Times of a run are sums of delays, and the bounds it waits for are counted down delay by delay, so
// one moment reached along two ways may differ by rounding alone.

/// Moments at most this far apart are the same moment: the window in which clocks are rounded to whole
/// values, below the margin by which a strict bound is passed.
inline constexpr double SAME_MOMENT = 1e-10;
