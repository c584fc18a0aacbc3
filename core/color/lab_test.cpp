#include "core/color/lab.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvel_core::color {
namespace {

using Rgb = std::array<uint8_t, 3>;

TEST(LabToSrgb, ReferenceColours) {
  struct Case {
    std::array<float, 3> lab;
    Rgb rgb;
  };
  // Neutral points, and inks whose sRGB was worked out by hand through the same D50 matrix.
  const Case cases[] = {
      {{100, 0, 0}, {255, 255, 255}},
      {{0, 0, 0}, {0, 0, 0}},
      {{50, 0, 0}, {119, 119, 119}},
      {{48, 68, 48}, {218, 34, 38}},
      {{64, 52, 78}, {252, 111, 0}},
      {{30, 30, -70}, {37, 57, 183}},
      {{86, -60, 80}, {117, 243, 8}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lab_to_srgb(c.lab), c.rgb) << c.lab[0] << " " << c.lab[1] << " " << c.lab[2];
}

TEST(LabToSrgb, OutOfRangeAndNonFiniteInputsStayDefined) {
  // Far outside the gamut each channel clamps; NaN and infinities must not reach an
  // undefined float-to-integer conversion (the sanitizer build checks that).
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(lab_to_srgb({200, 0, 0}), (Rgb{255, 255, 255}));
  EXPECT_EQ(lab_to_srgb({-50, 0, 0}), (Rgb{0, 0, 0}));
  EXPECT_EQ(lab_to_srgb({nan, nan, nan}), (Rgb{0, 0, 0}));
  (void)lab_to_srgb({inf, -inf, inf});
  (void)lab_to_srgb({50, nan, 1e30f});
}

}  // namespace
}  // namespace corvel_core::color
