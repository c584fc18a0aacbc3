/*
 * Keeps the memory count for decoding: a process-wide atomic bound is the default start of a
 * Budget, which take() then draws down, and the pixel helpers turn dimensions into checked
 * numbers.
 */
#include "core/input/internal/budget.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::input::internal {

namespace {
std::atomic<uint64_t> bound{kDecodeBudgetBytes};
}

uint64_t decode_budget_bytes() { return bound.load(std::memory_order_relaxed); }
void set_decode_budget_bytes(uint64_t bytes) { bound.store(bytes, std::memory_order_relaxed); }

void Budget::take(std::string_view what, uint64_t bytes) {
  // Compared before subtracting, so left_ can't wrap and a refused request leaves it as it was.
  if (bytes > left_)
    throw vask_base::Error::format("memory limit exceeded: {} needs {} bytes, {} of {} left", what, bytes, left_,
                                   decode_budget_bytes());
  left_ -= bytes;
}

uint64_t pixel_bytes(uint64_t width, uint64_t height, uint64_t channels) {
  uint64_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || __builtin_mul_overflow(n, channels, &n)) return UINT64_MAX;
  return n;
}

uint32_t pixel_size(std::string_view what, double v, uint32_t limit) {
  // With v first, std::max passes a NaN on instead of making it 1; 0.2 becomes 1 and 10.1 becomes
  // 11.
  const std::optional<uint64_t> n = vask_base::checked_cast<uint64_t>(std::ceil(std::max(v, 1.0)));
  if (!n || *n > limit) throw vask_base::Error::format("{} of {} pixels is too large", what, vask_base::fmt_f64(v));
  return static_cast<uint32_t>(*n);
}

}  // namespace corvel_core::input::internal
