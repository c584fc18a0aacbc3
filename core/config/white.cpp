/*
 * Turns the clamped white settings fractions into bytes, and the whole record into a table node.
 */
#include "core/config/white.hpp"

#include <cmath>

namespace corvel_core::config {
namespace {

// NaN lands on 0 rather than reaching a float-to-integer conversion.
double clamp01(double v) {
  if (!(v > 0.0)) return 0.0;
  return v < 1.0 ? v : 1.0;
}

}  // namespace

uint8_t WhiteSettings::threshold_byte() const {
  const double b = std::round(clamp01(alpha_threshold) * 255.0);
  return static_cast<uint8_t>(b > 255.0 ? 255.0 : b);
}

uint8_t WhiteSettings::highlight_byte() const {
  // 0.98f × 255 is about 249.9, so rounding down gives 249 where threshold_byte's rounding would
  // give 250.
  const double b = std::floor(clamp01(white_highlight_threshold) * 255.0);
  return static_cast<uint8_t>(b > 255.0 ? 255.0 : b);
}

vask_base::Node WhiteSettings::table_value() const { return vask_base::to_table_value(*this); }

}  // namespace corvel_core::config
