// Coordinates handed to Cairo, which keeps them in 24.8 fixed point: points
// far outside the page are pulled in to a range it holds exactly (only
// geometry outside the bitmap changes), and a point that is no number
// becomes 0.
#pragma once

#include <algorithm>
#include <cmath>

namespace leafcutter::engine::render {

inline constexpr double kCairoCoordinateRange = 4'000'000;

inline double CairoClamp(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kCairoCoordinateRange, kCairoCoordinateRange);
}

}  // namespace leafcutter::engine::render
