/*
 * Copies a set of taps, optionally reweights them for a row spacing of a, and scales their weights
 * to sum to 1.
 */
#include "core/screen/kernel.hpp"

#include <cmath>

namespace corvel_core::screen {

std::vector<Tap> prepare_taps(std::span<const Tap> taps, bool aspect_correct, float a) {
  std::vector<Tap> out(taps.begin(), taps.end());
  if (aspect_correct && std::fabs(a - 1.0f) > 0.001f) {
    for (Tap& t : out) {
      const float dx = static_cast<float>(t.dx);
      const float dy = static_cast<float>(t.dy);
      const float ady = a * dy;
      // With a = 2, a tap at (1, 1) keeps about 0.63 of its weight.
      t.weight *= std::sqrt(dx * dx + dy * dy) / std::sqrt(dx * dx + ady * ady);
    }
  }
  float sum = 0;
  for (const Tap& t : out) sum += t.weight;
  for (Tap& t : out) t.weight /= sum;
  return out;
}

}  // namespace corvel_core::screen
