#include "core/color/lab.hpp"

#include <cmath>

namespace corvel_core::color {
namespace {

// Inverse of the L*a*b* companding function.
double f_inv(double t) {
  if (t > 0.20689655172413793) return t * t * t;
  return (t - 0.13793103448275862) * 0.12841854934601665;
}

// Written so that NaN lands on 0: a NaN compares false with everything, and a plain clamp
// would carry it on into a float-to-integer conversion.
double clamp01(double v) {
  if (!(v > 0.0)) return 0.0;
  return v < 1.0 ? v : 1.0;
}

uint8_t encode(double linear) {
  const double v = clamp01(linear);
  const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  const double scaled = std::round(e * 255.0);  // halves away from zero
  if (!(scaled > 0.0)) return 0;
  return scaled >= 255.0 ? 255 : static_cast<uint8_t>(scaled);
}

}  // namespace

std::array<uint8_t, 3> lab_to_srgb(std::array<float, 3> lab) {
  const double l = lab[0], a = lab[1], b = lab[2];
  const double fy = (l + 16.0) / 116.0;
  const double fx = fy + a / 500.0;
  const double fz = fy - b / 200.0;
  const double x = 0.9642 * f_inv(fx);
  const double y = f_inv(fy);
  const double z = 0.8249 * f_inv(fz);
  const double r = 3.1339 * x - 1.6169 * y - 0.4906 * z;
  const double g = -0.9788 * x + 1.9161 * y + 0.0335 * z;
  const double bl = 0.0719 * x - 0.2290 * y + 1.4052 * z;
  return {encode(r), encode(g), encode(bl)};
}

}  // namespace corvel_core::color
