// core/input/internal/budget.hpp: the memory allowed for decoding one page.
//
//   kDecodeBudgetBytes  512 MiB: the most one page's decoding may allocate
//   decode_budget_bytes the bound in force: kDecodeBudgetBytes, lowered by tests alone
//                       (set_decode_budget_bytes) to show what passes it on small files
//   Budget              what is left of it; take() before every large allocation,
//                       give_back() after freeing one that was only needed for a while
//   pixel_bytes         width × height × channels, checked against overflow
//   pixel_size          a computed size in pixels as an integer, checked (rounded up)
#pragma once

#include <cstdint>
#include <string_view>

namespace corvel_core::input::internal {

inline constexpr uint64_t kDecodeBudgetBytes = uint64_t{512} << 20;

uint64_t decode_budget_bytes();
void set_decode_budget_bytes(uint64_t bytes);

class Budget {
 public:
  explicit Budget(uint64_t bytes = decode_budget_bytes()) : left_(bytes) {}
  // Counts `bytes` against the budget; fails with "memory limit exceeded: W needs N bytes,
  // L of 536870912 left" (the bound in force) when they do not fit.
  void take(std::string_view what, uint64_t bytes);
  // Returns bytes taken for a buffer that has been freed.
  void give_back(uint64_t bytes) { left_ += bytes; }
  uint64_t left() const { return left_; }

 private:
  uint64_t left_;
};

// width × height × channels; saturates at UINT64_MAX (which no budget allows).
uint64_t pixel_bytes(uint64_t width, uint64_t height, uint64_t channels);

// max(1, ⌈v⌉) as a pixel count of at most `limit`; fails with "W of V pixels is too large"
// for NaN, infinities and values past the limit.
uint32_t pixel_size(std::string_view what, double v, uint32_t limit);

}  // namespace corvel_core::input::internal
