// vask/toolkit/testing/pixels.hpp: probing a screenshot's pixels in tests.
//
//   Rgb       a pixel's three colour channels
//   px        the pixel at (x, y), alpha left out
//   distance  the sum of the channels' absolute differences
#pragma once

#include <array>
#include <cstdlib>

#include "vask/toolkit/output.hpp"

namespace vask_toolkit::testing {

using Rgb = std::array<int, 3>;

inline Rgb px(const ColorImage& img, int x, int y) {
  const uint8_t* p = img.pixel(x, y);
  return {p[0], p[1], p[2]};
}

inline int distance(Rgb a, Rgb b) { return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]); }

}  // namespace vask_toolkit::testing
