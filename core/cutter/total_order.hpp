// core/cutter/total_order.hpp: sorting lengths in the IEEE 754 total order.
//
//   total_order_key   an integer key ordering -NaN < -inf < … < -0 < +0 < … < +inf < NaN, so
//                     a sort over values that may hold NaN is still a strict weak order.
#pragma once

#include <bit>
#include <cstdint>

namespace corvel_core::cutter {

constexpr int64_t total_order_key(double v) {
  const auto bits = std::bit_cast<int64_t>(v);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

}  // namespace corvel_core::cutter
