// vask/base/cpu.hpp: code built for a wider vector target beside the baseline one, taken only
// on a processor that runs it.
//
//   VASK_AVX2        marks a function built for AVX2 alone (no FMA: results stay those of the
//                    baseline code); defined where the compiler can build such functions
//   has_avx2         whether this processor runs them, asked once
#pragma once

#if defined(__GNUC__) && defined(__x86_64__)
#define VASK_AVX2 __attribute__((target("avx2")))

namespace vask_base {

inline bool has_avx2() noexcept {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

}  // namespace vask_base
#endif
