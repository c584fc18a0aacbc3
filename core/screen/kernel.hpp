// core/screen/kernel.hpp: error-diffusion kernels.
//
//   Tap                  one share of a pixel's error: dx columns on (mirrored on right-to-left
//                        rows), dy rows down, its weight
//   kFloydSteinberg, kJarvis, kStucki   the taps as integers (sums 16, 48 and 42)
//   prepare_taps         weights corrected for unequal resolutions (ratio a = xdpi / ydpi; a tap
//                        keeps weight × √(dx² + dy²) / √(dx² + (a·dy)²) when |a − 1| > 0.001),
//                        then divided by their sum
#pragma once

#include <array>
#include <span>
#include <vector>

namespace corvel_core::screen {

struct Tap {
  int dx = 0;
  int dy = 0;
  float weight = 0;
  bool operator==(const Tap&) const = default;
};

inline constexpr std::array<Tap, 4> kFloydSteinberg{{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}};
inline constexpr std::array<Tap, 12> kJarvis{{{1, 0, 7}, {2, 0, 5},
                                             {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
                                             {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}};
inline constexpr std::array<Tap, 12> kStucki{{{1, 0, 8}, {2, 0, 4},
                                             {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                                             {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}};

std::vector<Tap> prepare_taps(std::span<const Tap> taps, bool aspect_correct, float ratio);

}  // namespace corvel_core::screen
