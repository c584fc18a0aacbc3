/*
 * Builds a threshold mask by ranking the cells of a square that wraps at its edges. Field holds
 * the pattern of set cells and keeps its energy up to date with each change, so the tightest
 * cluster and largest void are found by a plain scan. The run scatters a random start, relaxes it,
 * ranks the start's cells downwards by removal and the rest upwards by insertion, then scales
 * ranks to thresholds.
 */
#include "core/screen/blue_noise.hpp"

#include <cmath>
#include <limits>

#include "vask/base/error.hpp"

namespace corvel_core::screen {

namespace {

// The pattern of set cells with its energy: the sum, over set cells, of a Gaussian of the
// toroidal distance.
class Field {
 public:
  Field(uint32_t s, float sigma) : s_(s), filter_(size_t{s} * s), energy_(size_t{s} * s, 0.0f), set_(size_t{s} * s, 0) {
    const float two_sigma2 = 2.0f * (sigma * sigma);
    for (uint32_t dy = 0; dy < s; ++dy)
      for (uint32_t dx = 0; dx < s; ++dx) {
        // The shorter way round the torus: with s = 64, an offset of 63 counts as a distance of 1.
        const float ty = static_cast<float>(std::min(dy, s - dy));
        const float tx = static_cast<float>(std::min(dx, s - dx));
        filter_[size_t{dy} * s + dx] = std::exp(-((tx * tx + ty * ty) / two_sigma2));
      }
  }

  size_t cells() const { return energy_.size(); }
  bool is_set(size_t c) const { return set_[c] != 0; }

  // Call set only on a clear cell and clear only on a set one; toggle changes the energy without
  // looking at the old state.
  void set(size_t c) { toggle(c, true); }
  void clear(size_t c) { toggle(c, false); }

  // The set cell of highest energy, ties to the highest index.
  size_t tightest_cluster() const {
    // cells() stands for none found and is returned when no cell is set, so callers must not use
    // it as an index then.
    size_t best = cells();
    float e = -std::numeric_limits<float>::infinity();
    for (size_t c = 0; c < cells(); ++c)
      if (set_[c] && (best == cells() || energy_[c] >= e)) {
        best = c;
        e = energy_[c];
      }
    return best;
  }

  // The clear cell of lowest energy, ties to the lowest index.
  size_t largest_void() const {
    size_t best = cells();
    float e = std::numeric_limits<float>::infinity();
    for (size_t c = 0; c < cells(); ++c)
      if (!set_[c] && (best == cells() || energy_[c] < e)) {
        best = c;
        e = energy_[c];
      }
    return best;
  }

 private:
  void toggle(size_t cell, bool on) {
    set_[cell] = on;
    const uint32_t r = static_cast<uint32_t>(cell / s_);
    const uint32_t c = static_cast<uint32_t>(cell % s_);
    for (uint32_t y = 0; y < s_; ++y) {
      // Adding s_ first keeps the unsigned difference from wrapping: y = 0, r = 3, s_ = 64 gives
      // filter row 61, three rows away.
      const float* f = filter_.data() + size_t{(y + s_ - r) % s_} * s_;
      float* e = energy_.data() + size_t{y} * s_;
      // Column x takes filter column (x − c) mod s: two straight runs.
      if (on) {
        for (uint32_t x = c; x < s_; ++x) e[x] += f[x - c];
        for (uint32_t x = 0; x < c; ++x) e[x] += f[x + s_ - c];
      } else {
        for (uint32_t x = c; x < s_; ++x) e[x] -= f[x - c];
        for (uint32_t x = 0; x < c; ++x) e[x] -= f[x + s_ - c];
      }
    }
  }

  uint32_t s_;
  std::vector<float> filter_;
  // Updated in place, so rounding depends on the order of toggles; reordering them can change ties
  // and thus the mask.
  std::vector<float> energy_;
  std::vector<uint8_t> set_;
};

}  // namespace

VoidAndCluster void_and_cluster_run(uint32_t s, uint64_t seed, float sigma, uint64_t relax_cap) {
  if (!(sigma > 0.0f) || !std::isfinite(sigma))
    throw vask_base::Error(fmt::format("void and cluster: sigma must be a positive number, got {}", sigma));
  VoidAndCluster out;
  const size_t n = size_t{s} * s;
  if (n == 0) {
    out.converged = true;
    return out;
  }
  // For s = 64 this is 409 cells. Up to s = 3 it is 0, so the seed goes unused and relaxation is
  // skipped.
  const size_t start = n / 10;
  if (start > 0 && seed == 0) throw vask_base::Error("void and cluster: the seed must not be 0");

  Field field(s, sigma);
  uint64_t state = seed;
  for (size_t placed = 0; placed < start;) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const size_t cell = static_cast<size_t>(state % n);
    // A repeated draw is skipped without counting, so exactly start distinct cells get set.
    if (field.is_set(cell)) continue;
    field.set(cell);
    ++placed;
  }

  if (start == 0) out.converged = true;
  while (start > 0 && out.swaps < relax_cap) {
    const size_t cluster = field.tightest_cluster();
    // Cleared before the void is sought, so the same cell can be chosen again; that leaves the
    // pattern unchanged and ends the relaxation.
    field.clear(cluster);
    const size_t hole = field.largest_void();
    field.set(hole);
    ++out.swaps;
    if (hole == cluster) {
      out.converged = true;
      break;
    }
  }

  std::vector<uint32_t> rank(n, 0);
  {
    // Removal works on a copy because the insertion below must begin from the full relaxed start.
    Field copy = field;
    // The tightest cell gets the highest rank of the start, 408 for s = 64, and the last one left
    // gets 0.
    for (size_t k = start; k-- > 0;) {
      const size_t c = copy.tightest_cluster();
      copy.clear(c);
      rank[c] = static_cast<uint32_t>(k);
    }
  }
  for (size_t k = start; k < n; ++k) {
    const size_t c = field.largest_void();
    field.set(c);
    rank[c] = static_cast<uint32_t>(k);
  }

  out.mask.resize(n);
  const float cells = static_cast<float>(n);
  // The half step keeps the 64 × 64 thresholds strictly inside 0 to 1, from 0.5 / 4096 to 4095.5 /
  // 4096.
  for (size_t c = 0; c < n; ++c) out.mask[c] = (static_cast<float>(rank[c]) + 0.5f) / cells;
  return out;
}

const std::array<float, kMaskSize * kMaskSize>& blue_noise() {
  static const std::array<float, kMaskSize * kMaskSize> mask = [] {
    const std::vector<float> m = void_and_cluster(kMaskSize, kMaskSeed, kMaskSigma);
    std::array<float, kMaskSize * kMaskSize> a{};
    std::copy(m.begin(), m.end(), a.begin());
    return a;
  }();
  return mask;
}

}  // namespace corvel_core::screen
