// vask/theme/accent.hpp: accent colours from a hue and a vividness, in OKLCH.
//
// The hue stays fixed, the lightness is searched inside a band, and the chroma is a share of
// the most saturated colour sRGB can show at that lightness and hue. All arithmetic is in
// 32-bit floats (contrast ratios in 64-bit), so results are the same on every machine.
// Colours come back opaque; the conversions ignore alpha.
#pragma once

#include "vask/theme/color.hpp"

namespace vask_theme::accent {

struct Lch {
  float l = 0, c = 0, h = 0;
};

// The largest chroma inside sRGB at lightness L and hue h (degrees): 24 halvings of 0..0.4.
float max_chroma(float l, float h_degrees);

// The sRGB colour of (L, C, h) with the chroma cut to the gamut; a NaN chroma takes the edge.
Color oklch(float l, float c, float h_degrees);
Lch to_oklch(Color colour);

struct HueVividness {
  float hue = 0, vividness = 0;
};
// The hue and vividness that solve would need to reproduce the colour.
HueVividness describe(Color colour);

// x modulo 360 with the sign of the dividend, then into 0..360; NaN and infinities give 0.
float wrap_hue(float x);

// The hue solve works at: reduced to 0..360, moved off red (29°) for swatches more vivid
// than 20. A NaN hue counts as 0.
float solve_hue(float hue, float vividness);

// The accent for a swatch on a surface: the first of 25 lightnesses across the band, from the
// middle outward, that reaches `floor` against the opaque surface; else the best one. The
// bounds may come in either order; a NaN bound is ignored, two give 0..1; a NaN vividness
// counts as 0.
Color solve(Color surface, float hue, float vividness, float lightness_a, float lightness_b, double floor);

}  // namespace vask_theme::accent
