// core/screen/blue_noise.hpp: the blue-noise threshold mask, made by void and cluster.
//
//   void_and_cluster   s × s thresholds (row-major), each (rank + 0.5) / (s × s) for a distinct
//                      rank: a random start of s·s/10 cells, relaxed until the tightest cluster
//                      and the largest void meet, then ranked outwards from it
//   blue_noise         the process-wide 64 × 64 mask (seed 0x5EEDD7F0, σ 1.5), built on first
//                      use under a once-only initialisation and read without locks after
//   kRelaxCap          the relaxation stops after this many swaps even when it has not met
//
// Deterministic: 32-bit float arithmetic in a fixed order, the same mask in every run.
// Fails (vask_base::Error) for seed 0 (the generator would stay at 0 and never finish the
// random start) and for σ that is not a positive finite number.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace corvel_core::screen {

inline constexpr uint32_t kMaskSize = 64;
inline constexpr uint64_t kMaskSeed = 0x5EEDD7F0;
inline constexpr float kMaskSigma = 1.5f;

// A swap clears one set cell and sets one clear cell; a start that cycles is cut off here.
// The shipped mask converges long before.
inline constexpr uint64_t kRelaxCap = 1u << 16;

struct VoidAndCluster {
  std::vector<float> mask;
  uint64_t swaps = 0;       // relaxation swaps made
  bool converged = false;   // the relaxation met its end before the cap
};

VoidAndCluster void_and_cluster_run(uint32_t s, uint64_t seed, float sigma, uint64_t relax_cap = kRelaxCap);

inline std::vector<float> void_and_cluster(uint32_t s, uint64_t seed, float sigma) {
  return void_and_cluster_run(s, seed, sigma).mask;
}

const std::array<float, kMaskSize * kMaskSize>& blue_noise();

}  // namespace corvel_core::screen
