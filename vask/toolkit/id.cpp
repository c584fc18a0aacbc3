#include "vask/toolkit/id.hpp"

#include <cstring>

namespace vask_toolkit::detail {

// FNV-1a over the bytes, then a splitmix64 finaliser: fixed across runs and machines.
uint64_t hash_bytes(const void* data, size_t n, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ULL;
  }
  return h;
}

uint64_t mix(uint64_t parent, uint64_t value) {
  uint64_t z = parent * 0x9E3779B97F4A7C15ULL + value + 0x632BE59BD9B4E019ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace vask_toolkit::detail
