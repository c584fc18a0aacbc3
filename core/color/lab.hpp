// core/color/lab.hpp: CIE L*a*b* to sRGB for on-screen colours of inks.
//
//   lab_to_srgb   L*, a*, b* (D50 white) to an 8-bit sRGB colour (red, green, blue).
//
// Worked in double precision through XYZ with the D50 sRGB matrix, clamped to 0..1, encoded
// with the sRGB curve and rounded half away from zero. It cannot fail: values that are not
// numbers, or that run out of range on the way, end as 0 or 255.
#pragma once

#include <array>
#include <cstdint>

namespace corvel_core::color {

std::array<uint8_t, 3> lab_to_srgb(std::array<float, 3> lab);

}  // namespace corvel_core::color
