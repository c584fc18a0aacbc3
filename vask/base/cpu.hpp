// vask/base/cpu.hpp: code built for a wider vector target beside the baseline one, taken only
// on a processor that runs it.
//
//   VASK_AVX2        marks a function built for AVX2 alone (no FMA: results stay those of the
//                    baseline code); defined where the compiler can build such functions
//   has_avx2         whether this processor runs them, asked once
//   VASK_AVX512      the same for AVX-512 F (nothing fused: the build keeps -ffp-contract=off),
//                    and has_avx512
#pragma once

#if defined(__GNUC__) && defined(__x86_64__)
#define VASK_AVX2 __attribute__((target("avx2")))
#define VASK_AVX512 __attribute__((target("avx2,avx512f")))

namespace vask_base {

inline bool has_avx2() noexcept {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// The processor's check also asks whether the system saves the wide registers.
inline bool has_avx512() noexcept {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f");
  return yes;
}

}  // namespace vask_base
#endif
